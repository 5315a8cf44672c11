#include "business/place_orders/execution_report_reader.h"

#include "business/market_watch/data/trade_manager.h"

#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

namespace {

// A report naming the client order id and ticket id, with its fill state; or none.
std::optional<mds::ExecutionReport> reportOf(const QString &clOrdId, const QString &tktId, double cumQty = 0,
                                             double lvQty = 0)
{
    mds::ExecutionReport report;
    report.clOrdId = clOrdId;
    report.tktId = tktId;
    report.cumQty = cumQty;
    report.lvQty = lvQty;
    return report;
}

} // namespace

// The same feedback is handled once while it is remembered: the same journal line of the same
// order (named by the report's client order id, the order's, the report's ticket id, then the
// given ticket id) and, for a report that carries quantities, the same fill state.
TEST(ExecutionReportReaderTest, TheSameFeedbackOfTheSameOrderAndFillIsHandledOnce)
{
    mds::ManualClock clock;
    clock.install();
    TradeManager::instance().clear();
    struct Step {
        const char *name;
        std::optional<mds::ExecutionReport> report;
        QString orderClOrdId;
        QString ticketId;
        QString journal;
        bool handled;
    };
    const QString filled = QStringLiteral("Ticket#T1 Filled Bought 1 EURUSD at 1.10000");
    const Step steps[] = {
        {"a first fill", reportOf("C1", "T1", 100000), "C1", "T1", filled, false},
        {"the same fill again", reportOf("C1", "T1", 100000), "C1", "T1", filled, true},
        {"the same line of another order", reportOf("C2", "T1", 100000), "C1", "T1", filled, false},
        {"a further fill of the order", reportOf("C1", "T1", 200000), "C1", "T1", filled, false},
        {"what is left of the order, not what was filled", reportOf("C1", "T1", 0, 50000), "C1", "T1", filled, false},
        {"another line of the same fill", reportOf("C1", "T1", 100000), "C1", "T1", "Ticket#T1 X", false},
        {"a report without quantities", reportOf("C3", "T3"), "", "", filled, false},
        {"the order without a report", std::nullopt, "C3", "", filled, true},
        {"by the report's ticket id", reportOf("", "T4"), "", "T9", filled, false},
        {"by the given ticket id", std::nullopt, "", "T4", filled, true},
        {"nothing names the order", std::nullopt, "", "", filled, false},
        {"nothing names it again", std::nullopt, "", "", filled, true},
    };
    for (const Step &step : steps) {
        mds::ExecutionAllData data;
        data.report = step.report;
        mds::Order order;
        order.clOrdId = step.orderClOrdId;
        EXPECT_EQ(ExecutionReportReader::alreadyHandled(step.journal, data, order, step.ticketId), step.handled)
            << step.name;
    }
    TradeManager::instance().clear();
}
