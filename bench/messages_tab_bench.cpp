// The messages tab after a long scroll: 100 load-mores leave 5,000 messages in the book, and a
// change of the event filter then rebuilds the rows, the measured column widths and the table's
// rows in the view. Target: under 100 ms, beside the same change over the first page of 50.
#include "business/book_views/book_table_model.h"
#include "business/book_views/message_page_view.h"
#include "business/books/message_page_data_manager.h"
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "business/main/global_data_manager.h"
#include "gui_app.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kPage = TradeMessageManager::kPageSize;

GlobalDataManager::Makers makers()
{
    GlobalDataManager::Makers m;
    m.tradeMessageManager = [] {
        TradeMessageEnvironment env;
        env.account = [] { return QStringLiteral("A1"); };
        env.signInName = [] { return QStringLiteral("A1"); };
        env.offsetMinutes = [] { return 0; };
        env.client = [] { return nullptr; };
        env.fromBackOffice = [] { return false; };
        env.depositPopUp = [] { return false; };
        env.executionMode = [] { return mds::ExecutionMode::ticket; };
        return std::make_unique<TradeMessageManager>(env, BulkMessageTexts{});
    };
    return m;
}

// One page of the server: fills and entries in turn, every message text its own.
std::vector<TradeMessagePtr> page(int number)
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EUR/USD");
    std::vector<TradeMessagePtr> list;
    for (int j = 0; j < kPage; ++j) {
        const int i = number * kPage + j;
        TradeMessageModel::Fields f;
        f.rawText = QStringLiteral("EUR/USD at 1.%1 Limit on ZOZE").arg(10000 + i);
        f.timeText = QStringLiteral("2024.01.31 10:20:30");
        f.sideWord = i % 2 ? QStringLiteral("Bought") : QStringLiteral("Buy");
        f.displaySide = mds::OrderSide::buy;
        f.quantity = 1000 * (1 + i % 50);
        f.fullId = QStringLiteral("Ticket#%1").arg(i);
        f.symbol = symbol;
        f.event = i % 2 ? TradeEventType::filled : TradeEventType::enter;
        f.ticketId = QString::number(100000 + i);
        f.orderId = QString::number(200000 + i);
        f.orderType = mds::OrderType::limit;
        list.push_back(std::make_shared<TradeMessageModel>(std::move(f)));
    }
    return list;
}

void filterChange(benchmark::State &state, int loadMores)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application for the font measurement and the table");
        return;
    }
    GlobalDataManager scope(makers());
    auto view = std::make_unique<MessagePageView>(scope);
    view->resize(1200, 400);
    view->build();
    MessagePageDataManager *book = view->manager();
    TradeMessageManager *store = scope.tradeMessageManager();
    // The first page, then each load-more's page appended as the store files it; every page
    // runs the book's pass through its observer, as in the terminal.
    for (int i = 0; i <= loadMores; ++i)
        store->addAll(page(i));
    const std::size_t all = std::size_t(loadMores + 1) * kPage;
    if (book->rows().size() != all || view->tableModel()->rowCount() != int(all)) {
        state.SkipWithError("the pages did not reach the table");
        return;
    }
    bool narrow = true;
    for (auto _ : state) {
        book->selectSecondFilter(narrow ? QStringLiteral("Filled") : QStringLiteral("All Events"));
        benchmark::DoNotOptimize(view->tableModel()->rowCount());
        narrow = !narrow;
    }
    state.counters["rows"] = double(all);
    view.reset();
    scope.clear();
}

void BM_MessagesTab_FilterChangeOnTheFirstPage(benchmark::State &state)
{
    filterChange(state, 0);
}
BENCHMARK(BM_MessagesTab_FilterChangeOnTheFirstPage)->Unit(benchmark::kMillisecond);

void BM_MessagesTab_FilterChangeAfterHundredLoadMores(benchmark::State &state)
{
    filterChange(state, 100);
}
BENCHMARK(BM_MessagesTab_FilterChangeAfterHundredLoadMores)->Unit(benchmark::kMillisecond);

} // namespace
