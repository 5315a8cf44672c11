#pragma once

#include "business/main/ticker/ticker_tape_strip.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

// Feeds the ticker tape from the market watch: the rows of the lists in use, each symbol once;
// the daily change only on the platform's own server; a tap switches the active chart to the
// symbol; the close button runs the page's hide action. UI thread.
class GlobalDataManager;
class TradeViewModelDesktop;

class TickerTapeWidget final : public QWidget
{
    Q_OBJECT
public:
    // Shows the rows of marketWatch's lists in use and follows its changes; none without one. A
    // tap goes to the main chart of session (none without one).
    TickerTapeWidget(GlobalDataManager *session, TradeViewModelDesktop *marketWatch, std::function<void()> onHide,
                     QWidget *parent = nullptr);

    // The rows with a non-empty name, the first of each name, in order.
    static std::vector<SymbolModelPtr> distinctSymbols(const std::vector<SymbolModelPtr> &symbols);
    TickerTapeStrip *strip() const { return _strip; }
    void rebuild();

private:
    std::vector<SymbolModelPtr> currentSymbols() const;

    QPointer<TradeViewModelDesktop> _marketWatch;
    TickerTapeStrip *_strip;
};
