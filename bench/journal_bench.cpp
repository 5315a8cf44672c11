#include <ravlen_mds/communication/client_journal.h>

#include <benchmark/benchmark.h>

#include <QString>

using mds::ClientJournal;

namespace {

const QString &quoteText()
{
    static const QString text = QStringLiteral(
        R"({"MT":"Q","Q":{"s":"EURUSD","t":"20241203-10:00:00.123","b":[{"p":1.05321,"v":1000000}],)"
        R"("a":[{"p":1.05335,"v":1000000}],"o":1.05101,"h":1.05490,"l":1.04980,"c":1.05321},"lastMsg":true})");
    return text;
}

ClientJournal::Message quoteMessage()
{
    ClientJournal::Message m;
    m.inbound = true;
    m.type = QStringLiteral("Q");
    m.bytes = quoteText().size();
    m.json = quoteText();
    return m;
}

// Baseline: the copy of the message record alone.
void BM_JournalBaselineCopy(benchmark::State &state)
{
    const ClientJournal::Message m = quoteMessage();
    for (auto _ : state) {
        ClientJournal::Message copy = m;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_JournalBaselineCopy);

// A quote-sized message into a full journal (caps at work); target <= 5 us.
void BM_JournalAddQuote(benchmark::State &state)
{
    ClientJournal &journal = ClientJournal::instance();
    journal.clear();
    const ClientJournal::Message m = quoteMessage();
    for (int i = 0; i < ClientJournal::kMaxEntries; ++i)
        journal.message(m);
    for (auto _ : state)
        journal.message(m);
    benchmark::DoNotOptimize(journal.size());
}
BENCHMARK(BM_JournalAddQuote);

// The same add for a request carrying a session token: the masking path.
void BM_JournalAddTokenRequest(benchmark::State &state)
{
    ClientJournal &journal = ClientJournal::instance();
    journal.clear();
    ClientJournal::Message m;
    m.type = QStringLiteral("QReq");
    m.json = QStringLiteral(R"({"MT":"QReq","Tok":"0123456789abcdef0123456789abcdef","QReq":{"sym":["EURUSD"],)"
                            R"("sub_type":1,"quote_type":1},"fpi":"9-624-100000123"})");
    m.bytes = m.json.size();
    for (auto _ : state)
        journal.message(m);
    benchmark::DoNotOptimize(journal.size());
}
BENCHMARK(BM_JournalAddTokenRequest);

// A decoded depth message of 20 levels a side, as a binary session delivers one, into a full
// journal: its length counted, its payload kept for reading.
void BM_JournalAddDecodedDepth(benchmark::State &state)
{
    Json book = Json::object();
    for (const char *side : {"b", "a"}) {
        Json levels = Json::array();
        for (int i = 0; i < 20; ++i)
            levels.push_back(Json::array({1.08512 + (side[0] == 'a' ? 1 : -1) * 0.00001 * i, 100000.0 * (i + 1)}));
        book[side] = std::move(levels);
    }
    book["s"] = "EURUSD";
    book["t"] = "20241203-10:00:00.123";
    const auto message = std::make_shared<const Json>(Json{{"MT", "MD"}, {"MD", std::move(book)}});
    ClientJournal &journal = ClientJournal::instance();
    journal.clear();
    ClientJournal::Message m;
    m.inbound = true;
    m.type = QStringLiteral("MD");
    m.bytes = 420;
    m.wire = QByteArray(420, '\x2a');
    m.decoded = message;
    m.raw = true;
    for (int i = 0; i < ClientJournal::kMaxEntries; ++i)
        journal.message(m);
    for (auto _ : state)
        journal.message(m);
    benchmark::DoNotOptimize(journal.size());
}
BENCHMARK(BM_JournalAddDecodedDepth);

} // namespace
