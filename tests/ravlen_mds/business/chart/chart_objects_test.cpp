/*
 * Pins the JSON text and the reading rules of chart requests, bars and replies against literal
 * strings. Requests are checked in both directions: written in two dialects, then read back from
 * an echo with loosely typed members. Bars are read from text times or from epoch seconds with an
 * offset, and a reply joins one request with a list of bars. The cases share only the fixed end
 * time.
 */
#include "ravlen_mds/business/chart/chart_data.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/read_error.h"

#include <gtest/gtest.h>

using namespace mds;

namespace {

const QDateTime kEnd(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);

} // namespace

TEST(ChartRequest, OwnServerText)
{
    ChartRequest minute(7, "EURUSD", ChartType::minute, 3, std::nullopt, kEnd, 1, "1");
    EXPECT_EQ(minute.toString(),
              R"({"reqId":7,"sym":"EURUSD","type":"1","days":"3","interval":"1","endTime":"20240102-03:04:05","groupSize":1})");

    // Optional members are written only when set: the request above shows no hasMore or startTime,
    // while here 30 days before 2 January 2024 give 20231203.
    ChartRequest full(8, "EUR/USD", ChartType::daily, 30, kEnd.addDays(-30), kEnd, 7, "1W");
    full.hasMore = false;
    full.subsBarUpdate = true;
    EXPECT_EQ(full.toString(),
              R"({"reqId":8,"sym":"EUR/USD","type":"0","days":"30","interval":"1W","hasMore":false,)"
              R"("subs_bar_update":true,"startTime":"20231203-03:04:05","endTime":"20240102-03:04:05","groupSize":7})");

    ChartRequest hostile(9, "A\"B", ChartType::minute, 1, std::nullopt, kEnd, 1, "");
    // Parsed back rather than compared as text, so any valid escaping of the quote passes.
    EXPECT_EQ(Json::parse(hostile.toString().toStdString())["sym"], "A\"B");
}

TEST(ChartRequest, MetaTraderText)
{
    // The amount is a number of bars: 3 days of 1440 minutes in groups of 5 give 3 * 1440 / 5 =
    // 864.
    ChartRequest minute(7, "EURUSD", ChartType::minute, 3, std::nullopt, kEnd, 5, "5");
    EXPECT_EQ(minute.toMTString(false),
              R"({"reqId":7,"sym":"EURUSD","type":"1","days":"3","groupSize":5,"period":5,"interval":"5","amount":864})");
    EXPECT_EQ(minute.toMTString(true),
              R"({"reqId":7,"sym":"EURUSD","type":"1","days":"3","groupSize":5,"period":5,"interval":"5",)"
              R"("endTime":"20240102-03:04:05","amount":864,"ref_pos":{"offset":0,"last_bar_t":1704164645}})");
    // For daily bars the group size does not divide the amount, so 3650 days stay 3650, and an
    // empty interval is left out.
    ChartRequest daily(1, "X", ChartType::daily, 3650, std::nullopt, kEnd, 7, "");
    EXPECT_EQ(daily.toMTString(false),
              R"({"reqId":1,"sym":"X","type":"0","days":"3650","groupSize":7,"period":1440,"amount":3650})");
}

TEST(ChartRequest, ReadsTheEcho)
{
    const ChartRequest echo = ChartRequest::from(Json::parse(
        R"({"reqId":"12","sym":"EURUSD","type":"1","days":3.9,"interval":null,"hasMore":"TRUE","subs_bar_update":true,
            "startTime":"20240101-00:00:00","endTime":"20240102-03:04:05","groupSize":5})"));
    EXPECT_EQ(echo.reqId, 12);
    EXPECT_EQ(echo.type, ChartType::minute);
    EXPECT_EQ(echo.days, 3);
    EXPECT_EQ(echo.interval, "");
    EXPECT_EQ(echo.hasMore, true);
    EXPECT_TRUE(echo.subsBarUpdate);
    EXPECT_EQ(echo.startTime, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(echo.endTime, kEnd);
    EXPECT_EQ(echo.groupSize, 5);
    EXPECT_EQ(ChartRequest::from(Json::parse(R"({"hasMore":null})")).hasMore, true);
    // An empty object gives zero values, unlike null JSON further down, which gives the defaults:
    // groupSize is 0 here and 1 there.
    EXPECT_EQ(ChartRequest::from(Json::parse(R"({})")).groupSize, 0);
    EXPECT_EQ(ChartRequest::from(Json::parse(R"({})")).endTime, Util::utc0());

    ManualClock clock;
    clock.install();
    // The default end time is the current time, so the manual clock has to be installed before
    // this call for the comparison to be exact.
    const ChartRequest none = ChartRequest::from(Json());
    EXPECT_EQ(none.groupSize, 1);
    EXPECT_EQ(none.type, ChartType::na);
    EXPECT_EQ(none.endTime, clock.nowUtc());
    // Checks that the optional holds no value, not that it holds false.
    EXPECT_FALSE(none.hasMore);

    ChartRequest other = echo;
    // A different end time or hasMore leaves it the same request; a different interval does not.
    other.endTime = kEnd.addDays(1);
    other.hasMore.reset();
    EXPECT_TRUE(echo.sameRequest(other));
    other.interval = "15";
    EXPECT_FALSE(echo.sameRequest(other));
    EXPECT_FALSE(echo.sameRequest(nullptr));
}

TEST(ChartBar, Reads)
{
    const ChartBar bar = ChartBar::from(Json::parse(R"({"o":1.1,"t":"2024-01-02 03:04:05.250"})"));
    EXPECT_EQ(bar.open, 1.1);
    EXPECT_EQ(bar.high, 0);
    EXPECT_EQ(bar.time, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 250), Qt::UTC));
    EXPECT_EQ(ChartBar::from(Json::parse(R"({"t":"2024-01-02"})")).time, Util::utc0());
    EXPECT_EQ(ChartBar::from(Json::parse(R"({"t":"2024-01-02 03:04:05.x"})")).time.time().msec(), 0);
    for (const char *bad : {R"({"o":"1"})", R"({"t":"2024-0a-02 03:04:05"})", R"({"t":5})"})
        EXPECT_THROW(ChartBar::from(Json::parse(bad)), ReadError) << bad;
    // Out-of-range fields roll over; year 0 is the zero time's year.
    EXPECT_EQ(ChartBar::from(Json::parse(R"({"t":"2024-13-02 23:59:59.1500"})")).time,
              QDateTime(QDate(2025, 1, 3), QTime(0, 0, 0, 500), Qt::UTC));
    EXPECT_TRUE(ChartBar::from(Json::parse(R"({"t":"0000-01-01 00:00:00"})")).isEmpty());

    // The time is in seconds and the offset in milliseconds is subtracted: 7200 * 1000 - 3600000 =
    // 3600000.
    const ChartBar mt = ChartBar::fromMT(Json::parse(R"({"t":7200,"c":2})"), 3600000);
    EXPECT_EQ(mt.time.toMSecsSinceEpoch(), 3600000);
    EXPECT_EQ(mt.toJson().dump(), R"({"time":3600000,"open":0.0,"high":0.0,"low":0.0,"close":2.0,"volume":0.0})");
}

TEST(ChartBar, EqualityAndEmptiness)
{
    ChartBar a;
    ChartBar b;
    // Both literals round to the same double, so only the 1.1000001 below is a real difference.
    a.open = 1.10000000000000001;
    b.open = 1.1;
    EXPECT_TRUE(a.equals(b));
    b.open = 1.1000001;
    EXPECT_FALSE(a.equals(b));

    ChartData data;
    data.bars.push_back(ChartBar());
    // The mark is exactly one empty bar. A second empty bar ends it, and so does a time of 1970,
    // because emptiness is tied to the zero time and not to the epoch.
    EXPECT_TRUE(data.isEndOfReqMark());
    data.bars.push_back(ChartBar());
    EXPECT_FALSE(data.isEndOfReqMark());
    data.bars.pop_back();
    data.bars[0].time = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    EXPECT_FALSE(data.isEndOfReqMark());
}

TEST(ChartData, Replies)
{
    const ChartData own = ChartData::from(Json::parse(
        R"({"ChartHisReq":{"reqId":3,"sym":"X","type":"0"},"ChartDataAry":[{"o":1,"t":"2024-01-02 00:00:00"},{"o":2}]})"));
    EXPECT_EQ(own.request.reqId, 3);
    ASSERT_EQ(own.bars.size(), 2u);
    EXPECT_EQ(ChartData::from(Json::parse(R"({"ChartHisReq":{}})")).bars.size(), 0u);
    EXPECT_THROW(ChartData::from(Json::parse(R"({"ChartDataAry":[1]})")), ReadError);
    const ChartData mt = ChartData::fromMT(Json::parse(R"({"ChartHisReq":{"reqId":4},"RateInfoAry":[{"t":60}]})"), 0);
    ASSERT_EQ(mt.bars.size(), 1u);
    EXPECT_EQ(mt.bars[0].time.toMSecsSinceEpoch(), 60000);
}
