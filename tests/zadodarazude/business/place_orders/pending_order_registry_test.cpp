/*
 * Drives the pending order registry through its whole cycle: an ack makes an entry, and a report,
 * a rejection or a snapshot settles it. The helpers build the smallest ack and report that carry
 * ids, and the tests read the outcome from return values and from the two counts, entries pending
 * and ids lately reported. The registry is one process-wide instance, so the fixture empties it
 * around each test. Time comes from a manual clock that moves when a test advances it, which lets
 * the one-minute memory of reported ids and the order of entry and snapshot be checked to the
 * millisecond.
 */
#include "business/place_orders/pending_order_registry.h"

#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/halvex_ord_rej_info.h>
#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

namespace {

// A server's "Ack" of a request of the given type with the given body.
mds::RequestResult ack(const Json &body, const std::string &type = "OrdReq")
{
    mds::RequestResult result;
    result.ok = true;
    // The body sits under a key that equals the inner MT, so a reader must take the type first and
    // look the body up by it. For a close the inner map is MT = CloseReq plus a key CloseReq with
    // the body.
    result.reply = Json{{"MT", "Ack"}, {"ReferenceMsg", {{"MT", type}, {type, body}}}};
    return result;
}

// Fills in the report alone and leaves the order information unset, so whatever the registry
// settles or remembers here comes from the report's two ids. A ticket that isn't given is a null
// string and must not match anything.
mds::ExecutionAllData reportNaming(const QString &clOrdId, const QString &tktId = QString())
{
    mds::ExecutionAllData data;
    mds::ExecutionReport report;
    report.clOrdId = clOrdId;
    report.tktId = tktId;
    data.report = report;
    return data;
}

class PendingOrderRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock goes in before the registry is touched, so that all times it takes in a test
        // come from the same source.
        clock.install();
        // The instance outlives the fixture: entries or reported ids left by an earlier test would
        // change the counts and could make an ack be refused.
        registry.clear();
    }
    void TearDown() override { registry.clear(); }

    mds::ManualClock clock;
    PendingOrderRegistry &registry = PendingOrderRegistry::instance();
};

} // namespace

TEST_F(PendingOrderRegistryTest, AnAckMakesAnEntryOnlyWhenItNamesSomething)
{
    struct Case {
        const char *name;
        mds::RequestResult result;
        bool makesEntry;
    };
    // Each broken reply starts from an ack that would make an entry and spoils one thing, so a
    // refusal can be traced to that one change.
    mds::RequestResult failed = ack({{"clOrdId", "1"}});
    failed.ok = false;
    mds::RequestResult notAck = ack({{"clOrdId", "1"}});
    notAck.reply["MT"] = "OrdReq";
    mds::RequestResult bodyUnderOtherKey = ack({{"clOrdId", "1"}});
    // The inner type now says CxlReq while the body still lies under OrdReq, so the lookup by type
    // finds no body.
    bodyUnderOtherKey.reply["ReferenceMsg"]["MT"] = "CxlReq";
    mds::RequestResult noReference = ack({{"clOrdId", "1"}});
    noReference.reply.erase("ReferenceMsg");
    mds::RequestResult referenceText = ack({{"clOrdId", "1"}});
    referenceText.reply["ReferenceMsg"] = "OrdReq";
    mds::RequestResult bodyList = ack({{"clOrdId", "1"}});
    // The list holds the right words, but a list has no keys to look up. It has to be refused
    // without an exception, which would fail the test.
    bodyList.reply["ReferenceMsg"]["OrdReq"] = Json::array({"clOrdId", "1"});
    mds::RequestResult bodyText = ack({{"clOrdId", "1"}});
    bodyText.reply["ReferenceMsg"]["OrdReq"] = "clOrdId=1";
    mds::RequestResult typeNumber = ack({{"clOrdId", "1"}});
    typeNumber.reply["ReferenceMsg"]["MT"] = 5;
    // Ids are judged after trimming and after the account prefix is cut off. "1001:" has nothing
    // behind its colon, and " , " splits into two blank tickets, so neither gives a key. A symbol
    // alone isn't a key either.
    const Case cases[] = {
        {"a client order id", ack({{"clOrdId", "7"}}), true},
        {"an original client order id", ack({{"origClOrdId", "7"}}, "CxlReq"), true},
        {"the old spelling of it", ack({{"orgClOrdId", "7"}}, "RplReq"), true},
        {"a ticket number", ack({{"tktNo", "55"}}, "CloseReq"), true},
        {"nothing to key it by", ack({{"sym", "EURUSD"}, {"clOrdId", "  "}, {"tktNo", " , "}}), false},
        {"a failed request", failed, false},
        {"a reply that is no ack", notAck, false},
        {"a reference without its body", bodyUnderOtherKey, false},
        {"no reference", noReference, false},
        {"a reference that is no map", referenceText, false},
        {"a body that is a list", bodyList, false},
        {"a body that is a text", bodyText, false},
        {"a reference type that is a number", typeNumber, false},
        {"ids that end in a colon", ack({{"clOrdId", "1001:"}, {"origClOrdId", " 1001 : "}}), false},
        {"blank ids", ack({{"clOrdId", "\t"}, {"orgClOrdId", " "}, {"tktNo", ""}}), false},
    };
    for (const Case &c : cases) {
        // Several cases share the id 1, and the expected count of 1 or 0 holds only if the
        // registry starts each case empty.
        registry.clear();
        EXPECT_EQ(registry.onAck(&c.result).has_value(), c.makesEntry) << c.name;
        EXPECT_EQ(registry.pendingCount(), c.makesEntry ? 1 : 0) << c.name;
    }
    EXPECT_FALSE(registry.onAck(nullptr));
}

TEST_F(PendingOrderRegistryTest, AnEntryReadsItsFieldsAndPrintsThem)
{
    // One value of each awkward form: " ACC1:555 " loses its blanks and prefix and becomes 555,
    // the JSON number 12 becomes the text 12, and "9, 10,," gives the tickets 9 and 10 with the
    // empty parts dropped.
    const mds::RequestResult result =
        ack({{"clOrdId", " ACC1:555 "}, {"origClOrdId", 12}, {"tktNo", "9, 10,,"}, {"sym", " EURUSD "}});
    const std::optional<PendingOrderEntry> entry = registry.onAck(&result);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->messageType, "OrdReq");
    EXPECT_EQ(entry->clOrdId, QStringLiteral("555"));
    EXPECT_EQ(entry->origClOrdId, QStringLiteral("12"));
    EXPECT_EQ(entry->tickets, (QSet<QString>{"9", "10"}));
    EXPECT_EQ(entry->sym, QStringLiteral("EURUSD"));
    // The keys are the union of both order ids and all tickets. The symbol stays out, or a report
    // could settle any entry for the same instrument.
    EXPECT_EQ(entry->matchKeys(), (QSet<QString>{"555", "12", "9", "10"}));
    // The tickets print in text order, where 10 comes before 9, because a QSet has no order of its
    // own to rely on. The comparison stops at "at=", leaving the time open.
    EXPECT_TRUE(entry->toString().startsWith("PendingOrderEntry(OrdReq, clOrdId=555, origClOrdId=12, tickets={10, 9}, "
                                             "sym=EURUSD, at="))
        << entry->toString().toStdString();
}

TEST_F(PendingOrderRegistryTest, ReportsAndRejectionsSettleTheEntriesTheyName)
{
    // The three entries share no key (555; 77 and 78; 900 and 800), so each settling call below
    // can take exactly one of them.
    const mds::RequestResult prefixed = ack({{"clOrdId", "ACC1:555"}});
    ASSERT_TRUE(registry.onAck(&prefixed));
    const mds::RequestResult close = ack({{"tktNo", "77,78"}}, "CloseReq");
    ASSERT_TRUE(registry.onAck(&close));
    const mds::RequestResult replace = ack({{"clOrdId", "900"}, {"origClOrdId", "800"}}, "RplReq");
    ASSERT_TRUE(registry.onAck(&replace));
    ASSERT_EQ(registry.pendingCount(), 3);

    // The bare id settles the entry made with the account prefix.
    EXPECT_EQ(registry.resolveByExecution(reportNaming("555")), 1);
    // A ticket settles the close that listed it, but is not remembered as reported.
    EXPECT_EQ(registry.resolveByExecution(reportNaming(QString(), "78")), 1);
    EXPECT_EQ(registry.recentReportCount(), 1);
    // A rejection without ids settles nothing; one naming the original order settles the replace.
    mds::HalvexOrdRejInfo empty;
    EXPECT_EQ(registry.resolveByRejection(&empty), 0);
    EXPECT_EQ(registry.resolveByRejection(nullptr), 0);
    mds::HalvexOrdRejInfo rejection;
    rejection.origClOrdId = QStringLiteral("800");
    EXPECT_EQ(registry.resolveByRejection(&rejection), 1);
    EXPECT_EQ(registry.pendingCount(), 0);
}

TEST_F(PendingOrderRegistryTest, AnAckAfterItsReportMakesNoEntryForAMinute)
{
    // The report arrives before the ack of its own request. Nothing is pending yet, but the id is
    // remembered.
    registry.resolveByExecution(reportNaming("42"));
    const mds::RequestResult result = ack({{"clOrdId", "42"}});
    clock.advance(60000);
    EXPECT_FALSE(registry.onAck(&result)) << "a minute to the millisecond still counts";
    // Now 61000 ms have passed since the report. The refused ack in between must not renew the
    // minute, or this one would be refused too.
    clock.advance(1000);
    EXPECT_TRUE(registry.onAck(&result));
}

TEST_F(PendingOrderRegistryTest, TheSameClientOrderIdKeepsOnlyTheNewerEntry)
{
    const mds::RequestResult first = ack({{"clOrdId", "5"}, {"sym", "A"}});
    const mds::RequestResult second = ack({{"clOrdId", "5"}, {"sym", "B"}});
    const mds::RequestResult ticketOnly = ack({{"tktNo", "9"}}, "CloseReq");
    registry.onAck(&ticketOnly);
    registry.onAck(&ticketOnly);
    registry.onAck(&first);
    clock.advance(10);
    registry.onAck(&second);
    // Two entries for the ticket, which don't replace each other, and one for the id 5.
    ASSERT_EQ(registry.pendingCount(), 3) << "entries without a client order id are all kept";
    EXPECT_EQ(registry.entries().back().sym, QStringLiteral("B"));
}

TEST_F(PendingOrderRegistryTest, OnlyTheFirstSnapshotAfterItsRequestSettlesOlderEntries)
{
    const mds::RequestResult older = ack({{"clOrdId", "1"}});
    const mds::RequestResult sameInstant = ack({{"clOrdId", "2"}});
    const mds::RequestResult later = ack({{"clOrdId", "3"}});
    registry.onAck(&older);
    EXPECT_EQ(registry.reconcileWithSnapshot(), 0) << "no snapshot was asked for";
    // With the first ack at time t, the mark and the second ack fall on t+5 and the third on t+10.
    // An entry is settled only if it is strictly older than the mark, so just the first one goes.
    clock.advance(5);
    registry.markSnapshotRequested();
    registry.onAck(&sameInstant);
    clock.advance(5);
    registry.onAck(&later);
    EXPECT_EQ(registry.reconcileWithSnapshot(), 1);
    EXPECT_EQ(registry.pendingCount(), 2);
    EXPECT_EQ(registry.reconcileWithSnapshot(), 0) << "a later snapshot finds no mark";
}

TEST_F(PendingOrderRegistryTest, RemembersAtMostAThousandReportedIds)
{
    // The ids 0 to 1000 are one more than the cap. The clock stands still, so age can't be what
    // removes an id.
    for (int i = 0; i < 1001; ++i)
        registry.resolveByExecution(reportNaming(QString::number(i)));
    EXPECT_EQ(registry.recentReportCount(), 1000);
    const mds::RequestResult oldest = ack({{"clOrdId", "0"}});
    const mds::RequestResult newest = ack({{"clOrdId", "1000"}});
    EXPECT_TRUE(registry.onAck(&oldest)) << "the oldest id was forgotten";
    EXPECT_FALSE(registry.onAck(&newest));
}

// Reported again, an id counts from its newer report: it outlives older ids at the cap and
// its minute starts anew; ids past their minute are dropped with the next report.
TEST_F(PendingOrderRegistryTest, AnIdReportedAgainIsKeptAsTheNewest)
{
    for (int i = 0; i < 1000; ++i)
        registry.resolveByExecution(reportNaming(QString::number(i)));
    // Moves 0 from the oldest place to the newest without raising the count, so the next new id
    // pushes out 1 instead.
    registry.resolveByExecution(reportNaming(QStringLiteral("0")));
    registry.resolveByExecution(reportNaming(QStringLiteral("1000")));
    EXPECT_EQ(registry.recentReportCount(), 1000);
    const mds::RequestResult again = ack({{"clOrdId", "0"}});
    const mds::RequestResult dropped = ack({{"clOrdId", "1"}});
    EXPECT_FALSE(registry.onAck(&again)) << "reported again, it is among the newest";
    EXPECT_TRUE(registry.onAck(&dropped)) << "the oldest one left went at the cap";

    registry.clear();
    // Times in seconds: a at 0, b and a again at 40, c at 70, d at 110. At 70 the ids a and b are
    // 30 old, so three are held. At 110 they are 70 old and dropped, while c is 40 old and stays
    // beside d.
    registry.resolveByExecution(reportNaming(QStringLiteral("a")));
    clock.advance(40000);
    registry.resolveByExecution(reportNaming(QStringLiteral("b")));
    registry.resolveByExecution(reportNaming(QStringLiteral("a")));
    clock.advance(30000);
    registry.resolveByExecution(reportNaming(QStringLiteral("c")));
    EXPECT_EQ(registry.recentReportCount(), 3) << "a's minute runs from its second report";
    clock.advance(40000);
    registry.resolveByExecution(reportNaming(QStringLiteral("d")));
    EXPECT_EQ(registry.recentReportCount(), 2) << "a and b are past their minute";
    const mds::RequestResult c = ack({{"clOrdId", "c"}});
    EXPECT_FALSE(registry.onAck(&c));
}

TEST_F(PendingOrderRegistryTest, ClearForgetsEntriesReportsAndTheMark)
{
    // Puts in one of each kind of state, an entry, a reported id and the snapshot mark, before
    // clearing.
    const mds::RequestResult result = ack({{"clOrdId", "1"}});
    registry.onAck(&result);
    registry.resolveByExecution(reportNaming("2"));
    registry.markSnapshotRequested();
    registry.clear();
    EXPECT_EQ(registry.pendingCount(), 0);
    EXPECT_EQ(registry.recentReportCount(), 0);
    registry.onAck(&result);
    EXPECT_EQ(registry.reconcileWithSnapshot(), 0);
}
