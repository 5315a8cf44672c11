/*
 * Loads a large ticket or symbol list through the message handlers and reports the load time and
 * the resident memory gained, both at the peak and after the load. The input is built before the
 * loop. In the loop the timer is paused while fresh receiving objects are made and a memory
 * baseline is read, runs for decoding, handling and the microtask drain, and is paused again for
 * the readings. The baseline must follow the objects' construction and precede the decoding, or
 * the differences would count the wrong bytes. A run whose rows did not all arrive is reported as
 * an error.
 */
#include "large_lists.h"
#include "smoke_run.h"

#include <benchmark/benchmark.h>

#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/biz_msg_handler.h>
#include <ravlen_mds/business/market_data_service.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/microtask.h>
#include <ravlen_mds/util/outside_json.h>
#include <ravlen_mds/zelk/connection.h>
#include <ravlen_mds/zelk/message_codec.h>
#include <ravlen_mds/zelk/zelk_session.h>

#include <QByteArray>
#include <QString>


#include <memory>
#include <string>

namespace {

using namespace bench_lists;

const int kTickets = bench_smoke::sized(200000, 10000);
// Shared by the ticket text and the dictionary, so that each ticket's symbol is found: ticket 1234
// names S234/USD (1234 % 500), and Client adds S0/USD to S499/USD.
constexpr int kSymbols = 500;

// The receiving side, wired together by raw addresses. Members are built in declaration order, so
// the others exist when handler takes their addresses, and handler is destroyed first; keep it
// last. A Client must also stay where it was built, since a copy's pointers would still lead to
// the old one.
struct Client
{
    Client()
    {
        for (int s = 0; s < kSymbols; ++s) {
            auto symbol = std::make_shared<mds::Symbol>();
            symbol->index = s;
            symbol->code = QStringLiteral("S%1/USD").arg(s);
            symbol->baseCcy = QStringLiteral("S%1").arg(s);
            symbol->termCcy = QStringLiteral("USD");
            symbol->secType = mds::SecurityType::FOR;
            symbol->bid = 1.08;
            symbol->ask = 1.0802;
            dict._add(symbol);
        }
        pools.setSymDict(&dict);
        pools.setMDS(&mds);
    }
    mds::SymbolDict dict;
    mds::MarketDataService mds;
    ams::RavlenAMS pools{0};
    mds::BizMsgHandler app;
    mds::BasicBizHandler handler{&pools, &app, true, &mds, 0, nullptr, &dict};
};

// 200,000 open tickets (about 46 MB of JSON) into the pools, over the JSON socket or the binary
// session: what the process holds afterwards and at its peak, beside the size of their JSON
// (target: held no more than a few times the JSON).
template <bool binary>
void ticketListMemory(benchmark::State &state)
{
    // Each instantiation has its own static text, built before the baseline is read, so the text
    // itself is not part of the held figure.
    static const std::string text = ticketListText(kTickets, kSymbols);
    QByteArray frame;
    std::shared_ptr<const zelk::Spec> spec;
    // Plays the server's part. The codec, its tables and the parsed tree end with this block, so
    // they are gone before the baseline. Over JSON nothing is encoded: frame stays empty and
    // frame_MB reads 0.
    if constexpr (binary) {
        spec = zelk::Spec::ofVersion(1);
        const zelk::MessageCodec server(spec);
        zelk::Connection tables(spec, "1001");
        frame = server.wrap(server.encodeReply(tables, Json::parse(text), std::nullopt));
    }
    double held = 0, peak = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto client = std::make_unique<Client>();
        std::unique_ptr<zelk::ZelkSession> session;
        if constexpr (binary)
            session = std::make_unique<zelk::ZelkSession>("1001", "00112233445566778899aabbccddeeff", spec);
        const double before = residentBytes();
        // Without the reset the high-water mark could still be the one set while the input was
        // built, and a smaller peak during the load would not show.
        resetPeak();
        const double peakBase = peakBytes();
        state.ResumeTiming();
        if constexpr (binary) {
            // The decoded message adds to the peak, but this reference ends with the block, so
            // held includes the message only if something else still shares it.
            std::shared_ptr<const Json> message = session->decodeInboundShared(frame);
            client->handler.onWebsocketData(QString(), *message);
        } else {
            // Read as the dispatcher reads a socket's text.
            const Json message = mds::parseOutsideJson(text, "a ticket list");
            client->handler.onWebsocketData(QString(), message);
        }
        // Queued microtasks run inside the timed part and before the memory is read, so the work
        // they do is counted in both.
        mds::Microtasks::drain();
        state.PauseTiming();
        held = residentBytes() - before;
        peak = peakBytes() - peakBase;
        // Read while the client still exists; the teardown that follows runs with the timer
        // paused.
        count = client->pools.positionPool().getAllTickets()->size();
        session.reset();
        client.reset();
        state.ResumeTiming();
    }
    if (count != std::size_t(kTickets))
        state.SkipWithError("the tickets did not all reach the pools");
    state.counters["tickets"] = kTickets;
    state.counters["json_MB"] = double(text.size()) / 1e6;
    state.counters["frame_MB"] = double(frame.size()) / 1e6;
    state.counters["held_MB"] = held / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    // For example, 92 MB held for 200,000 tickets is 460 bytes a ticket, and against 46 MB of JSON
    // it is 2.0 bytes held per byte of JSON.
    state.counters["held_per_ticket_B"] = held / kTickets;
    state.counters["held_per_json_byte"] = held / double(text.size());
}

// A broker's 100,000-row symbol list over the binary session into the dictionaries: what the
// process holds afterwards per row, beside the size of the list's JSON.
void BM_HundredThousandSymbolRowsHeldOverBinarySession(benchmark::State &state)
{
    const int rows = bench_smoke::sized(100000, 5000);
    Json message = symbolListMessage(rows);
    const std::size_t jsonBytes = message.dump().size();
    const auto spec = zelk::Spec::ofVersion(1);
    QByteArray frame;
    {
        const zelk::MessageCodec server(spec);
        zelk::Connection tables(spec, "1001");
        frame = server.wrap(server.encodeReply(tables, message, std::nullopt));
    }
    // From here on only the frame and the JSON's byte count are needed, so the tree is freed ahead
    // of the baseline.
    message = Json();
    double held = 0, peak = 0, bySession = 0, byHandlers = 0, byMarketData = 0, byDictionary = 0,
           allocatedAtLoad = 0;
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Owned one by one rather than through Client, so that each part can be released and
        // measured separately after the load.
        auto dict = std::make_unique<mds::SymbolDict>();
        auto mds = std::make_unique<mds::MarketDataService>();
        auto pools = std::make_unique<ams::RavlenAMS>(0);
        auto app = std::make_unique<mds::BizMsgHandler>();
        auto handler = std::make_unique<mds::BasicBizHandler>(pools.get(), app.get(), true, mds.get(), 0, nullptr,
                                                              dict.get());
        auto session = std::make_unique<zelk::ZelkSession>("1001", "00112233445566778899aabbccddeeff", spec);
        const double before = residentBytes();
        resetPeak();
        const double peakBase = peakBytes();
        state.ResumeTiming();
        {
            std::shared_ptr<const Json> decoded = session->decodeInboundShared(frame);
            handler->onWebsocketData(QString(), *decoded);
        }
        mds::Microtasks::drain();
        state.PauseTiming();
        held = residentBytes() - before;
        peak = peakBytes() - peakBase;
        count = int(dict->length());
        // Where the bytes in use go: what each holder gives back when it goes, in turn (the
        // symbols themselves stay until the dictionary, the last to hold them, goes).
        double inUse = allocatedBytes();
        // Destroys one holder and returns the drop in allocated bytes. If 90 MB are in use and 60
        // MB remain after the reset, it returns 30 MB and the next call starts from 60 MB. Bytes
        // shared with a holder still alive are credited to the last one to let go.
        const auto release = [&inUse](auto &holder) {
            holder.reset();
            const double now = allocatedBytes();
            const double freed = inUse - now;
            inUse = now;
            return freed;
        };
        bySession = release(session);
        byHandlers = release(handler) + release(app) + release(pools);
        byMarketData = release(mds);
        byDictionary = release(dict);
        // The differences chain, so the sum is the bytes in use before the first release less
        // those after the last. It includes what the objects took when constructed, which held
        // leaves out.
        allocatedAtLoad = bySession + byHandlers + byMarketData + byDictionary;
        state.ResumeTiming();
    }
    if (count != rows)
        state.SkipWithError("the symbol list did not reach the dictionary whole");
    state.counters["rows"] = rows;
    state.counters["json_MB"] = double(jsonBytes) / 1e6;
    state.counters["held_MB"] = held / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["held_per_row_B"] = held / rows;
    state.counters["allocated_per_row_B"] = allocatedAtLoad / rows;
    state.counters["session_per_row_B"] = bySession / rows;
    state.counters["handlers_per_row_B"] = byHandlers / rows;
    state.counters["market_data_per_row_B"] = byMarketData / rows;
    state.counters["dictionary_per_row_B"] = byDictionary / rows;
    // The size of the record alone, without heap data its members point to; compare it with
    // dictionary_per_row_B.
    state.counters["symbol_record_B"] = double(sizeof(mds::Symbol));
}
// A single iteration, since held, peak and the shares are overwritten by each pass rather than
// averaged.
BENCHMARK(BM_HundredThousandSymbolRowsHeldOverBinarySession)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TwoHundredThousandTicketsHeldOverJson(benchmark::State &state)
{
    ticketListMemory<false>(state);
}
BENCHMARK(BM_TwoHundredThousandTicketsHeldOverJson)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TwoHundredThousandTicketsHeldOverBinarySession(benchmark::State &state)
{
    ticketListMemory<true>(state);
}
BENCHMARK(BM_TwoHundredThousandTicketsHeldOverBinarySession)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
