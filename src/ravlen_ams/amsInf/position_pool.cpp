/*
 * Holds positions and tickets per account and keeps them valued as quotes arrive. Net position
 * records and tickets enter through applyNetPosition and storeTicket, which find or create the
 * position by its symbol key and mark the quote index stale. The next onQuote rebuilds that index,
 * then follows the symbol's route to the positions it affects and marks their accounts as moved,
 * leaving the sums to the next account read. Lookups by key go through _symIndex and by account
 * through _lastList; both hold raw pointers into _positions, so code that adds, drops or renames
 * positions has to keep them, and the stale flag, in step.
 */
#include "ravlen_ams/amsInf/position_pool.h"
#include "ravlen_ams/amsInf/account_pool.h"

#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/util/util.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <unordered_map>

namespace ams {

namespace {

// The symbol object's code wins over the text when both are given. The result refers into one of
// the arguments, so it must not outlive the record or ticket it came from.
const QString &positionKey(const mds::SymbolPtr &symbol, const QString &symbolCode)
{
    return symbol ? symbol->code : symbolCode;
}

// The dispatcher writes an account's currency in place; while the plan's copy still shares the
// account's text it cannot differ, so the texts are compared only after such a write.
bool currencyHolds(const ConversionPlan &plan)
{
    // A plan without an account has no currency to go out of date and counts as holding.
    return !plan.account || plan.currency.isSharedWith(plan.account->setting.settlCurrency)
        || plan.account->setting.settlCurrency == plan.currency;
}

// Every quote writes a held ticket's current price, floating profit, total profit and current
// value, 40 bytes together; a quote of a pair that converts hundreds of positions writes them
// into thousands of tickets, well beyond the first level cache, where each cache line written
// costs a fetch. Allocated as make_shared would allocate them, tickets may have those figures
// straddle two lines; this places each ticket so that they start a line.
constexpr std::size_t kCacheLine = 64;

// Places an object shift bytes after the start of a cache line. With std::allocate_shared, T ends
// up being the library's combined block of reference counts and ticket, so shift applies to that
// block and not to the ticket itself.
template <class T>
struct TicketAllocator
{
    using value_type = T;

    explicit TicketAllocator(std::size_t shift) : shift(shift) {}
    // allocate_shared converts the allocator to its own block type, and shift has to survive that
    // conversion, because allocation and release both depend on it.
    template <class U>
    TicketAllocator(const TicketAllocator<U> &other) : shift(other.shift)
    {
    }

    // With a shift of 24, 24 extra bytes are requested and the address returned is 24 past the
    // line's start. A multiple of 8 keeps the result aligned for types that need no more than 8.
    T *allocate(std::size_t n)
    {
        // The block starts a line and the object shift bytes into it: no more is needed.
        void *block = ::operator new(n * sizeof(T) + shift, std::align_val_t(kCacheLine));
        return reinterpret_cast<T *>(static_cast<char *>(block) + shift);
    }
    // Must step back by the same shift and pass the same size and alignment as allocate did, since
    // operator delete needs the address operator new returned.
    void deallocate(T *p, std::size_t n)
    {
        ::operator delete(reinterpret_cast<char *>(p) - shift, n * sizeof(T) + shift, std::align_val_t(kCacheLine));
    }
    // Equal allocators must be able to release each other's memory, which here holds exactly when
    // their shifts match.
    template <class U>
    bool operator==(const TicketAllocator<U> &other) const
    {
        return shift == other.shift;
    }

    std::size_t shift;  // from the line the block starts on; a multiple of 8
};

// How far into a line the shared block must start for the figures to start one, found once
// from where they fall in a block that starts a line.
std::size_t ticketShift()
{
    // A probe ticket allocated with shift 0 has its block at the start of a line, so the address
    // of currentPrice modulo 64 is its offset within the block's line. The static makes this
    // happen once.
    static const std::size_t shift = [] {
        const auto probe = std::allocate_shared<mds::Ticket>(TicketAllocator<mds::Ticket>(0));
        const auto first = reinterpret_cast<std::uintptr_t>(&probe->currentPrice);
        const auto last = reinterpret_cast<std::uintptr_t>(&probe->currentValue);
        // Falls back to no shift when shifting could break alignment, when currentValue lies
        // before currentPrice, or when the run from one to the end of the other is longer than a
        // line and would straddle two anyway.
        if (alignof(mds::Ticket) > 8 || last < first || last + sizeof(double) - first > kCacheLine)
            return std::size_t(0);
        // If the figures fall 40 bytes into a line, the shift is 64 - 40 = 24. The outer modulo
        // turns 64 into 0 when they start a line already.
        return (kCacheLine - first % kCacheLine) % kCacheLine;
    }();
    return shift;
}

}  // namespace

void PositionPool::onQuote(const mds::Symbol *symbol, double bid, double ask)
{
    if (!symbol || _positions.empty())
        return;
    // Changes to positions only set a flag, so a burst of tickets costs one rebuild at the next
    // quote. The revision covers changes on the account pool's side, which never touch the flag.
    if (_quoteIndexStale || _plansRevision != planRevision())
        rebuildQuoteIndex();
    const QuoteRoute *hit = _routes.find(*symbol);
    if (!hit)
        return;
    // Only the plans this quote will use are checked for a changed account currency. One mismatch
    // is enough: the rebuild resolves the plans of all routed positions anew, so the loop ends
    // after it.
    for (std::uint32_t i = 0; i < hit->planCount; ++i) {
        if (currencyHolds(_plans[_routePlans[hit->firstPlan + i]]))
            continue;
        rebuildQuoteIndex();
        // The rebuild emptied _routes, so the earlier pointer is dead and the route must be looked
        // up again.
        hit = _routes.find(*symbol);
        if (!hit)
            return;
        break;
    }
    // Before any position is valued: valuing writes no price a conversion reads.
    const std::uint32_t *const plans = _routePlans.data() + hit->firstPlan;
    // Each plan's conversion is worked out once here and shared by the targets below; without an
    // account pool it is the default one.
    for (std::uint32_t i = 0; i < hit->planCount; ++i)
        _planConversions[plans[i]] = _accountPool ? _plans[plans[i]].conversion() : TicketConversion{};
    const QuoteTarget *const targets = _targets.data() + hit->firstTarget;
    const std::size_t count = hit->targetCount;
    for (std::size_t i = 0; i < count; ++i) {
        const QuoteTarget &target = targets[i];
        Position &position = *target.position;
        const TicketConversion &conversion = _planConversions[target.plan];
        // A quote of the position's own symbol brings the prices to value it at. A quote of its
        // conversion pair changes only the rate, so the position is valued at its own symbol's
        // current prices. rebuildQuoteIndex makes such targets only for positions that have a
        // symbol.
        if (target.own)
            position.onQuote(bid, ask, conversion);
        else
            position.onQuote(position.symbol->bid, position.symbol->ask, conversion);
        // The account's figures depend only on where its positions end up: they are summed
        // when the account is next read, however many quotes moved its positions before.
        if (target.account && (i + 1 == count || targets[i + 1].list != target.list))
            target.account->calculated.positionsMoved = true;
    }
}

// First collects targets and plans per symbol, then lays them out in the flat arrays that onQuote
// reads. The result holds raw pointers to positions, account objects and lists, and is therefore
// valid only until one of those is added, moved or removed.
void PositionPool::rebuildQuoteIndex()
{
    _routes.clear();
    _targets.clear();
    _routePlans.clear();
    _plans.clear();
    // Taken before the plans are resolved, so a revision that moves during the rebuild causes
    // another one at the next quote.
    _plansRevision = planRevision();
    // Plans that take their rates from the same pairs for the same account convert alike,
    // whatever symbol they were resolved for.
    const auto sameRates = [](const ConversionPlan &a, const ConversionPlan &b) {
        // Legs are compared by address: the same symbol objects, not equal names or prices.
        const auto legs = [](const ConversionPlan::Leg &x, const ConversionPlan::Leg &y) {
            return x.direct == y.direct && x.inverse == y.inverse;
        };
        return a.kind == b.kind && a.account == b.account && legs(a.pair, b.pair) && a.viaUsd == b.viaUsd
            && legs(a.toUsd, b.toUsd) && legs(a.fromUsd, b.fromUsd) && a.self == b.self && a.direct == b.direct
            && a.inverse == b.inverse && a.dollarSide == b.dollarSide && a.toUsdPair == b.toUsdPair
            && a.fromUsdPair == b.fromUsdPair;
    };
    // Keyed by what most tells plans apart, so finding a plan's twin stays short.
    std::unordered_map<const void *, std::vector<std::uint32_t>> byPairs;
    // Gives the index of an equal plan in _plans, adding the plan if there is none. The key merely
    // narrows the search; sameRates decides, so plans for different accounts stay apart even when
    // they share a key.
    const auto intern = [&](const ConversionPlan &plan) {
        // The first pointer that is set, in this order. Plans with none set share the null key and
        // are still told apart by sameRates.
        const void *key = plan.pair.direct ? static_cast<const void *>(plan.pair.direct)
                        : plan.pair.inverse ? static_cast<const void *>(plan.pair.inverse)
                        : plan.self ? static_cast<const void *>(plan.self)
                        : plan.direct ? static_cast<const void *>(plan.direct)
                                      : static_cast<const void *>(plan.inverse);
        std::vector<std::uint32_t> &candidates = byPairs[key];
        for (const std::uint32_t index : candidates)
            if (sameRates(_plans[index], plan))
                return index;
        const auto index = std::uint32_t(_plans.size());
        _plans.push_back(plan);
        candidates.push_back(index);
        return index;
    };
    // Keeps the shared pointer, not just the address, because _routes is filled by it at the end.
    struct Building {
        mds::SymbolPtr symbol;
        std::vector<QuoteTarget> targets;
        std::vector<std::uint32_t> plans;
    };
    const auto add = [](Building &route, const QuoteTarget &target) {
        // A plan is listed once per route however many targets use it, so onQuote converts it
        // once.
        if (std::find(route.plans.begin(), route.plans.end(), target.plan) == route.plans.end())
            route.plans.push_back(target.plan);
        route.targets.push_back(target);
    };
    std::vector<Building> routes;
    std::unordered_map<const mds::Symbol *, std::uint32_t> routeOf;
    // The reference points into a vector that may grow at the next call, so use it before asking
    // for another route.
    const auto routeFor = [&](const mds::SymbolPtr &symbol) -> Building & {
        const auto [at, added] = routeOf.try_emplace(symbol.get(), std::uint32_t(routes.size()));
        if (added)
            routes.push_back({symbol, {}, {}});
        return routes[at->second];
    };
    for (const auto &[account, list] : _positions) {
        mds::AccountInfo *const held = _accountPool ? _accountPool->heldAccount(account) : nullptr;
        for (const auto &position : list) {
            const mds::Symbol *own = position->symbol.get();
            const mds::Symbol *pair = position->conversionSymbol.get();
            // A EURJPY position converted through USDJPY gets a target under both symbols. When
            // the pair is the position's own symbol one target is enough, and a second would value
            // it twice per quote. Without an own symbol there are no prices to value at, whatever
            // the pair says.
            const bool converted = pair && pair != own && own;
            if (!own && !converted)
                continue;
            // Both of the position's targets share this plan: the conversion is the same whichever
            // symbol is quoted.
            const std::uint32_t plan = intern(currentPlan(*position));
            if (own)
                add(routeFor(position->symbol), {position.get(), plan, true, held, &list});
            if (converted)
                add(routeFor(position->conversionSymbol), {position.get(), plan, false, held, &list});
        }
    }
    for (Building &route : routes) {
        // The starts are the array sizes before this route is appended, so they must be read
        // before the inserts. A first route with 3 targets and 1 plan gets {0, 3, 0, 1}; a second
        // with 2 targets and 2 plans gets {3, 2, 1, 2}.
        _routes.at(route.symbol) = {std::uint32_t(_targets.size()), std::uint32_t(route.targets.size()),
                                    std::uint32_t(_routePlans.size()), std::uint32_t(route.plans.size())};
        _targets.insert(_targets.end(), route.targets.begin(), route.targets.end());
        _routePlans.insert(_routePlans.end(), route.plans.begin(), route.plans.end());
    }
    // Sized to match _plans, since onQuote writes conversions by plan index.
    _planConversions.assign(_plans.size(), TicketConversion{});
    _quoteIndexStale = false;
}

// A constant 0 without an account pool, so the revision alone never forces a rebuild then.
std::uint64_t PositionPool::planRevision() const
{
    return _accountPool ? _accountPool->planRevision() : 0;
}

// The plan is cached in the position and the reference returned is to that cache: resolving the
// position again overwrites it.
const ConversionPlan &PositionPool::currentPlan(Position &position) const
{
    ConversionPlan &plan = position.plan;
    if (!_accountPool)
        return plan;
    // Three things outdate a plan: the account pool's revision moved, the position now has another
    // symbol object, or the account's currency text was changed in place, which the revision may
    // not show.
    if (plan.revision != _accountPool->planRevision() || plan.symbol != position.symbol.get() || !currencyHolds(plan))
        plan = _accountPool->planFor(position.symbol.get(), position.account);
    return plan;
}

TicketConversion PositionPool::conversionOf(Position &position) const
{
    if (!_accountPool)
        return {};
    return currentPlan(position).conversion();
}

void PositionPool::updatePositionToAccount(const Position &position)
{
    if (accountPositions(position.account))
        recomputeAccount(position.account);
}

void PositionPool::recomputeAccount(const QString &account)
{
    if (!_accountPool)
        return;
    // Marked, then read through the pool, which sums it once, now (reading a marked account
    // and then summing it again would walk its positions twice).
    _accountPool->markPositionsMoved(account);
    _accountPool->getAccount(account);
}

// A remembered null is a valid answer too, which is why adding an account has to change
// _listsRevision. The initial revision is the highest possible value, so the first call does a
// real look-up.
const PositionList *PositionPool::accountPositions(const QString &account) const
{
    if (_lastList.revision == _listsRevision && account.isSharedWith(_lastList.account))
        return _lastList.list;
    const PositionList *list = _positions.find(account);
    _lastList = {account, list, _listsRevision};
    return list;
}

// The pointers stay owned by the pool and die with their positions. An account whose list exists
// but is empty gives an empty result even with allWhenMissing.
std::vector<Position *> PositionPool::getAllPositions(const std::optional<QString> &account,
                                                      bool allWhenMissing) const
{
    std::vector<Position *> result;
    if (account) {
        if (const PositionList *list = _positions.find(*account)) {
            for (const auto &position : *list)
                result.push_back(position.get());
            return result;
        }
        if (!allWhenMissing)
            return result;
    }
    for (const auto &[login, list] : _positions)
        for (const auto &position : list)
            result.push_back(position.get());
    return result;
}

// An account whose tickets were all deleted still has a map and gives an empty list; nullopt means
// there is no map for it.
std::optional<std::vector<std::shared_ptr<mds::Ticket>>> PositionPool::getAllTickets(
    const std::optional<QString> &account) const
{
    std::vector<std::shared_ptr<mds::Ticket>> result;
    if (account) {
        const TicketMap *map = _tickets.find(*account);
        if (!map)
            return std::nullopt;
        for (const auto &[id, ticket] : *map)
            result.push_back(ticket);
        return result;
    }
    for (const auto &[login, map] : _tickets)
        for (const auto &[id, ticket] : map)
            result.push_back(ticket);
    return result;
}

// The pool keeps ownership: the pointer can dangle once the ticket is deleted or replaced under
// the same id.
mds::Ticket *PositionPool::getTicket(const QString &account, const QString &ticketId) const
{
    const TicketMap *map = _tickets.find(account);
    if (!map)
        return nullptr;
    const auto *ticket = map->find(ticketId);
    return ticket ? ticket->get() : nullptr;
}

bool PositionPool::isContainedTicket(const QString &account, const QString &ticketId) const
{
    return getTicket(account, ticketId) != nullptr;
}

Position *PositionPool::getPosition(const QString &account, const QString &sym) const
{
    const SymIndex *index = symIndex(account);
    return index ? index->first.value(sym, nullptr) : nullptr;
}

// Null when the account has no list. Otherwise a stale index is rebuilt here, on first need, so
// several renames in a row cost one walk.
PositionPool::SymIndex *PositionPool::symIndex(const QString &account) const
{
    const PositionList *list = _positions.find(account);
    if (!list)
        return nullptr;
    SymIndex &index = _symIndex[account];
    if (index.stale) {
        index.first.clear();
        index.first.reserve(qsizetype(list->size()));
        // The first position in list order keeps the key; later ones with the same sym are passed
        // over.
        for (const auto &position : *list)
            if (!index.first.contains(position->sym))
                index.first.insert(position->sym, position.get());
        index.stale = false;
    }
    return &index;
}

// Call it after sym has its final value. An index that does not exist or is stale needs nothing,
// as the next look-up reads the list anyway.
void PositionPool::noteSym(const QString &account, Position *position, const std::optional<QString> &before,
                           bool atFront)
{
    const auto it = _symIndex.find(account);
    if (it == _symIndex.end() || it->stale)
        return;
    if (before) {
        // Another position of the old key may come first now: found again from the list.
        if (*before != position->sym)
            it->stale = true;
        return;
    }
    // A new position at the front precedes any other of its key and takes the entry over; one at
    // the back gets it only if the key is free.
    if (atFront || !it->first.contains(position->sym))
        it->first.insert(position->sym, position);
}

// Removes all positions with this sym and returns the identity of the last one found. The tickets
// stay in _tickets, and the account's list stays even when it becomes empty.
std::optional<std::uint64_t> PositionPool::removePosition(const QString &account, const QString &sym)
{
    // The quote index points at positions directly, so it must not be used again once one has been
    // destroyed.
    _quoteIndexStale = true;
    PositionList *list = _positions.find(account);
    if (!list)
        return std::nullopt;
    std::optional<std::uint64_t> removed;
    std::erase_if(*list, [&sym, &removed](const std::unique_ptr<Position> &position) {
        if (position->sym != sym)
            return false;
        removed = position->identity;
        position->reset();
        return true;
    });
    // Every position of that key went.
    if (const auto it = _symIndex.find(account); it != _symIndex.end())
        it->first.remove(sym);
    return removed;
}

// Looks for the symbol linking the position's term currency with the account's settlement
// currency, or gives null if none is found.
mds::SymbolPtr PositionPool::_getAssetToCCYSymbol(const mds::SymbolPtr &symbol, const QString &account) const
{
    const mds::AccountInfo *info = _accountPool ? _accountPool->getAccount(account) : nullptr;
    if (!info)
        return nullptr;
    const QString &ccy = info->setting.settlCurrency;
    const QString term = symbol ? symbol->termCcy : QString();
    // No pair is needed: the position's own symbol is returned, which rebuildQuoteIndex recognises
    // and gives no second target.
    if (term == ccy)
        return symbol;
    const mds::SymbolDict *dict = _accountPool->symDict();
    if (!dict)
        return nullptr;
    // For a USD account and a JPY term this tries USD/JPY and USDJPY. The reversed names JPY/USD
    // and JPYUSD come after, and count only with an ask above zero.
    for (const QString &name : {ccy + QLatin1Char('/') + term, ccy + term})
        if (auto found = dict->findSymByName(name))
            return found;
    for (const QString &name : {term + QLatin1Char('/') + ccy, term + ccy})
        if (auto found = dict->findSymByName(name); found && found->ask > 0)
            return found;
    return nullptr;
}

Position *PositionPool::applyNetPosition(const mds::NetPosition &np, bool isRequest,
                                         std::optional<std::uint64_t> identity)
{
    _quoteIndexStale = true;
    // The list is made even for a record that names no symbol, so the account is known from then
    // on. Adding it may move other lists or turn a remembered miss into a hit, hence the new
    // revision.
    if (!_positions.contains(np.account)) {
        _positions.put(np.account, {});
        ++_listsRevision;
    }
    if (!np.symbol && np.symbolCode.isEmpty())
        return nullptr;

    const QString &key = positionKey(np.symbol, np.symbolCode);
    Position *position = getPosition(np.account, key);
    // Stays empty for a position created below, which is how noteSym tells a new position from a
    // renamed one.
    std::optional<QString> before;
    if (!position) {
        auto created = newPosition();
        if (identity)
            created->identity = *identity;
        position = created.get();
        PositionList &list = *_positions.find(np.account);
        // Requested records are appended and so keep the order they arrive in; pushed ones go to
        // the front. noteSym is told which, since the front position wins its key.
        if (isRequest)
            list.push_back(std::move(created));
        else
            list.insert(list.begin(), std::move(created));
        position->symbol = np.symbol;
    } else {
        before = position->sym;
        // A record that carries only a symbol code leaves the symbol object already held in place.
        if (np.symbol && np.symbol != position->symbol)
            position->symbol = np.symbol;
    }
    // While no pair has been found this stays null, and the next record or ticket tries again.
    if (!position->conversionSymbol)
        position->conversionSymbol = _getAssetToCCYSymbol(position->symbol, np.account);

    position->onNetPosition(np);
    noteSym(np.account, position, before, !isRequest);
    return position;
}

void PositionPool::refeedTickets(const QString &account)
{
    // Rebuilt positions take their tickets back.
    if (const TicketMap *map = _tickets.find(account)) {
        // storeTicket writes to the very map being walked, so the tickets are copied out first;
        // the copies also keep them alive meanwhile.
        std::vector<std::shared_ptr<mds::Ticket>> held;
        held.reserve(map->size());
        for (const auto &[id, ticket] : *map)
            held.push_back(ticket);
        for (const auto &ticket : held)
            storeTicket(ticket);
    }
}

// The tickets go back before the account is summed, so the sum sees the position with its tickets.
void PositionPool::onNetPosition(const mds::NetPosition &np, bool isRequest, std::optional<std::uint64_t> identity)
{
    Position *position = applyNetPosition(np, isRequest, identity);
    if (!position)
        return;
    refeedTickets(np.account);
    updatePositionToAccount(*position);
}

void PositionPool::onNetPositions(const std::vector<mds::NetPosition> &list, bool isRequest,
                                  const IdentityOf &identityOf)
{
    // Item by item, every record gives every ticket of its account back to the positions.
    // Once all of them went back, giving them back again changes only what the next record
    // changed: its own position, which only the tickets of its key go to. So the first record
    // of an account gives back all, the others the tickets of their key, with the outcome of
    // giving back all. Where a record or a ticket names its symbol two ways, so that a
    // position's key moves, every record gives back all, as item by item.
    struct Account
    {
        bool exact = true;  // every ticket goes to the position of its own key
        QHash<QString, std::vector<std::shared_ptr<mds::Ticket>>> byKey;  // in the map's order
    };
    QHash<QString, Account> seen;
    std::vector<QString> order;
    for (const mds::NetPosition &np : list) {
        Position *position = applyNetPosition(np, isRequest, identityOf ? identityOf(np) : std::nullopt);
        if (!position)
            continue;
        const auto found = seen.find(np.account);
        const bool first = found == seen.end();
        // The tickets are grouped once, at the account's first record. The grouping stays good for
        // the whole list because giving tickets back stores the same objects again.
        Account &account = first ? *seen.insert(np.account, Account{}) : *found;
        const TicketMap *map = _tickets.find(np.account);
        if (first) {
            order.push_back(np.account);
            if (map) {
                for (const auto &[id, ticket] : *map) {
                    // storeTicket takes such a ticket to no position, so no record's key can need
                    // it.
                    if (!ticket->symbol && ticket->symbolCode.isEmpty())
                        continue;
                    // storeTicket finds the position under the symbol's code but then sets its sym
                    // to symbolCode. With code EURUSD and symbolCode EURUSD.x the position would
                    // move from one key to the other, and the grouping by key could no longer be
                    // relied on.
                    if (ticket->symbol && ticket->symbol->code != ticket->symbolCode)
                        account.exact = false;
                    account.byKey[positionKey(ticket->symbol, ticket->symbolCode)].push_back(ticket);
                }
            }
        }
        if (!map)
            continue;
        const QString &key = positionKey(np.symbol, np.symbolCode);
        // The last test catches a record that itself left the position under another key than the
        // one it was found by.
        if (first || !account.exact || position->sym != key) {
            refeedTickets(np.account);
        } else if (const auto tickets = account.byKey.constFind(key); tickets != account.byKey.cend()) {
            for (const auto &ticket : *tickets)
                storeTicket(ticket);
        }
    }
    // The account's figures come from where its positions end up: summed once.
    for (const QString &account : order)
        if (accountPositions(account))
            recomputeAccount(account);
}

// Stores a copy placed for the quote path; the caller's ticket is not kept.
mds::Ticket *PositionPool::onTicket(const mds::Ticket &ticket)
{
    return storeTicket(std::allocate_shared<mds::Ticket>(TicketAllocator<mds::Ticket>(ticketShift()), ticket));
}

// Updates the account's ticket map first, then the position's own map, then the position's key.
// Also used to give back tickets already held, where storing again replaces an entry with the same
// object.
mds::Ticket *PositionPool::storeTicket(const std::shared_ptr<mds::Ticket> &ticket)
{
    _quoteIndexStale = true;
    const bool deleted = ticket->method == mds::Method::DEL;
    if (!_tickets.contains(ticket->account))
        _tickets.put(ticket->account, {});
    TicketMap &map = *_tickets.find(ticket->account);
    if (deleted)
        map.erase(ticket->tktId);
    else
        map.put(ticket->tktId, ticket);

    // Without a symbol the ticket is kept and can be found by id, but belongs to no position.
    if (!ticket->symbol && ticket->symbolCode.isEmpty())
        return deleted ? nullptr : ticket.get();

    Position *position = getPosition(ticket->account, positionKey(ticket->symbol, ticket->symbolCode));
    std::optional<QString> before;
    if (!position) {
        if (!_positions.contains(ticket->account)) {
            _positions.put(ticket->account, {});
            ++_listsRevision;
        }
        PositionList &list = *_positions.find(ticket->account);
        // Put at the front, so it becomes the first of its key; this is why noteSym is called with
        // atFront set.
        list.insert(list.begin(), newPosition());
        position = list.front().get();
        position->symbol = ticket->symbol;
    } else {
        before = position->sym;
        if (ticket->symbol && ticket->symbol != position->symbol)
            position->symbol = ticket->symbol;
    }

    if (deleted)
        position->tickets.erase(ticket->tktId);
    else
        position->tickets.put(ticket->tktId, ticket);
    // Must follow the change to the map, so that the position is told about its new set of
    // tickets.
    position->ticketsChanged();

    if (!position->conversionSymbol)
        position->conversionSymbol = _getAssetToCCYSymbol(position->symbol, ticket->account);
    // May differ from the key the position was found by; noteSym then sees the change against
    // before and marks the index stale.
    position->sym = ticket->symbolCode;
    position->account = ticket->account;
    noteSym(ticket->account, position, before, true);

    // A ticket that has never been valued is valued once now; its position follows with the
    // next quote or value update.
    if (ticket->totalPL == 0 && ticket->symbol) {
        const mds::Symbol &symbol = *ticket->symbol;
        // The price the ticket would close at: with a bid of 1.1000 and an ask of 1.1002, a buy is
        // valued at 1.1000 and any other side at 1.1002.
        const double price = ticket->side == mds::OrderSide::buy ? symbol.bid : symbol.ask;
        const double rate = getTicketToAccountCCYRate(&symbol, ticket->account, ticket->side, ticket->openPrice, price);
        ticket->onQuote(symbol.bid, symbol.ask, rate);
    }
    return deleted ? nullptr : ticket.get();
}

// Applies an order's stop-loss and take-profit to its ticket ahead of time, keeping a copy for
// onTicketRestore. The ticket is named by tktId, or by refTktId when that is empty, and the order
// must cover its whole open quantity.
bool PositionPool::onTicketExecution(const mds::Order &order)
{
    const QString &ticketId = order.tktId.isEmpty() ? order.refTktId : order.tktId;
    mds::Ticket *ticket = getTicket(order.account, ticketId);
    if (!ticket || !mds::Util::twoEqualNums(ticket->openQty, order.ordQty))
        return false;
    // Set before the copy is taken: onTicketRestore recognises the copy by this order id.
    ticket->closingOrderId = order.clOrdId;
    // There is one slot, so a later execution replaces the copy and the earlier order can no
    // longer be restored.
    restoreTicket = ticket->getClone();
    ticket->sl = order.px;
    ticket->tp = order.px2;
    if (ticket->summary) {
        ticket->summary->sl = order.px;
        ticket->summary->tp = order.px2;
    }
    return true;
}

// Puts back the levels saved by onTicketExecution, provided the order is the one saved last and
// the ticket is still held with the same open quantity.
bool PositionPool::onTicketRestore(const QString &clOrdId)
{
    if (!restoreTicket || restoreTicket->closingOrderId != clOrdId)
        return false;
    const mds::Ticket &saved = *restoreTicket;
    mds::Ticket *ticket = getTicket(saved.account, saved.tktId);
    if (!ticket || ticket->openQty != saved.openQty)
        return false;
    // A saved summary takes precedence over the ticket's own levels, and the result goes to both.
    const double sl = saved.summary ? saved.summary->sl : saved.sl;
    const double tp = saved.summary ? saved.summary->tp : saved.tp;
    ticket->sl = sl;
    ticket->tp = tp;
    if (ticket->summary) {
        ticket->summary->sl = sl;
        ticket->summary->tp = tp;
    }
    return true;
}

void PositionPool::valueUpdateByTickets()
{
    for (auto &[account, list] : _positions) {
        bool touched = false;
        for (const auto &position : list) {
            // Without a symbol there are no prices, and without tickets nothing to value. An
            // account with only such positions is not summed again.
            if (!position->symbol || position->tickets.empty())
                continue;
            position->onQuote(position->symbol->bid, position->symbol->ask);
            touched = true;
        }
        if (touched)
            recomputeAccount(account);
    }
}

// Unlike valueUpdateByTickets this passes over no position, with or without symbol or tickets, and
// sums each account that has at least one.
void PositionPool::mtValueUpdateByTickets()
{
    for (auto &[account, list] : _positions) {
        for (const auto &position : list)
            position->mtUpdatePosByTickets();
        if (!list.empty())
            recomputeAccount(account);
    }
}

double PositionPool::getTicketToAccountCCYRate(const mds::Symbol *symbol, const QString &account,
                                               mds::OrderSide side, double openPrice, double price) const
{
    if (!_accountPool)
        return 1;
    return _accountPool->getTicketToAccountCCYRate(symbol, account, side, openPrice, price);
}

// Positions are reset before they are destroyed, and the three ways of reaching them by raw
// pointer are invalidated together: the quote index by its flag, _symIndex by clearing, and
// _lastList by the new revision.
void PositionPool::clearMapPositions()
{
    _quoteIndexStale = true;
    for (auto &[account, list] : _positions)
        for (const auto &position : list)
            position->reset();
    _positions.clear();
    _symIndex.clear();
    ++_listsRevision;
}

void PositionPool::clearMapTickets()
{
    _tickets.clear();
    // Positions share ownership of their tickets, so emptying _tickets alone would leave them
    // there. The positions themselves stay.
    for (auto &[account, list] : _positions)
        for (const auto &position : list) {
            position->tickets.clear();
            position->ticketsChanged();
        }
}

void PositionPool::reset()
{
    // With the positions gone first, clearMapTickets has no position left to walk.
    clearMapPositions();
    clearMapTickets();
}

} // namespace ams
