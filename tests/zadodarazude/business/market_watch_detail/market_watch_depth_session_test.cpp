#include "e2e/market_watch_session.h"
#include "app/app_context.h"

#include "platform/app_activity.h"
#include "business/market_watch_detail/widgets/market_watch_depth_widget.h"
#include "ui/frame_clock.h"

#include <QDateTime>

#include <map>

using testsupport::spinUntil;

namespace {

// The window's returns to the foreground, as the application reports them.
class WindowReturns final : public AppActivity
{
public:
    // As the application's own: a listener for the background only (the chart page's drawings)
    // has nothing to run on the return.
    void listen(const QString &id, std::function<void(int)> onActive, std::function<void()>) override
    {
        if (onActive)
            listeners[id] = std::move(onActive);
    }
    void stopListening(const QString &id) override { listeners.erase(id); }
    void forgetAll() override { listeners.clear(); }
    std::map<QString, std::function<void(int)>> listeners;
};

// The depth view fed by the simulated server's level-2 stream after a real sign-in; the depth
// subscription's timers on the test clock.
class MarketWatchDepthSessionTest : public mwsession::SignedInMarket
{
protected:
    WindowReturns returns;
    AppContext::Replacement<AppActivity> replaced = AppContext::replaceForTest<AppActivity>(returns);
    std::map<QString, std::function<void(int)>> &listeners = returns.listeners;
    void SetUp() override
    {
        startWithLists();
        if (HasFatalFailure())
            return;
        symbolA = market->symbols()[0].code;
        // The window's expanded row is collapsed, as the user does: its depth view goes, and the
        // one depth subscription is this test's view's.
        if (vm->expandSymbol)
            vm->closeSymbol(vm->expandSymbol);
        testsupport::drainEvents();
        // Two bid levels and four ask levels on every tick, while the stream is on.
        server->setDepthSource([this](const QString &code) -> std::optional<Json> {
            if (!streaming || code != symbolA)
                return std::nullopt;
            const auto level = [](double price, double size) { return Json{{"p", price}, {"s", size}, {"m", "LP1"}}; };
            const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HH:mm:ss.zzz"));
            return Json{{"MT", "MD"},
                        {"MD",
                         {{"s", code.toStdString()},
                          {"b", Json::array({level(1.1, 100000), level(1.0999, 200000)})},
                          {"a", Json::array({level(1.1001, 100000), level(1.1002, 200000), level(1.1003, 300000),
                                             level(1.1004, 400000)})},
                          {"t", now.toStdString()}}},
                        {"lastMsg", true}};
        });
        clock.install();
    }
    void finishTest() override
    {
        view.reset();
    }
    // The foreground listeners as the application runs them after minutes in the background.
    void returnAfter(int minutes)
    {
        const auto copy = listeners;
        for (const auto &[id, listener] : copy)
            listener(minutes);
    }
    // The rows the view shows once a frame has taken the books received.
    int shownRows()
    {
        FrameClock::instance().runFrame();
        return view->state().rows();
    }
    int requestsOf(bool subscribe) const
    {
        int count = 0;
        for (const auto &[name, sub] : level2Requests())
            count += name == symbolA && sub == subscribe ? 1 : 0;
        return count;
    }

    mds::ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
    QString symbolA;
    bool streaming = true;
    std::unique_ptr<MarketWatchDepthWidget> view;
};

} // namespace

TEST_F(MarketWatchDepthSessionTest, TheStreamedBookIsFiveRowsTallAndStaleDepthIsRenewedAfterMinutesAway)
{
    if (HasFatalFailure())
        return;
    // The sign-in's own screens listen too; the view adds one listener.
    const std::size_t before = listeners.size();
    view = std::make_unique<MarketWatchDepthWidget>(symbolMap().value(symbolA));
    view->resize(360, 200);
    ASSERT_EQ(listeners.size(), before + 1);
    ASSERT_TRUE(spinUntil([&] { return shownRows() == 4; }, 10000)) << "the level-2 stream fills the view";
    const DepthViewStyle style = DepthViewStyle::fromSkin();
    EXPECT_EQ(view->height(), int(std::lround(style.rowHeight * 5)) + int(std::lround(style.footerHeight)));
    EXPECT_EQ(requestsOf(true), 1);

    // Back after two minutes with depth 10 s old: nothing to renew.
    streaming = false;
    ASSERT_TRUE(mwsession::socketRoundTrip()) << "the depth already on its way is in";
    clock.advance(10000);
    returnAfter(2);
    ASSERT_TRUE(mwsession::socketRoundTrip()) << "a withdrawal would be at the server by now";
    EXPECT_EQ(requestsOf(false), 0);

    // Back after less than a minute with stale depth: nothing either.
    clock.advance(1000);
    returnAfter(0);
    ASSERT_TRUE(mwsession::socketRoundTrip());
    EXPECT_EQ(requestsOf(false), 0);

    // Back after two minutes with depth 11 s old: withdrawn and, after the pause, subscribed again.
    streaming = true;
    returnAfter(2);
    ASSERT_TRUE(spinUntil([&] { return requestsOf(false) == 1; }));
    ASSERT_TRUE(spinUntil([] { return DesktopDepthSubscription::instance().debouncePending(); }));
    clock.advance(DesktopDepthSubscription::kDebounceMs);
    ASSERT_TRUE(spinUntil([&] { return requestsOf(true) == 2; }));
    ASSERT_TRUE(spinUntil([&] { return shownRows() == 4; }, 10000)) << "the renewed book shows again";
}
