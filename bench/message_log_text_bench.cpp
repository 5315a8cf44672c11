#include "smoke_run.h"

#include <benchmark/benchmark.h>

#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/message_log_text.h>

#include <QFile>
#include <QList>
#include <QString>

#include <string>

namespace {

// The process's peak resident bytes since the last reset.
double peakBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0;
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A broker's symbol list as the binary session decodes it.
const Json &symbolList()
{
    static const Json message = [] {
        const int rows = bench_smoke::sized(100000, 5000);
        Json list = Json::array();
        for (int i = 0; i < rows; ++i) {
            const std::string base = "B" + std::to_string(i);
            list.push_back({{"sym", base + "/USD"}, {"dec", 5}, {"eodBid", 1.08512}, {"eodAsk", 1.08532},
                            {"bodBid", 1.08401}, {"bodAsk", 1.08421}, {"prevClose", 1.085}, {"baseCCY", base},
                            {"secSubType", "0"}, {"termCCY", "USD"}, {"contractSz", "100000"}, {"maxQty", 1000000},
                            {"minQty", 1000}, {"qtyDec", 0}, {"pip", 0.0001}, {"secType", 1}, {"secTypeName", "FX"},
                            {"symbolGroup", "Forex majors"}, {"minimumLot", 0.01}, {"lotSize", 100000},
                            {"method", "ADD"}});
        }
        Json built = Json::object();
        built["MT"] = "SymListReq";
        built["CfgSymAry"] = std::move(list);
        return built;
    }();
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
