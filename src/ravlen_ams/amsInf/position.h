#pragma once

#include "ravlen_ams/amsInf/account_pool.h"
#include "ravlen_ams/amsInf/insertion_map.h"

#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/business/ticket.h>

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ams {

class PositionPool;

// One symbol's open position in one account, valued in the account's currency. On the own
// server it is netted from the server's four net-position records and carries its tickets
// beside them; on MetaTrader it is built from tickets alone. Owned by its PositionPool;
// readers get the live object and only read it. UI thread.
class Position
{
public:
    explicit Position(PositionPool *pool) : pool(pool) {}
    virtual ~Position() = default;
    Position(const Position &) = delete;
    Position &operator=(const Position &) = delete;

    virtual bool isMetaTrader() const { return false; }
    static std::uint64_t nextIdentity();

    void onNetPosition(const mds::NetPosition &np);
    void onQuote(double bid, double ask);
    // The same with the conversion already worked out at these quotes: a quote shared by many
    // positions of one conversion works it out once for all of them.
    void onQuote(double bid, double ask, const TicketConversion &conversion);
    // Sums the tickets' figures as they stand (MetaTrader, after a full ticket list).
    void mtUpdatePosByTickets();
    void reset();
    // Tells the position that its ticket map or a held ticket's opening figures changed; the
    // pool calls it whenever it stores, removes or clears tickets.
    void ticketsChanged() { _valuationStale = true; }

    // What a quote reads and writes comes first, in the object's first four cache lines: a
    // quote, and then the account's sums, walk hundreds of positions, more than the first
    // level cache holds.
    mds::SymbolPtr symbol;
    mds::OrderSide side = mds::OrderSide::buy;
    double quantity = 0;  // never negative
    double openValue = 0;
    double marketValue = 0;
    double closedPL = 0;
    double floatingPL = 0;
    double commission = 0;
    double swap = 0;
    double netClosedPL = 0;
    double netCommission = 0;
    double netTotalPL = 0;
    double totalPL = 0;

private:
    // What a quote needs of one ticket, copied out of it when the tickets change: a quote of a
    // symbol held in hundreds of positions then re-values their tickets in one walk over
    // contiguous numbers and writes only the results back into each ticket. A quote walks
    // hundreds of positions' records, more than the first level cache holds, so what every
    // quote reads is kept to one cache line a ticket and written to nowhere; the figures read
    // only while the opening values are still to settle, and the profits each quote writes,
    // are kept apart.
    struct alignas(64) TicketValuation
    {
        mds::Ticket *ticket;
        double openPrice;
        double openQty;
        double closedPL;
        double commissionPart;  // the ticket's own total adds these two
        double swapPart;
        double openValue;
        mds::OrderSide side;
        bool toCents;
        bool openValueSettled;
    };
    struct TicketSettling
    {
        double openConvRate;
        double closePrice;
        double positionCommission;  // the position's sums add these two
        double positionSwap;
    };

    bool _valuationStale = true;
    bool _valuationPlain = false;
    bool _metaTrader = false;  // isMetaTrader(), kept with the valuation for the quote path
    std::vector<TicketValuation> _valuation;
    std::vector<double> _floating;  // each ticket's floating profit, in the order of _valuation
    // What the tickets' fixed figures add up to, summed again only when one of them moves.
    struct
    {
        double closedPL = 0;
        double openValue = 0;
        double commission = 0;
        double swap = 0;
    } _sums;

public:
    InsertionMap<std::shared_ptr<mds::Ticket>> tickets;
    QString account;
    // The symbol whose quotes also re-value this position: the pair of the account currency
    // and the term currency, or the symbol itself.
    mds::SymbolPtr conversionSymbol;
    QString sym;  // the key within the account
    // Which position this is, for a close confirmed against an earlier capture: kept when a
    // pushed restatement replaces the position of the same account and symbol, new otherwise.
    // (An address would do neither reliably: the allocator may hand a new position the old one's.)
    std::uint64_t identity = nextIdentity();
    double signedQuantity = 0;
    double tradedQuantity = 0;
    double openPrice = 0;
    double openRate = 1;  // replaced by the live rate while 0
    double closePrice = 0;
    PositionPool *pool;
    // Where this position's conversion takes its rates from; its pool re-resolves it when
    // the symbol, the account or the symbol list changes.
    ConversionPlan plan;
    // Slots: 0 open buy, 1 open sell, 2 closed buy, 3 closed sell.
    std::array<mds::NetPosition, 4> netPositions;

private:
    void valueFromNet(double bid, double ask, const TicketConversion &conversion);
    // Without a conversion the tickets keep their figures and only the sums are made again.
    void valueFromTickets(double bid, double ask, const TicketConversion *conversion);
    void rebuildValuation();
    void sumValuation();
    // Re-values every ticket with rateOf(side, openPrice, price); true when an opening value
    // moved. Priced: both prices and every rate are above 0. Plain: no ticket rounds to cents and
    // every opening value is settled, as nearly always once the first quote has come.
    template <bool Priced, bool Plain, class Rate>
    bool requoteValuation(double bid, double ask, Rate rateOf);
    template <bool Priced, class Rate>
    bool requoteValuation(double bid, double ask, Rate rateOf);

    std::vector<TicketSettling> _settling;  // in the order of _valuation
};

// Inline: the pools call it for every position a quote re-values.
inline void Position::onQuote(double bid, double ask, const TicketConversion &conversion)
{
    if (tickets.empty())
        valueFromNet(bid, ask, conversion);
    else
        valueFromTickets(bid, ask, &conversion);
}

class Mt5Position : public Position
{
public:
    using Position::Position;
    bool isMetaTrader() const override { return true; }
};

class Mt4Position final : public Mt5Position
{
public:
    using Mt5Position::Mt5Position;
};

} // namespace ams
