/*
 * Gathers what the sign-in reports about the machine and turns it into a ClientInfo record. One
 * process-wide State holds the loaded data, the application details and the replaceable readers.
 * initialize() starts the loads side by side, each reader racing a timer, and a load that yields
 * nothing leaves its part of State as it was. current() only reads State and fills gaps with
 * fallbacks, so it can be called before or during a load, but then describes the machine less
 * exactly.
 */
#include "client_info_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/util/clock.h>

#include <QFile>
#include <QSettings>
#include <QSysInfo>

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace {

QString systemPlatform()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#else
    return QSysInfo::productType();
#endif
}

// Shared by the static methods. An empty reader function means the built-in one, and the platform
// starts as the running system's until setPlatform() changes it.
struct State {
    QVariantMap deviceData;
    ClientInfoUtils::HardwareNames hardwareData;
    QString clientId;
    QString platform = systemPlatform();
    ClientInfoUtils::AppDetails app;
    ClientInfoUtils::DeviceReader deviceReader;
    ClientInfoUtils::HardwareReader hardwareReader;
    bool running = false;
    // Callers of initialize() that arrived during a run, suspended until that run ends.
    std::vector<std::coroutine_handle<>> joiners;
};

State &state()
{
    static State instance;
    return instance;
}

// One load racing its time-out; whichever settles first wins, a late value is dropped.
template <class T>
struct Race {
    std::optional<T> value;
    bool settled = false;
    // Stays empty until the caller awaits; a race settled before that has nobody to resume.
    std::coroutine_handle<> waiter;
    std::unique_ptr<mds::Timer> timer;

    void settle()
    {
        // Must be set before resume(), which runs the waiting coroutine right here. The handle is
        // emptied before it is used, so the waiter is resumed once at most.
        settled = true;
        timer.reset();
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

template <class T>
struct RaceWait {
    std::shared_ptr<Race<T>> race;
    // A reader that finished without suspending has settled the race already, and the caller goes
    // on without waiting.
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
    // The value is moved out of the shared race, so await it once. No value can mean a time-out,
    // an exception or a reader that returned none; the caller cannot tell them apart.
    std::optional<T> await_resume() const { return std::move(race->value); }
};

// Set up outside a coroutine frame: the callbacks own the race, the caller only awaits it.
template <class T>
RaceWait<T> race(QCoro::Task<std::optional<T>> task, qint64 timeoutMs)
{
    // The task's callbacks hold the race strongly, so a reader finishing after the time-out still
    // finds it and sees that it is settled. The race owns the timer, so the timer's callback holds
    // a weak pointer; a strong one would make a cycle.
    auto contest = std::make_shared<Race<T>>();
    std::weak_ptr<Race<T>> weak = contest;
    contest->timer = mds::Clock::instance().createTimer(
        [weak] {
            if (auto r = weak.lock(); r && !r->settled)
                r->settle();
        },
        true);
    // Start the timer before attaching the callbacks: a task that is already finished calls back
    // inside then(), which settles the race and destroys the timer, leaving a null pointer here.
    contest->timer->start(timeoutMs);
    task.then(
        [contest](std::optional<T> value) {
            if (contest->settled)
                return;
            contest->value = std::move(value);
            contest->settle();
        },
        [contest](const std::exception &) {
            if (!contest->settled)
                contest->settle();
        });
    return RaceWait<T>{contest};
}

QCoro::Task<std::optional<QVariantMap>> readSystemDevice()
{
    QVariantMap data;
    data.insert(QStringLiteral("productName"), QSysInfo::prettyProductName());
    // The kernel version splits into major, minor and build (10.0.19045 on Windows).
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    const char *names[] = {"majorVersion", "minorVersion", "buildNumber"};
    // Parts are kept as text, suffix included: "1.2.3-generic" gives "1", "2" and "3-generic".
    // With fewer than three parts the later names are simply absent from the map.
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        data.insert(QLatin1String(names[i]), parts.at(i));
    // Stored as a QString because _loadDevice() accepts no other type. When the system has no id
    // this is an empty string, which counts as unavailable there.
    data.insert(QStringLiteral("deviceId"), QString::fromLatin1(QSysInfo::machineUniqueId()));
    co_return data;
}

// Texts that firmware reports in place of a real name. Entries must be lower case and without
// dots, since clean() compares them in that form.
const QStringList &placeholders()
{
    static const QStringList values = {
        QStringLiteral("unknown"),        QStringLiteral("none"),
        QStringLiteral("n/a"),            QStringLiteral("not specified"),
        QStringLiteral("default string"), QStringLiteral("system manufacturer"),
        QStringLiteral("system product name"), QStringLiteral("to be filled by oem"),
    };
    return values;
}

// Trims and collapses white space, including the line end of a DMI file, and empties placeholder
// texts. "To Be Filled By O.E.M." is probed as "to be filled by oem" and gives an empty string;
// dots are removed from the probe only, so a real name keeps its own.
QString clean(const QString &value)
{
    const QString simplified = value.simplified();
    QString probe = simplified.toLower();
    probe.remove(QLatin1Char('.'));
    return placeholders().contains(probe) ? QString() : simplified;
}

// Skips empty items, so a missing part leaves no double or trailing space.
QString join(const QStringList &items)
{
    QStringList kept;
    for (const QString &item : items) {
        if (!item.isEmpty())
            kept << item;
    }
    return kept.join(QLatin1Char(' '));
}

QString valueText(const QVariantMap &map, const char *key)
{
    const QVariant value = map.value(QLatin1String(key));
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

} // namespace

QCoro::Task<> ClientInfoUtils::initialize()
{
    State &s = state();
    if (s.running) {
        // Suspends unconditionally: running was checked just above and nothing can end the run in
        // between on the one thread.
        struct Join {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) { state().joiners.push_back(handle); }
            void await_resume() const noexcept {}
        };
        co_await Join{};
        co_return;
    }
    s.running = true;
    // Tasks start at once, so the three loads run side by side.
    auto device = _loadDevice();
    auto cid = _loadCid();
    auto hardware = _loadHardware();
    co_await device;
    co_await cid;
    co_await hardware;
    // Cleared before the joiners resume, so one that calls initialize() again starts a new run
    // instead of queueing on the finished one. The list is taken out first, because a resumed
    // caller may add to s.joiners while this loop is still going.
    s.running = false;
    for (auto handle : std::exchange(s.joiners, {}))
        handle.resume();
}

QCoro::Task<> ClientInfoUtils::_loadDevice()
{
    State &s = state();
    auto reader = s.deviceReader ? s.deviceReader : DeviceReader(readSystemDevice);
    const std::optional<QVariantMap> data = co_await race(reader(), kLoadTimeoutMs);
    if (!data) {
        Log::d(QStringLiteral("ClientInfo: device details unavailable"));
        co_return;
    }
    s.deviceData = *data;
    // An id once found is kept: a later run refreshes the device details but changes the id only
    // after reset().
    if (!s.clientId.isEmpty())
        co_return;
    const QVariant raw = s.deviceData.value(QStringLiteral("deviceId"));
    // Only a string counts as an id; a number or a byte array is treated as missing. Surrounding
    // braces are dropped, so "{12-ab}" and "12-ab" both give "12-ab".
    QString id = raw.typeId() == QMetaType::QString ? raw.toString().trimmed() : QString();
    if (id.startsWith(QLatin1Char('{')) && id.endsWith(QLatin1Char('}')))
        id = id.mid(1, id.size() - 2).trimmed();
    if (id.isEmpty())
        Log::d(QStringLiteral("ClientInfo: CID unavailable"));
    else
        s.clientId = id;
}

// Finished at once, as the client id comes out of _loadDevice(), from the "deviceId" entry.
QCoro::Task<> ClientInfoUtils::_loadCid()
{
    co_return;
}

QCoro::Task<> ClientInfoUtils::_loadHardware()
{
    State &s = state();
    auto reader = s.hardwareReader
        ? s.hardwareReader
        : HardwareReader([](QString platform) { return readDesktopHardware(platform); });
    const std::optional<HardwareNames> names = co_await race(reader(s.platform), kLoadTimeoutMs);
    // Names from an earlier run stay in place when this one yields none.
    if (!names) {
        Log::d(QStringLiteral("ClientInfo: hardware manufacturer/model unavailable"));
        co_return;
    }
    s.hardwareData = *names;
}

ClientInfo ClientInfoUtils::current()
{
    const State &s = state();
    ClientInfo info;

    const QString manufacturer = clean(s.hardwareData.value(QStringLiteral("manufacturer")));
    const QString model = clean(s.hardwareData.value(QStringLiteral("model")));
    // Avoids naming the maker twice: "ABC" with "abc X1" gives "abc X1", while "ABC" with "X1"
    // gives "ABC X1". The comparison ignores case.
    if (!manufacturer.isEmpty() && model.toLower().startsWith(manufacturer.toLower()))
        info.Device = model;
    else
        info.Device = join({manufacturer, model});
    if (info.Device.isEmpty())
        info.Device = s.platform + QStringLiteral(" computer (model unavailable)");

    QString product = valueText(s.deviceData, "productName").trimmed();
    if (product.isEmpty())
        product = s.platform;
    QStringList numbers;
    for (const char *key : {"majorVersion", "minorVersion", "buildNumber"}) {
        const QString number = valueText(s.deviceData, key);
        if (!number.isEmpty())
            numbers << number;
    }
    // Missing parts drop out: "Windows" with no display version and the numbers 10, 0 and 19045
    // gives "Windows 10.0.19045".
    info.OS = join({product, valueText(s.deviceData, "displayVersion").trimmed(),
                    numbers.join(QLatin1Char('.'))});

    QString appName = s.app.appNameEnUs.trimmed();
    if (appName.isEmpty())
        appName = s.app.packageAppName;
    info.App = join({appName, s.platform + QStringLiteral(" App")});
    // Version "2.1" with build "45" gives "2.1.45"; without a build number no dot is added.
    info.AppVersion = s.app.buildNumber.isEmpty()
        ? s.app.version
        : s.app.version + QLatin1Char('.') + s.app.buildNumber;
    info.CID = s.clientId;
    return info;
}

QCoro::Task<std::optional<ClientInfoUtils::HardwareNames>> ClientInfoUtils::readDesktopHardware(
    QString platform, QString dmiDir)
{
    HardwareNames names;
    if (platform == QLatin1String("Windows")) {
#if defined(Q_OS_WIN)
        QSettings bios(QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\BIOS"),
                       QSettings::NativeFormat);
        // A key that is missing or holds no values counts as unreadable, which _loadHardware()
        // logs, unlike a single missing value, which becomes an empty name.
        if (bios.status() != QSettings::NoError || bios.childKeys().isEmpty())
            co_return std::nullopt;
        names.insert(QStringLiteral("manufacturer"),
                     bios.value(QStringLiteral("SystemManufacturer")).toString());
        names.insert(QStringLiteral("model"),
                     bios.value(QStringLiteral("SystemProductName")).toString());
#else
        co_return std::nullopt;
#endif
    } else if (platform == QLatin1String("Linux")) {
        // A file that cannot be opened gives an empty text, not a failed read, so the other name
        // is still used.
        auto readFile = [&dmiDir](const char *name) {
            QFile file(dmiDir + QLatin1String(name));
            if (!file.open(QIODevice::ReadOnly))
                return QString();
            return QString::fromUtf8(file.readAll());
        };
        names.insert(QStringLiteral("manufacturer"), readFile("sys_vendor"));
        names.insert(QStringLiteral("model"), readFile("product_name"));
    }
    co_return names;
}

void ClientInfoUtils::setAppDetails(AppDetails details)
{
    state().app = std::move(details);
}

void ClientInfoUtils::setPlatform(const QString &platform)
{
    state().platform = platform;
}

void ClientInfoUtils::setReaders(DeviceReader device, HardwareReader hardware)
{
    state().deviceReader = std::move(device);
    state().hardwareReader = std::move(hardware);
}

void ClientInfoUtils::reset()
{
    // The platform, application details and readers are settings, not loaded data, and stay.
    // Emptying the client id lets the next run take one again.
    State &s = state();
    s.deviceData.clear();
    s.hardwareData.clear();
    s.clientId.clear();
}
