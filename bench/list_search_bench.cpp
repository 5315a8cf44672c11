#include <benchmark/benchmark.h>

#include <ui/list_search_widget.h>
#include <ui/search_result_utils.h>

#include <QStringList>

#include <vector>

namespace {

constexpr int kItems = 10000;

// A large broker's symbol list: names with the three separators the search drops, and a
// display name for every third symbol.
const QStringList &items()
{
    static const QStringList list = [] {
        QStringList out;
        const char *bases[] = {"EUR", "USD", "GBP", "JPY", "XAU", "AUD", "NZD", "CAD", "CHF", "BTC"};
        for (int i = 0; i < kItems; ++i) {
            const QString base = QString::fromLatin1(bases[i % 10]) + QString::number(i / 10);
            const QString quote = QString::fromLatin1(bases[(i / 7) % 10]);
            switch (i % 3) {
            case 0: out << base + QLatin1Char('/') + quote; break;
            case 1: out << base + QLatin1Char('.') + quote; break;
            default: out << base + QLatin1Char('_') + quote + QStringLiteral(".x"); break;
            }
        }
        return out;
    }();
    return list;
}

QString displayName(const QString &item)
{
    return item.endsWith(QLatin1String(".x")) ? QStringLiteral("Spot ") + item.chopped(2) : item;
}

// What the user types into the field, one key at a time.
const QStringList kKeys = {QStringLiteral("e"), QStringLiteral("eu"), QStringLiteral("eur"), QStringLiteral("eur1"),
                           QStringLiteral("eur12"), QStringLiteral("eur12u"), QStringLiteral("eur12us")};

// The pick list's refilter per key: folded forms prepared once when the list opens.
void BM_ListSearchRefilterPerKey(benchmark::State &state)
{
    const ListSearchFilter filter(items(), displayName);
    qsizetype key = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.filter(kKeys.at(key)));
        key = (key + 1) % kKeys.size();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListSearchRefilterPerKey)->Unit(benchmark::kMillisecond);

// Baseline: the matching rule itself run on every item and its display name per key.
void BM_ListSearchRulePerItemPerKey(benchmark::State &state)
{
    qsizetype key = 0;
    for (auto _ : state) {
        std::vector<int> rows;
        const QString &keyword = kKeys.at(key);
        for (int i = 0; i < kItems; ++i) {
            const QString &item = items().at(i);
            if (SearchResultUtils::getSearchResultStatusByKeyword(keyword, item, displayName(item)))
                rows.push_back(i);
        }
        benchmark::DoNotOptimize(rows);
        key = (key + 1) % kKeys.size();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListSearchRulePerItemPerKey)->Unit(benchmark::kMillisecond);

// Opening the list: the one-time preparation the refilter relies on.
void BM_ListSearchOpen(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ListSearchFilter(items(), displayName));
}
BENCHMARK(BM_ListSearchOpen)->Unit(benchmark::kMillisecond);

} // namespace
