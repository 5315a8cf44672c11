#include <benchmark/benchmark.h>

#include <bridge/business_msg_handler.h>

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/market_data_service.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/client_journal.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/microtask.h>
#include <ravlen_mds/zelk/connection.h>
#include <ravlen_mds/zelk/message_codec.h>
#include <ravlen_mds/zelk/quote_record.h>
#include <ravlen_mds/zelk/zelk_session.h>

#include <QByteArray>
#include <QString>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zelk;

constexpr const char *kToken = "00112233445566778899aabbccddeeff";

std::string code(int i)
{
    return i == 0 ? std::string("EURUSD") : "SYM" + std::to_string(i);
}

Json quoteMessage(int symbol, double bid, const char *time)
{
    Json q = Json::object();
    q["MT"] = "Q";
    q["Q"] = {{"s", code(symbol)}, {"b", bid}, {"a", bid + 0.0003}, {"t", time}, {"sTp", "1"}};
    q["close"] = 1.08401;
    q["high"] = 1.08733;
    q["low"] = 1.08311;
    q["open"] = 1.08455;
    q["lastMsg"] = true;
    return q;
}

// The terminal's side of a live price stream over n symbols in its steady state: the binary
// session has seen the symbol list and one full quote per symbol, the dispatcher knows the
// symbols, the pools and the application handler are the real ones, and something listens to
// the displayed quotes. frames[i] is the next quote of symbol i as the server sends it.
struct Road {
    std::shared_ptr<const Spec> spec = Spec::ofVersion(1);
    MessageCodec codec{spec};
    Connection server{spec, "trader1"};
    ZelkSession session{"trader1", kToken, spec};
    std::vector<QByteArray> frames;

    mds::SymbolDict dict;
    mds::MarketDataService mds;
    ams::RavlenAMS pools{0};
    BusinessMsgHandler app;
    mds::BasicBizHandler handler{&pools, &app, true, &mds, 0, nullptr, &dict};
    qint64 heard = 0;
    mds::EventBus::Subscription screen;
    zelk::QuoteRecord quote;

    explicit Road(int symbols)
    {
        Json list = Json::array();
        for (int i = 0; i < symbols; ++i) {
            list.push_back({{"sym", code(i)}, {"dec", 5}, {"secTypeName", "FX"}});
            auto symbol = std::make_shared<mds::Symbol>();
            symbol->index = i;
            symbol->code = QString::fromStdString(code(i));
            dict._add(symbol);
        }
        mds.onSymbolList(dict.allSymbols());
        pools.setSymDict(&dict);
        pools.setMDS(&mds);

        Json listMessage = Json::object();
        listMessage["MT"] = "SymListReq";
        listMessage["CfgSymAry"] = list;
        session.decodeInbound(codec.wrap(codec.encodeReply(server, listMessage, std::nullopt)));
        server.loadSymbols(list);
        for (int i = 0; i < symbols; ++i)
            session.decodeInbound(
                codec.wrap(codec.encodeReply(server, quoteMessage(i, 1.08512, "20241203-10:11:12.345"), std::nullopt)));
        for (int i = 0; i < symbols; ++i)
            frames.push_back(
                codec.wrap(codec.encodeReply(server, quoteMessage(i, 1.08514, "20241203-10:11:12.346"), std::nullopt)));
        screen = mds::businessEventBus().subscribe<mds::MarketData>(nullptr,
                                                                   [this](const mds::MarketData &) { ++heard; });
    }

    // What the connection and the dispatcher do with one inbound binary quote frame, as the
    // connection does it: the quote read into a typed record, journalled (the record kept, its
    // text unwritten), dispatched, display feed, pools, application handler, the bus listener,
    // and the acknowledgement frame with its journal entry (the socket write itself left out: no
    // socket here). reparse: the decoded message's text handed to the dispatcher, as a text frame
    // would be, to see what the typed road saves.
    // Kept out of line so instruction counts can be read per call (callgrind).
    [[gnu::noinline]] void receive(const QByteArray &frame, bool reparse = false)
    {
        if (reparse) {
            const Json message = session.decodeInbound(frame);
            const QString text = QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
            mds::ClientJournal::Message entry;
            entry.inbound = true;
            entry.type = QStringLiteral("Q");
            entry.bytes = frame.size();
            entry.wire = frame;
            entry.json = text;
            entry.raw = true;
            mds::ClientJournal::instance().message(entry);
            handler.onWebsocketData(text);
        } else {
            if (!session.decodeQuote(frame, quote))
                return;
            static const QString kType = QStringLiteral("Q");
            mds::ClientJournal::Message entry;
            entry.inbound = true;
            entry.type = kType;
            entry.bytes = frame.size();
            entry.wire = frame;
            entry.quote = &quote;
            entry.raw = true;
            mds::ClientJournal::instance().message(entry);
            handler.onQuote(quote, mds::Clock::instance().nowMs());
        }
        acknowledge();
        mds::Microtasks::drain();
    }

    void acknowledge()
    {
        static const QString kAck = QStringLiteral("{\"MT\":\"Ack\"}");
        const QByteArray ack = session.plainAckFrame();
        mds::ClientJournal::Message entry;
        entry.type = QStringLiteral("Ack");
        entry.bytes = ack.size();
        entry.wire = ack;
        entry.json = kAck;
        entry.raw = true;
        mds::ClientJournal::instance().message(entry);
        benchmark::DoNotOptimize(ack.constData());
    }
};

// Floor: a bare copy of the frame.
void BM_QuoteRoadFloorMemcpy(benchmark::State &state)
{
    Road road(1);
    const QByteArray &frame = road.frames[0];
    std::vector<char> out(size_t(frame.size()));
    for (auto _ : state) {
        std::memcpy(out.data(), frame.constData(), size_t(frame.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QuoteRoadFloorMemcpy)->Repetitions(5)->ReportAggregatesOnly(true);

// The binary session's decode alone: the quote read into a typed record (target: at least 10
// times faster than the JSON parse baseline below).
void BM_QuoteRoadDecodeOnly(benchmark::State &state)
{
    Road road(1);
    for (auto _ : state) {
        road.session.decodeQuote(road.frames[0], road.quote);
        benchmark::DoNotOptimize(road.quote.values.prices[0].ticks);
    }
}
BENCHMARK(BM_QuoteRoadDecodeOnly)->Repetitions(5)->ReportAggregatesOnly(true);

// The same frame decoded into the message as a JSON object, as every other message type is.
void BM_QuoteRoadDecodeToMessage(benchmark::State &state)
{
    Road road(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(road.session.decodeInbound(road.frames[0]));
}
BENCHMARK(BM_QuoteRoadDecodeToMessage)->Repetitions(5)->ReportAggregatesOnly(true);

// Baseline for the decode: parsing the JSON text of the very message the frame carries, as a
// text session would receive it (target: the binary decode at least 10 times faster).
void BM_QuoteRoadJsonParseBaseline(benchmark::State &state)
{
    Road road(1);
    const std::string text = road.session.decodeInbound(road.frames[0]).dump();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text));
}
BENCHMARK(BM_QuoteRoadJsonParseBaseline)->Repetitions(5)->ReportAggregatesOnly(true);

// One binary "Q" frame from the socket to the application's bus listener, with its
// acknowledgement frame (target: median under 2 us).
void BM_QuoteRoadFrameToAppEvent(benchmark::State &state)
{
    Road road(1);
    for (auto _ : state)
        road.receive(road.frames[0]);
    if (road.heard < state.iterations())
        state.SkipWithError("a quote did not reach the bus listener");
}
BENCHMARK(BM_QuoteRoadFrameToAppEvent)->Repetitions(5)->ReportAggregatesOnly(true);

// Baseline for the above: the frame's text written, journalled and parsed again by the dispatcher.
void BM_QuoteRoadFrameToAppEventReparsed(benchmark::State &state)
{
    Road road(1);
    for (auto _ : state)
        road.receive(road.frames[0], true);
    if (road.heard < state.iterations())
        state.SkipWithError("a quote did not reach the bus listener");
}
BENCHMARK(BM_QuoteRoadFrameToAppEventReparsed)->Repetitions(5)->ReportAggregatesOnly(true);

// 5,000 quotes/s over 500 symbols: one iteration is one second's worth of quotes, so the time per
// iteration over 1 s is the share of one core. In-process only: no socket, no TLS, no pools
// holding positions (see the pools benchmarks for those).
void BM_QuoteRoad5000PerSecondOver500Symbols(benchmark::State &state)
{
    Road road(500);
    for (auto _ : state)
        for (int i = 0; i < 5000; ++i)
            road.receive(road.frames[size_t(i % 500)]);
    if (road.heard < 5000 * state.iterations())
        state.SkipWithError("a quote did not reach the bus listener");
    state.counters["coreShare%"] =
        benchmark::Counter(double(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuoteRoad5000PerSecondOver500Symbols)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
