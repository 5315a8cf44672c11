#include <ravlen_ams/amsInf/account_pool.h>
#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_mds/business/symbol_dict.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

using namespace ams;

namespace {

struct Pools
{
    explicit Pools(std::unique_ptr<AccountPool> a = std::make_unique<AccountPool>()) : accounts(std::move(a))
    {
        accounts->setPositionPool(&positions);
        positions.setAccountPool(accounts.get());
        accounts->setSymDict(&dict);
    }
    mds::SymbolPtr add(const char *code, const char *base, const char *term, double bid, double ask)
    {
        auto s = std::make_shared<mds::Symbol>();
        s->index = dict.length();
        s->code = code;
        s->baseCcy = base;
        s->termCcy = term;
        s->secType = mds::SecurityType::FOR;
        s->bid = bid;
        s->ask = ask;
        dict._add(s);
        return s;
    }
    mds::AccountInfo &account(const char *login, const char *ccy)
    {
        mds::AccountInfo info;
        info.login = login;
        info.setting.settlCurrency = ccy;
        return *accounts->onAccount(info);
    }

    mds::SymbolDict dict;
    PositionPool positions;
    std::unique_ptr<AccountPool> accounts;
};

TEST(AccountPool, FiguresFromBalanceFloatingAndMargin)
{
    struct Case {
        double balance, floating, required, marginRate;
        double equity, freeMargin, leverage, buyingPower, marginLevel;
    };
    const Case cases[] = {
        {10000, 250, 1000, 0.01, 10250, 9250, 100, 925000, 10.25},
        {500, -100, 1000, 0.01, 400, 0, 100, 0, 0.4},      // below the margin: nothing free
        {500, 0, 0, 0.05, 500, 500, 20, 10000, 0},         // no margin: no level
        {500, 0, 100, 0, 500, 400, 0, 0, 5},               // no margin rate: no leverage
        {500, 0, 100, -0.5, 500, 400, 0, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.balance + c.floating);
        Pools p;
        mds::AccountInfo &info = p.account("1", "USD");
        info.value.balance = c.balance;
        info.value.margins.required = c.required;
        info.setting.marginRates.required = c.marginRate;
        info.calculated.floatingPL = c.floating;
        p.accounts->updateAccountValues(info);
        EXPECT_NEAR(info.calculated.equity, c.equity, 1e-9);
        EXPECT_NEAR(info.calculated.freeMargin, c.freeMargin, 1e-9);
        EXPECT_NEAR(info.calculated.leverage, c.leverage, 1e-9);
        EXPECT_NEAR(info.calculated.freeMarginTimesLeverage, c.buyingPower, 1e-6);
        EXPECT_NEAR(info.calculated.marginLevel, c.marginLevel, 1e-12);
    }
}

TEST(AccountPool, ExposureCountsLotsWhenAsked)
{
    Pools p;
    auto eurUsd = p.add("EUR/USD", "EUR", "USD", 1.1, 1.1);
    eurUsd->lotSize = 100000;
    p.account("1", "USD");
    for (auto [type, qty] : {std::pair{mds::NetPositionType::OpenBuy, 200000.0}}) {
        mds::NetPosition np;
        np.account = "1";
        np.symbolCode = "EUR/USD";
        np.symbol = eurUsd;
        np.type = type;
        np.qty = qty;
        np.openAvgPx = 1.1;
        np.openRefPx = 1;
        p.positions.onNetPosition(np);
    }
    mds::AccountInfo &info = *p.accounts->getAccount("1");
    EXPECT_DOUBLE_EQ(info.calculated.netQtyBySecType.at("FOR"), 200000);
    p.accounts->showByLot = true;
    p.accounts->updateAccountValues(info);
    EXPECT_DOUBLE_EQ(info.calculated.netQtyBySecType.at("FOR"), 2);

    mds::NetPosition sell;
    sell.account = "1";
    sell.symbolCode = "EUR/USD";
    sell.symbol = eurUsd;
    sell.type = mds::NetPositionType::OpenSell;
    sell.qty = 400000;
    p.positions.onNetPosition(sell);
    EXPECT_DOUBLE_EQ(info.calculated.netQtyBySecType.at("FOR"), -2);

    // The figures per type follow the types the account holds, as positions come and go.
    auto stock = p.add("ACME", "ACME", "USD", 20, 20);
    stock->secType = mds::SecurityType::Stock;
    stock->lotSize = 100;
    mds::NetPosition shares;
    shares.account = "1";
    shares.symbolCode = "ACME";
    shares.symbol = stock;
    shares.type = mds::NetPositionType::OpenBuy;
    shares.qty = 300;
    shares.openAvgPx = 20;
    shares.openRefPx = 1;
    p.positions.onNetPosition(shares);
    using Figures = std::map<QString, double>;
    EXPECT_EQ(info.calculated.netQtyBySecType, (Figures{{"FOR", -2}, {"Stock", 3}}));
    EXPECT_EQ(info.calculated.currentValueBySecType.size(), 2u);
    p.positions.removePosition("1", "EUR/USD");
    p.positions.onQuote(stock.get(), 21, 21);
    ASSERT_EQ(p.accounts->getAccount("1"), &info);  // readers take the account from the pool
    EXPECT_EQ(info.calculated.netQtyBySecType, (Figures{{"Stock", 3}}));
    EXPECT_EQ(info.calculated.currentValueBySecType, (Figures{{"Stock", 300 * 21.0}}));
}

// Positions of different types taking turns in the list: each type's figures are its own
// positions' in list order, whichever type came before.
TEST(AccountPool, ExposurePerTypeWithTypesTakingTurns)
{
    Pools p;
    p.account("1", "USD");
    struct Held {
        const char *code;
        mds::SecurityType type;
        mds::NetPositionType side;
        double qty;
        double price;
    };
    const Held held[] = {
        {"EUR/USD", mds::SecurityType::FOR, mds::NetPositionType::OpenBuy, 1000, 1.1},
        {"ACME", mds::SecurityType::Stock, mds::NetPositionType::OpenBuy, 100, 20},
        {"GBP/USD", mds::SecurityType::FOR, mds::NetPositionType::OpenBuy, 3000, 1.3},
        {"BETA", mds::SecurityType::Stock, mds::NetPositionType::OpenSell, 40, 7.5},
        {"AUD/USD", mds::SecurityType::FOR, mds::NetPositionType::OpenSell, 500, 0.7},
        {"GOLD", mds::SecurityType::Metals, mds::NetPositionType::OpenBuy, 2, 2000},
    };
    for (const Held &h : held) {
        auto symbol = p.add(h.code, h.code, "USD", h.price, h.price);
        symbol->secType = h.type;
        mds::NetPosition np;
        np.account = "1";
        np.symbolCode = h.code;
        np.symbol = symbol;
        np.type = h.side;
        np.qty = h.qty;
        np.openAvgPx = h.price * 0.99;
        np.openRefPx = 1;
        p.positions.onNetPosition(np);
    }
    using Figures = std::map<QString, double>;
    const mds::AccountInfo &info = *p.accounts->getAccount("1");
    EXPECT_EQ(info.calculated.netQtyBySecType, (Figures{{"FOR", 1000 + 3000 - 500}, {"Stock", 100 - 40}, {"Metals", 2}}));
    const PositionList &list = *p.positions.accountPositions("1");
    ASSERT_EQ(list.size(), 6u);
    Figures values;
    for (const auto &position : list)
        values[position->symbol->secType == mds::SecurityType::FOR     ? "FOR"
               : position->symbol->secType == mds::SecurityType::Stock ? "Stock"
                                                                       : "Metals"] += position->marketValue;
    EXPECT_EQ(info.calculated.currentValueBySecType, values);
}

TEST(AccountPool, AssetToCurrencyRate)
{
    struct Case {
        const char *symbol;
        double ask;
        double rate;
    };
    const Case cases[] = {
        {"USD/JPY", 150, 150},
        {"USDJPY", 150, 150},
        {"USD/JPY", 0, 0},            // a direct pair is taken even without a price
        {"JPY/USD", 0.0066, 1 / 0.0066},
        {"JPYUSD", 0.0066, 1 / 0.0066},
        {"JPY/USD", 0, 1},            // an inverse pair needs a price
        {"EUR/CHF", 1, 1},            // nothing that converts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        Pools p;
        p.add(c.symbol, "", "", c.ask, c.ask);
        EXPECT_DOUBLE_EQ(p.accounts->getAssetToCCYRate("JPY", "USD"), c.rate);
    }
    Pools p;
    EXPECT_DOUBLE_EQ(p.accounts->getAssetToCCYRate("USD", "USD"), 1);
}

TEST(AccountPool, SettlementToTermRatesGoThroughUsd)
{
    Pools p;
    p.add("EUR/USD", "EUR", "USD", 1.08, 1.09);
    p.add("USD/JPY", "USD", "JPY", 150, 151);
    const auto rates = p.accounts->_settlToTermRates("EUR", "JPY");
    ASSERT_TRUE(rates);
    EXPECT_NEAR(rates->first, 162, 1e-9);
    EXPECT_NEAR(rates->second, 164.59, 1e-9);
    EXPECT_FALSE(p.accounts->_settlToTermRates("EUR", "JPY", false));

    const auto inverse = p.accounts->_settlToTermRates("JPY", "USD");
    ASSERT_TRUE(inverse);
    EXPECT_DOUBLE_EQ(inverse->first, 1 / 151.0);
    EXPECT_DOUBLE_EQ(inverse->second, 1 / 150.0);

    p.add("CHF/USD", "CHF", "USD", 0, 1.1);  // no bid: unusable
    EXPECT_FALSE(p.accounts->_settlToTermRates("CHF", "USD"));
}

TEST(AccountPool, TicketRateByProfitOrLoss)
{
    Pools p;
    p.add("USD/JPY", "USD", "JPY", 150, 151);
    const auto gbpJpy = p.add("GBP/JPY", "GBP", "JPY", 189, 189.2);
    const auto usdJpy = p.dict.findSymByName(QStringLiteral("USD/JPY"));
    p.account("1", "USD");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const mds::Symbol *symbol;
        mds::OrderSide side;
        double open, price, rate;
    };
    const Case cases[] = {
        {gbpJpy.get(), mds::OrderSide::buy, 190, 191, 151},   // profit: ask side
        {gbpJpy.get(), mds::OrderSide::buy, 190, 189, 150},   // loss: bid side
        {gbpJpy.get(), mds::OrderSide::buy, 190, 190, 151},   // flat counts as profit
        {gbpJpy.get(), mds::OrderSide::sell, 190, 189, 151},
        {gbpJpy.get(), mds::OrderSide::sell, 190, 191, 150},
        {gbpJpy.get(), mds::OrderSide::na, 190, 189, 150},     // not a sell: judged as a buy
        {gbpJpy.get(), mds::OrderSide::buy, nan, 189, 151},   // NaN is no loss
        {usdJpy.get(), mds::OrderSide::buy, 150, 152, 152},   // the account's own pair: its price
        {usdJpy.get(), mds::OrderSide::buy, 150, 0, 0},
        {nullptr, mds::OrderSide::buy, 1, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.open) + " " + std::to_string(c.price));
        EXPECT_DOUBLE_EQ(p.accounts->getTicketToAccountCCYRate(c.symbol, "1", c.side, c.open, c.price), c.rate);
    }
    EXPECT_DOUBLE_EQ(p.accounts->getTicketToAccountCCYRate(gbpJpy.get(), "unknown", mds::OrderSide::buy, 1, 2), 1);

    Pools none;
    const auto lonely = none.add("GBP/JPY", "GBP", "JPY", 189, 189.2);
    none.account("1", "USD");
    EXPECT_DOUBLE_EQ(none.accounts->getTicketToAccountCCYRate(lonely.get(), "1", mds::OrderSide::buy, 1, 2), 0);
}

TEST(Mt5AccountPool, RateFromSuffixedPairsBySide)
{
    struct Case {
        const char *pair;
        double bid, ask;
        double buyRate, sellRate;
    };
    const Case cases[] = {
        {"USDJPY.m", 150, 151, 150, 151},
        {"JPYUSD.m", 0.0066, 0.0067, 1 / 0.0066, 1 / 0.0067},
        {"USDJPY", 150, 151, 1, 1},   // another suffix does not count
        {"USDJPY.m", 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pair);
        Pools p(std::make_unique<Mt5AccountPool>());
        const auto eurJpy = p.add("EURJPY.m", "EUR", "JPY", 161, 161.03);
        p.add(c.pair, "", "", c.bid, c.ask);
        p.account("1", "USD");
        EXPECT_DOUBLE_EQ(p.accounts->getSymToAccountCCYRate(eurJpy.get(), "1"), c.buyRate);
        EXPECT_DOUBLE_EQ(p.accounts->getSymToAccountCCYRate(eurJpy.get(), "1", mds::OrderSide::sell), c.sellRate);
        EXPECT_DOUBLE_EQ(p.accounts->getTicketToAccountCCYRate(eurJpy.get(), "1", mds::OrderSide::sell, 0, 0),
                         c.sellRate);
    }
}

TEST(Mt5AccountPool, RateThroughUsdAndOwnPair)
{
    Pools p(std::make_unique<Mt4AccountPool>());
    const auto gbpJpy = p.add("GBPJPY.x", "GBP", "JPY", 190, 190.2);
    const auto eurGbp = p.add("EURGBP.x", "EUR", "GBP", 0.85, 0.86);
    p.add("EURUSD.x", "EUR", "USD", 1.08, 1.09);
    p.add("USDJPY.x", "USD", "JPY", 150, 151);
    p.account("1", "EUR");
    // EUR -> USD -> JPY, priced by side.
    EXPECT_DOUBLE_EQ(p.accounts->getSymToAccountCCYRate(gbpJpy.get(), "1"), 1.08 * 150);
    EXPECT_DOUBLE_EQ(p.accounts->getSymToAccountCCYRate(gbpJpy.get(), "1", mds::OrderSide::sell), 1.09 * 151);
    // The account currency against the term currency is priced by itself.
    EXPECT_DOUBLE_EQ(p.accounts->getSymToAccountCCYRate(eurGbp.get(), "1"), 0.85);
    p.account("2", "USD");
    const auto chfJpy = p.add("CHFJPY.x", "CHF", "JPY", 170, 171);
    EXPECT_DOUBLE_EQ(p.accounts->getSymToAccountCCYRate(chfJpy.get(), "2"), 150);
    p.account("3", "CHF");
    const auto audNzd = p.add("AUDNZD.x", "AUD", "NZD", 1.1, 1.1);
    EXPECT_DOUBLE_EQ(p.accounts->getSymToAccountCCYRate(audNzd.get(), "3"), 1);  // no legs
}

TEST(AccountPool, RoundToCentsHalfAwayFromZero)
{
    const std::pair<double, double> cases[] = {
        {1.234, 1.23}, {-2.347, -2.35}, {0.125, 0.13}, {-0.125, -0.13}, {1.005, 1.01}, {-1.005, -1.01},
        {2.675, 2.68}, {0.004999, 0}, {1234567.891, 1234567.89}, {0, 0},
    };
    for (auto [value, rounded] : cases)
        EXPECT_DOUBLE_EQ(roundToCents(value), rounded) << value;
}

TEST(AccountPool, ResetClearsTheAccounts)
{
    Pools p;
    mds::AccountInfo &info = p.account("1", "USD");
    info.linkedAccounts["2"] = mds::LinkedAccount{"2"};
    info.calculated.netQtyBySecType["FOR"] = 1;
    p.accounts->reset();
    EXPECT_EQ(p.accounts->getAccount("1"), nullptr);
    EXPECT_TRUE(p.accounts->accounts().empty());
}

TEST(AccountPool, FullAnswerReplacesTheHeldObject)
{
    Pools p;
    mds::AccountInfo &held = p.account("1", "USD");
    held.linkedAccounts["9"] = mds::LinkedAccount{"9"};
    p.account("2", "USD");
    mds::AccountInfo fresh;
    fresh.login = "1";
    fresh.setting.settlCurrency = "EUR";
    fresh.value.balance = 7;
    mds::AccountInfo *stored = p.accounts->replaceAccount(fresh);
    EXPECT_EQ(stored, &held);  // readers holding it see the new record
    EXPECT_EQ(held.setting.settlCurrency, "EUR");
    EXPECT_TRUE(held.linkedAccounts.empty());
    EXPECT_DOUBLE_EQ(held.calculated.equity, 7);
    EXPECT_EQ(p.accounts->accounts().begin()->first, "2");  // moved to the end
}

// A bought position of 1,000 in account "1".
Position *openBuy(Pools &p, const mds::SymbolPtr &symbol, double openAvgPx, double openRefPx)
{
    mds::NetPosition np;
    np.account = "1";
    np.symbol = symbol;
    np.symbolCode = symbol->code;
    np.type = mds::NetPositionType::OpenBuy;
    np.qty = 1000;
    np.openAvgPx = openAvgPx;
    np.openRefPx = openRefPx;
    p.positions.onNetPosition(np);
    return p.positions.getPosition("1", symbol->code);
}

} // namespace

// A position's conversion is resolved once and kept, so it must follow what it was resolved
// from: a pair that arrives with the symbol list, the account's currency changed in place.
// The pool's index of which positions a quote re-values follows positions added and removed.
TEST(PositionPoolConversion, FollowsTheSymbolListTheAccountAndThePositions)
{
    Pools p;
    mds::AccountInfo &account = p.account("1", "USD");
    const mds::SymbolPtr gbpJpy = p.add("GBP/JPY", "GBP", "JPY", 190, 190.02);
    const auto open = [&](const mds::SymbolPtr &symbol) { return openBuy(p, symbol, 189, 100); };
    const auto quote = [&](const mds::SymbolPtr &symbol, double bid) {
        symbol->updateBidAsk(bid, bid + 0.02);
        p.positions.onQuote(symbol.get(), symbol->bid, symbol->ask);
        p.accounts->getAccount("1");  // as the screens read it
    };
    Position *position = open(gbpJpy);
    ASSERT_NE(position, nullptr);

    quote(gbpJpy, 191);  // no yen pair: the opening rate converts
    EXPECT_NEAR(position->floatingPL, 2.0 * 1000 / 100, 1e-9);
    p.add("USD/JPY", "USD", "JPY", 150, 150.1);
    quote(gbpJpy, 192);  // at a profit: the ask side of the pair
    EXPECT_NEAR(position->floatingPL, 3.0 * 1000 / 150.1, 1e-9);
    account.setting.settlCurrency = "JPY";
    quote(gbpJpy, 193);  // now in the symbol's own currency
    EXPECT_NEAR(position->floatingPL, 4.0 * 1000, 1e-9);
    EXPECT_NEAR(account.calculated.floatingPL, 4.0 * 1000, 1e-9);

    const mds::SymbolPtr eurJpy = p.add("EUR/JPY", "EUR", "JPY", 160, 160.02);
    Position *second = open(eurJpy);
    ASSERT_NE(second, nullptr);
    quote(eurJpy, 190);
    EXPECT_NEAR(second->floatingPL, 1.0 * 1000, 1e-9);
    EXPECT_NEAR(account.calculated.floatingPL, 5.0 * 1000, 1e-9);

    p.positions.removePosition("1", "GBP/JPY");
    quote(gbpJpy, 199);  // nothing left to re-value: the account keeps the other position only
    quote(eurJpy, 191);
    EXPECT_NEAR(second->floatingPL, 2.0 * 1000, 1e-9);
    EXPECT_NEAR(account.calculated.floatingPL, 2.0 * 1000, 1e-9);
}

// Positions that convert through the same pairs share one conversion per quote, but never
// across accounts: two dollar accounts hold the same yen cross, one account's currency is then
// written in place, and the next quote values that account's position in yen and the other's
// in dollars still.
TEST(PositionPoolConversion, SharedOnlyWithinOneAccount)
{
    Pools p;
    p.add("USD/JPY", "USD", "JPY", 150, 150.1);
    const mds::SymbolPtr gbpJpy = p.add("GBP/JPY", "GBP", "JPY", 190, 190.02);
    p.account("a", "USD");
    mds::AccountInfo &b = p.account("b", "USD");
    for (const char *login : {"a", "b"}) {
        mds::NetPosition np;
        np.account = login;
        np.symbol = gbpJpy;
        np.symbolCode = gbpJpy->code;
        np.type = mds::NetPositionType::OpenBuy;
        np.qty = 1000;
        np.openAvgPx = 189;
        np.openRefPx = 100;
        p.positions.onNetPosition(np);
    }
    const auto quote = [&](double bid) {
        gbpJpy->updateBidAsk(bid, bid + 0.02);
        p.positions.onQuote(gbpJpy.get(), gbpJpy->bid, gbpJpy->ask);
    };
    quote(191);
    EXPECT_NEAR(p.positions.getPosition("a", "GBP/JPY")->floatingPL, 2.0 * 1000 / 150.1, 1e-9);
    EXPECT_NEAR(p.positions.getPosition("b", "GBP/JPY")->floatingPL, 2.0 * 1000 / 150.1, 1e-9);
    b.setting.settlCurrency = "JPY";
    quote(192);
    EXPECT_NEAR(p.positions.getPosition("a", "GBP/JPY")->floatingPL, 3.0 * 1000 / 150.1, 1e-9);
    EXPECT_NEAR(p.positions.getPosition("b", "GBP/JPY")->floatingPL, 3.0 * 1000, 1e-9);
}

// Tickets re-valued by quotes through the pool's resolved conversions hold exactly what the
// rule gives when every rate is looked up by pair name at that moment: accounts in three
// currencies, pairs quoted directly, inversely, only through the dollar or not at all, tickets
// on both sides at a profit and at a loss, and conversion pairs that move between quotes.
TEST(PositionPoolConversion, QuotesMatchRatesLookedUpByName)
{
    Pools p;
    p.add("USD/JPY", "USD", "JPY", 150, 150.1);
    p.add("EUR/USD", "EUR", "USD", 1.08, 1.0802);
    p.add("GBPUSD", "GBP", "USD", 1.27, 1.2703);  // a plain name: found after the slashed one
    p.add("USD/CHF", "USD", "CHF", 0.91, 0.9102);
    const std::vector<mds::SymbolPtr> traded = {
        p.add("GBP/JPY", "GBP", "JPY", 190, 190.03), p.add("EUR/GBP", "EUR", "GBP", 0.85, 0.8502),
        p.add("AUD/CHF", "AUD", "CHF", 0.58, 0.5802), p.add("USD/JPY.x", "USD", "JPY", 150.2, 150.3),
        p.add("NZD/SEK", "NZD", "SEK", 6.4, 6.41),  // no pair for the krona at all
        p.add("XAU/EUR", "XAU", "EUR", 2300, 2300.5), p.add("JPY/CHF", "JPY", "CHF", 0.006, 0.00601),
    };
    const char *logins[] = {"usd", "eur", "jpy"};
    p.account("usd", "USD");
    p.account("eur", "EUR");
    p.account("jpy", "JPY");

    int id = 0;
    for (const char *login : logins) {
        for (const mds::SymbolPtr &symbol : traded) {
            for (const auto &[side, open] : {std::pair{mds::OrderSide::buy, 0.999}, std::pair{mds::OrderSide::buy, 1.001},
                                             std::pair{mds::OrderSide::sell, 0.999},
                                             std::pair{mds::OrderSide::sell, 1.001}}) {
                mds::Ticket ticket;
                ticket.account = login;
                ticket.tktId = QString::number(++id);
                ticket.symbol = symbol;
                ticket.symbolCode = symbol->code;
                ticket.side = side;
                ticket.openPrice = symbol->bid * open;
                ticket.openQty = 1000;
                ticket.openConvRate = 3;  // what a ticket without a known rate falls back on
                p.positions.onTicket(ticket);
            }
        }
    }

    // The rule with every pair looked up by name: the account's own currency converts at 1,
    // a symbol based in it by its price, anything else by the pair (through the dollar when
    // needed), its bid side for a loss and its ask side for a profit.
    const auto expected = [&](const mds::Ticket &t) {
        const QString &ccy = p.accounts->getAccount(t.account)->setting.settlCurrency;
        const mds::Symbol &s = *t.symbol;
        const double price = t.side == mds::OrderSide::buy ? s.bid : s.ask;
        double rate = 1;
        if (s.termCcy != ccy) {
            if (s.baseCcy == ccy) {
                rate = price;
            } else {
                const auto rates = p.accounts->_settlToTermRates(ccy, s.termCcy);
                const bool atLoss = t.side == mds::OrderSide::buy ? t.openPrice > price : t.openPrice < price;
                rate = !rates ? 0 : atLoss ? rates->first : rates->second;
            }
        }
        if (rate == 0)
            rate = t.openConvRate;
        const double pl = (price - t.openPrice) * t.openQty / rate;
        return t.side == mds::OrderSide::sell ? -pl : pl;
    };
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        for (const char *login : logins) {
            double floating = 0;
            for (Position *position : p.positions.getAllPositions(QString::fromLatin1(login))) {
                double sum = 0;
                for (const auto &[tid, ticket] : position->tickets) {
                    SCOPED_TRACE((QString::fromLatin1(login) + " " + ticket->symbolCode + " #" + tid).toStdString());
                    EXPECT_EQ(ticket->floatingPL, expected(*ticket));
                    sum += ticket->floatingPL;
                }
                EXPECT_EQ(position->floatingPL, sum);
                floating += position->floatingPL;
            }
            EXPECT_EQ(p.accounts->getAccount(QString::fromLatin1(login))->calculated.floatingPL, floating);
        }
    };
    const auto quote = [&](const char *code, double bid, double ask) {
        const mds::SymbolPtr symbol = p.dict.findSymByName(QString::fromLatin1(code));
        symbol->updateBidAsk(bid, ask);
        p.positions.onQuote(symbol.get(), symbol->bid, symbol->ask);
    };

    for (const mds::SymbolPtr &symbol : traded)
        quote(symbol->code.toLatin1().constData(), symbol->bid * 1.0001, symbol->ask * 1.0001);
    check("every traded symbol quoted once");
    quote("USD/JPY", 151, 151.2);
    quote("EUR/USD", 1.07, 1.0702);
    quote("GBPUSD", 1.28, 1.2803);
    quote("USD/CHF", 0.92, 0.9203);
    for (const mds::SymbolPtr &symbol : traded)
        quote(symbol->code.toLatin1().constData(), symbol->bid * 0.998, symbol->ask * 0.998);
    check("the traded symbols fell");

    // The dispatcher writes one account's currency in place: that account's positions convert
    // anew, the others' as before.
    p.accounts->getAccount(QStringLiteral("eur"))->setting.settlCurrency = QStringLiteral("JPY");
    for (const mds::SymbolPtr &symbol : traded)
        quote(symbol->code.toLatin1().constData(), symbol->bid * 1.0002, symbol->ask * 1.0002);
    // Once more where they stand: a position's conversion pair is kept from when it opened, so
    // one that now converts through a traded pair follows it at its own next quote.
    for (const mds::SymbolPtr &symbol : traded)
        quote(symbol->code.toLatin1().constData(), symbol->bid, symbol->ask);
    check("one account's currency written in place");
}

// A burst of quotes leaves the account's figures to be summed once, when the account is read:
// every way of reading it through the pool sees the figures of the last quote, and figures
// cleared meanwhile stay cleared.
TEST(PositionPoolConversion, QuotesLeaveTheAccountToBeSummedWhenRead)
{
    Pools p;
    mds::AccountInfo &account = p.account("1", "USD");
    const mds::SymbolPtr eurUsd = p.add("EUR/USD", "EUR", "USD", 1.1, 1.1002);
    Position *position = openBuy(p, eurUsd, 1.0, 1);
    ASSERT_NE(position, nullptr);
    const auto quote = [&](double bid) {
        eurUsd->updateBidAsk(bid, bid + 0.0002);
        p.positions.onQuote(eurUsd.get(), eurUsd->bid, eurUsd->ask);
    };

    const std::function<void()> reads[] = {
        [&] { p.accounts->getAccount("1"); },
        [&] { p.accounts->accounts(); },
        [&] { p.accounts->updateAccountValues(account); },  // a balance change recomputes without a quote
    };
    double bid = 1.2;
    for (const auto &read : reads) {
        quote(bid);
        quote(bid + 0.1);
        EXPECT_TRUE(account.calculated.positionsMoved);
        read();
        EXPECT_FALSE(account.calculated.positionsMoved);
        EXPECT_EQ(account.calculated.floatingPL, position->floatingPL);
        EXPECT_EQ(account.calculated.equity, account.value.balance + position->floatingPL);
        bid += 0.2;
    }

    quote(1.5);
    account.calculated.reset();
    ASSERT_EQ(p.accounts->getAccount("1"), &account);
    EXPECT_EQ(account.calculated.floatingPL, 0) << "a reset account was summed again";
}

// A quote marks the account object the pool holds at that moment, and a read sums the
// position list the account has at that moment, through the account arriving after its
// positions, a full answer, the accounts reset, and the positions cleared and opened again.
TEST(PositionPoolConversion, QuotesReachTheAccountAndListHeldNow)
{
    Pools p;
    const mds::SymbolPtr eurUsd = p.add("EUR/USD", "EUR", "USD", 1.1, 1.1002);
    Position *position = openBuy(p, eurUsd, 1.0, 1);
    ASSERT_NE(position, nullptr);
    double bid = 1.2;
    const auto quote = [&] {
        bid += 0.01;
        eurUsd->updateBidAsk(bid, bid + 0.0002);
        p.positions.onQuote(eurUsd.get(), eurUsd->bid, eurUsd->ask);
    };
    const auto expectSummed = [&](const char *step) {
        SCOPED_TRACE(step);
        mds::AccountInfo *account = p.accounts->heldAccount("1");
        ASSERT_NE(account, nullptr);
        EXPECT_TRUE(account->calculated.positionsMoved);
        ASSERT_EQ(p.accounts->getAccount("1"), account);
        EXPECT_FALSE(account->calculated.positionsMoved);
        EXPECT_EQ(account->calculated.floatingPL, position->floatingPL);
        EXPECT_NE(position->floatingPL, 0);
    };

    quote();  // no account yet: nothing to mark
    mds::AccountInfo &first = p.account("1", "USD");
    quote();
    expectSummed("the account came after its positions");

    mds::AccountInfo full;
    full.login = "1";
    full.setting.settlCurrency = "USD";
    ASSERT_EQ(p.accounts->replaceAccount(full), &first);
    quote();
    expectSummed("a full answer");

    p.accounts->reset();
    p.account("1", "USD");
    quote();
    expectSummed("the accounts reset");

    p.positions.clearMapPositions();
    mds::AccountInfo &held = *p.accounts->heldAccount("1");
    p.accounts->updateAccountValues(held);
    EXPECT_EQ(held.calculated.currentValue, 0) << "the cleared positions were summed";
    EXPECT_TRUE(held.calculated.currentValueBySecType.empty());
    position = openBuy(p, eurUsd, 1.05, 1);
    ASSERT_NE(position, nullptr);
    quote();
    expectSummed("the positions cleared and opened again");
}

// The pool finds the positions a quote re-values by the quoted symbol among many: each of 120
// crosses moves its own position only, each of 60 dollar pairs the two positions it converts,
// and a symbol nobody holds moves nothing, whatever order the quotes come in.
TEST(PositionPoolConversion, EachQuoteMovesExactlyThePositionsOfItsSymbol)
{
    constexpr int kTerms = 60, kCrosses = 120;
    Pools p;
    mds::AccountInfo &account = p.account("1", "USD");
    std::vector<mds::SymbolPtr> pairs, crosses;
    std::vector<QByteArray> names;
    for (int t = 0; t < kTerms; ++t) {
        names.push_back(QStringLiteral("T%1").arg(t, 2, 10, QLatin1Char('0')).toLatin1());
        const QByteArray code = "USD/" + names.back();
        pairs.push_back(p.add(code.constData(), "USD", names.back().constData(), 100 + t, 100.5 + t));
    }
    std::vector<Position *> positions;
    for (int c = 0; c < kCrosses; ++c) {
        const QByteArray term = names[std::size_t(c % kTerms)];
        const QByteArray code = QStringLiteral("B%1/").arg(c, 3, 10, QLatin1Char('0')).toLatin1() + term;
        crosses.push_back(p.add(code.constData(), code.left(4).constData(), term.constData(), 50, 50.02));
        positions.push_back(openBuy(p, crosses.back(), 49, 100));
        ASSERT_NE(positions.back(), nullptr);
    }
    const mds::SymbolPtr unheld = p.add("ZZZ/YYY", "ZZZ", "YYY", 1, 1.1);
    const auto figures = [&] {
        std::vector<double> out;
        for (const Position *position : positions)
            out.push_back(position->floatingPL);
        return out;
    };
    const auto quote = [&](const mds::SymbolPtr &symbol, double bid) {
        symbol->updateBidAsk(bid, bid + 0.02);
        p.positions.onQuote(symbol.get(), symbol->bid, symbol->ask);
    };
    // Every position valued once from the prices above.
    for (const mds::SymbolPtr &cross : crosses)
        quote(cross, 50);

    for (int step = 0; step < 3 * (kTerms + kCrosses); ++step) {
        const int pick = (step * 37) % (kTerms + kCrosses + 1);
        const std::vector<double> before = figures();
        std::vector<int> moved;
        if (pick < kCrosses) {
            quote(crosses[std::size_t(pick)], 51 + step % 7);
            moved = {pick};
        } else if (pick < kCrosses + kTerms) {
            const int t = pick - kCrosses;
            const mds::SymbolPtr &pair = pairs[std::size_t(t)];
            const double bid = 100 + t + 1 + step % 5;
            pair->updateBidAsk(bid, bid + 0.5);
            p.positions.onQuote(pair.get(), pair->bid, pair->ask);
            moved = {t, t + kTerms};
        } else {
            quote(unheld, 2 + step % 3);
        }
        const std::vector<double> after = figures();
        for (int i = 0; i < kCrosses; ++i) {
            const bool expected = std::find(moved.begin(), moved.end(), i) != moved.end();
            const mds::Symbol &cross = *crosses[std::size_t(i)];
            const mds::Symbol &pair = *pairs[std::size_t(i % kTerms)];
            // Bought at 49 and held at a profit: the dollar pair's ask converts.
            EXPECT_NEAR(after[std::size_t(i)], (cross.bid - 49) * 1000 / pair.ask, 1e-9) << "step " << step << " position " << i;
            if (!expected)
                EXPECT_EQ(after[std::size_t(i)], before[std::size_t(i)]) << "step " << step << " position " << i;
        }
    }
    double sum = 0;
    for (const Position *position : positions)
        sum += position->floatingPL;
    EXPECT_NEAR(p.accounts->getAccount("1")->calculated.floatingPL, sum, 1e-6);
    EXPECT_EQ(&account, p.accounts->getAccount("1"));
}

// The pool finds a quote's positions by the symbol's place in the symbol list, and by the symbol
// itself where the place says nothing: symbols of an earlier list share places with the current
// ones, some have no place or one far beyond the list. Each quote moves its own position only,
// also after tickets open a position on a new symbol, close one, and move one to the symbol of
// a reloaded list.
TEST(PositionPoolConversion, QuotesFindTheirPositionsWhateverTheSymbolsPlaces)
{
    Pools p;
    p.account("1", "USD");
    std::vector<mds::SymbolPtr> symbols;
    const auto make = [&](const char *code, qint64 index) {
        auto s = std::make_shared<mds::Symbol>();
        s->index = index;
        s->code = code;
        s->baseCcy = "XXX";
        s->termCcy = "USD";
        s->secType = mds::SecurityType::FOR;
        s->bid = 1;
        s->ask = 1.0002;
        symbols.push_back(s);
        return s;
    };
    int ids = 0;
    const auto open = [&](const mds::SymbolPtr &symbol, mds::Method method = mds::Method::NEW) {
        mds::Ticket t;
        t.account = "1";
        t.tktId = QString::number(++ids);
        t.side = mds::OrderSide::buy;
        t.openQty = 1000;
        t.openPrice = 1;
        t.openConvRate = 1;
        t.symbol = symbol;
        t.symbolCode = symbol->code;
        t.method = method;
        return p.positions.onTicket(t);
    };
    struct Case {
        const char *code;
        qint64 index;
        bool held;
    };
    const Case cases[] = {
        {"A", 0, true},         {"B", 5, true},     {"B.earlier", 5, true}, {"C", -1, true},
        {"D", qint64(1) << 40, true}, {"E", 3000, true}, {"A.unheld", 0, false}, {"U", 9, false},
        {"U.none", -1, false},  {"B.unheld", 5, false},
    };
    for (const Case &c : cases) {
        const mds::SymbolPtr symbol = make(c.code, c.index);
        if (c.held)
            ASSERT_NE(open(symbol), nullptr) << c.code;
    }
    const auto floating = [&] {
        std::vector<double> out;
        for (const mds::SymbolPtr &symbol : symbols) {
            const Position *position = p.positions.getPosition("1", symbol->code);
            out.push_back(position ? position->floatingPL : -1);
        }
        return out;
    };
    const auto quote = [&](const mds::SymbolPtr &symbol, double bid) {
        symbol->updateBidAsk(bid, bid + 0.0002);
        p.positions.onQuote(symbol.get(), symbol->bid, symbol->ask);
    };
    const auto expectOnlyMoved = [&](std::size_t quoted, double bid, const char *when) {
        const std::vector<double> before = floating();
        quote(symbols[quoted], bid);
        const std::vector<double> after = floating();
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            const Position *position = p.positions.getPosition("1", symbols[i]->code);
            if (i == quoted && position && !position->tickets.empty())
                EXPECT_NEAR(after[i], (bid - 1) * 1000, 1e-9) << when << ": " << symbols[i]->code.toStdString();
            else
                EXPECT_EQ(after[i], before[i]) << when << ": quote of " << symbols[quoted]->code.toStdString()
                                               << " moved " << symbols[i]->code.toStdString();
        }
    };
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < symbols.size(); ++i)
            expectOnlyMoved(i, 1.001 + 0.001 * double(i) + 0.0005 * round, "first quotes");

    // A position opened on a new symbol, at a place an unheld symbol has too.
    const std::size_t fresh = symbols.size();
    ASSERT_NE(open(make("F", 9)), nullptr);
    expectOnlyMoved(fresh, 1.02, "opened");
    expectOnlyMoved(7, 1.03, "opened");  // "U", at the same place, still moves nothing

    // Closing B's ticket leaves B's position without tickets: its quotes no longer reach a ticket.
    const Position *b = p.positions.getPosition("1", "B");
    ASSERT_NE(b, nullptr);
    mds::Ticket closing;
    closing.account = "1";
    closing.tktId = "2";
    closing.symbol = symbols[1];
    closing.symbolCode = "B";
    closing.method = mds::Method::DEL;
    EXPECT_EQ(p.positions.onTicket(closing), nullptr);
    EXPECT_TRUE(b->tickets.empty());
    quote(symbols[1], 1.05);
    EXPECT_EQ(b->floatingPL, 0) << "valued from its empty net position";
    expectOnlyMoved(2, 1.06, "closed");  // "B.earlier" at the same place still moves its own

    // A reloaded list: A's position moves to the new list's symbol at A's place; only that one's
    // prices value it now.
    const mds::SymbolPtr newA = make("A", 0);
    ASSERT_NE(open(newA), nullptr);
    const Position *a = p.positions.getPosition("1", "A");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->symbol, newA);
    quote(newA, 1.07);
    EXPECT_NEAR(a->floatingPL, 2 * (1.07 - 1) * 1000, 1e-9) << "both tickets at the new symbol's price";
    const double held = a->floatingPL;
    quote(symbols[0], 1.2);
    EXPECT_EQ(a->floatingPL, held) << "a quote of the old list's symbol";
}
