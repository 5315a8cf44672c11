#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>

// A pop-up of a ticket control (a preset list, the symbol list) over the whole window: the
// content at a point in window coordinates, moved as little as needed to lie inside the window,
// on a transparent layer that takes every other press and reports it as a tap outside. It lives
// in the window's overlay host when the window has one, else it is a child of the window.
// Its owner removes it with close(). UI thread.
class TicketPopupLayer final : public QWidget
{
    Q_OBJECT
public:
    // Floats content (taken over) over anchor's window at topLeft.
    static TicketPopupLayer *open(QWidget *anchor, QWidget *content, QPoint topLeft, std::function<void()> onOutsideTap);
    // Takes the layer off and deletes it later.
    void close();

    QWidget *content() const { return _content; }
    // Where the content was asked to go and where it went, in window coordinates.
    QPoint requestedTopLeft() const { return _requested; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TicketPopupLayer(QWidget *content, QPoint topLeft, std::function<void()> onOutsideTap);
    void placeContent();

    QWidget *_content;
    QPoint _requested;
    std::function<void()> _onOutsideTap;
    bool _inHost = false;
};
