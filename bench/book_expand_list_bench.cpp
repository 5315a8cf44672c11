#include "gui_app.h"

#include "business/market_watch_controls/widgets/book_expand_list_filter.h"
#include "business/market_watch_controls/widgets/book_expand_list_widget.h"
#include "business/market_watch_controls/widgets/filter_search_common.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <vector>

namespace {

using bench_gui::ensureGuiApplication;

constexpr int kSymbols = 5000;

// A broker's symbol list with a display name for every symbol, as the history filter opens it.
const QStringList &symbols()
{
    static const QStringList list = [] {
        QStringList out;
        const char *bases[] = {"EUR", "USD", "GBP", "JPY", "XAU", "AUD", "NZD", "CAD", "CHF", "BTC"};
        for (int i = 0; i < kSymbols; ++i)
            out << QString::fromLatin1(bases[i % 10]) + QString::number(i / 10) + QString::fromLatin1(bases[(i / 7) % 10]);
        return out;
    }();
    return list;
}

QString displayName(const QString &item, bool)
{
    return QStringLiteral("Spot ") + item.left(3) + QStringLiteral(" / ") + item.mid(item.size() - 3)
           + QStringLiteral(" #") + item.mid(3, item.size() - 6);
}

const QStringList &names()
{
    static const QStringList list = [] {
        QStringList out;
        for (const QString &item : symbols())
            out << displayName(item, false);
        return out;
    }();
    return list;
}

// One key at a time, as typed.
const QStringList kKeys = {QStringLiteral("e"), QStringLiteral("eu"), QStringLiteral("eur"), QStringLiteral("eur1"),
                           QStringLiteral("eur12"), QStringLiteral("SPOT"), QStringLiteral("spot x"),
                           QStringLiteral("# 4")};

// The list's refilter: lower-cased texts prepared once when the list opens.
void BM_BookExpandListFilterPerKey(benchmark::State &state)
{
    const BookExpandListFilter filter(symbols(), displayName);
    qsizetype key = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.filter(kKeys.at(key)));
        key = (key + 1) % kKeys.size();
    }
    state.SetItemsProcessed(state.iterations() * kSymbols);
}
BENCHMARK(BM_BookExpandListFilterPerKey)->Unit(benchmark::kMillisecond);

// Baseline: the plain loop, lower-casing every name and display name on every key.
void BM_BookExpandListPlainContainsPerKey(benchmark::State &state)
{
    qsizetype key = 0;
    for (auto _ : state) {
        std::vector<int> rows;
        const QString lower = kKeys.at(key).toLower();
        for (int i = 0; i < kSymbols; ++i) {
            if (symbols().at(i).toLower().contains(lower) || names().at(i).toLower().contains(lower))
                rows.push_back(i);
        }
        benchmark::DoNotOptimize(rows);
        key = (key + 1) % kKeys.size();
    }
    state.SetItemsProcessed(state.iterations() * kSymbols);
}
BENCHMARK(BM_BookExpandListPlainContainsPerKey)->Unit(benchmark::kMillisecond);

// One keystroke in the open list's search field: the edit, the refilter and the rows in view
// bound again (painting aside).
void BM_BookExpandListKeystroke(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a GUI application; run with --benchmark_filter=BookExpandList");
        return;
    }
    BookExpandListWidget::Options options;
    options.items = symbols();
    options.displayName = displayName;
    options.searchable = true;
    options.width = 160;
    BookExpandListWidget list(std::move(options));
    list.show();
    FilterSearchCommon *field = list.searchField();
    qsizetype key = 0;
    for (auto _ : state) {
        field->setText(kKeys.at(key));
        emit field->textEdited(kKeys.at(key));
        key = (key + 1) % kKeys.size();
    }
    state.SetItemsProcessed(state.iterations() * kSymbols);
}
BENCHMARK(BM_BookExpandListKeystroke)->Unit(benchmark::kMillisecond);

// Opening the list: the one-time preparation the refilter relies on.
void BM_BookExpandListOpen(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BookExpandListFilter(symbols(), displayName));
    state.SetItemsProcessed(state.iterations() * kSymbols);
}
BENCHMARK(BM_BookExpandListOpen)->Unit(benchmark::kMillisecond);

} // namespace
