#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// The small arrow button of the books' scroll indicators: a 16 x 16 asset image with an inset
// before it (on the reading side) and 7 pixels above and below, tinted with the theme's primary
// colour while enabled and its disabled colour otherwise. A tap calls back only while enabled.
class SymbolScrollableIconWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kIcon = 16;
    static constexpr int kVerticalPadding = 7;

    SymbolScrollableIconWidget(double startInset, bool enabled, std::function<void()> onTap, QString imagePath,
                               QWidget *parent = nullptr);

    double startInset() const { return _startInset; }
    void setStartInset(double inset);
    QString imagePath() const { return _path; }
    // The icon's box inside the widget, after the inset on the reading side.
    QRectF iconRect() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    double _startInset;
    std::function<void()> _onTap;
    QString _path;
};
