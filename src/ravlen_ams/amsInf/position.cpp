#include "ravlen_ams/amsInf/position.h"
#include "ravlen_ams/amsInf/account_pool.h"
#include "ravlen_ams/amsInf/position_pool.h"

#include <atomic>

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
    if (tickets.empty())
        valueFromNet(bid, ask);
    else
        valueFromTickets(bid, ask, true);
}

void Position::mtUpdatePosByTickets()
{
    valueFromTickets(0, 0, false);
}

void Position::valueFromNet(double bid, double ask)
{
    closePrice = side == mds::OrderSide::buy ? bid : ask;
    double rate = pool->conversionOf(*this).rate(side, openPrice, closePrice);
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

void Position::valueFromTickets(double bid, double ask, bool requote)
{
    const bool mt = isMetaTrader();
    floatingPL = 0;
    closedPL = 0;
    openValue = 0;
    swap = 0;
    commission = 0;

    TicketConversion conversion;
    if (requote)
        conversion = pool->conversionOf(*this);

    for (const auto &[id, ticket] : tickets) {
        mds::Ticket &t = *ticket;
        if (requote) {
            double price = t.side == mds::OrderSide::buy ? bid : ask;
            if (price == 0 && t.closePrice > 0)
                price = t.closePrice;
            t.onQuote(bid, ask, conversion.rate(t.side, t.openPrice, price));
        }
        floatingPL += t.floatingPL;
        closedPL += t.closedPL;
        openValue += t.openValue;
        if (t.summary)
            commission += t.summary->commission;
        else if (mt)
            commission += t.openCommission + t.positionCommission;
        if (t.summary)
            swap += t.summary->swap;
        else if (mt)
            swap += t.swap;
    }

    totalPL = mt ? commission + floatingPL + swap : closedPL + floatingPL + commission;
    netTotalPL = netClosedPL + floatingPL + netCommission;
    marketValue = openValue + floatingPL;
}

void Position::reset()
{
    tickets.clear();
    netPositions = {};
}

} // namespace ams
