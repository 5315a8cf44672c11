#pragma once

#include "business/chart/multi_chart_data_model.h"
#include "foundation/utils/context_slot.h"

#include <QCoro/QCoroTask>
#include <QString>

// What the chart screen owns: the chart page's loopback server (started with the
// application, checked again after the network comes back, stopped at the sign-out) and the
// stored layout the chart page restores.
class ChartPageServer : public ContextSlot<ChartPageServer>
{
public:
    virtual ~ChartPageServer() = default;
    // The layout and pane symbols to restore; none when nothing is stored.
    virtual std::optional<MultiChartDataModel::SavedLayout> savedLayout() = 0;
    // The server's base address once it is up; empty when there is none.
    virtual QCoro::Task<QString> start() = 0;
    virtual QCoro::Task<> check(QString reason) = 0;
    virtual void stop() = 0;
};
