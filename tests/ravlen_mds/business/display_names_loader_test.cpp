// Display-name packs, their lookups, and the loader against the simulated back office.
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/business/symbol_display_names.h>
#include <ravlen_mds/business/symbol_group_dict.h>
#include <ravlen_mds/communication/network_http_requester.h>
#include <ravlen_mds/communication/tls_settings.h>

#include <simserver/sim_server.h>

#include "support/http_barrier.h"
#include "support/spin.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

using namespace mds;
using testsupport::spinUntil;

namespace {

// Parse errors are not suppressed here, so a typo in a test literal throws and fails the test
// instead of looking like an empty pack.
Json rows(const char *json)
{
    return Json::parse(json);
}

// Fills in just the two fields that DisplayNameLoader::packOf is tested on; the rest of the
// response keeps its defaults.
HttpResponse response(int status, Json body)
{
    HttpResponse r;
    r.statusCode = status;
    r.data = std::move(body);
    return r;
}

// Builds a new object on each call with nothing but the code set. A display name read from it
// therefore has to come from the current SymbolDisplayNames table, looked up by code, and cannot
// be left over from an earlier call.
SymbolPtr symbolNamed(const QString &code)
{
    auto s = std::make_shared<Symbol>();
    s->code = code;
    return s;
}

} // namespace

TEST(DisplayNamePackTest, UsesWellFormedRowsAndCountsTheRest)
{
    // Ten rows go in and four are used: XAUUSD twice, EURUSD and the group Metals. The other six
    // fail one rule each: a blank name, an unknown kind, an empty code, a group without
    // group_name, a numeric name and an element that is not an object.
    const DisplayNamePack pack = DisplayNamePack::fromRows("de_DE", rows(R"([
        {"kind":"symbol","symbol":"XAUUSD","displayname":"Gold"},
        {"kind":"group","group_name":"Metals","displayname":"Metalle"},
        {"kind":"symbol","symbol":"EURUSD","displayname":"  Euro  "},
        {"kind":"symbol","symbol":"XAUUSD","displayname":"Gold spot"},
        {"kind":"symbol","symbol":"BLANK","displayname":"   "},
        {"kind":"index","symbol":"SPX","displayname":"S&P"},
        {"kind":"symbol","symbol":"","displayname":"nameless"},
        {"kind":"group","symbol":"Metals","displayname":"wrong key"},
        {"kind":"symbol","symbol":"NUM","displayname":5},
        "not a row"
    ])"));
    EXPECT_EQ(pack.language, "de_DE");
    // Three symbol rows are accepted but two entries remain, because the second XAUUSD row
    // replaces the first.
    EXPECT_EQ(pack.symbolNames.size(), 2);
    EXPECT_EQ(pack.symbolNames.value("XAUUSD"), "Gold spot");  // the later row wins
    EXPECT_EQ(pack.symbolNames.value("EURUSD"), "  Euro  ");   // stored untrimmed
    EXPECT_EQ(pack.groupNames.value("Metals"), "Metalle");
    // A replaced duplicate counts as used, not as skipped: 10 rows minus 4 used gives 6.
    EXPECT_EQ(pack.skipped, 6);
}

TEST(DisplayNamePackTest, ReadsBackOfficeReplies)
{
    // The pack flag separates failure from emptiness. False means packOf returned nothing, so the
    // language may be asked for again; true with names 0 means a valid empty pack, which the
    // loader stores.
    struct Case {
        const char *name;
        std::optional<HttpResponse> reply;
        bool pack;
        int names;
    };
    // The 500 case carries code 0, so the status alone must reject it. The code has to be a
    // number: the string "0" is refused although it reads as success. Once the code is accepted,
    // missing or misshapen data is tolerated and gives an empty pack.
    const Case cases[] = {
        {"no response", std::nullopt, false, 0},
        {"not 200", response(500, Json{{"code", 0}}), false, 0},
        {"body not a map", response(200, Json("oops")), false, 0},
        {"other code", response(200, Json{{"code", 3}}), false, 0},
        {"code not a number", response(200, Json{{"code", "0"}}), false, 0},
        {"code 4: no names for the language", response(200, Json{{"code", 4}}), true, 0},
        {"no data", response(200, Json{{"code", 0}, {"data", nullptr}}), true, 0},
        {"aliases not a list", response(200, Json{{"code", 0}, {"data", {{"aliases", 1}}}}), true, 0},
        {"names", response(200, Json{{"code", 0}, {"data", {{"aliases", rows(R"([{"kind":"symbol","symbol":"A","displayname":"a"}])")}}}}),
         true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pack = DisplayNameLoader::packOf("fr_FR", c.reply);
        // The dereferences below depend on this result, hence an ASSERT. It ends the whole test,
        // so cases after a mismatch do not run.
        ASSERT_EQ(pack.has_value(), c.pack);
        if (pack) {
            EXPECT_EQ(pack->language, "fr_FR");
            EXPECT_EQ(pack->symbolNames.size(), c.names);
        }
    }
}

TEST(SymbolDisplayNamesTest, ActivePackDrivesTheShownNames)
{
    SymbolDisplayNames names;
    // The table is a local registered by address, so it must be detached before the function
    // returns. The checks below are EXPECTs, which let a failing test still reach the lines that
    // do so.
    SymbolDisplayNames::setCurrent(&names);
    DisplayNameEnvironment env;
    // The account knows XAUUSD and nothing else. This lets the test tell a code without a name
    // (EURUSD) from a named code that the account lacks (GONE).
    env.findSymbol = [](const QString &code) { return code == "XAUUSD" ? symbolNamed(code) : nullptr; };
    DisplayNameLoader::instance().setEnvironment(env);

    // Storing a pack does not show it: the names take effect once activate() picks the language.
    names.putPack(DisplayNamePack::fromRows("de_DE", rows(R"([{"kind":"symbol","symbol":"XAUUSD","displayname":"Gold"},
        {"kind":"symbol","symbol":"GONE","displayname":"Vanished"}])")));
    names.putPack(DisplayNamePack::fromRows("es_ES", Json::array()));
    EXPECT_FALSE(names.activate("es_ES"));  // an empty pack never becomes active
    // With no active name the long form is the bare code, not "XAUUSD (XAUUSD)".
    EXPECT_EQ(displayNameOf(QStringLiteral("XAUUSD"), true), "XAUUSD");

    // activate() returns whether the shown names changed, so the first call gives true and the
    // repeated one false.
    EXPECT_TRUE(names.activate("de_DE"));
    EXPECT_FALSE(names.activate("de_DE"));
    EXPECT_EQ(names.activeLanguage(), "de_DE");
    EXPECT_EQ(symbolNamed("XAUUSD")->displayName(), "Gold");
    EXPECT_EQ(displayNameOf(QStringLiteral("XAUUSD")), "Gold");
    EXPECT_EQ(displayNameOf(QStringLiteral("XAUUSD"), true), "Gold (XAUUSD)");
    EXPECT_EQ(displayNameOf(QStringLiteral("EURUSD"), true), "EURUSD");
    EXPECT_EQ(displayNameOf(QStringLiteral("GONE")), "GONE");  // named, but not a symbol of the account
    EXPECT_EQ(displayNameOf(QString()), "");
    EXPECT_EQ(displayNameOf(std::nullopt), "");

    // No pack was stored for en_US, yet activating it succeeds: it switches the names off and
    // leaves no active language, so symbols show their codes again.
    EXPECT_TRUE(names.activate("en_US"));
    EXPECT_EQ(symbolNamed("XAUUSD")->displayName(), "XAUUSD");
    EXPECT_FALSE(names.activeLanguage());

    // Makes a pack active first, so that the check after clear() proves the active names were
    // dropped and not merely that none were set.
    names.activate("de_DE");
    names.clear();
    EXPECT_EQ(displayNameOf(QStringLiteral("XAUUSD")), "XAUUSD");
    // Undoes the global registrations, since the table is about to be destroyed and the loader
    // singleton outlives this test.
    SymbolDisplayNames::setCurrent(nullptr);
    DisplayNameLoader::instance().setEnvironment({});
}

TEST(SymbolDisplayNamesTest, GroupNamesComeFromTheDictionaryOrThePack)
{
    SymbolDisplayNames names;
    SymbolDisplayNames::setCurrent(&names);
    names.putPack(DisplayNamePack::fromRows("de_DE", rows(R"([{"kind":"group","group_name":"Metals","displayname":"Metalle"},
        {"kind":"group","group_name":"Favorites","displayname":"not this"}])")));
    names.activate("de_DE");
    SymbolGroupDict dict;
    DisplayNameEnvironment env;
    // Any key but the favourites one comes back unchanged, which stands for a missing translation.
    env.translate = [](const QString &key) { return key == "symbol_group_favorites" ? QStringLiteral("Favoriten") : key; };
    // The callback hands out the address of the local dictionary, so the rebuild below is visible
    // without setting the environment again.
    env.groupDict = [&dict] { return &dict; };
    DisplayNameLoader::instance().setEnvironment(env);

    // The translated text wins over the pack, which also names Favorites, as "not this".
    EXPECT_EQ(groupDisplayNameOf("Favorites"), "Favoriten");
    EXPECT_EQ(groupDisplayNameOf("Metals"), "Metalle");  // empty dictionary: the pack
    // Files XAUUSD under Metals, so the dictionary is no longer empty. From here on a group is
    // looked up in it: Metals is found and keeps its pack name, while Crypto falls back to its own
    // code.
    dict.rebuild({symbolNamed("XAUUSD")}, [](const Symbol &) { return QStringLiteral("Metals"); });
    EXPECT_EQ(groupDisplayNameOf("Metals"), "Metalle");
    EXPECT_EQ(groupDisplayNameOf("Crypto"), "Crypto");  // no such group in the dictionary

    // A translation equal to its key counts as none. Favorites then shows its plain code, neither
    // the raw key nor the pack's "not this".
    env.translate = [](const QString &key) { return key; };
    // The German pack is still active, but without a dictionary callback its group names are not
    // used, so Metals shows as "Metals" and not "Metalle".
    env.groupDict = nullptr;
    DisplayNameLoader::instance().setEnvironment(env);
    EXPECT_EQ(groupDisplayNameOf("Favorites"), "Favorites");
    EXPECT_EQ(groupDisplayNameOf("Metals"), "Metals");
    SymbolDisplayNames::setCurrent(nullptr);
    DisplayNameLoader::instance().setEnvironment({});
}

namespace {

// The loader wired to the simulated back office over TLS, signed in there as the user.
class DisplayNameLoaderTest : public ::testing::Test
{
protected:
    // get() takes its TLS configuration from this singleton, so the test CA has to be registered
    // before the first connection. Once for the suite is enough, as the setting is process-wide.
    static void SetUpTestSuite() { TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }
    void SetUp() override
    {
        simserver::ServerConfig config;
        config.certificateFile = testsupport::testPki().serverCert;
        config.privateKeyFile = testsupport::testPki().serverKey;
        server = std::make_unique<simserver::SimServer>(config);
        // The port used by base() exists only after listening succeeds, so nothing below makes
        // sense if this fails.
        ASSERT_TRUE(server->listen()) << server->errorString().toStdString();
        // The requested language selects the outcome: ja_JP gets code 4, which is stored as an
        // empty pack; ko_KR gets code 9, which counts as a failure; others get one usable row and
        // one without a code. The name contains the language ("Gold de_DE"), so a test can see
        // which pack is showing.
        server->setBackOfficeResponder(DisplayNameLoader::kPath, [this](const simserver::RestRecord &record) {
            const QString lang = record.query.queryItemValue("lang");
            if (lang == "ja_JP")
                return std::optional<Json>(simserver::SimServer::backOfficeReply(4, "no names", nullptr));
            if (lang == "ko_KR")
                return std::optional<Json>(simserver::SimServer::backOfficeReply(9, "broken", nullptr));
            return std::optional<Json>(simserver::SimServer::backOfficeReply(
                0, {}, Json{{"aliases", Json::array({Json{{"kind", "symbol"}, {"symbol", "XAUUSD"},
                                                          {"displayname", "Gold " + lang.toStdString()}},
                                                     Json{{"kind", "symbol"}, {"symbol", ""}, {"displayname", "x"}}})}}));
        });

        Json login = Json::object();
        login["login"] = "demo1001";
        login["password"] = "demo-pass-1001";
        // waitFor runs an event loop until the coroutine has finished, so the token is available
        // before the loader is wired up.
        const HttpResponse signedIn = QCoro::waitFor(http.post(base() + "/login", nullptr, std::nullopt,
                                                               QString::fromStdString(login.dump()), nullptr, {}));
        ASSERT_EQ(signedIn.statusCode, 200);
        // The body may arrive as unparsed text or as parsed JSON; both are accepted before the
        // token is read.
        const Json body = signedIn.data.is_string() ? Json::parse(signedIn.data.get<std::string>()) : signedIn.data;
        boToken = QString::fromStdString(body["data"]["token"].get<std::string>());

        SymbolDisplayNames::setCurrent(&names);
        DisplayNameEnvironment env;
        // These callbacks read the fixture's members when called, so a test changes the setting or
        // a gate by plain assignment, without a new environment.
        env.language = [this] { return language; };
        env.serverKind = [this] { return serverKind; };
        env.signInComplete = [this] { return signInComplete; };
        env.backOfficeReady = [this] { return backOfficeReady; };
        // Listeners are keyed by id, so registering the same id again replaces the earlier one.
        // Tests play the ready event by calling the stored function; calling a missing entry would
        // throw, because operator[] creates an empty function.
        env.addBackOfficeReadyListener = [this](const QString &id, std::function<void()> onReady) {
            listeners[id] = std::move(onReady);
        };
        env.removeBackOfficeReadyListener = [this](const QString &id) { listeners.erase(id); };
        // The extra options are recorded before the request starts and are not sent, so a test can
        // check what the loader asked for.
        env.backOfficeGet = [this](QString path, std::map<QString, QString> query, Json extra,
                                   std::shared_ptr<CancelToken> token) {
            extras.push_back(extra);
            return get(path, std::move(query), std::move(token));
        };
        env.debugLog = [this](const QString &line) { log << line; };
        // Knows every code, so in these tests a shown name depends on the active pack alone.
        env.findSymbol = [](const QString &code) { return symbolNamed(code); };
        DisplayNameLoader::instance().setEnvironment(env);
        changed = businessEventBus().subscribe<DisplayNamesChanged>(
            nullptr, [this](const DisplayNamesChanged &e) { events << e.language; });
    }
    void TearDown() override
    {
        // The order matters: reset() unregisters the ready listener through the environment, so it
        // has to run while the callbacks are still set. They capture this fixture and must be gone
        // before it is destroyed.
        DisplayNameLoader::instance().reset();
        DisplayNameLoader::instance().setEnvironment({});
        SymbolDisplayNames::setCurrent(nullptr);
    }
    QString base() const { return QStringLiteral("https://localhost:%1/BOAPI").arg(server->port()); }

    // A plain authorised GET, as the back-office client makes it.
    QCoro::Task<HttpResponse> get(QString path, std::map<QString, QString> query, std::shared_ptr<CancelToken> token)
    {
        QUrl url(base() + path);
        QUrlQuery q;
        for (const auto &[key, value] : query)
            q.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        url.setQuery(q);
        QNetworkRequest request(url);
        request.setSslConfiguration(TlsSettings::instance().configuration());
        request.setRawHeader("authorization", boToken.toUtf8());
        QNetworkReply *reply = nam.get(request);
        // Cancelling aborts the reply, which still finishes and so resumes the wait below. The
        // token is a by-value parameter and stays alive in the coroutine frame meanwhile; with the
        // reply as receiver, the connection ends when the reply is deleted.
        QObject::connect(token.get(), &CancelToken::cancelled, reply, &QNetworkReply::abort);
        co_await qCoro(reply).waitForFinished();
        HttpResponse out;
        // A request cut off before any answer has no status attribute, and the conversion then
        // yields 0.
        out.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray bytes = reply->readAll();
        // With exceptions off, an empty or broken body becomes a discarded value instead of
        // throwing out of the coroutine.
        out.data = Json::parse(bytes.toStdString(), nullptr, false);
        // Deletion is deferred because this code may be running from within the reply's own
        // finished signal.
        reply->deleteLater();
        co_return out;
    }
    // The server also records the sign-in made in SetUp, so requests are filtered by path. The
    // match is on the ending, since the recorded path may carry the /BOAPI prefix.
    std::vector<simserver::RestRecord> nameRequests() const
    {
        std::vector<simserver::RestRecord> out;
        for (const auto &r : server->restRequests())
            if (r.path.endsWith(DisplayNameLoader::kPath))
                out.push_back(r);
        return out;
    }
    // Handles what is still queued, so that a check for "no request" or "no event" is not made too
    // early.
    void settle() { testsupport::drainEvents(); }

    std::unique_ptr<simserver::SimServer> server;
    NetworkHttpRequester http;
    QNetworkAccessManager nam;
    QString boToken;
    SymbolDisplayNames names;
    QString language = QStringLiteral("de_DE");
    // Kind 0 lets the loader fetch, while kind 5 keeps it quiet, as the gate test shows.
    int serverKind = 0;
    bool signInComplete = true;
    bool backOfficeReady = true;
    std::map<QString, std::function<void()>> listeners;
    std::vector<Json> extras;
    QStringList log;
    QStringList events;
    // Declared last, so it is destroyed first, before the events list that its handler writes to.
    EventBus::Subscription changed;
};

} // namespace

TEST_F(DisplayNameLoaderTest, LoadsTheUsersLanguageOnceAndSwitchesWithTheSetting)
{
    DisplayNameLoader &loader = DisplayNameLoader::instance();
    // Registers the ready listener and starts the first load; the reply arrives later through the
    // event loop.
    loader.onLoginDone();
    EXPECT_TRUE(listeners.count("DisplayNameLoader"));
    ASSERT_TRUE(spinUntil([&] { return !loader.loadInFlight(); }));
    settle();
    ASSERT_EQ(nameRequests().size(), 1u);
    EXPECT_EQ(nameRequests().front().method, "GET");
    EXPECT_EQ(nameRequests().front().query.queryItemValue("lang"), "de_DE");
    EXPECT_EQ(extras.front(), Json({{"skipErrorToast", true}}));
    EXPECT_EQ(displayNameOf(QStringLiteral("XAUUSD")), "Gold de_DE");
    EXPECT_EQ(events, QStringList{"de_DE"});
    // The skipped row is the one with the empty code that the responder adds to each successful
    // reply.
    EXPECT_TRUE(log.contains("Display names for de_DE: 1 malformed row(s) skipped."));

    // Further triggers for a stored language fetch nothing.
    loader._sync();
    listeners["DisplayNameLoader"]();
    settle();
    EXPECT_EQ(nameRequests().size(), 1u);

    // en_US is never fetched; it clears the active names.
    language = QStringLiteral("en_US");
    loader._sync();
    settle();
    EXPECT_EQ(nameRequests().size(), 1u);
    EXPECT_EQ(displayNameOf(QStringLiteral("XAUUSD")), "XAUUSD");
    EXPECT_EQ(events, (QStringList{"de_DE", "en_US"}));

    // Back to the stored language: active again without a request.
    language = QStringLiteral("de_DE");
    loader._sync();
    settle();
    EXPECT_EQ(nameRequests().size(), 1u);
    EXPECT_EQ(events, (QStringList{"de_DE", "en_US", "de_DE"}));

    // A language without names on the server is stored empty and not asked again.
    language = QStringLiteral("ja_JP");
    loader._sync();
    ASSERT_TRUE(spinUntil([&] { return !loader.loadInFlight(); }));
    loader._sync();
    settle();
    // Two in total: one for de_DE and one for ja_JP. The second sync found the stored empty pack
    // and sent nothing.
    EXPECT_EQ(nameRequests().size(), 2u);
    EXPECT_TRUE(names.hasPack("ja_JP"));
    // The empty pack is not activated, but the German names are switched off all the same; "Gold
    // de_DE" must not linger under another language.
    EXPECT_EQ(displayNameOf(QStringLiteral("XAUUSD")), "XAUUSD");

    loader.reset();
    EXPECT_FALSE(listeners.count("DisplayNameLoader"));
}

TEST_F(DisplayNameLoaderTest, AFailedLanguageWaitsForTheNextTrigger)
{
    DisplayNameLoader &loader = DisplayNameLoader::instance();
    language = QStringLiteral("ko_KR");
    loader.onLoginDone();
    ASSERT_TRUE(spinUntil([&] { return !loader.loadInFlight(); }));
    settle();
    EXPECT_EQ(nameRequests().size(), 1u);
    EXPECT_FALSE(names.hasPack("ko_KR"));
    // The HTTP status is 200 because the refusal is in the body, as code 9. No pack is stored,
    // which is what leaves the language open for another try.
    EXPECT_TRUE(log.contains("Display names for ko_KR unavailable (status 200); codes shown until the next trigger."));

    // The next trigger (here the back office becoming ready) tries again.
    listeners["DisplayNameLoader"]();
    ASSERT_TRUE(spinUntil([&] { return !loader.loadInFlight(); }));
    EXPECT_EQ(nameRequests().size(), 2u);
}

TEST_F(DisplayNameLoaderTest, GatesKeepTheBackOfficeQuiet)
{
    DisplayNameLoader &loader = DisplayNameLoader::instance();
    serverKind = 5;
    loader.onLoginDone();
    // The gates are checked within the call, so this can be tested without running the event loop.
    EXPECT_FALSE(loader.loadInFlight());

    serverKind = 0;
    backOfficeReady = false;
    loader._sync();
    EXPECT_FALSE(loader.loadInFlight());

    // The back office's ready event brings the loader back.
    backOfficeReady = true;
    listeners["DisplayNameLoader"]();
    EXPECT_TRUE(loader.loadInFlight());
    ASSERT_TRUE(spinUntil([&] { return !loader.loadInFlight(); }));
    // A single request over the whole test proves that the two gated triggers above sent none.
    EXPECT_EQ(nameRequests().size(), 1u);

    // Without a current table nothing happens at all.
    SymbolDisplayNames::setCurrent(nullptr);
    // Emptied first, so that a registration made by the next call would show up.
    listeners.clear();
    loader.onLoginDone();
    EXPECT_TRUE(listeners.empty());
}

TEST_F(DisplayNameLoaderTest, ASignOutDuringALoadDropsTheLateReply)
{
    DisplayNameLoader &loader = DisplayNameLoader::instance();
    testsupport::HttpReplies replies;
    // Holds the reply back for 200 ms, so that the reset below happens while the load is still
    // running.
    server->setReplyDelayMs(200);
    loader.onLoginDone();
    ASSERT_TRUE(loader.loadInFlight());
    const quint64 before = loader.generation();
    loader.reset();
    // Each sign-out moves the generation on by one and ends the in-flight state at once, without
    // waiting for the request to finish.
    EXPECT_EQ(loader.generation(), before + 1);
    EXPECT_FALSE(loader.loadInFlight());
    settle();
    // The facade's table of the next sign-in is current by the time the reply would land.
    SymbolDisplayNames next;
    SymbolDisplayNames::setCurrent(&next);
    // The request has ended, cut off or answered, and the loader has had the outcome.
    ASSERT_TRUE(replies.settle());
    // The late result must reach neither the table that was current when the load began nor the
    // one that is current now, and no change event may be sent.
    EXPECT_FALSE(names.hasPack("de_DE"));
    EXPECT_FALSE(next.hasPack("de_DE"));
    EXPECT_TRUE(events.isEmpty());
    // The table next is a local, so the fixture's table is made current again before it goes out
    // of scope.
    SymbolDisplayNames::setCurrent(&names);
}
