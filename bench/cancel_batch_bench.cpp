// A cancel of 200 working orders as one batch: from the "yes" of its question to the last
// cancel request handed to the transport, on the UI thread. The transport answers each request
// as accepted at once, so what is measured is the manager's and the pools' own work (and the
// replies' report). Target: under 100 ms of UI time for 200 cancels.
#include "order_bench_desk.h"

#include "business/place_orders/order_operate_manager.h"
#include "business/place_orders/pending_order_registry.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/http_requester.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QPushButton>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Sets both the batch size and the expected request count: a pass waits for kOrders + 1 posts, the
// marker plus 200 cancels, so 201.
constexpr int kOrders = 200;

// The two ids count up together, so no two orders share one: i = 0 gives C500000 with ticket
// 800000, i = 199 gives C500199 with ticket 800199.
std::vector<mds::Order> workingOrders(const QString &account, const mds::SymbolPtr &symbol)
{
    std::vector<mds::Order> orders;
    for (int i = 0; i < kOrders; ++i) {
        mds::Order order;
        order.account = account;
        order.ordUser = account;
        order.clOrdId = QStringLiteral("C%1").arg(500000 + i);
        order.tktId = QString::number(800000 + i);
        order.symbol = symbol;
        order.symbolCode = symbol->code;
        order.side = mds::OrderSide::buy;
        order.type = mds::OrderType::limit;
        order.tif = mds::TimeInForce::GTC;
        order.px = 1.05;
        order.ordQty = 100000;
        order.method = mds::Method::NEW;
        order.execType = mds::ExecType::New;
        orders.push_back(order);
    }
    return orders;
}

void BM_CancelBatch_YesToLastRequest200(benchmark::State &state)
{
    // Widgets need a QApplication, so a plain QCoreApplication fails this cast just as a null
    // instance does.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    auto transport = std::make_shared<AcceptingTransport>("OrdCxlReq");
    auto biz = std::make_unique<mds::RavlenClientBiz>(
        nullptr, mds::ClientAppType::ravlen7Win, false, true, nullptr, transport, false, 0, 0, nullptr,
        QStringLiteral("localhost:1"), QStringLiteral("1001"),
        [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
    biz->basicBiz()->setStatus(mds::ConnectionStatus::loginDone);
    biz->api()->changeSessToken(QStringLiteral("0123456789abcdef0123456789abcdef"));
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("BENCH/USD");
    symbol->lotSize = 100000;
    symbol->bid = 1.1;
    symbol->ask = 1.1002;
    // The downcast relies on the factory above, which makes ams::RavlenAMS pools; a different type
    // there must change this line too.
    auto &pools = *static_cast<ams::RavlenAMS *>(biz->ams());
    // One vector serves both as the pools' open orders and as the batch of each pass; the pools
    // are filled once, before the loop.
    const std::vector<mds::Order> orders = workingOrders(QStringLiteral("1001"), symbol);
    pools.onOpenOrder(orders);
    FixedOrderSession session;
    session.captured.client = biz.get();
    session.captured.account = QStringLiteral("1001");
    session.captured.token = QStringLiteral("0123456789abcdef0123456789abcdef");

    // Declared before the navigator that becomes its child, so the navigator is destroyed first;
    // in the opposite order the window would delete a stack object.
    QWidget window;
    window.resize(800, 600);
    auto *layout = new QVBoxLayout(&window);
    OverlayHost host(&window);
    Navigator pages;
    layout->addWidget(&pages);
    pages.setHome(new QWidget, QStringLiteral("/"));
    // The new root is a local, so the old one must be put back before returning. Failures inside
    // the loop therefore use break, not return.
    Navigator *savedRoot = Navigator::root();
    Navigator::setRoot(&pages);
    window.show();

    for (auto _ : state) {
        state.PauseTiming();
        OrderOperateManager manager(&session);
        manager.cancelOrders(&window, orders);
        QCoreApplication::processEvents();
        QPushButton *yes = nullptr;
        // Only an alert whose dialog is open counts, so a closed one still among the window's
        // children is not clicked.
        for (MovableAlertDialog *alert : window.findChildren<MovableAlertDialog *>())
            if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen())
                yes = alert->findChild<QPushButton *>(QStringLiteral("alertOk"));
        if (!yes) {
            state.SkipWithError("no question was asked");
            break;
        }
        // The counter runs on across passes, so progress is a difference: a pass that starts at
        // 201 is complete at 402.
        const int before = transport->posts;
        state.ResumeTiming();
        yes->click();
        // The batch goes on from the marker's reply, which the event loop hands over.
        QElapsedTimer waited;
        waited.start();
        // Polls without sleeping, so no wait interval is added to the time; the 2000 ms limit ends
        // a stalled pass.
        while (transport->posts - before < kOrders + 1 && waited.elapsed() < 2000)
            QCoreApplication::processEvents();
        state.PauseTiming();
        // Tests for equality, so a surplus request fails the run just as a missing one does. The
        // texts of open alerts are printed to show what stopped the batch.
        if (transport->posts - before != kOrders + 1) {
            fprintf(stderr, "requests issued: %d\n", transport->posts - before);
            for (MovableAlertDialog *alert : window.findChildren<MovableAlertDialog *>())
                if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen())
                    fprintf(stderr, "shown: %s\n", qPrintable(alert->message()));
            state.SkipWithError("the marker and every cancel did not reach the transport");
            break;
        }
        QCoreApplication::processEvents();
        // The next pass cancels the same orders again, so this pass's leftovers are dropped while
        // the timer is stopped.
        PlaceOrdersMsgManager::stopOrderRequest();
        PendingOrderRegistry::instance().clear();
        // The next pass opens with PauseTiming, which expects a running timer.
        state.ResumeTiming();
    }
    // A total, not an average: 20 full passes add 20 * 201 = 4020.
    state.counters["requests"] = transport->posts;
    Navigator::setRoot(savedRoot);
}
BENCHMARK(BM_CancelBatch_YesToLastRequest200)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
