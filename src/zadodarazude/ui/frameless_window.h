#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

// A top-level window without the system title bar: the terminal draws its own, and marks the
// part of it that drags the window with setDragArea. A double click there toggles maximised.
// UI thread.
class FramelessWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FramelessWindow(QWidget *parent = nullptr);

    // area (usually the title bar) moves the window; clicks on its buttons stay theirs.
    void setDragArea(QWidget *area);
    QWidget *dragArea() const { return _dragArea; }
    // Centres the window on the screen it is on, or the primary one.
    void centerOnScreen();
    void toggleMaximized();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> _dragArea;
    bool _dragging = false;
    QPoint _pressOffset;
};
