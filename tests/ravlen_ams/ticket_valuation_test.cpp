#include <ravlen_ams/amsInf/account_pool.h>
#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_mds/business/symbol_dict.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace ams;

namespace {

// The pools re-value tickets from figures copied out of them when the tickets change. Every
// result must stay exactly what Ticket::onQuote gives a copy of the ticket as it was stored, with
// the rate looked up for it at that moment, through tickets replaced, removed, added and cleared
// between quotes, for the own server and for MetaTrader (cents, commission and swap).
struct TicketValuationBook
{
    explicit TicketValuationBook(bool mt)
    {
        if (mt) {
            accounts = std::make_unique<Mt5AccountPool>();
            positions = std::make_unique<Mt5PositionPool>();
        } else {
            accounts = std::make_unique<AccountPool>();
            positions = std::make_unique<PositionPool>();
        }
        accounts->setPositionPool(positions.get());
        positions->setAccountPool(accounts.get());
        accounts->setSymDict(&dict);
        usdJpy = add(mt ? "USDJPY" : "USD/JPY", "USD", "JPY", 150, 150.1);
        gbpJpy = add(mt ? "GBPJPY" : "GBP/JPY", "GBP", "JPY", 190, 190.03);
        mds::AccountInfo info;
        info.login = "1";
        info.setting.settlCurrency = "USD";
        accounts->onAccount(info);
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

    // Stores the ticket in the pool and its reference copy, valued as the pool values a new one.
    void store(const mds::Ticket &ticket)
    {
        positions->onTicket(ticket);
        if (ticket.method == mds::Method::DEL) {
            expected.erase(ticket.tktId);
            return;
        }
        mds::Ticket copy = ticket;
        if (copy.totalPL == 0)
            requote(copy);
        expected[ticket.tktId] = copy;
    }

    void requote(mds::Ticket &t) const
    {
        const mds::Symbol &s = *t.symbol;
        double price = t.side == mds::OrderSide::buy ? s.bid : s.ask;
        if (price == 0 && t.closePrice > 0)
            price = t.closePrice;
        t.onQuote(s.bid, s.ask, accounts->getTicketToAccountCCYRate(&s, t.account, t.side, t.openPrice, price));
    }

    void quote(const mds::SymbolPtr &symbol, double bid, double ask)
    {
        symbol->bid = bid;
        symbol->ask = ask;
        positions->onQuote(symbol.get(), symbol->bid, symbol->ask);
        // Every position here converts through the dollar-yen pair.
        for (auto &[id, t] : expected)
            if (t.symbol == symbol || symbol == usdJpy)
                requote(t);
    }

    void check(const char *when) const
    {
        SCOPED_TRACE(when);
        std::size_t held = 0;
        for (Position *position : positions->getAllPositions(QStringLiteral("1"))) {
            double floating = 0, openValue = 0, commission = 0, swap = 0;
            const bool mt = position->isMetaTrader();
            for (const auto &[id, ticket] : position->tickets) {
                SCOPED_TRACE(id.toStdString());
                const auto found = expected.find(id);
                ASSERT_NE(found, expected.end());
                const mds::Ticket &want = found->second;
                EXPECT_EQ(ticket->currentPrice, want.currentPrice);
                EXPECT_EQ(ticket->floatingPL, want.floatingPL);
                EXPECT_EQ(ticket->totalPL, want.totalPL);
                EXPECT_EQ(ticket->openConvRate, want.openConvRate);
                EXPECT_EQ(ticket->openValue, want.openValue);
                EXPECT_EQ(ticket->currentValue, want.currentValue);
                floating += want.floatingPL;
                openValue += want.openValue;
                if (want.summary) {
                    commission += want.summary->commission;
                    swap += want.summary->swap;
                } else if (mt) {
                    commission += want.openCommission + want.positionCommission;
                    swap += want.swap;
                }
                ++held;
            }
            if (position->tickets.empty())
                continue;
            EXPECT_EQ(position->floatingPL, floating);
            EXPECT_EQ(position->openValue, openValue);
            EXPECT_EQ(position->commission, commission);
            EXPECT_EQ(position->swap, swap);
        }
        EXPECT_EQ(held, expected.size());
    }

    mds::SymbolDict dict;
    std::unique_ptr<AccountPool> accounts;
    std::unique_ptr<PositionPool> positions;
    mds::SymbolPtr usdJpy;
    mds::SymbolPtr gbpJpy;
    std::map<QString, mds::Ticket> expected;
};

mds::Ticket makeTicket(const char *id, const mds::SymbolPtr &symbol, mds::OrderSide side, double openPrice,
                       double openConvRate, int mtVersion)
{
    mds::Ticket t;
    t.account = "1";
    t.tktId = id;
    t.symbol = symbol;
    t.symbolCode = symbol->code;
    t.side = side;
    t.openPrice = openPrice;
    t.openQty = 1000;
    t.openConvRate = openConvRate;
    t.mtVersion = mtVersion;
    t.openCommission = -1.25;
    t.positionCommission = -0.5;
    t.swap = 0.3;
    return t;
}

TEST(PositionTicketValuation, QuotesMatchEachTicketValuedAloneThroughTicketChanges)
{
    for (const bool mt : {false, true}) {
        SCOPED_TRACE(mt ? "MetaTrader" : "own server");
        TicketValuationBook b(mt);
        const int version = mt ? 5 : 0;
        b.store(makeTicket("1", b.gbpJpy, mds::OrderSide::buy, 189.5, 140, version));
        b.store(makeTicket("2", b.gbpJpy, mds::OrderSide::sell, 189.5, 140, version));
        b.store(makeTicket("3", b.gbpJpy, mds::OrderSide::buy, 191, 0, version));  // takes its rate from a quote
        mds::Ticket summed = makeTicket("4", b.gbpJpy, mds::OrderSide::sell, 191.3, 141, version);
        summed.summary = mds::TicketSummary{};
        summed.summary->commission = -3;
        summed.summary->swap = 1.5;
        b.store(summed);
        b.store(makeTicket("5", b.usdJpy, mds::OrderSide::buy, 149.2, 0, version));
        mds::Ticket unquoted = makeTicket("6", b.gbpJpy, mds::OrderSide::buy, 189, 139, version);
        unquoted.totalPL = 7;  // held figures from the server: not valued when stored
        unquoted.closedPL = 2;
        b.store(unquoted);

        b.quote(b.usdJpy, 151.3, 151.33);  // values every position: all convert through it
        b.check("the conversion pair moved");
        b.quote(b.gbpJpy, 190.4, 190.43);
        b.check("the traded pair moved");

        b.store(makeTicket("2", b.gbpJpy, mds::OrderSide::sell, 188.1, 139, version));  // replaced in place
        mds::Ticket gone = makeTicket("1", b.gbpJpy, mds::OrderSide::buy, 189.5, 140, version);
        gone.method = mds::Method::DEL;
        b.store(gone);
        b.store(makeTicket("7", b.gbpJpy, mds::OrderSide::buy, 190.9, 0, version));
        b.quote(b.gbpJpy, 189.7, 189.73);
        b.check("tickets replaced, removed and added");

        b.quote(b.gbpJpy, 0, 0);  // no prices: the tickets' close prices value them
        mds::Ticket closing = makeTicket("8", b.gbpJpy, mds::OrderSide::sell, 190, 140, version);
        closing.closePrice = 189.9;
        b.store(closing);
        b.quote(b.usdJpy, 151, 151.02);
        b.check("no prices");

        b.positions->clearMapTickets();
        b.expected.clear();
        b.quote(b.gbpJpy, 190, 190.02);
        b.store(makeTicket("9", b.gbpJpy, mds::OrderSide::buy, 189.5, 0, version));
        b.quote(b.usdJpy, 150.5, 150.52);
        b.check("tickets cleared and stored again");
    }
}

// Settled tickets are re-valued two at a time: whatever a position holds, an even or odd count,
// every ticket (the last one too) comes out as valued alone, bought and sold, at a profit and at
// a loss.
TEST(PositionTicketValuation, SettledTicketsTakenInTwosMatchEachValuedAlone)
{
    for (int count = 1; count <= 6; ++count) {
        SCOPED_TRACE(count);
        TicketValuationBook b(false);
        for (int i = 0; i < count; ++i) {
            const auto side = i % 2 ? mds::OrderSide::sell : mds::OrderSide::buy;
            // Opened around the quotes below, so the tickets sit on both sides of them.
            const double openPrice = 189.8 + 0.25 * ((i * 3) % 5);
            b.store(makeTicket(QByteArray::number(i + 1).constData(), b.gbpJpy, side, openPrice, 140 + i, 0));
        }
        b.quote(b.usdJpy, 151.3, 151.33);
        b.check("the conversion pair moved");
        b.quote(b.gbpJpy, 190.2, 190.23);
        b.check("the traded pair moved up");
        b.quote(b.gbpJpy, 189.9, 189.95);
        b.check("the traded pair moved down");
    }
}

// A ticket of neither side (as a record without one is read) is valued at the ask, as a buy for
// its rate, and not negated, in whichever lane of a pair it sits.
TEST(PositionTicketValuation, SettledTicketsOfNeitherSideMatchEachValuedAlone)
{
    using Side = mds::OrderSide;
    const std::vector<std::vector<Side>> books = {
        {Side::na},
        {Side::buy, Side::na},
        {Side::na, Side::sell, Side::na},
        {Side::sell, Side::na, Side::buy, Side::na, Side::na},
    };
    for (const std::vector<Side> &sides : books) {
        SCOPED_TRACE(sides.size());
        TicketValuationBook b(false);
        for (std::size_t i = 0; i < sides.size(); ++i)
            b.store(makeTicket(QByteArray::number(qsizetype(i) + 1).constData(), b.gbpJpy, sides[i],
                               189.9 + 0.2 * double(i), 140, 0));
        b.quote(b.usdJpy, 151.3, 151.33);
        b.check("the conversion pair moved");
        b.quote(b.gbpJpy, 190.2, 190.6);
        b.check("the traded pair moved up");
        b.quote(b.gbpJpy, 189.7, 189.75);
        b.check("the traded pair moved down");
    }
}

} // namespace
