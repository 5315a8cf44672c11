#include "ravlen_mds/util/microtask.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <deque>
#include <exception>
#include <memory>
#include <vector>

namespace mds {
namespace {

struct Place {
    alignas(std::max_align_t) unsigned char bytes[Microtasks::kTaskBytes];
    Microtasks::Runner runner;
};

// Places come in blocks that never move, so a task runs where it was posted even while the
// tasks it posts take new blocks; emptied blocks are kept for reuse.
constexpr std::size_t kPlacesPerBlock = 32;
struct Block {
    Place places[kPlacesPerBlock];
};

struct Queue {
    std::deque<std::unique_ptr<Block>> blocks;  // the oldest task in the front block
    std::vector<std::unique_ptr<Block>> spare;
    std::size_t head = 0;  // in the front block
    std::size_t tail = 0;  // the next free place in the back block
    std::size_t count = 0;
    bool scheduled = false;
    bool draining = false;

    ~Queue()
    {
        while (count > 0) {
            Place &place = front();
            place.runner(place.bytes, false);
            popFront();
        }
    }
    Place &front() { return blocks.front()->places[head]; }
    void popFront()
    {
        --count;
        if (count == 0) {
            // Back to the start of the one block left in use.
            while (blocks.size() > 1) {
                spare.push_back(std::move(blocks.front()));
                blocks.pop_front();
            }
            head = tail = 0;
        } else if (++head == kPlacesPerBlock) {
            spare.push_back(std::move(blocks.front()));
            blocks.pop_front();
            head = 0;
        }
    }
};

// At namespace scope rather than made on first use: the guard of a function's static cost every
// post and every drain a call and a check. With the quote's levels copied without their empty heap
// vector, the quote stream took 12,313 instead of 12,385 instructions a quote (1,000 a second,
// callgrind, medians of three runs each, the builds taking turns).
Queue g_queue;

Queue &queue()
{
    return g_queue;
}

// Runs the queue when the event loop delivers its plain event. Against a queued call of a functor
// on the application object (a slot object and a meta-call event made and freed each time), about
// 40 instructions less a quote: quote stream 12,381 -> 12,271 against 12,385 -> 12,313 without
// this (main against this build, 1,000 quotes a second, callgrind, medians of three runs each,
// the builds taking turns).
class Drainer final : public QObject
{
public:
    static const QEvent::Type kDrain;
    using QObject::QObject;
    bool event(QEvent *e) override
    {
        if (e->type() != kDrain)
            return QObject::event(e);
        Microtasks::drain();
        return true;
    }
};
const QEvent::Type Drainer::kDrain = QEvent::Type(QEvent::registerEventType());

// One per application object, its child, so it goes with it and the next one gets its own.
QPointer<Drainer> g_drainer;

} // namespace

void *Microtasks::_reserve()
{
    Queue &q = queue();
    if (q.blocks.empty() || q.tail == kPlacesPerBlock) {
        if (q.spare.empty()) {
            q.blocks.push_back(std::make_unique<Block>());
        } else {
            q.blocks.push_back(std::move(q.spare.back()));
            q.spare.pop_back();
        }
        q.tail = 0;
    }
    return q.blocks.back()->places[q.tail].bytes;
}

void Microtasks::_commit(Runner runner)
{
    Queue &q = queue();
    q.blocks.back()->places[q.tail].runner = runner;
    ++q.tail;
    ++q.count;
    if (q.scheduled || q.draining)
        return;
    q.scheduled = true;
    if (!g_drainer) {
        QObject *app = QCoreApplication::instance();
        if (!app) {
            q.scheduled = false;
            return;  // no event loop yet: drain() picks it up
        }
        g_drainer = new Drainer(app);
    }
    QCoreApplication::postEvent(g_drainer.data(), new QEvent(Drainer::kDrain));
}

void Microtasks::drain()
{
    Queue &q = queue();
    q.scheduled = false;
    if (q.draining)
        return;
    q.draining = true;
    while (q.count > 0) {
        // Run in place: tasks posted meanwhile go to later places, and this one is given back
        // only after it ran and was destroyed.
        Place &place = q.front();
        try {
            place.runner(place.bytes, true);
        } catch (const std::exception &e) {
            // A listener's fault must not take the others or the event loop down.
            qWarning("exception occurred in a queued task: %s", e.what());
        } catch (...) {
            qWarning("unknown exception occurred in a queued task");
        }
        q.popFront();
    }
    q.draining = false;
}

bool Microtasks::pending()
{
    return queue().count > 0;
}

} // namespace mds
