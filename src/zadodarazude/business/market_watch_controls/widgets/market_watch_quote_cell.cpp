/*
 * Shows one price and keeps the state of its flash; the clock supplies the time both for starting
 * a flash and for painting it.
 */
#include "market_watch_quote_cell.h"

#include <QPainter>

MarketWatchQuoteCell::MarketWatchQuoteCell(QuoteFlashClock *clock, QWidget *parent) : QWidget(parent), _clock(clock)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void MarketWatchQuoteCell::setQuote(const QString &text, double value)
{
    const qint64 now = _clock ? _clock->nowMs() : mds::Clock::instance().nowMs();
    const bool enabled = _clock && _clock->animationsEnabled();
    // Must run before the members are overwritten, as it compares the old text and price with the
    // new ones.
    const bool started = _flash.change(_text, _value, text, value, now, enabled);
    const bool textChanged = text != _text;
    _text = text;
    _value = value;
    // A started flash is registered with its end time; otherwise only a changed text asks for a
    // repaint.
    if (started)
        _clock->flashStarted(this, _flash.startMs + QuoteFlash::kFadeMs);
    else if (textChanged)
        update();
}

QSize MarketWatchQuoteCell::sizeHint() const
{
    return QSize(96, 30);
}

void MarketWatchQuoteCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qint64 now = _clock ? _clock->nowMs() : mds::Clock::instance().nowMs();
    paintQuoteCell(painter, QRectF(rect()), _text, _flash, now, QuoteCellStyle::fromSkin(),
                   _clock && _clock->animationsEnabled(), _fontPixelSize);
}
