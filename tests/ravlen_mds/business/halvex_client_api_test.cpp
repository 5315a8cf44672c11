/*
 * Exercises the request API without sending anything: the checks made before a request goes out,
 * the mapping of a reply to a result, and the text and timing of logins. The fixture builds a
 * dispatcher and a communication object, and each test makes the API on top of them in its normal
 * or MT form. Connection status comes from the dispatcher and the session token from the API, so a
 * test sets both before posting. Version parsing and comparison are tested at the end without the
 * fixture.
 */
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/brask_version.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/communication/network_http_requester.h>
#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

using namespace mds;

namespace {

// Request API without a server: the gates, result mapping and pure helpers.
class ApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        dispatcher.setClientAppType(ClientAppType::ravlen7Win);
        comm = std::make_unique<HalvexClientComm>(&http, QStringLiteral("https://h.example/rest"), true,
                                                  QStringLiteral("wss://h.example/ws"), &dispatcher);
    }
    // The caller owns the returned object; the dispatcher just gets a plain pointer to it. A
    // further call puts the new API in place of the earlier one.
    std::unique_ptr<HalvexClientAPI> makeApi(bool devMode, bool mt = false)
    {
        std::unique_ptr<HalvexClientAPI> api;
        if (mt)
            api = std::make_unique<MtClientApi>(nullptr, &dispatcher, comm.get(), devMode, nullptr, nullptr);
        else
            api = std::make_unique<HalvexClientAPI>(nullptr, &dispatcher, comm.get(), devMode, nullptr, nullptr);
        dispatcher.setApi(api.get());
        return api;
    }
    // The API made in the test body is destroyed before this runs, so the dispatcher must let go
    // of its pointer.
    void TearDown() override { dispatcher.setApi(nullptr); }

    ManualClock clock;
    BasicBizHandler dispatcher{nullptr, nullptr, false, nullptr, 0, nullptr, nullptr};
    NetworkHttpRequester http;
    // Declared after the requester and the dispatcher, whose addresses it was given, so it is
    // destroyed before them.
    std::unique_ptr<HalvexClientComm> comm;
};

} // namespace

TEST_F(ApiTest, RefusesRequestsBeforeTheSessionIsReady)
{
    const QString request = QStringLiteral(R"({"MT":"QReq","Tok":"tok-secret","CurPwd":"pw-secret"})");
    struct Case {
        ConnectionStatus status;
        bool devMode;
        QString token;
        QString message;
    };
    // The connection status is checked before the token: the empty token is reported once the
    // login is done. The subscription retry rules recognise these texts, so a change of wording
    // here affects them too.
    const Case cases[] = {
        {ConnectionStatus::disconnected, false, "t", "Requires to login first"},
        {ConnectionStatus::loginOut, false, "t", "Requires to login first"},
        {ConnectionStatus::loginInProgress, false, "t", "Data loading..."},
        {ConnectionStatus::loginDone, false, "", "Session token is empty."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        auto api = makeApi(c.devMode);
        dispatcher.setStatus(c.status);
        api->changeSessToken(c.token);
        const RequestResult result = QCoro::waitFor(api->_postRequest(request));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        // The refusal is made locally, so there is no server reply to pass on.
        EXPECT_TRUE(result.reply.empty());
    }
    // Developer mode appends the request, masked.
    auto api = makeApi(true);
    dispatcher.setStatus(ConnectionStatus::loginInProgress);
    const RequestResult shown = QCoro::waitFor(api->_postRequest(request));
    // The brace shows that the request follows the usual text directly. Callers that look for the
    // loading message must therefore compare its start, not the whole.
    EXPECT_TRUE(shown.message.startsWith("Data loading...{"));
    EXPECT_TRUE(shown.message.contains("QReq"));
    EXPECT_FALSE(shown.message.contains("tok-secret"));
    EXPECT_FALSE(shown.message.contains("pw-secret"));
}

TEST_F(ApiTest, MapsRepliesToResults)
{
    struct Case {
        const char *name;
        bool mt;
        Json reply;
        bool ok;
        QString message;
    };
    // Success means no error map or a code of 0, under either name, code or EC. A failure without
    // a description gets a general text, and a reply that is no object fails whatever it holds.
    const Case cases[] = {
        {"noError", false, Json::parse(R"({"MT":"X"})"), true, "Request is sent successfully"},
        {"codeZero", false, Json::parse(R"({"MT":"X","ErrInfo":{"code":0}})"), true, "Request is sent successfully"},
        {"codeWithoutText", false, Json::parse(R"({"ErrInfo":{"code":3}})"), false, "Unknown error"},
        {"codeWithText", false, Json::parse(R"({"ErrInfo":{"code":3,"desc":"bad"}})"), false, "bad"},
        {"ecZeroWins", false, Json::parse(R"({"ErrInfo":{"EC":0}})"), true, "Request is sent successfully"},
        {"ecFailure", false, Json::parse(R"({"ErrInfo":{"EC":5,"Desc":"x"}})"), false, "x"},
        {"mtForm", true, Json::parse(R"({"ErrInfo":{"EC":2,"Desc":"mt"}})"), false, "mt"},
        {"notAMap", false, Json::array({1}), false, "The response is not a Map."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto api = makeApi(false, c.mt);
        const RequestResult result = api->_resultOfReply(QStringLiteral("{}"), c.reply, QStringLiteral("t"), true);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.message, c.message);
    }
}

TEST_F(ApiTest, FingerprintsAndRetryDelays)
{
    auto api = makeApi(false);
    clock.setNow(QDateTime(QDate(2024, 12, 3), QTime(9, 5, 3, 42), Qt::UTC).toMSecsSinceEpoch());
    // The last part is the time 09:05:03.042 with its separators and the hour's leading zero
    // removed: 9, 05, 03, 042. The quotes belong to the returned text, ready for use in JSON.
    EXPECT_EQ(api->getFingerprint(902), "\"9-902-90503042\"");
    EXPECT_TRUE(api->loginRequestText("u", "p", 0).contains("\"fpi\":\"9-500-90503042\""));
    auto mt = makeApi(false, true);
    // The MT login carries no fingerprint.
    EXPECT_FALSE(mt->loginRequestText("u", "p", 0).contains("fpi"));

    // Delays in seconds. They double from 3 up to a cap of 30, or from 10 up to 60 in the
    // background: the fifth foreground try would be 48 and gets 30. Attempts count from 1, hence
    // the n - 1 below.
    const qint64 foreground[] = {3, 6, 12, 24, 30, 30, 30};
    const qint64 background[] = {10, 20, 40, 60, 60};
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(HalvexClientAPI::reLoginRetryDelayMs(n, true), foreground[n - 1] * 1000) << n;
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(HalvexClientAPI::reLoginRetryDelayMs(n, false), background[n - 1] * 1000) << n;
}

TEST(BraskVersionTest, ReadsAndComparesVersions)
{
    // More than four parts, or a part that is no number, leaves the numbers unset instead of
    // keeping the readable start.
    EXPECT_FALSE(BraskVersion::of(Json("1.2.3.4.5")).numbers);
    EXPECT_FALSE(BraskVersion::of(Json("1.x")).numbers);
    EXPECT_FALSE(BraskVersion::of(Json()).text);
    EXPECT_FALSE(BraskVersion::of(Json("  ")).text);
    const BraskVersion short_ = BraskVersion::of(Json(" 20.1 "));
    EXPECT_EQ(short_.text, "20.1");
    // Missing parts are filled with zeros, so 20.1 compares as 20.1.0.0.
    EXPECT_EQ(short_.numbers, (std::array<int, 4>{20, 1, 0, 0}));
    EXPECT_TRUE(BraskVersion::of(Json("20.0.2.7")).replaceSendsFilledQty());
    EXPECT_FALSE(BraskVersion::of(Json("20.0.2.6")).replaceSendsFilledQty());
    EXPECT_FALSE(BraskVersion::of(Json("abc")).replaceSendsFilledQty());
    // An unreadable version sorts below even 0.0, and two unreadable ones are equal whatever their
    // text.
    EXPECT_LT(BraskVersion::of(Json("abc")).compareTo(BraskVersion::of(Json("0.0"))), 0);
    EXPECT_EQ(BraskVersion::of(Json("abc")).compareTo(BraskVersion{}), 0);
}
