/*
 * Tests the pieces of the sign-in one at a time: reading white-label records and login replies,
 * applying settings, back-office checks and sign-in, saved users and hosts, and keeping passwords
 * out of logs and text forms. Tests on the SignInTest fixture call view model methods directly and
 * wait for their coroutines with QCoro::waitFor, with the simulated server answering where a
 * request is made. The plain TESTs use no fixture, so those that change shared state such as
 * Session or SecretVault put it back themselves.
 */
#include "zadodarazude/business/sign/sign_in_fixture.h"
#include "support/http_barrier.h"
#include "support/throwaway_home.h"

#include "business/settings/about_view_model.h"
#include "business/sign/data/sign_up.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/log_redactor.h"
#include "foundation/storage/secret_vault/libsecret_backend.h"
#include "foundation/storage/secret_vault/secret_keys.h"

#include <QDir>
#include <QFile>

#include <algorithm>

using signfixture::SignInTest;
using testsupport::spinUntil;

namespace {

// ---------------------------------------------------------------- white-label records

TEST(AboutEntitiesTest, ReadAndWriteAsTheBackOfficeAndTheSignInKeepThem)
{
    // An empty object and an empty text both give no entity, while JSON of the wrong kind throws.
    // Callers therefore have to handle "nothing known" and "unreadable" separately.
    EXPECT_FALSE(AboutNewEntity::fromJsonStr(QStringLiteral("{}")));
    EXPECT_FALSE(AboutNewEntity::fromJsonStr(QString()));
    EXPECT_THROW(AboutNewEntity::fromJsonStr(QStringLiteral("[1]")), WlReadError);

    // A round trip writes the absent settings as null instead of leaving them out, while an absent
    // theme becomes an empty object. The check on the first key pins where the written order
    // starts.
    const Json written = AboutNewEntity::fromJson(Json::parse(R"({"Settings": {}})")).toJson();
    EXPECT_TRUE(written["language"].is_null());
    EXPECT_EQ(written["theme"], Json::object());
    for (const auto &[key, value] : written["Settings"].items())
        EXPECT_TRUE(value.is_null()) << key;
    EXPECT_EQ(written["Settings"].begin().key(), "ChartSettingsDNS");

    // The answer has three states: true for the list [3, 9], false for an empty list, and no value
    // when the setting is missing.
    const auto disabled = [](const char *text) {
        return WlSettings::fromJson(Json::parse(text)).disabledPlatform();
    };
    EXPECT_EQ(disabled(R"({"DisabledPlatforms": [3, 9]})"), true);
    EXPECT_EQ(disabled(R"({"DisabledPlatforms": []})"), false);
    EXPECT_EQ(disabled("{}"), std::nullopt);
    // Settings are read strictly, so a number where text is expected throws instead of being
    // converted.
    EXPECT_THROW(WlSettings::fromJson(Json::parse(R"({"ServerVersion": 5})")), WlReadError);

    const AboutEntity about =
        AboutEntity::fromJson(Json::parse(R"({"info": {"Company": "C", "Copyright": "X"}, "logo": 5})"));
    EXPECT_EQ(about.infoEntity->company, QStringLiteral("C"));
    EXPECT_EQ(about.infoEntity->desc, QStringLiteral("X"));
    EXPECT_EQ(about.logo, QStringLiteral("5"));
}

// The key is put together without separators: "tradeStorageJson", then the language "en_US", then
// the login host "h". Changing the form would orphan what is already cached under the old keys.
TEST(AboutEntitiesTest, CacheKeyJoinsLanguageAndLoginHost)
{
    Session::instance().userInfo().displayHost = QStringLiteral("h");
    EXPECT_EQ(AboutViewModel::getKey(), QStringLiteral("tradeStorageJsonen_USh"));
    // There is no fixture to clean up here, so the session's user info is reset by hand for the
    // tests that follow.
    Session::instance().userInfo() = UserInfo();
}

// ---------------------------------------------------------------- the login reply

TEST(SignInReplyTest, ServerKindFromTheReplyShape)
{
    // The rows fix the order of the decision. MarginInfo as an object, or IsInverstor, marks a
    // bridge; MarginInfo as an array does not, so that row stays Ravlen in spite of margin_mode.
    // Then margin_mode gives MT5, a secgroups entry with "path" gives MT5 while one with "show" or
    // an empty list gives MT4, and the daylight value decides by its type, boolean for MT5 and
    // number for MT4.
    const struct {
        const char *reply;
        ServerVersion kind;
    } cases[] = {
        {R"({"UserInfo": {}})", ServerVersion::Ravlen},
        {R"({"MarginInfo": [], "ConGroup": {"margin_mode": 0}})", ServerVersion::Ravlen},
        {R"({"MarginInfo": {}, "ConGroup": {"margin_mode": 0}})", ServerVersion::MT5},
        {R"({"IsInverstor": false, "ConGroup": {"secgroups": [{"path": "x"}]}})", ServerVersion::MT5},
        {R"({"IsInverstor": false, "ConGroup": {"secgroups": [{"show": 1}]}})", ServerVersion::MT4},
        {R"({"IsInverstor": false, "ConGroup": {"secgroups": []}})", ServerVersion::MT4},
        {R"({"MarginInfo": {}, "ConCommon": {"daylightcorrection": false}})", ServerVersion::MT5},
        {R"({"MarginInfo": {}, "ConCommon": {"daylightcorrection": 0}})", ServerVersion::MT4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SignInViewModel::detectFromLoginResponse(Json::parse(c.reply)), c.kind) << c.reply;
}

TEST(SignInReplyTest, MissingUserFieldsAreNamedInOrder)
{
    // A field counts as present once its key is there: svrExecMode is an empty text and still is
    // not listed. The three names left come back in a fixed order.
    EXPECT_EQ(SignInViewModel::missingUserInfoFields(Json::parse(R"({"svrExecMode": "", "viewonly": true})")),
              QStringList({"Enable2FA", "EnableKYC", "demo"}));
    // A reply that is not an object is treated as lacking all five fields instead of throwing.
    EXPECT_EQ(SignInViewModel::missingUserInfoFields(Json("x")).size(), 5);
}

// The white-label settings against the edition's switches.
class WhiteLabelSettingsTest : public SignInTest
{
};

// An address from the broker is taken only if it is https, names a host and carries no user info.
// A refused one does not stop the sign-in; it puts the default address in place. Only the empty
// text leaves the earlier address as it was.
TEST_F(WhiteLabelSettingsTest, ChartSettingsAddressOnlyOverHttps)
{
    // Chosen to differ from the default, so that "kept as it was" and "reset to the default" give
    // different results.
    const QString earlier = QStringLiteral("https://charts.broker.example/settings");
    const struct {
        const char *name;
        const char *value;
        QString stored;  // what the chart settings address is afterwards
    } cases[] = {
        {"https", "https://charts.other.example:8443/settings", "https://charts.other.example:8443/settings"},
        {"httpsInCapitals", "HTTPS://charts.other.example/settings", "HTTPS://charts.other.example/settings"},
        {"plainHttp", "http://charts.other.example/settings", QBUrl::kDefaultChartStorageApi},
        {"otherScheme", "file:///etc/passwd", QBUrl::kDefaultChartStorageApi},
        {"scriptScheme", "javascript:alert(1)", QBUrl::kDefaultChartStorageApi},
        {"noScheme", "charts.other.example/settings", QBUrl::kDefaultChartStorageApi},
        {"userInfo", "https://user:pw@charts.other.example/settings", QBUrl::kDefaultChartStorageApi},
        {"noHost", "https:///settings", QBUrl::kDefaultChartStorageApi},
        {"emptyKeepsTheAddress", "", earlier},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // chartStorageApi is shared by the whole program, so each row has to start from the
        // earlier address again instead of the previous row's result.
        QBUrl::chartStorageApi = earlier;
        Json settings = Json::object();
        settings["ChartSettingsDNS"] = c.value;
        // True is expected for the refused addresses too, as a bad chart address is no reason to
        // reject the host.
        EXPECT_TRUE(vm->_wlInfoConfig(WlSettings::fromJson(settings))) << "the sign-in goes on";
        EXPECT_EQ(QBUrl::chartStorageApi, c.stored);
    }
    // The default is restored so that later tests in this process do not see a test address.
    QBUrl::chartStorageApi = QBUrl::kDefaultChartStorageApi;
}

TEST_F(WhiteLabelSettingsTest, ClampsAndDefaults)
{
    // The rows trace the limits: -250 becomes 250, 5000 becomes 1000, and 12.7 loses its fraction
    // and becomes 12. For the decimals, 0 gives 2, 12 gives 10 and 4 stays 4. Missing settings
    // give 0 and 2.
    const struct {
        const char *settings;
        int throttle;
        int decimals;
    } cases[] = {
        {R"({"QuoteThrottleMS": -250, "ShowAcctValueInDecimalNumber": 0})", 250, 2},
        {R"({"QuoteThrottleMS": 5000, "ShowAcctValueInDecimalNumber": 12})", 1000, 10},
        {R"({"QuoteThrottleMS": 12.7, "ShowAcctValueInDecimalNumber": 4})", 12, 4},
        {"{}", 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        EXPECT_TRUE(vm->_wlInfoConfig(WlSettings::fromJson(Json::parse(c.settings))));
        EXPECT_EQ(AppConfigs::instance().quoteThrottleMs, c.throttle);
        EXPECT_EQ(Session::instance().acctValueDecimals, c.decimals);
    }
    // A block without a server kind resets a detected one; no block keeps it.
    AppConfigs::instance().serverKind = 5;
    AppConfigs::instance().serverKindFromLoginReply = true;
    EXPECT_TRUE(vm->_wlInfoConfig(std::nullopt));
    EXPECT_EQ(AppConfigs::instance().serverKind, 5);
    EXPECT_TRUE(vm->_wlInfoConfig(WlSettings::fromJson(Json::object())));
    EXPECT_EQ(AppConfigs::instance().serverKind, 0);

    // A refused host ends the attempt; a host that the edition vouches for is never refused
    // by the switch.
    EXPECT_TRUE(AppConfigs::instance().whiteLabelConfigs.hostLimitedVerification(host)
                || !vm->_wlInfoConfig(WlSettings::fromJson(Json::parse(R"({"AllowToUseRavlenApps": false})"))));
    // A reference to the live configuration, so the change below takes effect for the view model's
    // next call.
    WhiteLabelConfigs &edition = AppConfigs::instance().whiteLabelConfigs;
    // A copy, not a reference, because the original list is needed to undo the change.
    const auto limitations = edition.hostLimitations;
    edition.hostLimitations = QStringList{QStringLiteral("broker.example")};
    // The host ends in the same letters as the allowed "broker.example" but belongs to another
    // domain. Comparing only the end of the text would let it through.
    Session::instance().userInfo().displayHost = QStringLiteral("trade.unknown-broker.example");
    ASSERT_FALSE(edition.hostLimitedVerification(SignInViewModel::loginHost()));
    EXPECT_FALSE(vm->_wlInfoConfig(WlSettings::fromJson(Json::parse(R"({"AllowToUseRavlenApps": false})"))));
    // Restored directly after the call that needed it, so the checks below already run with the
    // edition's own list.
    edition.hostLimitations = limitations;
    EXPECT_EQ(vm->errorMessage().text, translate(QStringLiteral("sign_host_limitation")));
    EXPECT_TRUE(vm->inputError());
}

// The reply lacks only "demo". That is enough for no user info to be returned and for the host to
// be remembered as one of the old process, yet the session flags in the same reply must still be
// taken over, so they have to be applied before the method gives up.
TEST_F(WhiteLabelSettingsTest, UserInfoWithoutOneFieldStillAppliesTheSessionFlags)
{
    mds::RequestResult result;
    result.ok = true;
    result.reply = Json::parse(R"({"UserInfo": {"svrExecMode": "TICKET", "Enable2FA": false, "viewonly": false,
        "EnableKYC": false, "RetailMarginMode": true, "GuardMarketableOrder": true, "TicketMergeEnabled": false,
        "custom_timezone": 480}})");
    const auto [info, wl] = vm->_parseHalvexUserInfo(result);
    EXPECT_FALSE(info);
    EXPECT_FALSE(wl);
    EXPECT_TRUE(Session::instance().retailMarginMode);
    EXPECT_TRUE(Session::instance().guardMarketableOrder);
    EXPECT_EQ(Session::instance().userInfo().ticketMergeEnabled, false);
    EXPECT_EQ(Session::instance().userInfo().customTimezone, 480);
    EXPECT_TRUE(HostMetaStore::isOldLoginProcess(host));

    // A field that is present with the wrong type is an error and throws, unlike a missing one,
    // which returns empty results.
    result.reply["UserInfo"]["demo"] = "no";
    EXPECT_THROW(vm->_parseHalvexUserInfo(result), std::invalid_argument);
    // Both flags were switched on through the shared session, so they are switched off again here.
    Session::instance().retailMarginMode = false;
    Session::instance().guardMarketableOrder = false;
}

// ---------------------------------------------------------------- back-office checks

class BackOfficeChecksTest : public SignInTest
{
protected:
    // Makes the back office answer a path with a fixed body. The body is captured by value, as the
    // responder runs long after this call has returned. Calling it again for the same path
    // replaces the answer, which the tests use to go from one reply to the next.
    void answer(const QString &path, Json body)
    {
        server->setBackOfficeResponder(path, [body](const simserver::RestRecord &) { return std::optional<Json>(body); });
    }
};

TEST_F(BackOfficeChecksTest, TwoFactorStateFromItsReply)
{
    // "Enabled" is read as text: the string "true" gives 1, while the JSON boolean true gives 0.
    // Empty data and an error code both give 1, even when the data beside the code says "false". A
    // missing code is treated as success, so there the data decides.
    const struct {
        const char *name;
        Json body;
        int state;
    } cases[] = {
        {"enabled", Json{{"code", 0}, {"data", {{"Enabled", "true"}}}}, 1},
        {"disabled", Json{{"code", 0}, {"data", {{"Enabled", true}}}}, 0},
        {"empty data", Json{{"code", 0}, {"data", Json::object()}}, 1},
        {"a code", Json{{"code", 5}, {"data", {{"Enabled", "false"}}}}, 1},
        {"no code", Json{{"data", {{"Enabled", "false"}}}}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answer(QStringLiteral("/v1/2FA/Enable2FA"), c.body);
        EXPECT_EQ(QCoro::waitFor(vm->getEnable2FA(false)), c.state);
    }
    // Here the path needs the /BOAPI prefix, unlike in answer(), and the reply is a bare status
    // with a body that is not JSON.
    server->setFileRoute(QStringLiteral("/BOAPI/v1/2FA/Enable2FA"),
                         [](const simserver::RestRecord &) { return std::pair<int, QByteArray>(502, "down"); });
    EXPECT_EQ(QCoro::waitFor(vm->getEnable2FA(false)), 0);
    // The toast switch is shared by the whole program. It has to be on after a failed call, or
    // later errors would not be shown.
    EXPECT_TRUE(NetWorkUtils::instance().showErrorToast);
}

// Two refusals are told apart. Code 0 with data false means that the back office checked the user
// and said no, which gives its own message. Code 3 means that the check itself failed, which gives
// the general one.
TEST_F(BackOfficeChecksTest, UserValidationAndLiveCheck)
{
    answer(QStringLiteral("/v1/users/validateuser"), Json{{"code", 0}, {"data", false}});
    EXPECT_FALSE(QCoro::waitFor(vm->verifyUserInfo(host, QStringLiteral("a"), QStringLiteral("p%&=x"))));
    EXPECT_EQ(vm->errorMessage().text, translate(QStringLiteral("bo_api_error162")));
    const simserver::RestRecord *request = lastRequestTo(QStringLiteral("/v1/users/validateuser"));
    ASSERT_TRUE(request);
    // The password contains the characters that have a meaning in a query. Sent without escaping,
    // "p%&=x" would be cut at the ampersand, so getting it back whole proves the encoding.
    EXPECT_EQ(request->query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), QStringLiteral("p%&=x"));

    answer(QStringLiteral("/v1/users/validateuser"), Json{{"code", 3}, {"data", false}});
    EXPECT_FALSE(QCoro::waitFor(vm->verifyUserInfo(host, QStringLiteral("a"), QStringLiteral("p"))));
    EXPECT_EQ(vm->errorMessage().text, translate(QStringLiteral("request_failed")));

    server->setFileRoute(QStringLiteral("/BOAPI/v1/demousers/islive"),
                         [](const simserver::RestRecord &) { return std::pair<int, QByteArray>(500, "{}"); });
    // An HTTP failure comes back as a result with a message, so the caller can show it without
    // catching anything.
    const HostTypeResult failed = QCoro::waitFor(vm->getHostType());
    EXPECT_FALSE(failed.success);
    EXPECT_FALSE(failed.message.isEmpty());
}

// Code 0 alone does not mean that the pin was sent, as the errors for mail and SMS are inside the
// data. When both are filled the mail error is shown, and the callback runs only when neither is.
TEST_F(BackOfficeChecksTest, PinCodeRequestReportsTheFirstSendingError)
{
    answer(QStringLiteral("/v1/2FA/SendPinCode2"),
           Json{{"code", 0}, {"data", {{"Result", 1}, {"EmailError", "mail down"}, {"SmsError", "sms down"}}}});
    int sent = 0;
    QCoro::waitFor(vm->sendPinCode2([&] { ++sent; }, false));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(vm->errorMessage().text, QStringLiteral("mail down"));
    // The text comes from the back office and is not translated, so it is marked to be laid out
    // left to right.
    EXPECT_TRUE(vm->errorMessage().isLtr());

    // The text "null" and a real null both have to count as no error. Otherwise the user would be
    // shown the word "null" and the callback would not run.
    answer(QStringLiteral("/v1/2FA/SendPinCode2"), Json{{"code", 0}, {"data", {{"EmailError", "null"}, {"SmsError", nullptr}}}});
    QCoro::waitFor(vm->sendPinCode2([&] { ++sent; }, false));
    EXPECT_EQ(sent, 1);
    const simserver::RestRecord *request = lastRequestTo(QStringLiteral("/v1/2FA/SendPinCode2"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->json.value("PwdHash", ""), kPassword);
}

// ---------------------------------------------------------------- back-office sign-in

// Signs every text with a fixed signature and names a certificate serial; or fails.
class TestSigner final : public mds::MsgEncryptor
{
public:
    // With fail set, sign() reports an error instead of a signature.
    explicit TestSigner(bool fail = false) : _fail(fail) {}
    QCoro::Task<mds::SignResult> sign(QString text) override
    {
        // Recorded before the failure check, so a refused text is in the list too.
        signedTexts << text;
        if (_fail)
            co_return mds::SignResult{false, QStringLiteral("no certificate"), QString()};
        co_return mds::SignResult{true, QString(), QStringLiteral("c2lnbmVk")};
    }
    // The serial is sent as "ext" beside the signature.
    QCoro::Task<std::optional<QString>> certSN() override { co_return QStringLiteral("5A17"); }
    QString account() const override { return QStringLiteral("demo1001"); }
    // The texts passed to sign(), in order. Public so that the test can compare them.
    QStringList signedTexts;

private:
    bool _fail;
};

// With a signer given, the sign-in goes to /BOAPI/loginsigned and the plain /BOAPI/login is not
// asked. The signature and the certificate serial travel in the body, and no authorization header
// is sent.
TEST_F(SignInTest, SignedBackOfficeSignInThroughTheSigner)
{
    auto signer = std::make_shared<TestSigner>();
    const BoSignInResult result = QCoro::waitFor(
        SignInHelper::signInToBO(kLogin, signer, host, QStringLiteral("demo-pass-1001"), nullptr));
    EXPECT_TRUE(result.value);
    EXPECT_FALSE(result.data.value("token", "").empty());
    // The signed text is compared as a whole, including the order of uid and pwd. A signature
    // covers exact characters, so a different order or added spaces would make it invalid for the
    // receiver.
    EXPECT_EQ(signer->signedTexts, QStringList{QStringLiteral(R"({"uid":"demo1001","pwd":"demo-pass-1001"})")});
    const simserver::RestRecord *request = lastRequestTo(QStringLiteral("/BOAPI/loginsigned"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->json.value("Signature", ""), "c2lnbmVk");
    EXPECT_EQ(request->json.value("ext", ""), "5A17");
    EXPECT_TRUE(request->header("authorization").isEmpty());
    EXPECT_EQ(requestsTo(QStringLiteral("/BOAPI/login")), 0);
    // The token is handed back in the result only; this call leaves the shared token unset.
    EXPECT_FALSE(SignInHelper::sharedToken());

    // A failing signer sends nothing.
    server->clearRecords();
    const BoSignInResult refused = QCoro::waitFor(
        SignInHelper::signInToBO(kLogin, std::make_shared<TestSigner>(true), host, QStringLiteral("x"), nullptr));
    // The signer's error becomes the message of the result, and the sign-in ends before a request
    // is made. It does not fall back to the unsigned login.
    EXPECT_FALSE(refused.value);
    EXPECT_EQ(refused.msg, QStringLiteral("no certificate"));
    EXPECT_TRUE(server->restRequests().empty());
}

// The back office can sign in before the sign-in stores the user's host (beside the
// completion, or first in the sequence): the currency list goes to the host it signed in at,
// not to an empty host that toasts "The server cannot be reached.".
TEST_F(SignInTest, TheCurrencyListGoesToTheHostTheBackOfficeSignedInAt)
{
    // Puts the session in the state before the user's host was stored, so the host passed to the
    // sign-in is the only one available.
    Session::instance().userInfo().hostUrl.clear();
    testsupport::HttpReplies replies;
    // A null signer selects the plain login. The currency list is then requested as a follow-up of
    // the sign-in itself, without the test asking for it.
    const BoSignInResult result =
        QCoro::waitFor(SignInHelper::signInToBO(kLogin, nullptr, host, QString::fromLatin1(kPassword)));
    ASSERT_TRUE(result.value);
    // The list request can still be under way when the sign-in returns, so its reply is awaited
    // before counting.
    ASSERT_TRUE(replies.settle());
    EXPECT_EQ(requestsTo(QStringLiteral("/BOAPI/v1/systemccyallowed/all")), 1);
}

TEST_F(SignInTest, BackOfficeAnswersAndListeners)
{
    // value and msg have to be read separately. An accepted sign-in may still carry the
    // request_failed text, as with an empty token or a missing code, so a caller must not take a
    // filled msg as a refusal, nor value as proof of a usable token. For refusals, the text
    // depends on the code: 229 keeps "locked" as it is.
    const struct {
        const char *name;
        Json body;
        bool value;
        QString msg;
        bool fixLtr;
    } cases[] = {
        {"empty token", Json{{"code", 0}, {"data", {{"token", ""}}}}, true, translate("request_failed"), false},
        // The HTTP layer translates a refusal's code and marks it as the back office's own text.
        {"refused", Json{{"code", 5}, {"message", "locked"}}, false, QString(), true},
        {"refused, text kept", Json{{"code", 229}, {"message", "locked"}}, false, "locked", false},
        {"no code", Json{{"data", {{"token", "t1"}}}}, true, translate("request_failed"), false},
        {"no data", Json{{"code", 0}}, false, translate("request_failed"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server->setBackOfficeResponder(QStringLiteral("/login"),
                                       [body = c.body](const simserver::RestRecord &) { return std::optional<Json>(body); });
        const BoSignInResult result =
            QCoro::waitFor(SignInHelper::signInToBO(kLogin, nullptr, host, QString::fromLatin1(kPassword)));
        EXPECT_EQ(result.value, c.value);
        // An empty msg in the row means that the exact text is left open and only has to be there.
        if (c.msg.isEmpty())
            EXPECT_FALSE(result.msg.isEmpty());
        else
            EXPECT_EQ(result.msg, c.msg);
        EXPECT_EQ(result.fixLtr, c.fixLtr);
    }

    // Listeners hear of the sign-in in the order they connected, only while they live; the
    // sign-out drops the rest.
    BackOfficeSignInEvents *events = BackOfficeSignInEvents::filled();
    ASSERT_TRUE(events);
    QStringList calls;
    {
        // This listener is destroyed at the end of the block. Qt then removes its connection, so
        // it must be missing from both the count and the calls.
        QObject closed;
        QObject::connect(events, &BackOfficeSignInEvents::settled, &closed, [&] { calls << "closed"; });
    }
    QObject first, second;
    QObject::connect(events, &BackOfficeSignInEvents::settled, &first, [&] { calls << "first"; });
    QObject::connect(events, &BackOfficeSignInEvents::settled, &second, [&] { calls << "second"; });
    EXPECT_EQ(events->listenerCount(), 2);
    events->notify();
    EXPECT_EQ(calls, QStringList({"first", "second"}));
    // Clearing disconnects listeners that are still alive. The second notify() shows it, as the
    // list of calls does not grow.
    SignInHelper::clear();
    EXPECT_EQ(events->listenerCount(), 0);
    events->notify();
    EXPECT_EQ(calls.size(), 2);
}

// ---------------------------------------------------------------- saved sign-ins and hosts

TEST_F(SignInTest, SavedSignInsKeepOneEntryPerAccountAndHost)
{
    // An entry is identified by user and host together, and a newer save goes to the front. After
    // these four calls the list is ann on the other host (p4), ann on the login host (p3 in place
    // of p1), then bob.
    const QString other = QStringLiteral("Other.example:443");
    QCoro::waitFor(vm->saveToAutofillUsers("ann", "p1", host));
    QCoro::waitFor(vm->saveToAutofillUsers("bob", "p2", host));
    QCoro::waitFor(vm->saveToAutofillUsers("ann", "p3", host));
    QCoro::waitFor(vm->saveToAutofillUsers("ann", "p4", other));
    ASSERT_EQ(vm->savedUsers.size(), 3);
    EXPECT_EQ(vm->savedUsers[0].host, other);
    EXPECT_EQ(vm->savedUsers[1].password, QStringLiteral("p3"));
    EXPECT_EQ(vm->getPwdBy("ann"), QStringLiteral("p3"));  // the one on the login host
    EXPECT_EQ(vm->getPwdBy("nobody"), std::nullopt);

    // Saving treats letter cases of a host as two; removing does not.
    QCoro::waitFor(vm->saveToAutofillUsers("ann", "p5", other.toLower()));
    EXPECT_EQ(vm->savedUsers.size(), 4);
    // The last argument asks for removal, so no password is needed. Two spellings of the host
    // match here, but a single entry goes, taking the list from 4 to 3.
    QCoro::waitFor(vm->saveToAutofillUsers("ann", QString(), other.toUpper(), QString(), true));
    EXPECT_EQ(vm->savedUsers.size(), 3);

    // Without remembering, a sign-in forgets its earlier entry.
    vm->rememberPassword.set(false);
    QCoro::waitFor(vm->saveToAutofillUsers("bob", "p2", host));
    EXPECT_FALSE(std::any_of(vm->savedUsers.begin(), vm->savedUsers.end(),
                             [](const SignInSaveModel &m) { return m.username == "bob"; }));

    vm->rememberPassword.set(true);
    // The beginning "an" fits the saved entries of ann on more than one host, but only the one on
    // the login host is offered.
    vm->updateAutofillUsers("an");
    ASSERT_EQ(vm->userAutofillEntries().size(), 1);
    EXPECT_EQ(vm->userAutofillEntries().front().host, host);
    // Once the whole name is typed there is nothing left to complete, so the list is empty.
    vm->updateAutofillUsers("ann");
    EXPECT_TRUE(vm->userAutofillEntries().isEmpty());
}

// Saving a host again moves it to the front instead of adding it twice: alpha, beta, alpha ends as
// alpha, beta. The presets are offered whatever is typed, and saved hosts are added when they
// contain the text.
TEST_F(SignInTest, HostSuggestionsOfferPresetsAndMatchingSavedHosts)
{
    QCoro::waitFor(vm->saveToAutofillHostnames("trade.alpha.com"));
    QCoro::waitFor(vm->saveToAutofillHostnames("trade.beta.com"));
    QCoro::waitFor(vm->saveToAutofillHostnames("trade.alpha.com"));
    EXPECT_EQ(vm->hostNames, QStringList({"trade.alpha.com", "trade.beta.com"}));
    // The number of presets is read from the view model, so the checks do not depend on how many
    // this edition has.
    const int presets = int(vm->hostPresets().size());
    vm->updateAutofillHostnames("alpha");
    ASSERT_EQ(vm->hostAutofillEntries().size(), presets + 1);
    EXPECT_EQ(vm->hostAutofillEntries().back(), (AutofillEntry{"trade.alpha.com", QString(), true}));
    // A saved host that is already typed in full is no longer suggested, which leaves the presets.
    // Clearing removes those as well.
    vm->updateAutofillHostnames("trade.alpha.com");
    EXPECT_EQ(vm->hostAutofillEntries().size(), presets);
    vm->clearAutofillHostnames();
    EXPECT_TRUE(vm->hostAutofillEntries().isEmpty());
}

// An entry confirms the saved access point if either its address or its name equals it, and letter
// case does not matter for the address. If none does, the method returns the login host and erases
// the stored value, so the next start does not use it.
TEST_F(SignInTest, AccessPointIsKeptWhenAnEntryNamesItByAddressOrName)
{
    const QString saved = QStringLiteral("ap2.example.com:443");
    const struct {
        const char *name;
        std::vector<AccessServer> list;
        bool kept;
    } cases[] = {
        {"by address", {{"Tokyo", "AP2.example.com:443"}}, true},
        {"by name", {{"ap2.example.com:443", "10.0.0.2"}}, true},
        {"absent", {{"Tokyo", "ap3.example.com:443"}}, false},
        {"empty list", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Saved again for each row, because a row in which it is not kept erases it.
        QCoro::waitFor(HostMetaStore::saveLowestHost(host, saved));
        vm->signIn.edit().host = saved;
        const QString answer = QCoro::waitFor(vm->reconcileAccessPoint(c.list, saved));
        EXPECT_EQ(answer, c.kept ? saved : host);
        EXPECT_EQ(HostMetaStore::lowestHost(host), c.kept ? saved : QString());
    }
}

// The saved sign-ins and host names over the real preference file and Secret Service.
TEST(SavedSignInsRestartTest, SurviveARestart)
{
    // The test needs a real Secret Service, which is reached over the session bus. Without a bus
    // it is skipped instead of failing.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus with a Secret Service";
    // Holds this process's turn on the shared keyring until the test ends. It has to stay a named
    // variable, as a temporary would give the turn back at once.
    const testsupport::KeyringTurn keyring;
    ASSERT_TRUE(keyring.taken());
    QTemporaryDir dir;
    // Imitates a new process: the vault forgets what it holds, gets a new backend, and the
    // preferences are loaded from the same directory. The vault comes first because the
    // preferences read their secret entries through it.
    const auto start = [&] {
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(std::make_unique<LibsecretBackend>());
        return QCoro::waitFor(SpUtils::instance().init(dir.path()));
    };
    ASSERT_TRUE(start());
    // The keyring is shared by every test process of the run; start from no saved sign-ins.
    ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().remove(SecretKeys::kSavedLoginList)));
    Session::instance().userInfo() = UserInfo();
    Session::instance().userInfo().displayHost = QStringLiteral("trade.example.com");
    {
        // Lives only in this block. The view model after the restart is a new object, so what it
        // shows must have come from storage.
        SignInViewModel vm;
        vm.rememberPassword.set(true);
        QCoro::waitFor(vm.saveToAutofillUsers("ann", "s3cret", "trade.example.com"));
        QCoro::waitFor(vm.saveToAutofillHostnames("trade.example.com"));
    }
    // Writes out pending changes before the file is read and before the restart. Otherwise both
    // could see an older state.
    ASSERT_TRUE(SpUtils::instance().flush());
    QFile file(QDir(dir.path()).filePath(QStringLiteral("shared_preferences.json")));
    if (file.open(QIODevice::ReadOnly))
        EXPECT_EQ(file.readAll().indexOf("s3cret"), -1);

    ASSERT_TRUE(start());
    {
        SignInViewModel vm;
        ASSERT_EQ(vm.savedUsers.size(), 1);
        EXPECT_EQ(vm.savedUsers.front().password, QStringLiteral("s3cret"));
        EXPECT_EQ(vm.hostNames, QStringList{QStringLiteral("trade.example.com")});
        // Removes the entry again, since the keyring outlives the temporary directory and is used
        // by the other test processes.
        QCoro::waitFor(vm.saveToAutofillUsers("ann", QString(), "trade.example.com", QString(), true));
    }
    SpUtils::instance().flush();
    Session::instance().userInfo() = UserInfo();
    SecretVault::instance().reset();
    // Takes the keyring backend out again, so later tests do not reach the real Secret Service.
    SecretVault::instance().setBackend(nullptr);
}

// ---------------------------------------------------------------- secrets in logs

TEST(SignInRedactionTest, PasswordsOfTheSignInNeverReachALine)
{
    // Each line has a password in another form: a query value, a JSON field named PwdHash, JSON
    // escaped inside a JSON string, and JSON after ordinary text. The third is the hardest, as its
    // quotes are preceded by backslashes and a pattern for plain quotes would miss it.
    const char *lines[] = {
        "GET https://h:1/BOAPI/v1/users/validateuser?login=ann&password=s3cret",
        R"({"Account":"ann","PwdHash":"s3cret"})",
        R"({"login":"{\"uid\":\"ann\",\"pwd\":\"s3cret\"}","Signature":"c2ln","ext":"5A17"})",
        R"(login text {"uid":"ann","pwd":"s3cret"})",
    };
    for (const char *line : lines)
        EXPECT_FALSE(LogRedactor::redact(QString::fromLatin1(line)).contains(QLatin1String("s3cret"))) << line;
}

} // namespace

namespace {

// The text form lists its fields one by one and leaves out both password fields. Empty fields keep
// their label, as in "phone= ", and crCode is the dialling code of the chosen country. A field
// added to SignUp should stay out of this text if it is secret.
TEST(SignUpTest, TextFormLeavesThePasswordsOut)
{
    SignUp form;
    form.host = QStringLiteral("h");
    form.userName = QStringLiteral("ann");
    form.password = QStringLiteral("s3cret");
    form.passwordConfirmation = QStringLiteral("s3cret");
    form.countryAndRegion = CountryAndRegionsEntity::fromJson(Json::parse(R"({"d_code": "+44"})"));
    EXPECT_EQ(form.toString(), QStringLiteral("host=h crCode=+44 userName=ann phone= phoneVer= email="));
}

} // namespace
