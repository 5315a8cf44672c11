#pragma once

#include "ravlen_ams/amsInf/insertion_map.h"
#include "ravlen_ams/amsInf/position.h"

#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/business/symbol_table.h>
#include <ravlen_mds/business/ticket.h>

#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ams {

class AccountPool;

// A deque: positions made by tickets and by pushed records go to the front, which on a vector
// moved the whole list each time (a full ticket list and a full net-position list of 10,000 took
// 302 ms of processor time on a vector, 216 to 240 ms as a deque; the ticket list alone 104 ms
// and 63 to 77 ms).
struct PositionList : std::deque<std::unique_ptr<Position>>
{
    PositionList() = default;
    // Moved, never copied, also where the account map's storage grows.
    PositionList(PositionList &&) noexcept = default;
    PositionList &operator=(PositionList &&) noexcept = default;
    PositionList(const PositionList &) = delete;
    PositionList &operator=(const PositionList &) = delete;
};
using TicketMap = InsertionMap<std::shared_ptr<mds::Ticket>>;

// Per account, the open positions (one per symbol) and the open tickets, kept valued on
// every quote; pushes each account's floating profit into the account pool. Own-server
// variant; the MetaTrader variants differ only in the positions they make. UI thread.
class PositionPool
{
public:
    PositionPool() = default;
    virtual ~PositionPool() = default;
    PositionPool(const PositionPool &) = delete;
    PositionPool &operator=(const PositionPool &) = delete;

    void setAccountPool(AccountPool *pool) { _accountPool = pool; }
    AccountPool *accountPool() const { return _accountPool; }

    // The ticket as it was just before its last stop-loss/take-profit change was applied.
    std::optional<mds::Ticket> restoreTicket;

    // Re-values the positions of the symbol (by identity) and of those it converts, then
    // recomputes each touched account once.
    void onQuote(const mds::Symbol *symbol, double bid, double ask);
    // Pushes the floating total of the position's account into the account pool.
    void updatePositionToAccount(const Position &position);

    // The live positions of the account, or null when the pool has no list for it.
    const PositionList *accountPositions(const QString &account) const;
    // Without an account every position of every account. With one, that account's positions;
    // for an account without a list, every position only when allWhenMissing is asked for.
    std::vector<Position *> getAllPositions(const std::optional<QString> &account = std::nullopt,
                                            bool allWhenMissing = false) const;
    // Without an account every ticket; with one, its tickets, or none when the pool has no
    // ticket map for it.
    std::optional<std::vector<std::shared_ptr<mds::Ticket>>> getAllTickets(
        const std::optional<QString> &account = std::nullopt) const;
    mds::Ticket *getTicket(const QString &account, const QString &ticketId) const;
    bool isContainedTicket(const QString &account, const QString &ticketId) const;
    Position *getPosition(const QString &account, const QString &sym) const;
    // The identity of the position removed, if there was one.
    std::optional<std::uint64_t> removePosition(const QString &account, const QString &sym);

    // identity: given to the position when this creates it (a pushed restatement of one removed).
    void onNetPosition(const mds::NetPosition &np, bool isRequest = true,
                       std::optional<std::uint64_t> identity = std::nullopt);
    // A whole list, with the same outcome as onNetPosition item by item, in time linear in the
    // list and the tickets held. identityOf gives a record's identity as above, or none.
    using IdentityOf = std::function<std::optional<std::uint64_t>(const mds::NetPosition &)>;
    void onNetPositions(const std::vector<mds::NetPosition> &list, bool isRequest = true,
                        const IdentityOf &identityOf = {});
    // Stores the ticket (or removes it on DEL); the stored ticket, or null.
    mds::Ticket *onTicket(const mds::Ticket &ticket);
    bool onTicketExecution(const mds::Order &order);
    bool onTicketRestore(const QString &clOrdId);
    void valueUpdateByTickets();
    void mtValueUpdateByTickets();
    double getTicketToAccountCCYRate(const mds::Symbol *symbol, const QString &account, mds::OrderSide side,
                                     double openPrice, double price) const;
    // The position's conversion at the quotes of the moment, from its plan (resolved again
    // only when out of date); unity without an account pool.
    TicketConversion conversionOf(Position &position) const;

    void clearMapPositions();
    void clearMapTickets();
    void reset();

    const InsertionMap<PositionList> &positions() const { return _positions; }

protected:
    virtual std::unique_ptr<Position> newPosition() { return std::make_unique<Position>(this); }

private:
    mds::Ticket *storeTicket(const std::shared_ptr<mds::Ticket> &ticket);
    // The record's own steps, without giving the account's tickets back: the position it
    // went to, or null when it names no symbol.
    Position *applyNetPosition(const mds::NetPosition &np, bool isRequest, std::optional<std::uint64_t> identity);
    void refeedTickets(const QString &account);
    // Positions by key: the first of the account's list whose sym is the key, as a walk of
    // the list would find it.
    struct SymIndex
    {
        QHash<QString, Position *> first;
        bool stale = true;  // rebuilt from the list at the next look-up
    };
    SymIndex *symIndex(const QString &account) const;
    // Keeps the index right after the pool set a position's sym (from before, or none when
    // the position was just made; atFront: it went to the front of the list).
    void noteSym(const QString &account, Position *position, const std::optional<QString> &before, bool atFront);
    mds::SymbolPtr _getAssetToCCYSymbol(const mds::SymbolPtr &symbol, const QString &account) const;
    // The account's figures from its positions as they stand (its list in the pool).
    void recomputeAccount(const QString &account);
    void rebuildQuoteIndex();
    // The position's plan, resolved again when what it was resolved from changed.
    const ConversionPlan &currentPlan(Position &position) const;
    std::uint64_t planRevision() const;

    AccountPool *_accountPool = nullptr;
    InsertionMap<PositionList> _positions;
    // Changes whenever a list of _positions may move or go: an account is added or all cleared.
    std::uint64_t _listsRevision = 0;
    // The last list asked for by account, for the account's sums on every read: the same text
    // object as then (so the same text) while _listsRevision holds.
    mutable struct
    {
        QString account;
        const PositionList *list = nullptr;
        std::uint64_t revision = ~std::uint64_t(0);
    } _lastList;
    InsertionMap<TicketMap> _tickets;
    mutable QHash<QString, SymIndex> _symIndex;

    // Which positions a quote of a symbol re-values, in account and list order: those of the
    // symbol and those it converts. Rebuilt at the next quote after positions change.
    struct QuoteTarget {
        Position *position;
        std::uint32_t plan;  // the position's conversion in _plans
        bool own;  // the position's own symbol, else its conversion pair
        // The account pool's object of the position's account, or null; the index is rebuilt
        // whenever the account pool's objects may have changed.
        mds::AccountInfo *account;
        const PositionList *list;
    };
    // A route's targets and plans, each run kept in one array for all routes, so a quote reads
    // them from neighbouring lines instead of following two vectors of its own.
    struct QuoteRoute {
        std::uint32_t firstTarget = 0;
        std::uint32_t targetCount = 0;
        std::uint32_t firstPlan = 0;  // in _routePlans: each plan of the targets once
        std::uint32_t planCount = 0;
    };
    // Each symbol's route, found by the symbol's place in the symbol list.
    mds::SymbolTable<QuoteRoute> _routes;
    std::vector<QuoteTarget> _targets;
    std::vector<std::uint32_t> _routePlans;
    // The positions' conversion plans, each kept once however many positions convert alike (the
    // yen pairs of a dollar account all convert through the dollar-yen pair), so a quote works
    // out each conversion once and not once per position.
    std::vector<ConversionPlan> _plans;
    std::vector<TicketConversion> _planConversions;
    std::uint64_t _plansRevision = 0;
    bool _quoteIndexStale = true;
};

class Mt5PositionPool : public PositionPool
{
protected:
    std::unique_ptr<Position> newPosition() override { return std::make_unique<Mt5Position>(this); }
};

class Mt4PositionPool final : public Mt5PositionPool
{
protected:
    std::unique_ptr<Position> newPosition() override { return std::make_unique<Mt4Position>(this); }
};

} // namespace ams
