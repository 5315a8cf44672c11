// A reply of a session that ended while it was on its way: the simulated server keeps the first
// account's answer back, the user signs out and signs in as the second account, and only then
// the answer goes out. It reaches nothing of the second session: the scope's objects, what the
// main window shows, the notices, the account and its pools stay as they were, and nothing
// crashes. One case per kind of reply the terminal waits for in a session.
#include "support/expanded_row.h"
#include "support/http_barrier.h"
#include "support/live_quote.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "app/app_context.h"
#include "app/session_scope.h"
#include "bridge/business_manager.h"
#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/global_data_manager.h"
#include "business/main/title_bar/widgets/top_title_bar_widget.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch_controls/widgets/lots_editor_common_widget.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "business/market_watch_screen/one_click_order.h"
#include "business/place_orders/pending_order_registry.h"
#include "foundation/network/net_work_utils.h"
#include "state/session.h"
#include "ui/cleanup_controller.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"
#include "state/settings_data_manager.h"

#include <ravlen_ams/amsInf/account_pool.h>
#include <ravlen_ams/amsInf/order_pool.h>
#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <simserver/demo_market.h>
#include <simserver/sim_server.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

constexpr const char *kFirstLogin = "demo1001";
constexpr const char *kSecondLogin = "demo1002";
constexpr const char *kSecondPassword = "demo-pass-1002";

QStringList marketWatchRows(QWidget *page)
{
    QStringList names;
    for (MarketWatchRowsView *view : page->findChildren<MarketWatchRowsView *>())
        if (view->rowModel())
            names += view->rowModel()->symbolNames();
    names.removeAll(QString());
    return names;
}

QString messageType(const simserver::RestRecord &request)
{
    if (!request.json.is_object())
        return {};
    const Json type = request.json.value("MT", Json());
    return type.is_string() ? QString::fromStdString(type.get<std::string>()) : QString();
}

// What the second session is made of and shows, as far as a stray answer of the first could
// reach it.
struct SessionLook {
    QPointer<GlobalDataManager> scope;
    std::vector<QPointer<QObject>> objects;
    QString account;
    QString token;
    QStringList marketWatch;
    QStringList titleBar;
    // The dialogs open over the window (an announcement's, a question's).
    std::vector<QPointer<OverlayDialog>> dialogs;
    std::vector<QString> accessPoints;
    std::optional<bool> favouritesAnswered;
    std::optional<Json> favourites;
    bool errorToasts = true;
    // The account and its pools.
    QStringList accounts;
    double balance = 0;
    QString currency;
    std::size_t orders = 0;
    std::size_t pendingOrders = 0;
    std::size_t positions = 0;
    int pendingRequests = 0;

    static SessionLook of(QWidget *page, TopTitleBarWidget *bar)
    {
        SessionLook look;
        GlobalDataManager *scope = AppContext::current()->sessionScope().current();
        look.scope = scope;
        if (scope) {
            for (QObject *object : scope->heldObjects())
                look.objects.emplace_back(object);
            if (AccessServerViewModel *latency = scope->heldAccessServerViewModel())
                for (const AccessServerModel &row : latency->accessServers())
                    look.accessPoints.push_back(row.name + QLatin1Char('@') + row.ip);
        }
        const UserInfo &user = Session::instance().userInfo();
        look.account = user.account;
        look.token = user.token;
        look.marketWatch = marketWatchRows(page);
        if (bar)
            for (QLabel *label : bar->findChildren<QLabel *>())
                if (label->isVisible())
                    look.titleBar << label->text();
        for (OverlayDialog *dialog : page->window()->findChildren<OverlayDialog *>())
            if (dialog->isVisible())
                look.dialogs.emplace_back(dialog);
        look.favouritesAnswered = TradeManager::instance().boSymbolRet;
        look.favourites = TradeManager::instance().symbolListJson;
        look.errorToasts = NetWorkUtils::instance().showErrorToast;
        if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz())
            if (auto *pools = dynamic_cast<ams::RavlenAMS *>(biz->ams())) {
                for (const auto &[login, info] : pools->accountPool().accounts()) {
                    look.accounts << login;
                    if (login.compare(look.account, Qt::CaseInsensitive) == 0 && info) {
                        look.balance = info->value.balance;
                        look.currency = info->setting.settlCurrency;
                    }
                }
                look.orders = pools->orderPool().orders().size();
                look.pendingOrders = pools->orderPool().pendingOrders().size();
                look.positions = pools->positionPool().positions().size();
            }
        look.pendingRequests = PendingOrderRegistry::instance().pendingCount();
        return look;
    }
};

// The notices showing now: the window's toast and the order notices.
QStringList notices()
{
    QStringList shown = ToastUtilsDesktop::messages();
    if (OverlayHost *host = OverlayHost::current(); host && host->toastVisible())
        shown << host->toastText();
    return shown;
}

bool restOf(const simserver::RestRecord &request, const char *type)
{
    return request.path.endsWith(QLatin1String("/rest")) && messageType(request) == QLatin1String(type);
}

bool backOffice(const simserver::RestRecord &request, const char *path)
{
    return request.path.endsWith(QLatin1String(path));
}

class LateReplyTest;

// What becomes of the first session's request at the sign-out.
enum class Fate {
    givenUp,  // cancelled: the connection closes and the answer has nowhere to go
    answered, // still open: the answer arrives in the second session
};

struct LateReplyCase {
    const char *name;
    Fate fate;
    // The first session's request whose answer the server keeps back.
    std::function<bool(const simserver::RestRecord &)> held;
    // What the user does in the first session to send it; empty when the session sends it on
    // its own once the main window is up.
    std::function<void(LateReplyTest &)> send;
    // A binary session's request of this type, which goes over the websocket: the server never
    // answers it, and whatever it would answer has only the first session's socket to go to.
    const char *socketType = nullptr;
};

std::ostream &operator<<(std::ostream &out, const LateReplyCase &c)
{
    return out << c.name;
}

class LateReplyTest : public ::testing::TestWithParam<LateReplyCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 20;
        options.quoteIntervalMs = 200;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        // The first account keeps a list of its own: a stray answer of it would change what the
        // second account's market watch shows.
        const Json starter = server.market()->starterDocument()["default_symbol_list"];
        ASSERT_GE(starter.size(), 3u);
        const Json firstList{{"default_symbol_list", Json::array({starter[0], starter[1]})},
                             {"fav_symbol_list", Json::array()}};
        server.market()->setStoredDocument(QString::fromLatin1(kFirstLogin), firstList);
        server.market()->setStoredDocument(QString::fromLatin1(kFirstLogin).toUpper(), firstList);
        ASSERT_TRUE(terminal.openSignInPage());
    }

    void TearDown() override
    {
        SettingsDataManager::instance().orderEntryConfirm.reset();
        if (server)
            server->releaseHeldAnswers();
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        ToastUtilsDesktop::hide();
    }

public:
    // A one-click buy of one lot from the market watch's expanded row, as the user does it,
    // without the question before the order.
    void buyOneLot()
    {
        SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
        QPointer<MarketWatchSymbolDetailCell> row = testsupport::awaitExpandedRow(page);
        ASSERT_TRUE(row) << "no expanded market watch row";
        auto *editor = row->findChild<LotsEditorCommonWidget *>();
        ASSERT_TRUE(editor);
        QLineEdit *field = editor->field();
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QStringLiteral("1"));
        drainEvents();
        if (!row)
            row = testsupport::awaitExpandedRow(page);
        ASSERT_TRUE(row) << "no expanded row to click";
        ASSERT_TRUE(testsupport::awaitLiveQuote(row->model()->name())) << "no live quote of the row's symbol";
        PlaceOrdersViewWidget *buttons = row->priceButtons();
        ASSERT_TRUE(buttons && buttons->rightButton());
        QWidget *buy = buttons->rightButton();
        const int sent = OneClickOrder::sent;
        QTest::mouseClick(buy, Qt::LeftButton, {}, QPoint(buy->width() / 2, buy->height() / 3));
        drainEvents();
        ASSERT_EQ(OneClickOrder::sent, sent + 1) << "the click sent no order";
    }

protected:
    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    QWidget *page = nullptr;
};

TEST_P(LateReplyTest, AnAnswerOfTheFirstSessionReachesNothingOfTheSecond)
{
    const LateReplyCase &c = GetParam();
    // Follows every reply from here on, the held one included.
    testsupport::HttpReplies replies;
    const QString host = testsupport::hostOf(server);

    int socketRequests = 0;
    if (c.socketType) {
        server->setBinarySessions(true);
        server->setResponder(QString::fromLatin1(c.socketType), [&socketRequests](const Json &) -> std::optional<Json> {
            ++socketRequests;
            return std::nullopt;
        });
    } else {
        server->holdAnswers(c.held);
    }
    page = terminal.signIn(host);
    ASSERT_TRUE(page) << "the first account's main window did not open";
    if (c.send) {
        c.send(*this);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(spinUntil([&] { return (c.socketType ? socketRequests : server->heldAnswers()) > 0; }, 30000))
        << "the first session sent no such request";
    if (c.socketType)
        ASSERT_TRUE(std::none_of(server->restRequests().begin(), server->restRequests().end(),
                                 [&c](const simserver::RestRecord &r) { return restOf(r, c.socketType); }))
            << "the binary session sent the request over REST";
    const std::vector<int> firstSockets = server->openSocketIds();
    if (c.socketType)
        server->clearResponder(QString::fromLatin1(c.socketType));
    server->holdAnswers(nullptr);

    ASSERT_TRUE(terminal.signOut());
    // The second session's own requests, apart from the held one.
    testsupport::HttpReplies secondSession;
    ASSERT_TRUE(terminal.openSignInPage());
    page = terminal.signIn(host, QString::fromLatin1(kSecondLogin), QString::fromLatin1(kSecondPassword));
    ASSERT_TRUE(page) << "the second account's main window did not open";
    ASSERT_TRUE(spinUntil([&] { return !marketWatchRows(page).isEmpty(); }, 10000))
        << "the second account's market watch shows no rows";
    ASSERT_TRUE(secondSession.settle(10000)) << "the second session's own requests did not end";
    drainEvents();
    const SessionLook before = SessionLook::of(page, terminal.titleBar());
    ASSERT_TRUE(before.scope);
    ASSERT_EQ(before.account.toLower(), QString::fromLatin1(kSecondLogin));
    // The second session has made no notice yet: one showing is the first session's.
    const QStringList noticesBefore = notices();
    EXPECT_TRUE(noticesBefore.isEmpty()) << "the second session opens with notices of the first: "
                                         << noticesBefore.join(QStringLiteral(" | ")).toStdString();

    int delivered = server->releaseHeldAnswers();
    // A socket answer could still go where the first session's socket is open.
    for (int id : server->openSocketIds())
        delivered += std::count(firstSockets.begin(), firstSockets.end(), id);
    // What keeps the answer from the second session: the terminal gave the request up at the
    // sign-out (its connection is closed, nothing arrives), or it takes the answer in and drops
    // it. A change of that makes the case check something else: look at it again.
    EXPECT_EQ(delivered > 0, c.fate == Fate::answered)
        << (delivered ? "the terminal took in an answer it used to give up at the sign-out"
                      : "the terminal gave up a request it used to wait for past the sign-out");
    ASSERT_TRUE(replies.settle(10000)) << "the released answer was not taken in";
    drainEvents();

    ASSERT_TRUE(terminal.mainPage()) << "the second account's main window closed";
    const SessionLook after = SessionLook::of(page, terminal.titleBar());
    EXPECT_EQ(after.scope, before.scope) << "the second session's scope changed";
    ASSERT_EQ(after.objects.size(), before.objects.size());
    for (std::size_t i = 0; i < before.objects.size(); ++i) {
        EXPECT_EQ(after.objects[i], before.objects[i]);
        auto *controller = qobject_cast<CleanupController *>(after.objects[i].data());
        EXPECT_TRUE(!controller || !controller->isCleanedUp()) << "a session object was cleaned up";
    }
    EXPECT_EQ(after.account, before.account);
    EXPECT_EQ(after.token, before.token);
    EXPECT_EQ(after.marketWatch, before.marketWatch);
    EXPECT_EQ(after.titleBar, before.titleBar);
    EXPECT_EQ(after.dialogs, before.dialogs) << "a dialog opened or closed";
    EXPECT_EQ(after.accessPoints, before.accessPoints);
    EXPECT_EQ(after.favouritesAnswered, before.favouritesAnswered);
    EXPECT_EQ(after.favourites, before.favourites);
    EXPECT_EQ(after.errorToasts, before.errorToasts);
    EXPECT_EQ(after.accounts, before.accounts);
    EXPECT_EQ(after.balance, before.balance);
    EXPECT_EQ(after.currency, before.currency);
    EXPECT_EQ(after.orders, before.orders);
    EXPECT_EQ(after.pendingOrders, before.pendingOrders);
    EXPECT_EQ(after.positions, before.positions);
    EXPECT_EQ(after.pendingRequests, before.pendingRequests);
    for (const QString &notice : notices())
        EXPECT_TRUE(noticesBefore.contains(notice)) << "a notice came up: " << notice.toStdString();
}

LateReplyCase backOfficeCase(const char *name, Fate fate, const char *path)
{
    return LateReplyCase{name, fate, [path](const simserver::RestRecord &r) { return backOffice(r, path); }, {}};
}

LateReplyCase restCase(const char *name, const char *type, std::function<void(LateReplyTest &)> send = {})
{
    return LateReplyCase{name, Fate::givenUp, [type](const simserver::RestRecord &r) { return restOf(r, type); },
                         std::move(send)};
}

LateReplyCase socketCase(const char *name, const char *type, std::function<void(LateReplyTest &)> send = {})
{
    return LateReplyCase{name, Fate::givenUp, {}, std::move(send), type};
}

// What a signed-in session asks for on its own, by where its answer lands: the back office's
// favourites (the market watch's lists) and announcements, the symbol pictures (the image
// cache), the service client's own queries (its symbol list, account, orders, positions,
// tickets, corporate actions, quote subscriptions), the market watch's price history (the
// sparklines) and the latency model's echo; and what the user sends: a one-click order. A
// binary session sends its requests over the websocket instead.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LateReplyTest,
    ::testing::Values(backOfficeCase("favourites", Fate::givenUp, "/v1/users/accountSymbolList"),
                      backOfficeCase("announcements", Fate::answered, "/v1/j7announcements/public/current"),
                      LateReplyCase{"symbolPictures", Fate::givenUp,
                                    [](const simserver::RestRecord &r) {
                                        return r.path.contains(QLatin1String("/symbol_icons/"));
                                    },
                                    {}},
                      restCase("symbolList", "SymListReq"), restCase("accountInfo", "GetAcctInfo"),
                      restCase("openOrders", "OpenOrdReq"), restCase("netPositions", "NetPosReq"),
                      restCase("tickets", "GetTickets"), restCase("corporateActions", "CorpActionSchedReq"),
                      restCase("quoteSubscription", "QReq"), restCase("priceHistory", "ChartHisReq"),
                      restCase("latencyEcho", "Echo"),
                      restCase("orderAcknowledgement", "OrdReq", [](LateReplyTest &test) { test.buyOneLot(); }),
                      socketCase("orderAcknowledgementOverTheSocket", "OrdReq",
                                 [](LateReplyTest &test) { test.buyOneLot(); }),
                      socketCase("priceHistoryOverTheSocket", "ChartHisReq")),
    [](const ::testing::TestParamInfo<LateReplyCase> &info) { return std::string(info.param.name); });

} // namespace
