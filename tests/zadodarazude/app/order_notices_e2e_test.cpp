// Order notices in the real terminal, signed in through the sign-in form to the simulated demo
// market of each server kind: a one-click buy from the expanded market watch row ends in the
// notice of its fill at the window's top end, and a refused order in the notice of its refusal.
#include "support/expanded_row.h"
#include "support/live_quote.h"
#include "support/socket_barrier.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "app/app_context.h"
#include "bridge/bridge_handoffs.h"
#include "business/market_watch_controls/widgets/lots_editor_common_widget.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "business/market_watch_screen/one_click_order.h"
#include "business/place_orders/order_handoffs.h"
#include "business/place_orders/pending_order_registry.h"
#include "platform/native_runner.h"
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include "foundation/utils/app_utils.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "ui/alert_dialog.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"
#include "state/settings_data_manager.h"

#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/order_desk.h>
#include <simserver/sim_server.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// The runner's side of the order sounds: which files were asked for.
class SoundRecorder final : public NativeRunnerChannel
{
public:
    QStringList played;
    QCoro::Task<NativeCallResult> invokeMethod(QString method, Json arguments) override
    {
        NativeCallResult result;
        result.ok = true;
        if (method == QLatin1String("playSound")) {
            played << QString::fromStdString(arguments.value("path", std::string()));
            result.value = QFileInfo(played.last()).isFile() ? "true" : "false";
        }
        co_return result;
    }
};

class OrderNoticesE2E : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        kind = GetParam();
        testsupport::SimServerOptions options;
        options.serverKind = kind;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 20;
        options.quoteIntervalMs = 100;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        const QString login = kind == 0 ? QString::fromLatin1(testsupport::kDemoLogin) : simserver::MtMode::kLogin;
        const QString password =
            kind == 0 ? QString::fromLatin1(testsupport::kDemoPassword) : simserver::MtMode::kPassword;
        page = terminal.signIn(testsupport::hostOf(server), login, password);
        ASSERT_TRUE(page) << "the main window did not open after the sign-in";
        ToastUtilsDesktop::hide();
        NativeRunnerChannel::setInstance(&sounds);
        // No question before the order, and order sounds: the account said so.
        SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
        SettingsDataManager::instance().sound = true;
    }

    void TearDown() override
    {
        SettingsDataManager::instance().orderEntryConfirm.reset();
        SettingsDataManager::instance().sound.reset();
        NativeRunnerChannel::setInstance(nullptr);
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        // After the sign-out: a report of the order that came after the test's checks still
        // made its notice until then.
        ToastUtilsDesktop::hide();
        AppConfigs::instance().serverKind = 0;
    }

    MarketWatchSymbolDetailCell *expandedRow() const { return testsupport::awaitExpandedRow(page); }

    // Types one lot into the row's editor and clicks its buy price, as the user does. The list
    // may lay its expanded row out anew while events run: the click goes to the row shown then.
    void buyOneLot(MarketWatchSymbolDetailCell *shown, bool buy = true)
    {
        QPointer<MarketWatchSymbolDetailCell> row = shown;
        auto *editor = row->findChild<LotsEditorCommonWidget *>();
        ASSERT_TRUE(editor);
        QLineEdit *field = editor->field();
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QStringLiteral("1"));
        drainEvents();
        if (!row)
            row = expandedRow();
        ASSERT_TRUE(row) << "no expanded row to click";
        ASSERT_TRUE(testsupport::awaitLiveQuote(row->model()->name())) << "no live quote of the row's symbol";
        PlaceOrdersViewWidget *buttons = row->priceButtons();
        ASSERT_TRUE(buttons && buttons->rightButton() && buttons->leftButton());
        QWidget *price = buy ? buttons->rightButton() : buttons->leftButton();
        QTest::mouseClick(price, Qt::LeftButton, {}, QPoint(price->width() / 2, price->height() / 3));
        drainEvents();
    }

    // The notice stack's newest line once one holds text, or empty.
    static QString awaitNotice(const QString &text)
    {
        QString found;
        spinUntil([&] {
            for (const QString &line : ToastUtilsDesktop::messages())
                if (line.contains(text))
                    found = line;
            return !found.isEmpty();
        }, 10000);
        return found;
    }

    // How many orders the server traded: the own server's desk holds a ticket of each, the
    // bridge a position.
    int traded() const
    {
        return int(kind == 0 ? server->orderDesk().tickets(Session::instance().userInfo().account).size()
                             : server.bridge()->positions().size());
    }

    // Waits for the server to trade the order, however slow the machine, and then for the
    // terminal to have read everything the server sent with it: a bridge sends its executions
    // a turn of the event loop after the trade, and a round trip over the socket later the
    // terminal has read them and made what it shows of them.
    bool tradeReported(int trades = 1) const
    {
        if (!spinUntil([this, trades] { return traded() >= trades; }, 120000))
            return false;
        drainEvents();
        mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
        return biz && testsupport::socketRoundTrip(biz->comm(), 60000);
    }

    // The notice lines that hold text.
    static QStringList noticesWith(const QString &text)
    {
        QStringList found;
        for (const QString &line : ToastUtilsDesktop::messages())
            if (line.contains(text))
                found << line;
        return found;
    }

    // The line of the notice that ends a market buy of one lot on this kind of server: the own
    // server reports the fill; the MetaTrader 4 bridge's market record reads as the order
    // entered; the MetaTrader 5 bridge's market order, placed before it fills, reads as an
    // order whose event has no label.
    QString fillLine(bool buy = true) const
    {
        const QString side = buy ? QStringLiteral("Buy") : QStringLiteral("Sell");
        return kind == 0 ? (buy ? QStringLiteral(" Filled Bought 1 lot ") : QStringLiteral(" Filled Sold 1 lot "))
               : kind == 4 ? QStringLiteral(" Enter ") + side + QStringLiteral(" 1 lot ")
                           : QStringLiteral("  ") + side + QStringLiteral(" 1 lot ");
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    SoundRecorder sounds;
    QWidget *page = nullptr;
    int kind = 0;
};

} // namespace

TEST_P(OrderNoticesE2E, AOneClickBuyEndsInTheNoticeOfItsFill)
{
    MarketWatchSymbolDetailCell *row = expandedRow();
    ASSERT_TRUE(row) << "no expanded market watch row";
    const int before = OneClickOrder::sent;
    // A toast an earlier session left showing is not this order's.
    const QString earlierToast = OverlayHost::current()->toastVisible() ? OverlayHost::current()->toastText() : QString();
    buyOneLot(row);
    ASSERT_EQ(OneClickOrder::sent, before + 1) << "the click sent no order";
    // However long the machine takes, once the terminal has read the report the notice stands.
    ASSERT_TRUE(tradeReported()) << "the server did not trade the order";
    const QString line = fillLine();
    const QStringList notices = noticesWith(line);
    ASSERT_EQ(notices.size(), 1) << ToastUtilsDesktop::messages().join('|').toStdString();
    const QString notice = notices.front();
    // The time in the server's zone, two blanks, then the English line with the price or "Market".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d  Ticket#\\d+ "))
                    .match(notice)
                    .hasMatch())
        << notice.toStdString();
    // The time is the fill's, in the server's zone.
    QDateTime shown = QDateTime::fromString(notice.left(19), QStringLiteral("yyyy.MM.dd HH:mm:ss"));
    shown.setTimeSpec(Qt::UTC);
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(qint64(AppUtils::instance().timezone()) * 60);
    EXPECT_LE(std::abs(shown.secsTo(now)), 120) << notice.toStdString();
    if (kind == 0) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral(" at \\d+\\.\\d+")).match(notice).hasMatch()) << notice.toStdString();
        // The notice of the order as the server took it names the ticket that its fill opened.
        const std::vector<Json> tickets = server->orderDesk().tickets(Session::instance().userInfo().account);
        ASSERT_EQ(tickets.size(), 1u);
        const QString number = QString::fromStdString(tickets.front().value("tktId", std::string()));
        EXPECT_TRUE(notice.contains(QStringLiteral("  Ticket#") + number + line)) << notice.toStdString();
        const QStringList entered = noticesWith(QStringLiteral(" Enter Buy 1 lot "));
        ASSERT_EQ(entered.size(), 1) << ToastUtilsDesktop::messages().join('|').toStdString();
        EXPECT_TRUE(entered.front().contains(QStringLiteral("  Ticket#") + number + QStringLiteral(" Enter Buy 1 lot ")))
            << entered.front().toStdString();
    } else {
        // The whole line, and its number is the trade that the bridge opened.
        const QRegularExpressionMatch whole =
            QRegularExpression(QStringLiteral("  Ticket#(\\d+)") + line + QStringLiteral("[\\d,]+ \\S+ at Market GTC$"))
                .match(notice);
        ASSERT_TRUE(whole.hasMatch()) << notice.toStdString();
        ASSERT_EQ(server.bridge()->positions().size(), 1u);
        EXPECT_EQ(whole.captured(1), QString::number(server.bridge()->positions().begin()->first));
        EXPECT_TRUE(server.bridge()->pendingOrders().empty());
    }
    // The notice stands over the main window, and nothing pending is left once it is filled.
    QWidget *entry = ToastUtilsDesktop::entry();
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->window(), terminal.window());
    EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 0);
    EXPECT_TRUE(!OverlayHost::current()->toastVisible() || OverlayHost::current()->toastText() == earlierToast)
        << OverlayHost::current()->toastText().toStdString();
    // The success sound, from the assets beside the program.
    ASSERT_FALSE(sounds.played.isEmpty());
    EXPECT_TRUE(sounds.played.last().endsWith(QStringLiteral("order_placed_successfully.wav")))
        << sounds.played.join('|').toStdString();
}

// The answer to an order comes over HTTP and the report of its fill over the socket, so either
// may overtake the other: whichever comes first, the trader sees the notice once, and nothing
// is left pending.
TEST_P(OrderNoticesE2E, TheNoticeShowsOnceWhicheverOfTheAnswerAndTheReportComesFirst)
{
    struct Case {
        const char *name;
        bool reportFirst;
        bool buy; // each case its own side, so that the click guard takes both at once
    };
    const Case cases[] = {{"the report before the answer", true, true}, {"the answer before the report", false, false}};
    const auto isOrder = [](const simserver::RestRecord &record) {
        return record.json.is_object() && record.json.value("MT", std::string()) == "OrdReq";
    };
    const auto isReport = [](const Json &message) { return message.value("MT", std::string()) == "ExecRp"; };
    int trades = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarketWatchSymbolDetailCell *row = expandedRow();
        ASSERT_TRUE(row) << "no expanded market watch row";
        const QString line = fillLine(c.buy);
        const int answered = OneClickOrder::answered;
        if (c.reportFirst)
            server->holdAnswers(isOrder);
        else
            server->holdPushes(isReport);
        buyOneLot(row, c.buy);
        if (c.reportFirst) {
            // The report is read while the answer is still held: the notice is there already.
            ASSERT_TRUE(tradeReported(++trades));
            EXPECT_EQ(noticesWith(line).size(), 1) << ToastUtilsDesktop::messages().join('|').toStdString();
            server->holdAnswers({});
            EXPECT_EQ(server->releaseHeldAnswers(), 1);
            ASSERT_TRUE(spinUntil([&] { return OneClickOrder::answered > answered; }, 60000));
        } else {
            // The answer is in and the report still held: nothing to tell yet.
            ASSERT_TRUE(spinUntil([&] { return OneClickOrder::answered > answered; }, 60000));
            EXPECT_TRUE(noticesWith(line).isEmpty()) << ToastUtilsDesktop::messages().join('|').toStdString();
            if (kind == 0)
                EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 1) << "the server took the order";
            server->holdPushes({});
            EXPECT_GE(server->releaseHeldPushes(), 1);
            ASSERT_TRUE(tradeReported(++trades));
        }
        drainEvents();
        EXPECT_EQ(noticesWith(line).size(), 1) << ToastUtilsDesktop::messages().join('|').toStdString();
        EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 0);
    }
}

TEST_P(OrderNoticesE2E, ARefusedOneClickBuyEndsInTheNoticeOfItsRefusal)
{
    MarketWatchSymbolDetailCell *row = expandedRow();
    ASSERT_TRUE(row) << "no expanded market watch row";
    if (kind == 0)
        server->orderDesk().refuseOrders(114002, QStringLiteral("Not enough margin."));
    else
        server.bridge()->refuseTrades(134, QStringLiteral("Not enough money"));
    buyOneLot(row);
    if (kind == 0) {
        // The own server takes the order, then reports it rejected with its reason.
        const QString notice = awaitNotice(QStringLiteral(" Reject Enter Buy 1 lot "));
        ASSERT_FALSE(notice.isEmpty()) << ToastUtilsDesktop::messages().join('|').toStdString();
        EXPECT_TRUE(notice.endsWith(QStringLiteral(" at Market on ZOZE GTC Not enough margin.")))
            << notice.toStdString();
        EXPECT_FALSE(notice.contains(QStringLiteral("Filled"))) << notice.toStdString();
        ASSERT_FALSE(sounds.played.isEmpty());
        EXPECT_TRUE(sounds.played.last().endsWith(QStringLiteral("order_placed_failed.wav")))
            << sounds.played.join('|').toStdString();
    } else {
        // A bridge refuses the request itself: its answer carries the reason, which the order's
        // road shows as its alert.
        const auto refusal = [this] {
            for (MovableAlertDialog *alert : terminal.window()->findChildren<MovableAlertDialog *>())
                if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen())
                    return alert->message();
            return QString();
        };
        spinUntil([&] { return !refusal().isEmpty(); }, 10000);
        EXPECT_EQ(refusal(), QStringLiteral("Not enough money")) << refusal().toStdString();
        for (const QString &line : ToastUtilsDesktop::messages())
            EXPECT_FALSE(line.contains(QStringLiteral("Enter Buy"))) << line.toStdString();
    }
    EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 0);
    // The reason speaks of this account: once it signs out, the window the next account signs
    // in on shows it no more.
    ASSERT_TRUE(terminal.signOut());
    EXPECT_FALSE(OverlayHost::current()->toastVisible()) << OverlayHost::current()->toastText().toStdString();
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty()) << ToastUtilsDesktop::messages().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, OrderNoticesE2E, ::testing::Values(0, 4, 5),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("OwnServer")
                                                    : "MetaTrader" + std::to_string(info.param);
                         });
