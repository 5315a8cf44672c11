// Price texts are built for every visible cell on every quote, so their cost is measured here
// beside Qt's own fixed-point conversion of the same values as the baseline.
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <array>
#include <random>

namespace {

// Quote-like prices: majors near 1.1, indices in the thousands, crypto in the tens of thousands.
std::array<double, 1024> prices()
{
    std::array<double, 1024> values{};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> jitter(-0.01, 0.01);
    const double bases[] = {1.08523, 151.372, 4321.75, 67123.4, 0.65431};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = bases[i % 5] * (1 + jitter(random));
    return values;
}

const std::array<double, 1024> kPrices = prices();

void BM_QStringNumberFixed(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::number(kPrices[i++ & 1023], 'f', 5));
}
BENCHMARK(BM_QStringNumberFixed);

void BM_GetDecimalPrice(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(StringUtils::getDecimalPrice(kPrices[i++ & 1023], 5));
}
BENCHMARK(BM_GetDecimalPrice);

void BM_GetDecimalPriceNoDecimals(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(StringUtils::getDecimalPrice(kPrices[i++ & 1023], std::nullopt));
}
BENCHMARK(BM_GetDecimalPriceNoDecimals);

void BM_DecimalFormatter(benchmark::State &state)
{
    const DecimalFormatter formatter = StringUtils::createFormatter(5);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(formatter.format(kPrices[i++ & 1023]));
}
BENCHMARK(BM_DecimalFormatter);

void BM_GetThousandthStyle(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(StringUtils::getThousandthStyle(kPrices[i++ & 1023]));
}
BENCHMARK(BM_GetThousandthStyle);

void BM_Precision(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(DoubleFit::precision(kPrices[i++ & 1023], 5));
}
BENCHMARK(BM_Precision);

} // namespace
