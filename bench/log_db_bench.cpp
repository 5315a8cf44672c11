#include <benchmark/benchmark.h>

#include "foundation/storage/database/box.h"
#include "foundation/storage/database/database_manager.h"
#include "foundation/utils/log.h"
#include "foundation/utils/log_redactor.h"

#include <QString>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A log line as the HTTP layer writes it: about 4 KB of nested JSON with secrets at several
// depths and a request body carried as a JSON string.
std::string nestedJsonLine()
{
    std::string line = R"(POST /BOAPI/user/login response {"code":0,"message":"ok","data":{)"
                       R"("token":"eyJhbGciOiJIUzI1NiJ9.abc.def","user":{"login":"1001",)"
                       R"("accounts":[)";
    int i = 0;
    while (line.size() < 3950) {
        line += R"({"account":")" + std::to_string(100000 + i) + R"(","currency":"USD",)"
                R"("balance":)" + std::to_string(1000 + i) + R"(.25,"equity":1200.5,)"
                R"("leverage":100,"group":"retail\\std","flags":[1,2,3]},)";
        ++i;
    }
    line.pop_back();
    line += R"(]},"request":"{\"login\":\"1001\",\"password\":\"hunter2\",\"lang\":\"en\"}"}})";
    return line;
}

void BM_RedactNestedJson4K(benchmark::State &state)
{
    const QString line = QString::fromStdString(nestedJsonLine());
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRedactor::redact(line));
    state.SetLabel(std::to_string(line.size()) + " chars");
}
BENCHMARK(BM_RedactNestedJson4K);

// The worst shape for a redactor that masks an open secret to its line's end: every line opens a
// secret list that never closes, and one bracket closes at the very end, so each line's list is
// followed to the end of the text. The bracket ends found by one line's search serve the others:
// four times the text should take about four times as long, not sixteen.
void BM_RedactOpenSecretOnEveryLine(benchmark::State &state)
{
    std::string text;
    while (text.size() < static_cast<size_t>(state.range(0)))
        text += "pin=[1, \"a\"\n";
    text += "]";
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRedactor::redact(std::string_view(text)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RedactOpenSecretOnEveryLine)->Arg(64 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

// Baseline: the UTF-8 round trip every redaction of a QString pays.
void BM_Utf8RoundTrip4K(benchmark::State &state)
{
    const QString line = QString::fromStdString(nestedJsonLine());
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::fromUtf8(line.toUtf8()));
}
BENCHMARK(BM_Utf8RoundTrip4K);

void BM_LogCallWhileSavingIsOff(benchmark::State &state)
{
    Log::setSaveLogs(false);
    const QString message = QStringLiteral("==========TradeListViewModel: quote");
    for (auto _ : state)
        Log::d(message);
}
BENCHMARK(BM_LogCallWhileSavingIsOff);

// The 24 fields of a cached symbol-list row.
struct CachedSymbol {
    qint64 index = 0;
    qint64 secType = 3;
    QString subGroup = "Majors";
    QString sym;
    QString baseCCY = "EUR";
    QString termCCY = "USD";
    QString marginedCCY = "EUR";
    qint64 bidChange = 0;
    qint64 askChange = 0;
    double bid = 1.08512;
    double ask = 1.08515;
    double contractSz = 100000;
    double lotSize = 100000;
    double minimumLot = 0.01;
    double minQty = 1000;
    double maxQty = 10000000;
    qint64 qtyDec = 2;
    qint64 dec = 5;
    qint64 pip = -4;
    double bodBid = 1.0849;
    QString path = "Forex\\Majors\\EURUSD";
    qint64 profitMode = 0;
    QString group = "Forex";
    std::optional<QString> symbolGroup = "FX";
};

struct CachedSymbolAdapter {
    using Record = CachedSymbol;
    static constexpr int typeId = DatabaseManager::kCacheSymbolTypeId;
    static void write(BoxWriter &w, const CachedSymbol &s)
    {
        w.writeInt(s.index);
        w.writeInt(s.secType);
        w.writeString(s.subGroup);
        w.writeString(s.sym);
        w.writeString(s.baseCCY);
        w.writeString(s.termCCY);
        w.writeString(s.marginedCCY);
        w.writeInt(s.bidChange);
        w.writeInt(s.askChange);
        for (double v : {s.bid, s.ask, s.contractSz, s.lotSize, s.minimumLot, s.minQty, s.maxQty})
            w.writeDouble(v);
        w.writeInt(s.qtyDec);
        w.writeInt(s.dec);
        w.writeInt(s.pip);
        w.writeDouble(s.bodBid);
        w.writeString(s.path);
        w.writeInt(s.profitMode);
        w.writeString(s.group);
        w.writeOptionalString(s.symbolGroup);
    }
    static std::optional<CachedSymbol> read(BoxReader &) { return std::nullopt; }
};

std::vector<std::pair<QString, CachedSymbol>> cachedSymbols()
{
    std::vector<std::pair<QString, CachedSymbol>> rows;
    for (int i = 0; i < 5000; ++i) {
        CachedSymbol s;
        s.index = i;
        s.sym = QStringLiteral("SYM%1").arg(i, 5, 10, QLatin1Char('0'));
        rows.emplace_back(s.sym, s);
    }
    return rows;
}

void BM_Insert5000CachedSymbolsOneTransaction(benchmark::State &state)
{
    QTemporaryDir dir;
    RecordTypeRegistry registry;
    registry.add(CachedSymbolAdapter::typeId, "CacheSymbolModel");
    auto box = Box::open(dir.path(), "bench_symbols", &registry);
    const auto rows = cachedSymbols();
    for (auto _ : state) {
        if (!box->putAll<CachedSymbolAdapter>(rows))
            state.SkipWithError("insert failed");
        state.PauseTiming();
        box->clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Insert5000CachedSymbolsOneTransaction)->Unit(benchmark::kMillisecond);

// Baseline: encoding the same rows without the database.
void BM_Encode5000CachedSymbols(benchmark::State &state)
{
    const auto rows = cachedSymbols();
    for (auto _ : state) {
        for (const auto &row : rows) {
            BoxWriter writer;
            CachedSymbolAdapter::write(writer, row.second);
            benchmark::DoNotOptimize(writer.data());
        }
    }
}
BENCHMARK(BM_Encode5000CachedSymbols)->Unit(benchmark::kMillisecond);

} // namespace
