// A close of 500 selected tickets as one batch: the capture, the marker and every close request
// built and handed to the transport, on the UI thread. The transport takes each request and
// answers it as accepted at once, so what is measured is the manager's and the pools' own work
// (and the replies' report). Target: under 200 ms of UI time for 500 closes.
//
// BM_CloseBatch_LoopbackReplies: the same batch against the simulated server in its own
// process over TLS on loopback, in the same run over REST (argument 0: the marker and closes
// posted while the session's websocket stays up) and over the binary session (argument 1: the
// server offers binary sessions, every request and reply travels on the socket and the REST
// requester sees none): wall time from the press to the last reply of the marker and of every
// close, to set against the 5 s request time-out. Measured here: about 1.0 s over REST and
// 4.1 s on the binary session, whose replies share the socket with the closes' execution
// reports.
#include "order_bench_desk.h"

#include "simserver_process.h"

#include "business/place_orders/order_common_function.h"
#include "business/place_orders/order_operate_manager.h"
#include "business/place_orders/pending_order_registry.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "bridge/http_utils_mds.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/communication/http_requester.h>
#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/zelk/zelk_session.h>

#include <simserver/sim_server.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kTickets = 500;

std::vector<mds::Ticket> openTickets(const QString &account, const mds::SymbolPtr &symbol, int count, double quantity)
{
    std::vector<mds::Ticket> tickets;
    for (int i = 0; i < count; ++i) {
        mds::Ticket ticket;
        ticket.account = account;
        ticket.tktId = QString::number(700000 + i);
        ticket.symbol = symbol;
        ticket.symbolCode = symbol->code;
        ticket.side = mds::OrderSide::buy;
        ticket.openPrice = 1.1;
        ticket.openQty = quantity;
        ticket.openConvRate = 1;
        tickets.push_back(ticket);
    }
    return tickets;
}

void BM_CloseBatch_BuildAndIssue500(benchmark::State &state)
{
    auto transport = std::make_shared<AcceptingTransport>();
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
    auto &pools = *static_cast<ams::RavlenAMS *>(biz->ams());
    const std::vector<mds::Ticket> tickets = openTickets(QStringLiteral("1001"), symbol, kTickets, 100000);
    pools.onTicket(tickets);
    FixedOrderSession session;
    session.captured.client = biz.get();
    session.captured.account = QStringLiteral("1001");
    session.captured.token = QStringLiteral("0123456789abcdef0123456789abcdef");
    for (auto _ : state) {
        const int before = transport->posts;
        OrderOperateManager manager(&session);
        manager.tickets = tickets;
        manager.closeTickets();
        if (transport->posts - before != kTickets + 1)
            state.SkipWithError("the marker and every close did not reach the transport");
        state.PauseTiming();
        QCoreApplication::processEvents();
        PlaceOrdersMsgManager::stopOrderRequest();
        PendingOrderRegistry::instance().clear();
        state.ResumeTiming();
    }
    state.counters["requests"] = transport->posts;
}
BENCHMARK(BM_CloseBatch_BuildAndIssue500)->Unit(benchmark::kMillisecond)->Iterations(20);

// Passes every request to the terminal's REST requester and counts the answers as they come.
class CountingTransport final : public mds::HttpRequester
{
public:
    std::shared_ptr<HttpUtilsMds> inner = std::make_shared<HttpUtilsMds>();
    int answered = 0;
    QCoro::Task<mds::HttpResponse> post(QString url, std::shared_ptr<mds::CancelToken> cancelToken,
                                        std::optional<mds::HttpHeaders> headers, QString body,
                                        mds::ResponseDecoder decoder, QString a, QString b) override
    {
        mds::HttpResponse response =
            co_await inner->post(std::move(url), std::move(cancelToken), std::move(headers), std::move(body),
                                 std::move(decoder), std::move(a), std::move(b));
        ++answered;
        co_return response;
    }
};

template<typename Pred>
bool spinFor(Pred done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void BM_CloseBatch_LoopbackReplies(benchmark::State &state)
{
    const bool binary = state.range(0) == 1;
    state.SetLabel(binary ? "binary session" : "REST");
    QTemporaryDir dir;
    bench_sim::SimServerProcess server;
    const QString fixtures = dir.filePath(QStringLiteral("fixtures"));
    QStringList arguments = {QStringLiteral("--demo-market"), QStringLiteral("own"), QStringLiteral("--demo-symbols"),
                             QStringLiteral("1")};
    if (binary)
        arguments << QStringLiteral("--binary-sessions");
    if (!bench_sim::copyFixtures(simserver::defaultFixturesDir(), fixtures, [](Json &) {})
        || !server.start(dir.filePath(QStringLiteral("pki")), fixtures, arguments)) {
        state.SkipWithError("no simulated server");
        return;
    }
    mds::TlsSettings::instance().setExtraCaFile(server.caFile);
    auto transport = std::make_shared<CountingTransport>();
    const QString login = QStringLiteral("demo1001");
    auto biz = std::make_unique<mds::RavlenClientBiz>(
        nullptr, mds::ClientAppType::ravlen7Win, false, true, nullptr, transport, false, 0, 0, nullptr, server.host,
        login, [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
    const mds::RequestResult signedIn = QCoro::waitFor(biz->api()->login(QStringLiteral("demo-pass-1001"), login));
    if (!signedIn.ok || !QCoro::waitFor(biz->api()->loginSuccessAndInitWS(signedIn)).ok
        || !spinFor([&] { return biz->basicBiz()->status() == mds::ConnectionStatus::loginDone
                                 && !biz->symbolDict()->isEmpty(); }, 60000)) {
        state.SkipWithError("no sign-in");
        return;
    }
    auto &pools = *static_cast<ams::RavlenAMS *>(biz->ams());
    const QString account = biz->api()->loginInfo().login.isEmpty() ? login : biz->api()->loginInfo().login;
    FixedOrderSession session;
    session.captured.client = biz.get();
    session.captured.account = account;
    session.captured.token = biz->api()->loginInfo().token;
    mds::SymbolPtr symbol = biz->symbolDict()->allSymbols().front();
    for (int i = 0; i < kTickets; ++i)
        ams::OrderFuture::of(pools.placeMarketOrder(account, account, mds::OrderSide::buy, symbol,
                                                    mds::TimeInForce::IOC, symbol->lotSize > 0 ? symbol->lotSize : 1,
                                                    0, 0, 0, mds::ExecInst::PartialFill));
    std::vector<mds::Ticket> open;
    const auto held = [&] {
        open.clear();
        for (const auto &t :
             pools.positionPool().getAllTickets(account).value_or(std::vector<std::shared_ptr<mds::Ticket>>{}))
            open.push_back(t->getClone());
        return int(open.size()) >= kTickets;
    };
    if (!spinFor(held, 120000)) {
        state.SkipWithError(QStringLiteral("only %1 tickets opened").arg(open.size()).toStdString().c_str());
        return;
    }
    spinFor([] { return false; }, 500);
    held();
    PlaceOrdersMsgManager::stopOrderRequest();
    // The account's own ticket of the open book goes with the benchmark's.
    const int expected = int(open.size()) + 1;
    const zelk::ZelkSession *zelk = biz->comm() ? biz->comm()->zelkSession() : nullptr;
    if (binary != (zelk != nullptr)) {
        state.SkipWithError(binary ? "no binary session" : "a binary session on REST's run");
        return;
    }
    double wallMs = 0;
    int replies = 0;
    for (auto _ : state) {
        const int before = transport->answered;
        QElapsedTimer wall;
        wall.start();
        OrderOperateManager manager(&session);
        manager.tickets = open;
        manager.closeTickets();
        if (binary) {
            // Every request awaits its reply in the session: done once the closes went out
            // (the marker alone is one) and none is left waiting.
            std::size_t peak = 0;
            spinFor([&] {
                peak = std::max(peak, zelk->pendingCount());
                return peak + 1 >= std::size_t(expected) && zelk->pendingCount() == 0;
            }, 60000);
            replies = zelk->pendingCount() == 0 && peak + 1 >= std::size_t(expected) ? expected : 0;
            if (transport->answered != before)
                state.SkipWithError("requests of the batch went over REST");
        } else {
            spinFor([&] { return transport->answered - before >= expected; }, 60000);
            replies = transport->answered - before;
        }
        wallMs = double(wall.elapsed());
        state.SetIterationTime(wallMs / 1000.0);
    }
    if (replies < expected)
        state.SkipWithError(QStringLiteral("%1 of %2 replies came").arg(replies).arg(expected).toStdString().c_str());
    state.counters["replies"] = replies;
    state.counters["wall_ms_to_last_reply"] = wallMs;
    state.counters["timeout_ms"] = double(OrderCommonFunction::kRequestTimeoutMs);
    biz->stop();
    spinFor([] { return false; }, 300);
    server.stop();
}
BENCHMARK(BM_CloseBatch_LoopbackReplies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
