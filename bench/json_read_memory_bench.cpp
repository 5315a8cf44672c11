#include "large_lists.h"
#include "smoke_run.h"

#include <benchmark/benchmark.h>

#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/outside_json.h>



#include <string>

namespace {

using namespace bench_lists;

// A 200,000-ticket list as the server sends it: the list, then one more key.
const std::string &ticketList()
{
    static const std::string text = ticketListText(bench_smoke::sized(200000, 10000), 500);
    return text;
}

// What reading a 200,000-ticket list as JSON holds at its peak and keeps once read. Read as the
// terminal reads outside JSON, each object made once at its size: 275 MB at the peak, 272 MB
// kept, 0.73 to 0.74 s; by the library's own parser, whose objects grow and are copied whole
// when they do: 688 MB at the peak, 269 MB kept, 1.34 to 1.38 s (49 MB of JSON, twice each).
template <bool own>
void readTicketList(benchmark::State &state)
{
    const std::string &text = ticketList();
    double peak = 0, kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = residentBytes();
        resetPeak();
        const double peakBase = peakBytes();
        state.ResumeTiming();
        {
            const Json message = own ? mds::parseOutsideJson(text, "a ticket list") : Json::parse(text);
            state.PauseTiming();
            kept = residentBytes() - before;
            peak = peakBytes() - peakBase;
            state.ResumeTiming();
        }
    }
    state.counters["json_MB"] = double(text.size()) / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["kept_MB"] = kept / 1e6;
}

void BM_ReadTicketListJsonAsOutsideJson(benchmark::State &state)
{
    readTicketList<true>(state);
}
BENCHMARK(BM_ReadTicketListJsonAsOutsideJson)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

// Baseline: the library's own parser.
void BM_ReadTicketListJsonByTheLibrarysParser(benchmark::State &state)
{
    readTicketList<false>(state);
}
BENCHMARK(BM_ReadTicketListJsonByTheLibrarysParser)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

} // namespace
