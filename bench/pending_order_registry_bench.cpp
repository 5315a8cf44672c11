// Every execution report and every order request's answer passes the pending order registry on
// the UI thread. Its figures at a busy account's size: 1,000 order ids remembered from recent
// reports and 100 requests still pending. Targets: under 20 us a report, under 10 us an answer.
#include "business/place_orders/pending_order_registry.h"

#include <ravlen_mds/business/execution_all_data.h>

#include <benchmark/benchmark.h>

namespace {

mds::RequestResult ackOf(const QString &clOrdId, const QString &tickets)
{
    mds::RequestResult result;
    result.ok = true;
    result.reply = Json{{"MT", "Ack"},
                        {"ReferenceMsg",
                         {{"MT", "OrdReq"},
                          {"OrdReq",
                           {{"clOrdId", ("1001:" + clOrdId).toStdString()}, {"tktNo", tickets.toStdString()},
                            {"sym", "EUR/USD"}}}}}};
    return result;
}

mds::ExecutionAllData reportOf(const QString &clOrdId)
{
    mds::ExecutionAllData data;
    data.login = QStringLiteral("1001");
    mds::ExecutionReport report;
    report.clOrdId = clOrdId;
    report.origClOrdId = QStringLiteral("o") + clOrdId;
    report.tktId = QStringLiteral("T") + clOrdId;
    data.report = report;
    mds::Order order;
    order.clOrdId = clOrdId;
    order.tktId = report.tktId;
    data.order = order;
    return data;
}

// 1,000 ids remembered, 100 entries pending, none of which the measured reports name.
PendingOrderRegistry &filledRegistry()
{
    PendingOrderRegistry &registry = PendingOrderRegistry::instance();
    registry.clear();
    for (int i = 0; i < 500; ++i)
        registry.resolveByExecution(reportOf(QStringLiteral("r%1").arg(i)));
    for (int i = 0; i < 100; ++i)
    {
        const mds::RequestResult ack = ackOf(QStringLiteral("p%1").arg(i), QStringLiteral("900,901"));
        registry.onAck(&ack);
    }
    return registry;
}

void BM_PendingOrders_ResolveByExecution(benchmark::State &state)
{
    PendingOrderRegistry &registry = filledRegistry();
    std::vector<mds::ExecutionAllData> reports;
    for (int i = 0; i < 4096; ++i)
        reports.push_back(reportOf(QStringLiteral("n%1").arg(i)));
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.resolveByExecution(reports[i++ & 4095]));
    state.counters["pending"] = registry.pendingCount();
    state.counters["remembered"] = registry.recentReportCount();
    registry.clear();
}
BENCHMARK(BM_PendingOrders_ResolveByExecution)->Unit(benchmark::kMicrosecond);

void BM_PendingOrders_OnAck(benchmark::State &state)
{
    PendingOrderRegistry &registry = filledRegistry();
    // The answers name the pending requests again, so 100 stay pending.
    std::vector<mds::RequestResult> acks;
    for (int i = 0; i < 100; ++i)
        acks.push_back(ackOf(QStringLiteral("p%1").arg(i), QStringLiteral("900,901")));
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.onAck(&acks[i++ % 100]));
    state.counters["pending"] = registry.pendingCount();
    state.counters["remembered"] = registry.recentReportCount();
    registry.clear();
}
BENCHMARK(BM_PendingOrders_OnAck)->Unit(benchmark::kMicrosecond);

} // namespace
