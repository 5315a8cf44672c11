/*
 * Checks the diagnostics from the text helpers up to the page: values are formatted, a journal
 * entry becomes a row, the view model gathers rows, events and session values, and the page shows
 * them. The view model takes its data from the journal when opened, on refresh and on a two-second
 * tick. The fixture's tests share one pattern: fill the journal by hand, open the view model, then
 * move a manual clock where a tick is wanted. No server and no real waiting for the timer are
 * involved.
 */
#include "business/diagnostics/diag_format.h"
#include "business/diagnostics/diag_messages_model.h"
#include "business/diagnostics/j7_diag_page.h"
#include "business/diagnostics/j7_diag_view_model.h"

#include "support/spin.h"

#include <ravlen_mds/communication/client_journal.h>
#include <ravlen_mds/communication/statistics.h>
#include <ravlen_mds/util/clock.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

TEST(DiagFormatTest, BytesRatioRttAndTypes)
{
    // The unit follows from the byte count and not from the rounded text, so 1048575 still reads
    // 1024.0 KB, one byte short of 1.0 MB. A negative count reads as 0 B.
    const std::pair<qint64, const char *> sizes[] = {{-5, "0 B"},         {0, "0 B"},         {1023, "1023 B"},
                                                     {1024, "1.0 KB"},    {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
                                                     {5 * 1048576 + 1048576 / 2, "5.5 MB"}};
    for (const auto &[n, text] : sizes)
        EXPECT_EQ(diag::bytes(n), text) << n;

    // The first number over the second, left empty when they are equal or either is 0. One decimal
    // is kept below 10, and the choice is made before rounding: 9.96 gives "10.0x", exactly 10
    // gives "10x". 12.5 must round up to 13, which formatting half to even would not do.
    const std::tuple<qint64, qint64, const char *> ratios[] = {
        {100, 100, ""}, {0, 100, ""}, {100, 0, ""}, {250, 100, "2.5x"}, {996, 100, "10.0x"}, {1000, 100, "10x"},
        {1250, 100, "13x"}, {50, 100, "0.5x"}};
    for (const auto &[a, b, text] : ratios)
        EXPECT_EQ(diag::ratio(a, b), text) << a << "/" << b;

    // 0 is a real measurement below one millisecond, while -1 and null mean there is none and stay
    // empty.
    EXPECT_EQ(diag::rtt(0), "<1");
    EXPECT_EQ(diag::rtt(-1), "");
    EXPECT_EQ(diag::rtt(nullptr), "");
    EXPECT_EQ(diag::rtt(42), "42");

    // Text that is no number and null both count as 0 instead of throwing.
    EXPECT_EQ(diag::toInt("17"), 17);
    EXPECT_EQ(diag::toInt("x"), 0);
    EXPECT_EQ(diag::toInt(nullptr), 0);
    // Null stays empty because the answer is unknown. Of the other values only the boolean true is
    // a yes, so the string "true" reads "no".
    EXPECT_EQ(diag::yesNo(nullptr), "");
    EXPECT_EQ(diag::yesNo(true), "yes");
    EXPECT_EQ(diag::yesNo("true"), "no");
    EXPECT_EQ(diag::time(0), "");

    EXPECT_EQ(diag::byType(Json{{"Q", 5}, {"Ack", 9}, {"ping", 1}}), "Ack 9, Q 5, ping 1");
    EXPECT_EQ(diag::byType(Json::object()), "");
    EXPECT_EQ(diag::serverBuild(Json{{"server", {{"version", "6.2"}, {"built", "2024-11-01"}}}}),
              "halvex6 6.2, built 2024-11-01");
    // An empty build date drops the comma and the word "built" with it.
    EXPECT_EQ(diag::serverBuild(Json{{"server", {{"version", "6.2"}, {"built", ""}}}}), "halvex6 6.2");
    EXPECT_EQ(diag::serverBuild(Json::object()), "");
}

TEST(DiagFormatTest, RowsFromEntryMapsTakeAbsentValuesAsEmpty)
{
    // The ratio is the JSON size over the wire size, 100 / 40 = 2.5. The copy is compared from "
    // in" onwards only, since the text before it is not pinned here.
    const diag::Row full = diag::Row::ofMap(Json{{"time", 1733220000123}, {"kind", "received"}, {"type", "Q"},
                                                 {"bytes", 40}, {"jsonBytes", 100}, {"hex", "0a0b"},
                                                 {"json", "{}"}, {"raw", true}});
    EXPECT_TRUE(full.inbound);
    EXPECT_TRUE(full.raw);
    EXPECT_EQ(full.ratio(), "2.5x");
    EXPECT_EQ(full.typeText(), "Q (JSON frame)");
    EXPECT_EQ(full.sizesText(), "100 B / 40 B = 2.5x");
    EXPECT_TRUE(full.copyText().endsWith(" in Q json=100 wire=40 ratio=2.5x hex=0a0b\n{}"))
        << full.copyText().toStdString();

    // An entry without time, type, sizes or hex must still make a row: the time becomes 0, the hex
    // a note and the ratio an empty text.
    const diag::Row bare = diag::Row::ofMap(Json{{"kind", "sent"}, {"raw", "true"}});
    EXPECT_FALSE(bare.inbound);
    EXPECT_FALSE(bare.raw);  // only the value true counts
    EXPECT_EQ(bare.timeMs, 0);
    EXPECT_EQ(bare.hexText(), "(text frame, the JSON itself)");
    EXPECT_EQ(bare.ratio(), "");
    // With the same raw flag the row above, which has hex, reads "(JSON frame)" and this one
    // "(text)". The leading space is what remains in front of the suffix when the type is empty.
    diag::Row text = bare;
    text.raw = true;
    EXPECT_EQ(text.typeText(), " (text)");
}

// The view model reads the journal while it lives and its callbacks capture the fixture, so a test
// keeps it local and it is gone before these members are.
class J7DiagTest : public ::testing::Test
{
protected:
    // Installed before a view model exists, so that its timer and the ages it shows move only with
    // advance().
    void SetUp() override { _clock.install(); }

    // Only the wire size is passed in. The JSON size comes from the length of the text, so the
    // default "{}" counts as 2.
    void message(bool inbound, const QString &type, qint64 bytes, const QString &json = QStringLiteral("{}"))
    {
        mds::ClientJournal::Message m;
        m.inbound = inbound;
        m.type = type;
        m.bytes = bytes;
        m.json = json;
        _journal.message(m);
    }
    std::unique_ptr<J7DiagViewModel> makeViewModel()
    {
        // The statistics are handed over as a function and not as a pointer, so a test can create
        // them after the view model has been opened.
        auto vm = std::make_unique<J7DiagViewModel>(_journal, [this] { return _stats.get(); });
        // Copies and notices end up in members, which keeps the desktop's clipboard out of the
        // tests. Of a notice only the second text is kept.
        vm->clipboard = [this](const QString &text) { _clipboard = text; };
        vm->notice = [this](const QString &, const QString &message) { _notices.append(message); };
        return vm;
    }

    mds::ManualClock _clock;
    mds::ClientJournal _journal;
    std::unique_ptr<mds::Statistics> _stats;
    QString _clipboard;
    QStringList _notices;
};

TEST_F(J7DiagTest, EmptyJournalSaysNoTabAnsweredAndTheOnlineRowShowsTheJournalsLogin)
{
    // A login and a protocol without a message or event do not make a session: the map stays
    // empty, and the online row falls back to the journal's own two values.
    _journal.login = "1001";
    _journal.protocol = "zelk";
    auto vm = makeViewModel();
    vm->open();
    EXPECT_EQ(vm->statusText(), J7DiagViewModel::kNoTabAnswered);
    EXPECT_TRUE(vm->sessionMap().empty());
    const auto online = vm->onlineUser();
    EXPECT_EQ(online[0].value, "1001");
    EXPECT_EQ(online[3].value, "zelk");
    EXPECT_EQ(online[2].value, "");  // client: empty while the session map is
    EXPECT_EQ(online[6].value, "");  // idle s
}

TEST_F(J7DiagTest, SessionMapFromTheJournalFillsTheGroups)
{
    _journal.login = "1001";
    _journal.host = "10.0.0.5";
    _journal.protocol = "json";
    _journal.server = Json{{"version", "6.2"}};
    _journal.event(mds::JournalKind::connected, "wss://x");
    // One message out with 250 characters in 100 bytes and two in with 100 characters in 40 bytes
    // each: received are 80 B on the wire for 200 B of JSON, a ratio of 2.5.
    message(false, "Login", 100, QString(250, 'a'));
    message(true, "Q", 40, QString(100, 'b'));
    message(true, "Q", 40, QString(100, 'b'));
    // A round trip of 0 ms, which the online row shows as "<1".
    _journal.pinged(0);
    auto vm = makeViewModel();
    vm->open();
    EXPECT_TRUE(vm->statusText().isEmpty());
    EXPECT_EQ(vm->title(), "Ravlen 7 diagnostics   \u2014   halvex6 6.2");
    EXPECT_EQ(vm->sessionTitle(), "Session  1001 @ 10.0.0.5");
    const auto online = vm->onlineUser();
    // Once there is a session map, the missing client leaves the bare brackets and no longer an
    // empty text as in the test before.
    EXPECT_EQ(online[2].value, " ()");
    EXPECT_EQ(online[6].value, "0");
    EXPECT_EQ(online[7].value, "<1");
    EXPECT_EQ(online[8].value, "2 (80 B / 200 B)");
    EXPECT_EQ(online[10].value, "2.5x");

    // Sorted by title and label, so that the checks do not depend on the order of the groups or
    // their rows.
    std::map<QString, std::map<QString, QString>> groups;
    for (const auto &g : vm->sessionGroups())
        for (const auto &item : g.items)
            groups[g.title][item.label] = item.value;
    EXPECT_EQ(groups["Who"]["idle"], "0 s");
    EXPECT_EQ(groups["Who"]["client"], " ()");
    EXPECT_EQ(groups["Traffic"]["received types"], "Q 2");
    EXPECT_EQ(groups["Traffic"]["raw messages"], "0 of 3");
    EXPECT_EQ(groups["Traffic"]["ratio in"], "2.5x");
    EXPECT_EQ(groups["Connection"]["write queue"], "0 B");
    EXPECT_EQ(groups["Connection"]["protocol"], "json");
    // The row must be absent and not just blank. count() is needed because operator[] would create
    // the label it looks up.
    EXPECT_EQ(groups["Connection"].count("PB compression"), 0u);
    EXPECT_EQ(groups["Ping and pacing"]["paced by the ping"], "no: this session is paced by its Acks");
    EXPECT_EQ(groups["Ping and pacing"].count("round trip"), 0u);
    EXPECT_EQ(groups["As this client counted it"]["connections"], "1");

    EXPECT_EQ(vm->rows().size(), 3u);
    EXPECT_EQ(vm->events().size(), 1);
    EXPECT_EQ(vm->eventsTitle(), "Events  (1)");
}

TEST_F(J7DiagTest, ClearEmptiesRowsEventsAndCountersButTheSessionKeepsItsValuesUntilRefresh)
{
    _journal.event(mds::JournalKind::connected);
    message(true, "Q", 40);
    auto vm = makeViewModel();
    vm->open();
    vm->clearJournal();
    EXPECT_TRUE(vm->rows().empty());
    EXPECT_TRUE(vm->events().isEmpty());
    EXPECT_EQ(_journal.messagesIn, 0);
    // The session map is a snapshot from open(), so it still says 1 although the journal's own
    // counter is back at 0. Only the refresh below builds it anew, from a journal that is now
    // empty.
    EXPECT_EQ(diag::text(diag::member(vm->sessionMap(), "inMsgs")), "1");
    vm->refresh();
    EXPECT_EQ(vm->statusText(), J7DiagViewModel::kNoTabAnswered);
}

TEST_F(J7DiagTest, TimerRebuildsEveryTwoSecondsUnlessPausedAndStopsWhenClosed)
{
    auto vm = makeViewModel();
    int changes = 0;
    QObject::connect(vm.get(), &J7DiagViewModel::changed, vm.get(), [&] { ++changes; });
    vm->open();
    message(true, "Q", 40);
    // Opening may have signalled a change already; from here only the tick counts.
    changes = 0;
    _clock.advance(2000);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(vm->rows().size(), 1u);
    EXPECT_TRUE(vm->sessionMap().empty());  // the tick leaves the session map alone

    vm->setPaused(true);
    message(true, "Q", 40);
    changes = 0;
    // Two intervals pass, so a single skipped tick would not be enough.
    _clock.advance(4000);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(vm->rows().size(), 1u);
    // Resumed before closing, as otherwise the pause alone would explain the missing ticks. The
    // journal holds two messages by now, so one row at the end also shows that resuming does not
    // rebuild at once.
    vm->setPaused(false);
    vm->close();
    _clock.advance(4000);
    EXPECT_EQ(vm->rows().size(), 1u);
}

TEST_F(J7DiagTest, CopiesGoToTheClipboardWithANotice)
{
    message(true, "Q", 40, "{\"MT\":\"Q\"}");
    auto vm = makeViewModel();
    vm->open();
    vm->copyRow(vm->rows().at(0));
    // The text {"MT":"Q"} has 10 characters, hence json=10.
    EXPECT_TRUE(_clipboard.contains(" in Q json=10 wire=40"));
    EXPECT_TRUE(_clipboard.endsWith("\n{\"MT\":\"Q\"}"));
    vm->copyEverything();
    EXPECT_TRUE(_clipboard.startsWith("# client journal\n"));
    EXPECT_TRUE(_clipboard.contains("# what the server says about this session\n{\n  \"login\""));
    EXPECT_TRUE(_clipboard.endsWith("}\n"));
    EXPECT_EQ(_notices, (QStringList{"message copied", "copied to the clipboard"}));
}

TEST_F(J7DiagTest, FollowNewestAndCardStateAndConnectionCounters)
{
    auto vm = makeViewModel();
    vm->open();
    EXPECT_TRUE(vm->followNewest());
    // The limit is inclusive: 40 still counts as being at the newest row, 41 does not.
    vm->onMessagesScrolled(41);
    EXPECT_FALSE(vm->followNewest());
    vm->onMessagesScrolled(40);
    EXPECT_TRUE(vm->followNewest());

    vm->toggleCard("Events");
    EXPECT_FALSE(vm->isCardOpen("Events"));
    // The tick rebuilds the contents, and a card the user closed must stay closed through it.
    _clock.advance(2000);
    EXPECT_FALSE(vm->isCardOpen("Events"));
    vm->toggleCard("Events");
    EXPECT_TRUE(vm->isCardOpen("Events"));

    EXPECT_TRUE(vm->connectionCounters().items.empty());
    // Created after open(): the next tick asks for the statistics again and finds them.
    _stats = std::make_unique<mds::Statistics>(_clock.nowMs());
    _stats->reconnects = 2;
    _stats->restRequests = 7;
    _clock.advance(2000);
    const auto counters = vm->connectionCounters();
    // Stops the test here if there are no items, since the lines below index into them.
    ASSERT_FALSE(counters.items.empty());
    EXPECT_EQ(counters.items[1].value, "2");
    EXPECT_EQ(counters.items[2].value, "7");
}

TEST_F(J7DiagTest, MessagesTableShowsTheNewestFourHundredOfMore)
{
    // T0 to T400, the even ones received. The journal keeps all 401 while the table takes the last
    // 400, so T0 drops out, row 0 is T1 and row 399 is T400.
    for (int i = 0; i < 401; ++i)
        message(i % 2 == 0, QStringLiteral("T%1").arg(i), 10);
    auto vm = makeViewModel();
    vm->open();
    EXPECT_EQ(vm->messagesTitle(), "Messages  (newest at the bottom, 401 kept)");
    DiagMessagesModel model(J7DiagViewModel::kMaxRows);
    model.setRows(vm->rows());
    ASSERT_EQ(model.rowCount(), 400);
    EXPECT_EQ(model.data(model.index(0, DiagMessagesModel::kType)).toString(), "T1");
    EXPECT_EQ(model.data(model.index(399, DiagMessagesModel::kType)).toString(), "T400");
    EXPECT_EQ(model.data(model.index(399, DiagMessagesModel::kDirection)).toString(), "in");
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "JSON/wire/ratio");
}

TEST_F(J7DiagTest, PageShowsTheJournalInItsTableAndFollowsTheNewestRow)
{
    for (int i = 0; i < 300; ++i)
        message(true, "Q", 40);
    _journal.event(mds::JournalKind::reconnecting, "socket lost");
    auto *vm = makeViewModel().release();
    J7DiagPage page(vm);
    // Low enough for 300 rows to overflow the table, as the scroll bar has no range otherwise.
    page.resize(1000, 800);
    page.show();
    ASSERT_EQ(page.messagesModel()->rowCount(), 300);
    QTableView *table = page.messagesView();
    // The maximum has to be above 0 first: before the table is laid out both values are 0, and
    // being at the end would hold by accident.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return table->verticalScrollBar()->maximum() > 0
               && table->verticalScrollBar()->value() == table->verticalScrollBar()->maximum();
    }, 2000));
    EXPECT_TRUE(page.findChild<QPlainTextEdit *>("events")->toPlainText().contains("reconnecting socket lost"));
    EXPECT_TRUE(page.findChild<QLabel *>("diagTitle")->text().startsWith("Ravlen 7 diagnostics"));

    // Scrolling up stops following; the next rebuild leaves the position alone.
    table->verticalScrollBar()->setValue(0);
    EXPECT_FALSE(vm->followNewest());
    message(true, "Q", 40);
    _clock.advance(2000);
    // Lets a scroll that was queued by the rebuild happen before the position is read.
    testsupport::drainEvents();
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);

    // A card's header closes and opens it again.
    page.cardHeader("Messages")->click();
    EXPECT_FALSE(page.cardBody("Messages")->isVisible());
    EXPECT_TRUE(page.cardHeader("Messages")->text().startsWith(QString::fromUtf8("\u25b8 Messages")));
    page.cardHeader("Messages")->click();
    EXPECT_TRUE(page.cardBody("Messages")->isVisible());

    // The clock is not advanced here, so the table has to empty on the click itself and not with
    // the next tick.
    page.findChild<QToolButton *>("clear")->click();
    EXPECT_EQ(page.messagesModel()->rowCount(), 0);
}

} // namespace
