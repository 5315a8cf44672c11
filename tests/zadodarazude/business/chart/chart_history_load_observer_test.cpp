// Pairing the status replies of a chart's view requests with the requests they answer.
#include "business/chart/chart_history_load_observer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Scripts replies against the observer: a case registers its requests, feeds JSON replies one at a
// time and checks after each which request came back as failed and whether pairing has been lost.
// The steps of a case share one observer, so a later step depends on the records and the desynced
// flag the earlier ones left. The constants serve only through their addresses, as the owner and
// client that a failed record must hand back.
const int kModel = 0;
const int kClient = 0;

// An id of 0 or an empty symbol builds a request that registerIssued must ignore, as the last
// table case does.
mds::ChartRequest requestOf(qint64 id, const char *sym)
{
    mds::ChartRequest request;
    request.reqId = id;
    request.sym = QString::fromLatin1(sym);
    return request;
}

mds::RequestResult reply(bool ok, const char *json)
{
    return {ok, ok ? QString() : QStringLiteral("refused"), Json::parse(json)};
}

TEST(ChartHistoryLoadObserverTest, RepliesArePairedByTheIdTheyEchoOrByTheOneWaitingRequest)
{
    struct Step {
        bool ok;
        const char *reply;
        std::optional<qint64> failedId;  // the record yielded
        bool desyncedAfter;
    };
    struct Case {
        const char *name;
        std::vector<mds::ChartRequest> issued;
        std::vector<Step> steps;
        // Replies still due, not records held. A reply that pairs with nothing still lowers it, so
        // two requests and one unmatched reply leave 1 outstanding but 2 ids.
        int outstandingAfter;
        qsizetype idsAfter;
    };
    // In the three-request case the id "x" pairs with nothing and sets the flag with 2 replies
    // due. The reply naming 13 is still paired, since an echoed id needs no guess. The last has no
    // echo and yields nothing, but it brings the count to 0, which clears the flag and the
    // leftover ids 11 and 12.
    const std::vector<Case> cases = {
        {"a reject echoes the id as text",
         {requestOf(11, "EURUSD"), requestOf(12, "GBPUSD")},
         {{false, R"({"MT":"Reject","ReferenceMsg":{"MT":"QReq","ChartHisReq":{"reqId":"11","sym":"EURUSD"}}})", 11,
           false}},
         1, 1},
        {"a success yields nothing but removes its record",
         {requestOf(11, "EURUSD"), requestOf(12, "GBPUSD")},
         {{true, R"({"ChartHisReq":{"reqId":12}})", std::nullopt, false},
          {false, R"({"ChartHisReq":{"reqId":11}})", 11, false}},
         0, 0},
        {"two different ids desync",
         {requestOf(11, "EURUSD"), requestOf(12, "GBPUSD")},
         {{false, R"({"ChartHisReq":{"reqId":11},"ReferenceMsg":{"ChartHisReq":{"reqId":12}}})", std::nullopt, true}},
         1, 2},
        {"an echoed symbol that differs desyncs",
         {requestOf(11, "EURUSD"), requestOf(12, "GBPUSD")},
         {{false, R"({"ChartHisReq":{"reqId":11,"sym":"GBPUSD"}})", std::nullopt, true}},
         1, 2},
        {"an unknown id desyncs",
         {requestOf(11, "EURUSD"), requestOf(12, "GBPUSD")},
         {{false, R"({"ChartHisReq":{"reqId":99}})", std::nullopt, true}},
         1, 2},
        {"no echo, one id: its oldest record",
         {requestOf(11, "EURUSD"), requestOf(11, "EURUSD")},
         {{false, R"({"MT":"Reject"})", 11, false}},
         1, 1},
        {"no echo, two ids: desynced",
         {requestOf(11, "EURUSD"), requestOf(12, "GBPUSD")},
         {{false, R"({"MT":"Reject"})", std::nullopt, true}},
         1, 2},
        {"desynced stays desynced for a reply without echo until all came",
         {requestOf(11, "EURUSD"), requestOf(12, "GBPUSD"), requestOf(13, "USDJPY")},
         {{false, R"({"ChartHisReq":{"reqId":"x"}})", std::nullopt, true},
          {false, R"({"ChartHisReq":{"reqId":13}})", 13, true},
          {false, R"({"MT":"Reject"})", std::nullopt, false}},
         0, 0},
        {"requests not registered: no symbol, id 0",
         {requestOf(0, "EURUSD"), requestOf(5, "")},
         {{false, R"({"MT":"Reject"})", std::nullopt, false}},
         0, 0},
    };
    for (const Case &c : cases) {
        ChartHistoryLoadObserver observer;
        for (const mds::ChartRequest &request : c.issued)
            observer.registerIssued(request, &kModel, &kClient);
        int step = 0;
        for (const Step &s : c.steps) {
            const std::optional<ChartHistoryRequestFailed> failed = observer.observeApiResponse(reply(s.ok, s.reply));
            // Ends the test on a mismatch, because later steps build on this state and the
            // dereference of failedId below relies on both sides agreeing.
            ASSERT_EQ(failed.has_value(), s.failedId.has_value()) << c.name << " step " << step;
            if (failed) {
                EXPECT_EQ(failed->request.reqId, *s.failedId) << c.name;
                EXPECT_EQ(failed->owner, &kModel) << c.name;
                EXPECT_EQ(failed->client, &kClient) << c.name;
            }
            EXPECT_EQ(observer.desynced(), s.desyncedAfter) << c.name << " step " << step;
            ++step;
        }
        EXPECT_EQ(observer.outstanding(), c.outstandingAfter) << c.name;
        EXPECT_EQ(observer.issuedIds(), c.idsAfter) << c.name;
    }
}

TEST(ChartHistoryLoadObserverTest, TheOldestRecordOfAnIdGoesFirstAndDisposeEndsEverything)
{
    ChartHistoryLoadObserver observer;
    const int first = 1;
    const int second = 2;
    observer.registerIssued(requestOf(7, "EURUSD"), &first, &kClient);
    observer.registerIssued(requestOf(7, "EURUSD"), &second, &kClient);
    observer.registerIssued(requestOf(8, "EURUSD"), &first, nullptr);  // no client: not registered
    EXPECT_EQ(observer.outstanding(), 2);
    const auto a = observer.observeApiResponse(reply(false, R"({"ChartHisReq":{"reqId":7}})"));
    ASSERT_TRUE(a);
    // Both records carry id 7 and the same symbol, so the owner's address alone shows that the
    // earlier one was taken.
    EXPECT_EQ(a->owner, &first);

    observer.dispose();
    EXPECT_EQ(observer.outstanding(), 0);
    EXPECT_EQ(observer.issuedIds(), 0);
    // After dispose a registration leaves no record, so a refusal naming 9 has nothing to yield.
    observer.registerIssued(requestOf(9, "EURUSD"), &first, &kClient);
    EXPECT_EQ(observer.outstanding(), 0);
    EXPECT_FALSE(observer.observeApiResponse(reply(false, R"({"ChartHisReq":{"reqId":9}})")));
}

} // namespace
