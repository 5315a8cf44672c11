#pragma once

#include "business/announcements/announcement_api.h"
#include "business/announcements/shared_result.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// The device's record of confirmed announcement versions in the preference store. Stateless.
class SharedPreferencesAnnouncementCache final
{
public:
    static QString prefix() { return QStringLiteral("j7.announcements.confirmed.v1."); }
    bool isConfirmed(const QString &key) const;
    // None once stored; "Could not persist announcement confirmation" when the store refused.
    QCoro::Task<std::optional<QString>> markConfirmed(QString key) const;
};

// Fetches a host's current announcements, one fetch per host at a time, bounded by a time-out,
// and keeps the confirmations. A failed fetch is reported to onFailure and gives no snapshot.
// Owned by the coordinator; UI thread.
class AnnouncementRepository final
{
public:
    using Fetch = std::function<QCoro::Task<AnnouncementFetchResult>(QString host)>;
    using OnFailure = std::function<void(const QString &reason)>;
    using Pending = std::shared_ptr<SharedResult<std::optional<J7AnnouncementSnapshot>>>;

    static constexpr qint64 kTimeoutMs = 30000;

    AnnouncementRepository(Fetch fetch, OnFailure onFailure, qint64 timeoutMs = kTimeoutMs);

    // Joins the fetch under way for the host or starts one. Throws AnnouncementFormatError for
    // a host that does not normalise.
    Pending refresh(const QString &host);
    Pending selectForPresentation(const QString &host) { return refresh(host); }

    bool isConfirmed(const J7AnnouncementSession &session, const J7Announcement &announcement) const;
    QCoro::Task<std::optional<QString>> markConfirmed(J7AnnouncementSession session, J7Announcement announcement);
    // MD5 of the JSON array [host, type, version id, version number]: no account, no device,
    // so one confirmation covers every account of the host on this device.
    static QString confirmationKey(const J7AnnouncementSession &session, const J7Announcement &announcement);

    void reportFailure(const QString &reason) const
    {
        if (onFailure)
            onFailure(reason);
    }

    Fetch fetch;
    SharedPreferencesAnnouncementCache cache;
    qint64 timeoutMs;
    OnFailure onFailure;
    std::map<QString, Pending> inFlight;

private:
    void _refresh(const QString &host, const Pending &pending);
    // Fetches outlive the repository when it is reset away; they check this first.
    std::shared_ptr<int> _life = std::make_shared<int>(0);
    QCoro::Task<> _runFetch(QString host, Pending pending);
};
