#pragma once

#include "business/announcements/announcement_coordinator.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The application's announcement flow: one coordinator over the back office's announcements,
// created on first use. The sign-in calls the static entry points (an attempt begins, the
// edition's settings are read, the sign-in completed, the attempt is cancelled or the user
// signs out); the main window calls onHomeReady() once its first frame is drawn. None of them
// ever fails a sign-in: failures are logged and the flow is reset. UI thread.
class AnnouncementRuntime final
{
public:
    static constexpr const char *kDeviceIdKey = "j7.announcements.deviceId.v1";

    static AnnouncementRuntime &instance();
    static bool exists();
    // Ends the flow of an existing runtime; creates none.
    static void reset();

    // The sign-in's entry points (create the runtime when needed).
    static void beginLoginAttempt(const QString &host);
    static void prefetchForLogin(const QString &host);
    static void onLogin();
    // The main window's entry point after its first frame.
    static void onHomeReady();

    AnnouncementCoordinator &coordinator() { return *_coordinator; }

    // The signed-in flag is on, and the user's default account and normalised announcement
    // host still are the session's.
    static bool _isSessionCurrent(const J7AnnouncementSession &session);
    // The signed-in user's session record; throws AnnouncementFormatError for a bad host.
    J7AnnouncementSession _buildSession();
    QString _loadDeviceId();
    QCoro::Task<> _saveDeviceId(QString id);

    // Tests: forgets the runtime (its coordinator with it).
    static void destroyForTests();

private:
    AnnouncementRuntime();
    void _beginLoginAttempt(const QString &host);
    void _prefetchForLogin(const QString &host);
    void _onLogin();

    std::unique_ptr<AnnouncementCoordinator> _coordinator;
    std::optional<QString> _deviceId;  // kept for the run when the store refused it
};
