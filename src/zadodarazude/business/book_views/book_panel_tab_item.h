#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// One title of the book tab bar: the translated title, a badge with the tab's count when it has
// one, the hover background and, when selected, the marker along its bottom. Its width comes from
// the bar's measuring. UI thread.
class BookPanelTabItem final : public QWidget
{
    Q_OBJECT
public:
    BookPanelTabItem(QString key, std::function<void()> onTap, QWidget *parent = nullptr);

    const QString &key() const { return _key; }
    // The title as shown: the key in the interface language.
    QString title() const;
    void setSelected(bool selected);
    bool selected() const { return _selected; }
    // 0: no badge.
    void setCount(int count);
    int count() const { return _count; }
    // The shown count text; empty without a badge.
    QString badgeText() const;
    bool hovered() const { return _hovered; }
    // The badge's box in the item, empty without one.
    QRectF badgeRect() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString _key;
    std::function<void()> _onTap;
    bool _selected = false;
    bool _hovered = false;
    int _count = 0;
};
