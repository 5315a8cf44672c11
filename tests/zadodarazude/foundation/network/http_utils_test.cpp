/*
 * Unit tests for the network layer's pure decisions, run without a server: how replies and
 * failures become user texts, when a request may be repeated by address, and how request addresses
 * are built. Most tests walk a table of named cases, with SCOPED_TRACE putting the case name into
 * a failure. The code under test reads its texts and sign-in state from process-wide singletons,
 * so the fixture loads a known text table before a test and clears both afterwards.
 */
#include "state/app_configs.h"
#include "state/session.h"
#include "foundation/languages/message_tables.h"
#include "foundation/network/http_interceptors.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/qb_url.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The expected texts below come from this table. bo_api_error162 has its own entry while code 5
// has none, which lets the tests tell a specific text from the bo_api_error_other fallback.
MessageTable englishTexts()
{
    return {{"bo_api_error_other", "Failed. Contact %s."},
            {"bo_api_error162", "Ask %s."},
            {"bo_api_error401", "Signed out."},
            {"request_connect_timeout", "connect timeout"},
            {"request_request_timeout", "send timeout"},
            {"request_receive_timeout", "receive timeout"},
            {"request_request_cancel", "cancelled"},
            {"request_device_offline", "offline"},
            {"request_host_unreachable", "cannot reach %s"},
            {"request_certificate_error", "bad certificate"},
            {"request_response_error_5xx", "server error"},
            {"request_response_error_new", "unexpected answer from %s"},
            {"request_unknown_error", "unknown"},
            {"incorrect_input", "incorrect input"}};
}

class HttpUtilsUnitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset before adding, so entries left by other tests cannot answer a lookup.
        MessageTables::instance().reset();
        MessageTables::instance().add(QStringLiteral("en_US"), englishTexts());
    }
    void TearDown() override
    {
        MessageTables::instance().reset();
        Session::instance().loginDone = false;
        Session::instance().userInfo() = UserInfo();
    }
};

// A status of nullopt leaves the reply without one, unlike a status of 0.
HttpReply replyOf(std::optional<int> status, Json body)
{
    HttpReply reply;
    reply.statusCode = status;
    reply.data = std::move(body);
    return reply;
}

} // namespace

// A body is translated when it has a message and either a nonzero code or a failing status. The
// code picks the text: 162 finds its own entry, while 5 falls back to bo_api_error_other with the
// number filled in. Without a code the status takes that role, as 404 does. Code 229 is an
// exception whose message, a link, must reach the caller unchanged.
TEST_F(HttpUtilsUnitTest, HandleErrorTranslatesBackOfficeCodes)
{
    // Read from the configuration instead of written out, so the expected text holds for whichever
    // company name is configured.
    const QString company = AppConfigs::instance().whiteLabelConfigs.getStringCfgBy(QStringLiteral("wl_company_name"));
    struct Case {
        const char *name;
        std::optional<int> status;
        Json body;
        std::optional<QString> message;  // none: the body stays as it was
    };
    const Case cases[] = {
        {"resetLinkKept", 200, {{"code", 229}, {"message", "https://reset/x"}}, std::nullopt},
        {"successUntouched", 200, {{"code", 0}, {"message", "ok"}}, std::nullopt},
        {"noCodeStatus200", 200, {{"message", "plain"}}, std::nullopt},
        {"codeWithoutMessage", 200, {{"code", 5}}, std::nullopt},
        {"unknownCode", 200, {{"code", 5}, {"message", "raw"}}, QStringLiteral("Failed. Contact 5.")},
        {"knownCodeNamesCompany", 200, {{"code", 162}, {"message", "raw"}}, "Ask " + company + "."},
        {"localFailureStatus", -10001, {{"message", "raw"}}, QStringLiteral("Failed. Contact -10001.")},
        {"serviceStatus404", 404, {{"message", "raw"}}, QStringLiteral("Failed. Contact 404.")},
        {"nullCodeIsNoCode", 200, {{"code", nullptr}, {"message", "raw"}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply out = HttpErrorHandler::handleError(replyOf(c.status, c.body));
        // Untouched cases compare the whole body, which also proves that no bo_api_error mark was
        // added.
        if (!c.message) {
            EXPECT_EQ(out.data, c.body);
            continue;
        }
        EXPECT_EQ(QString::fromStdString(out.data["message"].get<std::string>()), *c.message);
        EXPECT_EQ(out.data["bo_api_error"], true);
    }
    // A code sent as text is rejected with an exception, even when it holds digits, so callers
    // must be ready for the throw.
    EXPECT_THROW(HttpErrorHandler::handleError(replyOf(200, {{"code", "7"}, {"message", "m"}})), std::invalid_argument);
    // A text body is no back-office map: nothing to translate.
    EXPECT_EQ(HttpErrorHandler::handleError(replyOf(500, "<html>")).data, Json("<html>"));
}

// Timeouts, cancellation and certificate failures map by kind alone. For a bad response the
// status, address and sign-in state decide: 502 is a server error anywhere, but 404 is one just
// for a back-office path while signed in. The other 404 cases name the host without its port, so
// trade.example:9443 appears as trade.example.
TEST_F(HttpUtilsUnitTest, FailureKindsMapToTranslationKeys)
{
    struct Case {
        const char *name;
        HttpErrorKind kind;
        std::optional<int> status;
        QString path;
        bool loginDone;
        QString message;
    };
    const QString bo = QStringLiteral("https://bo.example:8443/BOAPI/v1/x");
    const QString rest = QStringLiteral("https://trade.example:9443/DIROZAROR/rest");
    const Case cases[] = {
        {"connect", HttpErrorKind::connectionTimeout, {}, bo, false, "connect timeout"},
        {"send", HttpErrorKind::sendTimeout, {}, bo, false, "send timeout"},
        {"receive", HttpErrorKind::receiveTimeout, {}, bo, false, "receive timeout"},
        {"certificate", HttpErrorKind::badCertificate, {}, bo, false, "bad certificate"},
        {"status5xx", HttpErrorKind::badResponse, 502, rest, false, "server error"},
        {"signedInBackOffice", HttpErrorKind::badResponse, 404, bo, true, "server error"},
        {"signedInRest", HttpErrorKind::badResponse, 404, rest, true, "unexpected answer from trade.example"},
        {"beforeSignIn", HttpErrorKind::badResponse, 404, bo, false, "unexpected answer from bo.example"},
        {"cancel", HttpErrorKind::cancel, {}, bo, false, "cancelled"},
        {"unreachable", HttpErrorKind::connectionError, {}, bo, false, "cannot reach bo.example"},
        {"unknown", HttpErrorKind::unknown, {}, bo, false, "unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every case, because the value lives in the shared session and would otherwise
        // carry over from the case before.
        Session::instance().loginDone = c.loginDone;
        HttpFailure failure;
        failure.kind = c.kind;
        failure.options.path = c.path;
        // Failures without a status keep an empty reply, as when no answer came back from the
        // server.
        if (c.status)
            failure.reply = replyOf(c.status, Json::object());
        EXPECT_EQ(HttpInterceptors::getHttpExceptionMessage(failure), c.message);
    }
}

// A retry needs a broken connection, told by the handshake flag or the message text, plus a host
// name and an explicit port other than 443. A refused connection does not qualify, and neither
// does an address literal, which has nothing left to resolve.
TEST_F(HttpUtilsUnitTest, RetryByIpOnlyForBrokenHandshakesOnNamedHostsWithAPort)
{
    struct Case {
        const char *name;
        QString url;
        bool tlsHandshake;
        QString message;
        bool retry;
        // Defaults to the value of retry, so a case spells it out just where the two differ. It
        // must stay declared after retry, because members are initialised in declaration order.
        bool retryOrder = retry;  // a request that must not reach the server twice
    };
    const Case cases[] = {
        {"handshake", "https://trade.example:9443/x/rest", true, "", true},
        {"resetByPeer", "https://trade.example:9443/x/rest", false, "Connection reset by peer", true, false},
        {"handshakeText", "https://trade.example:9443/x/rest", false, "HandshakeException: closed", true},
        {"refused", "https://trade.example:9443/x/rest", false, "Connection refused", false},
        {"noPort", "https://trade.example/x/rest", true, "", false},
        {"defaultPort", "https://trade.example:443/x/rest", true, "", false},
        {"ipv4Literal", "https://127.0.0.1:9443/x/rest", true, "", false},
        {"ipv6Literal", "https://[::1]:9443/x/rest", true, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpFailure failure;
        failure.kind = HttpErrorKind::connectionError;
        failure.tlsHandshake = c.tlsHandshake;
        failure.message = c.message;
        EXPECT_EQ(HttpUtils::needRetryWithResolvedIp(c.url, failure), c.retry);
        // Passing false marks a request that must not be repeated once it may have arrived. A
        // reset can come after the server has read the request, so the answer turns to no; a
        // failed handshake comes before any request is sent, so it stays yes.
        EXPECT_EQ(HttpUtils::needRetryWithResolvedIp(c.url, failure, false), c.retryOrder);
    }
}

// An IPv4 address wins from any position, here the second. With IPv6 alone the list order decides,
// not the address value: v6b is first and is chosen although v6a sorts lower. An empty list gives
// no value.
TEST_F(HttpUtilsUnitTest, ResolvedAddressPrefersIpv4ElseTheFirst)
{
    const QHostAddress v6a(QStringLiteral("2001:db8::1")), v6b(QStringLiteral("2001:db8::2"));
    const QHostAddress v4(QStringLiteral("10.0.0.7"));
    EXPECT_EQ(HttpUtils::preferredAddress({v6a, v4, v6b}), v4);
    EXPECT_EQ(HttpUtils::preferredAddress({v6b, v6a}), v6b);
    EXPECT_FALSE(HttpUtils::preferredAddress({}).has_value());
}

// The count runs 1, 2, 1, 0 and stays at 0 for the extra end. The signal fires just on the steps
// from 0 to 1 and from 1 to 0, hence one true and one false for five calls.
TEST_F(HttpUtilsUnitTest, LoadingOverlayStaysUpUntilTheLastOverlappingRequestEnds)
{
    LoadingCounter counter;
    std::vector<bool> visible;
    QObject::connect(&counter, &LoadingCounter::visibleChanged, &counter, [&](bool on) { visible.push_back(on); });
    counter.begin();
    counter.begin();
    counter.end();
    EXPECT_TRUE(counter.isVisible()) << "the second request still runs";
    counter.end();
    counter.end();  // an unmatched end must not drive the count below zero
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(visible, std::vector<bool>({true, false}));
}

// Unencoded, the & and = in the symbol would start a second parameter and the # would cut off the
// rest as a fragment.
TEST_F(HttpUtilsUnitTest, QueryParametersAreEncodedWhole)
{
    HttpOptions options;
    options.path = QStringLiteral("https://bo.example/BOAPI/v1/x?fixed=1");
    options.queryParameters = {{"symbol", "A&B=C#D"}, {"name", "Zoë /x"}, {"page", 2}};
    const QUrlQuery query(options.uri());
    EXPECT_EQ(query.queryItemValue("fixed"), "1");
    EXPECT_EQ(query.queryItemValue("symbol", QUrl::FullyDecoded), "A&B=C#D");
    EXPECT_EQ(query.queryItemValue("name", QUrl::FullyDecoded), QString::fromUtf8("Zoë /x"));
    EXPECT_EQ(query.queryItemValue("page"), "2");
    // One parameter from the path plus three added ones; a higher count would mean that a value
    // had been split.
    EXPECT_EQ(query.queryItems().size(), 4);
}

// Account 1001 is the default and 1002 the current one, so a mix-up between the two shows in the
// address.
TEST_F(HttpUtilsUnitTest, BackOfficeAddresses)
{
    UserInfo &user = Session::instance().userInfo();
    user.hostUrl = QStringLiteral("bo.example:8443");
    user.defaultAccount = QStringLiteral("1001");
    user.account = QStringLiteral("1002");
    struct Case {
        const char *name;
        QString address;
        QString expected;
    };
    // The addresses are computed while this array is built, so the session must be filled in
    // before it.
    const Case cases[] = {
        {"hostWithPort", QBUrl::getMsgHistory(), "https://bo.example:8443/BOAPI/v1/report/account/TradeHisReq"},
        {"signedInHost", QBUrl::loginBO(), "https://bo.example:8443/BOAPI/login"},
        {"givenHost", QBUrl::loginBO("other.example"), "https://other.example/BOAPI/login"},
        {"currentAccount", QBUrl::getSymbolList(),
         "https://bo.example:8443/BOAPI/v1/users/accountSymbolList?account=1002"},
        {"defaultAccount", QBUrl::setAccountPreference(),
         "https://bo.example:8443/BOAPI/v1/users/accountPreference?account=1001"},
        {"statement", QBUrl::accountStatementUrl(),
         "https://bo.example:8443/#/reports/account-summary/account-summary"},
        {"resetLinkEncoded", QBUrl::sendResetLink("a/b?c", "", "x&y", "id=1", "https://cb.example/p?q=1"),
         "https://bo.example:8443/BOAPI/v1/password/selfReset/a%2Fb%3Fc?captcha=x%26y&captchaId=id%3D1"
         "&callbackUrl=https%3A%2F%2Fcb.example%2Fp%3Fq%3D1"},
        // The caller encoded the callback address already: it goes in once, as it is; a lone
        // "%" is still encoded.
        {"resetLinkPreEncodedCallback",
         QBUrl::sendResetLink("u", "", "100%", "a%2Fb", "https%3A%2F%2Fcb.example%2Fp%3Fq%3D1%26r%3D%E4%B8%AD"),
         "https://bo.example:8443/BOAPI/v1/password/selfReset/u?captcha=100%25&captchaId=a%2Fb"
         "&callbackUrl=https%3A%2F%2Fcb.example%2Fp%3Fq%3D1%26r%3D%E4%B8%AD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.address, c.expected);
    }
    // An account containing & must stay one value; unencoded, the first account parameter would
    // read back as just x.
    user.account = QStringLiteral("x&account=9");
    EXPECT_EQ(QUrlQuery(QUrl(QBUrl::getSymbolList())).queryItemValue("account", QUrl::FullyDecoded), "x&account=9");
}
