// A keystroke in an open market ticket's size field until the ticket is painted: the field's
// input rules, the lots model, the quantity item, the validity callback, the margin tip valued
// again and a synchronous paint of the whole ticket. Beside it the same keystroke and paint on
// a plain QLineEdit in a window of the same size, run in the same process. Target: under 16 ms
// per keystroke (one frame).
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/widgets/lots_editor_common_widget.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/widgets/order_limit_stop_button.h"
#include "business/place_orders/widgets/order_lot_and_slippage_widget.h"
#include "business/place_orders/widgets/order_options_widget.h"
#include "business/place_orders/widgets/order_symbol_selector_widget.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>
#include "gui_app.h"

namespace {

constexpr int kTicketWidth = 400;
constexpr int kTicketHeight = 460;

// One key typed and the window painted at once: a digit, then Backspace, so the size stays
// the same over the run.
void typeAndPaint(QWidget *field, QWidget *window, bool digit)
{
    const int key = digit ? Qt::Key_5 : Qt::Key_Backspace;
    const QString text = digit ? QStringLiteral("5") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
    window->repaint();
}

// Each keystroke-and-paint timed; the median and the 99th percentile beside the mean.
template <class Step>
void timeEachKeystroke(benchmark::State &state, Step step)
{
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        step();
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
    }
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// A market ticket's frame controls on an offline client with one dollar account and EUR/USD.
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
        symbol->minimumLot = 0.01;
        symbol->priceDecimals = 5;
        symbol->pip = 4;
        symbol->bid = 1.1000;
        symbol->ask = 1.1002;
        row = SymbolModel::fromSym(symbol);
        row->setBid(1.1000);
        row->setAsk(1.1002);
        symbolMap().set(symbol->code, row);

        quantity.content = QStringLiteral("1.5");
        auto *column = new QVBoxLayout(&window);
        OrderSymbolSelectorWidget::Options selector;
        selector.symbolName = symbol->code;
        column->addWidget(new OrderSymbolSelectorWidget(selector, &window));
        OrderOptionsWidget::Options options;
        options.tifModel = &tif;
        options.partialFillsModel = &partialFills;
        auto *optionsBlock = new OrderOptionsWidget(options);
        optionsBlock->toggleExpanded();
        OrderLotAndSlippageWidget::Options size;
        size.symbolName = symbol->code;
        size.quantityModel = &quantity;
        size.slippageModel = &slippage;
        size.behaviorType = BehaviorType::marketEnter;
        size.initialMargin = 5;
        size.lotSize = 100000;
        size.extraRows = {optionsBlock};
        size.onLotValidChanged = [this](bool) { ++validityCalls; };
        block = new OrderLotAndSlippageWidget(size, this, &window);
        column->addWidget(block, 1);
        column->addWidget(new OrderLimitStopButton(OrderLimitStopButton::Options{}, &window));
        window.resize(kTicketWidth, kTicketHeight);
        window.show();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        field = block->lotsEditor()->field();
        field->setFocus();
        field->end(false);
    }
    ~Ticket() override { symbolMap().clear(); }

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
    PlaceOrdersItemModel quantity{PlaceOrdersItemType::quantity};
    PlaceOrdersItemModel slippage{PlaceOrdersItemType::slippage};
    PlaceOrdersItemModel tif{PlaceOrdersItemType::tif};
    PlaceOrdersItemModel partialFills{PlaceOrdersItemType::partialFills};
    QWidget window;
    OrderLotAndSlippageWidget *block = nullptr;
    QLineEdit *field = nullptr;
    long validityCalls = 0;
};

void BM_TicketSizeKeystrokeToPaint(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    Ticket ticket;
    const QString start = ticket.quantity.content.value_or(QString());
    bool digit = true;
    long keys = 0;
    timeEachKeystroke(state, [&] {
        typeAndPaint(ticket.field, &ticket.window, digit);
        digit = !digit;
        ++keys;
    });
    // Every keystroke reached the item and the form: a run that typed nowhere measures nothing.
    if (ticket.validityCalls < keys)
        state.SkipWithError("keystrokes did not reach the size check");
    if (!digit && ticket.quantity.content == start)
        state.SkipWithError("the quantity item did not follow the typed size");
}
BENCHMARK(BM_TicketSizeKeystrokeToPaint)->Unit(benchmark::kMillisecond)->UseManualTime();

// Baseline: the same keystroke and paint on a plain line edit in a window of the ticket's size.
void BM_TicketSizePlainLineEditKeystrokeToPaint(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    QWidget window;
    window.resize(kTicketWidth, kTicketHeight);
    auto *edit = new QLineEdit(&window);
    edit->setGeometry(220, 40, 170, 32);
    edit->setText(QStringLiteral("1.5"));
    window.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    edit->setFocus();
    edit->end(false);
    bool digit = true;
    timeEachKeystroke(state, [&] {
        typeAndPaint(edit, &window, digit);
        digit = !digit;
    });
}
BENCHMARK(BM_TicketSizePlainLineEditKeystrokeToPaint)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
