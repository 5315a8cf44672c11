// MetaTrader bridge request forms, byte for byte, and the requests refused before sending.
#include "ravlen_mds/business/halvex_client_api.h"

#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/business/trade_history_request.h"
#include "ravlen_mds/util/clock.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

namespace mds {
namespace {

// lotMultiplier: the bridge's volume unit in quantity (MetaTrader 4: a hundredth of a lot).
SymbolPtr symbolOf(const QString &code, double contractSize, double lotMultiplier = 1)
{
    // The lot size equals the contract size, so with a contract size of 100000 a quantity of
    // 100000 is one lot.
    auto symbol = std::make_shared<Symbol>();
    symbol->code = code;
    symbol->contractSize = contractSize;
    symbol->lotSize = contractSize;
    symbol->lotMultiplier = lotMultiplier;
    return symbol;
}

// Stops right after "trade":, so that a case adds its trade object and "}}" closes RequestInfo and
// the message. The txTime is the time at which the manual clock starts; a different start breaks
// every form below.
const QString kHead = QStringLiteral(
    R"({"MT":"OrdReq","Tok":"tok1","RequestInfo":{"txTime":"20241203-10:00:00.000","login":1001,"trade":)");

class MtClientApiTest : public ::testing::Test
{
protected:
    MtClientApiTest()
    {
        // The clock has to be in place before a request is built, because the time goes into its
        // text. The login is held as text but written into the message as a number.
        clock.install();
        api.loginInfo().token = QStringLiteral("tok1");
        api.loginInfo().login = QStringLiteral("1001");
    }
    ManualClock clock;
    // Every pointer is null: the tests only build texts or expect a refusal, so no connection is
    // needed.
    MtClientApi api{nullptr, nullptr, nullptr, false, nullptr, nullptr};
    // One lot is 100000, so a hundredth of it is 1000 and a ten-thousandth is 10, the units in
    // which the two MetaTrader versions count a close.
    const SymbolPtr eurusd = symbolOf(QStringLiteral("EURUSD"), 100000, 1000);
    const SymbolPtr eurusdMt5 = symbolOf(QStringLiteral("EURUSD"), 100000, 10);
};

TEST_F(MtClientApiTest, TradeForms)
{
    // A change names its ticket in clOrdId, a deletion in origClOrdId.
    Order replace;
    replace.clOrdId = QStringLiteral("4711");
    replace.px = 1.2345;
    replace.sl = 1.2;
    replace.tp = 100;
    Order cancel;
    cancel.account = QStringLiteral("1001");
    cancel.origClOrdId = QStringLiteral("4712");

    struct Case {
        const char *name;
        MtClientApi::MtRequestText request;
        const char *trade;
    };
    // The comparison covers key order and number format: volumes are whole numbers, while prices
    // keep a decimal, as in 100.0. A market order leaves out a stop of 0, a pending order writes
    // it as 0.0. A ticket as last argument turns a market order into a close: 200000 / 1000 = 200
    // units, 50000 / 1000 = 50 and, on MetaTrader 5, 500 / 10 = 50. For pending orders the last
    // flag chooses stop over limit, which moves cmd from 2 and 3 to 4 and 5.
    const Case cases[] = {
        {"market buy", api.marketOrderText("1001", OrderSide::buy, eurusd, 100000, 0, 0, {}),
         R"({"volume":1,"type":66,"cmd":0,"symbol":"EURUSD"})"},
        {"market sell with stops", api.marketOrderText("1001", OrderSide::sell, eurusd, 300000, 1.05, 1.25, {}),
         R"({"volume":3,"sl":1.05,"tp":1.25,"type":66,"cmd":1,"symbol":"EURUSD"})"},
        // A close counts the bridge's volume units (MetaTrader 4 hundredths, 5 ten-thousandths
        // of a lot), which the bridge's echo of it reads back; opens count whole lots.
        {"market close", api.marketOrderText("1001", OrderSide::sell, eurusd, 200000, 1.1, 0, "12345"),
         R"({"volume":200,"sl":1.1,"type":70,"order":12345})"},
        {"half a lot closed, MetaTrader 4", api.marketOrderText("1001", OrderSide::sell, eurusd, 50000, 0, 0, "12345"),
         R"({"volume":50,"type":70,"order":12345})"},
        {"a small close, MetaTrader 5", api.marketOrderText("1001", OrderSide::buy, eurusdMt5, 500, 0, 0, "7"),
         R"({"volume":50,"type":70,"order":7})"},
        {"buy limit", api.pendingOrderText("1001", OrderSide::buy, eurusd, 100000, 1.1, 0, 0, false),
         R"({"type":67,"cmd":2,"symbol":"EURUSD","volume":1,"price":1.1,"sl":0.0,"tp":0.0,"expiration":0})"},
        {"sell limit", api.pendingOrderText("1001", OrderSide::sell, eurusd, 100000, 1.3, 1.4, 1.2, false),
         R"({"type":67,"cmd":3,"symbol":"EURUSD","volume":1,"price":1.3,"sl":1.4,"tp":1.2,"expiration":0})"},
        {"buy stop", api.pendingOrderText("1001", OrderSide::buy, eurusd, 100000, 1.3, 0, 0, true),
         R"({"type":67,"cmd":4,"symbol":"EURUSD","volume":1,"price":1.3,"sl":0.0,"tp":0.0,"expiration":0})"},
        {"sell stop", api.pendingOrderText("1001", OrderSide::sell, eurusd, 100000, 1.0, 0, 0, true),
         R"({"type":67,"cmd":5,"symbol":"EURUSD","volume":1,"price":1.0,"sl":0.0,"tp":0.0,"expiration":0})"},
        {"modify", api.replaceOrderText("1001", replace),
         R"({"type":71,"order":4711,"price":1.2345,"expiration":0,"sl":1.2,"tp":100.0})"},
        {"delete", api.cancelOrderText(cancel), R"({"type":72,"order":4712})"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.request.ok) << c.name << ": " << c.request.error.toStdString();
        EXPECT_EQ(c.request.text, kHead + QString::fromUtf8(c.trade) + QStringLiteral("}}")) << c.name;
    }
}

TEST_F(MtClientApiTest, SymbolNameIsEscaped)
{
    // A quotation mark in the name would end the JSON text early if it were written as it is.
    const auto odd = symbolOf(QStringLiteral("EU\"R"), 1);
    const auto request = api.marketOrderText("1001", OrderSide::buy, odd, 1, 0, 0, {});
    ASSERT_TRUE(request.ok);
    EXPECT_TRUE(request.text.contains(QStringLiteral(R"("symbol":"EU\"R")")));
}

TEST_F(MtClientApiTest, VolumeRounding)
{
    struct Case {
        double qty, contractSize;
        std::optional<qint64> volume;
    };
    // Volumes are cut to whole lots: 250 / 100 gives 2 and 199999 / 100000 gives 1. In binary 0.29
    // / 0.01 comes out just below 29, so a plain cut would give 28; the expected 29 demands a
    // small tolerance. Less than one lot, a negative quantity and a contract size of 0 give no
    // volume.
    const Case cases[] = {
        {0.29, 0.01, 29},  {250, 100, 2},    {100000, 100000, 1}, {199999, 100000, 1},
        {0.5, 1, std::nullopt}, {0, 1, std::nullopt}, {5, 0, std::nullopt}, {-100, 100, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MtClientApi::mtVolume(c.qty, c.contractSize), c.volume) << c.qty << " / " << c.contractSize;
}

TEST_F(MtClientApiTest, RefusedLocally)
{
    // Tickets are written as bare numbers, so only digits may pass; this text would otherwise add
    // a field of its own to the message.
    Order badReplace;
    badReplace.clOrdId = QStringLiteral("4711,\"x\":1");
    Order badCancel;
    badCancel.account = QStringLiteral("1001");
    badCancel.origClOrdId = QStringLiteral("abc");
    // An open needs a whole lot, so 1000 of 100000 is too little. A close needs one unit of 1000,
    // so 500 is too little here, although the MetaTrader 5 symbol above accepts it.
    const struct {
        const char *name;
        MtClientApi::MtRequestText request;
    } cases[] = {
        {"side neither buy nor sell", api.marketOrderText("1001", OrderSide::na, eurusd, 100000, 0, 0, {})},
        {"less than one lot", api.marketOrderText("1001", OrderSide::buy, eurusd, 1000, 0, 0, {})},
        {"close below the volume unit", api.marketOrderText("1001", OrderSide::sell, eurusd, 500, 0, 0, "12345")},
        {"no contract size", api.pendingOrderText("1001", OrderSide::buy, symbolOf("X", 0), 5, 1, 0, 0, false)},
        {"no symbol", api.marketOrderText("1001", OrderSide::buy, nullptr, 100000, 0, 0, {})},
        {"login with text", api.marketOrderText("1001,\"login\":2", OrderSide::buy, eurusd, 100000, 0, 0, {})},
        {"ticket with text", api.marketOrderText("1001", OrderSide::buy, eurusd, 100000, 0, 0, "12a")},
        {"order with json", api.replaceOrderText("1001", badReplace)},
        {"order with letters", api.cancelOrderText(badCancel)},
        {"tickets for bad date", api.ticketsQueryText("1001", "1970-xx-02")},
        {"tickets for text login", api.ticketsQueryText("demo", "1970/01/02")},
    };
    // A refusal carries a reason and no text, so a caller that overlooks ok has no half-built
    // message to send.
    for (const auto &c : cases) {
        EXPECT_FALSE(c.request.ok) << c.name;
        EXPECT_FALSE(c.request.error.isEmpty()) << c.name;
        EXPECT_TRUE(c.request.text.isEmpty()) << c.name;
    }
}

TEST_F(MtClientApiTest, HistoryDayRanges)
{
    // The range ends with the last second of the given day: 2 * 86400 - 1 = 172799.
    EXPECT_EQ(api.ticketsQueryText("1001", "1970/01/02").text,
              R"({"MT":"TradeHisReq","Tok":"tok1","TradeHisReq":{"login":1001,"days":1,"to":172799,"query_criteria":"open"}})");

    const QDateTime end = QDateTime::fromSecsSinceEpoch(1733220000, Qt::UTC);
    struct Case {
        qint64 spanSeconds;
        qint64 days;
    };
    // Ten days ask for 12, and five seconds more still ask for 12, so a started day is not rounded
    // up. An hour, an empty span and an end before the start all ask for 3.
    for (const Case c : {Case{3600, 3}, Case{0, 3}, Case{-86400 * 2, 3}, Case{86400 * 10, 12}, Case{86400 * 10 + 5, 12}}) {
        TradeHistoryRequest request;
        // Only the first account goes into the request.
        request.acctList = QStringList{QStringLiteral("1001"), QStringLiteral("1002")};
        request.startTime = end.addSecs(-c.spanSeconds);
        request.endTime = end;
        EXPECT_EQ(api.tradeHistoryQueryText(request).text,
                  QStringLiteral(R"({"MT":"TradeHisReq","Tok":"tok1","TradeHisReq":{"login":1001,"days":%1,"to":1733220000,"query_criteria":"closed"}})")
                      .arg(c.days))
            << c.spanSeconds;
    }
    // A request with nothing filled in is refused.
    EXPECT_FALSE(api.tradeHistoryQueryText(TradeHistoryRequest{}).ok);
}

TEST_F(MtClientApiTest, UnsupportedQueriesSendNothing)
{
    bool done = false;
    // The body uses EXPECT only, because ASSERT contains a plain return, which a coroutine does
    // not allow. The lambda is kept in a variable since its captures must outlive the running
    // coroutine.
    auto run = [&]() -> QCoro::Task<> {
        const RequestResult orders = co_await api.queryOpenOrders(QStringLiteral("1001"));
        const RequestResult positions = co_await api.queryNetPosition(QStringLiteral("1001"));
        EXPECT_FALSE(orders.ok);
        EXPECT_EQ(orders.message, QStringLiteral("MT doesn't support queryOpenOrders"));
        EXPECT_FALSE(positions.ok);
        EXPECT_EQ(positions.message, QStringLiteral("MT doesn't support queryNetPosition"));
        // A quantity of 1000 is below one lot, so the order is refused while its text is built and
        // the reply stays empty.
        const RequestResult refused = co_await api.placeMarketOrder(
            QStringLiteral("1001"), {}, OrderSide::buy, eurusd, {}, 1000, 0, 0, 0, ExecInst{}, {}, TicketType::na,
            TimeInForce::na);
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.reply.empty());
        done = true;
    };
    QCoro::waitFor(run());
    // Shows that the coroutine ran to its end; without this, checks that were never reached would
    // count as passed.
    EXPECT_TRUE(done);
}

} // namespace
} // namespace mds
