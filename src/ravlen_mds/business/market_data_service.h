#pragma once

#include "ravlen_mds/business/market_data.h"
#include "ravlen_mds/business/symbol_table.h"

#include <memory>
#include <optional>
#include <vector>

namespace mds {

class Clock;

// Per symbol of the current symbol list: the latest quote, the subscription counts and the
// level-2 liveness; plus the receive time of the latest quote of any symbol. A symbol outside
// the list has no entry. Owned by the service facade; UI thread only.
class MarketDataService final
{
public:
    // Compared by identity: a level-2 subscription state made under an older token is stale.
    using L2Token = quint64;

    explicit MarketDataService(Clock *clock = nullptr);  // nullptr: Clock::instance()

    void onSymbolList(const std::vector<SymbolPtr> &symbols);
    void clear();
    void onMarketData(const MarketData &quote);

    int updateSubscriptionCnt(const Symbol &symbol, MarketDataType type, int delta);
    void clearSubscriptionCntL2(const Symbol &symbol);
    bool l2Alive(const Symbol &symbol) const;

    const MarketData *latestQuote(const Symbol &symbol) const;
    std::optional<L2Token> l2Token(const Symbol &symbol) const;
    int subscriptionCnt(const Symbol &symbol, MarketDataType type) const;

    // Milliseconds since 1970 UTC; MarketData::kUtc0Ms before any quote.
    qint64 lastQuoteTimeMs() const { return _lastQuoteTimeMs; }
    void setLastQuoteTimeMs(qint64 ms) { _lastQuoteTimeMs = ms; }

private:
    // Every symbol of the list has one; few ever get a quote, so the quote is kept beside the
    // entry. Held in place, it made a symbol's slot 336 bytes where it is 56 now (a 100,000-row
    // list: 430 bytes a row in use by the service before, 56 now, with the slots reserved at the
    // list's size; the memory benchmark of that list).
    struct _SymInfo {
        int l1Count = 0;
        int l2Count = 0;
        L2Token l2Token = 0;
        std::optional<qint64> lastL2Ms;
        std::unique_ptr<MarketData> latest;
    };
    static L2Token newToken();

    Clock &_clock;
    SymbolTable<_SymInfo> _entries;
    qint64 _lastQuoteTimeMs = MarketData::kUtc0Ms;
};

} // namespace mds
