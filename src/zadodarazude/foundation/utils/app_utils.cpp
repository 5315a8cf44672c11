/*
 * Fills the application and device description and derives the About version, server date and
 * window-width class from it and from the session. The description starts with "Unknown" texts, so
 * the two initialising coroutines must run before getAboutVersion() says anything useful. The
 * service client is looked up on every call, so the server time zone follows the session without a
 * refresh.
 */
#include "foundation/utils/app_utils.h"

#include "foundation/utils/session_access.h"
#include "foundation/utils/time_utils.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QCoreApplication>
#include <QSysInfo>
#include <QVersionNumber>
#include <QWidget>

AppUtils &AppUtils::instance()
{
    static AppUtils utils;
    return utils;
}

AppUtils::AppUtils()
{
    // A first value, since osVersion has no default text; initPlatformState() later replaces it
    // with the "major.minor" form.
    appInfo.osVersion = QSysInfo::productVersion();
}

AppUtils::~AppUtils() = default;

mds::RavlenClientBiz *AppUtils::currentServiceClient()
{
    // Callers must handle null, because the slot is empty while nothing is composed.
    const SessionAccess *session = SessionAccess::filled();
    return session ? session->serviceClient() : nullptr;
}

int AppUtils::timezone() const
{
    if (const mds::RavlenClientBiz *biz = currentServiceClient())
        return biz->basicBiz()->serverInfo.offsetMinutes;
    return TimeUtils::kDefaultTimeZone();
}

QString AppUtils::serverDateTime() const
{
    // Only the date is returned, and near midnight it can differ from the local one.
    return TimeUtils::getServerTimeZoneDateTime(timezone()).toString(QStringLiteral("yyyy/MM/dd"));
}

QString AppUtils::getAboutVersion() const
{
    const QString &version = appInfo.version;
    const QString &build = appInfo.buildNumber;
    if (version.endsWith(QLatin1Char('.') + build))
        return version + QStringLiteral(".0");
    return version + QLatin1Char('.') + build;
}

QCoro::Task<> AppUtils::ensurePackageInfoInitialized()
{
    if (_packageInfoLoaded)
        co_return;
    // The desktop build reads its package description from the application object; nothing
    // to wait for, so concurrent callers cannot see a half-loaded state.
    PackageInfo info;
    info.appName = QCoreApplication::applicationName();
    info.packageName = QCoreApplication::organizationDomain().isEmpty()
                           ? QCoreApplication::applicationName()
                           : QCoreApplication::organizationDomain();
    const QVersionNumber version = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    info.version = version.segmentCount() >= 3 ? QVersionNumber(version.segments().mid(0, 3)).toString()
                                               : QStringLiteral("1.0.0");
    info.buildNumber = version.segmentCount() >= 4 ? QString::number(version.segmentAt(3)) : QStringLiteral("0");
    info.buildSignature = QString();
    updatePackageInfo(info);
    _packageInfoLoaded = true;
}

// Does not set _packageInfoLoaded, so values passed in directly are overwritten if
// ensurePackageInfoInitialized() first runs afterwards.
void AppUtils::updatePackageInfo(const PackageInfo &info)
{
    appInfo.appName = info.appName;
    appInfo.packageName = info.packageName;
    appInfo.version = info.version;
    appInfo.buildNumber = info.buildNumber;
    appInfo.buildSignature = info.buildSignature;
}

QCoro::Task<> AppUtils::initPlatformState()
{
    appInfo.osName = QSysInfo::prettyProductName();
    const QVersionNumber version = QVersionNumber::fromString(QSysInfo::productVersion());
    // "11" becomes "11.0"; a text without a leading number gives "0.0".
    appInfo.osVersion = QStringLiteral("%1.%2").arg(version.majorVersion()).arg(version.minorVersion());
    appInfo.computerName = QSysInfo::machineHostName();
    co_return;
}

bool AppUtils::judgeBreakPointPlatform(DeviceTypeBySize type, std::optional<double> width)
{
    if (!width) {
        // The QPointer turns null when the window is destroyed; without a width every class then
        // answers false.
        if (!appContext)
            return false;
        width = appContext->width();
    }
    const double w = *width;
    // Lower bounds are inclusive and upper bounds exclusive, so exactly 800 is desktop and not
    // tablet.
    switch (type) {
    case DeviceTypeBySize::mobile:
        return w < 550;
    case DeviceTypeBySize::tablet:
        return w >= 550 && w < 800;
    case DeviceTypeBySize::desktop:
        return w >= 800 && w < 1920;
    case DeviceTypeBySize::web:
        return w >= 1920;
    }
    return false;
}
