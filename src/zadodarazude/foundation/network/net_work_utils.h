#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

enum class NetWorkStatus { connected, disconnected };

// Where the device's connectivity comes from: a list of connection kinds ("wifi", "ethernet",
// "mobile", "other"; exactly ["none"] when offline). The operating system's source in the
// terminal; tests feed states through their own.
class ConnectivitySource : public QObject
{
    Q_OBJECT
public:
    struct Check {
        QStringList kinds;
        QString error;  // set when the platform could not answer
    };

    using QObject::QObject;
    virtual QCoro::Task<Check> check() = 0;

signals:
    void changed(const QStringList &kinds);
};

// QNetworkInformation where a backend loads; without one the device counts as online.
class QtConnectivitySource final : public ConnectivitySource
{
    Q_OBJECT
public:
    explicit QtConnectivitySource(QObject *parent = nullptr);
    QCoro::Task<Check> check() override;
    QStringList kinds() const;

private:
    bool _hasBackend = false;
};

// Watches the device's connectivity and tells observers when it changes; keeps the last known
// status for the HTTP layer's offline-or-unreachable messages. UI thread.
class NetWorkUtils final : public QObject
{
    Q_OBJECT
public:
    using Observer = std::function<void(NetWorkStatus)>;

    // The terminal's one instance, on the operating system's source.
    static NetWorkUtils &instance();
    explicit NetWorkUtils(std::unique_ptr<ConnectivitySource> source, QObject *parent = nullptr);
    ~NetWorkUtils() override;

    // Replaces an observer stored under the same id.
    void addObserver(Observer callback, const QString &id);
    void removeObserver(const QString &id);
    // Asks the platform now and records the answer as the last known status.
    QCoro::Task<NetWorkStatus> currentConnectionStatus();

    static NetWorkStatus lastKnownStatus() { return _lastKnownStatus; }
    // Offline only when the platform names the one kind "none".
    static NetWorkStatus statusOf(const QStringList &kinds);

    // Callers that report a request's failure themselves turn the failure toasts off around it.
    bool showErrorToast = true;

private:
    void onPlatformChange(const QStringList &kinds);
    void _updateConnectionStatus(const QStringList &kinds);
    QCoro::Task<QStringList> _checkConnectivity();

    std::unique_ptr<ConnectivitySource> _source;
    std::vector<std::pair<QString, Observer>> _observers;
    std::optional<QStringList> _lastChange;
    static inline NetWorkStatus _lastKnownStatus = NetWorkStatus::connected;
};

// The terminal's link state as the status bar shows it and the command guard reads it:
// 0 linked (signed in, data flows), 1 broken, 2 anything else. UI thread.
class ConnectedStatusCode final : public QObject
{
    Q_OBJECT
public:
    static constexpr int linked = 0;
    static constexpr int broken = 1;
    static constexpr int other = 2;

    int value() const { return _value; }
    void setValue(int value);

signals:
    void valueChanged(int value);

private:
    int _value = linked;
};

ConnectedStatusCode &connectedStatusCode();
