/*
 * Takes announcements from a sign-in attempt to their confirmation. beginLoginAttempt() starts the
 * fetch, onLogin() binds a session, onHomeReady() turns the snapshot into a queue, and confirm()
 * moves that queue on. _generation ties these steps together: coroutines that touch members after
 * a wait note it beforehand, together with a QPointer to the coordinator. Afterwards they look at
 * the pointer first and then compare generations, so work from an ended session changes nothing on
 * screen.
 */
#include "business/announcements/announcement_coordinator.h"

#include <QPointer>
#include <QUuid>

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

AnnouncementCoordinator::AnnouncementCoordinator(SessionCheck isSessionCurrent, std::function<void()> onEventFailed,
                                                 std::unique_ptr<AnnouncementRepository> repository,
                                                 RecordEvent recordEvent, QObject *parent)
    : QObject(parent),
      _isSessionCurrent(std::move(isSessionCurrent)),
      _onEventFailed(std::move(onEventFailed)),
      _repository(std::move(repository)),
      _recordEvent(std::move(recordEvent)),
      _eventCancelToken(std::make_shared<mds::CancelToken>())
{
}

AnnouncementCoordinator::~AnnouncementCoordinator()
{
    // Coroutines still waiting here may resume after destruction; they then find their QPointer
    // null and return.
    _eventCancelToken->cancel();
}

bool AnnouncementCoordinator::_sessionHolds(const J7AnnouncementSession &session) const
{
    // An empty check counts as a session that does not hold.
    return _isSessionCurrent && _isSessionCurrent(session);
}

void AnnouncementCoordinator::_renewToken(const char *reason)
{
    Q_UNUSED(reason);  // the token carries no reason; the raised generation tells waiters why
    // The new token is in place before the old one is cancelled, so whatever cancel() sets off at
    // once already finds the fresh token.
    const std::shared_ptr<mds::CancelToken> old = std::exchange(_eventCancelToken, std::make_shared<mds::CancelToken>());
    old->cancel();
}

void AnnouncementCoordinator::reset()
{
    // Raised before anything is cleared, so suspended coroutines see themselves as outdated;
    // changed() comes last, when listeners can read a fully emptied state.
    ++_generation;
    _renewToken("Announcement session ended");
    _attemptHost.reset();
    _pendingSnapshot.reset();
    _snapshot.reset();
    _session.reset();
    _current.reset();
    _displayedSave.reset();
    _isConfirming = false;
    _homeLoaded = false;
    _queue.clear();
    emit changed();
}

void AnnouncementCoordinator::beginLoginAttempt(const QString &host)
{
    reset();
    const QString normalized = normalizeAnnouncementHost(host);
    _attemptHost = normalized;
    _pendingSnapshot = _repository->selectForPresentation(normalized);
}

void AnnouncementCoordinator::prefetchForLogin(const QString &host)
{
    const QString normalized = normalizeAnnouncementHost(host);
    if (_attemptHost != normalized || !_pendingSnapshot)
        beginLoginAttempt(normalized);
}

void AnnouncementCoordinator::onLogin(const J7AnnouncementSession &session)
{
    // The comparison is literal: the prefetch survives only if session.host is already in the form
    // normalizeAnnouncementHost() returns. Otherwise a new attempt starts here.
    if (_attemptHost != session.host)
        beginLoginAttempt(session.host);
    _renewToken("New authenticated session");
    // The snapshot and the pending fetch stay, since they belong to the attempt; loads and event
    // posts begun under the previous session become outdated.
    ++_generation;
    _current.reset();
    _displayedSave.reset();
    _queue.clear();
    _session = session;
    _homeLoaded = false;
}

QCoro::Task<> AnnouncementCoordinator::onHomeReady()
{
    if (_homeLoaded || !_session || !_sessionHolds(*_session))
        co_return;
    // Set before the wait, so a second call during loading returns at once. It also stays set when
    // loading fails: there is no second try until onLogin() or reset() clears it.
    _homeLoaded = true;
    co_await _loadForHome();
}

QCoro::Task<> AnnouncementCoordinator::_loadForHome()
{
    QPointer<AnnouncementCoordinator> self(this);
    const int generation = _generation;
    try {
        // A snapshot already taken in by an earlier load of this attempt is reused without
        // waiting.
        std::optional<J7AnnouncementSnapshot> snapshot = _snapshot;
        if (!snapshot && _pendingSnapshot) {
            // Copied because reset() may clear the member while this coroutine waits.
            const AnnouncementRepository::Pending pending = _pendingSnapshot;
            std::optional<J7AnnouncementSnapshot> fetched =
                co_await SharedResult<std::optional<J7AnnouncementSnapshot>>::wait(pending);
            snapshot = std::move(fetched);
        }
        if (!self || generation != _generation)
            co_return;
        // The session can lapse without anyone calling reset(), so it is checked again after the
        // wait.
        if (!_session || !_sessionHolds(*_session)) {
            reset();
            co_return;
        }
        if (!snapshot)
            co_return;
        _snapshot = snapshot;
        _queue.clear();
        QList<J7Announcement> others;
        for (const J7Announcement &announcement : snapshot->announcements) {
            if (!announcement.enabled || _repository->isConfirmed(*_session, announcement))
                continue;
            // preLoginNoLog goes ahead of the rest, which keep their snapshot order:
            // postLoginWithLog, preLoginNoLog, postLoginNoLog is queued as preLoginNoLog,
            // postLoginWithLog, postLoginNoLog.
            if (announcement.type == J7AnnouncementType::preLoginNoLog)
                _queue.push_back(announcement);
            else
                others.push_back(announcement);
        }
        _queue.append(others);
        _next();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // An outdated failure must not clear a newer session's queue, yet it is still reported
        // below.
        if (generation == _generation) {
            _queue.clear();
            _current.reset();
            emit changed();
        }
        _repository->reportFailure(QString::fromUtf8(error.what()));
    }
}

void AnnouncementCoordinator::_next()
{
    if (_queue.isEmpty()) {
        _current.reset();
        emit changed();
        return;
    }
    _show(_queue.takeFirst());
}

void AnnouncementCoordinator::_show(const J7Announcement &announcement)
{
    _current = announcement;
    // One id per display, read by _saveDisplayed() for the DISPLAYED event. Dropping
    // _displayedSave lets the new announcement send its own post instead of reusing the previous
    // outcome.
    _displayEventId = newUuid();
    _displayedSave.reset();
    _isConfirming = false;
    emit changed();
}

QCoro::Task<bool> AnnouncementCoordinator::markDisplayed(J7Announcement announcement)
{
    // A late call for an announcement that has since been replaced is turned down.
    if (!_current || !(*_current == announcement))
        co_return false;
    if (!announcement.isNotice())
        co_return true;
    if (!_displayedSave) {
        // One display, one DISPLAYED post: the dialog's first frame and the confirmation share it.
        _displayedSave = std::make_shared<SharedResult<bool>>();
        SharedResult<bool>::fill(_saveDisplayed(announcement), _displayedSave);
    }
    const std::shared_ptr<SharedResult<bool>> post = _displayedSave;
    const bool settled = co_await SharedResult<bool>::wait(post);
    co_return settled;
}

QCoro::Task<bool> AnnouncementCoordinator::_saveDisplayed(J7Announcement announcement)
{
    QPointer<AnnouncementCoordinator> self(this);
    const int generation = _generation;
    if (!_session || !_sessionHolds(*_session))
        co_return false;
    // Session and token are copied, as reset() or onLogin() may replace the members during the
    // post.
    const J7AnnouncementSession session = *_session;
    const std::shared_ptr<mds::CancelToken> token = _eventCancelToken;
    const J7AnnouncementEvent event{announcement, QStringLiteral("DISPLAYED"), _displayEventId};
    std::optional<QString> error;
    try {
        error = co_await _recordEvent(event, session, token);
    } catch (const std::exception &thrown) {
        // A thrown error is folded into the returned one, so both take the same failure path; an
        // empty optional means success.
        error = QString::fromUtf8(thrown.what());
    }
    if (!self)
        co_return false;
    const bool stillShown = generation == _generation && _current && *_current == announcement;
    if (error) {
        // A failed report skips the announcement without confirming it, but only while it is still
        // the one on screen.
        if (stillShown) {
            _next();
            if (_onEventFailed)
                _onEventFailed();
        }
        co_return false;
    }
    co_return stillShown && _session && _sessionHolds(*_session);
}

QCoro::Task<> AnnouncementCoordinator::confirm(bool acknowledged)
{
    // The flag blocks a second confirmation while the first is still waiting.
    if (!_current || _isConfirming)
        co_return;
    const J7Announcement announcement = *_current;
    if (announcement.isNotice() && !acknowledged)
        co_return;
    QPointer<AnnouncementCoordinator> self(this);
    const int generation = _generation;
    if (!_session || !_sessionHolds(*_session)) {
        reset();
        co_return;
    }
    const J7AnnouncementSession session = *_session;
    _isConfirming = true;
    emit changed();

    bool failed = false;
    try {
        bool goOn = true;
        if (announcement.isNotice()) {
            // A notice goes through DISPLAYED, CONFIRMED and then markConfirmed(). If the
            // DISPLAYED post failed, _saveDisplayed() has already moved on and called
            // _onEventFailed, so goOn turns false and failed stays false, which avoids skipping a
            // second announcement.
            const bool displayed = co_await markDisplayed(announcement);
            if (!self)
                co_return;
            goOn = displayed && generation == _generation && _sessionHolds(session);
            if (goOn) {
                const std::shared_ptr<mds::CancelToken> token = _eventCancelToken;
                const J7AnnouncementEvent event{announcement, QStringLiteral("CONFIRMED"),
                                                announcement.confirmationEventId()};
                const std::optional<QString> error = co_await _recordEvent(event, session, token);
                if (!self)
                    co_return;
                failed = error.has_value();
            }
        }
        // Marking comes last: after a failed CONFIRMED post the announcement is not marked. Kinds
        // that are not notices come straight here.
        if (goOn && !failed && generation == _generation && _sessionHolds(session)) {
            const std::optional<QString> error = co_await _repository->markConfirmed(session, announcement);
            if (!self)
                co_return;
            failed = error.has_value();
            if (!failed && generation == _generation && _sessionHolds(session))
                _next();
        }
    } catch (const std::exception &) {
        if (!self)
            co_return;
        failed = true;
    }
    // Failures of the CONFIRMED post or of the marking, returned or thrown, end here, and the
    // queue moves on.
    if (failed && generation == _generation) {
        _next();
        if (_onEventFailed)
            _onEventFailed();
    }
    // _next() clears the flag only when it shows another announcement, so an empty queue needs
    // this. Under a newer generation the flag is no longer this call's to change.
    if (generation == _generation) {
        _isConfirming = false;
        emit changed();
    }
}
