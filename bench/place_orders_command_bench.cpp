// A trader's press on the order button: what the place-order command adds to the pools' own
// market order, from the press to the request handed to the transport. Both run in the same
// process against the same transport, which takes each request and answers at once, so the
// difference is the command's reading, checks, capture and request cycle. Target: under 200 us
// added per press.
#include "order_bench_desk.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/place_orders_command.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "business/place_orders/pending_order_registry.h"
#include "state/settings_data_manager.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/http_requester.h>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

namespace {

// The transport: takes the request and answers it as accepted at once.
struct Desk {
    Desk()
    {
        transport = std::make_shared<AcceptingTransport>();
        biz = std::make_unique<mds::RavlenClientBiz>(
            nullptr, mds::ClientAppType::ravlen7Win, false, true, nullptr, transport, false, 0, 0, nullptr,
            QStringLiteral("localhost:1"), QStringLiteral("1001"),
            [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
        // Signed in, as far as the request API asks: the requests go out over REST.
        biz->basicBiz()->setStatus(mds::ConnectionStatus::loginDone);
        biz->api()->changeSessToken(QStringLiteral("0123456789abcdef0123456789abcdef"));
        symbol = std::make_shared<mds::Symbol>();
        symbol->code = QStringLiteral("BENCH/USD");
        symbol->lotSize = 100000;
        symbol->minQty = 1000;
        symbol->minimumLot = 0.01;
        symbol->priceDecimals = 5;
        symbol->bid = 1.1;
        symbol->ask = 1.1002;
        row = SymbolModel::fromSym(symbol);
        row->setBid(1.1);
        row->setAsk(1.1002);
        symbolMap().set(symbol->code, row);
        session.captured.client = biz.get();
        session.captured.account = QStringLiteral("1001");
        session.captured.token = QStringLiteral("0123456789abcdef0123456789abcdef");
    }
    ~Desk()
    {
        symbolMap().clear();
        PlaceOrdersMsgManager::stopOrderRequest();
        PendingOrderRegistry::instance().clear();
    }
    ams::RavlenAMS &pools() const { return *static_cast<ams::RavlenAMS *>(biz->ams()); }

    FixedOrderSession session{mds::ExecutionMode::na};
    std::shared_ptr<AcceptingTransport> transport;
    std::unique_ptr<mds::RavlenClientBiz> biz;
    mds::SymbolPtr symbol;
    SymbolModelPtr row;
};

void BM_PlaceOrder_PoolsMarketOrder(benchmark::State &state)
{
    Desk desk;
    for (auto _ : state) {
        QCoro::Task<ams::OrderResult> call = desk.pools().placeMarketOrder(
            QStringLiteral("1001"), QStringLiteral("1001"), mds::OrderSide::buy, desk.symbol, mds::TimeInForce::IOC,
            100000, 0, 0, 0, mds::ExecInst::PartialFill);
        benchmark::DoNotOptimize(call);
    }
    state.counters["posts"] = desk.transport->posts;
    if (desk.transport->posts < int(state.iterations()))
        state.SkipWithError("requests did not reach the transport");
}
BENCHMARK(BM_PlaceOrder_PoolsMarketOrder)->Unit(benchmark::kMicrosecond);

void BM_PlaceOrder_CommandPress(benchmark::State &state)
{
    Desk desk;
    PlaceOrdersCommand command(&desk.session, nullptr);
    int answered = 0;
    PlaceOrderOptions options;
    options.tif = mds::TimeInForce::IOC;
    options.placeOrdersCallBack = [&](const PlaceOrdersCallBackModel &) { ++answered; };
    for (auto _ : state) {
        command.placeOrderBy(desk.symbol->code, mds::OrderType::market, mds::OrderSide::buy, 100000, 1, options);
    }
    state.counters["posts"] = desk.transport->posts;
    state.counters["answered"] = answered;
    if (desk.transport->posts < int(state.iterations()))
        state.SkipWithError("requests did not reach the transport");
}
BENCHMARK(BM_PlaceOrder_CommandPress)->Unit(benchmark::kMicrosecond);

} // namespace
