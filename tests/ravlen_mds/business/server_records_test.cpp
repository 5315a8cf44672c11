/*
 * Builds small JSON objects in memory and checks the records read from them, along with the text
 * that some of those records write back. Input goes to static readers such as EnclosedMsg::from,
 * Event::fromList and ReqConfirmInfo::fromJson, and the resulting fields are then compared.
 * Unsuitable input has two outcomes that callers must tell apart: an envelope that does not apply
 * gives an empty result, while a value of the wrong type or layout throws ReadError. Event reading
 * also needs a SymbolDict filled beforehand, because symbol codes are resolved to shared Symbol
 * objects while reading.
 */
#include "ravlen_mds/business/action_type.h"
#include "ravlen_mds/business/enclosed_msg.h"
#include "ravlen_mds/business/event.h"
#include "ravlen_mds/business/order_tag_type.h"
#include "ravlen_mds/business/req_confirm_info.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/util/read_error.h"

#include <gtest/gtest.h>

using namespace mds;

namespace {

// Wraps an inner value in the envelope that EnclosedMsg::from expects. Login is the number 1001,
// which becomes the account text when the inner account is empty. inner is a Json rather than an
// object type, so a test can also pass a bare string.
Json enclosed(Json inner, const char *txTime = "20240102-03:04:05.678")
{
    return Json{{"MT", "EnclosedMsg"}, {"Login", 1001}, {"txTime", txTime}, {"EnclosedMsg", std::move(inner)}};
}

} // namespace

TEST(EnclosedMsg, ReadsAndShiftsByServerOffset)
{
    // The offset is in minutes and is subtracted: 480 minutes are 8 hours, so 03:04:05.678 on 2
    // January becomes 19:04:05.678 on 1 January, crossing the date line of midnight.
    const auto msg = EnclosedMsg::from(enclosed({{"acct", "A7"}, {"id", "9"}, {"event", "BulkClose"}, {"msg", "all 1"}}), 480);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->account, "A7");
    EXPECT_EQ(msg->time, QDateTime(QDate(2024, 1, 1), QTime(19, 4, 5, 678), Qt::UTC));
    // The text carries the shifted time, not the received one, and the comparison also fixes the
    // order of the keys.
    EXPECT_EQ(msg->toString(),
              R"({"acct":"A7","id":"9","event":"BulkClose","msg":"all 1","txTime":"20240101-19:04:05.678"})");
}

TEST(EnclosedMsg, FallsBackAndRejects)
{
    // Empty inner account: the message's login.
    const auto fromLogin = EnclosedMsg::from(enclosed({{"acct", ""}, {"id", "1"}, {"event", "E"}}), 0);
    ASSERT_TRUE(fromLogin);
    EXPECT_EQ(fromLogin->account, "1001");

    // Slashes are dropped before parsing; an unknown time is not shifted.
    const auto slashed = EnclosedMsg::from(enclosed({{"id", "1"}, {"event", "E"}}, "2024/01/02-03:04:05"), 60);
    // With 60 minutes subtracted, 03:04:05 becomes 02:04:05. A time without a fraction is accepted
    // and has zero milliseconds.
    EXPECT_EQ(slashed->time, QDateTime(QDate(2024, 1, 2), QTime(2, 4, 5), Qt::UTC));
    const auto noTime = EnclosedMsg::from(enclosed({{"id", "1"}, {"event", "E"}}, ""), 60);
    EXPECT_EQ(noTime->time, Util::utc0());

    // A missing event, a missing id, an inner value that is not an object and a foreign MT all
    // give an empty result instead of an exception.
    EXPECT_FALSE(EnclosedMsg::from(enclosed({{"id", "1"}}), 0));
    EXPECT_FALSE(EnclosedMsg::from(enclosed({{"event", "E"}}), 0));
    EXPECT_FALSE(EnclosedMsg::from(enclosed("text"), 0));
    Json other = enclosed({{"id", "1"}, {"event", "E"}});
    other["MT"] = "Ack";
    EXPECT_FALSE(EnclosedMsg::from(other, 0));
    // A time that is present but laid out differently is an error, unlike an empty one: dashes
    // inside the date are not dropped the way slashes are.
    EXPECT_THROW(EnclosedMsg::from(enclosed({{"id", "1"}, {"event", "E"}}, "2024-01-02 03:04:05"), 0), ReadError);
}

TEST(EnclosedMsg, ToStringStaysValidJsonWhateverTheTexts)
{
    EnclosedMsg msg;
    msg.account = QStringLiteral("a\"b");
    msg.id = QStringLiteral("x\\");
    msg.event = QStringLiteral("line\nbreak");
    // Written without escaping, this text would close both the string and the object, and
    // Json::parse would throw on what follows.
    msg.message = QStringLiteral("\"},\"acct\":\"evil");
    const Json parsed = Json::parse(msg.toString().toStdString());
    EXPECT_EQ(parsed["acct"], "a\"b");
    EXPECT_EQ(parsed["id"], "x\\");
    EXPECT_EQ(parsed["event"], "line\nbreak");
    EXPECT_EQ(parsed["msg"], "\"},\"acct\":\"evil");
    // The members are acct, id, event, msg and txTime. The time is written even though this
    // message never had one assigned.
    EXPECT_EQ(parsed.size(), 5u);
}

TEST(Event, KeepsTheSymbolAndChecksTheShape)
{
    SymbolDict dict;
    auto symbol = std::make_shared<Symbol>();
    symbol->code = QStringLiteral("EURUSD");
    dict._add(symbol);

    // Three shapes of entry: a full one with a known code and a summary nested in a summary, one
    // with an unknown code, and an empty object. Each still yields an event, so code using
    // Event::symbol has to allow for a null pointer.
    const Json reply = {{"EventList",
        {{{"type", "Close"},
          {"detail", {{"sym", "EURUSD"}, {"val", "1.5"}, {"status", 2}, {"side", 1}, {"opPx", 1.1},
                      {"TicketSummary", {{"swap", 0.5}, {"TicketSummary", Json::object()}}}}}},
         {{"detail", {{"sym", "NOPE"}}}},
         Json::object()}}};
    const std::vector<Event> events = Event::fromList(reply, dict);
    ASSERT_EQ(events.size(), 3u);
    // This compares pointers, so the event must share the dictionary's own Symbol rather than hold
    // an equal copy.
    EXPECT_EQ(events[0].symbol, symbol);
    EXPECT_EQ(events[1].symbol, nullptr);
    EXPECT_EQ(events[2].symbol, nullptr);
    EXPECT_TRUE(Event::fromList(Json::object(), dict).empty());

    // One value per entry has the wrong JSON type, at the top level, in detail or in either nested
    // summary. A status of 1.5 fails because a whole number is needed, and opQty as the text "3"
    // fails although val was accepted as text above.
    const Json bad[] = {
        {{"detail", "x"}},
        {{"detail", {{"sym", 5}}}},
        {{"detail", {{"status", 1.5}}}},
        {{"detail", {{"method", 3}}}},
        {{"detail", {{"opQty", "3"}}}},
        {{"detail", {{"TicketSummary", {{"SL", "1"}}}}}},
        {{"detail", {{"TicketSummary", {{"TicketSummary", 1}}}}}},
        {{"detail", {{"TicketSummary", {{"TicketSummary", {{"openPL", "x"}}}}}}}},
        {{"type", 1}},
    };
    for (const Json &entry : bad)
        EXPECT_THROW(Event::from(entry, dict), ReadError) << entry.dump();
    // An element that is not an object makes the whole list fail; it is not skipped.
    EXPECT_THROW(Event::fromList(Json{{"EventList", {1}}}, dict), ReadError);
}

TEST(ReqConfirmInfo, ReadsTradeAndFigures)
{
    // price arrives as text and sl as an integer, yet both must come out as doubles. credit,
    // manager and others are left out to show how absent fields behave.
    const Json map = {{"trade", {{"symbol", "XAUUSD"}, {"cmd", 0}, {"volume", 100}, {"price", "1.25"}, {"sl", 3},
                                 {"expiration", 0}, {"ie_deviation", 5}}},
                      {"balance", 1000}, {"login", 7}, {"group", "demo"}, {"prices0", 1.5}};
    const ReqConfirmInfo info = ReqConfirmInfo::fromJson(map);
    EXPECT_EQ(info.trade.symbol, "XAUUSD");
    EXPECT_EQ(info.trade.price, 1.25);
    EXPECT_EQ(info.trade.sl, 3.0);
    EXPECT_EQ(info.trade.tif, TimeInForce::GTC);
    EXPECT_EQ(info.balance, 1000.0);
    EXPECT_FALSE(info.credit);
    // Absent fields are written as null, and doubles keep a decimal point, so sl 3 comes back as
    // 3.0 while volume stays 100. tif is 1 although the input had no such key, because it is
    // derived from expiration.
    EXPECT_EQ(info.toJson().dump(),
              R"({"trade":{"symbol":"XAUUSD","orderby":null,"type":null,"volume":100,"crc":null,"price":1.25,)"
              R"("sl":3.0,"comment":null,"expiration":0,"cmd":0,"tp":null,"ie_deviation":5,"order":null,"tif":1},)"
              R"("balance":1000.0,"manager":null,"id":null,"time":null,"credit":null,"login":7,"prices0":1.5,)"
              R"("group":"demo","prices1":null})");

    EXPECT_THROW(ReqConfirmInfo::fromJson(Json::object()), ReadError);
    EXPECT_THROW(ReqConfirmInfo::fromJson(Json{{"trade", "x"}}), ReadError);
    // An empty trade is accepted by itself, as the next test shows, so this throw comes from login
    // being text instead of a number.
    EXPECT_THROW(ReqConfirmInfo::fromJson(Json{{"trade", Json::object()}, {"login", "7"}}), ReadError);
    EXPECT_THROW(ReqConfirmInfo::fromJson(Json{{"trade", {{"symbol", 1}}}}), ReadError);
}

// A missing expiration and an expiration of 0 both mean GTC, written as 1. A real value such as
// 1700000000 gives na, written as 0.
TEST(ReqConfirmInfo, TimeInForceFollowsExpiration)
{
    EXPECT_EQ(Trade::fromJson(Json::object()).tif, TimeInForce::GTC);
    EXPECT_EQ(Trade::fromJson(Json{{"expiration", 0}}).tif, TimeInForce::GTC);
    EXPECT_EQ(Trade::fromJson(Json{{"expiration", 1700000000}}).tif, TimeInForce::na);
    EXPECT_EQ(Trade::fromJson(Json{{"expiration", 1700000000}}).toJson()["tif"], 0);
}

// Numbers and numeric text both convert. Other text and null give nullopt rather than 0 or an
// exception, so an unreadable figure stays distinct from a real zero.
TEST(ReqConfirmInfo, ToDouble)
{
    EXPECT_EQ(ReqConfirmInfo::_toDouble("1.25"), 1.25);
    EXPECT_EQ(ReqConfirmInfo::_toDouble(3), 3.0);
    EXPECT_EQ(ReqConfirmInfo::_toDouble(2.5), 2.5);
    EXPECT_EQ(ReqConfirmInfo::_toDouble("abc"), std::nullopt);
    EXPECT_EQ(ReqConfirmInfo::_toDouble(Json()), std::nullopt);
}

TEST(SmallEnums, OrderTagAndActionTypes)
{
    struct Case { const char *text; OrderTagType tag; };
    // HV.ORD.USER still matches with digits after it, whereas RISK_OCO with a trailing space does
    // not. Matching is also case-sensitive: RAVLEN is rv5 but ravlen is na.
    for (const Case &c : {Case{"", OrderTagType::na}, Case{"HV.ORD.USER", OrderTagType::rv7},
                          Case{"HV.ORD.USER12345", OrderTagType::rv7}, Case{"RISK_OCO", OrderTagType::oco},
                          Case{"RAVLEN", OrderTagType::rv5}, Case{"ravlen", OrderTagType::na},
                          Case{"RISK_LIQUIDATION", OrderTagType::liquidation},
                          Case{"AUTO_HEDGING", OrderTagType::autoHedging}, Case{"RISK_OCO ", OrderTagType::na}})
        EXPECT_EQ(orderTagTypeFrom(QString::fromUtf8(c.text)), c.tag) << c.text;

    // The two enums number their values separately, so 1 is ticket in one and close in the other.
    // Numbers without a meaning, here 2 and -1, fall back to neutral, whose index is -1.
    EXPECT_EQ(actionTypeFrom(0), ActionType::order);
    EXPECT_EQ(actionTypeFrom(1), ActionType::ticket);
    EXPECT_EQ(actionTypeFrom(2), ActionType::neutral);
    EXPECT_EQ(orderActionTypeFrom(1), OrderActionType::close);
    EXPECT_EQ(orderActionTypeFrom(-1), OrderActionType::neutral);
    EXPECT_EQ(idx(ActionType::neutral), -1);
    EXPECT_EQ(idx(OrderActionType::open), 0);
    EXPECT_EQ(idx(ActionType::ticket), 1);
    EXPECT_EQ(toString(ActionType::ticket), "ActionType.ticket");
    EXPECT_EQ(toString(OrderActionType::neutral), "OrderActionType.neutral");
}
