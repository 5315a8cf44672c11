/*
 * Values orders before they are sent: notional in account currency, the margin they tie up, and
 * the profit or loss at their stop or target. Amounts are first formed in the symbol's term
 * currency as quantity times price, then divided by a rate from the account pool.
 * getOrderMarginAndValues is the widest entry point and reaches the private notional helper
 * through the public one, which first settles the price. Nothing here changes state, and missing
 * accounts or zero rates yield 0.
 */
#include "ravlen_ams/amsInf/ravlen_ams.h"

#include <ravlen_mds/business/account_info.h>

namespace ams {

using mds::OrderSide;
using mds::OrderType;

namespace {

// The quote an order at this price would be valued at: ask for a buy, bid otherwise.
double quoteFor(const mds::Symbol &symbol, OrderSide side)
{
    return side == OrderSide::buy ? symbol.ask : symbol.bid;
}

} // namespace

// The result is a divisor: callers divide a term currency amount by it to reach account currency.
double RavlenAMS::orderRate(const QString &account, const mds::Symbol &symbol) const
{
    // Both pool variants give 1 for an account they do not hold or one in the term currency.
    return _accountPool->getSymToAccountCCYRate(&symbol, account, OrderSide::buy);
}

double RavlenAMS::_getNotionalValueForOrder(const QString &account, const mds::Symbol &symbol, OrderSide side,
                                            double quantity, double price) const
{
    if (account.isEmpty())
        return 0;
    // Zero means no price was given, as with a market order, so the current quote stands in.
    if (price == 0)
        price = quoteFor(symbol, side);
    const mds::AccountInfo *info = _accountPool->getAccount(account);
    const QString ccy = info ? info->setting.settlCurrency : QString();
    // These symbols can skip the pool's rate when the account settles in one of their two
    // currencies. For 100000 EUR/USD at 1.10, a EUR account gets 100000 and a USD account 110000.
    if (symbol.secType == mds::SecurityType::FOR || symbol.secType == mds::SecurityType::Metals || _serverKind > 0) {
        if (!ccy.isEmpty() && symbol.baseCcy == ccy)
            return quantity;
        if (!ccy.isEmpty() && symbol.termCcy == ccy)
            return quantity * price;
    }
    const double rate = orderRate(account, symbol);
    return rate != 0 ? quantity * price / rate : 0;
}

double RavlenAMS::getNotionalValueForOrder(const QString &account, const mds::Symbol &symbol, OrderSide side,
                                           OrderType orderType, double quantity, double price) const
{
    // An order that would execute at once is worth what the quote gives, not its own price.
    if (price > 0) {
        // A sell limit at 1.0990 with the bid at 1.1000 is valued at 1.1000. A side other than buy
        // or sell keeps the given price.
        const bool limit = orderType == OrderType::limit;
        const bool stop = orderType == OrderType::stop;
        if (side == OrderSide::sell && ((limit && price <= symbol.bid) || (stop && price >= symbol.bid)))
            price = symbol.bid;
        else if (side == OrderSide::buy && ((limit && price >= symbol.ask) || (stop && price <= symbol.ask)))
            price = symbol.ask;
    }
    return _getNotionalValueForOrder(account, symbol, side, quantity, price);
}

std::pair<double, double> RavlenAMS::getOrderMarginAndValues(bool retailMarginMode, const QString &account,
                                                             const mds::Symbol &symbol, bool sellWhenNoSide,
                                                             OrderSide side, double lots, double price,
                                                             double lotSize, double marginSetting, double quantity,
                                                             OrderType orderType) const
{
    const mds::AccountInfo *info = account.isEmpty() ? nullptr : _accountPool->getAccount(account);
    if (!info)
        return {0, 0};
    OrderSide valuationSide = side;
    if ((orderType == OrderType::limit || orderType == OrderType::stop) && side == OrderSide::na)
        valuationSide = sellWhenNoSide ? OrderSide::sell : OrderSide::buy;
    const double notional = getNotionalValueForOrder(account, symbol, valuationSide, orderType, quantity, price);
    // Outside retail mode marginSetting is a fraction of the notional: 0.02 of 110000 is 2200. In
    // retail mode it is an amount per lot.
    const double margin = retailMarginMode
                              ? getOrderMarginRetailMode(account, symbol, side, orderType, info->setting.settlCurrency,
                                                         lots, price, info->setting.marginRates.required, lotSize,
                                                         marginSetting)
                              : marginSetting * notional;
    return {notional, margin};
}

double RavlenAMS::getOrderMarginRetailMode(const QString &account, const mds::Symbol &symbol, OrderSide side,
                                           OrderType orderType, const QString &marginCurrency, double lots,
                                           double price, double marginRate, double lotSize,
                                           double marginSetting) const
{
    const mds::AccountInfo *info = account.isEmpty() ? nullptr : _accountPool->getAccount(account);
    if (!info)
        return 0;
    // Without a per-lot amount, margin falls back to a share of the notional, with 2 lots of
    // 100000 counted as 200000. The negated test also catches NaN.
    if (!(marginSetting > 0))
        return marginRate * getNotionalValueForOrder(account, symbol, side, orderType, lots * lotSize, price);
    const double margin = marginRate * lots * marginSetting;
    const QString ccy = marginCurrency.isEmpty() ? QStringLiteral("USD") : marginCurrency;
    // getOrderMarginAndValues passes the settlement currency itself, so from there the conversion
    // below is reached only when that currency is empty.
    if (ccy == info->setting.settlCurrency)
        return margin;
    const double rate = _accountPool->getAssetToCCYRate(ccy, info->setting.settlCurrency);
    return rate != 0 ? margin / rate : 0;
}

double RavlenAMS::getProfitForOrder(const QString &account, const mds::Symbol &symbol, OrderSide side,
                                    std::optional<double> sl, std::optional<double> tp, double quantity,
                                    double entryPrice) const
{
    if (account.isEmpty())
        return 0;
    if (entryPrice == 0)
        entryPrice = quoteFor(symbol, side);
    const double sign = side == OrderSide::buy ? 1 : -1;
    double difference = 0;
    // The stop loss wins when both levels are given, and with neither the result is 0. Selling
    // 100000 at 1.1000 with a stop at 1.1050 gives -500 in term currency.
    if (sl)
        difference = (*sl - entryPrice) * sign;
    else if (tp)
        difference = (*tp - entryPrice) * sign;
    const double rate = orderRate(account, symbol);
    return rate != 0 ? quantity * difference / rate : 0;
}

} // namespace ams
