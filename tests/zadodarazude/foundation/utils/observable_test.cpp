#include "foundation/utils/observable.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Records which watch was told, in order, into a shared log.
struct Log {
    std::vector<int> told;
    static void note(void *log, int key) { static_cast<Log *>(log)->told.push_back(key); }
};

ObservableWatch watchOf(Log &log, int key)
{
    ObservableWatch watch;
    watch.changed = &Log::note;
    watch.context = &log;
    watch.key = key;
    return watch;
}

TEST(ObservableTest, WatchesAreToldInOrderBeforeTheSignalAndOnlyOfRealChanges)
{
    Observable<QString> text(QStringLiteral("a"));
    Log log;
    ObservableWatch first = watchOf(log, 1);
    ObservableWatch second = watchOf(log, 2);
    text.watch(first);
    text.watch(second);
    std::vector<int> toldWhenSignalled;
    QObject::connect(&text, &ObservableBase::changed, [&] { toldWhenSignalled = log.told; });

    text.set(QStringLiteral("a"));  // the same value tells no one
    EXPECT_TRUE(log.told.empty());
    text.set(QStringLiteral("b"));
    EXPECT_EQ(log.told, (std::vector<int>{1, 2}));
    EXPECT_EQ(toldWhenSignalled, (std::vector<int>{1, 2}));
    text.edit() = QStringLiteral("c");
    text.notify();
    EXPECT_EQ(log.told, (std::vector<int>{1, 2, 1, 2}));

    // Watched again moves to the end; unwatched is told no more.
    text.watch(first);
    ObservableBase::unwatch(second);
    text.set(QStringLiteral("d"));
    EXPECT_EQ(log.told, (std::vector<int>{1, 2, 1, 2, 1}));
    EXPECT_EQ(second.source, nullptr);
    ObservableBase::unwatch(second);  // twice is harmless
}

TEST(ObservableTest, TheSignalReachesReceiversConnectedLaterAndStopsWhenTheyGo)
{
    Observable<int> value(0);
    value.set(1);  // nobody listens: nothing to check but that it does not fail
    {
        QSignalSpy spy(&value, &ObservableBase::changed);
        value.set(2);
        EXPECT_EQ(spy.count(), 1);
    }
    auto receiver = std::make_unique<QObject>();
    int heard = 0;
    const QMetaObject::Connection connection =
        QObject::connect(&value, &ObservableBase::changed, receiver.get(), [&] { ++heard; });
    auto other = std::make_unique<QObject>();
    int otherHeard = 0;
    QObject::connect(&value, &ObservableBase::changed, other.get(), [&] { ++otherHeard; });
    value.set(3);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(otherHeard, 1);
    // One receiver leaving keeps the signal for the other.
    QObject::disconnect(connection);
    value.set(4);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(otherHeard, 2);
    other.reset();
    value.set(5);
    EXPECT_EQ(otherHeard, 2);
    // A receiver connected after all had gone hears again.
    QObject::connect(&value, &ObservableBase::changed, receiver.get(), [&] { ++heard; });
    value.set(6);
    EXPECT_EQ(heard, 2);
    // So does one after a disconnect from every signal at once.
    QObject::disconnect(&value, nullptr, receiver.get(), nullptr);
    value.set(7);
    EXPECT_EQ(heard, 2);
    QObject::connect(&value, &ObservableBase::changed, receiver.get(), [&] { ++heard; });
    value.set(8);
    EXPECT_EQ(heard, 3);
}

TEST(ObservableTest, AnObservableGoingFirstUnlinksItsWatches)
{
    Log log;
    ObservableWatch watch = watchOf(log, 1);
    {
        Observable<int> value(0);
        value.watch(watch);
        EXPECT_EQ(watch.source, &value);
    }
    EXPECT_EQ(watch.source, nullptr);
    ObservableBase::unwatch(watch);
}

} // namespace
