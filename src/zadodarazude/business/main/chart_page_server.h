#pragma once

#include "foundation/utils/context_slot.h"

#include <QCoro/QCoroTask>
#include <QString>

// The loopback server of the chart page, which the chart screen owns: started with the
// application, checked again after the network comes back, stopped at the sign-out.
class ChartPageServer : public ContextSlot<ChartPageServer>
{
public:
    virtual ~ChartPageServer() = default;
    // The server's base address once it is up; empty when there is none.
    virtual QCoro::Task<QString> start() = 0;
    virtual QCoro::Task<> check(QString reason) = 0;
    virtual void stop() = 0;
};
