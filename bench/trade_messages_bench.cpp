// The trade message store takes every live message on the UI thread, and the messages book
// filters the whole list on every notice and settings change. At a busy account's size (20,000
// messages kept): a push under 5 us, beside a plain deque's push of the same models; a filter
// pass with the width measurement under 100 ms.
#include "business/books/message_page_data_manager.h"
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "gui_app.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

namespace {

// Between refills the plain deque grows from 20,000 to 30,000 entries, because kPushed more go in
// before it is reset.
constexpr int kKept = 20000;
constexpr int kPushed = 10000;

// Every answer is a constant, so the store runs without a signed-in session. Account and sign-in
// name agree on A1, and the client is null.
TradeMessageEnvironment environment()
{
    TradeMessageEnvironment env;
    env.account = [] { return QStringLiteral("A1"); };
    env.signInName = [] { return QStringLiteral("A1"); };
    env.offsetMinutes = [] { return 0; };
    env.client = [] { return nullptr; };
    env.fromBackOffice = [] { return false; };
    env.depositPopUp = [] { return false; };
    env.executionMode = [] { return mds::ExecutionMode::ticket; };
    return env;
}

// Models are built before the timed loops and handed over as shared pointers, all pointing at one
// symbol object. Numbering starts at 0 on every call, so two lists repeat each other's ids.
std::vector<TradeMessagePtr> models(int count)
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EUR/USD");
    symbol->lotSize = 100000;
    std::vector<TradeMessagePtr> list;
    list.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        TradeMessageModel::Fields f;
        // The price part repeats every 9000 messages: 0 gives 1.10000, 8999 gives 1.18999 and 9000
        // gives 1.10000 again. A list of 20,000 therefore holds 9000 different raw texts.
        f.rawText = QStringLiteral("EUR/USD at 1.%1 on ZOZE").arg(10000 + i % 9000);
        f.timeText = QStringLiteral("2024.01.31 10:20:30");
        f.sideWord = i % 2 ? QStringLiteral("Bought") : QStringLiteral("Sold");
        f.displaySide = i % 2 ? mds::OrderSide::buy : mds::OrderSide::sell;
        f.quantity = 1000 * (1 + i % 50);
        f.fullId = QStringLiteral("Ticket#%1").arg(i);
        f.symbol = symbol;
        f.event = TradeEventType::filled;
        f.ticketId = QString::number(100000 + i);
        f.orderId = QString::number(200000 + i);
        f.orderType = mds::OrderType::market;
        list.push_back(std::make_shared<TradeMessageModel>(std::move(f)));
    }
    return list;
}

void BM_TradeMessages_PushOntoTwentyThousand(benchmark::State &state)
{
    TradeMessageManager store(environment(), BulkMessageTexts{});
    QObject observer;
    int told = 0;
    // With a listener registered, whatever the store does to tell its observers counts towards the
    // measured push.
    store.addObserver(&observer, [&told](bool) { ++told; });
    const std::vector<TradeMessagePtr> kept = models(kKept);
    const std::vector<TradeMessagePtr> live = models(kPushed);
    // Starting at the end of the live list sends the first iteration into the refill branch, so no
    // push is timed on an empty store.
    std::size_t next = kPushed;
    for (auto _ : state) {
        if (next == live.size()) {
            state.PauseTiming();
            store.clearData();
            store.pushAll(kept);
            next = 0;
            state.ResumeTiming();
        }
        store.push(live[next++]);
    }
    benchmark::DoNotOptimize(told);
}
BENCHMARK(BM_TradeMessages_PushOntoTwentyThousand);

// Follows the same refill rhythm as the store's benchmark, but with no observer, so the gap
// between the two is the store's own work.
void BM_TradeMessages_PlainDequePush(benchmark::State &state)
{
    const std::vector<TradeMessagePtr> kept = models(kKept);
    const std::vector<TradeMessagePtr> live = models(kPushed);
    std::deque<TradeMessagePtr> list;
    std::size_t next = kPushed;
    for (auto _ : state) {
        if (next == live.size()) {
            state.PauseTiming();
            list.assign(kept.begin(), kept.end());
            next = 0;
            state.ResumeTiming();
        }
        list.push_front(live[next++]);
    }
    benchmark::DoNotOptimize(list.size());
}
BENCHMARK(BM_TradeMessages_PlainDequePush);

void BM_MessagesBook_FilterPassOfTwentyThousand(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // return is needed.
        state.SkipWithError("needs a GUI application for the font measurement");
        return;
    }
    TradeMessageManager store(environment(), BulkMessageTexts{});
    store.pushAll(models(kKept));
    MessagePageDataManager page(store);
    page.onReady();
    // This push comes after onReady, so the pass it sets off in the page is over before timing
    // starts. The loop then times repeated passes.
    store.pushAll(models(kKept));
    for (auto _ : state) {
        // Every model is a filled event and both sides are admitted, so neither of these two
        // criteria drops a message.
        page.queryDataBy(MessagePageDataManager::Filter{TradeEventType::filled, HistoryOrderSide::all, {}, {}, {}});
        benchmark::DoNotOptimize(page.rows().size());
    }
    page.clear();
}
BENCHMARK(BM_MessagesBook_FilterPassOfTwentyThousand)->Unit(benchmark::kMillisecond);

// The first pass of a freshly opened book: 20,000 messages arrive, none of whose texts were
// measured before; the push (a copy of the list) runs the book's pass through its observer.
void BM_MessagesBook_FirstFilterPassOfTwentyThousand(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application for the font measurement");
        return;
    }
    TradeMessageManager store(environment(), BulkMessageTexts{});
    const std::vector<TradeMessagePtr> arriving = models(kKept);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets a new page, built and made ready while the clock is stopped.
        auto page = std::make_unique<MessagePageDataManager>(store);
        page->onReady();
        state.ResumeTiming();
        store.pushAll(arriving);
        state.PauseTiming();
        // A pass that left rows out would look fast, so any count other than 20,000 turns the run
        // into an error.
        if (page->rows().size() != arriving.size())
            state.SkipWithError("the pass did not run over every message");
        // The page goes before the store is emptied, so clearData has no book listening, and the
        // next iteration starts with an empty store.
        page->clear();
        page.reset();
        store.clearData();
        state.ResumeTiming();
    }
}
// The iteration count is fixed at five, which also bounds the untimed building and clearing around
// each pass.
BENCHMARK(BM_MessagesBook_FirstFilterPassOfTwentyThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
