#include "ravlen_ams/amsInf/position.h"
#include "ravlen_ams/amsInf/account_pool.h"
#include "ravlen_ams/amsInf/position_pool.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace ams {

std::uint64_t Position::nextIdentity()
{
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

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
    totalPL = netTotalPL = closedPL + floatingPL + commission;

    if (symbol)
        onQuote(symbol->bid, symbol->ask);
}

void Position::onQuote(double bid, double ask)
{
    onQuote(bid, ask, pool->conversionOf(*this));
}

void Position::mtUpdatePosByTickets()
{
    valueFromTickets(0, 0, nullptr);
}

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
    if (openRate == 0)
        openRate = rate;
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

void Position::rebuildValuation()
{
    const bool mt = _metaTrader = isMetaTrader();
    _valuation.clear();
    _valuation.reserve(tickets.size());
    for (const auto &[id, ticket] : tickets) {
        mds::Ticket &t = *ticket;
        TicketValuation v;
        v.ticket = &t;
        v.openPrice = t.openPrice;
        v.openQty = t.openQty;
        v.openConvRate = t.openConvRate;
        v.closePrice = t.closePrice;
        v.closedPL = t.closedPL;
        v.commissionPart = t.summary ? t.summary->commission : t.openCommission + t.positionCommission;
        v.swapPart = t.summary ? t.summary->swap : t.swap;
        v.positionCommission = t.summary ? t.summary->commission : mt ? t.openCommission + t.positionCommission : 0;
        v.positionSwap = t.summary ? t.summary->swap : mt ? t.swap : 0;
        v.floatingPL = t.floatingPL;
        v.openValue = t.openValue;
        v.side = t.side;
        v.toCents = t.mtVersion > 0;
        // A ticket never valued yet holds no opening value; the first quote works it out.
        v.openValueSettled =
            t.openConvRate != 0 && t.openValue == openValueOf(t.side, t.openPrice, t.openQty, t.openConvRate);
        _valuation.push_back(v);
    }
    sumValuation();
    _valuationStale = false;
    _valuationPlain = std::all_of(_valuation.begin(), _valuation.end(),
                                  [](const TicketValuation &v) { return !v.toCents && v.openValueSettled; });
    // The tickets were just read, so they hold the newest profits.
    _settledAhead = false;
    rebuildSettled();
}

void Position::rebuildSettled()
{
    _settled.clear();
    if (!_valuationPlain)
        return;
    _settled.reserve((_valuation.size() + 1) / 2);
    for (std::size_t i = 0; i < _valuation.size(); i += 2) {
        // A missing second lane values nothing: it is neither stored nor summed.
        const TicketValuation none{};
        const TicketValuation &a = _valuation[i];
        const TicketValuation &b = i + 1 < _valuation.size() ? _valuation[i + 1] : none;
        const auto lanes = [&](double TicketValuation::*figure) { return DoublePair{a.*figure, b.*figure}; };
        SettledPair pair;
        pair.openPrice = lanes(&TicketValuation::openPrice);
        pair.openQty = lanes(&TicketValuation::openQty);
        pair.closedPL = lanes(&TicketValuation::closedPL);
        pair.commissionPart = lanes(&TicketValuation::commissionPart);
        pair.swapPart = lanes(&TicketValuation::swapPart);
        pair.openValue = lanes(&TicketValuation::openValue);
        pair.floatingPL = lanes(&TicketValuation::floatingPL);
        pair.buy = MaskPair{a.side == mds::OrderSide::buy ? -1 : 0, b.side == mds::OrderSide::buy ? -1 : 0};
        pair.sell = MaskPair{a.side == mds::OrderSide::sell ? -1 : 0, b.side == mds::OrderSide::sell ? -1 : 0};
        pair.ticket[0] = a.ticket;
        pair.ticket[1] = b.ticket;
        _settled.push_back(pair);
    }
}

void Position::takeSettledProfits()
{
    if (!_settledAhead)
        return;
    for (std::size_t i = 0; i < _valuation.size(); ++i)
        _valuation[i].floatingPL = _settled[i / 2].floatingPL[i % 2];
    _settledAhead = false;
}

void Position::requoteSettled(double bid, double ask, double atLoss, double atProfit)
{
    // Each step is the one Ticket::onQuote takes, lane by lane: the vector compares, selects,
    // subtracts, multiplies, divides and negates give the same bits as the scalar ones, and the
    // profits are summed one by one in ticket order.
    const DoublePair bids{bid, bid};
    const DoublePair asks{ask, ask};
    const DoublePair losses{atLoss, atLoss};
    const DoublePair profits{atProfit, atProfit};
    // Selected by masks in plain bit operations: the compiler's own vector select takes the
    // lanes apart without the blend instructions of later processors.
    const auto select = [](MaskPair mask, DoublePair chosen, DoublePair other) {
        return DoublePair((mask & MaskPair(chosen)) | (~mask & MaskPair(other)));
    };
    const MaskPair signBit{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    double floating = 0;
    for (SettledPair &p : _settled) {
        const MaskPair sell = p.sell;
        const DoublePair openPrice = p.openPrice;
        const DoublePair price = select(p.buy, bids, asks);  // a ticket of neither side takes the ask
        // A comparison with NaN is no loss.
        const MaskPair loss = (sell & MaskPair(openPrice < price)) | (~sell & MaskPair(openPrice > price));
        const DoublePair rate = select(loss, losses, profits);
        const DoublePair quotient = (price - openPrice) * p.openQty / rate;
        // Negated by its sign bit, as a scalar negation is.
        const DoublePair pl = DoublePair(MaskPair(quotient) ^ (sell & signBit));
        p.floatingPL = pl;
        const DoublePair total = p.closedPL + pl + p.commissionPart + p.swapPart;
        const DoublePair current = p.openValue + pl;
        mds::Ticket &first = *p.ticket[0];
        first.currentPrice = price[0];
        first.floatingPL = pl[0];
        first.totalPL = total[0];
        first.currentValue = current[0];
        floating += pl[0];
        if (mds::Ticket *second = p.ticket[1]) {
            second->currentPrice = price[1];
            second->floatingPL = pl[1];
            second->totalPL = total[1];
            second->currentValue = current[1];
            floating += pl[1];
        }
    }
    floatingPL = floating;
    _settledAhead = true;
}

void Position::sumValuation()
{
    // In ticket order, as the sums were always made, so they come out to the same bits.
    _sums = {};
    for (const TicketValuation &v : _valuation) {
        _sums.closedPL += v.closedPL;
        _sums.openValue += v.openValue;
        _sums.commission += v.positionCommission;
        _sums.swap += v.positionSwap;
    }
}

template <bool Priced, class Rate>
bool Position::requoteValuation(double bid, double ask, Rate rateOf)
{
    // A ticket left unpriced keeps its last profit, which the pairs may hold.
    takeSettledProfits();
    if (_valuationPlain)
        return requoteValuation<Priced, true>(bid, ask, rateOf);
    const bool moved = requoteValuation<Priced, false>(bid, ask, rateOf);
    _valuationPlain = std::all_of(_valuation.begin(), _valuation.end(),
                                  [](const TicketValuation &v) { return !v.toCents && v.openValueSettled; });
    if (_valuationPlain)
        rebuildSettled();
    return moved;
}

template <bool Priced, bool Plain, class Rate>
bool Position::requoteValuation(double bid, double ask, Rate rateOf)
{
    bool openValuesMoved = false;
    double floating = 0;
    // The steps of Ticket::onQuote on the copied figures. Each ticket's figures are read
    // before its results are written, since the compiler must assume the two may overlap.
    for (TicketValuation &v : _valuation) {
        const mds::OrderSide side = v.side;
        const double openPrice = v.openPrice;
        double price = side == mds::OrderSide::buy ? bid : ask;
        if (!Priced && price == 0 && v.closePrice > 0)
            price = v.closePrice;
        double rate = rateOf(side, openPrice, price);
        if (!Priced && rate == 0)
            rate = v.openConvRate;
        double pl = v.floatingPL;
        if (Priced || (rate != 0 && price > 0)) {
            pl = (price - openPrice) * v.openQty / rate;
            if (side == mds::OrderSide::sell)
                pl = -pl;
            if (!Plain && v.toCents)
                pl = mds::Ticket::roundToCents(pl);
            v.floatingPL = pl;
        }
        const double total = v.closedPL + pl + v.commissionPart + v.swapPart;
        mds::Ticket &t = *v.ticket;
        // The opening value changes only while the opening rate is still to be taken.
        if (!Plain && !v.openValueSettled) {
            if (v.openConvRate == 0)
                v.openConvRate = rate;
            v.openValue = openValueOf(side, openPrice, v.openQty, v.openConvRate);
            v.openValueSettled = v.openConvRate != 0;
            t.openConvRate = v.openConvRate;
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
            const auto rate = [atLoss, atProfit](mds::OrderSide side, double openPrice, double price) {
                // A comparison with NaN is no loss.
                const bool loss = side != mds::OrderSide::sell ? openPrice > price : openPrice < price;
                return loss ? atLoss : atProfit;
            };
            if (!priced || !(atLoss > 0) || !(atProfit > 0))
                moved = requoteValuation<false>(bid, ask, rate);
            else if (_valuationPlain)
                moved = (requoteSettled(bid, ask, atLoss, atProfit), false);
            else
                moved = requoteValuation<true>(bid, ask, rate);
            break;
        }
        case TicketConversion::Mode::unity: {
            const auto rate = [](mds::OrderSide, double, double) { return 1.0; };
            if (!priced)
                moved = requoteValuation<false>(bid, ask, rate);
            else if (_valuationPlain)
                moved = (requoteSettled(bid, ask, 1, 1), false);
            else
                moved = requoteValuation<true>(bid, ask, rate);
            break;
        }
        default:
            moved = requoteValuation<false>(bid, ask, [&conversion](mds::OrderSide side, double openPrice, double price) {
                return conversion.rate(side, openPrice, price);
            });
            break;
        }
        if (moved)
            sumValuation();
    } else {
        takeSettledProfits();
        double floating = 0;
        for (const TicketValuation &v : _valuation)
            floating += v.floatingPL;
        floatingPL = floating;
    }
    closedPL = _sums.closedPL;
    openValue = _sums.openValue;
    commission = _sums.commission;
    swap = _sums.swap;

    totalPL = mt ? commission + floatingPL + swap : closedPL + floatingPL + commission;
    netTotalPL = netClosedPL + floatingPL + netCommission;
    marketValue = openValue + floatingPL;
}

void Position::reset()
{
    tickets.clear();
    _valuationStale = true;
    netPositions = {};
}

} // namespace ams
