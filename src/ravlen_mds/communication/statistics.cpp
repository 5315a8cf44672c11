/*
 * Computes the session's age and formats it with the traffic counters into one line.
 */
#include "ravlen_mds/communication/statistics.h"

#include "ravlen_mds/util/clock.h"

namespace mds {

qint64 Statistics::runTime() const
{
    // Integer division drops the fraction: 1999 ms gives 1.
    return (Clock::instance().nowMs() - createdMs) / 1000;
}

QString Statistics::info() const
{
    return QStringLiteral("%1 times, at %2s, rest:%3/%4, ws:%5/%6/%7")
        .arg(reconnects)
        .arg(runTime())
        .arg(restRequests)
        .arg(restBytes)
        .arg(socketSent)
        .arg(socketReceived)
        .arg(socketBytes);
}

} // namespace mds
