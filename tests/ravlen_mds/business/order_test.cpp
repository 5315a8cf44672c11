/*
 * Checks how orders are read from server JSON and MetaTrader records, and how they are written
 * back as request text. The fixture installs a manual clock and fills a dictionary with two
 * symbols whose codes differ by a slash; reads resolve their symbol against it, so tests can
 * compare pointers. Reading is tolerant of unknown codes and unreadable numbers but throws on
 * values of the wrong JSON kind. Writing depends on the symbol's decimals, which is why number
 * formatting is tested on its own before the request body.
 */
#include "ravlen_mds/business/order.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/read_error.h"
#include "ravlen_mds/util/util.h"

#include <gtest/gtest.h>

using namespace mds;

namespace {

// The dictionary's length before the insertion becomes the symbol's index, so the first gets 0 and
// the second 1. The returned pointer is the stored one.
SymbolPtr addSymbol(SymbolDict &dict, const char *row)
{
    auto symbol = std::make_shared<Symbol>(dict.length(), Json::parse(row));
    dict._add(symbol);
    return symbol;
}

class OrderTest : public ::testing::Test
{
protected:
    OrderTest()
    {
        clock.install();
        eurusd = addSymbol(dict, R"({"sym":"EUR/USD","secType":3,"qtyDec":2,"dec":5})");
        // This row gives no decimals, which then count as 0 in the request test, while "EUR/USD"
        // has 2 for quantities and 5 for prices.
        plain = addSymbol(dict, R"({"sym":"EURUSD","secType":7,"contractSz":"1"})");
    }

    // The offset is in minutes and is subtracted from the time read: 120 turns 03:04 into 01:04
    // UTC.
    Order read(const char *json, int offset = 0) { return Order::from(Json::parse(json), dict, offset); }

    ManualClock clock;
    SymbolDict dict;
    SymbolPtr eurusd;
    SymbolPtr plain;
};

} // namespace

TEST_F(OrderTest, DeletedOrderKeepsOnlyItsIdentity)
{
    const Order order = read(R"({"method":"DEL","acct":"A1","clOrdId":"42","px":1.5,"sym":"EUR/USD"})");
    EXPECT_EQ(order.method, Method::DEL);
    EXPECT_EQ(order.account, "A1");
    EXPECT_EQ(order.clOrdId, "42");
    // The price and the known symbol are in the JSON but are not taken over for a deletion. The
    // time comes from the clock, which stands still, so it can be compared exactly.
    EXPECT_EQ(order.px, 0);
    EXPECT_EQ(order.symbol, nullptr);
    EXPECT_EQ(order.time, clock.nowUtc());
}

TEST_F(OrderTest, WireCodes)
{
    struct Case { const char *json; OrderSide side; OrderType type; TimeInForce tif; TicketType tkt; HandInst hand; };
    // Unknown or missing codes become na instead of failing, except handInst, which falls back on
    // automatic. The tif code may be a number, as in the first row, or text.
    const Case cases[] = {
        {R"({"side":"b","ordType":"U","tif":3,"tktType":"1","handInst":"3"})", OrderSide::buy, OrderType::threshold,
         TimeInForce::IOC, TicketType::toClose, HandInst::manual},
        {R"({"side":"s","ordType":"4","tif":"5","tktType":"2"})", OrderSide::sell, OrderType::na, TimeInForce::na,
         TicketType::na, HandInst::automatic},
        {R"({"side":"7"})", OrderSide::na, OrderType::na, TimeInForce::na, TicketType::na, HandInst::automatic},
        {R"({"side":""})", OrderSide::na, OrderType::na, TimeInForce::na, TicketType::na, HandInst::automatic},
        {R"({"side":"B","tktType":"0"})", OrderSide::buy, OrderType::na, TimeInForce::na, TicketType::toOpen,
         HandInst::automatic},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const Order order = read(c.json);
        EXPECT_EQ(order.side, c.side);
        EXPECT_EQ(order.type, c.type);
        EXPECT_EQ(order.tif, c.tif);
        EXPECT_EQ(order.tktType, c.tkt);
        EXPECT_EQ(order.handInst, c.hand);
        EXPECT_EQ(order.execInst, ExecInst::NA);  // read orders without "execInst"
    }
    // A new order starts with AllOrNone, unlike one read without the key.
    EXPECT_EQ(Order().execInst, ExecInst::AllOrNone);
}

TEST_F(OrderTest, NumbersTimesAndSymbols)
{
    // An empty text counts as missing, so cumQty steps in; the number 0 in the next line is a real
    // value and wins over it.
    EXPECT_EQ(read(R"({"filledQty":"","cumQty":2.5})").filledQty, 2.5);
    EXPECT_EQ(read(R"({"filledQty":0,"cumQty":2.5})").filledQty, 0);
    EXPECT_EQ(read(R"({"cumQty":"2.5","px":"abc","sl":"1.25"})").filledQty, 2.5);
    EXPECT_EQ(read(R"({"px":"abc","sl":"1.25"})").sl, 1.25);

    EXPECT_EQ(read(R"({"secType":"FOR","sym":"EUR/USD"})").symbol, eurusd);
    EXPECT_EQ(read(R"({"secType":"CFD","sym":"EUR/USD"})").symbol, eurusd);  // falls back on the code
    EXPECT_EQ(read(R"({"sym":"GBP/USD"})").symbol, nullptr);

    const Order timed = read(R"({"txTime":"2024/01/02-03:04:05.678"})", 120);
    EXPECT_EQ(timed.time, QDateTime(QDate(2024, 1, 2), QTime(1, 4, 5, 678), Qt::UTC));
    EXPECT_EQ(read(R"({})", 120).time, Util::utc0());
    EXPECT_EQ(read(R"({"txTime":"20240102-03:04:05"})", 120).time.time(), QTime(1, 4, 5));
    // A seconds part that is too short gives the same fallback as a missing time, whereas a letter
    // in the date makes the read throw.
    EXPECT_EQ(read(R"({"txTime":"20240102-03:04:0"})", 120).time, Util::utc0());

    const Order tagged = read(R"({"origOrdUser":"","tag":"RISK_OCO","prnAgc":"yes"})");
    // Present but empty differs from nullopt: the request body then still writes the key.
    EXPECT_EQ(tagged.origOrdUser, QString());
    EXPECT_EQ(tagged.tagType, OrderTagType::oco);
    EXPECT_TRUE(tagged.prnAgc);
}

TEST_F(OrderTest, WrongKindsFailTheRead)
{
    const char *bad[] = {R"({"acct":1})", R"({"side":1})", R"({"ordType":2})", R"({"execInst":["G"]})",
                         R"({"txTime":"2024010x-03:04:05"})", R"({"tag":{}})"};
    for (const char *json : bad) EXPECT_THROW(read(json), ReadError) << json;
    EXPECT_THROW(Order::fromList(Json::parse(R"({"OpenOrdAry":[1]})"), dict, 0), ReadError);
    EXPECT_THROW(Order::fromList(Json::parse(R"({"OpenOrdAry":{}})"), dict, 0), ReadError);
    // A null list counts as empty, while an object in its place or a number as an element throws.
    EXPECT_TRUE(Order::fromList(Json::parse(R"({"OpenOrdAry":null})"), dict, 0).empty());
    EXPECT_EQ(Order::fromList(Json::parse(R"({"OpenOrdAry":[{"clOrdId":"1"},{"clOrdId":"2"}]})"), dict, 0)[1].clOrdId,
              "2");
}

TEST_F(OrderTest, MetaTraderRecords)
{
    const Order limit = Order::fromMT(
        Json::parse(R"({"login":1001,"order":77,"symbol":"EURUSD","cmd":3,"close_price":0,"open_price":1.1,
            "expiration":0,"open_time":1704164645,"volume":2})"),
        Method::NEW, dict);
    EXPECT_EQ(limit.side, OrderSide::sell);
    EXPECT_EQ(limit.type, OrderType::limit);
    // With a close price of 0, px holds the open price. Expiration 0 gives GTC; the stop order
    // below has 5 and gets na.
    EXPECT_EQ(limit.px, 1.1);
    EXPECT_EQ(limit.avgPx, 1.1);
    EXPECT_EQ(limit.px2, 1);
    EXPECT_EQ(limit.tif, TimeInForce::GTC);
    EXPECT_EQ(limit.account, "1001");
    EXPECT_EQ(limit.tktId, "77");
    EXPECT_EQ(limit.ordUser, "1001");
    EXPECT_EQ(limit.status, OrderStatus::New);
    EXPECT_EQ(limit.ordQty, 2);
    EXPECT_EQ(limit.time.toSecsSinceEpoch(), 1704164645);
    EXPECT_EQ(limit.origOrdUser, std::nullopt);

    const Order stop = Order::fromMT(Json::parse(R"({"cmd":4,"open_price":2,"open_time":0,"expiration":5})"),
                                     Method::NA, dict);
    EXPECT_EQ(stop.side, OrderSide::buy);
    EXPECT_EQ(stop.type, OrderType::stop);
    EXPECT_EQ(stop.stopPx, 2);
    EXPECT_EQ(stop.tif, TimeInForce::na);
    EXPECT_EQ(stop.account, "0");

    EXPECT_THROW(Order::fromMT(Json::parse(R"({"cmd":1})"), Method::NA, dict), ReadError);
    EXPECT_THROW(Order::fromMT(Json::parse(R"({"cmd":"1","open_time":0})"), Method::NA, dict), ReadError);
}

TEST_F(OrderTest, CloneIsIndependent)
{
    Order order = read(R"({"clOrdId":"1","sym":"EUR/USD"})");
    // Clears the optional so that the copy is shown to keep "not set" rather than turn it into an
    // empty text.
    order.origOrdUser.reset();
    Order copy = order.getClone();
    copy.px = 5;
    copy.clOrdId = "2";
    EXPECT_EQ(order.px, 0);
    EXPECT_EQ(order.clOrdId, "1");
    EXPECT_EQ(copy.origOrdUser, std::nullopt);
    EXPECT_EQ(copy.symbol, order.symbol);  // shared, not copied
}

TEST(OrderDecimals, WithoutZero)
{
    struct Case { std::optional<int> decimals; double value; const char *text; };
    // Values are rounded, then lose trailing zeros: 1.123456 with 5 decimals gives "1.12346", 2.5
    // with 3 gives "2.5". Zero is "0.0" with decimals and "0" without. 1e-15 already counts as
    // zero, but -0.001 is merely rounded to it and gives "0" without a sign.
    const Case cases[] = {
        {5, 1.123456, "1.12346"}, {5, 0, "0.0"}, {0, 0, "0"}, {std::nullopt, 0, "0"}, {2, 1e-15, "0.0"},
        {2, 1.234, "1.23"}, {3, 2.5, "2.5"}, {2, 3, "3"}, {std::nullopt, 0.1, "0.1"}, {2, -0.001, "0"},
        {2, -1.5, "-1.5"},
    };
    for (const Case &c : cases) EXPECT_EQ(Order::getDecimalWithoutZero(c.decimals, c.value), c.text) << c.text;
}

TEST_F(OrderTest, RequestBodyByteForByte)
{
    Order order;
    order.ordUser = "U1";
    order.account = "A1";
    order.clOrdId = "C1";
    order.symbol = eurusd;
    order.side = OrderSide::buy;
    order.type = OrderType::market;
    order.tif = TimeInForce::GTC;
    order.ordQty = 10000;
    order.px = 1.123456;
    order.tp = 1.2;
    order.tktType = TicketType::toOpen;
    order.time = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    const QString expected = QStringLiteral(
        R"({"user":"U1","acct":"A1","orgUser":"","orgClOrdId":"","clOrdId":"C1","sym":"EUR/USD","secType":"FOR",)"
        R"("side":"1","cumQty":"0.0","orgOrdTag":"","qty":"10000","px":"1.12346","type":"1","tif":"1","sl":"0.0",)"
        R"("tp":"1.2","execDst":"","minQty":"0.0","stopPx":"0.0","qtyRsrv":"0.0","maxShow":"0.0","execBrk":"",)"
        R"("execInst":"G","px2":"0.0","txTime":"20240102-03:04:05.678","handInst":"1","handlInst":"1",)"
        R"("prnAgc":"false","slpg":"0.0","tktType":"0","tktNo":"","refTktNo":"","comment":""})");
    EXPECT_EQ(order.requestJson(), expected);
    EXPECT_EQ(order.toString(), expected);

    // Read from the server: "origOrdUser" follows "clOrdId"; cumQty override; other security types.
    order.origOrdUser = QString();
    order.symbol = plain;
    order.handInst = HandInst::manual;
    order.type = OrderType::threshold;
    // The argument replaces the order's own filled quantity. With 0 decimals 2.5 becomes "3" and
    // the price 1.123456 becomes "1".
    const Json body = Json::parse(order.requestJson(2.5).toStdString());
    const auto keys = [&body] {
        std::vector<std::string> names;
        for (const auto &item : body.items()) names.push_back(item.key());
        return names;
    }();
    // Counted from 0, the key sits right after user, acct, orgUser, orgClOrdId and clOrdId.
    EXPECT_EQ(keys[5], "origOrdUser");
    EXPECT_EQ(body["origOrdUser"], "");
    EXPECT_EQ(body["cumQty"], "3");  // quantity decimals 0
    EXPECT_EQ(body["secType"], "CFD");
    EXPECT_EQ(body["px"], "1");
    EXPECT_EQ(body["sl"], "0");
    EXPECT_EQ(body["handInst"], "3");
    EXPECT_EQ(body["handlInst"], "3");
    EXPECT_EQ(body["type"], "U");
}

TEST_F(OrderTest, RequestBodyStaysJsonWhateverTheTexts)
{
    Order order;
    order.comment = "say \"hi\"\\\n";
    order.account = "A1\",\"acct\":\"B2";
    order.symbol = eurusd;
    const Json body = Json::parse(order.requestJson().toStdString());
    EXPECT_EQ(body["comment"], "say \"hi\"\\\n");
    EXPECT_EQ(body["acct"], "A1\",\"acct\":\"B2");
    // The count shows that no text added a key. A second "acct" would not raise it, so the value
    // check above is needed too.
    EXPECT_EQ(body.size(), 33u);

    Order bare;  // no symbol: empty code and type, decimals unknown
    const Json bareBody = Json::parse(bare.requestJson().toStdString());
    EXPECT_EQ(bareBody["sym"], "");
    EXPECT_EQ(bareBody["secType"], "");
    EXPECT_EQ(bareBody["cumQty"], "0");
}

TEST(OrderSecType, RequestTexts)
{
    // Metals share the text of the FOR type, so the two cannot be told apart in a request.
    EXPECT_EQ(securityTypeRequestText(SecurityType::Metals), "FOR");
    EXPECT_EQ(securityTypeRequestText(SecurityType::Futures), "Unknown");
    EXPECT_EQ(securityTypeRequestText(SecurityType::Stock), "CS");
    EXPECT_EQ(securityTypeRequestText(SecurityType::Crypto), "CRYPTO");
}
