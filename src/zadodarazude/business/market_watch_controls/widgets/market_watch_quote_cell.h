#pragma once

#include "business/market_watch_controls/quote_flash.h"

#include <QPointer>
#include <QWidget>

// One price of a row (its bid or its ask): the text changes at once, and a move of the price
// flashes the background in the rising or falling colour, fading over 380 ms. The flash is
// driven by the view's QuoteFlashClock, never by a timer of the cell. UI thread.
class MarketWatchQuoteCell final : public QWidget
{
    Q_OBJECT
public:
    MarketWatchQuoteCell(QuoteFlashClock *clock, QWidget *parent = nullptr);

    // The row's new text and the price it stands for.
    void setQuote(const QString &text, double value);
    const QString &text() const { return _text; }
    const QuoteFlash &flash() const { return _flash; }
    void setFontPixelSize(double size) { _fontPixelSize = size; update(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QuoteFlashClock> _clock;
    QString _text = QStringLiteral("--");
    double _value = 0;
    QuoteFlash _flash;
    double _fontPixelSize = 14;
};
