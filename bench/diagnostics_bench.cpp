#include "business/diagnostics/diag_messages_model.h"
#include "business/diagnostics/j7_diag_view_model.h"

#include <ravlen_mds/communication/client_journal.h>

#include <benchmark/benchmark.h>

namespace {

// A journal at its cap: 3,000 entries, quotes and acks with their payloads, a few events.
mds::ClientJournal &fullJournal()
{
    static mds::ClientJournal journal = [] {
        mds::ClientJournal j;
        const QString quote = QStringLiteral(
            R"({"MT":"Q","Q":{"s":"EURUSD","b":[{"p":1.05321,"v":1000000}],"a":[{"p":1.05335,"v":1000000}]}})");
        for (int i = 0; i < mds::ClientJournal::kMaxEntries; ++i) {
            if (i % 100 == 0) {
                j.event(mds::JournalKind::note, QStringLiteral("checkpoint %1").arg(i));
                continue;
            }
            mds::ClientJournal::Message m;
            m.inbound = i % 3 != 0;
            m.type = m.inbound ? QStringLiteral("Q") : QStringLiteral("Ack");
            m.bytes = 48;
            m.wire = QByteArray(48, '\x5a');
            m.json = quote;
            m.raw = i % 50 == 0;
            j.message(m);
        }
        return j;
    }();
    return journal;
}

// Baseline: copying the journal's entries, which every rebuild has to do.
void BM_DiagnosticsBaselineCopyEntries(benchmark::State &state)
{
    mds::ClientJournal &journal = fullJournal();
    for (auto _ : state)
        benchmark::DoNotOptimize(journal.entries());
}
BENCHMARK(BM_DiagnosticsBaselineCopyEntries)->Unit(benchmark::kMicrosecond);

// The 2-second refresh: rows and events rebuilt from 3,000 entries, the table model reset to
// its newest 400 rows and the texts of one screenful of rows built.
void BM_DiagnosticsTableRebuild3000(benchmark::State &state)
{
    mds::ClientJournal &journal = fullJournal();
    J7DiagViewModel vm(journal, [] { return static_cast<mds::Statistics *>(nullptr); });
    DiagMessagesModel model(J7DiagViewModel::kMaxRows);
    for (auto _ : state) {
        vm.rebuild();
        model.setRows(vm.rows());
        for (int row = model.rowCount() - 40; row < model.rowCount(); ++row)
            for (int column = 0; column < DiagMessagesModel::kColumnCount; ++column)
                benchmark::DoNotOptimize(model.data(model.index(row, column)));
    }
    state.counters["rows"] = double(vm.rows().size());
}
BENCHMARK(BM_DiagnosticsTableRebuild3000)->Unit(benchmark::kMillisecond);

} // namespace
