// The close operations in the real terminal, signed in through the sign-in form to the simulated
// demo market over TLS (the own server in ticket and in position mode, the MetaTrader 4 and 5
// bridges): which question each close menu puts, what a batch sends (one marker, then every
// close with its bulk id), and what happens to a batch whose marker is refused, answered late,
// or answered after the session changed.
#include "support/signed_in_orders.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/books/numeric_sign.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/order_operate_manager.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "business/place_orders/ticket_operate_panel_screen.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/alert_dialog.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"

#include <ravlen_ams/amsInf/position.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/symbol_display_names.h>
#include <ravlen_mds/util/clock.h>

#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

using Server = testsupport::OrderServer;

class OrderOperateE2E : public testsupport::SignedInOrders
{
protected:
    void SetUp() override
    {
        settleMs = 800;
        signIn(6);
        if (HasFatalFailure())
            return;
        // The test's own tracker, fed by the live quotes on a clock that does not move: no
        // quote goes stale unless a row makes it so.
        quotes = mds::businessEventBus().subscribe<mds::MarketData>(
            &context, [this](const mds::MarketData &quote) { freshness.onMarketData(quote); });
        first = server.market()->symbols().front().code;
        second = server.market()->symbols().at(1).code;
        ASSERT_TRUE(spinUntil([&] {
            return symbolOf(first) && symbolOf(second) && symbolOf(first)->bid > 0 && freshness.trackedCount() >= 2;
        }, 20000));
    }

    void TearDown() override
    {
        closeAll();
        server->holdAnswers({});
        server->releaseHeldAnswers();
        quotes = {};
        SignedInOrders::TearDown();
    }

    double lot(const QString &code) const { return OrderCommonFunction::handlingLotSize(symbolOf(code)->lotSize); }
    std::vector<std::shared_ptr<mds::Ticket>> tickets() const
    {
        return pools()->positionPool().getAllTickets(account).value_or(std::vector<std::shared_ptr<mds::Ticket>>());
    }
    int ticketCount(const QString &code) const
    {
        int count = 0;
        for (const auto &t : tickets())
            count += t->symbolCode == code && t->openQty > 0;
        return count;
    }
    // Opens count buy tickets of one lot each and waits for them in the pools.
    void open(const QString &code, int count, mds::OrderSide side = mds::OrderSide::buy)
    {
        const int before = int(tickets().size());
        for (int i = 0; i < count; ++i) {
            const ams::OrderResult placed = QCoro::waitFor(pools()->placeMarketOrder(
                account, account, side, symbolOf(code), mds::TimeInForce::IOC, lot(code), 0, 0, 0,
                mds::ExecInst::PartialFill));
            ASSERT_TRUE(placed && placed->ok) << (placed ? placed->message.toStdString() : "none");
        }
        ASSERT_TRUE(spinUntil([&] { return int(tickets().size()) == before + count; }, 10000));
        ASSERT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
        server->clearRecords();
        bridgeBase = server.bridge() ? server.bridge()->tradeRequests().size() : 0;
        ToastUtilsDesktop::hide();
    }
    QStringList idsOf(const QString &code) const
    {
        QStringList ids;
        if (const ams::Position *position = pools()->positionPool().getPosition(account, code))
            for (const auto &[id, t] : position->tickets)
                ids << id;
        return ids;
    }

    // The markers the server read, in order.
    std::vector<Json> markers() const
    {
        std::vector<Json> found;
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "EnclosedMsg")
                found.push_back(record.json.value("EnclosedMsg", Json::object()));
        return found;
    }
    // The close requests the server read: the comment each carried.
    QStringList closeComments() const
    {
        QStringList comments;
        if (server.bridge()) {
            const std::vector<Json> &requests = server.bridge()->tradeRequests();
            for (size_t i = bridgeBase; i < requests.size(); ++i) {
                const Json &request = requests[i];
                const Json trade = request.value("RequestInfo", Json::object()).value("trade", Json::object());
                if (trade.value("type", -1) == 70) {
                    const Json comment = trade.value("comment", Json());
                    comments << (comment.is_string() ? QString::fromStdString(comment.get<std::string>()) : QString());
                }
            }
            return comments;
        }
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "OrdReq")
                comments << QString::fromStdString(record.json.value("OrdReq", Json::object()).value("comment", std::string()));
        for (const Json &message : server->receivedOfType(QStringLiteral("OrdReq")))
            comments << QString::fromStdString(message.value("OrdReq", Json::object()).value("comment", std::string()));
        return comments;
    }
    // The close requests the server read, by ticket: the quantity each asked to close. A bridge
    // reads its volume in its own units (MetaTrader 4 hundredths, 5 ten-thousandths of a lot).
    std::map<QString, double> closesSent(const QString &code) const
    {
        const auto textOf = [](const Json &value) {
            if (value.is_string())
                return QString::fromStdString(value.get<std::string>());
            if (value.is_number_integer())
                return QString::number(value.get<qint64>());
            if (value.is_number())
                return QString::number(value.get<double>(), 'g', 17);
            return QString();
        };
        std::map<QString, double> sent;
        if (server.bridge()) {
            const std::vector<Json> &requests = server.bridge()->tradeRequests();
            for (size_t i = bridgeBase; i < requests.size(); ++i) {
                const Json trade = requests[i].value("RequestInfo", Json::object()).value("trade", Json::object());
                if (trade.value("type", -1) == 70)
                    sent[textOf(trade.value("order", Json()))] =
                        textOf(trade.value("volume", Json())).toDouble() * symbolOf(code)->lotMultiplier;
            }
            return sent;
        }
        const auto take = [&](const Json &message) {
            const Json body = message.value("OrdReq", Json::object());
            if (textOf(body.value("tktType", Json())) == QLatin1String("1"))
                sent[textOf(body.value("tktNo", Json()))] = textOf(body.value("qty", Json())).toDouble();
        };
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "OrdReq")
                take(record.json);
        for (const Json &message : server->receivedOfType(QStringLiteral("OrdReq")))
            take(message);
        return sent;
    }
    Qt::Alignment alignmentOfOpenAlert() const
    {
        MovableAlertDialog *alert = openAlert();
        QLabel *label = alert ? alert->findChild<QLabel *>(QStringLiteral("alertMessage")) : nullptr;
        return label ? label->alignment() & Qt::AlignHorizontal_Mask : Qt::Alignment();
    }
    OrderOperateManager manager() { return OrderOperateManager(PlaceOrdersSession::filled(), &freshness); }
    static QString marked(QString text, const QStringList &values)
    {
        for (const QString &value : values)
            text.replace(text.indexOf(QLatin1String("%s")), 2, value);
        return text;
    }
    bool positionMode() const { return QString::fromLatin1(GetParam().name) == QLatin1String("own_position"); }

    QString first;
    QString second;
    QObject context;
    mds::ManualClock quoteClock;
    mds::QuoteFreshnessTracker freshness{&quoteClock, [] { return true; }};
    mds::EventBus::Subscription quotes;
};

std::string joined(const QStringList &list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

// The menus' questions: several tickets always ask, start-aligned with the counted text; one
// ticket asks only with the order confirmation on, centred, and is closed without a marker.
TEST_P(OrderOperateE2E, MenusAskAsTheirTableSaysAndOneTicketGoesWithoutMarker)
{
    open(first, 3);
    open(second, 1);
    const ams::Position *three = pools()->positionPool().getPosition(account, first);
    const ams::Position *one = pools()->positionPool().getPosition(account, second);
    ASSERT_TRUE(three && one);
    const QString firstName = mds::displayNameOf(first, true);
    const QString secondName = mds::displayNameOf(second, true);
    const QString space = LanguageUtils::usesWordSpacing() ? QStringLiteral(" ") : QString();
    struct Row {
        const char *name;
        bool confirm;
        std::function<void(OrderOperateManager &)> run;
        QString asked;  // empty: no question, sent at once
        Qt::Alignment align;
    };
    const auto counted = [](const char *key, const QString &symbol, int count) {
        return LanguageUtils::formatString(tr(key), {{QStringLiteral("symbol"), symbol},
                                                     {QStringLiteral("count"), QString::number(count)}});
    };
    const std::vector<Row> rows = {
        {"a position's three tickets", false, [&](OrderOperateManager &m) { m.position = three; m.closePosition(nullptr, std::nullopt); },
         counted("close_sym_multiple_tickets_tip", firstName, 3), Qt::AlignLeading},
        {"all four tickets of the account", false,
         [&](OrderOperateManager &m) { m.closeTicketModeAllPosition(nullptr); },
         marked(tr("close_multiple_tickets_tip"), {QStringLiteral("4")}), Qt::AlignLeading},
        {"all positions, confirmation on", true,
         [&](OrderOperateManager &m) { m.closePositionModeAllPosition(nullptr, std::nullopt); },
         marked(tr("close_position_tip"), {QString(), space}), Qt::AlignHCenter},
        {"one ticket's position, confirmation on", true,
         [&](OrderOperateManager &m) { m.position = one; m.closePosition(nullptr, std::nullopt); },
         marked(tr("close_ticket_position_tip"), {space, secondName, QString(), space}), Qt::AlignHCenter},
    };
    for (const Row &row : rows) {
        // The bridges trade tickets: the positions' menu is the own server's.
        if (kind != 0 && QString::fromLatin1(row.name).startsWith(QLatin1String("all positions")))
            continue;
        SCOPED_TRACE(row.name);
        SettingsDataManager::instance().orderEntryConfirm = row.confirm ? QStringLiteral("1") : QStringLiteral("0");
        OrderOperateManager m = manager();
        row.run(m);
        EXPECT_EQ(joined(alerts()), joined(QStringList{row.asked}));
        EXPECT_EQ(alignmentOfOpenAlert(), row.align);
        press("alertCancel");
        settle();
        EXPECT_TRUE(markers().empty());
        EXPECT_TRUE(closeComments().isEmpty());
    }
    // Without the confirmation all positions go at once (a count of positions is not several
    // tickets), and one ticket's position too, without a marker and with the empty bulk id.
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
    {
        OrderOperateManager m = manager();
        m.position = one;
        m.closePosition(nullptr, std::nullopt);
    }
    EXPECT_TRUE(alerts().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return ticketCount(second) == 0; }, 10000));
    settle();
    EXPECT_TRUE(markers().empty());
    EXPECT_EQ(joined(closeComments()), joined(QStringList{QString()}));
}

// A scoped batch: one marker naming the scope, the encoded symbol and the ids, then every close
// with its bulk id; the marker's echo shows one bulk notice.
TEST_P(OrderOperateE2E, AScopedBatchSendsOneMarkerThenEveryCloseWithItsBulkId)
{
    open(first, 3);
    const QStringList ids = idsOf(first);
    ASSERT_EQ(ids.size(), 3);
    OrderOperateManager m = manager();
    m.position = pools()->positionPool().getPosition(account, first);
    m.closePosition(nullptr, std::nullopt);
    press("alertOk");
    ASSERT_TRUE(spinUntil([&] { return ticketCount(first) == 0; }, 10000));
    settle();
    const std::vector<Json> sent = markers();
    ASSERT_EQ(sent.size(), 1u);
    const QString bulkId = QString::fromStdString(sent.front().value("id", std::string()));
    EXPECT_TRUE(bulkId.startsWith(QLatin1String("BC")));
    EXPECT_EQ(sent.front().value("event", std::string()), "BulkClose");
    EXPECT_EQ(QString::fromStdString(sent.front().value("msg", std::string())),
              QStringLiteral("all:") + QString::fromLatin1(QUrl::toPercentEncoding(first, "!~*'()")) + QLatin1Char(' ')
                  + ids.join(QLatin1Char('|')));
    // The bridges' close requests carry no comment.
    EXPECT_EQ(joined(closeComments()), joined(QStringList(3, kind == 0 ? bulkId : QString())));
    int bulkNotices = 0;
    for (const QString &text : ToastUtilsDesktop::messages())
        bulkNotices += text.contains(QLatin1String("Bulk close")) || text.contains(bulkId);
    EXPECT_EQ(bulkNotices, 1) << ToastUtilsDesktop::messages().join('|').toStdString();
    EXPECT_TRUE(alerts().isEmpty()) << alerts().join('|').toStdString();

    // All positions with one position still go behind a marker: the scope alone, the ids of
    // its tickets. The bridges trade tickets: the positions' menu is the own server's.
    if (kind != 0)
        return;
    open(second, 1);
    const QStringList secondIds = idsOf(second);
    OrderOperateManager all = manager();
    all.closePositionModeAllPosition(nullptr, std::nullopt);
    EXPECT_TRUE(alerts().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return ticketCount(second) == 0; }, 10000));
    settle();
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_EQ(QString::fromStdString(markers().front().value("msg", std::string())),
              QStringLiteral("all ") + secondIds.join(QLatin1Char('|')));
    const QString allId = QString::fromStdString(markers().front().value("id", std::string()));
    EXPECT_EQ(joined(closeComments()), joined(QStringList{allId}));
}

// What becomes of the batch with each marker outcome: a server that does not know the marker
// lets it go on; any other refusal is shown and nothing is closed; a reply after the time-out,
// after a newer request took the overlay, or after the session changed closes nothing, and the
// user is told so where the marker had gone out.
TEST_P(OrderOperateE2E, MarkerOutcomesDecideTheBatch)
{
    mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
    const QString token = biz->api()->loginInfo().token;
    const auto isMarker = [](const simserver::RestRecord &record) {
        return record.json.is_object() && record.json.value("MT", "") == "EnclosedMsg";
    };
    std::optional<mds::ManualClock> requestClock;
    struct Row {
        const char *name;
        std::function<void()> before;             // set up at the server
        std::function<void()> whileHeld;          // the marker's answer held meanwhile, when set
        std::function<void()> undo;
        int closes;
        QStringList shown;
    };
    const std::vector<Row> rows = {
        {"unknown to the server",
         [&] { server->setResponder(QStringLiteral("EnclosedMsg"), [](const Json &m) {
                   return simserver::SimServer::reject(m, 10, QStringLiteral("EnclosedMsg"), QStringLiteral("unknown")); }); },
         {}, [&] { server->clearResponder(QStringLiteral("EnclosedMsg")); }, 3, {}},
        {"refused with another code",
         [&] { server->setResponder(QStringLiteral("EnclosedMsg"), [this](const Json &m) {
                   // A bridge words its refusals in its own form.
                   return kind == 0 ? simserver::SimServer::reject(m, 9, QStringLiteral("EnclosedMsg"), QStringLiteral("bulk refused"))
                                    : Json{{"MT", "Reject"}, {"ReferenceMsg", {{"MT", "EnclosedMsg"}}},
                                           {"ErrInfo", {{"EC", 9}, {"Desc", "bulk refused"}}}}; }); },
         {}, [&] { server->clearResponder(QStringLiteral("EnclosedMsg")); }, 0, {QStringLiteral("bulk refused")}},
        {"the link dropped",
         [&] { server->setRestDrop(QStringLiteral("EnclosedMsg"), simserver::SimServer::RestDrop::close); },
         {}, [&] { server->setRestDrop(QStringLiteral("EnclosedMsg"), simserver::SimServer::RestDrop::none); }, 0,
         {tr("order_outcome_unknown")}},
        {"answered after the time-out", {},
         [&] { TradeManager::instance().requestOrderTimer->start(0); drainEvents(); }, {}, 0,
         {tr("bulk_close_not_sent")}},
        // The request timer on the test's clock: the marker is still awaited a moment before
        // 5 s, and the batch is the time-out's at 5 s.
        {"answered after 5 s",
         [&] {
             requestClock.emplace(QDateTime::currentMSecsSinceEpoch());
             requestClock->install();
         },
         [&] {
             requestClock->advance(4999);
             EXPECT_TRUE(OverlayHost::current()->loadingVisible());
             requestClock->advance(1);
             EXPECT_FALSE(OverlayHost::current()->loadingVisible());
             EXPECT_TRUE(OverlayHost::current()->toastText().contains(tr("order_request_timeout"), Qt::CaseInsensitive))
                 << OverlayHost::current()->toastText().toStdString();
         },
         [&] { requestClock.reset(); }, 0, {tr("bulk_close_not_sent")}},
        {"a newer request took the overlay", {},
         [&] { OrderCommonFunction::showLoadingWillDismissAfterCustomTime(); }, [&] { PlaceOrdersMsgManager::stopOrderRequest(); }, 0,
         {tr("bulk_close_not_sent")}},
        {"another account meanwhile", {},
         [&] { Session::instance().userInfo().account = QStringLiteral("someone-else"); },
         [&] { Session::instance().userInfo().account = account; }, 0, {tr("bulk_close_not_sent")}},
        {"a new token meanwhile", {},
         [&] { biz->api()->changeSessToken(QStringLiteral("0123456789abcdef0123456789abcdef")); },
         [&] { biz->api()->changeSessToken(token); }, 0, {tr("bulk_close_not_sent")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        open(first, 3 - ticketCount(first));
        if (HasFatalFailure())
            return;
        if (row.before)
            row.before();
        if (row.whileHeld)
            server->holdAnswers(isMarker);
        OrderOperateManager m = manager();
        m.position = pools()->positionPool().getPosition(account, first);
        m.closePosition(nullptr, std::nullopt);
        press("alertOk");
        if (row.whileHeld) {
            ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 10000));
            row.whileHeld();
            server->holdAnswers({});
            EXPECT_EQ(server->releaseHeldAnswers(), 1);
        }
        if (!row.shown.isEmpty())
            spinUntil([&] { return !alerts().isEmpty(); }, 10000);
        if (row.undo)
            row.undo();
        settle();
        EXPECT_EQ(markers().size(), 1u);
        EXPECT_EQ(closeComments().size(), row.closes);
        QStringList shown = alerts();
        EXPECT_EQ(joined(shown), joined(row.shown));
        if (row.closes == 0)
            EXPECT_EQ(ticketCount(first), 3);
        else
            EXPECT_TRUE(spinUntil([&] { return ticketCount(first) == 0; }, 10000));
        EXPECT_FALSE(OverlayHost::current()->loadingVisible());
        closeAll();
        PlaceOrdersMsgManager::stopOrderRequest();
    }
}

// A "yes" given after the account, its token or the client changed behind the question sends
// nothing and says so: the close-all would otherwise look the tickets up in the new session.
TEST_P(OrderOperateE2E, YesAfterTheSessionChangedClosesNothing)
{
    open(first, 2);
    mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
    const QString token = biz->api()->loginInfo().token;
    struct Change {
        const char *name;
        std::function<void()> make;
        std::function<void()> undo;
    };
    const std::vector<Change> changes = {
        {"another account", [&] { Session::instance().userInfo().account = QStringLiteral("someone-else"); },
         [&] { Session::instance().userInfo().account = account; }},
        {"a new sign-in's token", [&] { biz->api()->changeSessToken(QStringLiteral("0123456789abcdef0123456789abcdef")); },
         [&] { biz->api()->changeSessToken(token); }},
        {"a stopped client", [&] { biz->basicBiz()->setStopped(true); }, [&] { biz->basicBiz()->setStopped(false); }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        OrderOperateManager m = manager();
        m.closeTicketModeAllPosition(nullptr);
        ASSERT_TRUE(openAlert());
        change.make();
        press("alertOk");
        const QStringList shown = alerts();
        change.undo();
        EXPECT_EQ(joined(shown), joined(QStringList{tr("order_session_changed")}));
        EXPECT_FALSE(OverlayHost::current()->loadingVisible());
        closeAll();
    }
    settle();
    EXPECT_TRUE(markers().empty());
    EXPECT_TRUE(closeComments().isEmpty());
    EXPECT_EQ(ticketCount(first), 2);
}

// Every captured ticket closed elsewhere before the marker's reply: the marker has gone out, no
// close follows, the overlay goes and the empty tip shows.
TEST_P(OrderOperateE2E, TicketsClosedElsewhereBeforeTheReplyLeaveTheBatchEmpty)
{
    open(first, 2);
    const QStringList ids = idsOf(first);
    server->holdAnswers([](const simserver::RestRecord &record) {
        return record.json.is_object() && record.json.value("MT", "") == "EnclosedMsg";
    });
    OrderOperateManager m = manager();
    m.tickets = {*pools()->positionPool().getTicket(account, ids[0]), *pools()->positionPool().getTicket(account, ids[1])};
    m.closeTickets();
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 10000));
    // Gone from the pools as a ticket list after a close on another device leaves them, with
    // no execution report of this account to end the batch's request.
    for (const QString &id : ids)
        pools()->positionPool().getTicket(account, id)->openQty = 0;
    ASSERT_EQ(ticketCount(first), 0);
    const int before = closeComments().size();
    server->holdAnswers({});
    EXPECT_EQ(server->releaseHeldAnswers(), 1);
    settle();
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_EQ(QString::fromStdString(markers().front().value("msg", std::string())),
              QStringLiteral("selected:") + QString::fromLatin1(QUrl::toPercentEncoding(first, "!~*'()")) + QLatin1Char(' ')
                  + ids.join(QLatin1Char('|')));
    EXPECT_EQ(closeComments().size(), before);
    EXPECT_EQ(joined(alerts()), joined(QStringList{marked(tr("no_all_tickets"), {tr("tickets")})}));
    EXPECT_FALSE(OverlayHost::current()->loadingVisible());
}

// Tickets that changed between the marker and its reply: one that grew closes only the captured
// quantity, one that shrank its current quantity, one whose side flipped is not closed.
TEST_P(OrderOperateE2E, CapturedTicketsCloseAtMostWhatWasCaptured)
{
    // A symbol whose half lot is a whole quantity, so that the shrunk ticket's close can say so.
    const QString code = second;
    const double one = lot(code);
    ASSERT_GE(one, 2);
    open(code, 3);
    const QStringList ids = idsOf(code);
    ASSERT_EQ(ids.size(), 3);
    server->holdAnswers([](const simserver::RestRecord &record) {
        return record.json.is_object() && record.json.value("MT", "") == "EnclosedMsg";
    });
    OrderOperateManager m = manager();
    for (const QString &id : ids)
        m.tickets.push_back(*pools()->positionPool().getTicket(account, id));
    m.closeTickets();
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 10000));
    // As the reports of a trade on another device would leave them.
    pools()->positionPool().getTicket(account, ids[0])->openQty = 2 * one;
    pools()->positionPool().getTicket(account, ids[1])->openQty = 0.5 * one;
    pools()->positionPool().getTicket(account, ids[2])->side = mds::OrderSide::sell;
    server->holdAnswers({});
    EXPECT_EQ(server->releaseHeldAnswers(), 1);
    ASSERT_TRUE(spinUntil([&] { return closesSent(code).size() >= 2; }, 10000));
    settle();
    const std::map<QString, double> sent = closesSent(code);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_TRUE(sent.count(ids[0]) && sent.count(ids[1])) << joined(ids);
    EXPECT_DOUBLE_EQ(sent.at(ids[0]), one) << "grew";
    EXPECT_DOUBLE_EQ(sent.at(ids[1]), 0.5 * one) << "shrank";
    // A bridge closed half of the shrunk trade and keeps the rest open under its ticket.
    if (server.bridge()) {
        const auto rest = server.bridge()->positions().find(ids[1].toLongLong());
        ASSERT_NE(rest, server.bridge()->positions().end());
        EXPECT_DOUBLE_EQ(rest->second.value("volume", 0.0) * symbolOf(code)->lotMultiplier, 0.5 * one);
    }
    EXPECT_EQ(markers().size(), 1u);
    EXPECT_TRUE(alerts().isEmpty()) << joined(alerts());
}

// The chart's close action on a ticket line opens the ticket operate panel on its close page;
// without a ticket nothing opens. The panel is the same on every server.
TEST_P(OrderOperateE2E, PanelEntryOpensTheTicketPanelOnItsClosePage)
{
    if (QString::fromLatin1(GetParam().name) != QLatin1String("own"))
        GTEST_SKIP() << "the panel does not depend on the server";
    open(first, 1);
    const auto panels = [] {
        QList<QDialog *> found;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(window);
                dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("ticketOperatePanelStandIn"))
                found << dialog;
        return found;
    };
    {
        OrderOperateManager none = manager();
        none.closeTicketByPanelEntry(nullptr);
    }
    drainEvents();
    EXPECT_TRUE(panels().isEmpty());
    const mds::Ticket held = *tickets().front();
    {
        OrderOperateManager m = manager();
        m.ticket = held;
        m.closeTicketByPanelEntry(nullptr);
    }
    drainEvents();
    const QList<QDialog *> opened = panels();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front()->property("ticketId").toString(), held.tktId);
    EXPECT_EQ(opened.front()->property("page").toInt(), int(TicketOperatePanelScreen::closePage));
    opened.front()->close();
    drainEvents();
    settle();
    EXPECT_TRUE(closeComments().isEmpty());
    EXPECT_EQ(ticketCount(first), 1);
}

// The replies of a batch arrive in any order; at most the first one and the first failure are
// shown, so a batch whose closes fail shows one refusal, not one per close. The own server's
// closes only: the bridge answers its own trade requests.
TEST_P(OrderOperateE2E, OneRefusalShowsForABatchWhoseClosesFail)
{
    if (kind != 0)
        GTEST_SKIP() << "the bridge answers its own trade requests";
    struct Row {
        const char *name;
        int refusedFrom;  // the first close refused (1-based); above 3 none
        int alerts;
    };
    const std::vector<Row> rows = {{"all accepted", 4, 0}, {"the second and third refused", 2, 1}, {"all refused", 1, 1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        open(first, 3 - ticketCount(first));
        if (HasFatalFailure())
            return;
        int seen = 0;
        server->setResponder(QStringLiteral("OrdReq"), [&seen, &row](const Json &m) {
            ++seen;
            if (seen >= row.refusedFrom)
                return simserver::SimServer::reject(m, 9, QString(), QStringLiteral("refused %1").arg(seen));
            return Json{{"MT", "Ack"}, {"ReferenceMsg", {{"MT", "OrdReq"}, {"OrdReq", m.value("OrdReq", Json::object())}}}};
        });
        OrderOperateManager m = manager();
        m.position = pools()->positionPool().getPosition(account, first);
        m.closePosition(nullptr, std::nullopt);
        press("alertOk");
        ASSERT_TRUE(spinUntil([&] { return seen == 3; }, 10000));
        settle();
        server->clearResponder(QStringLiteral("OrdReq"));
        const QStringList shown = alerts();
        EXPECT_EQ(shown.size(), row.alerts) << joined(shown);
        for (const QString &alert : shown)
            EXPECT_TRUE(alert.startsWith(QLatin1String("refused "))) << alert.toStdString();
        closeAll();
        PlaceOrdersMsgManager::stopOrderRequest();
    }
}

// The close page's size checks, each ending the close before anything is sent.
TEST_P(OrderOperateE2E, PartialCloseChecksTheEnteredSize)
{
    open(first, 1);
    const mds::Ticket held = *tickets().front();
    const mds::Symbol &sym = *symbolOf(first);
    const double openLots = held.openQty / lot(first);
    struct Row {
        const char *name;
        QString typed;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"zero", QStringLiteral("0"), true},
        {"not a number", QStringLiteral("abc"), true},
        {"above the open size", QString::number(openLots * 2), true},
        {"below the minimum", QString::number(sym.minimumLot / 10), true},
        {"off the step", QString::number(sym.minimumLot * 1.5, 'f', 10), true},
        {"all of it, thousands separator", QString::number(openLots), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PlaceOrdersItemModel quantity(PlaceOrdersItemType::quantity);
        quantity.content = row.typed;
        OrderOperateManager m = manager();
        m.ticket = held;
        m._closeTicketWithInputs(nullptr, QStringLiteral("close?"), {quantity}, std::nullopt);
        drainEvents();
        const bool toasted = OverlayHost::current() && OverlayHost::current()->toastVisible();
        const bool alerted = !alerts().isEmpty();
        EXPECT_EQ(toasted || alerted, row.refused);
        closeAll();
    }
    ASSERT_TRUE(spinUntil([&] { return ticketCount(first) == 0; }, 10000));
    settle();
    EXPECT_EQ(closeComments().size(), 1);

    // Closing the whole of a ticket skips the step check; on a bridge the whole of a ticket
    // below the minimum lot passes the minimum check too, on the own server it does not. With
    // the confirmation on, a close that passes asks; one that does not shows its error. A
    // currency pair, whose lot is 100,000: its parts of a lot are whole quantities.
    QString pair;
    for (const auto &listed : server.market()->symbols())
        if (symbolOf(listed.code) && lot(listed.code) == 100000 && symbolOf(listed.code)->minimumLot > 0) {
            pair = listed.code;
            break;
        }
    ASSERT_FALSE(pair.isEmpty());
    const mds::SymbolPtr pairSymbol = symbolOf(pair);
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("1");
    struct Whole {
        const char *name;
        double lots;
        bool asks;
    };
    const double minimum = pairSymbol->minimumLot;
    const std::vector<Whole> wholes = {
        {"all of a ticket off the step", 1 + minimum / 2, true},
        {"all of a ticket below the minimum", minimum / 2, kind != 0},
    };
    for (const Whole &row : wholes) {
        SCOPED_TRACE(row.name);
        mds::Ticket odd = held;
        odd.symbol = pairSymbol;
        odd.symbolCode = pair;
        // As the server tells it: a whole quantity.
        odd.openQty = std::round(row.lots * lot(pair));
        PlaceOrdersItemModel quantity(PlaceOrdersItemType::quantity);
        quantity.content = QString::number(row.lots, 'f', 10);
        OrderOperateManager m = manager();
        m.ticket = odd;
        m._closeTicketWithInputs(nullptr, QStringLiteral("close?"), {quantity}, std::nullopt);
        drainEvents();
        const bool toasted = OverlayHost::current() && OverlayHost::current()->toastVisible();
        const QStringList shown = alerts();
        const bool asked = shown.size() == 1 && shown.front().endsWith(QLatin1String("close?"));
        EXPECT_EQ(asked, row.asks) << joined(shown);
        EXPECT_EQ(toasted, !row.asks) << (toasted ? OverlayHost::current()->toastText().toStdString() : "");
        if (asked)
            press("alertCancel");
        closeAll();
    }
    settle();
    EXPECT_EQ(closeComments().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, OrderOperateE2E,
                         ::testing::Values(Server{"own", 0, "DEMO1001", "demo-pass-1001"},
                                           Server{"own_position", 0, "demo1003", "demo-pass-1003"},
                                           Server{"mt4", 4, "", ""}, Server{"mt5", 5, "", ""}),
                         [](const ::testing::TestParamInfo<Server> &info) { return std::string(info.param.name); });

TEST(NumericSign, ClassesEveryValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        NumericSign sign;
    } rows[] = {{1e-300, NumericSign::positive}, {-1e-300, NumericSign::negative}, {0.0, NumericSign::zero},
                {-0.0, NumericSign::zero},       {inf, NumericSign::unknown},       {-inf, NumericSign::unknown},
                {std::nan(""), NumericSign::unknown}};
    for (const auto &row : rows)
        EXPECT_EQ(numericSignOf(row.value), row.sign) << row.value;
}

// A marker call that throws, at once or while it is awaited, is the failed request that ends
// the batch with "request_failed"; an answer passes as it came.
TEST(OrderOperateMarker, AThrowingCallIsAFailedRequest)
{
    using Call = OrderOperateManager::MarkerCall;
    const struct {
        const char *name;
        Call call;
        bool ok;
        QString message;
    } rows[] = {
        {"answered", [] { return []() -> QCoro::Task<mds::RequestResult> {
             co_return mds::RequestResult{true, QStringLiteral("sent"), Json::object()}; }(); },
         true, QStringLiteral("sent")},
        {"throws at once", []() -> QCoro::Task<mds::RequestResult> { throw std::runtime_error("no request"); },
         false, translate(QStringLiteral("request_failed"))},
        {"throws while awaited", [] { return []() -> QCoro::Task<mds::RequestResult> {
             throw std::runtime_error("broken reply");
             co_return mds::RequestResult{}; }(); },
         false, translate(QStringLiteral("request_failed"))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const mds::RequestResult result = QCoro::waitFor(OrderOperateManager::awaitMarker(row.call));
        EXPECT_EQ(result.ok, row.ok);
        EXPECT_EQ(result.message, row.message);
    }
}

TEST(OrderOperateScope, EncodesTheSymbolAsAUriComponent)
{
    const struct {
        const char *scope;
        QString symbol;
        QString marker;
    } rows[] = {
        {"all", QString(), QStringLiteral("all")},
        {"profit", QStringLiteral("EUR/USD"), QStringLiteral("profit:EUR%2FUSD")},
        {"loss", QStringLiteral("US 30&x"), QStringLiteral("loss:US%2030%26x")},
        {"selected", QStringLiteral("ÄÖ(1)*"), QStringLiteral("selected:%C3%84%C3%96(1)*")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(OrderOperateManager::bulkScope(QString::fromLatin1(row.scope), row.symbol), row.marker);
    EXPECT_EQ(OrderOperateManager::profitableOfMenuIndex(0), std::optional<bool>(true));
    EXPECT_EQ(OrderOperateManager::profitableOfMenuIndex(1), std::optional<bool>(false));
    EXPECT_EQ(OrderOperateManager::profitableOfMenuIndex(2), std::nullopt);
}

} // namespace
