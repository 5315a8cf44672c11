/*
 * Holds two independent ways to keep the application active. One asks a background fetch scheduler
 * for a one-shot task and handles its events. The other runs a repeating timer on a worker thread,
 * whose messages go through a SendPort to the ReceivePort and emerge as a signal on the receiver's
 * thread.
 */
#include "keep_alive.h"

#include "foundation/utils/log.h"

#include <QAtomicInt>
#include <QEventLoop>
#include <QMetaObject>

namespace {
// Relaxed increments suffice since only uniqueness matters. Numbering starts at 1, which leaves 0
// for the worker's log line when it has no port.
QAtomicInt nextPortNumber(1);
const QString kWorkerName = QStringLiteral("BackgroundWorkerTask");
const QString kTimerLabel = QStringLiteral("Timer.periodic#");
} // namespace

QCoro::Task<> KeepAliveFromBackgroundFetch::initPlatformState()
{
    co_return;
}

QCoro::Task<bool> KeepAliveFromBackgroundFetch::scheduleTask()
{
    BackgroundFetchScheduler *const target = BackgroundFetchScheduler::filled();
    if (!target) {
        Log::e(QStringLiteral("[BackgroundFetch] scheduleTask: no background fetch scheduler on this platform"));
        co_return false;
    }
    BackgroundFetchTaskConfig config;
    config.taskId = target->customTaskPrefix() + QStringLiteral("j7");
    config.delayMs = kDelayMs;
    // The task fires once; any repetition comes from the headless handler scheduling it again.
    config.periodic = false;
    config.requiresNetwork = false;
    config.enableHeadless = true;
    try {
        const bool answer = co_await target->scheduleTask(config);
        Log::d(QStringLiteral("[BackgroundFetch] scheduleTask: %1, periodic=false, delay=%2, taskId=%3, "
                              "handler=_backgroundFetchHeadlessTask")
                   .arg(answer ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(kDelayMs)
                   .arg(config.taskId));
        co_return answer;
    } catch (const BackgroundFetchException &e) {
        Log::e(QStringLiteral("[BackgroundFetch] scheduleTask failed, taskId=") + config.taskId,
               QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<> KeepAliveFromBackgroundFetch::_backgroundFetchHeadlessTask(HeadlessEvent event)
{
    BackgroundFetchScheduler *const target = BackgroundFetchScheduler::filled();
    if (event.timeout) {
        Log::d(QStringLiteral("[BackgroundFetch] headless task timed out: ") + event.taskId);
    } else {
        Log::d(QStringLiteral("[BackgroundFetch] headless task received: ") + event.taskId);
        // Only an event with the default fetch id schedules the custom task; a timed-out event
        // never does.
        if (target && event.taskId == target->defaultFetchTaskId())
            co_await scheduleTask();
    }
    // The finish call comes after the scheduling has been awaited, and timed-out events are
    // finished as well.
    if (target)
        target->finish(event.taskId);
}

// --- ports and the worker ---

ReceivePort::ReceivePort(QObject *parent)
    : QObject(parent), _sendPort(new SendPort(this, nextPortNumber.fetchAndAddRelaxed(1)))
{
}

ReceivePort::~ReceivePort()
{
    // The lock waits for a send() in progress. The SendPort may outlive this object through its
    // shared_ptr, so the pointer must be cleared for later sends to drop their messages.
    const std::lock_guard lock(_sendPort->_mutex);
    _sendPort->_receiver = nullptr;
}

void SendPort::send(const Json &message)
{
    // Text crosses the thread; no Json is shared between the threads.
    const QString text = QString::fromStdString(message.dump());
    // Posting under the lock: the receiver cannot die between the check and the post.
    const std::lock_guard lock(_mutex);
    // Using the receiver as context runs the lambda on its thread and discards it if the receiver
    // is destroyed first.
    if (ReceivePort *receiver = _receiver)
        QMetaObject::invokeMethod(receiver, [receiver, text] { emit receiver->received(text); }, Qt::QueuedConnection);
}

std::unique_ptr<mds::Timer> BackgroundWorkerTask::periodicEntry(std::shared_ptr<SendPort> port, mds::TimerFactory &timers)
{
    const int number = port ? port->number() : 0;
    Log::d(QStringLiteral("[BackgroundWorkerTask] port %1: messaging the UI thread every 15 s").arg(number));
    // With port 3 each tick sends taskId "BackgroundWorkerTask" and frm "Timer.periodic#3".
    // Without a port the timer still runs but sends nothing.
    auto timer = timers.createTimer(
        [port, number] {
            if (port)
                port->send(Json{{"taskId", kWorkerName.toStdString()},
                                {"frm", (kTimerLabel + QString::number(number)).toStdString()}});
        },
        false);
    timer->start(kPeriodMs);
    return timer;
}

BackgroundWorkerTask::BackgroundWorkerTask(std::shared_ptr<SendPort> port)
{
    // The lambda copies the port and does not capture this. The timer is declared after the clock,
    // so it is destroyed first, on the same thread.
    _thread.reset(QThread::create([port] {
        mds::SystemClock clock;  // its timers belong to the worker's thread
        const auto timer = periodicEntry(port, clock);
        QEventLoop loop;  // the worker's own loop; QThread::quit ends it
        loop.exec();
    }));
    _thread->start();
}

BackgroundWorkerTask::~BackgroundWorkerTask()
{
    // Destroying a QThread that is still running aborts the process, so the thread is ended here.
    stop();
}

void BackgroundWorkerTask::stop()
{
    if (_thread && _thread->isRunning()) {
        _thread->quit();
        // Blocks the caller until the worker has left its loop, so it must not be called from the
        // worker itself. A repeated stop() does nothing.
        _thread->wait();
    }
}
