// The message line of an execution report is built for every report a trade message is made of
// (live, and for each history page). Measured beside the order notice's one-line rendering of the
// same fill, in English (the caller's plain text) and in Chinese (assembled from translation
// keys), so the two can be read as a ratio from one run.
#include "business/books/execution_report_extend.h"
#include "business/place_orders/order_notice.h"

#include <ravlen_mds/business/execution_report.h>
#include <ravlen_mds/business/symbol_dict.h>

#include <benchmark/benchmark.h>

namespace {

// A filled ticket report: the close of a ticket at market that had a take profit.
mds::ExecutionReport filledTicketReport()
{
    mds::SymbolDict dict;
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EURUSD");
    symbol->priceDecimals = 5;
    dict._add(symbol);
    const Json item = Json::parse(R"({"ActionType": 1, "Comment": "",
        "ExecRp": {"sym": "EURUSD", "execType": "F", "side": "2", "ordType": "1", "tif": "3", "tktId": "T100",
                   "lastPx": 1.10523, "lastQty": 100000, "execDst": "ZOZE",
                   "OrigOrderRef": {"refMsgType": "order", "sl": 1.09, "tp": 1.2}}})");
    return mds::ExecutionReport::from(item, dict, 0);
}

void BM_ExecutionReportLastMsgFilledTicket(benchmark::State &state)
{
    const mds::ExecutionReport report = filledTicketReport();
    for (auto _ : state)
        benchmark::DoNotOptimize(ExecutionReportExtend(report, mds::ExecutionMode::ticket).lastMsg());
}
BENCHMARK(BM_ExecutionReportLastMsgFilledTicket);

OrderNotice filledNotice(std::optional<QString> plainText)
{
    return OrderNoticeAdapter::from(QStringLiteral("Ticket#T100"),
                                    QDateTime(QDate(2024, 3, 10), QTime(14, 0), Qt::UTC), 100000,
                                    ExecEventMsgType::filled, true, mds::OrderTagType::na, 1.10523, 0, 0, 0,
                                    mds::OrderType::market, std::move(plainText), 5, 100000, std::nullopt,
                                    TicketActionType::close, QStringLiteral("EURUSD"));
}

void BM_OrderNoticeRenderEnglish(benchmark::State &state)
{
    const OrderNotice notice = filledNotice(QStringLiteral("Ticket#T100 Filled Sold 1 lot 100,000 EURUSD at 1.10523"));
    for (auto _ : state)
        benchmark::DoNotOptimize(OrderNoticeRenderer::render(notice, true, 120, QStringLiteral("en")));
}
BENCHMARK(BM_OrderNoticeRenderEnglish);

void BM_OrderNoticeRenderChinese(benchmark::State &state)
{
    const OrderNotice notice = filledNotice(std::nullopt);
    for (auto _ : state)
        benchmark::DoNotOptimize(OrderNoticeRenderer::render(notice, true, 120, QStringLiteral("zh")));
}
BENCHMARK(BM_OrderNoticeRenderChinese);

} // namespace
