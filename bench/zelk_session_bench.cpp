#include <benchmark/benchmark.h>

#include <ravlen_mds/util/json.h>
#include <ravlen_mds/zelk/connection.h>
#include <ravlen_mds/zelk/message_codec.h>
#include <ravlen_mds/zelk/zelk_session.h>

#include <QByteArray>

#include <string>

namespace {

using namespace zelk;

constexpr const char *kToken = "00112233445566778899aabbccddeeff";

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

Json symbolList(int count)
{
    Json list = Json::array({{{"sym", "EURUSD"}, {"dec", 5}, {"secTypeName", "FX"}}});
    for (int i = 1; i < count; ++i)
        list.push_back({{"sym", "SYM" + std::to_string(i)}, {"dec", 2}, {"secTypeName", "CFD"}});
    Json m = Json::object();
    m["MT"] = "SymListReq";
    m["CfgSymAry"] = std::move(list);
    return m;
}

// A session and a bare codec that have both seen the symbol list and one full quote, and
// the frame of the next quote: the steady state of a live price stream on each road.
struct QuoteRoads {
    std::shared_ptr<const Spec> spec = Spec::ofVersion(1);
    MessageCodec codec{spec};
    Connection server{spec, "trader1"};
    Connection bare{spec, "trader1"};
    ZelkSession session{"trader1", kToken, spec};
    QByteArray next;

    explicit QuoteRoads(int symbols = 2)
    {
        const Json list = symbolList(symbols);
        const QByteArray listFrame = codec.wrap(codec.encodeReply(server, list, std::nullopt));
        server.loadSymbols(list["CfgSymAry"]);
        codec.decode(bare, codec.unwrap(listFrame));
        bare.loadSymbols(list["CfgSymAry"]);
        session.decodeInbound(listFrame);
        const QByteArray first = codec.wrap(codec.encodeReply(server, quote(1.08512, 1.08515, "20241203-10:11:12.345"), std::nullopt));
        codec.decode(bare, codec.unwrap(first));
        session.decodeInbound(first);
        next = codec.wrap(codec.encodeReply(server, quote(1.08514, 1.08516, "20241203-10:11:12.346"), std::nullopt));
    }
};

// Baseline: what the codec alone does for one inbound quote frame.
void BM_InboundQuoteCodecOnly(benchmark::State &state)
{
    QuoteRoads f;
    for (auto _ : state) benchmark::DoNotOptimize(f.codec.decode(f.bare, f.codec.unwrap(f.next)));
}
BENCHMARK(BM_InboundQuoteCodecOnly);

// The same frame through the session: echo lookup, restore, symbol-list check on top.
void BM_InboundQuoteSession(benchmark::State &state)
{
    QuoteRoads f;
    for (auto _ : state) benchmark::DoNotOptimize(f.session.decodeInbound(f.next));
}
BENCHMARK(BM_InboundQuoteSession);

// Echo lookup of a reply with n requests pending: flat in n.
void BM_PendingLookup(benchmark::State &state)
{
    ZelkSession session("trader1", kToken, Spec::ofVersion(1));
    const auto n = state.range(0);
    for (std::int64_t i = 0; i < n; ++i) session.encodeRequest(Json::parse(R"({"MT":"Echo","SendTime":5})"));
    const std::string type = "Echo";
    const std::int64_t middle = n / 2 + 1;
    for (auto _ : state) benchmark::DoNotOptimize(session._echoFor(type, middle));
}
BENCHMARK(BM_PendingLookup)->Arg(8)->Arg(512);

// One request encoded by the session (which keeps the up tables safe from a failure
// part-way) against the bare codec, with a symbol list of n entries loaded.
void BM_EncodeRequestSession(benchmark::State &state)
{
    QuoteRoads f(static_cast<int>(state.range(0)));
    const Json request = Json::parse(R"({"MT":"QReq","QReq":{"sym":["EURUSD"],"sub_type":1}})");
    for (auto _ : state) benchmark::DoNotOptimize(f.session.encodeRequest(request));
}
BENCHMARK(BM_EncodeRequestSession)->Arg(2)->Arg(3000);

void BM_EncodeRequestCodecOnly(benchmark::State &state)
{
    QuoteRoads f(static_cast<int>(state.range(0)));
    Connection up(f.spec, "trader1");
    const Json list = symbolList(static_cast<int>(state.range(0)));
    up.loadSymbols(list["CfgSymAry"]);
    const Json request = Json::parse(R"({"MT":"QReq","QReq":{"sym":["EURUSD"],"sub_type":1}})");
    std::int64_t sequence = 0;
    for (auto _ : state) benchmark::DoNotOptimize(f.codec.wrap(f.codec.encode(up, request, ++sequence, Rqid{sequence})));
}
BENCHMARK(BM_EncodeRequestCodecOnly)->Arg(2)->Arg(3000);

} // namespace
