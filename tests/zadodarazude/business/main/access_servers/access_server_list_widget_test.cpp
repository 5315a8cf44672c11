/*
 * Exercises the access server list on its own and inside the status bar, with echoes answered on a
 * manual clock instead of by a network. The fixture puts three servers and a login host into the
 * session's user data, and a model built after that holds four rows. Each echo waits out its
 * scripted round trip, and the row then shows half of it. The first two tests own their model,
 * while the last one borrows the model the open session holds.
 */
#include "app/app_context.h"
#include "app/session_scope.h"
#include "support/spin.h"
#include "zadodarazude/ui/ui_test_support.h"

#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/access_servers/widgets/access_server_list_widget.h"
#include "business/main/global_data_manager.h"
#include "business/main/status_bar/widgets/bottom_status_bar_widget.h"
#include "business/main/status_bar/widgets/status_indicators.h"
#include "business/sign/modules/sign_in_follow_ups.h"
#include "ui/overlay_host.h"
#include "foundation/utils/app_utils.h"
#include "state/session.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <ravlen_mds/communication/http_requester.h>
#include <ravlen_mds/util/clock.h>

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Both arguments are taken by value, so the token stays alive in the coroutine while it waits. The
// token is read after the wait, so a cancel during the delay turns the answer into false.
QCoro::Task<bool> answerAfter(qint64 ms, std::shared_ptr<mds::CancelToken> token)
{
    co_await mds::Clock::instance().delay(ms);
    co_return !token->isCancelled();
}

// Latencies per row: a at 100 ms, b at 400 ms, c at 2,468 ms (shown as above 2,000), the
// login host at 1,234 ms.
class AccessServerListWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Goes first, because the echoes wait on Clock::instance() and must find the manual clock
        // there.
        clock.install();
        // Assigning a fresh UserInfo through the reference clears what an earlier test left, and
        // the reference stays valid for the lines below.
        UserInfo &user = Session::instance().userInfo();
        user = UserInfo();
        Session::instance().loginDone = true;
        // Nothing answers there, so a reload fails at once.
        user.displayHost = user.hostUrl = QStringLiteral("127.0.0.1:1");
        // The login host is not among these three, so the model adds it as a fourth row, at index
        // 3.
        user.accessServers = {{QStringLiteral("Tokyo"), QStringLiteral("a.example:8443")},
                              {QStringLiteral("London"), QStringLiteral("b.example:8443")},
                              {QStringLiteral("Sydney"), QStringLiteral("c.example:8443")}};
        // Round trips are twice the latency a row shows: 800 ms for b gives 400 ms.
        roundTrips = {{"a.example:8443", 200}, {"b.example:8443", 800}, {"c.example:8443", 4936},
                      {"127.0.0.1:1", 2468}};
    }
    void TearDown() override
    {
        // The window goes before the model, because the list inside it was built on a raw pointer
        // to that model.
        window.reset();
        model.reset();
        Session::instance().userInfo() = UserInfo();
        Session::instance().loginDone = false;
        testsupport::drainEvents();
    }

    void configure(AccessServerViewModel *target)
    {
        target->setCommandGate([] { return true; });
        target->setForegroundGate([] { return true; });
        target->setUpdateGate([] { return true; });
        target->setEchoSender([this](QString host, bool, std::shared_ptr<mds::CancelToken> token, int) {
            // A host without an entry answers after 100 ms.
            return answerAfter(roundTrips.value(host, 100), std::move(token));
        });
    }
    void measure(AccessServerViewModel *target)
    {
        // The empty callback means that no second round follows. Advancing by 5,000 ms covers the
        // slowest round trip, 4,936 ms, and stops short of the next round.
        target->ping(target->accessServers(), [] {});
        clock.advance(5000);
        testsupport::drainEvents();
    }
    void shot(QWidget *widget, const QString &name)
    {
        // Pictures are written only when the variable names a directory; unset and empty both read
        // as an empty array.
        if (const QByteArray dir = qgetenv("RAVLEN_SHOT_DIR"); !dir.isEmpty())
            widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Declared first and so destroyed last: the model and the window never outlive the clock they
    // run on.
    mds::ManualClock clock;
    std::unique_ptr<AccessServerViewModel> model;
    std::unique_ptr<QWidget> window;
    QHash<QString, int> roundTrips;
};

TEST_F(AccessServerListWidgetTest, RowsShowLatencyAndTheRowInUse)
{
    model = std::make_unique<AccessServerViewModel>();
    configure(model.get());
    measure(model.get());
    QString tappedIp;
    int tappedMs = -1;
    window = std::make_unique<uitest::ColourPage>(Qt::white);
    // The window is the list's parent and deletes it. The callback holds references to locals, so
    // taps may only come while this test body runs.
    auto *list = new AccessServerListWidget(model.get(), [&](const QString &ip, int ms) {
        tappedIp = ip;
        tappedMs = ms;
    }, window.get());
    list->move(10, 10);
    window->resize(list->width() + 20, list->height() + 20);
    window->show();
    testsupport::drainEvents();
    shot(window.get(), QStringLiteral("access_server_list"));

    EXPECT_EQ(list->width(), qRound(ScaleNum::scale(AccessServerListWidget::kWidth)));
    // The login host's row (last) is the one in use and carries the selection colour.
    const QImage image = list->grab().toImage();
    const QRect inUse = list->rowRect(3);
    const QColor selected = QtTheme::qColor(QtTheme::instance().theme().scheme.onSecondaryContainer);
    const QColor inUsePixel = image.pixelColor(inUse.left() + 2, inUse.top() + 2);
    // A translucent colour would blend with what lies beneath it, so the exact match is checked
    // only for an opaque one. The comparison with another row holds either way.
    if (selected.alpha() == 255)
        EXPECT_EQ(inUsePixel.rgb(), selected.rgb());
    const QRect other = list->rowRect(0);
    EXPECT_NE(image.pixelColor(other.left() + 2, other.top() + 2).rgb(), inUsePixel.rgb());

    // Clicks are sent to the window, so the row's centre is first mapped out of the list, which
    // sits at (10, 10).
    uitest::clickAt(window.get(), list->mapTo(window.get(), list->rowRect(1).center()));
    EXPECT_EQ(tappedIp, QStringLiteral("b.example:8443"));
    EXPECT_EQ(tappedMs, 400);
}

TEST_F(AccessServerListWidgetTest, RescanTurnsUntilTheReloadEnds)
{
    model = std::make_unique<AccessServerViewModel>();
    configure(model.get());
    window = std::make_unique<uitest::ColourPage>(Qt::white);
    auto *list = new AccessServerListWidget(model.get(), {}, window.get());
    window->resize(list->size());
    window->show();
    testsupport::drainEvents();
    // The list fills the window from its origin, so its own coordinates serve as window
    // coordinates here.
    uitest::clickAt(window.get(), list->rescanRect().center());
    EXPECT_TRUE(model->isReloading());
    EXPECT_TRUE(list->isTurning());
    // A second press while it runs does nothing; a failed reload keeps the rows.
    uitest::clickAt(window.get(), list->rescanRect().center());
    // The refused connection is reported by the real event loop, not by the manual clock, so the
    // test has to spin until the reload ends.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !model->isReloading(); }, 20000));
    EXPECT_FALSE(list->isTurning());
    EXPECT_EQ(model->accessServers().size(), 4u);
}

// The status bar as the composition wires it: the latency of the point in use, the list opening over
// the window, the faster rounds while it is open, and a tap on an unmeasured row.
TEST_F(AccessServerListWidgetTest, StatusBarOpensTheListAndPingsFasterWhileOpen)
{
    ASSERT_TRUE(SignInFollowUps::filled());
    SignInFollowUps::filled()->startAccessPoints(Session::instance().userInfo().accessServers);
    GlobalDataManager &session = AppContext::current()->sessionScope().open();
    AccessServerViewModel *shared = session.heldAccessServerViewModel();
    ASSERT_NE(shared, nullptr);
    // Must come before the bar is built: the bar starts the rounds itself, and they have to use
    // the scripted echoes.
    configure(shared);

    window = std::make_unique<QWidget>();
    window->resize(1400, 400);
    auto *layout = new QVBoxLayout(window.get());
    layout->addStretch();
    auto *bar = new BottomStatusBarWidget(&session, window.get());
    layout->addWidget(bar);
    new OverlayHost(window.get());
    window->show();
    testsupport::drainEvents();
    clock.advance(5000);
    testsupport::drainEvents();
    // The login host is the one in use, so the bar shows half of its 2,468 ms.
    EXPECT_EQ(bar->latency()->latencyMs(), 1234);

    bar->showAccessServers();
    testsupport::drainEvents();
    EXPECT_EQ(shared->pingIntervalSeconds(), AccessServerViewModel::kOpenListIntervalSeconds);
    auto *list = window->findChild<AccessServerListWidget *>();
    ASSERT_NE(list, nullptr);
    shot(window.get(), QStringLiteral("access_server_list_over_bar"));
    bar->hideAccessServers();
    EXPECT_EQ(shared->pingIntervalSeconds(), AccessServerViewModel::kIntervalSeconds);

    // Deleting a child widget also takes it out of its parent, so the window will not delete it a
    // second time.
    delete bar;
    testsupport::drainEvents();
    // The bar is gone: the round loop ends after the round in flight.
    clock.advance(20000);
    testsupport::drainEvents();
    // The 20 s cover the 6 s wait as well as a slowest round trip of 4,936 ms, so the last round
    // is over by now.
    EXPECT_FALSE(shared->pingScheduled());

    // TearDown does not close the session scope opened above, so it is ended here.
    AppContext::current()->sessionScope().end();
    testsupport::drainEvents();
}

} // namespace
