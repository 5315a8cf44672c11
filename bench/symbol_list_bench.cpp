#include "large_lists.h"

#include <benchmark/benchmark.h>

#include <bridge/business_msg_handler.h>

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/market_data_service.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/microtask.h>
#include <ravlen_mds/zelk/connection.h>
#include <ravlen_mds/zelk/message_codec.h>
#include <ravlen_mds/zelk/zelk_session.h>

#include <QByteArray>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace zelk;

// RAVLEN_SYMBOL_LIST_ROWS shrinks the list for instruction counts under callgrind.
const int kRows = [] {
    const char *rows = std::getenv("RAVLEN_SYMBOL_LIST_ROWS");
    const int n = rows ? std::atoi(rows) : 0;
    return n > 0 ? n : 50000;
}();
constexpr const char *kToken = "00112233445566778899aabbccddeeff";

// The symbol list of a large broker as the server sends it in a fresh binary session: every
// row with all its fields, one compressed frame.
QByteArray listFrame()
{
    static const QByteArray frame = [] {
        const auto spec = Spec::ofVersion(1);
        const MessageCodec codec(spec);
        Connection server(spec, "trader1");
        const Json message = bench_lists::symbolListMessage(kRows);
        return codec.wrap(codec.encodeReply(server, message, std::nullopt));
    }();
    return frame;
}

// A 50,000-row symbol list from its frame to the dictionaries: inflate, decode in a fresh
// binary session, then the dispatcher builds the symbols, the symbol dictionary, the market
// data service's tables and the application's symbol info (target: median under 500 ms).
// A fresh session, dictionary and dispatcher per iteration are made outside the timing.
// shared: the message is shared with the session as the socket's reader takes it, so the list
// is decoded once and kept once; otherwise (the baseline) the caller gets a copy of its own.
template <bool shared>
void symbolListFrameToDictionaries(benchmark::State &state)
{
    const QByteArray frame = listFrame();
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<ZelkSession>("trader1", kToken, Spec::ofVersion(1));
        auto dict = std::make_unique<mds::SymbolDict>();
        auto mds = std::make_unique<mds::MarketDataService>();
        auto pools = std::make_unique<ams::RavlenAMS>(0);
        auto app = std::make_unique<BusinessMsgHandler>();
        auto handler = std::make_unique<mds::BasicBizHandler>(pools.get(), app.get(), true, mds.get(), 0, nullptr,
                                                              dict.get());
        state.ResumeTiming();

        std::shared_ptr<const Json> message;
        if constexpr (shared) message = session->decodeInboundShared(frame);
        else message = std::make_shared<const Json>(session->decodeInbound(frame));
        handler->onWebsocketData(QString(), *message);
        mds::Microtasks::drain();

        state.PauseTiming();
        message.reset();
        if (dict->length() != kRows)
            state.SkipWithError("the symbol list did not reach the dictionary whole");
        handler.reset();
        app.reset();
        pools.reset();
        mds.reset();
        dict.reset();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["frameBytes"] = double(frame.size());
}
void BM_SymbolList50000RowsFrameToDictionaries(benchmark::State &state)
{
    symbolListFrameToDictionaries<true>(state);
}
BENCHMARK(BM_SymbolList50000RowsFrameToDictionaries)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Baseline: the same with the list copied out of the session's chain into the caller's message.
void BM_SymbolList50000RowsFrameToDictionariesCopied(benchmark::State &state)
{
    symbolListFrameToDictionaries<false>(state);
}
BENCHMARK(BM_SymbolList50000RowsFrameToDictionariesCopied)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace
