// An edit of a working threshold order with a stop loss and a take profit on its modify page:
// reading the page's items, the checks and the changed order, beside the place-order command
// pressed on the same form in the same run. Both presses go to the same transport, which takes
// each request and answers at once. Target: building and checking the modify under 50 us (about
// 7.5 us here; the whole press about 38 us against the command's 37 us).
#include "order_bench_desk.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/order_operate_data_manager.h"
#include "business/place_orders/pending_order_registry.h"
#include "business/place_orders/place_orders_command.h"
#include "business/place_orders/place_orders_msg_manager.h"

#include <ravlen_ams/amsInf/order_pool.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/http_requester.h>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

namespace {

using T = PlaceOrdersItemType;

struct Desk {
    Desk()
    {
        transport = std::make_shared<AcceptingTransport>();
        biz = std::make_unique<mds::RavlenClientBiz>(
            nullptr, mds::ClientAppType::ravlen7Win, false, true, nullptr, transport, false, 0, 0, nullptr,
            QStringLiteral("localhost:1"), QStringLiteral("1001"),
            [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
        biz->basicBiz()->setStatus(mds::ConnectionStatus::loginDone);
        biz->api()->changeSessToken(QStringLiteral("0123456789abcdef0123456789abcdef"));
        symbol = std::make_shared<mds::Symbol>();
        symbol->code = QStringLiteral("BENCH/USD");
        symbol->lotSize = 100000;
        symbol->minQty = 1000;
        symbol->minimumLot = 0.01;
        symbol->priceDecimals = 5;
        symbol->pip = 4;
        symbol->bid = 1.1;
        symbol->ask = 1.1002;
        row = SymbolModel::fromSym(symbol);
        row->setBid(1.1);
        row->setAsk(1.1002);
        symbolMap().set(symbol->code, row);
        session.captured.client = biz.get();
        session.captured.account = QStringLiteral("1001");
        session.captured.token = QStringLiteral("0123456789abcdef0123456789abcdef");

        order.account = QStringLiteral("1001");
        order.ordUser = QStringLiteral("1001");
        order.clOrdId = QStringLiteral("880001");
        order.symbol = symbol;
        order.symbolCode = symbol->code;
        order.type = mds::OrderType::threshold;
        order.side = mds::OrderSide::buy;
        order.ordQty = 100000;
        order.px = 1.2;
        order.px2 = 1.0;
        order.tif = mds::TimeInForce::GTC;
        order.execInst = mds::ExecInst::PartialFill;
        pools().putOrder(order);

        const std::pair<T, const char *> contents[] = {
            {T::orderSide, "1"}, {T::quantity, "1.5"}, {T::upperBound, "1.20500"}, {T::lowerBound, "1.09000"},
            {T::sl, "1.08000"},  {T::tp, "1.25000"},    {T::tif, "1"},              {T::partialFills, "1"}};
        for (const auto &[type, text] : contents) {
            auto item = std::make_shared<PlaceOrdersItemModel>(type);
            item->content = QString::fromLatin1(text);
            items.push_back(item);
        }
    }
    ~Desk()
    {
        symbolMap().clear();
        PlaceOrdersMsgManager::stopOrderRequest();
        PendingOrderRegistry::instance().clear();
    }
    ams::RavlenAMS &pools() const { return *static_cast<ams::RavlenAMS *>(biz->ams()); }

    FixedOrderSession session{mds::ExecutionMode::position};
    std::shared_ptr<AcceptingTransport> transport;
    std::unique_ptr<mds::RavlenClientBiz> biz;
    mds::SymbolPtr symbol;
    SymbolModelPtr row;
    mds::Order order;
    PlaceOrdersItemList items;
};

// The page's items read, checked and made into the changed order; nothing sent.
void BM_ModifyOrder_ThresholdBuildAndCheck(benchmark::State &state)
{
    Desk desk;
    for (auto _ : state) {
        std::optional<mds::Order> changed = OrderOperateDataManager::buildModifiedOrder(
            desk.order, mds::OrderType::threshold, desk.items, *desk.row, true, 0);
        benchmark::DoNotOptimize(changed);
        if (!changed)
            state.SkipWithError("the edit was refused");
    }
}
BENCHMARK(BM_ModifyOrder_ThresholdBuildAndCheck)->Unit(benchmark::kMicrosecond);

// The whole press: checks, capture, the request cycle and the cancel-replace handed to the
// transport.
void BM_ModifyOrder_ThresholdPress(benchmark::State &state)
{
    Desk desk;
    int answered = 0;
    for (auto _ : state) {
        OrderOperateDataManager::modifyOrder(desk.order, [&](const PlaceOrdersCallBackModel &) { ++answered; },
                                             mds::OrderType::threshold, desk.items, &desk.session);
    }
    state.counters["posts"] = desk.transport->posts;
    state.counters["answered"] = answered;
    if (desk.transport->posts < int(state.iterations()))
        state.SkipWithError("requests did not reach the transport");
}
BENCHMARK(BM_ModifyOrder_ThresholdPress)->Unit(benchmark::kMicrosecond);

// The place-order command pressed on a threshold form with the same values.
void BM_PlaceOrder_ThresholdCommandPress(benchmark::State &state)
{
    Desk desk;
    PlaceOrdersCommand command(&desk.session, nullptr);
    int answered = 0;
    PlaceOrderOptions options;
    options.upperBound = 1.205;
    options.lowerBound = 1.09;
    options.sl = 1.08;
    options.tp = 1.25;
    options.placeOrdersCallBack = [&](const PlaceOrdersCallBackModel &) { ++answered; };
    for (auto _ : state) {
        command.placeOrderBy(desk.symbol->code, mds::OrderType::threshold, mds::OrderSide::buy, 150000, 1.5, options);
    }
    state.counters["posts"] = desk.transport->posts;
    state.counters["answered"] = answered;
    if (desk.transport->posts < int(state.iterations()))
        state.SkipWithError("requests did not reach the transport");
}
BENCHMARK(BM_PlaceOrder_ThresholdCommandPress)->Unit(benchmark::kMicrosecond);

} // namespace
