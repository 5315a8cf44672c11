#include <benchmark/benchmark.h>

#include <ravlen_mds/util/json.h>

#include <string>

// The floor every other subject is read against: parsing one quote as JSON text.
static void BM_ParseQuoteJson(benchmark::State &state)
{
    const std::string text = R"({"MT":"Q","sym":"EURUSD","bid":[{"px":1.08512,"qty":1000000}],)"
                             R"("ask":[{"px":1.08515,"qty":1000000}],"txTime":"20241203-10:11:12.345"})";
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text));
}
BENCHMARK(BM_ParseQuoteJson);
