/*
 * Times decoding a follow-up quote frame, parsing the same quote from JSON text, and encoding and
 * wrapping order requests. Connections carry coding state from one message to the next, so the
 * sending and receiving ends must load the same symbols and go through the same messages in the
 * same order. All inputs are built before the loops, which leaves only codec or parser work on the
 * clock.
 */
#include <benchmark/benchmark.h>

#include <ravlen_mds/util/json.h>
#include <ravlen_mds/zelk/connection.h>
#include <ravlen_mds/zelk/message_codec.h>

#include <QByteArray>

#include <string>
#include <vector>

namespace {

using namespace zelk;

const Json kSymbols = Json::parse(R"([{"sym":"EURUSD","dec":5},{"sym":"XAUUSD","dec":2}])");

// Only bid, ask and time vary between calls; the other fields stay constant, so a second quote
// differs from the first in just those three.
Json quote(double bid, double ask, const char *time)
{
    Json q = Json::object();
    q["MT"] = "Q";
    q["Q"] = {{"s", "EURUSD"}, {"b", bid}, {"a", ask}, {"t", time}, {"sTp", "1"}};
    q["close"] = 1.08401;
    q["high"] = 1.08733;
    q["low"] = 1.08311;
    q["open"] = 1.08455;
    q["lastMsg"] = true;
    return q;
}

// A down connection that has seen one full quote, and the frame of the next quote:
// the steady state of a live price stream.
struct QuoteFixture {
    // Declared first because the codec and both connections are initialised from it, and members
    // are initialised in declaration order.
    std::shared_ptr<const Spec> spec = Spec::ofVersion(1);
    MessageCodec codec{spec};
    Connection server{spec, "trader1"};
    Connection terminal{spec, "trader1"};
    QByteArray next;
    std::string nextAsJson;
    QuoteFixture()
    {
        server.loadSymbols(kSymbols);
        terminal.loadSymbols(kSymbols);
        // The first quote passes through both ends before the next is encoded. Without this step
        // the second frame would be coded by a server that had sent nothing, for a terminal that
        // had seen nothing.
        codec.decode(terminal, codec.encodeReply(server, quote(1.08512, 1.08515, "20241203-10:11:12.345"), std::nullopt));
        const Json message = quote(1.08514, 1.08516, "20241203-10:11:12.346");
        next = codec.encodeReply(server, message, std::nullopt);
        nextAsJson = message.dump();
    }
};

void BM_DecodeQuoteFrame(benchmark::State &state)
{
    QuoteFixture f;
    for (auto _ : state) benchmark::DoNotOptimize(f.codec.decode(f.terminal, f.next));
    // The label puts the frame's size beside its time, to compare with the JSON text's size.
    state.SetLabel(std::to_string(f.next.size()) + " bytes");
}
BENCHMARK(BM_DecodeQuoteFrame);

// The same quote message as JSON text, parsed as the JSON protocol would.
void BM_ParseSameQuoteJson(benchmark::State &state)
{
    QuoteFixture f;
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(f.nextAsJson));
    state.SetLabel(std::to_string(f.nextAsJson.size()) + " bytes");
}
BENCHMARK(BM_ParseSameQuoteJson);

void BM_EncodeOrdReq(benchmark::State &state)
{
    const auto spec = Spec::ofVersion(1);
    MessageCodec codec(spec);
    Connection up(spec, "trader1");
    up.loadSymbols(kSymbols);
    std::vector<Json> orders;
    // Neighbouring orders differ in symbol, side, price and time: even ones sell-coded "2" XAUUSD
    // at 2031.25, odd ones "1" EURUSD at 1.0950.
    for (int i = 0; i < 8; ++i) {
        Json order = Json::object();
        order["MT"] = "OrdReq";
        order["Tok"] = "0123456789abcdef0123456789abcdef";
        order["OrdReq"] = {{"txTime", "20241203-10:11:12." + std::to_string(100 + i)},
                           {"sym", i % 2 ? "EURUSD" : "XAUUSD"},
                           {"side", i % 2 ? "1" : "2"},
                           {"type", "2"},
                           {"qty", "10000"},
                           {"px", i % 2 ? "1.0950" : "2031.25"},
                           {"tif", "1"},
                           {"execDst", "SIM"},
                           {"acct", "A1"},
                           {"sl", "0"},
                           {"tp", "0"},
                           {"maxShow", "50000"},
                           {"prnAgc", "true"},
                           {"comment", "one click"}};
        orders.push_back(std::move(order));
    }
    std::int64_t sequence = 0;
    std::int64_t time = 155383872345;
    for (auto _ : state) {
        ++sequence;
        // Sequence is raised before use, so the first request is number 1 with orders[1], and
        // number 8 wraps round to orders[0]. The request id grows by 3 each time.
        benchmark::DoNotOptimize(codec.wrap(codec.encode(up, orders[sequence % 8], sequence, Rqid{time += 3})));
    }
}
BENCHMARK(BM_EncodeOrdReq);

} // namespace
