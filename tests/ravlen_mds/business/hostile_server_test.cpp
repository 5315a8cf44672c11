#include "ravlen_mds/business/dispatch_sim_session.h"
#include "simserver/hostile_server.h"
#include "support/hostile_json.h"

#include <ravlen_mds/business/basic_biz_handler.h>

#include <gtest/gtest.h>

#include <QFile>

#include <malloc.h>

#include <functional>

using testsupport::DispatchSimSession;

namespace {

namespace hostile = simserver::hostile;

// Under AddressSanitizer freed memory waits in its quarantine (256 MB) before it is reused, so
// the resident size grows with every message whatever the code keeps: the bound is not compared.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

// Resident memory of this process in KB, after the allocator has handed back what it keeps free.
qint64 residentKb()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// What a hostile server sends to a signed-in client over TLS, and the line the client must write
// about what it dropped. Each case is sent four times: the client must answer a ping after each
// (no crash, no hang), and memory after the fourth may not exceed memory after the second by more
// than the bound (nothing piles up per message).
struct HostileCase {
    const char *name;
    std::function<void(simserver::SimServer &)> send;
    QString logged;         // a part of the line about what was dropped; empty: nothing is dropped
    QString qtLogged = {};  // a part of a line written through Qt's handler
    std::function<void(DispatchSimSession &)> check = {};
    bool memoryChecked = true;
};

class HostileServerTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServerTest, ClientSurvivesLogsWhatItDropsAndStaysBounded)
{
    const HostileCase &c = GetParam();
    DispatchSimSession session;
    ASSERT_TRUE(session.signIn());
    session.server->setSilent(true);
    ASSERT_TRUE(session.sync());
    session.app.calls.clear();
    testsupport::QtLogCapture qtLog;

    constexpr qint64 kBoundKb = 48 * 1024;
    qint64 afterSecond = 0;
    for (int round = 1; round <= 4; ++round) {
        c.send(*session.server);
        ASSERT_TRUE(session.sync()) << "no answer to a ping after round " << round;
        if (round == 2)
            afterSecond = residentKb();
    }
    const qint64 afterFourth = residentKb();
    if (c.memoryChecked && kResidentSizeMeaningful) {
        EXPECT_LT(afterFourth - afterSecond, kBoundKb)
            << afterSecond << " KB after the second, " << afterFourth << " KB after the fourth";
    }
    if (!c.logged.isEmpty()) {
        EXPECT_TRUE(session.app.logged(c.logged, true)) << session.app.abnormal.join('\n').toStdString();
    }
    if (!c.qtLogged.isEmpty()) {
        EXPECT_TRUE(qtLog.holds(c.qtLogged)) << qtLog.lines().join('\n').toStdString();
    }
    if (c.check)
        c.check(session);
}

int abnormalLinesWith(const DispatchSimSession &session, const QString &part)
{
    return int(std::count_if(session.app.abnormal.begin(), session.app.abnormal.end(),
                             [&](const QString &line) { return line.contains(part); }));
}

int callsStartingWith(const DispatchSimSession &session, const QString &start)
{
    return int(std::count_if(session.app.calls.begin(), session.app.calls.end(),
                             [&](const QString &call) { return call.startsWith(start); }));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileServerTest,
    ::testing::Values(
        HostileCase{"quoteForAnUnknownSymbol",
                    [](simserver::SimServer &server) { server.pushToAll(hostile::quoteForUnknownSymbol("NOPE/X")); },
                    "Q for a symbol outside the symbol list dropped: NOPE/X", {},
                    [](DispatchSimSession &session) {
                        // Once per code, not once per quote.
                        EXPECT_EQ(abnormalLinesWith(session, "NOPE/X"), 1);
                    }},
        HostileCase{"depthForAnUnknownSymbol",
                    [](simserver::SimServer &server) { server.pushToAll(hostile::depthOfLevels("NOPE/Y", 5)); },
                    "MD for a symbol outside the symbol list dropped: NOPE/Y"},
        HostileCase{"depthOfTenThousandLevels",
                    [](simserver::SimServer &server) { server.pushToAll(hostile::depthOfLevels("EUR/USD", 10000)); }, {}},
        HostileCase{"symbolListOfAHundredThousandRows",
                    [](simserver::SimServer &server) {
                        server.pushToAll(hostile::symbolListOfRows(server.fixtures(), 100000));
                    },
                    {}, {},
                    [](DispatchSimSession &session) {
                        // The pings only show the server heard the client: the list may still be
                        // on its way through a slow (sanitized, busy) client.
                        EXPECT_TRUE(testsupport::spinUntil([&] { return session.app.logged("length=100000"); },
                                                           60000));
                    },
                    // Not compared: with server and client in one process, each list of this size
                    // leaves it tens of megabytes larger, which this table cannot yet attribute.
                    false},
        HostileCase{"duplicateIdsInOneAnswer",
                    [](simserver::SimServer &server) {
                        for (const Json &answer : hostile::duplicateIdAnswers("EUR/USD"))
                            server.pushToAll(answer);
                    },
                    "GetTickets: 1 entries whose id came again later in the same answer dropped", {},
                    [](DispatchSimSession &session) {
                        EXPECT_TRUE(session.app.logged("OpenOrdReq: 1 entries whose id came again", true));
                        // One entry of each id reaches the pools, every time.
                        EXPECT_EQ(callsStartingWith(session, "onTicket:1:"), 4);
                        EXPECT_EQ(callsStartingWith(session, "onOpenOrder:1:"), 4);
                    }},
        HostileCase{"wrongValueTypesInEveryFieldTheDispatcherReads",
                    [](simserver::SimServer &server) {
                        for (const Json &message : hostile::dispatcherMessages(server.fixtures(), "EUR/USD"))
                            for (const Json &variant : hostile::wrongTypeVariants(message))
                                server.pushToAll(variant);
                    },
                    "exception occurred in"},
        HostileCase{"socketMessageNestedAHundredThousandDeep",
                    [](simserver::SimServer &server) {
                        server.pushTextToAll(QString::fromStdString(testsupport::nestedInObject(100000, "MT")));
                    },
                    "exception occurred in", "a socket message refused: it nests deeper than 256 levels"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HostileServerTooling, WrongTypeVariantsChangeOneFieldToEveryOtherKind)
{
    const Json message = {{"MT", "Q"}, {"Q", {{"s", "A"}, {"b", 1.5}}}};
    const std::vector<Json> variants = hostile::wrongTypeVariants(message);
    // "Q" (an object), "s" (a text) and "b" (a real) each take the six other kinds.
    EXPECT_EQ(variants.size(), 18u);
    for (const Json &variant : variants)
        EXPECT_EQ(variant["MT"], "Q");
    EXPECT_NE(std::find(variants.begin(), variants.end(), Json{{"MT", "Q"}, {"Q", {{"s", -7}, {"b", 1.5}}}}),
              variants.end());
}

} // namespace
