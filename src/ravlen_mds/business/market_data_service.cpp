/*
 * Keeps one entry for each listed symbol and answers lookups from it. onSymbolList() has to run
 * first: until a symbol has an entry, its quotes and count changes are dropped and reads give
 * zero, false or none. Level-2 quotes also stamp the time that l2Alive() measures from.
 */
#include "market_data_service.h"

#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/util.h"

#include <algorithm>

namespace mds {

namespace {
constexpr qint64 kL2AliveMs = 10000;
} // namespace

MarketDataService::MarketDataService(Clock *clock)
    : _clock(clock ? *clock : Clock::instance())
{
}

MarketDataService::L2Token MarketDataService::newToken()
{
    // Shared by all instances and counted up from 1, so two calls never give the same token.
    static L2Token next = 0;
    return ++next;
}

void MarketDataService::onSymbolList(const std::vector<SymbolPtr> &symbols)
{
    _entries.reserve(symbols.size());
    // A symbol listed again gets a new token too, so level-2 states made under its older one turn
    // stale.
    for (const SymbolPtr &symbol : symbols)
        if (symbol)
            _entries.at(symbol).l2Token = newToken();
}

void MarketDataService::clear()
{
    _entries.clear();
    _lastQuoteTimeMs = MarketData::kUtc0Ms;
}

void MarketDataService::onMarketData(const MarketData &quote)
{
    if (!quote.symbol) return;
    _SymInfo *entry = _entries.find(*quote.symbol);
    if (!entry) return;
    // Reuses the allocated quote: a pointer from latestQuote() then stays valid but shows the new
    // values.
    if (entry->latest) *entry->latest = quote;
    else entry->latest = std::make_unique<MarketData>(quote);
    if (quote.type == MarketDataType::L2) entry->lastL2Ms = quote.receiveTimeMs;
}

int MarketDataService::updateSubscriptionCnt(const Symbol &symbol, MarketDataType type, int delta)
{
    _SymInfo *entry = _entries.find(symbol);
    if (!entry || type == MarketDataType::na) return 0;
    int &count = type == MarketDataType::L1 ? entry->l1Count : entry->l2Count;
    // Surplus unsubscribes stop at zero: a count of 1 with delta -2 gives 0.
    count = std::max(0, count + delta);
    return count;
}

void MarketDataService::clearSubscriptionCntL2(const Symbol &symbol)
{
    _SymInfo *entry = _entries.find(symbol);
    if (!entry) return;
    entry->l2Count = 0;
    entry->l2Token = newToken();
    entry->lastL2Ms.reset();
}

bool MarketDataService::l2Alive(const Symbol &symbol) const
{
    const _SymInfo *entry = _entries.find(symbol);
    // A level-2 quote received at 5000 counts as alive up to 15000 and no longer at 15001.
    return entry && entry->lastL2Ms && _clock.nowMs() - *entry->lastL2Ms <= kL2AliveMs;
}

const MarketData *MarketDataService::latestQuote(const Symbol &symbol) const
{
    const _SymInfo *entry = _entries.find(symbol);
    return entry && entry->latest ? &*entry->latest : nullptr;
}

std::optional<MarketDataService::L2Token> MarketDataService::l2Token(const Symbol &symbol) const
{
    const _SymInfo *entry = _entries.find(symbol);
    return entry ? std::optional<L2Token>(entry->l2Token) : std::nullopt;
}

int MarketDataService::subscriptionCnt(const Symbol &symbol, MarketDataType type) const
{
    const _SymInfo *entry = _entries.find(symbol);
    if (!entry || type == MarketDataType::na) return 0;
    return type == MarketDataType::L1 ? entry->l1Count : entry->l2Count;
}

} // namespace mds
