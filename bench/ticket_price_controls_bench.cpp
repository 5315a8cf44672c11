// A quote reaching an open market ticket's price controls: the stop-loss and take-profit
// section values its two estimates again and tells the buttons, the margin tip values the
// order again, and the changed labels are painted. Quotes of other symbols, which the main
// window's chart panes also announce, must cost no repaint. The widgets are made once: the
// count of widgets stays the same over the whole run. Target: under 0.2 ms per quote of the
// ticket's symbol.
#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/widgets/order_margin_value_tip.h"
#include "business/place_orders/widgets/order_sl_tp_done_widget.h"
#include "business/place_orders/widgets/stepper_operate_row_widget.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include "gui_app.h"

namespace {

// Counts the paint events of every widget it watches.
class PaintCounter final : public QObject
{
public:
    long paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// One dollar account and EUR/USD in the pools of an offline client, the symbol's market watch
// row, and a shown market ticket's section (stop loss and take profit ticked) and margin tip.
struct Ticket final : PlaceOrdersSession {
    Ticket()
    {
        biz = std::make_unique<mds::RavlenClientBiz>(
            nullptr, mds::ClientAppType::ravlen7Win, false, true, nullptr, nullptr, false, 0, 0, nullptr,
            QStringLiteral("localhost:1"), QStringLiteral("1001"),
            [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
        mds::AccountInfo info;
        info.login = QStringLiteral("1001");
        info.setting.settlCurrency = QStringLiteral("USD");
        static_cast<ams::RavlenAMS *>(biz->ams())->onAccountInfo(info);
        symbol = std::make_shared<mds::Symbol>();
        symbol->code = QStringLiteral("EUR/USD");
        symbol->baseCcy = QStringLiteral("EUR");
        symbol->termCcy = QStringLiteral("USD");
        symbol->secType = mds::SecurityType::FOR;
        symbol->lotSize = 100000;
        symbol->priceDecimals = 5;
        symbol->pip = 4;
        row = SymbolModel::fromSym(symbol);
        symbolMap().set(symbol->code, row);
        quote(1.1000, 1.1002);

        quantity.content = QStringLiteral("1.5");
        sl.content = QStringLiteral("1.095");
        tp.content = QStringLiteral("1.12");
        auto *column = new QVBoxLayout(&window);
        OrderSlTpDoneWidget::Options options;
        options.symbolName = symbol->code;
        options.slModel = &sl;
        options.tpModel = &tp;
        options.quantityModel = &quantity;
        options.behaviorType = BehaviorType::marketEnter;
        options.showIfDoneHeader = true;
        options.onButtonDisableChanged = [this](PlaceOrderButtonDisableType) { ++buttonUpdates; };
        section = new OrderSlTpDoneWidget(std::move(options), this, &window);
        column->addWidget(section);
        OrderMarginValueTip::Options tipOptions;
        tipOptions.symbolName = symbol->code;
        tipOptions.quantityModel = &quantity;
        tipOptions.initialMargin = 5;
        tipOptions.lotSize = 100000;
        tipOptions.orderType = mds::OrderType::market;
        tip = new OrderMarginValueTip(std::move(tipOptions), this, &window);
        column->addWidget(tip);
        window.resize(320, 260);
        window.show();
        // The first show's exposure and paints arrive over several turns.
        // No field holds the focus, as in a ticket just opened: a blinking caret would paint.
        window.setFocusPolicy(Qt::StrongFocus);
        window.setFocus();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        for (QWidget *child : window.findChildren<QWidget *>())
            child->installEventFilter(&counter);
    }
    ~Ticket() override { symbolMap().clear(); }

    void quote(double bid, double ask)
    {
        symbol->bid = bid;
        symbol->ask = ask;
        row->setBid(bid);
        row->setAsk(ask);
    }
    // What the ticket does on the chart panel's quote update, then the frame's paint.
    void showQuote(bool paint = true)
    {
        section->marketDataUpdated();
        tip->refresh();
        if (paint)
            QApplication::processEvents();
    }
    int widgetCount() const { return int(window.findChildren<QWidget *>().size()); }

    OrderSessionSnapshot current() const override { return {biz.get(), QStringLiteral("1001"), QString()}; }
    bool isOrderConfirm() override { return false; }
    bool isTradeByLots() override { return true; }
    bool canUpdate() const override { return true; }
    bool signInComplete() const override { return true; }
    mds::ExecutionMode executionMode() const override { return mds::ExecutionMode::na; }
    mds::SymbolPtr symbolByName(const QString &name) const override { return name == symbol->code ? symbol : nullptr; }
    mds::SymbolPtr symbolByFullName(const QString &name) const override { return symbolByName(name); }
    int priceIncrement() const override { return 1; }
    bool retailMarginMode() const override { return false; }
    std::optional<bool> backOfficeSignedIn() const override { return std::nullopt; }

    std::unique_ptr<mds::RavlenClientBiz> biz;
    mds::SymbolPtr symbol;
    SymbolModelPtr row;
    PlaceOrdersItemModel sl{PlaceOrdersItemType::sl};
    PlaceOrdersItemModel tp{PlaceOrdersItemType::tp};
    PlaceOrdersItemModel quantity{PlaceOrdersItemType::quantity};
    QWidget window;
    OrderSlTpDoneWidget *section = nullptr;
    OrderMarginValueTip *tip = nullptr;
    PaintCounter counter;
    long buttonUpdates = 0;
};

// Quotes of the ticket's symbol, each moving the price by a point so every figure changes.
void BM_TicketPriceControls_OwnSymbolQuote(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    Ticket ticket;
    const int widgets = ticket.widgetCount();
    long quotes = 0;
    for (auto _ : state) {
        const double move = (++quotes % 7 + 1) * 0.0001;  // never the opening quote
        ticket.quote(1.1000 + move, 1.1002 + move);
        ticket.showQuote();
    }
    state.counters["paintsPerQuote"] = double(ticket.counter.paints) / double(quotes);
    state.counters["buttonUpdatesPerQuote"] = double(ticket.buttonUpdates) / double(quotes);
    state.counters["widgetsAdded"] = ticket.widgetCount() - widgets;
    if (ticket.widgetCount() != widgets)
        state.SkipWithError("widgets were made per quote");
    if (ticket.counter.paints == 0)
        state.SkipWithError("the changed figures were not painted");
}
BENCHMARK(BM_TicketPriceControls_OwnSymbolQuote)->Unit(benchmark::kMicrosecond);

// The same quotes without the paint: what the figures and the labels' texts cost.
void BM_TicketPriceControls_OwnSymbolQuoteFiguresOnly(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    Ticket ticket;
    long quotes = 0;
    for (auto _ : state) {
        const double move = (++quotes % 7 + 1) * 0.0001;
        ticket.quote(1.1000 + move, 1.1002 + move);
        ticket.showQuote(false);
    }
    QApplication::processEvents();
}
BENCHMARK(BM_TicketPriceControls_OwnSymbolQuoteFiguresOnly)->Unit(benchmark::kMicrosecond);

// Quotes of other symbols announced by the chart panel: the ticket's figures stay, nothing
// is painted.
void BM_TicketPriceControls_OtherSymbolQuote(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    Ticket ticket;
    ticket.showQuote();
    const long before = ticket.counter.paints;
    const int widgets = ticket.widgetCount();
    for (auto _ : state)
        ticket.showQuote();
    state.counters["paints"] = double(ticket.counter.paints - before);
    if (ticket.counter.paints != before)
        state.SkipWithError("quotes of other symbols repainted the ticket");
    if (ticket.widgetCount() != widgets)
        state.SkipWithError("widgets were made per quote");
}
BENCHMARK(BM_TicketPriceControls_OtherSymbolQuote)->Unit(benchmark::kMicrosecond);

} // namespace
