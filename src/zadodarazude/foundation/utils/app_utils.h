#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QWidget;
namespace mds {
class RavlenClientBiz;
} // namespace mds

// The application's and the device's description.
struct RavlenAppInfo
{
    QString appName = QStringLiteral("Unknown");
    QString packageName = QStringLiteral("Unknown");
    QString version = QStringLiteral("Unknown");
    QString buildNumber = QStringLiteral("Unknown");
    QString buildSignature = QStringLiteral("Unknown");
    QString osName = QStringLiteral("windows");
    QString osVersion;
    std::optional<QString> computerName;
};

// The package information the platform reports.
struct PackageInfo
{
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;
    QString buildSignature;
};

// Window-width classes, narrowest first: below 550, 550 to 800, 800 to 1920, 1920 and wider.
enum class DeviceTypeBySize { mobile, tablet, desktop, web };

// The application-wide holder of the application and device description, the main window's
// global data manager and the chart page server's address; it answers the server time zone,
// the About version and the identification values of the HTTP headers. Lazily created
// singleton; UI thread.
class AppUtils final
{
public:
    static AppUtils &instance();

    RavlenAppInfo appInfo;
    // The loopback chart page server's base address; empty until it runs.
    QString chartServerBaseUrl;
    // The root window, whose width the window-width classes read.
    static inline QPointer<QWidget> appContext;
    // The current service client, as the application state knows it (SessionAccess); none while
    // nothing is composed.
    static mds::RavlenClientBiz *currentServiceClient();

    static QString getAppSys() { return QStringLiteral("9"); }
    QString getOSName() const { return appInfo.osName + QLatin1Char(' ') + appInfo.osVersion; }
    // The server's time-zone offset in minutes, from the current service client's server
    // information; New York's without a service client.
    int timezone() const;
    QString serverDateTime() const;

    QString getAboutVersion() const;
    bool packageInfoLoaded() const { return _packageInfoLoaded; }
    QCoro::Task<> ensurePackageInfoInitialized();
    void updatePackageInfo(const PackageInfo &info);
    QCoro::Task<> initPlatformState();

    static bool judgeBreakPointPlatform(DeviceTypeBySize type, std::optional<double> width = std::nullopt);
    static bool isWeb() { return judgeBreakPointPlatform(DeviceTypeBySize::web); }
    static bool isDesktop() { return judgeBreakPointPlatform(DeviceTypeBySize::desktop); }

private:
    AppUtils();
    ~AppUtils();

    bool _packageInfoLoaded = false;
};
