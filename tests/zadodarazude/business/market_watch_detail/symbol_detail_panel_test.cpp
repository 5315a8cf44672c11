/*
 * Drives the symbol detail panel against a simulated back office and checks which requests go out,
 * what the tables show and when the loading ends. SetUp builds on the base fixture, installs the
 * texts and puts the settings and schedule routes on the server. A test then shapes the replies
 * through routes, opens a panel and spins the event loop until the view model reports loaded.
 * Replies for the first load are set before the panel opens, because opening it sends the settings
 * request. The schedule is requested only when the settings bring no open hours. Panel, routes and
 * server go down in that order.
 */
#include "zadodarazude/business/market_watch_controls/controls_support.h"
#include "zadodarazude/foundation/network/back_office_fixture.h"

#include "business/market_watch_detail/widgets/symbol_detail_widget.h"
#include "business/sign/modules/back_office_sign_in_events.h"
#include "business/sign/modules/sign_in_helper.h"
#include "foundation/network/net_work_utils.h"
#include "state/app_configs.h"

#include <ravlen_mds/communication/http_requester.h>
#include <simserver/symbol_detail_routes.h>

#include "support/http_barrier.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::spinUntil;

namespace {

// The symbol detail panel against the simulated back office's symbol settings and server
// schedule, signed in over TLS.
class SymbolDetailPanelTest : public bofixture::BackOfficeTest
{
protected:
    void SetUp() override
    {
        BackOfficeTest::SetUp();
        // A fatal assertion inside the base SetUp returns from that function only, so without this
        // check the code below would run on with a server that may not have started.
        if (HasFatalFailure())
            return;
        // One table per language: the fixture's texts and the panel's together.
        MessageTable texts = bofixture::englishTexts();
        const MessageTable panelTexts{{"week_sunday_short", "Sun"},
                                                                {"week_monday_short", "Mon"},
                                                                {"week_tuesday_short", "Tue"},
                                                                {"week_wednesday_short", "Wed"},
                                                                {"week_thursday_short", "Thu"},
                                                                {"week_friday_short", "Fri"},
                                                                {"week_saturday_short", "Sat"},
                                                                {"swap_schedule", "Swap schedule"},
                                                                {"trade_sessions", "Trading sessions"},
                                                                {"symbol", "Symbol"},
                                                                {"position_limit", "Position limit"},
                                                                {"initial_margin", "Initial margin"},
                                                                {"cancel_upper", "CANCEL"}};
        texts.insert(panelTexts);
        MessageTables::instance().reset();
        MessageTables::instance().add(QStringLiteral("en_US"), texts);
        routes = std::make_unique<simserver::SymbolDetailRoutes>(*server);
        // Kind 0 takes the own-server path with its back-office requests; the bridge test switches
        // to 4.
        AppConfigs::instance().serverKind = 0;
        Session::instance().userInfo().boLoggedIn = true;
        // With retail margin mode off the margins read as percentages, which the own-server test
        // relies on for its "1.0%".
        Session::instance().retailMarginMode = false;
    }
    void TearDown() override
    {
        // The panel goes first, while the routes and the server it talks to still stand.
        panel.reset();
        SignInHelper::clear();
        Session::instance().retailMarginMode = false;
        AppConfigs::instance().serverKind = 0;
        // The routes were built on the server object, so they have to go before the base class
        // takes the server down.
        routes.reset();
        BackOfficeTest::TearDown();
    }

    // The returned reference points into the panel member and dies with the next reset or
    // openPanel. The assignment builds the new panel before deleting the old one, so tests that
    // reopen reset the member first and two panels are never alive together.
    SymbolDetailWidget &openPanel(const QString &symbol = QStringLiteral("EURUSD"))
    {
        panel = std::make_unique<SymbolDetailWidget>(symbol);
        panel->resize(SymbolDetailWidget::kPanelWidth - 10, SymbolDetailWidget::kPanelHeight - 10);
        panel->show();
        return *panel;
    }
    // Wraps the demo EURUSD settings in a successful reply with only the trade schedule exchanged.
    // An empty list, or days without open hours, is what sends the view model on to the server
    // schedule.
    static Json settingsWith(Json tradeSchedule)
    {
        Json data = simserver::SymbolDetailRoutes::demoSettings(QStringLiteral("EURUSD"));
        data["TradeSchedule"] = std::move(tradeSchedule);
        return simserver::SimServer::backOfficeReply(0, {}, data);
    }

    std::unique_ptr<simserver::SymbolDetailRoutes> routes;
    // Declared after the routes, so it is also destroyed before them should TearDown not have
    // reset it.
    std::unique_ptr<SymbolDetailWidget> panel;
};

} // namespace

TEST_F(SymbolDetailPanelTest, OwnServerShowsTheSettingsAndTheirSessionsWithoutTheServerSchedule)
{
    SymbolDetailWidget &detail = openPanel();
    // The reply can only arrive through the event loop, which has not run since the panel opened,
    // so the spinner must still show here.
    EXPECT_TRUE(detail.spinner()->isVisibleTo(&detail)) << "loading";
    ASSERT_TRUE(spinUntil([&] { return detail.viewModel().loaded(); }));
    EXPECT_FALSE(detail.spinner()->isVisibleTo(&detail));
    EXPECT_EQ(routes->settingsRequests(), 1);
    // The demo settings hold open hours, so the second request must not be made.
    EXPECT_EQ(routes->scheduleRequests(), 0);
    const auto records = server->restRequests();
    ASSERT_FALSE(records.empty());
    // The settings request is the newest one on record, as no schedule request followed it.
    EXPECT_EQ(records.back().query.queryItemValue(QStringLiteral("symbol")), QStringLiteral("EURUSD"));
    EXPECT_EQ(records.back().query.queryItemValue(QStringLiteral("account")), QString::fromLatin1(kLogin));

    const SymbolDetailRows &rows = detail.infoTable()->rows();
    ASSERT_EQ(rows.size(), 13u) << "lot trading on: the lot size row shows";
    // Row positions depend on the lot size row: symbol, decimals, pip, lot size, maximum and
    // minimum quantity come first, which puts the position limit at 6 and the initial margin at 7.
    // Without lot trading both would move up by one.
    EXPECT_EQ(detail.infoTable()->labelText(6), QStringLiteral("Position limit(USD)"));
    EXPECT_EQ(detail.infoTable()->valueText(6), QStringLiteral("20,000,000"));
    EXPECT_EQ(detail.infoTable()->valueText(7), QStringLiteral("1.0%"));
    EXPECT_EQ(detail.swapWeek()->days().size(), 7u);
    const SymbolDetailDays &sessions = detail.sessionWeek()->days();
    ASSERT_EQ(sessions.size(), 5u);
    // Sessions start at Monday, and a day open in every hour ends at 24:00:00 rather than wrapping
    // to 00:00:00.
    EXPECT_EQ(sessions[0], std::make_pair(QStringLiteral("Mon"), QStringLiteral("00:00:00 - \n24:00:00")));
    EXPECT_TRUE(detail.swapWeek()->isVisibleTo(&detail));
    EXPECT_TRUE(detail.sessionWeek()->isVisibleTo(&detail));
    controlstest::saveShot(detail.grab().toImage(), QStringLiteral("symbol_detail_own_server"));

    // Right-to-left: a percentage shows its sign first.
    AppConfigs::instance().textDirection = DirectionMode::dRTL;
    // The rows were loaded before the switch and no new request is made for it, so the text has to
    // follow the direction in force now.
    EXPECT_EQ(detail.infoTable()->valueText(7), QStringLiteral("%1.0"));
    AppConfigs::instance().textDirection = DirectionMode::dLTR;

    // A later successful back-office sign-in asks again; the newest reply's rows show.
    Json changed = simserver::SymbolDetailRoutes::demoSettings(QStringLiteral("EURUSD"));
    changed["Symbol"]["Position_Limit"] = 5000;
    // The changed body must be in place before the notify, since the reload it triggers takes
    // whatever the route holds at that moment.
    routes->setSettingsBody(simserver::SimServer::backOfficeReply(0, {}, changed));
    BackOfficeSignInEvents::filled()->notify();
    // Waits for the text and not for loaded(), which was already true after the first load and
    // would prove nothing about the second reply.
    ASSERT_TRUE(spinUntil([&] { return detail.infoTable()->valueText(6) == QStringLiteral("5,000"); }));
    EXPECT_EQ(routes->settingsRequests(), 2);
}

TEST_F(SymbolDetailPanelTest, SessionsWithoutOpenHoursFallBackToTheServerScheduleWithoutAToast)
{
    // Two days are listed but neither has an open hour, which counts the same as having no
    // sessions at all.
    routes->setSettingsBody(settingsWith(Json::array({simserver::SymbolDetailRoutes::tradeDay(1, {}),
                                                      simserver::SymbolDetailRoutes::tradeDay(2, {})})));
    SymbolDetailWidget &detail = openPanel();
    ASSERT_TRUE(spinUntil([&] { return detail.viewModel().loaded(); }));
    EXPECT_EQ(routes->scheduleRequests(), 1);
    EXPECT_EQ(routes->lastSchedulePost().value("serverType", ""), "rts");
    // The inner message travels as JSON text inside the JSON body, so the comparison is exact to
    // the character.
    EXPECT_EQ(routes->lastSchedulePost().value("postData", ""), "{\"MsgType\":\"GetSystemSchedule\"}");
    const SymbolDetailDays &sessions = detail.sessionWeek()->days();
    ASSERT_EQ(sessions.size(), 5u);
    EXPECT_EQ(sessions[4], std::make_pair(QStringLiteral("Fri"), QStringLiteral("00:00:00 - \n24:00:00")));
    EXPECT_FALSE(detail.infoTable()->rows().empty()) << "the settings rows stay";
    // The flag is process-wide: left off after the schedule request, it would silence error toasts
    // everywhere else.
    EXPECT_TRUE(NetWorkUtils::instance().showErrorToast) << "the toasts are back on";

    // A schedule that cannot be read leaves the table empty, the loading ended and no toast.
    routes->setSettingsBody(settingsWith(Json::array()));
    // The response data has to be text holding JSON; a bare number cannot be read as a schedule.
    routes->setScheduleBody(Json{{"responseData", 42}});
    panel.reset();
    SymbolDetailWidget &again = openPanel();
    ASSERT_TRUE(spinUntil([&] { return again.viewModel().loaded(); }));
    EXPECT_TRUE(again.sessionWeek()->days().empty());
    EXPECT_TRUE(again.sessionWeek()->isVisibleTo(&again)) << "the own server shows the table even when empty";
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(toasts.empty()) << toasts.front().toStdString();
}

TEST_F(SymbolDetailPanelTest, RepliesOfTheWrongShapeReadAsEmptyAndEndTheLoading)
{
    // Each case damages a different level of the replies. In dayNotAnInteger the day is the text
    // "1", so it is dropped, the schedule is asked instead, and that is broken JSON as well;
    // loading must still end.
    const struct {
        const char *name;
        Json settings;
        Json schedule;
    } cases[] = {
        {"dataNotAMap", Json{{"code", 0}, {"data", "oops"}}, simserver::SymbolDetailRoutes::demoSchedule()},
        {"symbolNotAMap", Json{{"code", 0}, {"data", {{"Symbol", 5}, {"TradeSchedule", Json::array()}}}},
         simserver::SymbolDetailRoutes::demoSchedule()},
        {"dayNotAnInteger",
         Json{{"code", 0}, {"data", {{"TradeSchedule", Json::array({Json{{"Day", "1"}, {"0", "00:00-59:59"}}})}}}},
         Json{{"responseData", "{not json"}}},
        {"scheduleNotAMap", Json{{"code", 0}, {"data", Json::object()}}, Json::array({1})},
    };
    for (const auto &c : cases) {
        routes->setSettingsBody(c.settings);
        routes->setScheduleBody(c.schedule);
        SymbolDetailWidget &detail = openPanel();
        ASSERT_TRUE(spinUntil([&] { return detail.viewModel().loaded(); })) << c.name;
        EXPECT_FALSE(detail.spinner()->isVisibleTo(&detail)) << c.name;
        EXPECT_EQ(detail.infoTable()->rows().size(), 13u) << c.name << ": the rows with empty values";
        // Row 1 is the number of decimals, which has no source in these cases because none of them
        // carries a usable symbol map.
        EXPECT_EQ(detail.infoTable()->valueText(1), QString()) << c.name;
        // Closed before the next case sets its bodies, so an old panel cannot pick up a reply
        // meant for the new one.
        panel.reset();
    }
}

TEST_F(SymbolDetailPanelTest, ClosingThePanelCancelsBothRequests)
{
    // The settings request never answers: the cancel button ends it.
    routes->setSettingsBody(std::nullopt);
    SymbolDetailWidget &detail = openPanel();
    // Waiting until the server has counted the request makes sure that the cancel meets one in
    // flight.
    ASSERT_TRUE(spinUntil([&] { return routes->settingsRequests() == 1; }));
    // Taken before the click, so that the same token can be asked again once the panel has
    // cancelled.
    const auto settingsToken = detail.viewModel().settingsCancelToken();
    ASSERT_TRUE(settingsToken);
    EXPECT_FALSE(settingsToken->isCancelled());
    QTest::mouseClick(detail.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(settingsToken->isCancelled());
    // The listener must go at the close itself, while the panel object still exists; otherwise a
    // later sign-in would start a new load for a closed panel.
    EXPECT_EQ(BackOfficeSignInEvents::filled()->listenerCount(), 0) << "the back-office listener goes";
    // The server never answers: what the cancel sets off runs from the event loop.
    testsupport::drainEvents();
    // A cancelled request does not count as loaded, and no rows are filled in from it.
    EXPECT_FALSE(detail.viewModel().loaded());
    EXPECT_TRUE(detail.infoTable()->rows().empty());

    // The schedule request never answers: the close icon ends it.
    panel.reset();
    // The settings answer at once but without sessions, which moves the panel on to the schedule
    // request that then hangs.
    routes->setSettingsBody(settingsWith(Json::array()));
    routes->setScheduleBody(std::nullopt);
    SymbolDetailWidget &second = openPanel();
    ASSERT_TRUE(spinUntil([&] { return routes->scheduleRequests() == 1; }));
    const auto scheduleToken = second.viewModel().scheduleCancelToken();
    ASSERT_TRUE(scheduleToken);
    bool closed = false;
    QObject::connect(&second, &SymbolDetailWidget::closeRequested, [&closed] { closed = true; });
    QTest::mouseClick(second.closeIcon(), Qt::LeftButton);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(scheduleToken->isCancelled());
    testsupport::drainEvents();
    EXPECT_FALSE(second.viewModel().loaded());
    EXPECT_TRUE(second.sessionWeek()->days().empty());
    // Cancelling the schedule request must restore the toast flag just as a finished one does.
    EXPECT_TRUE(NetWorkUtils::instance().showErrorToast);
}

TEST_F(SymbolDetailPanelTest, MetaTraderBridgeReadsTheSymbolRecordAndAsksNothing)
{
    testsupport::HttpReplies replies;
    auto gold = std::make_shared<mds::Symbol>();
    gold->code = QStringLiteral("XAUUSD");
    gold->priceDecimals = 2;
    gold->lotSize = 100;
    gold->maxQty = 50;
    gold->minQty = 0.01;
    gold->initialMargin = 2;
    gold->maintenanceMargin = 1;
    // The list runs from Sunday, each session being start hour, start minute, end hour, end
    // minute. Here Sunday is closed, and {1, 0, 23, 55} on Monday shows as 01:00:00 to 23:55:00.
    gold->sessionTrades = {{}, {{1, 0, 23, 55}}, {{1, 0, 23, 55}}};
    AppConfigs::instance().serverKind = 4;
    // The lookup gives null for every code but XAUUSD, which is what the unknown symbol below
    // depends on.
    BusinessManager::instance().setupBiz(QString::fromLatin1(kLogin), nullptr, host + "/DIROZAROR",
                                         [gold](const QString &code) { return code == gold->code ? gold : nullptr; });
    SymbolDetailWidget &detail = openPanel(QStringLiteral("XAUUSD"));
    // The record is already at hand, so the panel is loaded as soon as it opens, with no spin of
    // the event loop.
    EXPECT_TRUE(detail.viewModel().loaded());
    EXPECT_EQ(detail.infoTable()->rows().size(), 7u);
    EXPECT_EQ(detail.infoTable()->valueText(5), QStringLiteral("2%"));
    EXPECT_FALSE(detail.swapWeek()->isVisibleTo(&detail));
    ASSERT_EQ(detail.sessionWeek()->days().size(), 3u);
    EXPECT_EQ(detail.sessionWeek()->days()[1].second, QStringLiteral("01:00:00 - \n23:55:00"));
    EXPECT_TRUE(detail.sessionWeek()->isVisibleTo(&detail));
    controlstest::saveShot(detail.grab().toImage(), QStringLiteral("symbol_detail_metatrader"));
    ASSERT_TRUE(replies.settle());  // a request the panel made is at the server by now
    // Checked only after the settle: a zero read earlier could just mean that a request had not
    // arrived yet.
    EXPECT_EQ(routes->settingsRequests(), 0);

    // An unknown symbol: no rows, no week, the loading ends.
    panel.reset();
    SymbolDetailWidget &unknown = openPanel(QStringLiteral("NOPE"));
    EXPECT_TRUE(unknown.viewModel().loaded());
    EXPECT_TRUE(unknown.infoTable()->rows().empty());
    // Unlike the own server, which keeps an empty session table visible, the bridge hides it when
    // there is no record.
    EXPECT_FALSE(unknown.sessionWeek()->isVisibleTo(&unknown));
}

TEST_F(SymbolDetailPanelTest, ATapOutsideFlashesTheFrameOnceForFiftyMilliseconds)
{
    mds::ManualClock clock;
    // Installed before the panel opens, so that the panel's timers run on this clock and the test
    // decides when they fire.
    clock.install();
    SymbolDetailWidget &detail = openPanel();
    detail.onOutsideTap();
    EXPECT_TRUE(detail.flashing());
    clock.advance(30);
    detail.onOutsideTap();  // during the flash: not extended
    clock.advance(20);
    // 30 + 20 ms brings the first flash to its end at 50. Had the second tap restarted it, the
    // frame would still be flashing until 80.
    EXPECT_FALSE(detail.flashing());
    panel.reset();  // its timers belong to this clock
}

TEST_F(SymbolDetailPanelTest, RequestsArrivingAfterTheRoutesWentFindNoSuchPath)
{
    // A panel closed mid-request leaves its request on the wire; the server may read it after
    // the routes are gone, and must not answer it from their freed state.
    routes.reset();
    const struct {
        QString url;
        bool post;
    } requests[] = {{QBUrl::getSymbolSetting2(), false}, {QBUrl::getRTSRQSInfo(), true}};
    for (const auto &r : requests) {
        QB::Args args;
        args.cancelToken = std::make_shared<mds::CancelToken>();
        QCoro::Task<HttpReply> request = r.post ? QB::post(r.url, args) : QB::get(r.url, args);
        // Blocks until the reply is in, and the arguments with their cancel token stay alive in
        // this scope for the whole wait.
        const HttpReply reply = QCoro::waitFor(std::move(request));
        EXPECT_EQ(bofixture::codeOf(reply), 404) << r.url.toStdString();
    }
    // Shows that the 404 answers came from requests the server did receive, one on each path.
    EXPECT_EQ(requestsTo(QString::fromLatin1(simserver::SymbolDetailRoutes::kSettingsPath)), 1);
    EXPECT_EQ(requestsTo(QString::fromLatin1(simserver::SymbolDetailRoutes::kSchedulePath)), 1);
}
