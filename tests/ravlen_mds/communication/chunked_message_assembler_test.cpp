/*
 * Checks the joining of answers that arrive split into chunks. Each text goes through process,
 * which hands back texts that are no chunks, returns nothing while an answer is incomplete and
 * returns the merged message once the last chunk completes it. Answers are kept apart by message
 * type and request id, and are dropped with a warning when they are incomplete at the last chunk,
 * time out, carry a bad index or exceed the number of pending requests. A manual clock drives the
 * time-out, so no test waits.
 */
#include <ravlen_mds/communication/chunked_message_assembler.h>
#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

using namespace mds;

namespace {

// Elements are numbered index * 10 + i, so chunk 1 with two elements holds 10 and 11 and the
// merged list shows the order in which chunks were joined.
QString chunk(int index, int elements, bool last = false, const char *id = "r1", const char *mt = "ChartHisReq",
              std::optional<int> total = std::nullopt)
{
    Json c = {{"MT", mt}, {"request_id", id}, {"chunk_index", index}, {"sym", "EURUSD"}};
    Json list = Json::array();
    for (int i = 0; i < elements; ++i)
        list.push_back(index * 10 + i);
    c["ChartDataAry"] = list;
    if (last)
        c["is_last"] = true;
    if (total)
        c["total_count"] = *total;
    return QString::fromStdString(c.dump());
}

class ChunkedTest : public ::testing::Test
{
protected:
    void SetUp() override { clock.install(); }
    ManualClock clock;
    // Declared before the assembler, whose callback writes into it, so it is built first and
    // destroyed last.
    QStringList warnings;
    ChunkedMessageAssembler assembler{[this](const QString &w) { warnings << w; }};
};

} // namespace

TEST_F(ChunkedTest, TextsThatAreNoChunksPassUnchanged)
{
    // Each text fails one condition: no request id, an unknown message type, an index given as
    // text, an id given as a number, and a text that names request_id but is not JSON.
    const QString texts[] = {
        QStringLiteral(R"({"MT":"Q","b":1})"),
        QStringLiteral(R"({"MT":"Other","request_id":"r","chunk_index":0})"),
        QStringLiteral(R"({"MT":"ChartHisReq","request_id":"r","chunk_index":"0"})"),
        QStringLiteral(R"({"MT":"ChartHisReq","request_id":7,"chunk_index":0})"),
        QStringLiteral(R"(not json "request_id")"),
    };
    for (const QString &text : texts)
        EXPECT_EQ(assembler.process(text), text);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(ChunkedTest, MergesChunksInAnyOrderWhileTheLastComesLast)
{
    EXPECT_FALSE(assembler.process(chunk(1, 2)));
    EXPECT_FALSE(assembler.process(chunk(0, 2)));
    const auto merged = assembler.process(chunk(2, 1, true, "r1", "ChartHisReq", 5));
    ASSERT_TRUE(merged);
    const Json m = Json::parse(merged->toStdString());
    // Arrival was 1, 0, 2, yet the elements stand in index order; the total of 5 matches them, so
    // no warning is raised.
    EXPECT_EQ(m["ChartDataAry"], Json({0, 1, 10, 11, 20}));
    EXPECT_EQ(m["sym"], "EURUSD");
    for (const char *key : {"request_id", "chunk_index", "is_last", "total_count"})
        EXPECT_FALSE(m.contains(key)) << key;
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(assembler.pendingCount(), 0);

    // A count that disagrees is reported and the answer still delivered.
    EXPECT_FALSE(assembler.process(chunk(0, 1, false, "r2")));
    EXPECT_TRUE(assembler.process(chunk(1, 1, true, "r2", "ChartHisReq", 9)));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "chunked ChartHisReq total_count 9 != merged 2");
}

TEST_F(ChunkedTest, AnEarlyLastChunkDropsTheAnswerAndALateChunkTimesOut)
{
    EXPECT_FALSE(assembler.process(chunk(0, 1)));
    // A last chunk with index 2 means three chunks, and just two are there. The answer is dropped
    // at once instead of waiting for chunk 1.
    EXPECT_FALSE(assembler.process(chunk(2, 1, true)));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "chunked request ChartHisReq|r1 dropped: 2/3 chunks at is_last");

    EXPECT_FALSE(assembler.process(chunk(1, 1)));  // starts a new pending answer
    clock.advance(59000);
    EXPECT_FALSE(assembler.process(chunk(1, 1)));  // a repeat neither counts nor restarts the time-out
    // 59000 + 1000 reaches the 60000 ms counted from the first arrival of chunk 1; had the repeat
    // restarted the time, nothing would fire yet.
    clock.advance(1000);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings[1], "chunked request ChartHisReq|r1 dropped: no chunk for 60000 ms (1 chunk(s) buffered)");
    EXPECT_EQ(assembler.pendingCount(), 0);
}

TEST_F(ChunkedTest, EvictsTheOldestOfNineAndRefusesBadIndexes)
{
    // Eight answers may be pending, so the ninth id pushes out the oldest, "0".
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(assembler.process(chunk(0, 1, false, QByteArray::number(i).constData())));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "chunked request ChartHisReq|0 evicted: too many pending requests");
    EXPECT_EQ(assembler.pendingCount(), 8);

    EXPECT_FALSE(assembler.process(chunk(100000, 1, false, "big")));
    EXPECT_FALSE(assembler.process(chunk(-1, 1, false, "neg")));
    // Searched by content, not position: the total of 4 below shows that these two and the first
    // eviction are not the only warnings.
    EXPECT_TRUE(warnings.contains("chunked request ChartHisReq|big dropped: invalid chunk_index 100000"));
    EXPECT_TRUE(warnings.contains("chunked request ChartHisReq|neg dropped: invalid chunk_index -1"));

    assembler.reset();
    EXPECT_EQ(assembler.pendingCount(), 0);
    // Twice the time-out, so a timer left over from the reset would push the count above 4.
    clock.advance(120000);  // no time-out fires for forgotten answers
    EXPECT_EQ(warnings.size(), 4);
}

TEST_F(ChunkedTest, AnswersWithoutAKnownArrayFieldAreDropped)
{
    // A single chunk that is also the last, so the answer is complete; it fails just because its
    // list stands under the unknown name X and there is nothing to merge.
    const QString only = QStringLiteral(R"({"MT":"GetTickets","request_id":"t","chunk_index":0,"is_last":true,"X":[1]})");
    EXPECT_FALSE(assembler.process(only));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "chunked request for GetTickets dropped: no known array field");
}
