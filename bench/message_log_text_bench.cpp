#include "large_lists.h"
#include "smoke_run.h"

#include <benchmark/benchmark.h>

#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/message_log_text.h>

#include <QString>


#include <string>

namespace {

using namespace bench_lists;

// A broker's symbol list as the binary session decodes it.
const Json &symbolList()
{
    static const Json message = symbolListMessage(bench_smoke::sized(100000, 5000));
    return message;
}

// What the dispatcher's log line shows of a decoded 100,000-row symbol list: its length.
// Counted without writing the text: 102 to 104 ms and under 0.1 MB at the peak; written out
// whole as one text, as before, only to be measured: 192 to 199 ms and 106 MB at the peak (the
// two in turn, twice three runs, on a shared machine; 100,000 rows of 21 fields, 35.4 million
// characters). What is left is the writing of each real number by the library's own writer.
template <bool whole>
void logTextOfSymbolList(benchmark::State &state)
{
    const Json &message = symbolList();
    qsizetype length = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const double base = peakBytes();
        state.ResumeTiming();
        if constexpr (whole)
            length = QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace)).size();
        else
            length = mds::MessageLogText::of(message).length();
        state.PauseTiming();
        peak = peakBytes() - base;
        state.ResumeTiming();
    }
    state.counters["text_chars"] = double(length);
    state.counters["peak_MB"] = peak / 1e6;
}

void BM_LogTextOf100000RowSymbolListMeasured(benchmark::State &state)
{
    logTextOfSymbolList<false>(state);
}
BENCHMARK(BM_LogTextOf100000RowSymbolListMeasured)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Baseline: the whole text written out.
void BM_LogTextOf100000RowSymbolListWrittenWhole(benchmark::State &state)
{
    logTextOfSymbolList<true>(state);
}
BENCHMARK(BM_LogTextOf100000RowSymbolListWrittenWhole)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace
