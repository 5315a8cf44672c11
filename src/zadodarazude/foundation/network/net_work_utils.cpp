/*
 * Turns the operating system's connectivity into a list of kind names and from that into a
 * connected or disconnected status. A change reported by the source reaches NetWorkUtils, which
 * drops repeats, records the status and calls the observers. currentConnectionStatus asks the
 * source directly and records the answer without calling observers. The recorded status is static,
 * so all instances share it. ConnectedStatusCode stands apart as a value holder that signals real
 * changes.
 */
#include "net_work_utils.h"
#include "foundation/utils/log.h"

#include <QNetworkInformation>

QtConnectivitySource::QtConnectivitySource(QObject *parent) : ConnectivitySource(parent)
{
    // The backend has to be loaded first: instance() gives null until then.
    _hasBackend = QNetworkInformation::loadDefaultBackend()
        && QNetworkInformation::instance() != nullptr;
    if (!_hasBackend)
        return;
    auto *info = QNetworkInformation::instance();
    // Reachability and medium change independently, and either can alter the kinds. If both fire
    // for one event, the second, equal list is dropped in onPlatformChange.
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this] { emit changed(kinds()); });
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            [this] { emit changed(kinds()); });
}

QStringList QtConnectivitySource::kinds() const
{
    if (!_hasBackend)
        return {QStringLiteral("other")};
    const auto *info = QNetworkInformation::instance();
    // Tested before the medium, and only Disconnected counts as offline; an unknown or local-only
    // reachability still reports a kind.
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return {QStringLiteral("none")};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet: return {QStringLiteral("ethernet")};
    case QNetworkInformation::TransportMedium::WiFi: return {QStringLiteral("wifi")};
    case QNetworkInformation::TransportMedium::Cellular: return {QStringLiteral("mobile")};
    case QNetworkInformation::TransportMedium::Bluetooth: return {QStringLiteral("bluetooth")};
    default: return {QStringLiteral("other")};
    }
}

QCoro::Task<ConnectivitySource::Check> QtConnectivitySource::check()
{
    co_return Check{kinds(), {}};
}

NetWorkUtils &NetWorkUtils::instance()
{
    static NetWorkUtils *singleton = new NetWorkUtils(std::make_unique<QtConnectivitySource>());
    return *singleton;
}

NetWorkUtils::NetWorkUtils(std::unique_ptr<ConnectivitySource> source, QObject *parent)
    : QObject(parent), _source(std::move(source))
{
    connect(_source.get(), &ConnectivitySource::changed, this, &NetWorkUtils::onPlatformChange);
}

NetWorkUtils::~NetWorkUtils() = default;

void NetWorkUtils::addObserver(Observer callback, const QString &id)
{
    for (auto &entry : _observers) {
        if (entry.first == id) {
            // Replaced in place, so the observer keeps its position in the calling order.
            entry.second = std::move(callback);
            return;
        }
    }
    _observers.emplace_back(id, std::move(callback));
}

void NetWorkUtils::removeObserver(const QString &id)
{
    std::erase_if(_observers, [&id](const auto &entry) { return entry.first == id; });
}

NetWorkStatus NetWorkUtils::statusOf(const QStringList &kinds)
{
    // An empty list, or "none" beside another kind, counts as connected.
    return kinds.size() == 1 && kinds.first() == QLatin1String("none")
        ? NetWorkStatus::disconnected
        : NetWorkStatus::connected;
}

void NetWorkUtils::onPlatformChange(const QStringList &kinds)
{
    // Lists are compared, not statuses: a move from wifi to ethernet calls observers again with
    // connected. The first report always passes, as nothing is stored yet.
    if (_lastChange == kinds)
        return;
    _lastChange = kinds;
    _updateConnectionStatus(kinds);
}

void NetWorkUtils::_updateConnectionStatus(const QStringList &kinds)
{
    const NetWorkStatus status = statusOf(kinds);
    // Recorded before the calls, so an observer reading lastKnownStatus() sees the new value.
    _lastKnownStatus = status;
    // A copy: an observer may add or remove observers.
    const auto observers = _observers;
    for (const auto &[id, callback] : observers) {
        if (callback)
            callback(status);
    }
}

QCoro::Task<QStringList> NetWorkUtils::_checkConnectivity()
{
    const ConnectivitySource::Check result = co_await _source->check();
    if (!result.error.isEmpty()) {
        Log::e(QStringLiteral("Couldn't check network status. error: ") + result.error);
        // A failed check counts as offline.
        co_return QStringList{QStringLiteral("none")};
    }
    co_return result.kinds;
}

QCoro::Task<NetWorkStatus> NetWorkUtils::currentConnectionStatus()
{
    const QStringList kinds = co_await _checkConnectivity();
    _lastKnownStatus = statusOf(kinds);
    co_return _lastKnownStatus;
}

void ConnectedStatusCode::setValue(int value)
{
    if (_value == value)
        return;
    _value = value;
    emit valueChanged(value);
}

ConnectedStatusCode &connectedStatusCode()
{
    static ConnectedStatusCode *instance = new ConnectedStatusCode;
    return *instance;
}
