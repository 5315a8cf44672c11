// The place-order command in the real terminal, signed in through the sign-in form to the
// simulated demo market of each server kind over TLS: which message a bad order shows (only the
// first broken rule's) with nothing reaching the server, what one accepted press sends, what the
// caller's callback hears, and the confirmation: its "no", a quote gone quiet, and a session
// that changed behind it.
#include "support/socket_barrier.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "app/app_context.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/place_orders/data/place_orders_data_model.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/place_orders_command.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/alert_dialog.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/util/clock.h>

#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

using Side = mds::OrderSide;
using Type = mds::OrderType;

// Reads a number the server may have received either as text or as a JSON number, so "10" and 10
// compare alike. Text that does not begin with a number makes std::stod throw, which fails the
// test instead of passing as 0.
double num(const Json &value)
{
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

// Runs each test once per server kind, 0, 4 and 5, against one terminal that outlives the fixture.
// SetUp therefore brings the shared settings to a known state and TearDown puts them back; a test
// that changes one midway must restore it before its own later steps rely on it.
class PlaceOrdersCommandE2E : public ::testing::TestWithParam<int>
{
protected:
    // Starts the server, signs in, then waits for prices. A fatal failure here skips the test's
    // body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        kind = GetParam();
        testsupport::SimServerOptions options;
        options.serverKind = kind;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 6;
        options.quoteIntervalMs = 100;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        // The terminal starts from 0 whichever kind is under test; only the simulated server is
        // told the kind. TearDown sets 0 again, so one run's value does not reach the next.
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        const QString login = kind == 0 ? QString::fromLatin1(testsupport::kDemoLogin) : simserver::MtMode::kLogin;
        const QString password =
            kind == 0 ? QString::fromLatin1(testsupport::kDemoPassword) : simserver::MtMode::kPassword;
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server), login, password))
            << "the main window did not open after the sign-in";
        // Can be read only after the sign-in. The tests compare it with the account in the sent
        // order and use it to put the session back after changing it.
        account = Session::instance().userInfo().account;
        // The test's own tracker on a clock of its own, fed by the live quotes: a quote stopped at
        // the server goes stale when that clock moves, and nothing else of the terminal moves.
        quotes = mds::businessEventBus().subscribe<mds::MarketData>(
            &context, [this](const mds::MarketData &quote) { freshness.onMarketData(quote); });
        // Two symbols are kept because the stale-quote test stops the first one's quotes and needs
        // the second still quoting beside it.
        symbol = server.market()->symbols().front().code;
        other = server.market()->symbols().at(1).code;
        // The tests derive their limits, stops and bounds from this row's bid and ask, so both
        // must be above 0 before a body starts. The tracker must have seen a quote as well;
        // otherwise the stale check would have nothing to judge by.
        ASSERT_TRUE(spinUntil([&] {
            SymbolModel *row = symbolMap().find(symbol);
            return row && row->symbol && row->bid() > 0 && row->ask() > 0 && freshness.trackedCount() >= 1;
        }, 20000)) << "no quoted row of " << symbol.toStdString();
        // Confirmations are off and sizes are in lots unless a test says otherwise, so a question
        // that appears comes from what the test itself set up.
        SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
        SettingsDataManager::instance().tradeByLot(true);
        closeAll();
    }

    // Dialogs are closed and the pending order request is stopped while the session still exists;
    // the sign-out comes after them. The view-only and trading switches are reset here too, so a
    // test that stopped halfway does not leave the next one refused by the guard.
    void TearDown() override
    {
        closeAll();
        PlaceOrdersMsgManager::stopOrderRequest();
        SettingsDataManager::instance().orderEntryConfirm.reset();
        SettingsDataManager::instance().tradeByLot(true);
        Session::instance().userInfo().viewOnlyPassword = false;
        Session::instance().setIsEnabledTrading(true);
        // Ends the subscription before the sign-out, so no quote is handed to the tracker from
        // here on.
        quotes = {};
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        AppConfigs::instance().serverKind = 0;
    }

    // Each call makes a fresh command around the test's own tracker, so staleness follows
    // quoteClock. The tests use it as a temporary that is gone once the press returns, while its
    // question may still be open; the answer must therefore work without the command object.
    PlaceOrdersCommand command() { return PlaceOrdersCommand(PlaceOrdersSession::filled(), TradingGuard::filled(), &freshness); }
    // Looks the row up anew on each call, so bid and ask are the current ones. It dereferences
    // without a check and relies on SetUp having found the row.
    SymbolModel &row() const { return *symbolMap().find(symbol); }
    const mds::Symbol &sym() const { return *row().symbol; }

    // Order requests the server has read, over REST and the socket; a bridge's trade requests.
    int orderRequests() const
    {
        // For the other kinds the bridge's list is the measure, and the own server's records are
        // not looked at.
        if (kind != 0)
            return int(server.bridge()->tradeRequests().size());
        // The two ways are added up, so an order sent twice, once over each, counts as 2 and fails
        // a test that expects 1.
        int count = int(server->receivedOfType(QStringLiteral("OrdReq")).size());
        // Adds 1 for a record whose body is an order request and 0 otherwise. The object check has
        // to come first, because value() throws on JSON that is not an object.
        for (const simserver::RestRecord &record : server->restRequests())
            count += record.json.is_object() && record.json.value("MT", "") == "OrdReq";
        return count;
    }
    // The one own-server order request read since the records were cleared.
    Json onlyOrder() const
    {
        std::vector<Json> sent;
        for (const Json &message : server->receivedOfType(QStringLiteral("OrdReq")))
            sent.push_back(message.value("OrdReq", Json::object()));
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "OrdReq")
                sent.push_back(record.json.value("OrdReq", Json::object()));
        // A wrong count is reported but does not stop the test. With nothing sent the caller gets
        // an empty object, so its value() calls fall back to their defaults and the field checks
        // fail in turn.
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? Json::object() : sent.front();
    }

    // Gives the first alert whose overlay dialog is open, or null. Closed alerts can still be
    // children of the window, hence the isOpen test. It runs no events itself, so a caller sees
    // what the press has opened by then.
    MovableAlertDialog *openAlert() const
    {
        for (MovableAlertDialog *alert : terminal.window()->findChildren<MovableAlertDialog *>())
            if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen())
                return alert;
        return nullptr;
    }
    // What the press showed: the open alerts' texts, then the toast.
    QStringList shown() const
    {
        // Lets queued alerts and toasts appear before they are read. The tests mostly compare the
        // whole list with a single text, which proves both that the message came and that no
        // second one did.
        drainEvents();
        QStringList texts;
        for (MovableAlertDialog *alert : terminal.window()->findChildren<MovableAlertDialog *>())
            if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen())
                texts << alert->message();
        if (OverlayHost *host = OverlayHost::current(); host && host->toastVisible())
            texts << host->toastText();
        return texts;
    }
    // Answers the open alert by the object name of its button. The fatal checks leave this method
    // only: the calling test goes on after a failed press. Events are run after the click, so the
    // effects of the answer are visible on return.
    void press(const char *button) const
    {
        MovableAlertDialog *alert = openAlert();
        ASSERT_TRUE(alert);
        QPushButton *answer = alert->findChild<QPushButton *>(QString::fromLatin1(button));
        ASSERT_TRUE(answer) << button;
        answer->click();
        drainEvents();
    }
    // Clears the screen between cases so that the next shown() reads only its own message. Dialogs
    // end with 0, the same result the tests use for a tap outside, so an open question is not
    // answered with "yes".
    void closeAll() const
    {
        drainEvents();
        for (OverlayDialog *dialog : terminal.window()->findChildren<OverlayDialog *>())
            if (dialog->isOpen())
                dialog->done(0);
        if (OverlayHost *host = OverlayHost::current())
            host->hideToast();
        drainEvents();
    }
    // A size message as the size editor words it for this symbol, shown as a toast.
    QString sizeTip(double input, bool byLots) const
    {
        // The editor takes its limits and decimals from the mode setting as it is made.
        const bool byLotsBefore = SettingsDataManager::instance().isTradeByLots();
        // The switch is needed only while the editor is constructed and goes back at once, so
        // asking for an expected text does not change the mode of the press that follows.
        SettingsDataManager::instance().tradeByLot(byLots);
        LotsQtyEditorDataModel editor(sym());
        SettingsDataManager::instance().tradeByLot(byLotsBefore);
        editor.isLots = byLots;
        editor.inputValue = input;
        editor.unit.clear();
        editor.updateInput();
        // A size the editor accepts yields "-", not an empty text, so a table row that expects a
        // refusal for a good size fails visibly.
        return UIUtils::_toastMsgDeal(editor.firstError().value_or(QStringLiteral("-")));
    }
    // Everything the terminal sent before now has reached the server and been read.
    static bool mwRoundTrip()
    {
        // Used before each claim that no order arrived: counting straight after the press could
        // miss a request still on its way. Returns false when there is no client or the barrier
        // fails, so callers must check the result.
        mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
        if (!biz || !testsupport::socketRoundTrip(biz->comm()))
            return false;
        // The condition is never met, so this just runs the event loop for 300 ms. It gives time
        // to requests that travel over REST, which the socket barrier does not cover.
        spinUntil([] { return false; }, 300);
        return true;
    }
    double lotSize() const { return OrderCommonFunction::handlingLotSize(sym().lotSize); }
    // The size of one pip as a price: with pip 4 it is 1 / 10^4 = 0.0001.
    double pipSize() const { return 1 / std::pow(10.0, row().pip); }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    int kind = 0;
    QString account;
    QString symbol;
    QString other;
    QObject context;
    mds::ManualClock quoteClock;
    // The tracker keeps a pointer to quoteClock, so the clock has to be declared before it. The
    // function given here answers true; the test without a client passes one that answers false to
    // keep the stale warning out.
    mds::QuoteFreshnessTracker freshness{&quoteClock, [] { return true; }};
    // Declared last and so destroyed first: its handler uses freshness through this and must not
    // outlive it.
    mds::EventBus::Subscription quotes;
};

// Each row breaks the rule named first, some also a later one: only the first one's message
// shows, and the server reads no order.
TEST_P(PlaceOrdersCommandE2E, ChecksRunInOrderAndRefusedOrdersReachNoServer)
{
    const auto alert = [](const char *key) { return translate(QString::fromLatin1(key)); };
    const auto input = [](const char *label) { return InputTipUtils::errorTipText(QString::fromLatin1(label), false); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double lot = lotSize();
    const double bid = row().bid();
    const double ask = row().ask();
    // About 10% below the bid and rounded to the row's decimals, so it is a well-formed price for
    // this symbol. The stop loss and take profit rows then differ from it by a known amount only.
    const double limit = DoubleFit::precision(bid * 0.9, row().dec);
    // Sizes between two steps of this symbol (the index's 0.1) and of the currency pair's 1,000
    // units, which the size check judged as their rounded neighbours and sent as they were.
    const double lotsStep = std::max(sym().minimumLot, sym().minQty / lot);
    // 100.5 steps lie halfway between two valid sizes: with a step of 0.1 that is 10.05 lots. The
    // factor is well above 1, so the step rule is broken and not the minimum. Rounding to 10
    // decimals takes off binary noise that would show in the expected text.
    const double offLots = DoubleFit::precision(100.5 * lotsStep, 10);
    const QString pair = server.market()->symbols().at(2).code;
    ASSERT_TRUE(symbolMap().find(pair) && symbolMap().find(pair)->symbol) << pair.toStdString();
    const mds::Symbol &pairSym = *symbolMap().find(pair)->symbol;
    // The step in lots is the larger of the minimum lot and the minimum quantity turned into lots.
    // For instance, 1,000 units in lots of 100,000 make 0.01, and 1.5 such steps are 0.015 lots.
    const double pairLots = std::max(pairSym.minimumLot, pairSym.minQty / pairSym.lotSize);
    const double pairOffLots = DoubleFit::precision(1.5 * pairLots, 10);
    const double pairOffQty = DoubleFit::precision(1.5 * pairSym.minQty, 10);
    // Builds the expected refusal from the message table: the word for lots or quantity in lower
    // case, the size as entered and the step, both with thousands separators. It takes the same
    // toast treatment as sizeTip, because shown() returns the toast's final text.
    const auto offStep = [](bool byLots, double input, double step) {
        return UIUtils::_toastMsgDeal(LanguageUtils::formatString(
            translate(QStringLiteral("invalid_quantity_multiple")),
            {{QStringLiteral("quantity"),
              translate(byLots ? QStringLiteral("trading_lot") : QStringLiteral("trading_quantity")).toLower()},
             {QStringLiteral("inputQTY"), StringUtils::getThousandthStyle(input)},
             {QStringLiteral("minQTY"), StringUtils::getThousandthStyle(step)}}));
    };
    // One refused order and the single text it must show. An empty text marks the unknown symbol,
    // which is checked in another way. Quantity and lots are both passed on, so a row can make
    // them contradict each other.
    struct Row {
        const char *name;
        Type type;
        Side side;
        double quantity, lots;
        std::function<void(PlaceOrderOptions &)> set;
        QString shown;
        bool quantityMode = false;  // own server only
        QString on = {};            // the row's symbol, when not the first one
    };
    // Leaves the options as constructed. In the rows for the limit, the stop and the upper bound
    // that is the fault itself: the price was never given.
    const auto none = [](PlaceOrderOptions &) {};
    // The rows with two faults pin the order of the rules: size first, then the order's own price
    // or bounds, then stop loss and take profit. An infinite size without a limit price must name
    // the size. The stop loss rows that miss the price by 1e-12 show that the tolerance is smaller
    // than that; the edge test shows 5e-15 still passing.
    const std::vector<Row> rows = {
        {"unknown symbol", Type::market, Side::buy, lot, 1, none, QString()},
        {"size not finite", Type::market, Side::buy, nan, 1, none, input("lot_size")},
        {"size infinite, limit 0 too", Type::limit, Side::buy, inf, 1, none, input("lot_size")},
        {"size negative", Type::market, Side::sell, -lot, -1, none, input("lot_size")},
        {"below min", Type::market, Side::buy, lot * 0.001, 0.001, none, sizeTip(0.001, true)},
        {"above max", Type::market, Side::buy, lot * 100000, 100000, none, sizeTip(100000, true)},
        {"off step: lots", Type::market, Side::buy, lot * offLots, offLots, none, offStep(true, offLots, lotsStep)},
        {"off step: lots made of a quantity alone", Type::market, Side::buy, lot * offLots, 0, none,
         offStep(true, offLots, lotsStep)},
        {"off step: a pair's lots, 1.5 steps of units", Type::market, Side::buy, pairOffLots * pairSym.lotSize,
         pairOffLots, none, offStep(true, pairOffLots, pairLots), false, pair},
        {"off step, limit 0 too", Type::limit, Side::buy, lot * offLots, offLots, none, offStep(true, offLots, lotsStep)},
        {"zero", Type::market, Side::buy, 0, 0, none, sizeTip(0, true)},
        {"quantity and lots disagree", Type::market, Side::buy, lot, 2, none, input("lot_size")},
        {"quantity mode: not finite", Type::market, Side::buy, nan, 0, none, input("trading_quantity"), true},
        {"quantity mode: below min", Type::market, Side::buy, lot * 0.001, 0, none, sizeTip(lot * 0.001, false), true},
        {"quantity mode: off step", Type::market, Side::buy, lot * offLots, 0, none, offStep(false, lot * offLots, lotsStep * lot),
         true},
        {"quantity mode: a pair's 1.5 steps", Type::market, Side::buy, pairOffQty, 0, none,
         offStep(false, pairOffQty, pairSym.minQty), true, pair},
        {"limit 0, sl wrong too", Type::limit, Side::buy, lot, 1, [&](PlaceOrderOptions &o) { o.sl = limit * 2; },
         input("limit_price")},
        {"stop 0", Type::stop, Side::sell, lot, 1, none, input("stop_price")},
        {"upper 0, lower 0 too", Type::threshold, Side::buy, lot, 1, none, input("upper bound")},
        {"lower 0", Type::threshold, Side::buy, lot, 1, [&](PlaceOrderOptions &o) { o.upperBound = ask * 1.1; },
         input("lower bound")},
        {"upper below lower", Type::threshold, Side::buy, lot, 1,
         [&](PlaceOrderOptions &o) { o.upperBound = bid * 0.9; o.lowerBound = ask * 1.1; }, alert("invalid_upper_or_lower_bound")},
        {"upper equal to lower", Type::threshold, Side::sell, lot, 1,
         [&](PlaceOrderOptions &o) { o.upperBound = limit; o.lowerBound = limit; }, alert("invalid_upper_or_lower_bound")},
        {"market buy sl above bid", Type::market, Side::buy, lot, 1, [&](PlaceOrderOptions &o) { o.sl = bid * 2; },
         alert("invalid_sl_or_tp")},
        {"market sell tp above ask", Type::market, Side::sell, lot, 1, [&](PlaceOrderOptions &o) { o.tp = ask * 2; },
         alert("invalid_sl_or_tp")},
        {"limit buy sl just above", Type::limit, Side::buy, lot, 1,
         [&](PlaceOrderOptions &o) { o.limitPrice = limit; o.sl = limit + 1e-12; }, alert("invalid_sl_or_tp")},
        {"limit buy tp just below", Type::limit, Side::buy, lot, 1,
         [&](PlaceOrderOptions &o) { o.limitPrice = limit; o.tp = limit - 1e-12; }, alert("invalid_sl_or_tp")},
        {"stop sell sl just below", Type::stop, Side::sell, lot, 1,
         [&](PlaceOrderOptions &o) { o.stopPrice = limit; o.sl = limit - 1e-12; }, alert("invalid_sl_or_tp")},
        {"threshold sell tp above ask", Type::threshold, Side::sell, lot, 1,
         [&](PlaceOrderOptions &o) { o.upperBound = ask * 1.2; o.lowerBound = bid * 0.8; o.tp = ask * 2; },
         alert("invalid_sl_or_tp")},
    };
    for (const Row &r : rows) {
        if (r.quantityMode && kind != 0)
            continue;
        SCOPED_TRACE(r.name);
        // The mode decides the unit in which a size is judged and reported, so it is set before
        // each press: the same lot * offLots is refused in lots in one row and in units in
        // another.
        SettingsDataManager::instance().tradeByLot(!r.quantityMode);
        PlaceOrderOptions options;
        r.set(options);
        // Picks the name in three steps: the unknown one when no text is expected, the first
        // symbol when the row names none, otherwise the row's own.
        const QString name = r.shown.isEmpty() ? QStringLiteral("NOPE/XYZ") : r.on.isEmpty() ? symbol : r.on;
        command().placeOrderBy(name, r.type, r.side, r.quantity, r.lots, options);
        const QStringList texts = shown();
        if (r.shown.isEmpty()) {
            // Fatal, because front() below needs a non-empty list.
            ASSERT_EQ(texts.size(), 1);
            EXPECT_TRUE(texts.front().contains(QStringLiteral("is null"))) << texts.front().toStdString();
        } else {
            EXPECT_EQ(texts, QStringList{r.shown});
        }
        closeAll();
    }

    // From the ticket's form, which holds lots: in lots mode they are checked as typed; in
    // quantity mode the quantity is made of them rounded to the size decimals first, which
    // leaves the pair's 1,500 units off its 1,000 step.
    const auto fromForm = [&](const QString &on, double lotsTyped) {
        // Makes a new form for each call and fills in the size item only. Fifteen significant
        // digits write a size such as 0.015 without binary noise. The 'g' format would turn to an
        // exponent below 0.0001, and the item reader refuses exponents.
        PlaceOrdersDataModel form(kind);
        form.setBehaviorType(BehaviorType::marketEnter);
        for (const auto &item : form.getItemsByBehaviorAndOrderType(BehaviorType::marketEnter, std::nullopt))
            if (item->type == PlaceOrdersItemType::quantity)
                item->content = QString::number(lotsTyped, 'g', 15);
        command().placeOrderByDataModel(form, on, Side::buy);
    };
    struct FormRow {
        const char *name;
        bool quantityMode;
        QString on;
        double lotsTyped;
        QString shown;
    };
    // The last two rows type the same lots for the same pair and differ in mode alone: the refusal
    // names 1.5 steps as lots in the first and as units in the second.
    const std::vector<FormRow> formRows = {
        {"form, lots mode: off step", false, symbol, offLots, offStep(true, offLots, lotsStep)},
        {"form, lots mode: a pair's 1.5 steps", false, pair, pairOffLots, offStep(true, pairOffLots, pairLots)},
        {"form, quantity mode: a pair's 1.5 steps", true, pair, pairOffLots, offStep(false, pairOffQty, pairSym.minQty)},
    };
    for (const FormRow &r : formRows) {
        if (r.quantityMode && kind != 0)
            continue;
        SCOPED_TRACE(r.name);
        SettingsDataManager::instance().tradeByLot(!r.quantityMode);
        fromForm(r.on, r.lotsTyped);
        EXPECT_EQ(shown(), QStringList{r.shown});
        closeAll();
    }
    if (kind == 0) {
        // The index's step is its last size decimal: in quantity mode its lots between two steps
        // come to the check as the step next to them, which is on the step and is the size the
        // question offers (and would send); its "no" sends nothing.
        SCOPED_TRACE("form, quantity mode: the index's lots between two steps");
        SettingsDataManager::instance().tradeByLot(false);
        // With confirmations on, the accepted size stops at the question, where it can be read
        // without an order being sent.
        SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("1");
        // Repeats the rounding the form's quantity goes through, to know which neighbouring step
        // the question should offer: lots typed as 10.05 steps over to a size on the 0.1 grid.
        const double rounded = DoubleFit::precision(offLots * lot, SymbolUtils::calSizeMaxDecimalBySymbol(&sym()));
        // Confirms the premise of this case: the rounded size must be a whole number of steps. The
        // comparison allows 1e-9 because dividing by a decimal step leaves binary noise.
        const double steps = rounded / (lotsStep * lot);
        EXPECT_NEAR(steps, std::round(steps), 1e-9) << rounded;
        fromForm(symbol, offLots);
        MovableAlertDialog *question = openAlert();
        ASSERT_TRUE(question) << shown().join('|').toStdString();
        EXPECT_TRUE(question->message().contains(StringUtils::getThousandthStyle(rounded)))
            << question->message().toStdString();
        // The question alone is not enough: a size refusal would have come as a toast beside it.
        EXPECT_FALSE(OverlayHost::current()->toastVisible()) << OverlayHost::current()->toastText().toStdString();
        press("alertCancel");
        SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
        closeAll();
    }
    // The loops above leave the mode at their last row's value, while the orders below are given
    // as one lot.
    SettingsDataManager::instance().tradeByLot(true);

    // The guard goes first: a view-only user hears so whatever the order.
    Session::instance().userInfo().viewOnlyPassword = true;  // signed in with the investor password
    // The order is wrong twice over, with a size that is not a number and no limit price, so the
    // permission message can appear only if the guard runs before these checks.
    command().placeOrderBy(symbol, Type::limit, Side::buy, nan, 1, {});
    EXPECT_EQ(shown(), QStringList{alert("user_exceeding_permission_level")});
    closeAll();
    Session::instance().userInfo().viewOnlyPassword = false;
    // Trading switched off: its question's "yes" turns trading on, and this order is dropped.
    Session::instance().setIsEnabledTrading(false);
    command().placeOrderBy(symbol, Type::market, Side::buy, lot, 1, {});
    EXPECT_EQ(shown(), QStringList{alert("user_disabled_trading")});
    press("alertOk");
    EXPECT_TRUE(Session::instance().isEnabledTrading());
    // The "yes" must not resume the dropped order: with confirmations off it would go out without
    // another question, so the count below is the second half of this check.
    EXPECT_TRUE(shown().isEmpty()) << "no second question, no order";

    EXPECT_TRUE(mwRoundTrip());
    EXPECT_EQ(orderRequests(), 0);
}

// The rows on the edge pass the checks: with confirmations on they reach the question, whose
// "no" (or a tap outside) sends nothing.
TEST_P(PlaceOrdersCommandE2E, EdgesPassAndNoOrAnOutsideTapSendNothing)
{
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("1");
    const double lot = lotSize();
    const double limit = DoubleFit::precision(row().bid() * 0.9, row().dec);
    struct Row {
        const char *name;
        Type type;
        Side side;
        std::function<void(PlaceOrderOptions &)> set;
    };
    // Each row sits on the last accepted value. A stop loss or take profit equal to the order's
    // price passes, and so does one past it by 5e-15. For sells the sides swap: the take profit
    // may be at the price or below it, and the stop loss belongs above.
    const std::vector<Row> rows = {
        {"buy limit sl at the price", Type::limit, Side::buy, [&](PlaceOrderOptions &o) { o.limitPrice = limit; o.sl = limit; }},
        {"buy limit sl within 1e-14", Type::limit, Side::buy,
         [&](PlaceOrderOptions &o) { o.limitPrice = limit; o.sl = limit + 5e-15; }},
        {"sell stop tp at the price", Type::stop, Side::sell, [&](PlaceOrderOptions &o) { o.stopPrice = limit; o.tp = limit; }},
        {"sell limit tp 0", Type::limit, Side::sell, [&](PlaceOrderOptions &o) { o.limitPrice = limit; o.tp = 0; o.sl = limit * 2; }},
        {"market buy plain", Type::market, Side::buy, [](PlaceOrderOptions &) {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        PlaceOrderOptions options;
        options.needDiaLog = true;
        r.set(options);
        int answered = 0;
        // Counts the answers the caller hears. It must stay 0: a declined question does not call
        // back, unlike a "yes" that could not be sent, which reports sent as false.
        options.placeOrdersCallBack = [&](const PlaceOrdersCallBackModel &) { ++answered; };
        command().placeOrderBy(symbol, r.type, r.side, lot, 1, options);
        MovableAlertDialog *question = openAlert();
        ASSERT_TRUE(question) << shown().join('|').toStdString();
        EXPECT_TRUE(question->findChild<QPushButton *>(QStringLiteral("alertCancel")));
        EXPECT_TRUE(question->message().contains(translate(r.side == Side::buy ? "buy_first_upper" : "sell_first_upper")))
            << question->message().toStdString();
        // The market row takes the outside tap and the others the button, so both ways of
        // declining are covered.
        if (r.type == Type::market)
            OverlayDialog::of(question)->done(0);  // a tap outside
        else
            press("alertCancel");
        drainEvents();
        EXPECT_FALSE(openAlert());
        EXPECT_EQ(answered, 0);
    }

    // The order button keeps the focus after its press; behind the open question neither a key
    // nor a click reaches it (the movable alert stays open on a tap beside it).
    QWidget *page = terminal.mainPage();
    ASSERT_TRUE(page);
    // Lives on the stack although it has a parent: it is destroyed at the end of the test, which
    // takes it off the page before the page could delete it.
    QPushButton behind(QStringLiteral("behind"), page);
    behind.setGeometry(10, 10, 80, 30);
    behind.show();
    behind.raise();
    int clicks = 0;
    QObject::connect(&behind, &QPushButton::clicked, [&] { ++clicks; });
    QWidget *window = terminal.window();
    window->activateWindow();
    // Focus is given before the question opens, as it would be after a real press. If the question
    // left it there, the Space key below would click this button again.
    behind.setFocus();
    PlaceOrderOptions asked;
    asked.needDiaLog = true;
    command().placeOrderBy(symbol, Type::market, Side::buy, lot, 1, asked);
    ASSERT_TRUE(openAlert());
    // The keys go to the window and not to a chosen widget, so they land wherever the focus really
    // is. Sending them to the button directly would prove nothing.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(window->windowHandle(), key);
    // One step back and one forward try to move the focus out of the question to the page; the
    // button must not get it either way.
    QTest::keyClick(window->windowHandle(), Qt::Key_Backtab);
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    drainEvents();
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(behind.hasFocus());
    // The point is the button's centre in window coordinates, and the window decides who gets the
    // click. The overlay lies on top there, so the button must hear nothing.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, behind.mapTo(window, behind.rect().center()));
    drainEvents();
    EXPECT_EQ(clicks, 0);
    // The keys may already have closed the question, hence the condition. They must not have done
    // so with a "yes": that would be an order in the count below.
    if (openAlert())
        press("alertCancel");

    EXPECT_TRUE(mwRoundTrip());
    EXPECT_EQ(orderRequests(), 0);
}

// One accepted press from the market ticket's form: one request, under the signed-in account as
// user and account, the lots made a quantity; a slippage makes it a limit at the quote of the
// check. The callback hears the result; the last traded size follows only a success.
TEST_P(PlaceOrdersCommandE2E, OneRequestPerAcceptedPress)
{
    PlaceOrdersDataModel form(kind);
    form.setBehaviorType(BehaviorType::marketEnter);
    // Writes a text into the form's items of one type, as typing would. The items belong to the
    // form, so a value stays for later presses until it is set again.
    const auto set = [&](PlaceOrdersItemType type, const QString &content) {
        for (const auto &item : form.getItemsByBehaviorAndOrderType(BehaviorType::marketEnter, std::nullopt))
            if (item->type == type)
                item->content = content;
    };
    set(PlaceOrdersItemType::quantity, QStringLiteral("1,0"));  // 10 lots, "," dropped
    set(PlaceOrdersItemType::sl, QStringLiteral("nan"));          // not a number: no stop loss
    set(PlaceOrdersItemType::tp, QStringLiteral("1e3"));          // not a number: no take profit
    set(PlaceOrdersItemType::tif, QStringLiteral("3x"));
    set(PlaceOrdersItemType::partialFills, QStringLiteral("0"));
    // A marker that none of these orders would produce. If it is still there after a press, the
    // last size was not written; if it has changed, it was.
    LocalSettings::instance().setLastTradedSize(TradedSize{7, 7});
    std::vector<PlaceOrdersCallBackModel> heard;
    const auto hear = [&](const PlaceOrdersCallBackModel &model) { heard.push_back(model); };

    // Forgets what the server has read so far, so that the counts below cover this press alone.
    server->clearRecords();
    command().placeOrderByDataModel(form, symbol, Side::buy, hear);
    // The request is answered asynchronously. The callback is the signal that it has finished; the
    // record and the stored size are looked at only after it.
    ASSERT_TRUE(spinUntil([&] { return !heard.empty(); }, 20000));
    ASSERT_TRUE(heard.front().sent);
    ASSERT_TRUE(heard.front().ok()) << heard.front().result.value_or(mds::RequestResult{}).message.toStdString();
    EXPECT_EQ(orderRequests(), 1);
    // 10 lots times the units per lot, rounded to the symbol's size decimals. The stored size
    // pairs this quantity with the lots, so both have to match.
    const double quantity = DoubleFit::precision(10 * lotSize(), SymbolUtils::calSizeMaxDecimalBySymbol(&sym()));
    EXPECT_EQ(LocalSettings::instance().lastTradedSize(), (TradedSize{quantity, 10}));
    if (kind == 0) {
        const Json order = onlyOrder();
        EXPECT_EQ(order.value("acct", ""), account.toStdString());
        // The user may stand under either of two field names; ordUser is tried when user is
        // absent.
        EXPECT_EQ(order.value("user", order.value("ordUser", "")), account.toStdString());
        EXPECT_EQ(order.value("type", ""), "1");  // market: the slippage item was empty
        // The fallback is 0 and the expected value -1, so a request without the field fails here.
        EXPECT_DOUBLE_EQ(num(order.value("slpg", Json(0))), -1);
        EXPECT_DOUBLE_EQ(num(order["qty"]), quantity);
        // The form held "3x"; the digit goes out and the letter does not.
        EXPECT_EQ(order.value("tif", ""), "3");
        EXPECT_EQ(order.value("execDst", ""), "ZOZE");
        // A missing stop loss and one of 0 are both accepted here. What matters is that "nan", or
        // the 1000 that "1e3" could be read as, did not get through.
        EXPECT_DOUBLE_EQ(num(order.value("sl", Json(0))), 0);
        EXPECT_DOUBLE_EQ(num(order.value("tp", Json(0))), 0);

        // Slippage 2 pips: a limit at the ask of the check, whatever the quote does later.
        set(PlaceOrdersItemType::slippage, QStringLiteral("2"));
        set(PlaceOrdersItemType::quantity, QStringLiteral("1"));
        server->clearRecords();
        heard.clear();
        // Worked out right before the press, from the ask the check is to see. With an ask of
        // 1.1002 and a pip of 0.0001, two pips give 1.1004.
        const double expected = DoubleFit::precision(row().ask() + 2 * pipSize(), row().dec);
        command().placeOrderByDataModel(form, symbol, Side::buy, hear);
        ASSERT_TRUE(spinUntil([&] { return !heard.empty(); }, 20000));
        const Json limit = onlyOrder();
        EXPECT_EQ(limit.value("type", ""), "2");
        EXPECT_NEAR(num(limit["px"]), expected, 1e-12);

        // A refused order: the callback hears the refusal, the last size stays.
        server->setResponder(QStringLiteral("OrdReq"), [](const Json &request) -> std::optional<Json> {
            // The reply carries two texts; the last one, "Not enough margin", is what the user
            // must see.
            return simserver::SimServer::reject(request, 53, QStringLiteral("margin"), QStringLiteral("Not enough margin"));
        });
        // The orders before this one succeeded and may have stored their size, so the marker is
        // set again before the refusal.
        LocalSettings::instance().setLastTradedSize(TradedSize{7, 7});
        heard.clear();
        command().placeOrderByDataModel(form, symbol, Side::buy, hear);
        ASSERT_TRUE(spinUntil([&] { return !heard.empty(); }, 20000));
        EXPECT_TRUE(heard.front().sent);
        EXPECT_FALSE(heard.front().ok());
        EXPECT_EQ(LocalSettings::instance().lastTradedSize(), (TradedSize{7, 7}));
        EXPECT_TRUE(shown().contains(QStringLiteral("Not enough margin"))) << shown().join('|').toStdString();
        closeAll();
        // The next case must fail through the lost answer, not through this refusal.
        server->clearResponder(QStringLiteral("OrdReq"));

        // An answer lost on the way: not known, and never a success.
        server->setRestDrop(QStringLiteral("OrdReq"), simserver::SimServer::RestDrop::reset);
        heard.clear();
        command().placeOrderByDataModel(form, symbol, Side::buy, hear);
        ASSERT_TRUE(spinUntil([&] { return !heard.empty(); }, 30000));
        // The order may or may not have been carried out, so the test asks only that it is not
        // reported as a success and that the last size stays.
        EXPECT_FALSE(heard.front().ok());
        EXPECT_EQ(LocalSettings::instance().lastTradedSize(), (TradedSize{7, 7}));
        server->setRestDrop(QStringLiteral("OrdReq"), simserver::SimServer::RestDrop::none);
    } else {
        const Json &request = server.bridge()->tradeRequests().back();
        EXPECT_EQ(request.at("RequestInfo").at("login"), simserver::MtMode::kLogin.toLongLong());
        // The bridge gets the size in lots, the 10 that were typed, where the own server gets the
        // quantity.
        EXPECT_DOUBLE_EQ(num(request.at("RequestInfo").at("trade").at("volume")), 10);
    }
}

// A quote that went quiet forces the question with its warning even with confirmations off, also
// for a market ticket whose slippage sends it as a limit; a quoting symbol's order goes at once.
TEST_P(PlaceOrdersCommandE2E, StaleQuoteForcesTheQuestion)
{
    server->setQuotesStopped(symbol, true);
    // Lets quotes already on their way arrive before the clock moves. One that came in after the
    // move would make the stopped symbol look fresh again.
    ASSERT_TRUE(mwRoundTrip());
    // The other symbol goes on quoting on the test's clock; the stopped one falls behind it.
    quoteClock.advance(20000);
    // Moving the clock ages both symbols at once. The other one recovers with its next quote, so
    // the test waits for that, and only then is the stopped one's staleness a real difference
    // between the two.
    ASSERT_TRUE(spinUntil([&] { return !freshness.isPossiblyStale(other); }, 10000));
    ASSERT_TRUE(freshness.isPossiblyStale(symbol));
    const QString warning = translate(QStringLiteral("quote_stale_warning"));

    // Confirmations are off and the options ask for no dialog, so the question can come only from
    // the stale quote.
    command().placeOrderBy(symbol, Type::market, Side::buy, lotSize(), 1, {});
    MovableAlertDialog *question = openAlert();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->message().startsWith(warning)) << question->message().toStdString();
    press("alertCancel");

    if (kind == 0) {
        PlaceOrdersDataModel form(0);
        form.setBehaviorType(BehaviorType::marketEnter);
        for (const auto &item : form.getItemsByBehaviorAndOrderType(BehaviorType::marketEnter, std::nullopt)) {
            if (item->type == PlaceOrdersItemType::quantity)
                item->content = QStringLiteral("1");
            // A slippage of 0 still counts as given. An empty item would send a plain market
            // order, which the press above has already covered.
            if (item->type == PlaceOrdersItemType::slippage)
                item->content = QStringLiteral("0");
        }
        command().placeOrderByDataModel(form, symbol, Side::sell);
        question = openAlert();
        ASSERT_TRUE(question) << "the market ticket with a slippage skipped the stale check";
        EXPECT_TRUE(question->message().startsWith(warning));
        press("alertCancel");
    }
    EXPECT_TRUE(mwRoundTrip());
    EXPECT_EQ(orderRequests(), 0);

    // The quoting symbol's market order needs no question.
    int answered = 0;
    PlaceOrderOptions options;
    options.placeOrdersCallBack = [&](const PlaceOrdersCallBackModel &) { ++answered; };
    // The lot size comes from the other symbol's own row; with the first symbol's, quantity and
    // lots could disagree and the order would be refused.
    const double otherLot = OrderCommonFunction::handlingLotSize(symbolMap().find(other)->symbol->lotSize);
    command().placeOrderBy(other, Type::market, Side::buy, otherLot, 1, options);
    EXPECT_FALSE(openAlert());
    ASSERT_TRUE(spinUntil([&] { return answered == 1; }, 20000));
    // The records were not cleared, so this 1 is the total for the test: the declined questions
    // before it added nothing.
    EXPECT_EQ(orderRequests(), 1);
    server->setQuotesStopped(symbol, false);
}

// A "yes" given after the session changed behind the question sends nothing and says so.
TEST_P(PlaceOrdersCommandE2E, YesAfterTheSessionChangedSendsNothing)
{
    mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
    ASSERT_TRUE(biz);
    // Kept to undo the token change; the later rounds and the sign-out need the session as it was.
    const QString token = biz->api()->loginInfo().token;
    struct Change {
        const char *name;
        std::function<void()> make;
        std::function<void()> undo;
    };
    // Three ways the session can differ between the question and its answer: who is signed in,
    // under which token, and whether the client still runs. Each has its own undo, since they act
    // on objects shared with the rest of the terminal.
    const std::vector<Change> changes = {
        {"another account", [&] { Session::instance().userInfo().account = QStringLiteral("someone-else"); },
         [&] { Session::instance().userInfo().account = account; }},
        {"a new sign-in's token", [&] { biz->api()->changeSessToken(QStringLiteral("0123456789abcdef0123456789abcdef")); },
         [&] { biz->api()->changeSessToken(token); }},
        {"a stopped client", [&] { biz->basicBiz()->setStopped(true); }, [&] { biz->basicBiz()->setStopped(false); }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        int answered = 0;
        // Starts as true so that the callback has to set it to false; a callback that never came
        // would fail both checks below.
        bool sent = true;
        PlaceOrderOptions options;
        options.needDiaLog = true;
        options.placeOrdersCallBack = [&](const PlaceOrdersCallBackModel &model) {
            ++answered;
            sent = model.sent;
        };
        command().placeOrderBy(symbol, Type::market, Side::buy, lotSize(), 1, options);
        ASSERT_TRUE(openAlert());
        // Made while the question is open, after the press has passed its checks. Made earlier, it
        // would test the press and not the answer.
        change.make();
        press("alertOk");
        const QStringList texts = shown();
        // Undone only after shown() has run the pending events, so the answer is handled wholly
        // under the changed session, and before the checks and the next round.
        change.undo();
        EXPECT_EQ(texts, QStringList{translate(QStringLiteral("order_session_changed"))});
        EXPECT_EQ(answered, 1);
        EXPECT_FALSE(sent);
        EXPECT_FALSE(OverlayHost::current()->loadingVisible()) << "nothing was sent, nothing to wait for";
        closeAll();
    }
    EXPECT_TRUE(mwRoundTrip());
    EXPECT_EQ(orderRequests(), 0);
}

INSTANTIATE_TEST_SUITE_P(ServerKinds, PlaceOrdersCommandE2E, ::testing::Values(0, 4, 5),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // Names the runs own, mt4 and mt5. The names must be unique and hold
                             // only letters, digits and underscores to be valid test names.
                             return info.param == 0 ? std::string("own") : "mt" + std::to_string(info.param);
                         });

// Without a service client nothing is sent, and the user hears so at once instead of after the
// overlay's five seconds.
TEST(PlaceOrdersCommandNoClient, SaysSoAtOnce)
{
    // A session with an empty snapshot and no symbols to look up. It asks for no confirmation and
    // trades by lots, so the order passes straight to the sending step, the one place where the
    // missing client shows.
    struct NoClient final : PlaceOrdersSession {
        OrderSessionSnapshot current() const override { return {}; }
        bool isOrderConfirm() override { return false; }
        bool isTradeByLots() override { return true; }
        bool canUpdate() const override { return false; }
        bool signInComplete() const override { return false; }
        mds::ExecutionMode executionMode() const override { return mds::ExecutionMode::na; }
        mds::SymbolPtr symbolByName(const QString &) const override { return nullptr; }
        mds::SymbolPtr symbolByFullName(const QString &) const override { return nullptr; }
        int priceIncrement() const override { return 1; }
        bool retailMarginMode() const override { return false; }
        std::optional<bool> backOfficeSignedIn() const override { return std::nullopt; }
    } session;
    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    ASSERT_TRUE(terminal.running());
    ASSERT_TRUE(terminal.openSignInPage());
    // A symbol whose order passes the size rules, so that nothing else stops it: 1 lot is 100,000
    // units, and the step is 0.01 lots both by the minimum lot and by 1,000 / 100,000.
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("TST/USD");
    symbol->lotSize = 100000;
    symbol->minQty = 1000;
    symbol->minimumLot = 0.01;
    symbol->priceDecimals = 5;
    auto row = SymbolModel::fromSym(symbol);
    row->setBid(1.1);
    row->setAsk(1.1002);
    // The command finds the row by its code here, since the session above answers null for every
    // name. The map is shared, so it is emptied again at the end.
    symbolMap().set(symbol->code, row);
    bool heard = false;
    bool sent = true;
    PlaceOrderOptions options;
    options.placeOrdersCallBack = [&](const PlaceOrdersCallBackModel &model) {
        heard = true;
        sent = model.sent;
    };
    // Its function answers false, which keeps a stale-quote question from stepping in before the
    // send.
    mds::QuoteFreshnessTracker noWarning(nullptr, [] { return false; });
    PlaceOrdersCommand(&session, nullptr, &noWarning).placeOrderBy(symbol->code, Type::market, Side::buy, 100000, 1, options);
    // Runs the pending events once and does not wait. That is the point of the test: the callback
    // and the message must be there already, not after a timeout.
    drainEvents();
    EXPECT_TRUE(heard);
    EXPECT_FALSE(sent);
    OverlayHost *host = OverlayHost::current();
    ASSERT_TRUE(host);
    EXPECT_FALSE(host->loadingVisible());
    QStringList texts;
    for (MovableAlertDialog *alert : terminal.window()->findChildren<MovableAlertDialog *>())
        if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen()) {
            texts << alert->message();
            // There is no fixture to clean up after this test, so each alert is closed as soon as
            // its text is taken.
            dialog->done(0);
        }
    EXPECT_EQ(texts, QStringList{translate(QStringLiteral("order_not_sent_no_connection"))});
    symbolMap().clear();
    drainEvents();
}

// One strict reader for every item text: no exponent, infinity, NaN or hexadecimal float gets in.
TEST(PlaceOrdersItemModel, StrictDecimalReader)
{
    // Commas are dropped and outer spaces trimmed, so "1,000.5" gives 1000.5, while the inner
    // space of "1 000" is refused. One leading minus is allowed but no plus, and one point with
    // digits on at least one side of it. Empty and absent texts give no value, not 0.
    const std::vector<std::pair<std::optional<QString>, std::optional<double>>> cases = {
        {"1,000.5", 1000.5}, {"-3", -3}, {" 7 ", 7}, {"0.5", 0.5}, {".5", 0.5}, {"5.", 5},
        {"abc", std::nullopt}, {"1.2.3", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
        {"-inf", std::nullopt}, {"1e3", std::nullopt}, {"0x1p3", std::nullopt}, {"+5", std::nullopt},
        {"--5", std::nullopt}, {"-", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt},
        {"1 000", std::nullopt},
    };
    // Exact comparison works because each expected value, such as 1000.5 or 0.5, has an exact
    // binary form.
    for (const auto &[text, value] : cases)
        EXPECT_EQ(PlaceOrdersItemModel::readDecimal(text), value) << text.value_or("none").toStdString();
    // With false as the second argument commas are not dropped, so "1,5" is refused and does not
    // turn into 15.
    EXPECT_EQ(PlaceOrdersItemModel::readDecimal(QStringLiteral("1,5"), false), std::nullopt) << "slippage keeps its commas";
}

} // namespace
