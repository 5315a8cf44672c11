#include "support/throwaway_home.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QThread>

#include <memory>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace testsupport {

namespace {

QString canonical(const QString &path)
{
    const QString found = QFileInfo(path).canonicalFilePath();
    return found.isEmpty() ? QDir::cleanPath(QDir::fromNativeSeparators(path)) : found;
}

bool inside(const QString &path, const QString &folder)
{
    const QString p = canonical(path);
    return p == folder || p.startsWith(folder + QLatin1Char('/'));
}

class ThrowawayHomeEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const QString problem = throwawayHomeProblem();
        if (!problem.isEmpty())
            FAIL() << "refusing to run: " << problem.toStdString()
                   << "\nRun the tests through scripts/with-test-home.sh (scripts/test.sh does).";
    }
};

} // namespace

QString throwawayHomeProblem()
{
    const QString marked = qEnvironmentVariable("RAVLEN_TEST_HOME");
    const QString home = qEnvironmentVariable("HOME");
    if (marked.isEmpty() || home.isEmpty())
        return QStringLiteral("RAVLEN_TEST_HOME or HOME is not set");
    const QString folder = canonical(marked);
    if (canonical(home) != folder)
        return QStringLiteral("HOME (%1) is not the throwaway home RAVLEN_TEST_HOME (%2)").arg(home, marked);
    if (folder == QStringLiteral("/"))
        return QStringLiteral("the throwaway home is the root folder");
    if (const passwd *account = getpwuid(getuid()); account && account->pw_dir
        && canonical(QString::fromLocal8Bit(account->pw_dir)) == folder)
        return QStringLiteral("HOME is the account's own home folder %1").arg(folder);
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString value = qEnvironmentVariable(name);
        if (value.isEmpty() || !inside(value, folder))
            return QStringLiteral("%1 (%2) is not inside the throwaway home %3")
                .arg(QString::fromLatin1(name), value, folder);
    }
    // A bus outside the throwaway home may be the desktop's, with the user's real keyring.
    const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!bus.isEmpty()) {
        static const QRegularExpression pathPattern(QStringLiteral("^unix:path=([^,;]+)"));
        const QRegularExpressionMatch match = pathPattern.match(bus);
        if (!match.hasMatch() || !inside(match.captured(1), folder))
            return QStringLiteral("the session bus (%1) is not one inside the throwaway home").arg(bus);
    }
    return {};
}

void requireThrowawayHome()
{
    ::testing::AddGlobalTestEnvironment(new ThrowawayHomeEnvironment);
}

QString sharedKeyringLockPath()
{
    // The keyring belongs to one throwaway home: runs in other homes (two test runs at once on
    // one machine) have keyrings of their own and must not queue behind this one's tests.
    const QString home = qEnvironmentVariable("RAVLEN_TEST_HOME");
    const QString folder = home.isEmpty() ? QDir::tempPath() : home;
    return folder + QStringLiteral("/ravlen-secret-service-tests.lock");
}

namespace {

// QLockFile::lock() sleeps ever longer between tries (up to seconds), so a process that waits
// loses the lock to every newly started one and can starve past the test time-out while the
// run's other keyring tests come and go; this one tries again at a short fixed pace.
bool lockSharedKeyring(QLockFile &lock)
{
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        QThread::msleep(20);
    }
    return true;
}

struct ProcessHold {
    std::unique_ptr<QLockFile> file;
    int turns = 0;
};

ProcessHold &processHold()
{
    static ProcessHold hold;
    return hold;
}

} // namespace

KeyringTurn::KeyringTurn()
{
    ProcessHold &hold = processHold();
    if (hold.turns == 0) {
        auto file = std::make_unique<QLockFile>(sharedKeyringLockPath());
        file->setStaleLockTime(0);
        if (!lockSharedKeyring(*file))
            return;
        hold.file = std::move(file);
    }
    ++hold.turns;
    _taken = true;
}

KeyringTurn::~KeyringTurn()
{
    if (!_taken)
        return;
    ProcessHold &hold = processHold();
    if (--hold.turns == 0)
        hold.file.reset();  // unlocks
}

} // namespace testsupport
