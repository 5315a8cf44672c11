#pragma once

#include "business/main/ticker/ticker_tape_strip.h"
#include "foundation/utils/observable.h"

#include <QWidget>

#include <functional>
#include <vector>

// Feeds the ticker tape from the market watch: the rows of the lists in use, each symbol once;
// the daily change only on the platform's own server; a tap switches the active chart to the
// symbol; the close button runs the page's hide action. UI thread.
class TickerTapeWidget final : public QWidget
{
    Q_OBJECT
public:
    // The rows of the market watch lists in use, in order; the market watch view model installs
    // it and bumps usedSymbolsVersion whenever they change. Unset: none.
    static inline std::function<std::vector<SymbolModelPtr>()> usedSymbolModels;
    static Observable<int> &usedSymbolsVersion();

    explicit TickerTapeWidget(std::function<void()> onHide, QWidget *parent = nullptr);

    // The rows with a non-empty name, the first of each name, in order.
    static std::vector<SymbolModelPtr> distinctSymbols(const std::vector<SymbolModelPtr> &symbols);
    TickerTapeStrip *strip() const { return _strip; }
    void rebuild();

private:
    TickerTapeStrip *_strip;
};
