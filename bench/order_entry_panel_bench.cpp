// The order ticket's panel, offscreen. Opening it for a symbol to its first painted frame, beside
// a plain window of the same size shown and painted the same way; and the UI time of a quote
// with the ticket open: a quote of its own symbol (its price record, the window's quote pass and
// the repaint it causes), and quotes of other symbols, which must not repaint it at all (the run
// fails if one does). Targets: the first frame under 150 ms; under 0.2 ms of UI time per quote.
// Also, with the limit tab shown on a server that guards against marketable orders, a quote of
// the ticket's symbol deciding the guard again and repainting both order buttons: under 0.2 ms.
#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/widgets/place_order_entry_widget.h"
#include "business/place_orders/widgets/place_order_limit_stop_widget.h"
#include "business/place_orders/widgets/stepper_operate_row_widget.h"
#include "business/place_orders/widgets/stepper_operate_widget_desktop.h"
#include "state/app_configs.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>
#include "gui_app.h"

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;
constexpr int kOtherSymbols = 5;

// Each step timed; the median and the 99th percentile beside the mean.
template <class Step>
void timeEach(benchmark::State &state, Step step)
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

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Counts the paints of one widget and everything inside it.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget *watched) : _watched(watched) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    long paints = 0;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && object->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(object);
            if (widget == _watched || _watched->isAncestorOf(widget))
                ++paints;
        }
        return false;
    }

private:
    QWidget *_watched;
};

// An offline client with one dollar account, EUR/USD and a few other quoted symbols.
struct Desk final : PlaceOrdersSession {
    Desk()
    {
        AppConfigs::instance().serverKind = 0;
        biz = std::make_unique<mds::RavlenClientBiz>(
            nullptr, mds::ClientAppType::ravlen7Win, false, true, nullptr, nullptr, false, 0, 0, nullptr,
            QStringLiteral("localhost:1"), QStringLiteral("1001"),
            [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
        mds::AccountInfo info;
        info.login = QStringLiteral("1001");
        info.setting.settlCurrency = QStringLiteral("USD");
        static_cast<ams::RavlenAMS *>(biz->ams())->onAccountInfo(info);
        for (int i = 0; i <= kOtherSymbols; ++i) {
            auto symbol = std::make_shared<mds::Symbol>();
            symbol->code = i == 0 ? QStringLiteral("EUR/USD") : QStringLiteral("SYM%1/USD").arg(i);
            symbol->baseCcy = i == 0 ? QStringLiteral("EUR") : QStringLiteral("S%1").arg(i);
            symbol->termCcy = QStringLiteral("USD");
            symbol->secType = mds::SecurityType::FOR;
            symbol->lotSize = 100000;
            symbol->minimumLot = 0.01;
            symbol->priceDecimals = 5;
            symbol->pip = 4;
            symbol->bid = 1.1000;
            symbol->ask = 1.1002;
            SymbolModelPtr row = SymbolModel::fromSym(symbol);
            row->setBid(1.1000);
            row->setAsk(1.1002);
            row->updateMarketData();
            symbolMap().set(symbol->code, row);
            symbols.push_back(symbol);
            rows.push_back(row);
        }
    }
    ~Desk() override { symbolMap().clear(); }

    OrderSessionSnapshot current() const override { return {biz.get(), QStringLiteral("1001"), QString()}; }
    bool isOrderConfirm() override { return false; }
    bool isTradeByLots() override { return true; }
    bool canUpdate() const override { return true; }
    bool signInComplete() const override { return true; }
    mds::ExecutionMode executionMode() const override { return mds::ExecutionMode::na; }
    mds::SymbolPtr symbolByName(const QString &name) const override
    {
        for (const mds::SymbolPtr &symbol : symbols)
            if (symbol->code == name)
                return symbol;
        return nullptr;
    }
    mds::SymbolPtr symbolByFullName(const QString &name) const override { return symbolByName(name); }
    int priceIncrement() const override { return 1; }
    bool retailMarginMode() const override { return false; }
    bool guardMarketableOrder() const override { return guard; }
    std::optional<bool> backOfficeSignedIn() const override { return std::nullopt; }

    bool guard = false;

    // A quote of row i, moving the bid and ask by a pip each time.
    void quote(int i, long n)
    {
        const double bid = 1.1000 + 0.0001 * double(n % 7);
        symbols[std::size_t(i)]->bid = bid;
        symbols[std::size_t(i)]->ask = bid + 0.0002;
        rows[std::size_t(i)]->setBid(bid);
        rows[std::size_t(i)]->setAsk(bid + 0.0002);
        rows[std::size_t(i)]->updateMarketData();
    }

    std::unique_ptr<mds::RavlenClientBiz> biz;
    std::vector<mds::SymbolPtr> symbols;
    std::vector<SymbolModelPtr> rows;
};

PlaceOrderEntryWidget *openPanel(Desk &desk, QWidget &window)
{
    PlaceOrderEntryWidget::Options options;
    options.symbolName = desk.symbols.front()->code;
    auto *panel = new PlaceOrderEntryWidget(std::move(options), &desk, &window);
    window.layout()->addWidget(panel);
    return panel;
}

void BM_OrderEntryPanelOpenToFirstFrame(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    Desk desk;
    timeEach(state, [&] {
        QWidget window;
        new QVBoxLayout(&window);
        window.resize(kWindowWidth, kWindowHeight);
        PlaceOrderEntryWidget *panel = openPanel(desk, window);
        window.show();
        QApplication::processEvents();
        window.repaint();
        if (!panel->marketPage())
            state.SkipWithError("the market tab was not built");
    });
}
BENCHMARK(BM_OrderEntryPanelOpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// Baseline: a plain window of the same size with one label, shown and painted the same way.
void BM_OrderEntryPlainWindowToFirstFrame(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    timeEach(state, [&] {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->addWidget(new QLabel(QStringLiteral("EUR/USD"), &window));
        window.resize(kWindowWidth, kWindowHeight);
        window.show();
        QApplication::processEvents();
        window.repaint();
    });
}
BENCHMARK(BM_OrderEntryPlainWindowToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// One quote of the ticket's symbol: its record, the window's quote pass to the ticket and the
// repaint that follows.
void BM_OrderEntryPanelQuoteOfItsSymbol(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    Desk desk;
    QWidget window;
    new QVBoxLayout(&window);
    window.resize(kWindowWidth, kWindowHeight);
    PlaceOrderEntryWidget *panel = openPanel(desk, window);
    window.show();
    settle();
    PaintCounter counter(panel);
    long n = 0;
    timeEach(state, [&] {
        desk.quote(0, ++n);
        panel->marketDataUpdated();
        QApplication::processEvents();
    });
    if (counter.paints == 0)
        state.SkipWithError("quotes of the ticket's symbol did not repaint it");
    state.counters["paints_per_quote"] = double(counter.paints) / double(std::max(1L, n));
}
BENCHMARK(BM_OrderEntryPanelQuoteOfItsSymbol)->Unit(benchmark::kMillisecond)->UseManualTime();

// Five quotes of other symbols (500/s beside the ticket's 100/s): nothing of the ticket repaints.
void BM_OrderEntryPanelQuotesOfOtherSymbols(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    Desk desk;
    QWidget window;
    new QVBoxLayout(&window);
    window.resize(kWindowWidth, kWindowHeight);
    PlaceOrderEntryWidget *panel = openPanel(desk, window);
    window.show();
    settle();
    PaintCounter counter(panel);
    long n = 0;
    timeEach(state, [&] {
        ++n;
        for (int i = 1; i <= kOtherSymbols; ++i)
            desk.quote(i, n);
        QApplication::processEvents();
    });
    if (counter.paints != 0)
        state.SkipWithError("quotes of other symbols repainted the ticket");
}
BENCHMARK(BM_OrderEntryPanelQuotesOfOtherSymbols)->Unit(benchmark::kMillisecond)->UseManualTime();

// The limit tab with the guard on, its price inside the walk of the quote: each quote decides
// the guard again, and where the decision changes both order buttons are made and painted anew.
void BM_OrderEntryLimitPageQuoteDecidesTheGuard(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    Desk desk;
    desk.guard = true;
    QWidget window;
    new QVBoxLayout(&window);
    window.resize(kWindowWidth, kWindowHeight);
    PlaceOrderEntryWidget *panel = openPanel(desk, window);
    window.show();
    settle();
    panel->selectTab(1);
    settle();
    PlaceOrderLimitStopWidget *limit = panel->limitStopPage(OrderLimitStopType::limit);
    if (!limit || !limit->priceRow()) {
        state.SkipWithError("the limit tab was not built");
        return;
    }
    // As a price entered in the row: the walk of the quote puts it on either side.
    limit->priceRow()->stepper()->toSetValue(1.10035);
    settle();
    PaintCounter counter(limit);
    long n = 0;
    long changes = 0;
    PlaceOrderButtonDisableType last = limit->shownDisableType();
    timeEach(state, [&] {
        desk.quote(0, ++n);
        panel->marketDataUpdated();
        QApplication::processEvents();
        if (limit->shownDisableType() != last) {
            last = limit->shownDisableType();
            ++changes;
        }
    });
    if (counter.paints == 0)
        state.SkipWithError("quotes did not repaint the limit tab");
    state.counters["decision_changes_per_quote"] = double(changes) / double(std::max(1L, n));
}
BENCHMARK(BM_OrderEntryLimitPageQuoteDecidesTheGuard)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
