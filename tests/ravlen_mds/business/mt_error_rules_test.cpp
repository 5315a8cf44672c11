#include "ravlen_mds/business/dispatch_sim_session.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/halvex_mt_err_code.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/mt_basic_biz_handler.h>
#include <ravlen_mds/business/symbol_dict.h>

#include <gtest/gtest.h>

#include <array>
#include <map>

using namespace mds;
using testsupport::DispatchRecordingHandler;
using testsupport::DispatchSimSession;

namespace {

// What the bridge table does with a code: re-login, forced logout everywhere, forced logout
// only for a refused re-login. Every code not listed does nothing but its log line.
enum class Act { reLogin, forceLogout, forceLogoutOnReLogin };

const std::map<qint64, Act> kActingCodes = {
    {3, Act::reLogin},                // NOTREADY
    {7, Act::reLogin},                // MSG_WRONGVALUE, with the table's text in its description
    {10, Act::forceLogoutOnReLogin},  // USER_TEMPBLOCK
    {13, Act::forceLogout},           // PWDISCHNAGED
    {14, Act::forceLogout},           // USERISDELETED
    {15, Act::forceLogout},           // DISABLED_ACCOUNT
    {19, Act::forceLogoutOnReLogin},  // MT_INVALIDBRASKPWD
};

// Codes the own server's table acts on but the bridges do not know: session token, data not
// ready, the certificate rejects, and one nobody knows.
const qint64 kForeignCodes[] = {16, 17, 33, 106004, 120, 121, 122, 123, 124, 125, 999999};

std::vector<qint64> everyBridgeCode()
{
    std::vector<qint64> codes;
    for (int i = 0; i <= int(HalvexMTErrCode::VOL_BIGGERTHANTARGET); ++i)
        codes.push_back(code(HalvexMTErrCode(i)));
    codes.insert(codes.end(), std::begin(kForeignCodes), std::end(kForeignCodes));
    return codes;
}

Json bridgeReject(qint64 code, const QString &desc, const Json &reference = {{"MT", "QReq"}})
{
    return Json{{"MT", "Reject"}, {"ReferenceMsg", reference}, {"ErrInfo", {{"EC", code}, {"Desc", desc.toStdString()}}}};
}

class BridgeErrorTable : public ::testing::TestWithParam<int>
{
};

} // namespace

// Every code of the bridge table, and the own server's acting codes, through the real bridge
// dispatcher signed in to the simulated bridge: as an inbound reject, as a refused re-login
// and as another refused request.
TEST_P(BridgeErrorTable, EveryCodeActsByTheBridgeRules)
{
    DispatchSimSession session(0, GetParam());
    ASSERT_TRUE(session.signIn());
    session.app.calls.clear();
    BasicBizHandler &dispatcher = session.dispatcher();
    ASSERT_EQ(dispatcher.mtVer(), GetParam());
    std::size_t initDones = 1;

    enum class Via { socket, reLoginReply, otherReply };
    for (const qint64 code : everyBridgeCode()) {
        const HalvexMTErrCode value = halvexMTErrCodeFrom(code);
        const QString desc = value == HalvexMTErrCode::UNKNOWN_ERR && code != 1 ? QStringLiteral("foreign")
                                                                                 : description(value);
        const auto acting = kActingCodes.find(code);
        for (const Via via : {Via::socket, Via::reLoginReply, Via::otherReply}) {
            SCOPED_TRACE(::testing::Message() << "code " << code << " via " << int(via));
            session.app.calls.clear();
            session.app.abnormal.clear();
            const Json reject = bridgeReject(code, desc);
            if (via == Via::socket) {
                dispatcher.onWebsocketData(QString::fromStdString(reject.dump()));
            } else {
                const Json context = {{"request", "{}"},
                                      {"response", reject},
                                      {"reqFrom", via == Via::reLoginReply ? "re-login" : "queryTickets"}};
                dispatcher.dealWithErrInfo(HalvexErrInfo::fromHalvexMT(reject["ErrInfo"]), context, std::nullopt,
                                           QStringLiteral("restData"));
            }

            QStringList expected;
            if (via == Via::socket && code != 5)
                expected << QStringLiteral("onRejectData:%1").arg(code);
            const bool forced = acting != kActingCodes.end()
                && (acting->second == Act::forceLogout
                    || (acting->second == Act::forceLogoutOnReLogin && via == Via::reLoginReply));
            if (forced)
                expected << QStringLiteral("forceLogout:%1").arg(code);
            const bool reLogin = acting != kActingCodes.end() && acting->second == Act::reLogin;
            EXPECT_EQ(session.app.calls, expected);
            EXPECT_EQ(session.app.logged(QStringLiteral("received an ErrInfo(code:%1,").arg(code), true), code != 0);
            EXPECT_EQ(session.biz->api()->reLoginInProgress(), reLogin);
            // The re-login runs to its end before the next code, so every code meets a signed-in link.
            if (reLogin) {
                ASSERT_TRUE(session.advanceUntilStep(LoginInitSequences::InitDone, ++initDones));
            }
        }
    }
    EXPECT_EQ(dispatcher.status(), ConnectionStatus::loginDone);
}

INSTANTIATE_TEST_SUITE_P(Bridges, BridgeErrorTable, ::testing::Values(4, 5),
                         [](const auto &info) { return info.param == 4 ? std::string("Mt4") : std::string("Mt5"); });

// The bridge's token error is told by its description alone, and no session error signs in
// again while the link is down.
TEST(BridgeErrorRules, WrongValueSignsInAgainOnlyWithTheTableText)
{
    struct Case {
        const char *name;
        QString desc;
        bool linkDown;
        bool reLogin;
    };
    const Case cases[] = {
        {"tableText", QStringLiteral("Message has wrong value or missing something."), false, true},
        {"tableTextInside", QStringLiteral("Tok: Message has wrong value or missing something. (login)"), false, true},
        {"otherText", QStringLiteral("wrong value"), false, false},
        {"noText", QString(), false, false},
        {"linkDown", QStringLiteral("Message has wrong value or missing something."), true, false},
    };
    for (const int kind : {4, 5}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << "MT" << kind << " " << c.name);
            DispatchSimSession session(0, kind);
            ASSERT_TRUE(session.signIn());
            if (c.linkDown)
                session.dispatcher().setStatus(ConnectionStatus::disconnected);
            Json reject = bridgeReject(7, c.desc);
            if (c.desc.isNull())
                reject["ErrInfo"].erase("Desc");
            session.dispatcher().onWebsocketData(QString::fromStdString(reject.dump()));
            EXPECT_EQ(session.biz->api()->reLoginInProgress(), c.reLogin);
            if (c.reLogin) {
                EXPECT_TRUE(session.advanceUntilStep(LoginInitSequences::InitDone, 2));
            }
        }
    }
}

namespace {

// The bare dispatchers, their log lines and quotes recorded.
class QuoteRecorder final : public DispatchRecordingHandler
{
public:
    void onRawMarketData(const MarketData &quote) override { seen.push_back(quote); }
    std::vector<MarketData> seen;
};

struct Bare
{
    Bare()
    {
        const Json list = {{"ConSymbolAry", Json::array({{{"sym", "EURUSD"}, {"digits", 5}, {"contract_size", 100000}},
                                                         {{"sym", "GBPUSD"}, {"digits", 5}, {"contract_size", 100000}}})},
                           {"SymbolsQuote", Json::object()}};
        mt4._parseSymListDict(list);
    }
    SymbolDict dict;
    QuoteRecorder app;
    Mt4BasicBizHandler mt4{nullptr, &app, false, nullptr, 0, nullptr, &dict};
    MTBasicBizHandler mt5{5, nullptr, &app, false, nullptr, 0, nullptr, &dict};
};

} // namespace

// MT4 answers its heartbeat and echo with "unsupported" rejects; those stay out of the error
// log there, and only those.
TEST(BridgeErrorRules, Mt4KeepsItsHeartbeatRejectsOutOfTheLog)
{
    struct Case {
        const char *name;
        int code;
        Json reference;
        bool quietOnMt4;
    };
    const Case cases[] = {
        {"ping", 5, {{"MT", "ping"}}, true},
        {"echo", 5, {{"MT", "Echo"}}, true},
        {"pingAsText", 5, R"({"MT":"ping"})", true},
        {"echoAsText", 5, R"({"Tok":"x","MT":"Echo"})", true},
        {"otherReference", 5, {{"MT", "QReq"}}, false},
        {"otherText", 5, R"({"MT":"pong"})", false},
        {"pingRefusedOtherwise", 2, {{"MT", "ping"}}, false},
        {"noReference", 5, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bare bare;
        Json reject = bridgeReject(c.code, QStringLiteral("Unsupported message type."), c.reference);
        if (c.reference.is_null())
            reject.erase("ReferenceMsg");
        EXPECT_EQ(bare.mt4._isQuietWsMsg(reject), c.quietOnMt4);
        EXPECT_FALSE(bare.mt5._isQuietWsMsg(reject));
        const QString text = QString::fromStdString(reject.dump());
        const QString line = QStringLiteral("received an ErrInfo(code:%1,").arg(c.code);
        bare.mt4.onWebsocketData(text);
        EXPECT_EQ(bare.app.logged(line, true), !c.quietOnMt4);
        bare.app.abnormal.clear();
        bare.mt5.onWebsocketData(text);
        EXPECT_TRUE(bare.app.logged(line, true));
    }
}

// MT4 quotes carry no day statistics; its dispatcher keeps them per symbol and day from the bids.
TEST(Mt4DayBlock, QuotesCarryTheDayComputedFromTheBids)
{
    const qint64 day = 20000LL * 86400;  // a day boundary in the quotes' seconds
    struct Step {
        const char *symbol;
        Json bid;
        Json time;  // null: no "t"
        std::optional<std::array<double, 4>> ohlc;  // none: the quote has no day block
    };
    const Step steps[] = {
        {"EURUSD", 1.1, day + 10, std::array<double, 4>{1.1, 1.1, 1.1, 1.1}},
        {"EURUSD", 1.2, day + 20, std::array<double, 4>{1.1, 1.2, 1.1, 1.2}},
        {"EURUSD", 1.05, day + 86399, std::array<double, 4>{1.1, 1.2, 1.05, 1.05}},
        {"GBPUSD", 1.3, day + 30, std::array<double, 4>{1.3, 1.3, 1.3, 1.3}},  // its own statistic
        {"EURUSD", 0, day + 40, std::nullopt},                                  // a zero bid is no price
        {"EURUSD", 1.15, day + 50, std::array<double, 4>{1.1, 1.2, 1.05, 1.15}},
        {"EURUSD", 1.4, day + 86400, std::array<double, 4>{1.4, 1.4, 1.4, 1.4}},  // the next day starts afresh
        {"EURUSD", 1.45, nullptr, std::array<double, 4>{1.45, 1.45, 1.45, 1.45}}, // no time: day 0, afresh
        {"EURUSD", 1.35, 0, std::array<double, 4>{1.45, 1.45, 1.35, 1.35}},        // a zero time is day 0 too
    };
    Bare bare;
    for (const Step &s : steps) {
        SCOPED_TRACE(::testing::Message() << s.symbol << " " << s.bid.dump() << " " << s.time.dump());
        Json q = {{"s", s.symbol}, {"b", s.bid}, {"a", 1.6}};
        if (!s.time.is_null())
            q["t"] = s.time;
        const QString text = QString::fromStdString(Json{{"MT", "Q"}, {"Q", q}}.dump());
        bare.app.seen.clear();
        bare.mt4.onWebsocketData(text);
        ASSERT_EQ(bare.app.seen.size(), 1u);
        const MarketData &quote = bare.app.seen.front();
        if (!s.ohlc) {
            EXPECT_FALSE(quote.dayOpen || quote.dayHigh || quote.dayLow || quote.dayClose);
            continue;
        }
        const std::optional<double> got[] = {quote.dayOpen, quote.dayHigh, quote.dayLow, quote.dayClose};
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(got[i]) << i;
            EXPECT_DOUBLE_EQ(*got[i], (*s.ohlc)[std::size_t(i)]) << i;
        }

        // The MetaTrader 5 bridge sends its own day block; nothing is made up for it.
        bare.app.seen.clear();
        bare.mt5.onWebsocketData(text);
        ASSERT_EQ(bare.app.seen.size(), 1u);
        EXPECT_FALSE(bare.app.seen.front().dayOpen);
    }
    EXPECT_EQ(bare.mt4.mt4DayStats.size(), 2);
}

// A quote of a symbol outside the list is still dropped, whatever its day block.
TEST(Mt4DayBlock, UnknownSymbolsAreStillDropped)
{
    Bare bare;
    bare.mt4.onWebsocketData(QStringLiteral(R"({"MT":"Q","Q":{"s":"XAUUSD","b":2000.5,"t":100}})"));
    EXPECT_TRUE(bare.app.seen.empty());
}

namespace {

class ExecRecorder final : public DispatchRecordingHandler
{
public:
    void onExecutionData(const ExecutionAllData &data) override { executions.push_back(data); }
    std::vector<ExecutionAllData> executions;
};

} // namespace

// On MT4 the deleted pending order of a record is a fill only when its position lives on;
// alone it is a cancel, and with a closed position it stays a deletion.
TEST(Mt4Executions, PendingOrderDeletionIsACancelUnlessItBecameAPosition)
{
    const Json pending = {{"order", 501}, {"login", 51001}, {"symbol", "EURUSD"}, {"cmd", 2},
                          {"volume", 100}, {"open_price", 1.08}, {"open_time", 1765700000}, {"close_time", 0}};
    Json opened = pending;
    opened["cmd"] = 0;
    Json closed = opened;
    closed["close_time"] = 1765700100;
    struct Case {
        const char *name;
        const char *method;
        Json record;
        Method orderMethod;
        std::optional<ExecType> execType;  // none: as the record reads it
    };
    const Case cases[] = {
        {"pendingCancelled", "DEL", pending, Method::DEL, std::nullopt},
        {"pendingFilled", "PUT", opened, Method::NEW, ExecType::PendingNew},
        {"pendingFilledAsNew", "POST", opened, Method::NEW, ExecType::PendingNew},
        {"positionClosed", "DEL", closed, Method::DEL, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SymbolDict dict;
        ExecRecorder app;
        Mt4BasicBizHandler mt4{nullptr, &app, false, nullptr, 0, nullptr, &dict};
        mt4.setAccount(QStringLiteral("51001"));
        // The account block as the bridge sends it with every execution.
        const Json message = {{"MT", "ExecRp"},
                              {"Method", c.method},
                              {"UserInfo", {{"login", "51001"}, {"balance", 10000.0}, {"enable", 1}, {"credit", 0},
                                            {"enable_read_only", 0}}},
                              {"ConGroup", {{"group", "demo"}, {"currency", "USD"}}},
                              {"MarginInfo", {{"margin", 0.0}}},
                              {"TradeRecord", c.record}};
        mt4.onWebsocketData(QString::fromStdString(message.dump()));
        ASSERT_EQ(app.executions.size(), 1u) << app.abnormal.join('\n').toStdString();
        ASSERT_TRUE(app.executions.front().order);
        const Order &order = *app.executions.front().order;
        EXPECT_EQ(order.method, c.orderMethod);
        if (c.execType) {
            EXPECT_EQ(order.execType, *c.execType);
        } else {
            EXPECT_NE(order.execType, ExecType::PendingNew);
        }
    }
}
