#include "depth_test_book.h"
#include "zadodarazude/business/market_watch_controls/controls_support.h"

#include "support/paint_counter.h"
#include "support/spin.h"

#include "business/market_watch/data/depth_subscription.h"
#include "business/market_watch_controls/widgets/market_lots_editor_widget.h"
#include "business/market_watch_detail/widgets/market_watch_depth_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "themes/qt_theme.h"
#include "themes/ravlen_theme.h"
#include "themes/skin_service.h"
#include "ui/frame_clock.h"
#include "zadodarazude/state/local_settings_guard.h"

#include <ravlen_mds/util/clock.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The expanded row as the list shows it, its depth view filled through the depth
// subscription's level-2 update, in a window of a colour of its own; the bar animations run on
// the test clock. A second window holds the same row with see-through depth parts, the way
// they painted before, as the reference for the pixels.
class MarketWatchDepthBackdropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        settings.emplace();
        SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
        QtTheme::instance().apply();
        MessageTables::instance().add(QStringLiteral("en_US"), {{"depth_bids", "Bids"},
                                                                {"depth_asks", "Asks"},
                                                                {"depth_amount", "Amount"},
                                                                {"depth_amount_logarithmic", "Amount (log)"},
                                                                {"depth_cumulative", "Cumulative"}});
        symbol = controlstest::makeSymbol({});
        symbol->priceDecimals = 5;
        row = depthtest::followedRow(symbol);
        quote({30, 20, 10}, {60, 5, 15});
        for (Shown *shown : {&shown, &reference}) {
            shown->window = std::make_unique<QWidget>();
            shown->window->setAutoFillBackground(true);
            QPalette palette = shown->window->palette();
            palette.setColor(QPalette::Window, QColor(200, 30, 160));
            shown->window->setPalette(palette);
            shown->cell = new MarketWatchSymbolDetailCell(row, {}, false, true, shown->window.get());
            shown->cell->setGeometry(6, 6, 380, 340);
            shown->window->resize(392, 352);
            shown->window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(shown->window.get()));
        }
        reference.depth()->setBackdrop(nullptr, nullptr);
        // The second window takes the focus: the first's editor repaints once, on the update
        // its focus change asks for, before anything is counted.
        EXPECT_TRUE(testsupport::spinUntil([&] { return reference.window->isActiveWindow(); }));
        testsupport::drainEvents();
        settle();
    }
    void TearDown() override
    {
        shown.window.reset();
        reference.window.reset();
        DesktopDepthSubscription::instance().clear();
        settings.reset();
        QtTheme::instance().apply();
        MessageTables::instance().reset();
        mds::Clock::setInstance(nullptr);
    }

    // A book and the frame after it, which shows it.
    void quote(const std::vector<double> &bids, const std::vector<double> &asks, double shift = 0)
    {
        depthtest::sendBook(symbol, bids, asks, shift);
        FrameClock::instance().runFrame();
    }
    // One frame's time, with every repaint asked for painted.
    void frame()
    {
        clock.advance(FrameClock::kFrameMs);
        QCoreApplication::processEvents();
    }
    void settle()
    {
        clock.advance(MarketWatchDepthState::kShrinkMs);  // any bar animation ends
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    struct Shown
    {
        std::unique_ptr<QWidget> window;
        MarketWatchSymbolDetailCell *cell = nullptr;
        MarketWatchDepthWidget *depth() const { return qobject_cast<MarketWatchDepthWidget *>(cell->depthArea()); }
        // What the window shows now: its backing store, as the repaints of the frames left it.
        QImage onScreen() const
        {
            return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        }
        void activate() const
        {
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
            QCoreApplication::processEvents();
        }
        // The whole window painted afresh.
        QImage painted() const { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }
        // The part of the row the depth view covers (the size editor's focus differs between
        // the two windows).
        QImage depthPart(const QImage &whole) const
        {
            const QRect area = QRect(cell->depthArea()->mapTo(window.get(), QPoint()), cell->depthArea()->size())
                               & cell->geometry();
            return whole.copy(area);
        }
    };

    mds::ManualClock clock{1'000'000};
    std::optional<LocalSettingsGuard> settings;
    controlstest::Environment environment;
    mds::SymbolPtr symbol;
    SymbolModelPtr row;
    Shown shown;
    Shown reference;
};

} // namespace

TEST_F(MarketWatchDepthBackdropTest, DepthFramesRepaintOnlyTheBarsAndTheFooter)
{
    MarketWatchDepthWidget *depth = shown.depth();
    ASSERT_TRUE(depth);
    ASSERT_TRUE(depth->canvas()->testAttribute(Qt::WA_OpaquePaintEvent));
    ASSERT_FALSE(reference.depth()->canvas()->testAttribute(Qt::WA_OpaquePaintEvent));
    QWidget *footer = depth->modeToggle()->parentWidget();
    // Everything of the row but the bars and the footer: its buttons, labels, size editor, the
    // depth box itself, and the window under the row.
    std::vector<std::unique_ptr<testsupport::PaintCounter>> counters;
    const auto count = [&](QWidget *widget) {
        counters.push_back(std::make_unique<testsupport::PaintCounter>());
        widget->installEventFilter(counters.back().get());
        counters.back()->setObjectName(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                                       : widget->objectName());
    };
    count(shown.window.get());
    count(shown.cell);
    // The size editor's box reaches over the top of the depth view (it keeps room for its
    // list): Qt sends it the bars' region, but it draws nothing itself and its editor is not
    // repainted.
    QWidget *editorBox = shown.cell->lotsEditor();
    for (QWidget *child : shown.cell->findChildren<QWidget *>())
        if (child != depth->canvas() && child != footer && !footer->isAncestorOf(child) && child != editorBox)
            count(child);
    testsupport::PaintCounter barsPaints, footerPaints;
    depth->canvas()->installEventFilter(&barsPaints);
    footer->installEventFilter(&footerPaints);

    // Thirty books, each moving the prices and the sizes (so the bars animate and the totals
    // change), a frame apart.
    for (int i = 0; i < 30; ++i) {
        const double step = double(i % 7);
        quote({30 + step, 20 - step, 10 + 2 * step}, {60 - step, 5 + step, 15}, 0.0001 * (i % 3));
        frame();
    }
    settle();
    EXPECT_GT(barsPaints.paints, 20);
    EXPECT_GT(footerPaints.paints, 20);
    for (const auto &counter : counters)
        EXPECT_EQ(counter->paints, 0) << counter->objectName().toStdString();
    // What the frames left on screen is what the whole window paints now.
    EXPECT_EQ(shown.onScreen(), shown.painted());
    EXPECT_EQ(shown.depthPart(shown.painted()), reference.depthPart(reference.painted()));
}

TEST_F(MarketWatchDepthBackdropTest, TheBarsAndTheFooterPaintWhatShowedThroughThemBefore)
{
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    const auto bothViews = [&](const std::function<void(MarketWatchDepthWidget &)> &apply) {
        apply(*shown.depth());
        apply(*reference.depth());
    };
    const auto toggleMode = [&](bool cumulative) {
        bothViews([&](MarketWatchDepthWidget &depth) {
            QTest::mouseClick(depth.modeToggle(), Qt::LeftButton);
            QTest::mouseClick(depth.modeList()->entry(cumulative), Qt::LeftButton);
        });
    };
    const std::vector<Case> cases{
        {"three levels", [&] { quote({30, 20, 10}, {60, 5, 15}); }},
        {"bars halfway through their animation",
         [&] {
             quote({90, 20, 10}, {10, 50, 15});
             frame();
             frame();
         }},
        // Taller than the row: the bars run under the row's bottom border, which stays on top.
        {"ten levels", [&] { quote({9, 8, 7, 6, 5, 4, 3, 2, 1, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); }},
        // The rows cut off were never laid out: shown now, each gets its texts.
        {"ten levels, the row grown to show them all",
         [&] {
             quote({19, 18, 17, 16, 15, 14, 13, 12, 11, 22}, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
             settle();  // painted on screen as far as the row shows it
             for (Shown *each : {&shown, &reference}) {
                 each->window->resize(392, 512);
                 each->cell->resize(380, 500);
             }
             // The reference made afresh at this height lays out every row at once.
             delete reference.cell;
             reference.cell = new MarketWatchSymbolDetailCell(row, {}, false, true, reference.window.get());
             reference.cell->setGeometry(6, 6, 380, 500);
             reference.depth()->setBackdrop(nullptr, nullptr);
             reference.cell->show();
         }},
        {"bids only, the row back to its height",
         [&] {
             for (Shown *each : {&shown, &reference}) {
                 each->cell->resize(380, 340);
                 each->window->resize(392, 352);
             }
             quote({30, 20}, {});
         }},
        {"cumulative", [&] {
             quote({30, 20, 10}, {60, 5, 15});
             toggleMode(true);
         }},
        {"mode list open over the bars",
         [&] { bothViews([](MarketWatchDepthWidget &depth) { QTest::mouseClick(depth.modeToggle(), Qt::LeftButton); }); }},
        {"mode list closed by its entry",
         [&] {
             bothViews([](MarketWatchDepthWidget &depth) {
                 QTest::mouseClick(depth.modeList()->entry(false), Qt::LeftButton);
             });
         }},
        {"empty book", [&] { quote({}, {}); }},
    };
    for (const bool dark : {false, true}) {
        QtTheme::instance().setDarkMode(dark);
        QCoreApplication::processEvents();
        const bool covers = QColor::fromRgba(SkinService::instance().currentTheme().marketWatch.rowBg).alpha() == 255;
        EXPECT_EQ(shown.depth()->canvas()->testAttribute(Qt::WA_OpaquePaintEvent), covers) << "dark " << dark;
        for (const Case &c : cases) {
            c.change();
            if (std::string(c.name).find("halfway") == std::string::npos)
                settle();
            QCoreApplication::processEvents();
            // Each window active in turn: the mode list's entry shows its focus only there.
            // The screen first: a fresh paint of the whole window would lay out every row.
            const QImage screen = shown.onScreen();
            const QImage painted = shown.painted();
            EXPECT_EQ(screen, painted) << c.name << (dark ? " dark" : " light");
            shown.activate();
            const QImage active = shown.painted();
            reference.activate();
            EXPECT_EQ(shown.depthPart(active), reference.depthPart(reference.painted()))
                << c.name << (dark ? " dark" : " light");
            if (std::string(c.name) == "ten levels")
                controlstest::saveShot(painted, QStringLiteral("ravlen_depth_backdrop_%1").arg(dark ? "dark" : "light"));
        }
    }
}

// A book whose texts change but whose bars do not redraws only the changed texts and repaints
// only their bands; the screen must still be what a whole paint makes, next to texts kept from
// before, in both themes and whatever the row height and the scale.
TEST_F(MarketWatchDepthBackdropTest, ChangedTextsRepaintOnlyTheirBandsAndShowAWholePaint)
{
    struct Case {
        const char *name;
        std::function<void()> change;
        bool incremental;  // the layer keeps its texts and redraws some
    };
    const std::vector<Case> cases{
        {"three levels", [&] { quote({30, 20, 10}, {60, 5, 15}); }, false},
        {"prices move a tick", [&] { quote({30, 20, 10}, {60, 5, 15}, 0.0001); }, true},
        {"prices move back", [&] { quote({30, 20, 10}, {60, 5, 15}); }, true},
        {"a price grows wider", [&] { quote({30, 20, 10}, {60, 5, 15}, 10); }, true},
        {"the price narrows again", [&] { quote({30, 20, 10}, {60, 5, 15}, 0.0002); }, true},
        // Sizes too long for their box shrink to fill it, up to the price beside them.
        {"long sizes", [&] { quote({123456789, 20, 10}, {60, 5, 123456789}); }, false},
        {"a price moves beside a long size", [&] { quote({123456789, 20, 10}, {60, 5, 123456789}, 0.0001); }, true},
        // The emptied side's texts go in place: the number of rows stays.
        {"one side emptied", [&] { quote({30, 20, 10}, {}); }, true},
        {"levels added", [&] { quote({30, 20, 10, 8, 6}, {60, 5, 15, 9, 7}); }, false},
        {"levels removed", [&] { quote({30, 20}, {60, 5}); }, false},
        // Quantities 50 times the median turn the scale logarithmic after its delay.
        {"the scale turns logarithmic", [&] { quote({5000, 20, 10, 12, 11}, {60, 5, 15, 9, 7}); }, false},
        {"prices move under the logarithmic scale",
         [&] { quote({5000, 20, 10, 12, 11}, {60, 5, 15, 9, 7}, 0.0003); },
         true},
    };
    for (const bool dark : {false, true}) {
        QtTheme::instance().setDarkMode(dark);
        QCoreApplication::processEvents();
        for (const Case &c : cases) {
            const std::string name = std::string(c.name) + (dark ? " dark" : " light");
            DepthBarsCanvas *canvas = shown.depth()->canvas();
            const int builds = canvas->rowLayerBuilds();
            const int redraws = canvas->cellRedraws();
            shown.activate();
            c.change();
            settle();
            // A scale switching back to linear waits longest; a fresh view starts linear.
            clock.advance(MarketWatchDepthState::kToLinearMs);
            settle();
            if (c.incremental) {
                EXPECT_EQ(canvas->rowLayerBuilds(), builds) << name;
                EXPECT_GT(canvas->cellRedraws(), redraws) << name;
            }
            // The screen first: a whole paint of the window would lay out every row again.
            const QImage screen = shown.onScreen();
            const QImage painted = shown.painted();
            EXPECT_EQ(screen, painted) << name;
            // The reference made afresh draws every text into a layer of its own (the scale
            // of its first book switches after the same delay).
            delete reference.cell;
            reference.cell = new MarketWatchSymbolDetailCell(row, {}, false, true, reference.window.get());
            reference.cell->setGeometry(6, 6, 380, 340);
            reference.depth()->setBackdrop(nullptr, nullptr);
            reference.cell->show();
            settle();
            settle();
            reference.activate();
            EXPECT_EQ(shown.depthPart(painted), reference.depthPart(reference.painted())) << name;
        }
        EXPECT_TRUE(shown.depth()->state().logScale()) << (dark ? "dark" : "light");
    }
}

// The trend's colour follows the sign of the day's change through texts that change with every
// quote while the sign stays, and back.
TEST_F(MarketWatchDepthBackdropTest, TheTrendTakesTheColourOfEachChangesSign)
{
    auto *trend = shown.cell->findChild<QLabel *>(QStringLiteral("expandedTrend"));
    ASSERT_TRUE(trend);
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    // Each sign's colour as the cell shows it: darkened where the skin in use (an earlier test of
    // the process may have changed it) needs that for the text to read on the hover colour.
    const auto shownColour = [&theme](Argb token) {
        return QColor::fromRgba(readable(token, 4.5, theme.isDark() ? Brightness::dark : Brightness::light,
                                         theme.hoverColor, theme.hoverColor));
    };
    const QColor up = shownColour(theme.tokens[ThemeColor::trendUp]);
    const QColor down = shownColour(theme.tokens[ThemeColor::trendDown]);
    const QColor flat = shownColour(theme.marketWatch.flatColor);
    ASSERT_NE(up, down);
    row->dec = 5;
    row->open = 1.1;
    struct Step {
        double bid;
        QColor colour;
    };
    const Step steps[] = {{1.2, up}, {1.25, up}, {1.0, down}, {0.9, down}, {1.1, flat}, {1.3, up}};
    int n = 0;
    for (const Step &step : steps) {
        row->quoteBid = step.bid;
        row->trendText.set(QStringLiteral("change %1").arg(++n));
        trend->ensurePolished();
        EXPECT_EQ(trend->text(), QStringLiteral("change %1").arg(n));
        EXPECT_EQ(trend->palette().color(QPalette::WindowText), step.colour) << "bid " << step.bid;
    }
}
