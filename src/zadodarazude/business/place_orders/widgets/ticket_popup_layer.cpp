/*
 * Lays a pop-up's content on a transparent widget that fills the window and turns a left press
 * beside it into a callback. The static open builds the layer, gives it a size and then places the
 * content; each later resize places it again from the point first asked for. The owner ends it
 * with close, possibly from inside that callback.
 */
#include "business/place_orders/widgets/ticket_popup_layer.h"

#include "ui/overlay_host.h"

#include <QMouseEvent>

#include <algorithm>

TicketPopupLayer::TicketPopupLayer(QWidget *content, QPoint topLeft, std::function<void()> onOutsideTap)
    : _content(content), _requested(topLeft), _onOutsideTap(std::move(onOutsideTap))
{
    setObjectName(QStringLiteral("ticketPopupLayer"));
    _content->setParent(this);
    // Changing a widget's parent hides it, so it needs a show of its own to appear together with
    // the layer.
    _content->show();
}

TicketPopupLayer *TicketPopupLayer::open(QWidget *anchor, QWidget *content, QPoint topLeft,
                                         std::function<void()> onOutsideTap)
{
    auto *layer = new TicketPopupLayer(content, topLeft, std::move(onOutsideTap));
    QWidget *window = anchor->window();
    if (OverlayHost *host = OverlayHost::of(anchor)) {
        layer->_inHost = true;
        host->insertEntry(layer, OverlayHost::Anchor::fill);
    } else {
        layer->setParent(window);
        layer->setGeometry(window->rect());
    }
    layer->placeContent();
    layer->show();
    layer->raise();
    return layer;
}

void TicketPopupLayer::close()
{
    // Deletion waits for the event loop, so hiding takes the pop-up off the screen at once.
    hide();
    if (_inHost) {
        if (OverlayHost *host = OverlayHost::of(this)) {
            host->removeEntry(this);
            return;
        }
    }
    deleteLater();
}

void TicketPopupLayer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // The owner may close (delete later) the layer from here; the call is the last thing.
    if (event->button() == Qt::LeftButton && _onOutsideTap)
        _onOutsideTap();
}

void TicketPopupLayer::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void TicketPopupLayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void TicketPopupLayer::placeContent()
{
    const QSize size = _content->size().isEmpty() ? _content->sizeHint() : _content->size();
    // Inside the window: the far edges first, then the near ones, so content larger than the
    // window keeps its top-left corner in view.
    const int x = std::max(0, std::min(_requested.x(), width() - size.width()));
    // In a window 600 high, content 200 high asked for at 500 goes to 400; content 700 high gives
    // -100, raised to 0.
    const int y = std::max(0, std::min(_requested.y(), height() - size.height()));
    _content->setGeometry(QRect(QPoint(x, y), size));
}
