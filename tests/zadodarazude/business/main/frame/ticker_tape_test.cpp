/*
 * Checks a scrolling strip of symbol names, bids and changes, and the widget that feeds it from a
 * market watch. The widget tests build models by hand and compare which symbols reach the strip.
 * The strip tests share a fixture that puts a real window on a manual clock, so motion comes from
 * advancing the clock and repaints from draining the event loop afterwards. Hovering is the usual
 * way to hold the strip still before pixels or clicks are checked. Server kind, skin, dark mode
 * and layout direction are process-wide, so the tests that change them end by setting them again.
 */
#include "support/spin.h"
#include "zadodarazude/ui/ui_test_support.h"

#include "business/main/ticker/ticker_tape_strip.h"
#include "business/main/ticker/ticker_tape_widget.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/models/trade_list_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "state/app_configs.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <ravlen_mds/util/clock.h>

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QStaticText>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using testsupport::drainEvents;

// A null name leaves symbolName as the model was constructed, which gives the tests a row with no
// name set as well as one with an empty name.
SymbolModelPtr row(const char *name, const char *bid = "1.2345")
{
    auto model = std::make_shared<SymbolModel>();
    if (name)
        model->symbolName = QString::fromLatin1(name);
    model->bidPrice.price = QString::fromLatin1(bid);
    // The text is set first and update() follows. The tests keep this order for each price they
    // change, because update() is the signal the strip reacts to.
    model->bidPrice.update();
    return model;
}

QStringList namesOf(const std::vector<SymbolModelPtr> &rows)
{
    QStringList names;
    for (const SymbolModelPtr &r : rows)
        names << r->name();
    return names;
}

TEST(TickerTapeWidgetTest, DistinctSymbolsKeepTheFirstOfEachName)
{
    const std::vector<SymbolModelPtr> rows{row("EURUSD"), row("GBPUSD"), row(nullptr), row("EURUSD"), row(""),
                                           row("XAUUSD"), row("GBPUSD")};
    // Seven rows go in and three come out: the null and the empty name are dropped, and the second
    // EURUSD and GBPUSD fall to the first.
    const std::vector<SymbolModelPtr> distinct = TickerTapeWidget::distinctSymbols(rows);
    EXPECT_EQ(namesOf(distinct), (QStringList{"EURUSD", "GBPUSD", "XAUUSD"}));
    // Compares pointers, so the result must hold the very model of the first row and not the
    // equally named one at index 3.
    EXPECT_EQ(distinct[0], rows[0]);
    EXPECT_EQ(distinct[1], rows[1]);
}

// A market watch whose one list in use shows rows.
struct MarketWatchWithRows {
    // The view model and the test share the list through one shared pointer, so a test can replace
    // the rows later and the view model sees them. The ticker gets a plain pointer to viewModel,
    // so this object is declared before the ticker and outlives it.
    MarketWatchWithRows(std::vector<SymbolModelPtr> rows)
    {
        viewModel.tradeListViewModel = std::make_unique<TradeListViewModel>([](bool) {});
        list = std::make_shared<TradeListModel>();
        list->symbolModels = std::move(rows);
        viewModel.tradeListViewModel->usedTradeList.push_back(list);
    }
    TradeViewModelDesktop viewModel;
    TradeListModelPtr list;
};

TEST(TickerTapeWidgetTest, ChangeOnlyOnTheOwnServer)
{
    // The server kind lives in a process-wide instance. The checks below use EXPECT, which carries
    // on after a failure, so the line that restores it is still reached.
    const int kind = AppConfigs::instance().serverKind;
    MarketWatchWithRows marketWatch({row("EURUSD"), row("EURUSD")});
    for (const int serverKind : {0, 1, 2}) {
        AppConfigs::instance().serverKind = serverKind;
        // Built anew for each kind, after the kind is set, so the widget starts out under the
        // setting being tested.
        TickerTapeWidget ticker(nullptr, &marketWatch.viewModel, [] {});
        EXPECT_EQ(ticker.strip()->showChange(), serverKind == 0) << serverKind;
        // Two EURUSD rows went in, so a size of one shows that the widget removes duplicates
        // before it hands the rows to the strip.
        EXPECT_EQ(ticker.strip()->symbols().size(), 1u);
    }
    // Tapping a row that has no trading symbol does nothing (and does not crash without a window).
    TickerTapeWidget ticker(nullptr, &marketWatch.viewModel, [] {});
    ticker.rebuild();
    AppConfigs::instance().serverKind = kind;
}

TEST(TickerTapeWidgetTest, FollowsTheMarketWatchRows)
{
    MarketWatchWithRows marketWatch({});
    TickerTapeWidget ticker(nullptr, &marketWatch.viewModel, [] {});
    EXPECT_TRUE(ticker.strip()->symbols().empty());
    // Rows the market watch loads later reach the tape with its next change.
    marketWatch.list->symbolModels = {row("EURUSD"), row("GBPUSD")};
    // Replacing the vector announces nothing by itself; this call does. No events are drained
    // before the next check, so the tape must have its new symbols by the time the call returns.
    marketWatch.viewModel.updateListModel(*marketWatch.list);
    EXPECT_EQ(namesOf(ticker.strip()->symbols()), (QStringList{"EURUSD", "GBPUSD"}));
    // Without a market watch the tape is empty.
    TickerTapeWidget none(nullptr, nullptr, [] {});
    EXPECT_TRUE(none.strip()->symbols().empty());
}

// The strip shown in a window on the test clock, three symbols.
class TickerTapeStripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the strip exists, so that its timer runs on manual time from the start
        // and shows up in activeTimers().
        clock.install();
        window = std::make_unique<QWidget>();
        window->resize(1200, 100);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        rows = {row("AAA", "1.11"), row("BBB", "2.22"), row("CCC", "3.33")};
        // The callbacks write into the fixture's tapped and hides, which the tap and close tests
        // read. The window owns the strip, so the raw pointer is valid just as long as the window
        // is.
        strip = new TickerTapeStrip(rows, true, [this](const SymbolModelPtr &r) { tapped << r->name(); },
                                    [this] { ++hides; }, window.get());
        // Clear of the pointer's resting place at the window's corner.
        layout->addSpacing(60);
        layout->addWidget(strip);
        layout->addStretch(1);
        window->show();
        drainEvents();
        // Showing the window may have told the strip that the pointer is over it. Clearing that
        // here lets each test begin with a running strip.
        strip->_setHovering(false);
    }
    void TearDown() override
    {
        // The window goes while the clock and the callback targets still exist. The drain after it
        // lets pending events finish before the next test starts.
        window.reset();
        drainEvents();
    }

    // Declared first and therefore destroyed last, after the window and the strip whose timer uses
    // it.
    mds::ManualClock clock;
    std::unique_ptr<QWidget> window;
    std::vector<SymbolModelPtr> rows;
    TickerTapeStrip *strip = nullptr;
    QStringList tapped;
    int hides = 0;
};

TEST_F(TickerTapeStripTest, ScrollsAtItsSpeedAndCatchesUpAtMostThreeSteps)
{
    ASSERT_TRUE(strip->running());
    clock.advance(1000);
    // 36 scaled pixels a second at 0.9 a step means forty steps in this second.
    EXPECT_NEAR(strip->position(), ScaleNum::scale(36), 1e-6);
    // A stall of ten ticks moves only three steps of 0.9 scaled pixels.
    const double before = strip->position();
    const qint64 now = 1000 / TickerTapeStrip::kStepMs;  // the ticks so far
    // _step() takes the number of the tick reached, not a distance. Ten ticks on would be 9 scaled
    // pixels, but the cap of three steps leaves 2.7.
    strip->_step(now + 10);
    EXPECT_NEAR(strip->position() - before, 3 * ScaleNum::scale(0.9), 1e-6);
    strip->_step(now + 10);  // the same tick again moves nothing
    EXPECT_NEAR(strip->position() - before, 3 * ScaleNum::scale(0.9), 1e-6);
}

TEST_F(TickerTapeStripTest, RepeatsTheListEndlesslyWithoutAGap)
{
    const QStringList names = strip->visibleNames();
    // Six names are two full rounds of the three symbols, so the check below covers at least one
    // seam where the list starts again.
    ASSERT_GE(names.size(), 6);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], rows[std::size_t(i % 3)]->name()) << i;
    // Far along, still in order: the item at the start follows the one before it.
    for (int second = 0; second < 120; ++second)
        clock.advance(1000);
    const QStringList later = strip->visibleNames();
    // After two minutes any of the three symbols may stand at the left edge. The expected order is
    // counted from that one: if it is BBB, first is 1 and the names go on as CCC, AAA, BBB.
    const int first = namesOf(rows).indexOf(later.first());
    for (int i = 0; i < later.size(); ++i)
        EXPECT_EQ(later[i], rows[std::size_t((first + i) % 3)]->name()) << i;
    // Writes a picture for looking at by eye, and just when the variable names a directory. The
    // test result does not depend on it.
    if (const QByteArray dir = qgetenv("RAVLEN_SHOT_DIR"); !dir.isEmpty())
        window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/ticker_tape.png"));
}

TEST_F(TickerTapeStripTest, StopsOnHoverFocusMinimiseAndAnimationsOff)
{
    // Each entry turns one reason to stop on and off again. Note the pairs for the application
    // state: both active and inactive let the strip run, while hidden and suspended stop it.
    const struct {
        const char *name;
        std::function<void(TickerTapeStrip *, bool)> set;
    } stoppers[] = {
        {"hover", [](TickerTapeStrip *s, bool on) { s->_setHovering(on); }},
        {"focus", [](TickerTapeStrip *s, bool on) {
             if (on)
                 s->closeButton()->setFocus();
             else
                 s->closeButton()->clearFocus();
         }},
        {"hidden", [](TickerTapeStrip *s, bool on) {
             s->didChangeAppLifecycleState(on ? Qt::ApplicationHidden : Qt::ApplicationActive);
         }},
        {"suspended", [](TickerTapeStrip *s, bool on) {
             s->didChangeAppLifecycleState(on ? Qt::ApplicationSuspended : Qt::ApplicationInactive);
         }},
        {"animationsOff", [](TickerTapeStrip *s, bool on) { s->setAnimationsDisabled(on); }},
        {"minimised", [](TickerTapeStrip *s, bool on) {
             s->window()->setWindowState(on ? Qt::WindowMinimized : Qt::WindowNoState);
         }},
    };
    for (const auto &stopper : stoppers) {
        SCOPED_TRACE(stopper.name);
        // Keyboard focus needs an active window, and the minimised case may have left it
        // otherwise, so the window is activated ahead of each case.
        window->activateWindow();
        drainEvents();
        ASSERT_TRUE(strip->running());
        stopper.set(strip, true);
        drainEvents();
        EXPECT_FALSE(strip->running());
        // A stopped strip must have given up its timer, not just ignore its ticks, so that an idle
        // window causes no wake-ups.
        EXPECT_EQ(clock.activeTimers(), 0);
        const double stopped = strip->position();
        clock.advance(500);
        // Exact equality is right here, since no step at all may have been taken in the half
        // second.
        EXPECT_EQ(strip->position(), stopped);
        stopper.set(strip, false);
        drainEvents();
        EXPECT_TRUE(strip->running());
        // It restarts from where it stopped, the first step at most one tick's distance.
        clock.advance(TickerTapeStrip::kStepMs);
        // The 500 ms spent standing must not count as a stall to catch up on. If it did, the first
        // step would cover the capped three steps, 2.7 scaled pixels, instead of 0.9.
        EXPECT_NEAR(strip->position() - stopped, ScaleNum::scale(0.9), 1e-6);
    }
}

TEST_F(TickerTapeStripTest, AStripNotShownTakesNoSteps)
{
    // As when the tape is hidden in the settings before the main window opens: never shown, it
    // gets no hide event, and still must not wake the process for steps nobody sees.
    strip->_setHovering(true);
    ASSERT_EQ(clock.activeTimers(), 0);
    QWidget hiddenParent;
    auto *hidden = new TickerTapeStrip(rows, true, nullptr, nullptr, &hiddenParent);
    // New symbols and an application turning active are both occasions to start running, and
    // neither may do so while the strip is not shown.
    hidden->setSymbols(rows, true);
    hidden->didChangeAppLifecycleState(Qt::ApplicationActive);
    EXPECT_FALSE(hidden->running());
    EXPECT_EQ(clock.activeTimers(), 0);
    hiddenParent.show();
    drainEvents();
    hidden->_setHovering(false);  // clear of the pointer's resting place
    EXPECT_TRUE(hidden->running());
    hiddenParent.hide();
    drainEvents();
    EXPECT_FALSE(hidden->running());
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(TickerTapeStripTest, CloseButtonShowsUnderThePointerAndHides)
{
    // The clock does not move between the two pictures, so the list stands at the same place in
    // both and a difference inside the button's rectangle comes from hovering.
    const QImage before = strip->grab().toImage();
    const QRect close = strip->closeButton()->geometry();
    strip->_setHovering(true);
    drainEvents();
    const QImage hovered = strip->grab().toImage();
    bool changed = false;
    // Both loops end at the first differing pixel; one is enough.
    for (int x = close.left(); x <= close.right() && !changed; ++x)
        for (int y = close.top(); y <= close.bottom() && !changed; ++y)
            changed = before.pixelColor(x, y) != hovered.pixelColor(x, y);
    EXPECT_TRUE(changed);
    strip->closeButton()->click();
    EXPECT_EQ(hides, 1);
}

TEST_F(TickerTapeStripTest, TapReportsTheSymbolUnderThePointer)
{
    // Holds the strip still, so the name read next is still at the left edge when the click
    // arrives.
    strip->_setHovering(true);
    const QStringList names = strip->visibleNames();
    // Five pixels from the left edge, at mid height, falls on the first visible item. The point is
    // in strip coordinates and has to be mapped to the window that receives the click.
    uitest::clickAt(window.get(), strip->mapTo(window.get(), QPoint(5, strip->height() / 2)));
    EXPECT_EQ(tapped, QStringList{names.first()});
    // The area of the close button belongs to no symbol, even though the list could reach that
    // far.
    EXPECT_FALSE(strip->symbolAt(QPointF(strip->closeButton()->geometry().center())));
}

TEST_F(TickerTapeStripTest, EmptyListRunsNoTimerAndPricesFollowTheirCells)
{
    // With nothing to show there is nothing to move, so the timer must stop although the strip is
    // visible and not hovered.
    strip->setSymbols({}, false);
    EXPECT_FALSE(strip->running());
    EXPECT_EQ(clock.activeTimers(), 0);
    EXPECT_TRUE(strip->visibleNames().isEmpty());

    // Back with symbols it runs again; a changed price is painted without a step.
    strip->setSymbols(rows, true);
    EXPECT_TRUE(strip->running());
    // Standing still rules out motion as the cause of a changed picture, which leaves the new bid.
    strip->_setHovering(true);
    const QImage before = strip->grab().toImage();
    rows[0]->bidPrice.price = QStringLiteral("9.99");
    rows[0]->bidPrice.update();
    drainEvents();
    EXPECT_NE(strip->grab().toImage(), before);
}

// Counts a widget's paint events.
class PaintCounter final : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false passes the event on, so the strip still paints as usual while it is
        // counted.
        return false;
    }
};

TEST_F(TickerTapeStripTest, PricesRepaintOnlyInViewAndAtMostOnceAStep)
{
    // More symbols than the strip shows: the fortieth is out of view.
    std::vector<SymbolModelPtr> many;
    for (int i = 0; i < 60; ++i)
        many.push_back(row(qPrintable(QStringLiteral("S%1").arg(i)), "1.00"));
    strip->setSymbols(many, true);
    // Checks the premise of the out of view cases: index 40 must not be on the strip, or they
    // would test nothing.
    ASSERT_FALSE(strip->visibleNames().contains(QStringLiteral("S40")));
    PaintCounter counter;
    strip->installEventFilter(&counter);
    // A paints value of -1 is a marker for a count that is worked out from the position in the
    // loop below.
    const struct {
        const char *name;
        bool still;
        std::size_t symbol;
        int paints;  // in the step interval after the changes
    } cases[] = {
        {"still, in view", true, 0, 1},
        {"still, out of view", true, 40, 0},
        {"running, in view", false, 0, 1},  // the step's own paint
        {"running, out of view", false, 40, -1},  // the step's own paint if it moved a whole pixel
    };
    // Counts up over all the cases, from 2.00 to 21.00, so each change brings a text the model did
    // not have before.
    int price = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        strip->_setHovering(c.still);
        drainEvents();
        ASSERT_EQ(strip->running(), !c.still);
        // Reset after the drain, so paints caused by starting or stopping are not counted.
        counter.paints = 0;
        // A busy market: several changes, the event loop turning after each.
        for (int change = 0; change < 5; ++change) {
            many[c.symbol]->bidPrice.price = QStringLiteral("%1.00").arg(price++);
            many[c.symbol]->bidPrice.update();
            drainEvents();
        }
        // Five changes and five turns of the event loop must not paint yet, even when the strip
        // stands still. The repaint waits for the step interval, which merges them into one.
        EXPECT_EQ(counter.paints, 0);
        const double drawnAt = std::round(strip->position());
        clock.advance(TickerTapeStrip::kStepMs);
        drainEvents();
        // For -1 a paint is expected just when the rounded position changes. A step of 0.9 does
        // not always do that: 4.55 and 5.45 both round to 5, so nothing new would be visible.
        EXPECT_EQ(counter.paints, c.paints >= 0 ? c.paints : std::round(strip->position()) != drawnAt ? 1 : 0);
    }
    strip->removeEventFilter(&counter);
}

TEST_F(TickerTapeStripTest, ChangeIsColouredByItsDirection)
{
    rows[0]->rateModel.price = QStringLiteral("+1.00%");
    rows[0]->rateModel.priceType = PriceType::up;
    rows[0]->rateModel.update();
    // A single symbol repeats across the strip, so the scanned columns hold no text of another
    // colour direction.
    strip->setSymbols({rows[0]}, true);
    strip->_setHovering(true);
    drainEvents();
    const QImage image = strip->grab().toImage();
    const QColor up = QtTheme::qColor(QtTheme::instance().tokens()[ThemeColor::trendUp]);
    // Text is antialiased: a pixel counts when it is near the up colour.
    auto isUp = [&](QColor c) {
        // Sums the distances of the three channels. Being off by 19 in each gives 57 and counts;
        // 20 in each gives 60 and does not.
        return std::abs(c.red() - up.red()) + std::abs(c.green() - up.green()) + std::abs(c.blue() - up.blue()) < 60;
    };
    int upPixels = 0;
    // The first 300 columns hold the start of the list and stay clear of the close button at the
    // far end.
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < image.height(); ++y)
            upPixels += isUp(image.pixelColor(x, y)) ? 1 : 0;
    EXPECT_GT(upPixels, 3);

    strip->setSymbols({rows[0]}, false);  // a bridge server: names and bids only
    drainEvents();
    const QImage plain = strip->grab().toImage();
    upPixels = 0;
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < plain.height(); ++y)
            upPixels += isUp(plain.pixelColor(x, y)) ? 1 : 0;
    // Zero also confirms that the background, names and bids have no pixel near the up colour, so
    // the earlier count came from the change text.
    EXPECT_EQ(upPixels, 0);

    // Shown with its change again, the colour follows a new direction.
    strip->setSymbols({rows[0]}, true);
    drainEvents();
    rows[0]->rateModel.price = QStringLiteral("-1.00%");
    rows[0]->rateModel.priceType = PriceType::down;
    // No setSymbols() follows this time: the strip must pick up the new direction from the model's
    // update alone.
    rows[0]->rateModel.update();
    drainEvents();
    const QImage turned = strip->grab().toImage();
    const QColor down = QtTheme::qColor(QtTheme::instance().tokens()[ThemeColor::trendDown]);
    int downPixels = 0;
    upPixels = 0;
    for (int x = 0; x < 300; ++x) {
        for (int y = 0; y < turned.height(); ++y) {
            const QColor c = turned.pixelColor(x, y);
            upPixels += isUp(c) ? 1 : 0;
            downPixels += std::abs(c.red() - down.red()) + std::abs(c.green() - down.green())
                                      + std::abs(c.blue() - down.blue()) < 60
                              ? 1
                              : 0;
        }
    }
    EXPECT_EQ(upPixels, 0);
    EXPECT_GT(downPixels, 3);
}

TEST_F(TickerTapeStripTest, PricesLookAsStaticTextsInEverySkinThemeAndDirection)
{
    // Bids and changes are drawn from glyphs shaped once; drawn as static texts at the same
    // places, as the names are, they give the same pixels. Prices of every width, so the items
    // after them stand at fractional places too. The whole strip is compared: the background
    // beside the list and under the close button, the divider, and the list where the kept run
    // moved by a few steps.
    const char *const bids[] = {"1.23456", "104,331.7", "0.8"};
    const char *const changes[] = {"+0.25%", "-12.07%", "0.00%"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i]->bidPrice.price = QString::fromLatin1(bids[i]);
        rows[i]->bidPrice.update();
        rows[i]->rateModel.price = QString::fromLatin1(changes[i]);
        rows[i]->rateModel.priceType = i == 0 ? PriceType::up : i == 1 ? PriceType::down : PriceType::none;
        rows[i]->rateModel.update();
    }
    // The fixture's strip is not needed here. It is stopped and destroyed with its window, so
    // strip must not be used from here on; TearDown() copes with the window already being gone.
    strip->setAnimationsDisabled(true);
    window.reset();
    drainEvents();
    const bool wasDark = QtTheme::instance().theme().isDark();
    SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
    for (const char *skin : {"ravlen", "electric", "neon"}) {
        SkinService::instance().selectSkin(QString::fromLatin1(skin));
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            for (const bool dark : {false, true}) {
                // Zero steps checks the run as first drawn, seven checks it moved: 7 times 0.9 is
                // 6.3 scaled pixels, which rounds to 6 at a scale of one.
                for (const int steps : {0, 7}) {
                    SCOPED_TRACE(std::string(skin) + (dark ? ", dark" : ", light")
                                 + (direction == Qt::RightToLeft ? ", right to left" : "") + ", "
                                 + std::to_string(steps) + " steps");
                    // Skin, darkness and direction are set before the frame is built, so the new
                    // strip is drawn under them from its first paint.
                    QtTheme::instance().setDarkMode(dark);
                    // A painter takes its direction from the application's.
                    QApplication::setLayoutDirection(direction);
                    QWidget frame;
                    frame.resize(1200, 100);
                    auto *layout = new QVBoxLayout(&frame);
                    layout->setContentsMargins(0, 0, 0, 0);
                    auto *shownStrip = new TickerTapeStrip(rows, true, nullptr, nullptr, &frame);
                    layout->addSpacing(60);  // clear of the pointer's resting place
                    layout->addWidget(shownStrip);
                    layout->addStretch(1);
                    frame.show();
                    drainEvents();
                    shownStrip->_setHovering(false);
                    clock.advance(steps * TickerTapeStrip::kStepMs);
                    drainEvents();
                    shownStrip->setAnimationsDisabled(true);  // standing, the close button hidden
                    drainEvents();
                    // The strip is drawn at whole pixels, so the reference has to start from the
                    // rounded position to match exactly.
                    const double offset = std::round(shownStrip->position());
                    const QImage shown = shownStrip->grab().toImage();
                    const DesktopTheme &theme = QtTheme::instance().theme();
                    QFont font = ScaleTextStyle::scale(theme.textTheme[int(TextRole::displaySmall)].value_or(TextStyle{}))
                                     .toFont();
                    font.setWeight(QFont::Normal);
                    const QFontMetricsF metrics(font);
                    const int height = shownStrip->height();
                    // A square as wide as the strip's scaled height is kept free for the close
                    // button; the list ends before it.
                    const double listWidth = shownStrip->width() - ScaleNum::scale(TickerTapeStrip::kHeight);
                    // Centres the text in the height above the one pixel divider, then goes from
                    // the baseline up to the top of the text. With height 29, ascent 12 and
                    // descent 4 the baseline is at 18 and the top at 6, leaving 6 above and 6
                    // below.
                    const double top = (height - 1 + metrics.ascent() - metrics.descent()) / 2.0 - metrics.ascent();
                    const double gap = ScaleNum::scale(8);
                    QImage expected(shown.size(), shown.format());
                    // Set before the painter opens, so that the drawing below uses the same
                    // logical coordinates as the grabbed picture.
                    expected.setDevicePixelRatio(shown.devicePixelRatio());
                    {
                        QPainter painter(&expected);
                        // A new QImage has undefined contents. This fill covers all of it, which
                        // the exact comparison at the end relies on.
                        painter.fillRect(QRect(0, 0, shownStrip->width(), height),
                                         QtTheme::qColor(theme.pair(theme.scheme.tertiaryContainer, theme.cardColor)));
                        painter.fillRect(QRectF(0, height - 1, shownStrip->width(), 1), QtTheme::qColor(theme.dividerColor));
                        // Keeps the items off the divider and out of the close button's area, as
                        // the last item usually runs past the end of the list.
                        painter.setClipRect(QRectF(0, 0, listWidth, height - 1));
                        painter.setFont(font);
                        double x = -offset;
                        // Starts left of the edge by the offset and goes round the rows until the
                        // list is full.
                        for (std::size_t i = 0; x < listWidth; i = (i + 1) % rows.size()) {
                            const QString texts[] = {rows[i]->name(), rows[i]->bidPrice.priceText(),
                                                     rows[i]->rateModel.priceText()};
                            // Padding on both sides, then three texts with two gaps. At a scale of
                            // one, texts of 30, 50 and 40 give 32 + 30 + 8 + 50 + 8 + 40 = 168.
                            double width = 2 * ScaleNum::scale(16) + metrics.horizontalAdvance(texts[0]) + gap
                                           + metrics.horizontalAdvance(texts[1]);
                            width += gap + metrics.horizontalAdvance(texts[2]);
                            // The steps stay inside the first item: the run still starts with it.
                            if (i == 0 && x < 0) {
                                ASSERT_GT(width, offset);
                            }
                            double cursor = x + ScaleNum::scale(16);
                            for (int t = 0; t < 3; ++t) {
                                // Name and bid take the primary colour. So does the change of the
                                // third row, which has no direction; the first row is up and the
                                // second down.
                                const ThemeColor colour = t < 2 || i == 2 ? ThemeColor::primaryText
                                                          : i == 0        ? ThemeColor::trendUp
                                                                          : ThemeColor::trendDown;
                                painter.setPen(QtTheme::qColor(theme.tokens[colour]));
                                QStaticText text(texts[t]);
                                text.setTextFormat(Qt::PlainText);
                                painter.drawStaticText(QPointF(cursor, top), text);
                                cursor += metrics.horizontalAdvance(texts[t]) + gap;
                            }
                            x += width;
                        }
                    }
                    if (steps > 0) {
                        // Makes sure the moved case really moved; otherwise it would repeat the
                        // case of zero steps.
                        EXPECT_GT(offset, 0);
                    }
                    EXPECT_EQ(shown, expected);
                }
            }
        }
    }
    SkinService::instance().selectSkin(QStringLiteral("ravlen"));
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QtTheme::instance().setDarkMode(wasDark);
}

TEST_F(TickerTapeStripTest, ChangedTextsDrawnInPlaceLookAsTheWholeStripDrawnAfresh)
{
    // A step draws again only the texts that changed since the last; the strip then looks as it
    // does drawn whole. Three symbols: each stands in the strip several times.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The argument replaces %1 and the last percent sign stays, giving +0.20%, +0.21% and
        // +0.22%.
        rows[i]->rateModel.price = QStringLiteral("+0.2%1%").arg(i);
        rows[i]->rateModel.priceType = PriceType::up;
        rows[i]->rateModel.update();
    }
    strip->setSymbols(rows, true);
    drainEvents();
    // Gives the reference picture. Setting the same symbols again keeps the position, so the two
    // pictures differ just in how they came about.
    auto afresh = [&] {
        strip->setSymbols(rows, true);  // the run drawn whole, where it stands
        return strip->grab().toImage();
    };
    // The cases build on one another, as the models keep their values: the wider change still has
    // the down direction set by the case before it.
    const struct {
        const char *name;
        bool still;
        std::function<void()> change;
    } cases[] = {
        {"a bid of the same width", false, [&] { rows[1]->bidPrice.price = QStringLiteral("7.77"); }},
        {"a bid of another width", false, [&] { rows[0]->bidPrice.price = QStringLiteral("10.255"); }},
        {"a change and its direction", false,
         [&] {
             rows[2]->rateModel.price = QStringLiteral("-0.31%");
             rows[2]->rateModel.priceType = PriceType::down;
         }},
        {"a wider change", false, [&] { rows[2]->rateModel.price = QStringLiteral("-10.31%"); }},
        {"every bid, standing still", true,
         [&] {
             for (const SymbolModelPtr &r : rows)
                 r->bidPrice.price = QStringLiteral("4.0%1").arg(r->name().size());
         }},
        {"a narrower bid, standing still", true, [&] { rows[0]->bidPrice.price = QStringLiteral("1"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        strip->_setHovering(c.still);
        // Moves a running strip to a new place, so the changed texts do not stand where they were
        // last drawn whole. A hovered strip stays put.
        clock.advance(5 * TickerTapeStrip::kStepMs);
        drainEvents();
        (void)strip->grab();  // the tile drawn as it stands
        c.change();
        for (const SymbolModelPtr &r : rows) {
            r->bidPrice.update();
            r->rateModel.update();
        }
        // One interval lets the waiting change be drawn. A running strip also moves in it, so
        // redrawn texts and shifted old ones have to fit together.
        clock.advance(TickerTapeStrip::kStepMs);
        drainEvents();
        // Taken before afresh() is called, because that redraws the whole strip and would cover up
        // a text left wrong by the step.
        const QImage stepped = strip->grab().toImage();
        EXPECT_EQ(stepped, afresh());
    }
}

} // namespace
