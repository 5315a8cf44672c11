/*
 * Fetches a host's announcements and records which versions were confirmed. refresh() puts a
 * shared pending result into inFlight and starts the fetch coroutine, which settles it on an
 * answer, an error or a time-out; callers for the same host share it until its entry is erased, so
 * a finished result is not reused. Confirmations go another way: confirmationKey() makes one
 * string of session and announcement, and the cache keeps a flag under it in the preference store.
 */
#include "business/announcements/announcement_repository.h"

#include "foundation/storage/sp_utils.h"
#include "foundation/utils/string_utils.h"

#include <ravlen_mds/util/clock.h>

bool SharedPreferencesAnnouncementCache::isConfirmed(const QString &key) const
{
    SpUtils &store = SpUtils::instance();
    return store.isOpen() && store.getBool(prefix() + key, false);
}

QCoro::Task<std::optional<QString>> SharedPreferencesAnnouncementCache::markConfirmed(QString key) const
{
    const bool stored = co_await SpUtils::instance().setBool(prefix() + key, true);
    if (!stored)
        co_return QStringLiteral("Could not persist announcement confirmation");
    co_return std::nullopt;
}

AnnouncementRepository::AnnouncementRepository(Fetch fetchCall, OnFailure failure, qint64 timeout)
    : fetch(std::move(fetchCall)), timeoutMs(timeout), onFailure(std::move(failure))
{
}

AnnouncementRepository::Pending AnnouncementRepository::refresh(const QString &host)
{
    // Normalising first means a bad host throws before anything is registered, and spellings that
    // differ only in letter case or an explicit port 443 join one fetch.
    const QString key = normalizeAnnouncementHost(host);
    if (const auto running = inFlight.find(key); running != inFlight.end())
        return running->second;
    auto pending = std::make_shared<SharedResult<std::optional<J7AnnouncementSnapshot>>>();
    // Registered before the start: a QCoro task runs at once up to its first suspension, and a
    // fetch that ended there would otherwise leave its settled result in the map.
    inFlight[key] = pending;
    _refresh(key, pending);
    return pending;
}

void AnnouncementRepository::_refresh(const QString &host, const Pending &pending)
{
    _runFetch(host, pending);
}

QCoro::Task<> AnnouncementRepository::_runFetch(QString host, Pending pending)
{
    // The time-out and the request race; whichever ends first settles the result, and the map
    // entry goes with it, but only while it still is this fetch. The timer lives in this frame,
    // so it is cancelled when the request ends first.
    const std::weak_ptr<int> life = _life;
    const std::weak_ptr<SharedResult<std::optional<J7AnnouncementSnapshot>>> weak = pending;
    const std::unique_ptr<mds::Timer> timeout = mds::Clock::instance().createTimer(
        [this, life, weak, host] {
            const Pending target = weak.lock();
            if (!target || target->ready() || life.expired())
                return;
            if (const auto entry = inFlight.find(host); entry != inFlight.end() && entry->second == target)
                inFlight.erase(entry);
            reportFailure(QStringLiteral("Announcement fetch timed out"));
            target->set(std::nullopt);
        },
        true);
    timeout->start(timeoutMs);

    AnnouncementFetchResult result;
    try {
        result = co_await fetch(host);
    } catch (const std::exception &error) {
        // Nobody awaits this coroutine, so an escaping exception would leave the entry in the map
        // and the waiters suspended.
        result.error = QString::fromUtf8(error.what());
    }
    if (pending->ready())
        co_return;  // timed out meanwhile
    // The repository is gone, so no member may be touched; the waiters still resume, without a
    // snapshot.
    if (life.expired()) {
        pending->set(std::nullopt);
        co_return;
    }
    if (const auto entry = inFlight.find(host); entry != inFlight.end() && entry->second == pending)
        inFlight.erase(entry);
    if (!result.announcements) {
        reportFailure(result.error);
        pending->set(std::nullopt);
        co_return;
    }
    pending->set(J7AnnouncementSnapshot{*result.announcements});
}

bool AnnouncementRepository::isConfirmed(const J7AnnouncementSession &session,
                                         const J7Announcement &announcement) const
{
    return cache.isConfirmed(confirmationKey(session, announcement));
}

// Not a coroutine itself: the key is computed during the call, so a bad host throws here and not
// at the co_await.
QCoro::Task<std::optional<QString>> AnnouncementRepository::markConfirmed(J7AnnouncementSession session,
                                                                         J7Announcement announcement)
{
    return cache.markConfirmed(confirmationKey(session, announcement));
}

QString AnnouncementRepository::confirmationKey(const J7AnnouncementSession &session,
                                                const J7Announcement &announcement)
{
    // The JSON quoting keeps the fields apart: version id "1" with number "23" and id "12" with
    // number "3" would both read "123" if joined. Changing the order or a wire name makes stored
    // confirmations unfindable.
    const Json parts = Json::array({normalizeAnnouncementHost(session.host).toStdString(),
                                    j7announcement::wireName(announcement.type).toStdString(),
                                    announcement.announcementVersionId.value_or(QString()).toStdString(),
                                    announcement.versionNo.toStdString()});
    return StringUtils::generateMD5(QString::fromStdString(parts.dump()));
}
