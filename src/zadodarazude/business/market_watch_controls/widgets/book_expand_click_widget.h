#pragma once

#include <QWidget>

#include <functional>

class QLabel;

// The drop-down button of the books' filter bars: the current choice and an arrow. A click flips
// the open flag and reports it; the owner shows or hides its list and gives the flag back, so the
// owner stays in charge (a list it closed makes the next click report open again). UI thread.
class BookExpandClickWidget final : public QWidget
{
    Q_OBJECT
public:
    BookExpandClickWidget(std::function<void(bool open)> onClick, const QString &text, bool open,
                          QWidget *parent = nullptr);

    // The owner's redraw: its choice (translated) and whether its list is open.
    void setState(const QString &text, bool open);
    bool isOpen() const { return _open; }
    QLabel *label() const { return _label; }
    QWidget *arrow() const { return _arrow; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLook();
    void elide();

    std::function<void(bool)> _onClick;
    QString _text;
    bool _open = false;
    QLabel *_label = nullptr;
    QWidget *_arrow = nullptr;
};
