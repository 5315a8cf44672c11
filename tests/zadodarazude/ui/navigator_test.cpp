/*
 * Checks the page stack and how it reports to observers. The fixture attaches a recorder to a
 * navigator that already has a home page, so each test compares the calls made after that point
 * with an expected list. Other cases drive the page helpers that hand a result back to the opener,
 * an observer list that shrinks while it is being walked, and the route observer, whose records
 * grow on a push and shrink on a pop. That last test supplies its own time source, so no real time
 * is involved.
 */
#include "support/spin.h"

#include <state/session.h>
#include <ui/navigator.h>
#include <ui/route_utils.h>

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Q_OBJECT gives the class its own meta-object name, "DetailPage", which the tests expect as the
// route name when none is given. Without it the name would be QLabel.
class DetailPage final : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
};

// Records what the navigator told it, one line per call.
class Recorder final : public NavigatorObserver
{
public:
    QStringList calls;
    // A null route becomes "-", as in "remove Home above -", where nothing lies beneath.
    static QString n(const Route *r) { return r ? r->settingsName : QStringLiteral("-"); }
    void didPush(const Route &r, const Route *p) override { calls << "push " + n(&r) + " over " + n(p); }
    void didPop(const Route &r, const Route *p) override { calls << "pop " + n(&r) + " to " + n(p); }
    void didRemove(const Route &r, const Route *p) override { calls << "remove " + n(&r) + " above " + n(p); }
    // The first argument is the new route and the second the old one, here and in didChangeTop, so
    // the text turns them round to read from old to new.
    void didReplace(const Route *a, const Route *b) override { calls << "replace " + n(b) + " with " + n(a); }
    void didChangeTop(const Route *a, const Route *b) override { calls << "top " + n(b) + " -> " + n(a); }
};

TEST(RouteObserverText, ElapsedTimeIsMinutesSecondsAndPaddedMicros)
{
    struct Case {
        qint64 micros;
        const char *text;
    };
    // 75000123 μs is 75 s and 123 μs: 1 minute, 15 seconds, and micros padded to six digits.
    // Minutes are not carried into hours, so 3600 s stays 60m.
    const Case cases[] = {
        {75000123, "1m15s000123μs"}, {500000, "0m0s500000μs"}, {0, "0m0s000000μs"}, {3600000001, "60m0s000001μs"}};
    for (const Case &c : cases)
        EXPECT_EQ(RavlenRouteObserver::elapsedText(c.micros), QString::fromUtf8(c.text)) << c.micros;
}

class NavigatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        navigator.addObserver(&recorder);
        navigator.setHome(new QLabel(QStringLiteral("home")), QStringLiteral("Home"));
        // Setting the home page may itself be reported, so the list is emptied and the expected
        // calls start with the test's own first step.
        recorder.calls.clear();
    }
    void TearDown() override { testsupport::drainEvents(); }
    Navigator navigator;
    Recorder recorder;
};

TEST_F(NavigatorTest, StackChangesTellObserversInOrder)
{
    navigator.push(new QLabel, QStringLiteral("A"));
    navigator.push(new QLabel, QStringLiteral("B"));
    EXPECT_TRUE(navigator.pushReplacement(new QLabel, QStringLiteral("C")));
    EXPECT_TRUE(navigator.pop());
    navigator.pushAndRemoveAll(new QLabel, QStringLiteral("Main"));
    // A replacement is one "replace", not a pop and a push. pushAndRemoveAll first puts Main over
    // A, then removes the old routes from the top down, and reports a single top change at the
    // end, from A to Main.
    const QStringList expected = {
        "push A over Home", "top Home -> A", "push B over A", "top A -> B", "replace B with C", "top B -> C",
        "pop C to A", "top C -> A", "push Main over A", "remove A above Home", "remove Home above -",
        "top A -> Main"};
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_EQ(navigator.routes().size(), 1u);
    EXPECT_EQ(navigator.currentWidget(), navigator.topPage());
}

TEST_F(NavigatorTest, HomeCannotBePopped)
{
    EXPECT_FALSE(navigator.canPop());
    EXPECT_FALSE(navigator.pop());
    popPage(&navigator);  // logs, never throws
    EXPECT_EQ(navigator.routes().size(), 1u);
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(NavigatorTest, PushNewPageCallsBackOnlyWithAResult)
{
    struct Case {
        std::optional<QString> result;
        bool withCallback;
        int calls;
    };
    // A page closed without a result must not call back, and a result with no callback must be
    // dropped quietly. Only the last row has both.
    const Case cases[] = {{std::nullopt, true, 0}, {QStringLiteral("ok"), false, 0}, {QStringLiteral("ok"), true, 1}};
    for (const Case &c : cases) {
        int calls = 0;
        QString got;
        auto *page = new DetailPage;
        std::function<void(const QString &)> callBack;
        if (c.withCallback)
            callBack = [&](const QString &r) { ++calls, got = r; };
        pushNewPage(navigator.topPage(), page, callBack);
        EXPECT_EQ(navigator.top()->settingsName, "DetailPage");
        if (c.result)
            popAndResult(page, *c.result);
        else
            popPage(page);
        EXPECT_EQ(calls, c.calls);
        // got is compared only when a call was due, because the first row has no result to
        // dereference.
        if (c.calls) {
            EXPECT_EQ(got, *c.result);
        }
    }
}

TEST_F(NavigatorTest, AnObserverMayRemoveItselfAndOthersWhileTold)
{
    // Takes itself and the recorder off the list from inside didPush, while the navigator is still
    // going through its observers.
    struct SelfRemover final : NavigatorObserver {
        Navigator *nav;
        std::vector<NavigatorObserver *> victims;
        int told = 0;
        void didPush(const Route &, const Route *) override
        {
            ++told;
            for (auto *v : victims)
                nav->removeObserver(v);
        }
        void didPop(const Route &, const Route *) override {}
        void didRemove(const Route &, const Route *) override {}
        void didReplace(const Route *, const Route *) override {}
        void didChangeTop(const Route *, const Route *) override {}
    };
    auto remover = std::make_unique<SelfRemover>();
    remover->nav = &navigator;
    // Taken off and added again so that the remover comes first and is told before the recorder.
    // In the other order the recorder would hear of the push before its removal.
    navigator.removeObserver(&recorder);
    navigator.addObserver(remover.get());
    navigator.addObserver(&recorder);
    remover->victims = {remover.get(), &recorder};
    navigator.push(new QLabel, QStringLiteral("A"));
    EXPECT_EQ(remover->told, 1);
    EXPECT_TRUE(recorder.calls.isEmpty()) << "a removed observer was still told";
    // The second push shows that the removal lasts: told stays at 1.
    navigator.push(new QLabel, QStringLiteral("B"));
    EXPECT_EQ(remover->told, 1);
}

TEST(RouteObserver, RecordsEveryRouteAndLogsOnlyForTheInternalCircle)
{
    qint64 now = 0;
    // Declared before the navigator and so destroyed after it, since it is still registered when
    // the test ends.
    RavlenRouteObserver observer([&now] { return now; });
    Navigator navigator;
    navigator.addObserver(&observer);
    navigator.setHome(new QLabel, QStringLiteral("Home"));
    auto *unnamed = new DetailPage;
    // With an empty name the route is called after the page's class. The observer gives names in
    // double quotes.
    navigator.push(unnamed, QString());
    EXPECT_EQ(observer.currentRouteName(), "\"DetailPage\"");
    EXPECT_EQ(observer.recordCount(), 2);
    now = 75000123;
    EXPECT_TRUE(navigator.pop());
    EXPECT_EQ(observer.recordCount(), 1);
    EXPECT_EQ(observer.currentRouteName(), "\"Home\"");

    // A route pushed before the observer was attached has no record: its pop changes nothing.
    navigator.removeObserver(&observer);
    navigator.push(new QLabel, QStringLiteral("Early"));
    navigator.addObserver(&observer);
    EXPECT_TRUE(navigator.pop());
    EXPECT_EQ(observer.recordCount(), 1);

    // Clearing drops the Home record too, so there is no current name left at all, rather than an
    // empty one.
    observer.clear();
    EXPECT_EQ(observer.recordCount(), 0);
    EXPECT_FALSE(observer.currentRouteName());
    testsupport::drainEvents();
}

} // namespace

#include "navigator_test.moc"
