// The order request cycle on the test clock: the loading overlay and its 5 s timer, what each
// request result ends and shows, and what reaches the buttons of a window under the overlay.
#include "support/spin.h"

#include "app/app_context.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/order_handoffs.h"
#include "business/place_orders/pending_order_registry.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "bridge/bridge_handoffs.h"
#include "bridge/business_events.h"
#include "bridge/business_manager.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/clock.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Cycle = OrderCommonFunction;

// The reply defaults to an empty object, which stands for a failure that carries no error code or
// type.
mds::RequestResult failed(const QString &message, Json reply = Json::object())
{
    return mds::RequestResult{false, message, std::move(reply)};
}

// Nests the code under ErrInfo, the place from which the cases below expect it to be picked up.
Json errInfo(qint64 code, const char *desc = "refused")
{
    return Json{{"MT", "Reject"}, {"ErrInfo", {{"code", code}, {"desc", desc}}}};
}

// Takes the place of the certificate store while results are dealt with: no token is ever
// decrypted, and an import reports success at once without any user interaction.
class CertificateStoreRecorder final : public CertificateStoreHandoff
{
public:
    QCoro::Task<std::optional<QString>> decryptToken(QString) override { co_return std::nullopt; }
    void forgetCertificate() override {}
    bool importCertificate() override { return true; }
};

// Builds a window with two buttons on a navigator page, an overlay host on that window and a
// hand-driven clock. The request cycle keeps its state in singletons such as TradeManager and
// PendingOrderRegistry, which outlive a test, so the fixture resets them before and after.
class OrderRequestCycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&pages);
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        for (int i = 0; i < 2; ++i) {
            auto *button = new QPushButton(QStringLiteral("button %1").arg(i), page);
            // Strong focus lets a button take the focus by click and by Tab, which the keyboard
            // test depends on.
            button->setFocusPolicy(Qt::StrongFocus);
            QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
            pageLayout->addWidget(button);
            buttons.push_back(button);
        }
        pages.setHome(page, QStringLiteral("/"));
        // Has to be read before setRoot replaces it, or TearDown would have nothing to put back.
        savedRoot = Navigator::root();
        Navigator::setRoot(&pages);
        window.show();
        AppConfigs::instance().serverKind = 0;
        TradeManager::instance().isRequestingOrder = false;
        PendingOrderRegistry::instance().clear();
        Session::instance().loginDone = false;
    }

    void TearDown() override
    {
        // Ends a request that a test left running while window, host and clock still exist; the
        // members are destroyed after TearDown.
        PlaceOrdersMsgManager::stopOrderRequest();
        // The signed-in terminal's navigator, which the terminal tests after this one go on using.
        Navigator::setRoot(savedRoot);
        PendingOrderRegistry::instance().clear();
        Session::instance().loginDone = false;
        testsupport::drainEvents();
    }

    // Gathers the message texts of open dialogs. The isOpen check matters because a label can
    // still be found under the window after its dialog was closed.
    QStringList alerts() const
    {
        QStringList texts;
        for (QLabel *label : window.findChildren<QLabel *>(QStringLiteral("alertMessage")))
            if (OverlayDialog *dialog = OverlayDialog::of(label); dialog && dialog->isOpen())
                texts << label->text();
        return texts;
    }

    // Members are built in the order of declaration and destroyed in reverse, so the clock comes
    // first: it is there before any timer is made and goes last.
    mds::ManualClock clock;
    // Installed before the window's overlay host makes its toast timer.
    bool clockInstalled = (clock.install(), true);
    // The window precedes host and pages, so both are destroyed before it. The layout makes pages
    // a child of the window; going first, it leaves its parent and is not deleted a second time.
    QWidget window;
    OverlayHost host{&window};
    Navigator pages;
    // A QPointer turns null if the navigator is destroyed in the meantime, so TearDown does not
    // hand back a dangling pointer.
    QPointer<Navigator> savedRoot;
    std::vector<QPushButton *> buttons;
    int clicks = 0;
};

TEST_F(OrderRequestCycleTest, OverlayHoldsTheMaskBesideTheRequestCount)
{
    // Two independent holders share one visible mask, the loading count and the order's overlay.
    // Each is ended in turn while the other still holds, and the mask may vanish only when the
    // count is 0 and the order has ended.
    host.setLoadingCount(1);
    const quint64 request = Cycle::showLoadingWillDismissAfterCustomTime();
    EXPECT_TRUE(TradeManager::instance().isRequestingOrder);
    host.setLoadingCount(0);
    EXPECT_TRUE(host.loadingVisible()) << "the back office's end hid the order's overlay";
    host.setLoadingCount(1);
    const mds::RequestResult refused = failed("no");
    Cycle::dealOrderRestApiCallBack(&refused, request);
    EXPECT_TRUE(host.loadingVisible()) << "the order's end hid the back office's mask";
    host.setLoadingCount(0);
    EXPECT_FALSE(host.loadingVisible());
}

// Every result reaches the pending orders; only a failure of the overlay's own request ends it.
TEST_F(OrderRequestCycleTest, ResultsEndTheOverlayAndSpeakAsTheyShould)
{
    // Declared before the slot that refers to it, so it is destroyed after the slot.
    CertificateStoreRecorder store;
    auto storeSlot = AppContext::replaceForTest<CertificateStoreHandoff>(store);
    const QString unknown = translate(QStringLiteral("order_outcome_unknown"));
    // One flag, overlayKept, covers both the overlay and its timer, since the two are expected to
    // stay or go together. The shown list holds the exact alert texts, and an empty list means
    // that no alert may open.
    struct Case {
        const char *name;
        mds::RequestResult result;
        bool signedIn;
        int serverKind;
        bool overlayKept;
        QStringList shown;
    };
    // The one successful reply in the table. Its clOrdId is what the pending orders pick up, which
    // the count after the loop relies on.
    const Json ack = Json{{"MT", "Ack"}, {"ReferenceMsg", {{"MT", "OrdReq"}, {"OrdReq", {{"clOrdId", "9"}}}}}};
    // A message with text wins over the code, so 121 shows "Bad price". A blank message falls back
    // to the general text, with the code added if there is one: 53 gives "(53)", two spaces
    // without a code give the bare text. Code 120 opens no alert for server kind 0 but is treated
    // like any other code for kind 4. With -1, -2, connectionError and receiveTimeout the given
    // message is replaced, because a lost answer does not tell whether the order was taken.
    const std::vector<Case> cases = {
        {"ok keeps the overlay", {true, "sent", ack}, true, 0, true, {}},
        {"server text", failed("Not enough margin"), true, 0, false, {"Not enough margin"}},
        {"markup stays text", failed("<b>refused</b>"), true, 0, false, {"<b>refused</b>"}},
        {"121 shows its text", failed("Bad price", errInfo(121)), true, 0, false, {"Bad price"}},
        {"empty message names the code", failed("", errInfo(53)), true, 0, false,
         {translate("request_failed") + " (53)"}},
        {"empty message without a code", failed("  "), true, 0, false, {translate("request_failed")}},
        {"120 where the certificate import opens", failed("Signature is required", errInfo(120)), true, 0, false, {}},
        {"120 on a bridge is just a code", failed("", errInfo(120)), true, 4, false,
         {translate("request_failed") + " (120)"}},
        {"binary time-out", failed("no answer", errInfo(-1)), true, 0, false, {unknown}},
        {"binary link lost", failed("lost", errInfo(-2)), true, 0, false, {unknown}},
        {"REST reset", failed("Connection closed", Json{{"type", "connectionError"}}), true, 0, false, {unknown}},
        {"REST receive time-out", failed("late", Json{{"type", "receiveTimeout"}}), true, 0, false, {unknown}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session::instance().loginDone = c.signedIn;
        AppConfigs::instance().serverKind = c.serverKind;
        // A fresh overlay per case, with its own number handed to the callback; a failure ends the
        // overlay only if the number is that of the current request.
        const quint64 request = Cycle::showLoadingWillDismissAfterCustomTime();
        Cycle::dealOrderRestApiCallBack(&c.result, request);
        testsupport::drainEvents();
        EXPECT_EQ(host.loadingVisible(), c.overlayKept);
        EXPECT_EQ(bool(TradeManager::instance().requestOrderTimer), c.overlayKept);
        // Even a failure that hides the overlay leaves this flag set; stopOrderRequest at the end
        // of the loop body is what clears it.
        EXPECT_TRUE(TradeManager::instance().isRequestingOrder);
        EXPECT_EQ(alerts(), c.shown);
        // Closes what this case opened, so that alerts() in the next round sees that round's
        // dialogs alone.
        for (OverlayDialog *dialog : window.findChildren<OverlayDialog *>())
            dialog->done(0);
        testsupport::drainEvents();
        // Also removes the overlay and timer that the successful case keeps.
        PlaceOrdersMsgManager::stopOrderRequest();
    }
    // The registry is not cleared between cases, so a count of 1 also shows that none of the
    // failures added an entry.
    EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 1) << "the ack went to the pending orders";
    // The text comparison above cannot notice markup, since text() returns the same string either
    // way. With PlainText, QLabel draws "<b>refused</b>" as characters instead of making it bold.
    for (QLabel *label : window.findChildren<QLabel *>(QStringLiteral("alertMessage")))
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(OrderRequestCycleTest, NullDoesNothingAndTarvikCodesOpenTheirDialog)
{
    const quint64 request = Cycle::showLoadingWillDismissAfterCustomTime();
    // A null result must leave the request untouched, so the same number can still end it in the
    // next step.
    Cycle::dealOrderRestApiCallBack(nullptr, request);
    EXPECT_TRUE(host.loadingVisible());
    // Here the code arrives as the message itself, with an empty reply, and leads to a movable
    // dialog instead of the plain message.
    const mds::RequestResult tarvik = failed("tarvik_code_5");
    Cycle::dealOrderRestApiCallBack(&tarvik, request);
    testsupport::drainEvents();
    EXPECT_FALSE(host.loadingVisible());
    ASSERT_EQ(window.findChildren<MovableAlertDialog *>().size(), 1u);
    EXPECT_NE(alerts().value(0), QStringLiteral("tarvik_code_5")) << "the firm's dialog speaks, not the raw code";
}

TEST_F(OrderRequestCycleTest, LateFailureOfAnEarlierRequestLeavesTheNewerOverlay)
{
    // The number of the first request is kept and the second one's ignored: the failure below
    // reports the first after the second has taken over the overlay.
    const quint64 first = Cycle::showLoadingWillDismissAfterCustomTime();
    clock.advance(1000);
    Cycle::showLoadingWillDismissAfterCustomTime();
    const mds::RequestResult late = failed("refused");
    Cycle::dealOrderRestApiCallBack(&late, first);
    EXPECT_TRUE(host.loadingVisible());
    // Stops the test here if the timer is gone, since the next line dereferences it.
    ASSERT_TRUE(TradeManager::instance().requestOrderTimer);
    EXPECT_TRUE(TradeManager::instance().requestOrderTimer->isActive());
    testsupport::drainEvents();
    EXPECT_EQ(alerts(), QStringList{"refused"}) << "the earlier failure is still shown";
}

TEST_F(OrderRequestCycleTest, TimerToastsOnceFiveSecondsAfterTheLatestOverlay)
{
    // Counts the exit events. With true passed to the overlay call, the time-out is expected to
    // publish exactly one, although two overlays were started.
    int exits = 0;
    QObject context;
    auto subscription =
        mds::businessEventBus().subscribe<GlobalNotifyExitPage>(&context, [&](const GlobalNotifyExitPage &) { ++exits; });
    Cycle::showLoadingWillDismissAfterCustomTime(true);
    // The second overlay starts at 3000 ms and moves the end from 5000 to 8000. Advancing 4999
    // reaches 7999, past the first deadline, with nothing shown yet; the last millisecond fires
    // the timer.
    clock.advance(3000);
    Cycle::showLoadingWillDismissAfterCustomTime(true);
    clock.advance(4999);
    EXPECT_FALSE(host.toastVisible());
    EXPECT_TRUE(host.loadingVisible());
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_TRUE(host.toastVisible());
    // Comparing the first ten characters ties the toast to the right message without fixing how
    // its text goes on.
    EXPECT_EQ(host.toastText().left(10), translate(QStringLiteral("order_request_timeout")).left(10));
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(host.loadingVisible());
    EXPECT_FALSE(TradeManager::instance().requestOrderTimer);
    EXPECT_TRUE(TradeManager::instance().isRequestingOrder) << "the time-out leaves the flag set";
    // The toast appeared at 8000 ms, so it is still there after 3999 more and gone after 4000.
    clock.advance(3999);
    EXPECT_TRUE(host.toastVisible());
    clock.advance(1);
    EXPECT_FALSE(host.toastVisible()) << "the time-out toast shows for 4 s";
    // A further minute would bring out a second toast, should the first overlay's timer have
    // survived.
    clock.advance(60000);
    EXPECT_FALSE(host.toastVisible()) << "one toast";
}

TEST_F(OrderRequestCycleTest, OverlayAlreadyHiddenWhenTheTimerFiresGivesNoToast)
{
    // The overlay is hidden without any result coming in. When the 5 s are over there is no wait
    // left to report, so no toast may appear, and the timer must be gone as well.
    Cycle::showLoadingWillDismissAfterCustomTime();
    Cycle::dismissLoading();
    clock.advance(5000);
    EXPECT_FALSE(host.toastVisible());
    EXPECT_FALSE(TradeManager::instance().requestOrderTimer);
}

// Three ways to end a request from outside must leave the same state: flag cleared, overlay
// hidden, timer dropped. This differs from a failed result and from the time-out, which both leave
// isRequestingOrder set.
TEST_F(OrderRequestCycleTest, ReportsAndTheBridgesTicketPushEndTheRequest)
{
    PlaceOrdersOrderMessages orders;
    struct End {
        const char *name;
        std::function<void()> run;
    };
    const std::vector<End> ends = {
        {"order-in-progress ended", [] { PlaceOrdersMsgManager::stopOrderRequest(); }},
        {"MetaTrader 4 ticket list pushed", [&] { orders.ticketListPushed(); }},
        {"sign-out", [&] { orders.clientCleared(); }},
    };
    for (const End &end : ends) {
        SCOPED_TRACE(end.name);
        Cycle::showLoadingWillDismissAfterCustomTime();
        end.run();
        EXPECT_FALSE(TradeManager::instance().isRequestingOrder);
        EXPECT_FALSE(host.loadingVisible());
        EXPECT_FALSE(TradeManager::instance().requestOrderTimer);
        // Runs past the moment at which the dropped timer would have fired, to show that it cannot
        // toast afterwards.
        clock.advance(5000);
        EXPECT_FALSE(host.toastVisible());
    }
}

// What the user does under the overlay reaches no button of the window.
TEST_F(OrderRequestCycleTest, ButtonsUnderTheOverlayIgnoreClicksAndKeys)
{
    // Key events reach the focus widget only in an active window, so without this the keyboard
    // checks would prove nothing.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Events are sent to the native window and not to a button. QTest would deliver a click on a
    // widget straight to it, passing by whatever lies above; through the window, Qt looks up the
    // receiver itself and meets the overlay.
    QWindow *handle = window.windowHandle();
    const auto clickAt = [&](QPushButton *button) {
        QTest::mouseClick(handle, Qt::LeftButton, {}, button->mapTo(&window, button->rect().center()));
    };
    // The buttons answer without the overlay, so a silence below is the overlay's doing.
    clickAt(buttons[0]);
    buttons[1]->setFocus();
    QTest::keyClick(handle, Qt::Key_Space);
    // One click by mouse on the first button and one by Space on the second.
    ASSERT_EQ(clicks, 2);

    clicks = 0;
    // The focus is put on a button just before the overlay appears, so a Space would press it if
    // the overlay did not take the focus away.
    buttons[0]->setFocus();
    Cycle::showLoadingWillDismissAfterCustomTime();
    // The attempts run one after another under the same overlay, so a focus change caused by one
    // would carry over to the next. Tab comes before Space in the last one because it could move
    // the focus back to a button.
    const std::vector<std::pair<const char *, std::function<void()>>> tries = {
        {"click", [&] { clickAt(buttons[0]); clickAt(buttons[1]); }},
        {"Space", [&] { QTest::keyClick(handle, Qt::Key_Space); }},
        {"Enter", [&] { QTest::keyClick(handle, Qt::Key_Return); QTest::keyClick(handle, Qt::Key_Enter); }},
        {"Tab then Space", [&] { QTest::keyClick(handle, Qt::Key_Tab); QTest::keyClick(handle, Qt::Key_Space); }},
    };
    for (const auto &[name, attempt] : tries) {
        SCOPED_TRACE(name);
        attempt();
        testsupport::drainEvents();
        EXPECT_EQ(clicks, 0);
        // Catches focus that slipped back to a button even if no click came of it.
        EXPECT_FALSE(buttons[0]->hasFocus() || buttons[1]->hasFocus());
    }
}

// ---- the checks, figures and words

TEST(OrderCommonFunction, StopLossAndTakeProfitSides)
{
    struct Case {
        mds::OrderSide side;
        double price, sl, tp;
        bool valid;
    };
    // A stop loss or take profit of 0 counts as not set. A buy at 1.2 refuses a stop at 1.3 and a
    // target at 1.1; a sell refuses a stop at 1.1 and accepts 1.3 with 1.1. A level equal to the
    // price is valid, and so is 1.2 + 1e-15, which is a different double but within the tolerance
    // for rounding.
    const Case cases[] = {
        {mds::OrderSide::buy, 1.2, 1.3, 0, false},  {mds::OrderSide::buy, 1.2, 0, 1.1, false},
        {mds::OrderSide::buy, 1.2, 1.2, 1.2, true}, {mds::OrderSide::sell, 1.2, 1.1, 0, false},
        {mds::OrderSide::sell, 1.2, 0, 0, true},    {mds::OrderSide::buy, 1.2, 1.2 + 1e-15, 0, true},
        {mds::OrderSide::sell, 1.2, 1.3, 1.1, true}, {mds::OrderSide::na, 1.2, 0, 1.3, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OrderCommonFunction::judgeSlAndTpIsValidOrNot(c.side, c.price, c.sl, c.tp), c.valid)
            << int(c.side) << ' ' << c.price << ' ' << c.sl << ' ' << c.tp;
}

TEST(OrderCommonFunction, SizeTextInLotsOrQuantity)
{
    const QString lot = translate(QStringLiteral("lot"));
    const QString lots = translate(QStringLiteral("lots"));
    struct Case {
        bool byLots;
        std::optional<double> lotSize;
        double quantity;
        bool showLots;
        QString text;
    };
    // With a lot size of 100000, a quantity of 150000 gives 1.5 and the plural, while 1 and 0.5
    // take the singular; the sign is dropped, so -100000 reads "1". A missing lot size shows the
    // grouped quantity without a word, but a lot size of 0 is taken as 1 and gives 150,000 lots.
    // Plain quantities are rounded to six decimals.
    const Case cases[] = {
        {true, 100000, 150000, true, "1.5 " + lots},   {true, 100000, 100000, true, "1 " + lot},
        {true, 100000, 50000, true, "0.5 " + lot},     {true, 100000, -100000, true, "1 " + lot},
        {true, 100000, 150000, false, "1.5"},          {true, std::nullopt, 150000, true, "150,000"},
        {true, 0, 150000, true, "150,000 " + lots},    {false, 100000, 150000, true, "150,000"},
        {false, 100000, 0.1234567, true, "0.123457"},
    };
    for (const Case &c : cases) {
        SettingsDataManager::instance().tradeByLot(c.byLots);
        EXPECT_EQ(OrderCommonFunction::setQuantityValueByTradeLotSet(c.lotSize, c.quantity, c.showLots), c.text)
            << c.quantity;
    }
    // The lot setting lives in a singleton, so it is cleared for the tests that follow.
    SettingsDataManager::instance().clear();
    // Missing and 0 both become 1, which keeps a division by the lot size from dividing by zero.
    EXPECT_EQ(OrderCommonFunction::handlingLotSize(std::nullopt), 1);
    EXPECT_EQ(OrderCommonFunction::handlingLotSize(0), 1);
    EXPECT_EQ(OrderCommonFunction::handlingLotSize(1000), 1000);
}

TEST(OrderCommonFunction, RowWords)
{
    using S = mds::OrderSide;
    using T = mds::OrderType;
    // Expected words come from translate, so the table holds in whichever language is set. A side
    // of na falls back to flat, and an order type of na to market.
    const std::vector<std::pair<QString, QString>> words = {
        {OrderCommonFunction::getTicketTag(S::buy), translate("buy")},
        {OrderCommonFunction::getTicketTag(S::sell), translate("sell")},
        {OrderCommonFunction::getTicketTagDesktop(S::buy), translate("buy_first_upper")},
        {OrderCommonFunction::getTicketTagDesktop(S::sell), translate("sell_first_upper")},
        {OrderCommonFunction::getTicketTagDesktop(S::na), translate("flat")},
        {OrderCommonFunction::getPositionTagDesktop(S::buy), translate("long")},
        {OrderCommonFunction::getPositionTagDesktop(S::sell), translate("short")},
        {OrderCommonFunction::getPositionTagDesktop(S::na), translate("flat")},
        {OrderCommonFunction::getOrderType(T::stop), translate("stop")},
        {OrderCommonFunction::getOrderType(T::limit), translate("limit")},
        {OrderCommonFunction::getOrderType(T::threshold), translate("behavior_type_threshold")},
        {OrderCommonFunction::getOrderType(T::market), translate("behavior_type_market")},
        {OrderCommonFunction::getOrderType(T::na), translate("behavior_type_market")},
    };
    for (const auto &[word, expected] : words)
        EXPECT_EQ(word, expected);
    EXPECT_NE(translate("flat"), QStringLiteral("flat")) << "the row words have texts";
    // In capitals in the English interface only.
    MessageTables::instance().reset();
    EXPECT_EQ(OrderCommonFunction::getTicketTag(S::na), translate("flat").toUpper());
}

TEST(OrderCommonFunction, PositionsBySymbolCodeCharacterByCharacter)
{
    // With a symbol, the code sits on the symbol and symbolCode keeps "ignored", so a comparison
    // that read the wrong field would fail. Without one, symbolCode is the source.
    const auto position = [](const char *code, bool withSymbol) {
        mds::NetPosition p;
        p.symbolCode = QStringLiteral("ignored");
        if (withSymbol) {
            p.symbol = std::make_shared<mds::Symbol>();
            p.symbol->code = QString::fromLatin1(code);
        } else {
            p.symbolCode = QString::fromLatin1(code);
        }
        return p;
    };
    // Capitals have lower character codes than small letters, so "EURUSD" sorts before "eurusd"; a
    // comparison that ignores case would return 0.
    EXPECT_LT(OrderCommonFunction::comparePositionsBySymbol(position("EURUSD", true), position("eurusd", true)), 0);
    EXPECT_GT(OrderCommonFunction::comparePositionsBySymbol(position("eurusd", true), position("EURUSD", false)), 0);
    EXPECT_LT(OrderCommonFunction::comparePositionsBySymbol(position("AUDUSD", false), position("EURUSD", true)), 0);
    EXPECT_EQ(OrderCommonFunction::comparePositionsBySymbol(position("EURUSD", false), position("EURUSD", true)), 0);
}

TEST(OrderCommonFunction, OrderTimeMovesOnTheOwnServerOnly)
{
    // No service client: the server offset comes from the client made for the test.
    BusinessManager::instance().clear();
    BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
    mds::Order order;
    // Half an hour before midnight UTC, so that a positive offset also has to change the date.
    order.time = QDateTime(QDate(2024, 3, 1), QTime(23, 30, 15), Qt::UTC);
    struct Case {
        int kind;
        int offset;
        const char *text;
    };
    // For kind 0 the offset is added in minutes: -300 is five hours back, to 18:30:15, and 330 is
    // five and a half hours on, to 05:00:15 the next day. Kinds 4 and 5 show the time as it
    // stands, whatever the offset.
    const Case cases[] = {
        {0, -300, "2024.03.01 18:30:15"}, {0, 330, "2024.03.02 05:00:15"}, {0, 0, "2024.03.01 23:30:15"},
        {4, -300, "2024.03.01 23:30:15"}, {4, 330, "2024.03.01 23:30:15"}, {4, 0, "2024.03.01 23:30:15"},
        {5, -300, "2024.03.01 23:30:15"}, {5, 330, "2024.03.01 23:30:15"}, {5, 0, "2024.03.01 23:30:15"},
    };
    for (const Case &c : cases) {
        AppConfigs::instance().serverKind = c.kind;
        BusinessManager::instance().biz()->basicBiz()->serverInfo.offsetMinutes = c.offset;
        EXPECT_EQ(OrderCommonFunction::formatOrderTime(order), QString::fromLatin1(c.text)) << c.kind << ' ' << c.offset;
    }
    // A given pattern replaces the default one, date included. The loop ends with kind 5 and
    // offset 0, so the time is not moved.
    EXPECT_EQ(OrderCommonFunction::formatOrderTime(order, QStringLiteral("HH:mm:ss")), QStringLiteral("23:30:15"));
    // Both singletons are put back, as later tests read the server kind and the client from them.
    AppConfigs::instance().serverKind = 0;
    BusinessManager::instance().clear();
}

} // namespace
