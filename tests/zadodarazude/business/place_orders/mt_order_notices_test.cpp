// The MetaTrader bridges' order notices, with a MetaTrader 4 service client made for a signed-in
// account (no server): its pools hold a ticket and working orders, its symbol list EURUSD; what
// each refused request, confirmation and acknowledged close shows and logs.
#include "support/log_capture.h"
#include "support/spin.h"

#include "app/app_context.h"
#include "bridge/business_manager.h"
#include "bridge/mt_business_msg_handler.h"
#include "business/place_orders/mt_place_orders_msg_manager.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/order_handoffs.h"
#include "foundation/languages/language_state.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"

#include <ravlen_ams/amsInf/order_pool.h>
#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/halvex_ord_rej_info.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/req_confirm_info.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/ticket.h>
#include <ravlen_mds/util/microtask.h>

#include <QLabel>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The text form of the default login in Request. Both must name the same account, because a
// confirmation whose login differs from the signed-in account shows nothing and most cases rely on
// the default.
const QString kAccount = QStringLiteral("51001");

// What a request record sets; an absent field stays absent.
struct Request
{
    // The cases fill this record with designated initializers, which C++ accepts only in
    // declaration order, so moving a field breaks every case that names it together with a field
    // it has passed.
    std::optional<qint64> type = std::nullopt;
    std::optional<qint64> cmd = std::nullopt;
    std::optional<qint64> volume = std::nullopt;
    std::optional<double> price = std::nullopt;
    std::optional<double> sl = std::nullopt;
    std::optional<double> tp = std::nullopt;
    std::optional<qint64> order = std::nullopt;
    // Preset so that a case names a symbol only when it wants one outside the symbol list, such as
    // XAUUSD.
    std::optional<QString> symbol = QStringLiteral("EURUSD");
    // Trades GTC for an expiration time. The expected lines of such requests then end without "on
    // GTC".
    bool expires = false;
    std::optional<qint64> login = 51001;
};

// Copies optional to optional, so a field left out stays distinct from one set to zero. The order
// modify cases depend on this: sl 1.09 with tp 0 reads "SL:1.09000 TP:0.00", while leaving both
// out drops that part of the line.
mds::ReqConfirmInfo requestOf(const Request &r)
{
    mds::ReqConfirmInfo info;
    info.login = r.login;
    info.trade.type = r.type;
    info.trade.cmd = r.cmd;
    info.trade.volume = r.volume;
    info.trade.price = r.price;
    info.trade.sl = r.sl;
    info.trade.tp = r.tp;
    info.trade.order = r.order;
    info.trade.symbol = r.symbol;
    if (r.expires)
        info.trade.expiration = 1700000000;
    // An expiring request carries na here, the value for which the lines print no time in force.
    info.trade.tif = r.expires ? mds::TimeInForce::na : mds::TimeInForce::GTC;
    return info;
}

// The code under test reads process-wide singletons, so SetUp fills them and TearDown puts them
// back. A test that changes another global setting must have it reset here too, or later tests
// inherit it.
class MtOrderNoticesTest : public ::testing::Test
{
protected:
    // A failed ASSERT in here makes GoogleTest skip the test body but still run TearDown, so the
    // bodies may use the pools without checking them again.
    void SetUp() override
    {
        window.resize(800, 600);
        window.show();
        // The singletons outlive a test, so whatever an earlier one set up goes first. The server
        // kind is then set before setupBiz, and the test of the bridge's own confirmations expects
        // a MetaTrader 4 handler to come out of it.
        BusinessManager::instance().clear();
        AppConfigs::instance().serverKind = 4;
        BusinessManager::instance().setupBiz(kAccount, nullptr, "localhost:8443", nullptr);
        // A reference into the session itself, so the assignments below sign the account in
        // directly. The blank value first removes fields left by another user.
        UserInfo &user = Session::instance().userInfo();
        user = UserInfo{};
        user.hostUrl = "localhost:8443";
        user.account = kAccount;
        user.password = "pw";
        user.token = "tok";
        user.boToken = "bo";
        // Checks that these credentials are enough for the session to count as usable before
        // anything is built on it.
        ASSERT_TRUE(Session::instance().canUpdate());
        // The tests count messages exactly, so a toast left on screen would make the first count
        // wrong.
        ToastUtilsDesktop::hide();
        SettingsDataManager::instance().clear();
        mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
        ASSERT_TRUE(biz);
        // MetaTrader 4: a volume unit of EURUSD is a hundredth of its 100,000 contract.
        symbol = std::make_shared<mds::Symbol>();
        // With these sizes volume 150 stands for 150 x 1,000 = 150,000 EURUSD, which is 1.5 lots
        // of 100,000. The five decimals make a price of 1.1 read 1.10000.
        symbol->code = QStringLiteral("EURUSD");
        symbol->secType = mds::SecurityType::FOR;
        symbol->lotSize = 100000;
        symbol->contractSize = 100000;
        symbol->lotMultiplier = 1000;
        symbol->priceDecimals = 5;
        biz->symbolDict()->_add(symbol);
        // The pools are reached through the concrete class, not the interface that ams() hands
        // out. The cast gives null for any other implementation, and the next check stops there.
        pools = dynamic_cast<ams::RavlenAMS *>(biz->ams());
        ASSERT_TRUE(pools);
        // Its 200,000 open make 2 lots, twice the 1 lot of the usual request, so the lines reveal
        // whether a size came from the ticket or from the request. The take profit is left unset
        // and reads TP:0.00.
        ticket.account = kAccount;
        ticket.tktId = QStringLiteral("456");
        ticket.symbolCode = symbol->code;
        ticket.symbol = symbol;
        ticket.side = mds::OrderSide::buy;
        ticket.openQty = 200000;
        ticket.sl = 1.09;
        ticket.mtVersion = 4;
        ASSERT_TRUE(pools->positionPool().onTicket(ticket));
        // Three working orders, one of each type: 123 a buy limit, 124 a sell market order without
        // a price, 125 a sell stop. The cases pick them by these numbers, and 999 stands for an
        // order that is not held.
        ASSERT_TRUE(pools->orderPool().onNewOrder(orderOf("123", mds::OrderType::limit, mds::OrderSide::buy, 1.1)));
        ASSERT_TRUE(pools->orderPool().onNewOrder(orderOf("124", mds::OrderType::market, mds::OrderSide::sell, 0)));
        mds::Order stop = orderOf("125", mds::OrderType::stop, mds::OrderSide::sell, 1.2);
        ASSERT_TRUE(pools->orderPool().onNewOrder(stop));
        // The description closes each refused line on screen, while the code appears only in the
        // log line, as "(code 134)".
        error.code = 134;
        error.desc = QStringLiteral("Not enough money");
        error.kind = mds::HalvexErrSubType::halvexMT;
    }

    // Runs even when a test stopped at a failed ASSERT, which is why the language and the server
    // kind are restored here and not at the end of the tests that change them.
    void TearDown() override
    {
        ToastUtilsDesktop::hide();
        SettingsDataManager::instance().clear();
        LanguageState::setLanguageUsed(MultiLanguage::enUS);
        BusinessManager::instance().clear();
        Session::instance().userInfo() = UserInfo{};
        AppConfigs::instance().serverKind = 0;
        // Handles the events still queued while the window and its overlay host exist, since the
        // fixture's members are destroyed only after TearDown.
        testsupport::drainEvents();
    }

    // Reads the symbol member, so it can be called only after SetUp has made it. The quantity is
    // fixed at 100,000, which reads as 1 lot.
    mds::Order orderOf(const QString &id, mds::OrderType type, mds::OrderSide side, double px) const
    {
        mds::Order order;
        order.account = kAccount;
        order.clOrdId = id;
        order.symbolCode = symbol->code;
        order.symbol = symbol;
        order.type = type;
        order.side = side;
        order.px = px;
        order.ordQty = 100000;
        return order;
    }

    // The English line of the newest notice, without its time; empty when none was shown.
    static QString newestLine()
    {
        // The list is newest first. Each message is a time, two blanks, then the line, so the text
        // is cut after the first pair of blanks. It has to be the first pair, because a line may
        // hold two blanks itself, as in "Modify Sell  EURUSD".
        const QStringList shown = ToastUtilsDesktop::messages();
        return shown.isEmpty() ? QString() : shown.front().mid(shown.front().indexOf(QStringLiteral("  ")) + 2);
    }

    QWidget window;
    // Declared after the window whose address it takes. Members are destroyed in reverse order, so
    // the host goes before the window it points to.
    OverlayHost host{&window};
    mds::SymbolPtr symbol;
    // Borrowed from the business made in SetUp and not deleted here. TearDown clears that
    // business, so the pointer must not be used afterwards.
    ams::RavlenAMS *pools = nullptr;
    mds::Ticket ticket;
    mds::HalvexErrInfo error;
};

} // namespace

// The same error goes with every request, and the request type decides where the rest of the line
// comes from. Types 66 and 67 are described from the request and the symbol list, 70 and 73 need a
// held ticket, and 72 needs a held order. Type 71 fits either: 456 reads as the ticket, 123 as the
// order, and 999 matches neither and stays silent.
TEST_F(MtOrderNoticesTest, RefusedRequestsBecomeTheirLinesAndLogLines)
{
    const struct Case {
        const char *name;
        Request request;
        // Chooses the wording of the size. Volume 50 reads "0.5 lot 50,000" by lots and just
        // "50,000" by quantity.
        bool byLots;
        const char *line;  // empty: no notice and no log line
        // Part of the expected log text. Null leaves the wording unchecked, but a case with a
        // notice must still log exactly one [MTNOTICE] line.
        const char *logged;
    } cases[] = {
        {"a pending open", {.type = 67, .cmd = 2, .volume = 100, .price = 1.1, .sl = 0, .tp = 0}, true,
         "Failed Buy Limit 1 lot 100,000 EURUSD SL:0.00 TP:0.00 on GTC Not enough money",
         "[MTNOTICE] NoticeAction.pending/NoticeOutcome.failed  EURUSD rejected: Not enough money (code 134)"},
        {"a market open: no type word", {.type = 66, .cmd = 1, .volume = 150}, true,
         "Failed Sell 1.5 lots 150,000 EURUSD SL:0.00 TP:0.00 on GTC Not enough money",
         "[MTNOTICE] NoticeAction.unknown/NoticeOutcome.failed  EURUSD"},
        {"an open in quantities", {.type = 66, .cmd = 0, .volume = 50}, false,
         "Failed Buy 50,000 EURUSD SL:0.00 TP:0.00 on GTC Not enough money", nullptr},
        {"an open that expires: no time in force",
         {.type = 67, .cmd = 5, .volume = 50, .price = 1.2, .sl = 1.21, .expires = true}, true,
         "Failed Sell Stop 0.5 lot 50,000 EURUSD SL:1.21000 TP:0.00 Not enough money", nullptr},
        {"an open without command or volume", {.type = 66}, true,
         "Failed Buy 0 lot 0 EURUSD SL:0.00 TP:0.00 on GTC Not enough money", nullptr},
        {"an open of an unknown symbol", {.type = 66, .cmd = 0, .volume = 100, .symbol = QStringLiteral("XAUUSD")},
         true, "", nullptr},
        {"a close: the request's lots, then the ticket's size", {.type = 70, .volume = 100, .order = 456}, true,
         "Ticket#456 Failed Close 1 lot 200,000 EURUSD SL:1.09000 TP:0.00 on GTC Not enough money",
         "[MTNOTICE] NoticeAction.unknown/NoticeOutcome.failed Ticket#456 EURUSD rejected: Not enough money (code 134)"},
        {"a close by", {.type = 73, .volume = 50, .order = 456}, true,
         "Ticket#456 Failed Close 0.5 lot 200,000 EURUSD SL:1.09000 TP:0.00 on GTC Not enough money", nullptr},
        {"a close in quantities", {.type = 70, .volume = 100, .order = 456}, false,
         "Ticket#456 Failed Close 200,000 EURUSD SL:1.09000 TP:0.00 on GTC Not enough money", nullptr},
        {"a close of a ticket not held", {.type = 70, .volume = 100, .order = 999}, true, "", nullptr},
        {"a close without an order number", {.type = 70, .volume = 100}, true, "", nullptr},
        {"a ticket's stop loss and take profit", {.type = 71, .sl = 1.08, .tp = 1.2, .order = 456}, true,
         "Ticket#456 Failed Modify SL/TP Buy 2 lots 200,000 EURUSD SL:1.09000 TP:0.00 -> SL:1.08000 TP:1.20000 on GTC "
         "Not enough money",
         "[MTNOTICE] NoticeAction.sltp/NoticeOutcome.failed Ticket#456 EURUSD"},
        {"an order's price: no size, no time in force", {.type = 71, .price = 1.095, .order = 123}, true,
         "Order#123 Failed Modify Buy Limit EURUSD -> Price:1.09500 SL:0.00 TP:0.00 Not enough money",
         "[MTNOTICE] NoticeAction.replace/NoticeOutcome.failed Order#123 EURUSD"},
        {"a market order: two blanks", {.type = 71, .price = 1.1, .order = 124}, true,
         "Order#124 Failed Modify Sell  EURUSD -> Price:1.10000 SL:0.00 TP:0.00 Not enough money", nullptr},
        {"a modify of neither", {.type = 71, .price = 1.1, .order = 999}, true, "", nullptr},
        {"a delete", {.type = 72, .order = 123}, true, "Order#123 Failed Cancel Buy Limit EURUSD Not enough money",
         "[MTNOTICE] NoticeAction.cancel/NoticeOutcome.failed Order#123 EURUSD"},
        {"a delete of an order not held", {.type = 72, .order = 999}, true, "", nullptr},
        {"another request type", {.type = 68, .cmd = 0, .volume = 100, .order = 456}, true, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the message list, so the count of one below belongs to this case alone.
        ToastUtilsDesktop::hide();
        SettingsDataManager::instance().tradeByLot(c.byLots);
        // A bridge always sizes in lots; the quantity lines are those of an account sized in
        // quantities, which the notice's text tells apart by the size mode alone.
        AppConfigs::instance().serverKind = c.byLots ? 4 : 0;
        // Made anew for each case and opened just before the call, so the [MTNOTICE] count covers
        // this request only.
        testsupport::LogCapture log;
        OrderCommonFunction::mtMsgTicketRejectRequest(error, requestOf(c.request));
        // Put back before the checks, because the silent cases leave the iteration early through
        // continue.
        AppConfigs::instance().serverKind = 4;
        const QString logged = log.loggedText();
        // Tests the first character, which is the terminator for an empty literal. A silent case
        // must be silent in both places, on screen and in the log.
        if (!*c.line) {
            EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty()) << newestLine().toStdString();
            EXPECT_FALSE(logged.contains(QStringLiteral("[MTNOTICE]"))) << logged.toStdString();
            continue;
        }
        ASSERT_EQ(ToastUtilsDesktop::messages().size(), 1);
        EXPECT_EQ(newestLine(), QString::fromUtf8(c.line));
        EXPECT_EQ(logged.count(QStringLiteral("[MTNOTICE]")), 1) << logged.toStdString();
        if (c.logged) {
            EXPECT_TRUE(logged.contains(QString::fromUtf8(c.logged))) << logged.toStdString();
        }
    }
}

// The bridge's refusal reaches the notice through the bridge variants of the order-message
// manager, which then show nothing else.
TEST_F(MtOrderNoticesTest, AManagerOfTheBridgeShowsTheRefusalOnce)
{
    PlaceOrdersOrderMessages receiver;
    // Selects the variant for server kind 4, the kind SetUp configured. The refusal then enters
    // through orderReject, not through the notice function that the table above calls directly.
    receiver.clientSetUp(4);
    mds::HalvexOrdRejInfo rejection;
    rejection.acct = kAccount;
    // Keeps the default login, so when the second refusal below is ignored, it is the account in
    // the rejection that decides and not the one in the request.
    const mds::ReqConfirmInfo request = requestOf({.type = 72, .order = 123});
    receiver.orderReject(error, &rejection, &request);
    ASSERT_EQ(ToastUtilsDesktop::messages().size(), 1) << ToastUtilsDesktop::messages().join('|').toStdString();
    EXPECT_EQ(newestLine(), QStringLiteral("Order#123 Failed Cancel Buy Limit EURUSD Not enough money"));
    // Another account's refusal shows nothing.
    rejection.acct = QStringLiteral("51002");
    // Nothing is hidden between the two calls, so a count that stays at one means the second added
    // no message.
    receiver.orderReject(error, &rejection, &request);
    EXPECT_EQ(ToastUtilsDesktop::messages().size(), 1);
}

// The display setting and the language act on the toast. The same close request is sent once with
// toasts off and once in Chinese to check them apart.
TEST_F(MtOrderNoticesTest, TheSettingKeepsTheToastButNotTheLogLineAndChineseReadsTheFields)
{
    Request close;
    close.type = 70;
    close.volume = 100;
    close.order = 456;
    SettingsDataManager::instance().showOrderEntryMessage = false;
    {
        // The block ends this capture before the second request is sent, so its text can only come
        // from the call made with toasts off.
        testsupport::LogCapture log;
        OrderCommonFunction::mtMsgTicketRejectRequest(error, requestOf(close));
        EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());
        EXPECT_TRUE(log.loggedText().contains(QStringLiteral("Ticket#456 EURUSD rejected: Not enough money")))
            << log.loggedText().toStdString();
    }
    SettingsDataManager::instance().showOrderEntryMessage = true;
    LanguageState::setLanguageUsed(MultiLanguage::zhCN);
    // Confirms that the switch took effect, so that a failure further down points at the notice's
    // wording and not at the language setup.
    ASSERT_TRUE(LanguageState::current().languageCode().startsWith(QStringLiteral("zh")));
    OrderCommonFunction::mtMsgTicketRejectRequest(error, requestOf(close));
    ASSERT_EQ(ToastUtilsDesktop::messages().size(), 1);
    const QString line = ToastUtilsDesktop::messages().front();
    // Only the action words are translated. The ticket number, the symbol and the server's reason
    // must come through unchanged, so those are looked for instead of a full Chinese sentence.
    EXPECT_FALSE(line.contains(QStringLiteral("Failed Close"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Ticket#456"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("EURUSD"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Not enough money"))) << line.toStdString();
}

// Each of the three functions accepts one confirmation type: 204 for a cancel, 203 for an order
// change, 202 for a ticket's stop loss and take profit. Any other type, or another account's
// login, leaves the screen empty. The two modify functions also require the number and the symbol
// to match the order or ticket they are given.
TEST_F(MtOrderNoticesTest, ConfirmationsOfTheAccountShowTheirLines)
{
    const mds::Order order = *pools->orderPool().getOrder(kAccount, QStringLiteral("123"));
    // Takes no order or symbol from the caller, so the line is built from the confirmation. An
    // unlisted symbol is still shown, unlike in a refused open: volume 3 stays unscaled as "3 lots
    // 3", and the price gets six decimals.
    const auto cancel = [](const Request &r) { OrderCommonFunction::mtMsgOrderCancel(requestOf(r)); };
    const auto modify = [&order](const Request &r, const QString &code = QStringLiteral("EURUSD")) {
        OrderCommonFunction::mtMsgOrderModify(requestOf(r), order, code);
    };
    // Passes the fixture's ticket as the state before the change. That gives the left side of the
    // arrow, SL:1.09000, while the confirmation gives the right side, SL:1.08000.
    const auto slTp = [this](const Request &r, const QString &code = QStringLiteral("EURUSD")) {
        OrderCommonFunction::mtMsgTicketModify(requestOf(r), code, ticket);
    };
    const struct Case {
        const char *name;
        // Stored and run later in the loop, after the list has been hidden. The captures are by
        // reference, which holds because the helpers above live until the test ends.
        std::function<void()> call;
        const char *line;  // empty: nothing shown
    } cases[] = {
        {"a cancel", [&] { cancel({.type = 204, .cmd = 2, .volume = 100, .price = 1.1, .order = 123}); },
         "Order#123 Cancel Buy 1 lot 100,000 EURUSD at 1.10000 Limit on GTC"},
        {"a cancel with a stop loss, then the time in force",
         [&] { cancel({.type = 204, .cmd = 5, .volume = 150, .price = 1.2, .sl = 1.09, .tp = 0, .order = 125}); },
         "Order#125 Cancel Sell 1.5 lots 150,000 EURUSD at 1.20000 Stop SL:1.09000 TP:0.00 on GTC"},
        {"a cancel of an unknown symbol and command",
         [&] { cancel({.type = 204, .volume = 3, .price = 2, .order = 7, .symbol = QStringLiteral("XAUUSD")}); },
         "Order#7 Cancel Buy 3 lots 3 XAUUSD at 2.000000  on GTC"},
        {"a cancel of another account", [&] { cancel({.type = 204, .cmd = 2, .order = 123, .login = 51002}); }, ""},
        {"a cancel of another type", [&] { cancel({.type = 203, .cmd = 2, .order = 123}); }, ""},
        {"an order modified",
         [&] { modify({.type = 203, .cmd = 2, .volume = 100, .price = 1.095, .sl = 1.09, .tp = 0, .order = 123}); },
         "Order#123 Replace Buy 1 lot 100,000 EURUSD at 1.09500 Limit SL:1.09000 TP:0.00 on GTC"},
        {"an order modified without stop loss and take profit, expiring",
         [&] { modify({.type = 203, .cmd = 2, .volume = 100, .price = 1.095, .order = 123, .expires = true}); },
         "Order#123 Replace Buy 1 lot 100,000 EURUSD at 1.09500 Limit"},
        {"another order", [&] { modify({.type = 203, .cmd = 2, .volume = 100, .price = 1.095, .order = 124}); }, ""},
        {"another symbol", [&] { modify({.type = 203, .cmd = 2, .order = 123}, QStringLiteral("GBPUSD")); }, ""},
        {"an order modify of another type", [&] { modify({.type = 202, .cmd = 2, .order = 123}); }, ""},
        {"an order modify of another account", [&] { modify({.type = 203, .order = 123, .login = 1}); }, ""},
        {"a ticket's stop loss changed", [&] { slTp({.type = 202, .cmd = 0, .sl = 1.08, .tp = 0, .order = 456}); },
         "Ticket#456 Modify SL/TP Buy 2 lots 200,000 EURUSD SL:1.09000 TP:0.00 -> SL:1.08000 TP:0.00 on GTC"},
        {"a ticket of another account", [&] { slTp({.type = 202, .sl = 1.08, .order = 456, .login = 51002}); }, ""},
        {"a confirmation of another ticket", [&] { slTp({.type = 202, .sl = 1.08, .order = 457}); }, ""},
        {"a ticket of another symbol", [&] { slTp({.type = 202, .sl = 1.08, .order = 456}, QStringLiteral("GBPUSD")); },
         ""},
        {"a ticket modify of another type", [&] { slTp({.type = 203, .sl = 1.08, .order = 456}); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToastUtilsDesktop::hide();
        c.call();
        if (!*c.line) {
            EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty()) << newestLine().toStdString();
            continue;
        }
        ASSERT_EQ(ToastUtilsDesktop::messages().size(), 1);
        EXPECT_EQ(newestLine(), QString::fromUtf8(c.line));
    }
}

TEST_F(MtOrderNoticesTest, AnAcknowledgedCloseShowsTheTicketAsItWas)
{
    mds::Ticket closed = ticket;
    // Differs on purpose from the 200,000 of the pooled ticket. The expected "1 lot 100,000" shows
    // that the size comes from the ticket passed in and not from the pool.
    closed.openQty = 100000;
    const struct {
        mds::TimeInForce tif;
        const char *line;
    } cases[] = {
        {mds::TimeInForce::GTC, "Ticket#456 Close 1 lot 100,000 EURUSD SL:1.09000 TP:0.00 on GTC"},
        {mds::TimeInForce::FOK, "Ticket#456 Close 1 lot 100,000 EURUSD SL:1.09000 TP:0.00 on FOK"},
        {mds::TimeInForce::na, "Ticket#456 Close 1 lot 100,000 EURUSD SL:1.09000 TP:0.00"},
    };
    // Used without clientSetUp, unlike in the refusal test, since ticketCloseAcknowledged reaches
    // the notice without it.
    PlaceOrdersOrderMessages receiver;
    for (const auto &c : cases) {
        ToastUtilsDesktop::hide();
        receiver.ticketCloseAcknowledged(closed, c.tif);
        ASSERT_EQ(ToastUtilsDesktop::messages().size(), 1);
        EXPECT_EQ(newestLine(), QString::fromUtf8(c.line));
    }
}

TEST_F(MtOrderNoticesTest, PendingTypesAndWorkingPrices)
{
    using T = mds::OrderType;
    // Command 2 alone would give limit, but order 125 is held as a stop and the pool wins. The
    // command is used when the order is not held, as with 999 below, or when no number is given.
    // An unmapped command such as 9, or none at all, gives na.
    EXPECT_EQ(OrderCommonFunction::_mtPendingOrderType(requestOf({.cmd = 2, .order = 125})), T::stop)
        << "the pooled order's type counts first";
    EXPECT_EQ(OrderCommonFunction::_mtPendingOrderType(requestOf({.cmd = 3, .order = 999})), T::limit);
    EXPECT_EQ(OrderCommonFunction::_mtPendingOrderType(requestOf({.cmd = 1})), T::market);
    EXPECT_EQ(OrderCommonFunction::_mtPendingOrderType(requestOf({.cmd = 9})), T::na);
    EXPECT_EQ(OrderCommonFunction::_mtPendingOrderType(requestOf({})), T::na);
    // The login is part of the lookup. Order 125 is not found under 51002, so command 2 decides
    // and the result is limit.
    EXPECT_EQ(OrderCommonFunction::_mtPendingOrderType(requestOf({.cmd = 2, .order = 125, .login = 51002})), T::limit)
        << "another account's order is not this one's";

    // Turns the exact alternative into a value and its decimals, and any other alternative into
    // nothing, so one comparison checks both which kind of price it is and its contents.
    const auto exact = [](const NoticePrice &price) -> std::optional<std::pair<double, int>> {
        if (const auto *p = std::get_if<NoticeExactPrice>(&price))
            return std::make_pair(p->value, p->decimals);
        return std::nullopt;
    };
    // A stop order works at its stop price and falls back to px when that is 0. So 1.2 is used
    // first, then 1.3 once stopPx is set, and with both at 0 the price is unknown.
    mds::Order stop = orderOf("9", T::stop, mds::OrderSide::buy, 1.2);
    EXPECT_EQ(exact(OrderCommonFunction::_workingPriceOf(stop)), std::make_pair(1.2, 5)) << "a stop price of 0";
    stop.stopPx = 1.3;
    EXPECT_EQ(exact(OrderCommonFunction::_workingPriceOf(stop)), std::make_pair(1.3, 5));
    stop.stopPx = 0;
    stop.px = 0;
    EXPECT_TRUE(std::holds_alternative<NoticeUnknownPrice>(OrderCommonFunction::_workingPriceOf(stop)));
    mds::Order limit = orderOf("10", T::limit, mds::OrderSide::buy, 1.1);
    // Must have no effect: a limit order works at px, so 1.1 is expected and not 1.5.
    limit.stopPx = 1.5;
    limit.symbol = nullptr;
    EXPECT_EQ(exact(OrderCommonFunction::_workingPriceOf(limit)), std::make_pair(1.1, 2)) << "no symbol: 2 decimals";
    // A price has to be above zero to be shown, so a negative one is treated like a missing one.
    limit.px = -1;
    EXPECT_TRUE(std::holds_alternative<NoticeUnknownPrice>(OrderCommonFunction::_workingPriceOf(limit)));
}

// The MetaTrader 4 bridge makes its own confirmations of pushed changes; handed to the notices as
// the books hand them, they read as the bridge's confirmations (no time in force of their own).
TEST_F(MtOrderNoticesTest, TheBridgesOwnConfirmationsReadAsConfirmations)
{
    // Declared before the subscription whose callback refers to it, so it is destroyed after the
    // subscription.
    std::vector<mds::ReqConfirmInfo> heard;
    const mds::EventBus::Subscription sub = mds::businessEventBus().subscribe<mds::ReqConfirmInfo>(
        nullptr, [&heard](const mds::ReqConfirmInfo &info) { heard.push_back(info); });
    auto *handler = dynamic_cast<Mt4BusinessMsgHandler *>(BusinessManager::instance().appBizHandler());
    ASSERT_TRUE(handler);
    mds::Order changed = orderOf("123", mds::OrderType::limit, mds::OrderSide::buy, 1.095);
    // The method tells the handler what happened to the order: PUT marks a change and DEL a
    // removal. One of each in a single push must give two confirmations.
    changed.method = mds::Method::PUT;
    changed.tktId = QStringLiteral("123");
    mds::Order deleted = orderOf("125", mds::OrderType::stop, mds::OrderSide::sell, 1.2);
    deleted.method = mds::Method::DEL;
    handler->onOpenOrder({changed, deleted}, false);
    // Runs the queued microtasks before counting, so that a confirmation still waiting there is
    // heard.
    mds::Microtasks::drain();
    ASSERT_EQ(heard.size(), 2u);
    const mds::Order order = *pools->orderPool().getOrder(kAccount, QStringLiteral("123"));
    ToastUtilsDesktop::hide();
    for (const mds::ReqConfirmInfo &info : heard) {
        // Every confirmation is offered to the cancel notice, which ignores type 203. Only a
        // change goes on to the modify notice, because that one needs the order it applies to.
        // Each confirmation therefore shows one line.
        OrderCommonFunction::mtMsgOrderCancel(info);
        if (info.trade.type == 203)
            OrderCommonFunction::mtMsgOrderModify(info, order, order.symbolCode);
    }
    const QStringList shown = ToastUtilsDesktop::messages();
    ASSERT_EQ(shown.size(), 2) << shown.join('|').toStdString();
    // The newest message comes first, so the change, handled first, is at index 1 and the cancel
    // at 0. Matching the end of the text skips the time in front and also proves that nothing
    // follows the order type.
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral("  Order#123 Replace Buy 1 lot 100,000 EURUSD at 1.09500 Limit")))
        << shown[1].toStdString();
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("  Order#125 Cancel Sell 1 lot 100,000 EURUSD at 1.20000 Stop")))
        << shown[0].toStdString();
}

// A server's reason is shown as it was written, never read as markup.
TEST_F(MtOrderNoticesTest, AServersTextIsShownAsPlainText)
{
    error.desc = QStringLiteral("<b>No</b> money <a href='x'>here</a>");
    Request remove;
    remove.type = 72;
    remove.order = 123;
    OrderCommonFunction::mtMsgTicketRejectRequest(error, requestOf(remove));
    // The message list holds only strings, so the widget itself is needed to see how the label
    // will interpret its text.
    QWidget *entry = ToastUtilsDesktop::entry();
    ASSERT_TRUE(entry);
    const QList<QLabel *> labels = entry->findChildren<QLabel *>(QStringLiteral("toastText"));
    ASSERT_EQ(labels.size(), 1);
    // A QLabel left at its default format guesses from the content and would render these tags.
    // The format must be plain explicitly, and the text below must still contain the tags, neither
    // stripped nor escaped.
    EXPECT_EQ(labels.front()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(labels.front()->text().endsWith(
        QStringLiteral("Order#123 Failed Cancel Buy Limit EURUSD <b>No</b> money <a href='x'>here</a>")))
        << labels.front()->text().toStdString();
}
