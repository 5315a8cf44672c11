#pragma once

#include <QString>
#include <QtGlobal>

namespace mds {

// Session traffic counters, kept only while logs are saved; owned by BusinessManager
// across sign-ins and read by the diagnostics.
struct Statistics {
    explicit Statistics(qint64 createdMs) : createdMs(createdMs) {}
    qint64 createdMs;
    qint64 socketSent = 0;
    qint64 socketReceived = 0;
    qint64 socketBytes = 0;
    qint64 reconnects = 0;
    qint64 restRequests = 0;
    qint64 restBytes = 0;

    // Whole seconds since creation, by the Clock.
    qint64 runTime() const;
    // "<reconnects> times, at <runTime>s, rest:<requests>/<bytes>, ws:<sent>/<received>/<bytes>"
    QString info() const;
};

} // namespace mds
