// Whole net-position and ticket lists on mixed accounts, checked against the item-by-item rule:
// every record goes to the pool on its own and gives every ticket of its account back to the
// positions. The facade applies lists in one pass; the figures must come out the same.
#include <ravlen_ams/amsInf/order_pool.h>
#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/ticket.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace ams;

namespace {

// The facade's net-position step as it was, one record at a time.
void itemByItem(RavlenAMS &ams, const std::vector<mds::NetPosition> &positions, bool isRequest)
{
    PositionPool &pool = ams.positionPool();
    // The clear comes before the check for an empty list, because an empty full answer must still
    // clear the positions; the ownEmptyNetList case feeds exactly that.
    if (isRequest)
        pool.clearMapPositions();
    if (positions.empty())
        return;
    // The key is the code of the resolved symbol, or the bare symbolCode without one, so a record
    // read before its symbol was known meets the same position as a later one.
    const auto code = [](const mds::NetPosition &np) { return np.symbol ? np.symbol->code : np.symbolCode; };
    const mds::NetPosition &first = positions.front();
    // A pushed list restates the position named by its first record. That position is taken out
    // once, before the loop, and the result is handed to the records that match it. After a full
    // clear there is nothing to carry over.
    const auto restated = isRequest ? std::nullopt : pool.removePosition(first.account, code(first));
    for (const mds::NetPosition &item : positions) {
        // The carried value belongs to the first record's account and code only; a record with
        // another key must not receive it.
        const bool same = restated && item.account == first.account && code(item) == code(first);
        pool.onNetPosition(item, isRequest, same ? restated : std::nullopt);
    }
}

// The facade's ticket step as it was: each ticket's closing order by a walk of the orders.
void ticketsItemByItem(RavlenAMS &ams, int serverKind, const std::vector<mds::Ticket> &tickets, bool isRequest)
{
    PositionPool &pool = ams.positionPool();
    // Kinds below 1 are the own server; the MetaTrader cases run with 4 and 5.
    const bool ownServer = serverKind < 1;
    if (isRequest) {
        // On the own server a full ticket list replaces the tickets but keeps the positions, which
        // net records also feed. On the other kinds positions are rebuilt from tickets, so
        // everything is reset.
        if (ownServer)
            pool.clearMapTickets();
        else
            pool.reset();
    }
    for (const mds::Ticket &item : tickets) {
        mds::Ticket *stored = pool.onTicket(item);
        // A delete stores nothing and returns null, so there is no ticket to attach an order to.
        if (!stored)
            continue;
        if (auto closing = ams.orderPool().getClosingOrder(item.account, item.tktId)) {
            // Both prices are read before the order is moved into the ticket, since a moved-from
            // order can no longer be relied on.
            stored->sl = closing->px;
            stored->tp = closing->px2;
            stored->closingOrder = std::move(*closing);
        }
    }
    // For the other kinds the revaluation is left to the caller: Books::tickets runs
    // mtValueUpdateByTickets on both facades.
    if (isRequest && ownServer)
        pool.valueUpdateByTickets();
}

// Two facades of one server kind over one symbol dictionary: the subject takes whole lists,
// the reference takes them item by item.
struct Books
{
    explicit Books(int kind) : kind(kind), subject(kind), reference(kind)
    {
        // Both facades must share one dictionary, because expectSameBooks compares symbols by
        // pointer and not by code.
        for (RavlenAMS *ams : {&subject, &reference}) {
            ams->setSymDict(&dict);
            ams->setMDS(nullptr);
        }
        // EUR/USD and EURUSD have the same two currencies under different codes, so positions must
        // be kept apart by code and not by currency pair.
        const char *const pairs[][3] = {{"EUR/USD", "EUR", "USD"}, {"USD/JPY", "USD", "JPY"}, {"GBP/JPY", "GBP", "JPY"},
                                        {"EUR/GBP", "EUR", "GBP"}, {"AUD/USD", "AUD", "USD"}, {"USD/CHF", "USD", "CHF"},
                                        {"EURUSD", "EUR", "USD"},  {"XAU/USD", "XAU", "USD"}};
        // The prices need not be realistic, only distinct: 1.1, 1.47, 1.84 and so on, so a figure
        // taken from the wrong symbol shows.
        double px = 1.1;
        for (const auto &pair : pairs) {
            auto s = std::make_shared<mds::Symbol>();
            // Taken before _add below, so the symbol is numbered by those already in the
            // dictionary.
            s->index = dict.length();
            s->code = pair[0];
            s->baseCcy = pair[1];
            s->termCcy = pair[2];
            s->secType = mds::SecurityType::FOR;
            s->bid = px;
            s->ask = px + 0.0002;
            s->lotSize = 100000;
            px += 0.37;
            // This symbol has index 5, so lists that draw from the first seven symbols can hit it
            // and must cope with a zero quote.
            if (s->code == QLatin1String("USD/CHF"))
                s->bid = s->ask = 0;  // not quoted yet
            dict._add(s);
            symbols.push_back(s);
        }
        const char *const currencies[] = {"USD", "EUR", "JPY"};
        // The accounts settle in three different currencies, so one symbol can need a different
        // conversion in each.
        for (int i = 0; i < 3; ++i) {
            mds::AccountInfo info;
            info.login = QString::number(1001 + i);
            info.setting.settlCurrency = currencies[i];
            info.setting.marginRates.required = 0.02;
            info.value.balance = 50000 + 1000 * i;
            info.value.margins.required = 2000;
            subject.onAccountInfo(info, true);
            reference.onAccountInfo(info, true);
            accounts.push_back(info.login);
        }
    }

    // Every step goes to both facades before the next step starts, so a difference at the end
    // comes from how the lists are handled and not from different input.
    void nets(const std::vector<mds::NetPosition> &list, bool isRequest)
    {
        subject.onNetPosition(list, isRequest);
        itemByItem(reference, list, isRequest);
    }
    void tickets(const std::vector<mds::Ticket> &list, bool isRequest)
    {
        subject.onTicket(list, isRequest);
        ticketsItemByItem(reference, kind, list, isRequest);
        // The MetaTrader handler rebuilds positions from a full list.
        if (isRequest && kind >= 1) {
            // Both facades run this after their list is complete, so the rebuilding itself is the
            // same call on each side.
            subject.mtValueUpdateByTickets();
            reference.mtValueUpdateByTickets();
        }
    }
    void orders(const std::vector<mds::Order> &list)
    {
        // Orders take the same path on both sides: they are not under comparison here and only
        // supply the closing orders that the ticket steps look up.
        subject.onOpenOrder(list, true);
        reference.onOpenOrder(list, true);
    }
    void quote(int symbol, double move)
    {
        const mds::SymbolPtr &s = symbols[std::size_t(symbol)];
        // The symbol is shared, so it is moved once, before either facade hears of it. Moving it
        // once per facade would show them different prices.
        s->updateBidAsk(s->bid + move, s->ask + move);
        mds::MarketData md;
        md.symbol = s;
        subject.onMarketData(md);
        reference.onMarketData(md);
    }

    int kind;
    // Declared before the facades and so destroyed after them; both were given its address.
    mds::SymbolDict dict;
    std::vector<mds::SymbolPtr> symbols;
    std::vector<QString> accounts;
    RavlenAMS subject;
    RavlenAMS reference;
};

// Mixed records from a seeded generator: several accounts and currencies, symbols in the
// dictionary and codes without one, the four record kinds, tickets of positions that have
// records and of positions that have none.
struct Mix
{
    // The sequence of draws is part of the data: adding, removing or moving one pick shifts every
    // later value drawn from the same seed.
    explicit Mix(unsigned seed) : rng(seed) {}

    // Both bounds are included, so pick(n) gives 0 to n - 1; n must be at least 1 or the bounds
    // cross.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

    // A symbol of the dictionary, or (index -1) a code the dictionary lacks.
    void name(const Books &books, int index, mds::SymbolPtr &symbol, QString &code)
    {
        if (index < 0) {
            symbol = nullptr;
            code = QStringLiteral("ZZZ/USD");
            return;
        }
        symbol = books.symbols[std::size_t(index)];
        code = symbol->code;
    }

    std::vector<mds::NetPosition> nets(const Books &books, int count, int symbolsUsed)
    {
        std::vector<mds::NetPosition> list;
        for (int i = 0; i < count; ++i) {
            mds::NetPosition np;
            np.account = books.accounts[std::size_t(pick(int(books.accounts.size())))];
            // The index runs from -1 to symbolsUsed - 1. With 7 that is -1 to 6, where -1 stands
            // for the code that is not in the dictionary and index 7 is not drawn.
            name(books, pick(symbolsUsed + 1) - 1, np.symbol, np.symbolCode);
            // A record read before the dictionary knew its symbol: the code alone.
            if (pick(5) == 0)
                np.symbol = nullptr;
            // Gives the values 1 to 4, so this leans on the numbering of the enum.
            np.type = mds::NetPositionType(1 + pick(4));
            np.qty = 1000 * (1 + pick(9));
            np.openAvgPx = real(0.9, 2.0);
            np.openRefPx = pick(3) == 0 ? 0 : real(0.8, 1.2);
            np.qtyTraded = 1000 * pick(5);
            np.closedPL = real(-50, 50);
            np.commission = -real(0, 5);
            list.push_back(np);
        }
        return list;
    }

    std::vector<mds::Ticket> tickets(const Books &books, int count, int symbolsUsed, int mtVersion, int firstId = 1)
    {
        std::vector<mds::Ticket> list;
        for (int i = 0; i < count; ++i) {
            mds::Ticket t;
            t.account = books.accounts[std::size_t(pick(int(books.accounts.size())))];
            // For 60 tickets the ids come from 75 values (60 + 60 / 4). The account is drawn apart
            // from the id, so the same id can also turn up under two accounts.
            t.tktId = QString::number(firstId + pick(count + count / 4));  // some ids repeat
            name(books, pick(symbolsUsed + 1) - 1, t.symbol, t.symbolCode);
            t.side = pick(2) ? mds::OrderSide::buy : mds::OrderSide::sell;
            t.openPrice = real(0.9, 2.0);
            t.openQty = 1000 * (1 + pick(5));
            t.openConvRate = pick(4) == 0 ? 0 : real(0.8, 1.2);
            t.closePrice = pick(5) == 0 ? real(0.9, 2.0) : 0;
            // Some never valued to anything but zero: no quote, nothing closed, no commission.
            const bool bare = pick(4) == 0;
            t.closedPL = bare ? 0 : real(-10, 10);
            t.openCommission = bare ? 0 : -real(0, 3);
            t.mtVersion = mtVersion;
            t.swap = mtVersion ? real(-2, 2) : 0;
            // About one ticket in six is a delete. It may name an id seen earlier in the list or
            // one that was not stored at all.
            if (pick(6) == 0)
                t.method = mds::Method::DEL;
            list.push_back(t);
        }
        return list;
    }

    std::vector<mds::Order> closingOrders(const std::vector<mds::Ticket> &tickets)
    {
        std::vector<mds::Order> list;
        // Every third ticket gets a closing order. As ticket ids repeat, two of these orders can
        // name the same ticket, and then both sides must settle on the same one.
        for (std::size_t i = 0; i < tickets.size(); i += 3) {
            mds::Order o;
            o.account = tickets[i].account;
            o.clOrdId = QStringLiteral("c") + QString::number(i);
            o.tktId = tickets[i].tktId;
            o.tktType = mds::TicketType::toClose;
            o.msgType = mds::OrderMsgType::TypeNew;
            // The ranges of px and px2 do not overlap, so a facade that swapped sl and tp would
            // differ from the other.
            o.px = real(0.5, 1);
            o.px2 = real(2, 3);
            list.push_back(o);
        }
        return list;
    }

    // The standard fixes the output of mt19937 but leaves the distributions to the library, so the
    // lists may differ between toolchains. That does no harm, as two books fed the same list are
    // compared and no fixed figures are expected.
    std::mt19937 rng;
};

// Field by field; doubles must be equal to the bit, as the same sums in the same order give.
void expectSameBooks(Books &books)
{
    const PositionPool &a = books.subject.positionPool();
    const PositionPool &b = books.reference.positionPool();
    // Must hold before the walk: both iterators advance together but only the first is tested
    // against its end. ASSERT leaves this function when the sizes differ.
    ASSERT_EQ(a.positions().size(), b.positions().size());
    auto ai = a.positions().begin();
    auto bi = b.positions().begin();
    for (; ai != a.positions().end(); ++ai, ++bi) {
        SCOPED_TRACE(("account " + ai->first).toStdString());
        ASSERT_EQ(ai->first, bi->first);
        ASSERT_EQ(ai->second.size(), bi->second.size());
        for (std::size_t i = 0; i < ai->second.size(); ++i) {
            const Position &p = *ai->second[i];
            const Position &q = *bi->second[i];
            SCOPED_TRACE(("position " + QString::number(i) + " " + p.sym).toStdString());
            EXPECT_EQ(p.sym, q.sym);
            EXPECT_EQ(p.account, q.account);
            EXPECT_EQ(p.symbol, q.symbol);
            EXPECT_EQ(p.conversionSymbol, q.conversionSymbol);
            EXPECT_EQ(p.side, q.side);
            // Only the first pair spells out its type and the other braces follow it. A NaN on
            // both sides fails as well, because NaN is not equal to itself.
            for (const auto &[x, y] : {std::pair{p.quantity, q.quantity}, {p.signedQuantity, q.signedQuantity},
                                       {p.openValue, q.openValue}, {p.marketValue, q.marketValue},
                                       {p.closedPL, q.closedPL}, {p.floatingPL, q.floatingPL},
                                       {p.commission, q.commission}, {p.swap, q.swap}, {p.netClosedPL, q.netClosedPL},
                                       {p.netCommission, q.netCommission}, {p.netTotalPL, q.netTotalPL},
                                       {p.totalPL, q.totalPL}, {p.tradedQuantity, q.tradedQuantity},
                                       {p.openPrice, q.openPrice}, {p.openRate, q.openRate},
                                       {p.closePrice, q.closePrice}})
                EXPECT_EQ(x, y);
            for (std::size_t s = 0; s < 4; ++s) {
                EXPECT_EQ(p.netPositions[s].qty, q.netPositions[s].qty);
                EXPECT_EQ(p.netPositions[s].openAvgPx, q.netPositions[s].openAvgPx);
            }
            // Here only the ids and their order are compared; the figures of the tickets follow
            // below, over all accounts at once.
            std::vector<QString> pt, qt;
            for (const auto &[id, t] : p.tickets)
                pt.push_back(id);
            for (const auto &[id, t] : q.tickets)
                qt.push_back(id);
            EXPECT_EQ(pt, qt);
            // Found by key as a walk of the list finds it: the first of that sym.
            const Position *firstOfSym = nullptr;
            for (const auto &r : ai->second)
                if (r->sym == p.sym) {
                    firstOfSym = r.get();
                    break;
                }
            // Compares addresses, so a second position of the same sym further down the list does
            // not pass for the first.
            EXPECT_EQ(a.getPosition(ai->first, p.sym), firstOfSym);
        }
    }
    // Without an account the tickets of all accounts come in one list. They are compared by index,
    // which makes their order part of the check.
    const auto ta = a.getAllTickets().value();
    const auto tb = b.getAllTickets().value();
    ASSERT_EQ(ta.size(), tb.size());
    for (std::size_t i = 0; i < ta.size(); ++i) {
        const mds::Ticket &x = *ta[i];
        const mds::Ticket &y = *tb[i];
        SCOPED_TRACE(("ticket " + x.account + "/" + x.tktId).toStdString());
        EXPECT_EQ(x.tktId, y.tktId);
        EXPECT_EQ(x.account, y.account);
        for (const auto &[u, v] : {std::pair{x.currentPrice, y.currentPrice}, {x.floatingPL, y.floatingPL},
                                   {x.totalPL, y.totalPL}, {x.openValue, y.openValue},
                                   {x.currentValue, y.currentValue}, {x.openConvRate, y.openConvRate},
                                   {x.sl, y.sl}, {x.tp, y.tp}})
            EXPECT_EQ(u, v);
        // Only the presence of the order is compared; its two prices are already covered by sl and
        // tp above.
        EXPECT_EQ(x.closingOrder.has_value(), y.closingOrder.has_value());
    }
    for (const QString &login : books.accounts) {
        SCOPED_TRACE(("figures of " + login).toStdString());
        const mds::AccountInfo *x = books.subject.getAccountInfo(login);
        const mds::AccountInfo *y = books.reference.getAccountInfo(login);
        // An ASSERT, because both pointers are dereferenced right after it.
        ASSERT_TRUE(x && y);
        const mds::AcctValueCalculated &c = x->calculated;
        const mds::AcctValueCalculated &d = y->calculated;
        for (const auto &[u, v] : {std::pair{c.equity, d.equity}, {c.floatingPL, d.floatingPL}, {c.totalPL, d.totalPL},
                                   {c.freeMargin, d.freeMargin}, {c.marginLevel, d.marginLevel},
                                   {c.currentValue, d.currentValue}})
            EXPECT_EQ(u, v);
        EXPECT_EQ(c.netQtyBySecType, d.netQtyBySecType);
        EXPECT_EQ(c.currentValueBySecType, d.currentValueBySecType);
    }
}

struct Case {
    const char *name;
    int serverKind;
    unsigned seed;
    int symbolsUsed;
    std::function<void(Books &, Mix &)> steps;
};

// The order of the three lists matters. Closing orders come first because the ticket step looks
// them up as it stores each ticket; the net list comes last, so it meets positions that already
// hold tickets.
void signInOrder(Books &books, Mix &mix, int tickets, int nets)
{
    // On MetaTrader kinds tickets use only the first five symbols, which leaves out the unquoted
    // USD/CHF, and the kind doubles as mtVersion, so 4 or 5 gives them a swap. The own server
    // draws from seven symbols and passes 0, which leaves the swap at zero.
    const auto list = mix.tickets(books, tickets, books.kind >= 1 ? 5 : int(books.symbols.size()) - 1,
                                  books.kind >= 1 ? books.kind : 0);
    books.orders(mix.closingOrders(list));
    books.tickets(list, true);
    books.nets(mix.nets(books, nets, int(books.symbols.size()) - 1), true);
}

void restatements(Books &books, Mix &mix)
{
    for (int round = 0; round < 6; ++round) {
        // A pushed restatement: the records of one symbol of one account.
        auto list = mix.nets(books, 1 + mix.pick(3), int(books.symbols.size()));
        // Only account and symbol are made equal. Each record keeps its own kind and figures, so
        // two records of one restatement can be of the same kind. The first pass assigns the front
        // record to itself, which changes nothing.
        for (auto &np : list) {
            np.account = list.front().account;
            np.symbol = list.front().symbol;
            np.symbolCode = list.front().symbolCode;
        }
        books.nets(list, false);
        // Falls between the net records and the tickets, so the tickets of a round arrive at a
        // price that may have moved.
        books.quote(mix.pick(int(books.symbols.size())), 0.001);
        // The ids are 500 to 502 (3 + 3 / 4 = 3 values), clear of the sign-in ids, which end at 62
        // for 50 tickets. Over six rounds they repeat, so later rounds can update or delete
        // tickets pushed earlier.
        books.tickets(mix.tickets(books, 3, int(books.symbols.size()), books.kind >= 1 ? books.kind : 0, 500), false);
    }
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Case. Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class PositionListsTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(PositionListsTest, FiguresEqualTheItemByItemRule)
{
    const Case &c = GetParam();
    Books books(c.serverKind);
    Mix mix(c.seed);
    c.steps(books, mix);
    expectSameBooks(books);
}

// Each row has its own seed, so no two cases run on the same draws, and a failing case can be
// repeated by its name alone.
const Case kCases[] = {
    {"ownTicketsThenNetList", 0, 1, 7, [](Books &b, Mix &m) { signInOrder(b, m, 60, 40); }},
    {"ownNetListThenTickets", 0, 2, 7,
     [](Books &b, Mix &m) {
         // The reverse of signInOrder: the tickets arrive at positions already built from net
         // records, and no closing orders are loaded.
         b.nets(m.nets(b, 40, 7), true);
         b.tickets(m.tickets(b, 60, 7, 0), true);
     }},
    {"ownNetListAgainAfterQuotes", 0, 3, 8,
     [](Books &b, Mix &m) {
         signInOrder(b, m, 80, 50);
         // The moves cycle through -0.01, 0 and +0.01. Index 5, USD/CHF, gets +0.01 and so leaves
         // its zero quote before the second net list comes in.
         for (int i = 0; i < 8; ++i)
             b.quote(i, 0.01 * (i % 3 - 1));
         b.nets(m.nets(b, 50, 8), true);
     }},
    {"ownPushedRestatements", 0, 4, 8,
     [](Books &b, Mix &m) {
         signInOrder(b, m, 50, 30);
         restatements(b, m);
     }},
    {"ownEmptyNetList", 0, 5, 7,
     [](Books &b, Mix &m) {
         signInOrder(b, m, 30, 20);
         b.nets({}, true);
     }},
    // A ticket that names its symbol two ways moves its position's key each time it goes back.
    {"ownTicketNamedTwoWays", 0, 6, 7,
     [](Books &b, Mix &m) {
         auto list = m.tickets(b, 30, 7, 0);
         list[3].symbol = b.symbols[0];
         list[3].symbolCode = QStringLiteral("EUR-USD");
         // Overrides a DEL the generator may have drawn, as a delete would not be stored and the
         // two names would go untested.
         list[3].method = mds::Method::NA;
         b.tickets(list, true);
         b.nets(m.nets(b, 20, 7), true);
     }},
    {"mt5TicketsThenNetList", 5, 7, 7, [](Books &b, Mix &m) { signInOrder(b, m, 60, 40); }},
    {"mt5PushedRestatements", 5, 8, 8,
     [](Books &b, Mix &m) {
         signInOrder(b, m, 50, 30);
         restatements(b, m);
     }},
    {"mt4TicketsThenNetList", 4, 9, 7, [](Books &b, Mix &m) { signInOrder(b, m, 60, 40); }},
};

// The case name becomes part of the test name, so it must be unique within kCases and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(MixedAccounts, PositionListsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
