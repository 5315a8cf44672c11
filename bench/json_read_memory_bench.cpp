#include "smoke_run.h"

#include <benchmark/benchmark.h>

#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/outside_json.h>

#include <QFile>
#include <QList>
#include <QString>

#include <malloc.h>

#include <string>

namespace {

double residentBytes()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 : 0;
}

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

// A ticket list as the server sends it: the list, then one more key.
const std::string &ticketListText()
{
    static const std::string text = [] {
        const int tickets = bench_smoke::sized(200000, 10000);
        std::string t = R"({"MT":"GetTickets","TicketAry":[)";
        for (int i = 0; i < tickets; ++i) {
            t += i ? "," : "";
            t += R"({"acct":"1001","tktId":")" + std::to_string(7000000 + i) + R"(","sym":"S)"
                 + std::to_string(i % 500) + R"(/USD","side":"1","opPx":1.08123,"opQty":3000,"opCnvRt":1,)"
                 + R"("opTm":"20241102-10:10:00","user":"1001","dealCcy":"USD","subId":"0","clsPx":0,"clsPL":0,)"
                 + R"("clsQty":0,"opCmsn":-1.5,"status":0,"method":"ADD"})";
        }
        return t + R"(],"Login":"1001"})";
    }();
    return text;
}

// What reading a 200,000-ticket list as JSON holds at its peak and keeps once read. Read as the
// terminal reads outside JSON, each object made once at its size: 275 MB at the peak, 272 MB
// kept, 0.84 to 0.88 s; by the library's own parser, whose objects grow and are copied whole
// when they do: 688 MB at the peak, 269 MB kept, 1.54 to 1.57 s (48 MB of JSON, twice each).
template <bool own>
void readTicketList(benchmark::State &state)
{
    const std::string &text = ticketListText();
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
