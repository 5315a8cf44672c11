#include "ravlen_mds/util/microtask.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <deque>
#include <exception>

namespace mds {
namespace {

struct Queue {
    std::deque<std::function<void()>> tasks;
    bool scheduled = false;
    bool draining = false;
};

Queue &queue()
{
    static Queue q;
    return q;
}

} // namespace

void Microtasks::post(std::function<void()> task)
{
    Queue &q = queue();
    q.tasks.push_back(std::move(task));
    if (q.scheduled || q.draining)
        return;
    q.scheduled = true;
    QObject *target = QCoreApplication::instance();
    if (!target) {
        q.scheduled = false;
        return;  // no event loop yet: drain() picks it up
    }
    QMetaObject::invokeMethod(target, [] { Microtasks::drain(); }, Qt::QueuedConnection);
}

void Microtasks::drain()
{
    Queue &q = queue();
    q.scheduled = false;
    if (q.draining)
        return;
    q.draining = true;
    while (!q.tasks.empty()) {
        auto task = std::move(q.tasks.front());
        q.tasks.pop_front();
        try {
            task();
        } catch (const std::exception &e) {
            // A listener's fault must not take the others or the event loop down.
            qWarning("exception occurred in a queued task: %s", e.what());
        } catch (...) {
            qWarning("unknown exception occurred in a queued task");
        }
    }
    q.draining = false;
}

bool Microtasks::pending()
{
    return !queue().tasks.empty();
}

} // namespace mds
