#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// What the last sign-in learnt about each sign-in host (white-label information, old login
// process, lowest-latency access point), kept in the preference store under keys hashed with
// the host so host names never appear in the file. Static; UI thread.
class HostMetaStore final
{
public:
    HostMetaStore() = delete;

    static QString loadWLInfo(const QString &host);
    static QCoro::Task<bool> saveWLInfo(QString host, QString json);
    static bool isOldLoginProcess(const QString &host);
    static QCoro::Task<bool> saveIsOldLoginProcess(QString host, bool flag);
    static QString lowestHost(const QString &host);
    static QCoro::Task<bool> saveLowestHost(QString host, QString address);

    // MD5 hex of prefix joined with the host as typed.
    static QString storageKey(const QString &prefix, const QString &host);
};
