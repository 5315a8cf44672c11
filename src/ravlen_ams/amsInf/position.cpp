/*
 * Values one position at each quote, either from its net-position records or, as soon as it holds
 * tickets, from the tickets. A net record fills one of four slots and the netted side, quantity
 * and opening price are worked out again; a quote then supplies the closing price and conversion
 * rate. The ticket path works on arrays copied from the tickets, so ticketsChanged() must be
 * called after a ticket or its opening figures change and before the next valuation. Profits are
 * written back into the tickets, and the position's totals are summed from the copies.
 */
#include "ravlen_ams/amsInf/position.h"
#include "ravlen_ams/amsInf/account_pool.h"
#include "ravlen_ams/amsInf/position_pool.h"

#include <algorithm>
#include <atomic>

namespace ams {

// Counts up from 1, so a position gets a number no earlier one had while the program runs.
std::uint64_t Position::nextIdentity()
{
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

// One record replaces one slot, but everything below is worked out again from all four, so the
// records may arrive in any order.
void Position::onNetPosition(const mds::NetPosition &np)
{
    symbol = np.symbol;
    sym = np.symbolCode;
    account = np.account;

    switch (np.type) {
    case mds::NetPositionType::OpenBuy: netPositions[0] = np; break;
    case mds::NetPositionType::OpenSell: netPositions[1] = np; break;
    case mds::NetPositionType::CloseBuy: netPositions[2] = np; break;
    case mds::NetPositionType::CloseSell: netPositions[3] = np; break;
    case mds::NetPositionType::na: break;
    }

    const mds::NetPosition &bought = netPositions[0];
    const mds::NetPosition &sold = netPositions[1];
    // The larger side wins and lends its average price and rate. Bought 5 and sold 2 gives buy,
    // quantity 3, signed 3; bought 2 and sold 5 gives sell, quantity 3, signed -3. Equal sides
    // count as a buy of 0.
    if (bought.qty >= sold.qty) {
        side = mds::OrderSide::buy;
        quantity = signedQuantity = bought.qty - sold.qty;
        openPrice = bought.openAvgPx;
        openRate = bought.openRefPx;
    } else {
        side = mds::OrderSide::sell;
        quantity = sold.qty - bought.qty;
        signedQuantity = -quantity;
        openPrice = sold.openAvgPx;
        openRate = sold.openRefPx;
    }

    tradedQuantity = 0;
    commission = 0;
    closedPL = 0;
    for (const mds::NetPosition &slot : netPositions) {
        tradedQuantity += slot.qtyTraded;
        commission += slot.commission;
        closedPL += slot.closedPL;
    }
    netCommission = commission;
    netClosedPL = closedPL;
    // Uses the floating profit of the last valuation. With a symbol the call below replaces it at
    // once; without one these totals stand.
    totalPL = netTotalPL = closedPL + floatingPL + commission;

    if (symbol)
        onQuote(symbol->bid, symbol->ask);
}

void Position::onQuote(double bid, double ask)
{
    onQuote(bid, ask, pool->conversionOf(*this));
}

// A null conversion means no new prices, so the two zeros are not used as quotes.
void Position::mtUpdatePosByTickets()
{
    valueFromTickets(0, 0, nullptr);
}

// A buy closes at the bid and a sell at the ask. Buying 10 at 100 with a bid of 105 and a rate of
// 2 gives a profit of 5 * 10 / 2 = 25; a sell with an ask of 105 gives -25.
void Position::valueFromNet(double bid, double ask, const TicketConversion &conversion)
{
    closePrice = side == mds::OrderSide::buy ? bid : ask;
    double rate = conversion.rate(side, openPrice, closePrice);
    if (rate == 0)
        rate = openRate;
    double pl = rate != 0 ? (closePrice - openPrice) * quantity / rate : 0;
    if (side == mds::OrderSide::sell)
        pl = -pl;
    floatingPL = signedQuantity != 0 ? pl : 0;
    totalPL = isMetaTrader() ? floatingPL + commission + swap : closedPL + floatingPL + commission;
    // Kept in step with the floating profit, as the ticket path does; otherwise it would show
    // the profit of the last net-position record.
    netTotalPL = netClosedPL + floatingPL + netCommission;
    // The first usable rate becomes the opening rate and then stays. While it is 0 the opening
    // value is 0 too, and the next quote tries again.
    if (openRate == 0)
        openRate = rate;
    // Sells are negative here: quantity 10 at 100 with rate 2 opens at 500 for a buy and -500 for
    // a sell.
    openValue = openRate != 0 ? openPrice * signedQuantity / openRate : 0;
    marketValue = openValue + pl;
}

namespace {

// A ticket's opening value in the account's currency, as Ticket::onQuote works it out.
double openValueOf(mds::OrderSide side, double openPrice, double openQty, double openConvRate)
{
    const double value = openConvRate == 0 ? 0 : openPrice * openQty / openConvRate;
    return side == mds::OrderSide::sell ? -value : value;
}

}  // namespace

// Fills three arrays that share one index per ticket. The copies hold raw ticket pointers, which
// stay good only while the ticket map owns those tickets; that is why each change of the map must
// mark the valuation stale.
void Position::rebuildValuation()
{
    const bool mt = _metaTrader = isMetaTrader();
    _valuation.clear();
    _settling.clear();
    _floating.clear();
    _valuation.reserve(tickets.size());
    _settling.reserve(tickets.size());
    _floating.reserve(tickets.size());
    for (const auto &[id, ticket] : tickets) {
        mds::Ticket &t = *ticket;
        TicketValuation v;
        v.ticket = &t;
        v.openPrice = t.openPrice;
        v.openQty = t.openQty;
        v.closedPL = t.closedPL;
        v.commissionPart = t.summary ? t.summary->commission : t.openCommission + t.positionCommission;
        v.swapPart = t.summary ? t.summary->swap : t.swap;
        v.openValue = t.openValue;
        v.side = t.side;
        // An exact comparison works because the stored value comes from the same formula on the
        // same numbers. If an opening figure has changed since, the values differ and the next
        // quote settles the ticket again.
        v.toCents = t.mtVersion > 0;
        // A ticket never valued yet holds no opening value; the first quote works it out.
        v.openValueSettled =
            t.openConvRate != 0 && t.openValue == openValueOf(t.side, t.openPrice, t.openQty, t.openConvRate);
        _valuation.push_back(v);
        TicketSettling rest;
        rest.openConvRate = t.openConvRate;
        rest.closePrice = t.closePrice;
        // Outside MetaTrader a ticket without a summary adds nothing to the position's commission
        // and swap, though its own total still includes both.
        rest.positionCommission = t.summary ? t.summary->commission : mt ? t.openCommission + t.positionCommission : 0;
        rest.positionSwap = t.summary ? t.summary->swap : mt ? t.swap : 0;
        _settling.push_back(rest);
        _floating.push_back(t.floatingPL);
    }
    sumValuation();
    _valuationStale = false;
    _valuationPlain = std::all_of(_valuation.begin(), _valuation.end(),
                                  [](const TicketValuation &v) { return !v.toCents && v.openValueSettled; });
}

// Floating profit is left out, since it changes with each quote and is summed during the requote.
void Position::sumValuation()
{
    // In ticket order, as the sums were always made, so they come out to the same bits.
    _sums = {};
    for (size_t i = 0; i < _valuation.size(); ++i) {
        _sums.closedPL += _valuation[i].closedPL;
        _sums.openValue += _valuation[i].openValue;
        _sums.commission += _settling[i].positionCommission;
        _sums.swap += _settling[i].positionSwap;
    }
}

// Picks the short or the full walk at run time. After a full walk the flag is tested again, so
// once the last opening value settles, later quotes take the short one. A ticket that rounds to
// cents keeps the position on the full walk.
template <bool Priced, class Rate>
bool Position::requoteValuation(double bid, double ask, Rate rateOf)
{
    if (_valuationPlain)
        return requoteValuation<Priced, true>(bid, ask, rateOf);
    const bool moved = requoteValuation<Priced, false>(bid, ask, rateOf);
    _valuationPlain = std::all_of(_valuation.begin(), _valuation.end(),
                                  [](const TicketValuation &v) { return !v.toCents && v.openValueSettled; });
    return moved;
}

template <bool Priced, bool Plain, class Rate>
bool Position::requoteValuation(double bid, double ask, Rate rateOf)
{
    if constexpr (Priced && Plain) {
        // Every ticket has its price and rate and settled figures: nothing per ticket but the
        // profit itself, and the tickets are taken two at a time, sharing one divide, the step
        // each ticket otherwise waits on. Lane by lane the quotient is the correctly rounded
        // one, the same bits as a scalar divide.
        using DoublePair = double __attribute__((vector_size(16)));
        // Returns the profit before the division and hands out the price and rate. The sign is
        // that of a buy; store flips it for sells.
        const auto numerator = [&](const TicketValuation &v, double &price, double &rate) {
            price = v.side == mds::OrderSide::buy ? bid : ask;
            rate = rateOf(v.side, v.openPrice, price);
            return (price - v.openPrice) * v.openQty;
        };
        const auto store = [](const TicketValuation &v, double &floatingOut, double price, double pl) {
            if (v.side == mds::OrderSide::sell)
                pl = -pl;
            floatingOut = pl;
            const double total = v.closedPL + pl + v.commissionPart + v.swapPart;
            mds::Ticket &t = *v.ticket;
            t.currentPrice = price;
            t.floatingPL = pl;
            t.totalPL = total;
            t.currentValue = v.openValue + pl;
            return pl;
        };
        double floating = 0;
        const TicketValuation *v = _valuation.data();
        const TicketValuation *const end = v + _valuation.size();
        double *out = _floating.data();
        // Five tickets make two pairs and one left over, which is divided alone below. The profits
        // are added in ticket order, as in the full walk.
        for (; end - v >= 2; v += 2, out += 2) {
            double priceA, rateA, priceB, rateB;
            const double a = numerator(v[0], priceA, rateA);
            const double b = numerator(v[1], priceB, rateB);
            const DoublePair quotient = DoublePair{a, b} / DoublePair{rateA, rateB};
            floating += store(v[0], out[0], priceA, quotient[0]);
            floating += store(v[1], out[1], priceB, quotient[1]);
        }
        if (v != end) {
            double price, rate;
            const double a = numerator(*v, price, rate);
            floating += store(*v, *out, price, a / rate);
        }
        floatingPL = floating;
        // Opening values are already settled on this path, so the sums need not be made again.
        return false;
    }
    bool openValuesMoved = false;
    double floating = 0;
    TicketValuation *const valuation = _valuation.data();
    TicketSettling *const settling = _settling.data();
    double *const floatings = _floating.data();
    const size_t count = _valuation.size();
    // The steps of Ticket::onQuote on the copied figures. Each ticket's figures are read
    // before its results are written, since the compiler must assume the two may overlap.
    for (size_t i = 0; i < count; ++i) {
        TicketValuation &v = valuation[i];
        const mds::OrderSide side = v.side;
        const double openPrice = v.openPrice;
        double price = side == mds::OrderSide::buy ? bid : ask;
        // Without a quote on its side the ticket is valued at its last close price, if it has one.
        if (!Priced && price == 0 && settling[i].closePrice > 0)
            price = settling[i].closePrice;
        double rate = rateOf(side, openPrice, price);
        if (!Priced && rate == 0)
            rate = settling[i].openConvRate;
        // Starts from the previous profit, which stands when no rate or price is usable. The test
        // below also keeps a zero rate out of the division.
        double pl = floatings[i];
        if (Priced || (rate != 0 && price > 0)) {
            pl = (price - openPrice) * v.openQty / rate;
            if (side == mds::OrderSide::sell)
                pl = -pl;
            if (!Plain && v.toCents)
                pl = mds::Ticket::roundToCents(pl);
            floatings[i] = pl;
        }
        const double total = v.closedPL + pl + v.commissionPart + v.swapPart;
        mds::Ticket &t = *v.ticket;
        // The opening value changes only while the opening rate is still to be taken.
        if (!Plain && !v.openValueSettled) {
            // The first nonzero rate is kept as the opening rate and written to the ticket, so a
            // later rebuild finds it settled. If the rate is still 0, the value stays 0 and the
            // next quote tries again.
            double &openConvRate = settling[i].openConvRate;
            if (openConvRate == 0)
                openConvRate = rate;
            v.openValue = openValueOf(side, openPrice, v.openQty, openConvRate);
            v.openValueSettled = openConvRate != 0;
            t.openConvRate = openConvRate;
            t.openValue = v.openValue;
            openValuesMoved = true;
        }
        const double current = v.openValue + pl;
        floating += pl;
        t.currentPrice = price;
        t.floatingPL = pl;
        t.totalPL = total;
        t.currentValue = current;
    }
    floatingPL = floating;
    return openValuesMoved;
}

void Position::valueFromTickets(double bid, double ask, const TicketConversion *requote)
{
    // Comparing the sizes also catches a ticket added or removed without the stale flag.
    if (_valuationStale || _valuation.size() != tickets.size())
        rebuildValuation();
    const bool mt = _metaTrader;

    if (requote) {
        const TicketConversion conversion = *requote;
        bool moved;
        // The rule chosen once for the position, not once per ticket. With both prices and
        // both rates above 0 no ticket falls back on its close price or its opening rate.
        const bool priced = bid > 0 && ask > 0;
        switch (conversion.mode) {
        case TicketConversion::Mode::byPair: {
            const double atLoss = conversion.first;
            const double atProfit = conversion.second;
            // Loss or profit is judged by price alone: a buy opened at 100 and now at 98 takes the
            // loss rate, a sell with the same prices the profit rate.
            const auto rate = [atLoss, atProfit](mds::OrderSide side, double openPrice, double price) {
                // A comparison with NaN is no loss.
                const bool loss = side != mds::OrderSide::sell ? openPrice > price : openPrice < price;
                return loss ? atLoss : atProfit;
            };
            moved = priced && atLoss > 0 && atProfit > 0 ? requoteValuation<true>(bid, ask, rate)
                                                         : requoteValuation<false>(bid, ask, rate);
            break;
        }
        case TicketConversion::Mode::unity: {
            const auto rate = [](mds::OrderSide, double, double) { return 1.0; };
            moved = priced ? requoteValuation<true>(bid, ask, rate) : requoteValuation<false>(bid, ask, rate);
            break;
        }
        // Here the rate is known only per ticket and may be 0, so the walk that checks each rate
        // is used.
        default:
            moved = requoteValuation<false>(bid, ask, [&conversion](mds::OrderSide side, double openPrice, double price) {
                return conversion.rate(side, openPrice, price);
            });
            break;
        }
        if (moved)
            sumValuation();
    } else {
        // Adds up the profits last stored, which after a rebuild are the tickets' own.
        double floating = 0;
        for (const double pl : _floating)
            floating += pl;
        floatingPL = floating;
    }
    closedPL = _sums.closedPL;
    openValue = _sums.openValue;
    commission = _sums.commission;
    swap = _sums.swap;

    // MetaTrader totals count swap and leave out closed profit; the others do the reverse. The net
    // total uses the net records' own closed profit and commission, which the ticket sums above do
    // not overwrite.
    totalPL = mt ? commission + floatingPL + swap : closedPL + floatingPL + commission;
    netTotalPL = netClosedPL + floatingPL + netCommission;
    marketValue = openValue + floatingPL;
}

// Clears the tickets and the slots only; the computed figures keep their last values until the
// next valuation. The stale flag keeps the cached ticket pointers from being used again.
void Position::reset()
{
    tickets.clear();
    _valuationStale = true;
    netPositions = {};
}

} // namespace ams
