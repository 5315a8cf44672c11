/*
 * Shows announcement cards over a real window and works them as a user would, with keys, clicks
 * and resizing. showAll puts a list in gServed and takes the coordinator through a login; the
 * coordinator fetches the list, and the presenter shows its current announcement as an overlay
 * holding a dialog. OK moves on to the next card or ends the flow, and events meant for the back
 * office are counted in gEvents. The last test takes the content view alone and checks that it
 * neither loads from the network nor follows links.
 */
#include "zadodarazude/ui/ui_test_support.h"

#include "support/spin.h"

#include "business/announcements/announcement_coordinator.h"
#include "business/announcement_views/announcement_content_view.h"
#include "business/announcement_views/announcement_dialog.h"
#include "foundation/storage/sp_utils.h"
#include "ui/overlay_host.h"

#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QList<J7Announcement> gServed;
int gEvents = 0;

// Reads gServed when the coordinator fetches, not when it is built, so the list has to be in place
// before the login starts.
QCoro::Task<AnnouncementFetchResult> servedList(QString)
{
    co_return AnnouncementFetchResult{gServed, {}};
}

// Accepts whatever is sent: an empty optional means no error. The count is all that is kept, so
// tests can tell how many events went out but not which.
QCoro::Task<std::optional<QString>> acceptEvent(J7AnnouncementEvent, J7AnnouncementSession,
                                                std::shared_ptr<mds::CancelToken>)
{
    ++gEvents;
    co_return std::nullopt;
}

J7Announcement announcement(J7AnnouncementType type, const char *id, QString content)
{
    J7Announcement a;
    a.type = type;
    a.enabled = true;
    a.announcementVersionId = QString::fromLatin1(id);
    a.versionNo = QStringLiteral("1.0");
    a.content = std::move(content);
    return a;
}

// Thirty paragraphs are enough to overflow the card in both the 420 and the 700 pixel window,
// which the scroll bar checks depend on.
QString longContent()
{
    QString html = QStringLiteral("<h2>Scheduled maintenance</h2>");
    for (int i = 1; i <= 30; ++i)
        html += QStringLiteral("<p>Paragraph %1: the trading servers restart on Saturday between 02:00 and 04:00 UTC; "
                               "open orders stay in place.</p>")
                    .arg(i);
    return html;
}

// The card over a real window's overlay host; the back office is replaced by an immediate list
// and an event sink (the network flow has its own tests against the simulated server).
class AnnouncementDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The preferences live in a temporary directory that is new for each test, so nothing
        // stored by one test or by the user can affect another.
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(prefs.path())));
        gEvents = 0;
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto *layout = new QVBoxLayout(window.get());
        // Without margins the green page reaches the window's corner, where a test samples the
        // pixel at (5, 5).
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new uitest::ColourPage(QColor(0, 160, 0), window.get()));
        host = new OverlayHost(window.get());
        window->show();
        coordinator = std::make_unique<AnnouncementCoordinator>(
            [](const J7AnnouncementSession &) { return true; }, [this] { ++eventFailures; },
            std::make_unique<AnnouncementRepository>(&servedList, [](const QString &) {}), &acceptEvent);
        presenter = std::make_unique<AnnouncementPresenter>(coordinator.get());
    }

    void TearDown() override
    {
        // The presenter holds a plain pointer to the coordinator, so it goes first. The window
        // goes last, as the overlay is shown in it, and the drain then handles what the teardown
        // queued.
        presenter.reset();
        coordinator.reset();
        window.reset();
        testsupport::drainEvents();
    }

    // The steps follow a real sign-in, and the order matters: the list is set first, then the
    // attempt, the login and the home page. It returns void because ASSERT_TRUE needs that.
    void showAll(QList<J7Announcement> list)
    {
        gServed = std::move(list);
        coordinator->beginLoginAttempt(QStringLiteral("bo.example.com"));
        coordinator->onLogin({"1001", "bo.example.com", "bo.example.com", "sid", "1.0", "dev"});
        QCoro::waitFor(coordinator->onHomeReady());
        // The card may appear a little after onHomeReady is done, so its dialog is waited for.
        ASSERT_TRUE(testsupport::spinUntil([&] { return dialog() != nullptr; }, 5000));
    }

    // Null while no overlay is up. Ask again after a card change, as the next announcement has
    // another dialog.
    AnnouncementDialog *dialog() const { return presenter->entry() ? presenter->entry()->dialog() : nullptr; }

    // The pictures are for looking at; no test compares them, and a failed save goes unnoticed.
    void save(const QString &name)
    {
        const QString dir = QDir::temp().filePath(QStringLiteral("ravlen-screens"));
        QDir().mkpath(dir);
        window->grab().save(QDir(dir).filePath(name));
    }

    QTemporaryDir prefs;
    std::unique_ptr<QWidget> window;
    OverlayHost *host = nullptr;
    std::unique_ptr<AnnouncementCoordinator> coordinator;
    std::unique_ptr<AnnouncementPresenter> presenter;
    int eventFailures = 0;
};

TEST_F(AnnouncementDialogTest, EscapeAndTapsOutsideLeaveTheCardOpen)
{
    showAll({announcement(J7AnnouncementType::postLoginNoLog, "5", "<p>Promotion</p>")});
    AnnouncementOverlay *overlay = presenter->entry();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->geometry(), window->rect());
    testsupport::drainEvents();
    save(QStringLiteral("announcement_promotion.png"));
    // The barrier dims the page: the green is darker there.
    const QImage shot = window->grab().toImage();
    const QColor corner = shot.pixelColor(5, 5);
    // The bare page has a green value of 160, so a value under 100 means that the barrier takes
    // away more than a third.
    EXPECT_LT(corner.green(), 100);

    // Sent straight to the overlay, so the result does not depend on which widget has the focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(overlay, &escape);
    uitest::clickAt(window.get(), QPoint(5, 5));
    testsupport::drainEvents();
    EXPECT_TRUE(coordinator->current());
    // The same overlay object: the card was neither closed nor closed and shown again.
    EXPECT_EQ(presenter->entry(), overlay);
    EXPECT_TRUE(overlay->isVisible());

    // OK on a promotion needs no tick and ends the flow; the layer goes away.
    ASSERT_TRUE(dialog()->okButton()->isEnabled());
    dialog()->okButton()->click();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !presenter->entry(); }, 5000));
    EXPECT_FALSE(coordinator->current());
    // A postLoginNoLog card reports neither its display nor its confirmation, unlike the notice in
    // the next test, which sends two events.
    EXPECT_EQ(gEvents, 0);
}

TEST_F(AnnouncementDialogTest, ANoticeNeedsTheTickAndTheNextCardStartsClear)
{
    showAll({announcement(J7AnnouncementType::postLoginWithLog, "7", "<p>New <b>terms</b> apply.</p>"),
             announcement(J7AnnouncementType::postLoginNoLog, "8", "<p>Second</p>")});
    AnnouncementDialog *first = dialog();
    ASSERT_TRUE(first->checkBox());
    EXPECT_FALSE(first->okButton()->isEnabled());
    first->setAcknowledged(true);
    EXPECT_TRUE(first->okButton()->isEnabled());
    first->setAcknowledged(false);
    EXPECT_FALSE(first->okButton()->isEnabled());
    // A tap on the row's text ticks the box too.
    QWidget *row = first->findChild<QWidget *>(QStringLiteral("announcement-acknowledgement"));
    ASSERT_TRUE(row);
    // The box was cleared just above, so a tap that works has to tick it. The events go to the row
    // itself, and it takes a press and a release to make a tap.
    const QPointF middle(row->width() / 2.0, row->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, middle, row->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(row, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, middle, row->mapToGlobal(middle), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(row, &release);
    EXPECT_TRUE(first->acknowledged());
    ASSERT_TRUE(first->okButton()->isEnabled());
    testsupport::drainEvents();
    save(QStringLiteral("announcement_notice.png"));

    first->okButton()->click();
    // Waiting for any dialog would end too early, as the first may still be up; a different
    // pointer shows that the card has changed.
    ASSERT_TRUE(testsupport::spinUntil([&] { return dialog() && dialog() != first; }, 5000));
    EXPECT_EQ(coordinator->current()->announcementVersionId, QStringLiteral("8"));
    EXPECT_EQ(gEvents, 2);  // DISPLAYED after the first frame, then CONFIRMED
    EXPECT_FALSE(dialog()->checkBox());

    // The same kind again later gets an unticked box.
    showAll({announcement(J7AnnouncementType::postLoginWithLog, "9", "<p>Other terms.</p>")});
    ASSERT_TRUE(dialog()->checkBox());
    EXPECT_FALSE(dialog()->checkBox()->isChecked());
    EXPECT_FALSE(dialog()->okButton()->isEnabled());
}

TEST_F(AnnouncementDialogTest, AShortWindowScrollsTheWholeCard)
{
    // Resized before the card is shown, so that it opens in the compact layout.
    window->resize(800, 420);
    showAll({announcement(J7AnnouncementType::postLoginWithLog, "7", longContent())});
    testsupport::drainEvents();
    AnnouncementDialog *card = dialog();
    EXPECT_TRUE(card->isCompact());
    // The scroll target depends on the layout: a QScrollArea around the whole column here, the
    // text browser in the tall window. The cast gives null if the wrong one is in use.
    auto *scroll = qobject_cast<QScrollArea *>(card->scrollTarget());
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->objectName(), QStringLiteral("announcement-content-scroll"));
    // The OK button and the tick row live inside the scrolled column.
    EXPECT_TRUE(scroll->widget()->isAncestorOf(card->okButton()));
    // The card may take up to 70% of the window's height, here 294 of 420 pixels.
    EXPECT_LE(card->height(), int(420 * 0.7));
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    save(QStringLiteral("announcement_compact.png"));

    // A tall window scrolls the content alone and keeps the button in view.
    window->resize(800, 700);
    testsupport::drainEvents();
    // The open card changes its layout with the window; it is the same dialog as before, not a new
    // one.
    EXPECT_FALSE(card->isCompact());
    EXPECT_EQ(card->scrollTarget(), card->content()->browser());
    EXPECT_GT(card->content()->browser()->verticalScrollBar()->maximum(), 0);
    // The button's bottom right corner, in the card's coordinates, must lie inside the card, or
    // the button would be cut off.
    EXPECT_TRUE(card->rect().contains(card->okButton()->mapTo(card, card->okButton()->rect().bottomRight())));
    save(QStringLiteral("announcement_tall.png"));
}

TEST(AnnouncementContentViewTest, LoadsNothingFromTheNetworkAndFollowsNoLink)
{
    // A local server on a free port stands in for the network: every address in the HTML below
    // points to it, so a fetch would show up as a connection.
    QTcpServer trap;
    ASSERT_TRUE(trap.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&trap, &QTcpServer::newConnection, &trap, [&] { ++connections; });
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(trap.serverPort());

    AnnouncementContentView view;
    view.resize(400, 300);
    view.show();
    // Straight into the browser, past the sanitiser: the browser itself must stay inert.
    view.browser()->setHtml(QStringLiteral("<link rel=stylesheet href=\"%1a.css\"><img src=\"%1b.png\">"
                                           "<p style=\"background-image:url(%1c.png)\"><a href=\"%1d\">link</a></p>")
                                .arg(url));
    // Drawing the view makes the browser lay out the page and ask for the images it needs.
    view.browser()->grab();
    // Gives a stray request up to 300 ms to arrive. Running out of time is the expected outcome,
    // so the result is not checked here.
    testsupport::spinUntil([&] { return connections > 0; }, 300);
    EXPECT_EQ(connections, 0);
    EXPECT_GT(view.browser()->resourceRequests(), 0);  // asked, answered with nothing

    const QUrl before = view.browser()->source();
    // In a QTextBrowser, Tab moves to the link and Return opens it; a followed link would change
    // source().
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(view.browser(), &tab);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view.browser(), &enter);
    testsupport::drainEvents();
    EXPECT_EQ(view.browser()->source(), before);
    EXPECT_EQ(connections, 0);

    // Sanitised content reaches the browser, its plain text the accessible name.
    view.setContent(QStringLiteral("<ol><li>one</li><li>two</li></ol><img src=\"%1e.png\">").arg(url),
                     {QColor(Qt::white), QColor(0x22, 0x22, 0x22), QColor(Qt::gray), QStringLiteral("Inter_Regular"), 15, false});
    EXPECT_EQ(view.accessibleName(), QStringLiteral("1. one\n2. two"));
    // The image is gone from the document itself, so the browser is not even asked for it.
    EXPECT_FALSE(view.browser()->toHtml().contains(QStringLiteral("e.png")));
    // The second call builds its string and colours anew, so the unchanged count shows that they
    // are compared by value.
    const int prepared = view.preparations();
    view.setContent(QStringLiteral("<ol><li>one</li><li>two</li></ol><img src=\"%1e.png\">").arg(url),
                    {QColor(Qt::white), QColor(0x22, 0x22, 0x22), QColor(Qt::gray), QStringLiteral("Inter_Regular"), 15, false});
    EXPECT_EQ(view.preparations(), prepared);  // same content and colours: not sanitised again
    view.setContent(QStringLiteral("just text"), {QColor(Qt::black), QColor(Qt::white), QColor(Qt::gray),
                                                 QStringLiteral("Inter_Regular"), 15, false});
    // Text without markup comes through unchanged, and the new content replaces the list in both
    // the browser and the accessible name.
    EXPECT_EQ(view.browser()->toPlainText(), QStringLiteral("just text"));
    EXPECT_EQ(view.accessibleName(), QStringLiteral("just text"));
}

}  // namespace
