#include "support/spin.h"

#include <ravlen_mds/util/async_mutex.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/event_bus.h>
#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/microtask.h>

#include <QCoroTask>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace mds;

TEST(Json, KeepsInsertionOrderAndNumberKinds)
{
    Json j;
    j["MT"] = "Login";
    j["acct"] = "1001";
    j["qty"] = 1;
    j["px"] = 1.0;
    EXPECT_EQ(j.dump(), R"({"MT":"Login","acct":"1001","qty":1,"px":1.0})");
    EXPECT_TRUE(Json::parse(R"({"a":1})")["a"].is_number_integer());
    EXPECT_TRUE(Json::parse(R"({"a":1.0})")["a"].is_number_float());
}

TEST(ManualClock, FiresDueTimersInDueThenStartOrder)
{
    ManualClock clock;
    std::vector<std::string> fired;
    auto a = clock.createTimer([&] { fired.push_back("a@" + std::to_string(clock.nowMs() % 100000)); }, true);
    auto b = clock.createTimer([&] { fired.push_back("b"); }, true);
    auto c = clock.createTimer([&] { fired.push_back("c"); }, true);
    const qint64 start = clock.nowMs();
    a->start(30);
    b->start(10);
    c->start(30);
    clock.advance(29);
    EXPECT_EQ(fired, std::vector<std::string>{"b"});
    clock.advance(1);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[1], "a@" + std::to_string((start + 30) % 100000));
    EXPECT_EQ(fired[2], "c");
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(ManualClock, PeriodicTimerRepeatsAndCanStopOrDieInItsCallback)
{
    ManualClock clock;
    int ticks = 0;
    std::unique_ptr<Timer> periodic;
    periodic = clock.createTimer([&] {
        if (++ticks == 3)
            periodic.reset();  // destroying itself from inside the callback
    }, false);
    periodic->start(1000);
    clock.advance(10000);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(clock.activeTimers(), 0);

    int restarts = 0;
    std::unique_ptr<Timer> retry = clock.createTimer([&] {
        if (++restarts < 4)
            retry->start(200 * restarts);  // back-off: 200, 400, 600
    }, true);
    retry->start(100);
    clock.advance(100 + 200 + 400 + 600);
    EXPECT_EQ(restarts, 4);
}

// A test's clock may go before the objects whose timers it made (a connection torn down after
// the test body): every such timer, armed or not, must then be inert, not reach into the gone
// clock (which corrupted the heap when a stopped timer was stopped again in a destructor).
TEST(ManualClock, TimersOutlivingTheirClockAreInert)
{
    int fired = 0;
    std::vector<std::unique_ptr<Timer>> timers;
    {
        ManualClock gone;
        timers.push_back(gone.createTimer([&] { ++fired; }, true));   // never started
        timers.push_back(gone.createTimer([&] { ++fired; }, true));   // started, then stopped
        timers.back()->start(10);
        timers.back()->stop();
        timers.push_back(gone.createTimer([&] { ++fired; }, true));   // fired already
        timers.back()->start(10);
        timers.push_back(gone.createTimer([&] { ++fired; }, false));  // still armed
        timers.back()->start(10);
        gone.advance(15);
        timers[2]->stop();
    }
    EXPECT_EQ(fired, 2);
    // A clock made now most likely takes the gone one's memory: a timer still pointing there
    // would arm itself in it.
    auto next = std::make_unique<ManualClock>();
    for (const auto &timer : timers) {
        timer->start(5);
        EXPECT_FALSE(timer->isActive());
        timer->stop();
    }
    EXPECT_EQ(next->activeTimers(), 0);
    next->advance(100);
    EXPECT_EQ(fired, 2);
    timers.clear();
    EXPECT_EQ(next->activeTimers(), 0);
}

namespace {
QCoro::Task<int> waitThenReturn(Clock &clock, int value, qint64 ms)
{
    co_await clock.delay(ms);
    co_return value;
}
} // namespace

TEST(ManualClock, DelayResumesACoroutineOnlyWhenTimeMoves)
{
    ManualClock clock;
    int result = 0;
    auto task = waitThenReturn(clock, 7, 500).then([&](int v) { result = v; });
    clock.advance(499);
    EXPECT_EQ(result, 0);
    clock.advance(1);
    EXPECT_EQ(result, 7);
}

struct Quote {
    std::string symbol;
};
struct Named {
    std::string name;
};

TEST(EventBus, DeliversAfterTheFiringCodeInFiringOrderPerType)
{
    EventBus bus;
    std::vector<std::string> seen;
    auto s1 = bus.subscribe<Quote>(nullptr, [&](const Quote &q) { seen.push_back("1:" + q.symbol); });
    auto s2 = bus.subscribe<Quote>(nullptr, [&](const Quote &q) { seen.push_back("2:" + q.symbol); });
    auto s3 = bus.subscribe<Named>(nullptr, [&](const Named &n) { seen.push_back("n:" + n.name); });

    bus.fire(Quote{"EURUSD"});
    bus.fire(Named{"login"});
    bus.fire(Quote{"USDJPY"});
    EXPECT_TRUE(seen.empty()) << "listeners must not run inside fire()";
    testsupport::drainEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"1:EURUSD", "2:EURUSD", "n:login", "1:USDJPY", "2:USDJPY"}));
}

TEST(EventBus, CancelledSubscriptionsAndDeadContextsHearNothing)
{
    EventBus bus;
    int heard = 0;
    auto context = std::make_unique<QObject>();
    auto withContext = bus.subscribe<Quote>(context.get(), [&](const Quote &) { ++heard; });
    auto cancelled = bus.subscribe<Quote>(nullptr, [&](const Quote &) { heard += 100; });

    bus.fire(Quote{"A"});
    cancelled.cancel();  // after firing, before delivery
    context.reset();
    testsupport::drainEvents();
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(bus.listenerCount<Quote>(), 1);  // the context listener goes with its subscription
}

TEST(EventBus, AThrowingListenerDoesNotStopTheOthers)
{
    EventBus bus;
    int heard = 0;
    auto bad = bus.subscribe<Quote>(nullptr, [](const Quote &) { throw std::runtime_error("boom"); });
    auto good = bus.subscribe<Quote>(nullptr, [&](const Quote &) { ++heard; });
    bus.fire(Quote{"A"});
    bus.fire(Quote{"B"});
    testsupport::drainEvents();
    EXPECT_EQ(heard, 2);
}

// One listener takes a shorter way than several; both must hear the value as fired, and
// only if still subscribed with a live context at delivery. A move-only event is delivered too.
TEST(EventBus, ALoneListenerHearsTheFiredValueOnlyWhileSubscribed)
{
    struct Case {
        const char *name;
        int listeners;
        bool cancelFirst, dropContext;
        int expected;  // sum of what the listeners heard
    };
    const Case cases[] = {
        {"lone", 1, false, false, 1},
        {"lone, cancelled after firing", 1, true, false, 0},
        {"lone, context gone after firing", 1, false, true, 0},
        {"two", 2, false, false, 2},
        {"two, first cancelled", 2, true, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventBus bus;
        int heard = 0;
        std::vector<std::string> seen;
        auto context = std::make_unique<QObject>();
        std::vector<EventBus::Subscription> subs;
        for (int i = 0; i < c.listeners; ++i)
            subs.push_back(bus.subscribe<Quote>(i == 0 ? context.get() : nullptr, [&](const Quote &q) {
                ++heard;
                seen.push_back(q.symbol);
            }));
        Quote quote{"EURUSD"};
        bus.fire(quote);
        quote.symbol = "USDJPY";  // the listeners hear the value as it was fired
        auto late = bus.subscribe<Quote>(nullptr, [&](const Quote &) { heard += 100; });
        if (c.cancelFirst)
            subs.front().cancel();
        if (c.dropContext)
            context.reset();
        testsupport::drainEvents();
        EXPECT_EQ(heard, c.expected);
        EXPECT_EQ(seen, std::vector<std::string>(std::size_t(c.expected), "EURUSD"));
    }

    struct Owned {
        std::unique_ptr<int> value;
    };
    for (const int listeners : {1, 2}) {
        EventBus bus;
        int sum = 0;
        std::vector<EventBus::Subscription> subs;
        for (int i = 0; i < listeners; ++i)
            subs.push_back(bus.subscribe<Owned>(nullptr, [&](const Owned &o) { sum += *o.value; }));
        bus.fire(Owned{std::make_unique<int>(7)});
        testsupport::drainEvents();
        EXPECT_EQ(sum, 7 * listeners);
    }
}

// Events fired while the listeners stay the same share one list of them; every subscription
// and cancellation between firings must still decide who hears which event, also one made by
// a listener while it hears an event.
TEST(EventBus, EachEventGoesToTheListenersOfItsFiringAcrossChanges)
{
    EventBus bus;
    std::vector<std::string> seen;
    std::vector<EventBus::Subscription> subs;
    const auto listen = [&](const std::string &name) {
        subs.push_back(bus.subscribe<Quote>(nullptr, [&seen, name](const Quote &q) { seen.push_back(name + q.symbol); }));
    };
    listen("1:");
    listen("2:");
    bus.fire(Quote{"A"});
    bus.fire(Quote{"B"});
    listen("3:");
    bus.fire(Quote{"C"});
    subs[0].cancel();  // before delivery: hears none of A, B, C
    bus.fire(Quote{"D"});
    listen("4:");
    subs[3].cancel();  // subscribed and gone between two firings
    bus.fire(Quote{"E"});
    testsupport::drainEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"2:A", "2:B", "2:C", "3:C", "2:D", "3:D", "2:E", "3:E"}));

    seen.clear();
    auto adder = bus.subscribe<Named>(nullptr, [&](const Named &) {
        listen("5:");
        bus.fire(Quote{"G"});
    });
    bus.fire(Quote{"F"});
    bus.fire(Named{"add"});
    testsupport::drainEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"2:F", "3:F", "2:G", "3:G", "5:G"}));
    EXPECT_EQ(bus.listenerCount<Quote>(), 3);
}

// Queued events keep the listeners of their firing alive until delivered; that must never make a
// listener hear an event after it left, after its bus is gone, or lose it when one leaves mid-way.
TEST(EventBus, QueuedEventsReachNoListenerThatLeftOrWhoseBusIsGone)
{
    int heard = 0;
    {
        auto bus = std::make_unique<EventBus>();
        auto sub = bus->subscribe<Quote>(nullptr, [&](const Quote &) { ++heard; });
        bus->fire(Quote{"A"});
        bus.reset();  // the subscription outlives its bus
        testsupport::drainEvents();
        EXPECT_EQ(heard, 0);
    }

    EventBus bus;
    std::vector<std::string> seen;
    EventBus::Subscription first, second;
    first = bus.subscribe<Quote>(nullptr, [&](const Quote &q) {
        seen.push_back("1:" + q.symbol);
        first.cancel();  // leaves while it runs
        second.cancel();
    });
    second = bus.subscribe<Quote>(nullptr, [&](const Quote &q) { seen.push_back("2:" + q.symbol); });
    auto third = bus.subscribe<Quote>(nullptr, [&](const Quote &q) { seen.push_back("3:" + q.symbol); });
    bus.fire(Quote{"A"});
    bus.fire(Quote{"B"});
    testsupport::drainEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"1:A", "3:A", "3:B"}));
    EXPECT_EQ(bus.listenerCount<Quote>(), 1);
}

namespace {
QCoro::Task<> holdLock(AsyncMutex &mutex, Clock &clock, std::vector<int> &order, int id)
{
    auto guard = co_await mutex.lock();
    order.push_back(id);
    co_await clock.delay(10);
    order.push_back(-id);
}
} // namespace

TEST(AsyncMutex, HandsTheLockOverInArrivalOrder)
{
    ManualClock clock;
    AsyncMutex mutex;
    std::vector<int> order;
    std::vector<QCoro::Task<>> tasks;
    for (int id = 1; id <= 3; ++id)
        tasks.push_back(holdLock(mutex, clock, order, id));
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(mutex.waiting(), 2);
    for (int i = 0; i < 3; ++i) {
        clock.advance(10);
        testsupport::drainEvents();
    }
    EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2, 3, -3}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(Microtasks, RunInPostOrderIncludingTasksPostedWhileDraining)
{
    std::vector<int> order;
    Microtasks::post([&] {
        order.push_back(1);
        Microtasks::post([&] { order.push_back(3); });
    });
    Microtasks::post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    testsupport::drainEvents();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Tasks are kept in place in blocks of queue places, or in a std::function when too large; a
// long drain crosses blocks while its tasks post more, and a throwing task is destroyed like
// the others. Every task runs once in post order and everything it holds is released once.
TEST(Microtasks, KeepOrderAndReleaseEachTaskOnceAcrossBlocksSizesAndThrows)
{
    struct Held {
        int *released;
        explicit Held(int *r) : released(r) {}
        Held(const Held &) = delete;
        ~Held() { ++*released; }
    };
    struct Large {
        unsigned char bytes[Microtasks::kTaskBytes + 1] = {};
    };
    for (int round = 0; round < 2; ++round) {  // the second round reuses the emptied blocks
        SCOPED_TRACE(round);
        std::vector<int> order;
        int released = 0;
        int posted = 0;
        const int n = 150;
        for (int i = 0; i < n; ++i) {
            auto held = std::make_shared<Held>(&released);
            ++posted;
            if (i % 7 == 3) {
                Microtasks::post([&order, held, i, large = Large()] {
                    order.push_back(i);
                    (void)large;
                });
            } else if (i % 11 == 5) {
                Microtasks::post([&order, held, i] {
                    order.push_back(i);
                    throw std::runtime_error("a failing listener");
                });
            } else {
                Microtasks::post([&order, &posted, &released, held, i] {
                    order.push_back(i);
                    if (i % 5 == 0) {
                        ++posted;
                        Microtasks::post([&order, held2 = std::make_shared<Held>(&released), i] {
                            order.push_back(1000 + i);
                        });
                    }
                });
            }
        }
        EXPECT_TRUE(Microtasks::pending());
        EXPECT_EQ(released, 0);
        testsupport::drainEvents();
        EXPECT_FALSE(Microtasks::pending());
        std::vector<int> expected;
        for (int i = 0; i < n; ++i)
            expected.push_back(i);
        for (int i = 0; i < n; ++i)
            if (i % 7 != 3 && i % 11 != 5 && i % 5 == 0)
                expected.push_back(1000 + i);
        EXPECT_EQ(order, expected);
        EXPECT_EQ(released, posted);
    }
}
