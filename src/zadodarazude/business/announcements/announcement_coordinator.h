#pragma once

#include "business/announcements/announcement_repository.h"

#include <ravlen_mds/communication/http_requester.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// The announcement flow of one sign-in: the attempt's prefetch, the session, the queue of due
// announcements, the one on screen and its DISPLAYED/CONFIRMED reports. Every asynchronous step
// keeps the generation it started in and drops its result once a reset or a new session raised
// it. Owned by AnnouncementRuntime; the presenter listens to changed(). UI thread.
class AnnouncementCoordinator final : public QObject
{
    Q_OBJECT
public:
    using SessionCheck = std::function<bool(const J7AnnouncementSession &)>;
    using RecordEvent = std::function<QCoro::Task<std::optional<QString>>(
        J7AnnouncementEvent, J7AnnouncementSession, std::shared_ptr<mds::CancelToken>)>;

    AnnouncementCoordinator(SessionCheck isSessionCurrent, std::function<void()> onEventFailed,
                            std::unique_ptr<AnnouncementRepository> repository, RecordEvent recordEvent,
                            QObject *parent = nullptr);
    ~AnnouncementCoordinator() override;

    void reset();
    // Throws AnnouncementFormatError for a host that does not normalise (after the reset).
    void beginLoginAttempt(const QString &host);
    void prefetchForLogin(const QString &host);
    void onLogin(const J7AnnouncementSession &session);
    QCoro::Task<> onHomeReady();
    // Whether the display is settled (reported where the kind needs it).
    QCoro::Task<bool> markDisplayed(J7Announcement announcement);
    QCoro::Task<> confirm(bool acknowledged);

    const std::optional<J7Announcement> &current() const { return _current; }
    bool isConfirming() const { return _isConfirming; }
    int generation() const { return _generation; }
    const std::optional<QString> &attemptHost() const { return _attemptHost; }
    const std::optional<J7AnnouncementSession> &session() const { return _session; }
    const QList<J7Announcement> &queue() const { return _queue; }
    bool homeLoaded() const { return _homeLoaded; }
    QString displayEventId() const { return _displayEventId; }
    AnnouncementRepository &repository() { return *_repository; }

signals:
    void changed();

private:
    QCoro::Task<> _loadForHome();
    void _next();
    void _show(const J7Announcement &announcement);
    QCoro::Task<bool> _saveDisplayed(J7Announcement announcement);
    bool _sessionHolds(const J7AnnouncementSession &session) const;
    void _renewToken(const char *reason);

    SessionCheck _isSessionCurrent;
    std::function<void()> _onEventFailed;
    std::unique_ptr<AnnouncementRepository> _repository;
    RecordEvent _recordEvent;

    QList<J7Announcement> _queue;
    int _generation = 0;
    std::optional<QString> _attemptHost;
    AnnouncementRepository::Pending _pendingSnapshot;
    std::optional<J7AnnouncementSnapshot> _snapshot;
    std::optional<J7AnnouncementSession> _session;
    bool _homeLoaded = false;
    std::shared_ptr<mds::CancelToken> _eventCancelToken;
    QString _displayEventId;
    std::shared_ptr<SharedResult<bool>> _displayedSave;
    std::optional<J7Announcement> _current;
    bool _isConfirming = false;
};
