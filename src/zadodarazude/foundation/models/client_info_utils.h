#pragma once

#include "foundation/models/client_info.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// Loads once at start-up what the sign-in tells the platform about the machine (device
// details, client id, hardware names) and builds the ClientInfo record from memory. Static, UI
// thread.
class ClientInfoUtils final
{
public:
    ClientInfoUtils() = delete;

    using HardwareNames = QMap<QString, QString>;  // "manufacturer", "model"
    // The platform's device details: "productName", "displayVersion", "majorVersion",
    // "minorVersion", "buildNumber", "deviceId".
    using DeviceReader = std::function<QCoro::Task<std::optional<QVariantMap>>()>;
    using HardwareReader = std::function<QCoro::Task<std::optional<HardwareNames>>(QString)>;

    struct AppDetails {
        QString appNameEnUs;     // the edition's English application name
        QString packageAppName;  // used when the edition names none
        QString version;
        QString buildNumber;
    };

    static constexpr qint64 kLoadTimeoutMs = 3000;

    // Loads device details, client id and hardware names at the same time, each bounded by
    // kLoadTimeoutMs. A call during a run joins that run.
    static QCoro::Task<> initialize();
    static ClientInfo current();

    // "manufacturer" and "model" from the BIOS (Windows registry) or DMI files (Linux); an
    // empty map for other platforms; none when the registry key cannot be opened.
    static QCoro::Task<std::optional<HardwareNames>> readDesktopHardware(
        QString platform, QString dmiDir = QStringLiteral("/sys/class/dmi/id/"));

    static void setAppDetails(AppDetails details);
    // "Windows" or "Linux"; the running system's by default.
    static void setPlatform(const QString &platform);
    // Replaces the machine readers (tests); an empty function restores the default.
    static void setReaders(DeviceReader device, HardwareReader hardware);
    // Forgets everything loaded.
    static void reset();

private:
    static QCoro::Task<> _loadDevice();
    static QCoro::Task<> _loadCid();
    static QCoro::Task<> _loadHardware();
};
