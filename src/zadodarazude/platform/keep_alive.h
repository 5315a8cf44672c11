#pragma once

#include "foundation/utils/context_slot.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <memory>
#include <mutex>
#include <stdexcept>

// What the background fetch scheduler is asked for: one task.
struct BackgroundFetchTaskConfig
{
    QString taskId;
    qint64 delayMs = 0;
    bool periodic = false;
    bool requiresNetwork = false;
    bool startOnBoot = false;
    bool enableHeadless = false;
};

// The scheduler's own refusal; other errors of a scheduler are faults and pass through.
class BackgroundFetchException final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The operating system's background fetch scheduler. None exists on the Windows desktop, so
// the composition leaves it empty on purpose and filled() is null outside tests.
class BackgroundFetchScheduler : public ContextSlot<BackgroundFetchScheduler>
{
public:
    virtual ~BackgroundFetchScheduler() = default;
    virtual QString customTaskPrefix() const = 0;
    virtual QString defaultFetchTaskId() const = 0;
    virtual QCoro::Task<bool> scheduleTask(BackgroundFetchTaskConfig config) = 0;
    virtual void finish(const QString &taskId) = 0;
};

// The one-shot background fetch task that re-arms itself from its own handler. The terminal
// only calls initPlatformState(), which configures nothing here. Static; UI thread.
class KeepAliveFromBackgroundFetch final
{
public:
    KeepAliveFromBackgroundFetch() = delete;

    static constexpr qint64 kDelayMs = 5000;

    struct HeadlessEvent {
        QString taskId;
        bool timeout = false;
    };

    static QCoro::Task<> initPlatformState();
    // The scheduler's answer, or false on its refusal (or when there is no scheduler).
    static QCoro::Task<bool> scheduleTask();
    static QCoro::Task<> _backgroundFetchHeadlessTask(HeadlessEvent event);
};

class ReceivePort;

// The sending end of a port: may be used from any thread; a message to a port that is gone
// is dropped.
class SendPort final
{
public:
    int number() const { return _number; }
    void send(const Json &message);

private:
    friend class ReceivePort;
    explicit SendPort(ReceivePort *receiver, int number) : _receiver(receiver), _number(number) {}
    std::mutex _mutex;
    ReceivePort *_receiver;  // guarded by _mutex; cleared when the receiver dies
    const int _number;
};

// The receiving end of a port: lives on the UI thread; messages sent from another thread
// arrive through the UI thread's event loop.
class ReceivePort final : public QObject
{
    Q_OBJECT
public:
    explicit ReceivePort(QObject *parent = nullptr);
    ~ReceivePort() override;
    int number() const { return _sendPort->number(); }
    std::shared_ptr<SendPort> sendPort() const { return _sendPort; }

signals:
    void received(const QString &message);

private:
    friend class SendPort;
    std::shared_ptr<SendPort> _sendPort;
};

// Messages the UI thread every 15 seconds from a thread of its own so that it checks its
// state. Nothing in the terminal starts it; it shares no memory with the UI thread but the
// port.
class BackgroundWorkerTask final
{
public:
    static constexpr qint64 kPeriodMs = 15'000;

    // Runs the worker's loop body in the calling thread: the debug line and the periodic timer
    // from timers; the timer lives as long as the returned handle.
    static std::unique_ptr<mds::Timer> periodicEntry(std::shared_ptr<SendPort> port, mds::TimerFactory &timers);

    // Starts the worker on a new thread with the system clock; stop() or destruction ends it.
    explicit BackgroundWorkerTask(std::shared_ptr<SendPort> port);
    ~BackgroundWorkerTask();
    void stop();

private:
    std::unique_ptr<QThread> _thread;
};
