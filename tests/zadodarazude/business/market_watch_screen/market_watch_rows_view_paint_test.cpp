#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch/sparkline/market_watch_sparkline_data_manager.h"
#include "business/market_watch/sparkline/market_watch_sparkline_view.h"
#include "zadodarazude/business/market_watch/sparkline/sparkline_support.h"

#include "support/paint_counter.h"
#include "business/market_watch_controls/quote_flash.h"
#include "business/market_watch_controls/shaped_text_cache.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/market_watch_row_delegate.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "business/main/ticker/ticker_tape_strip.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "ui/frame_clock.h"
#include "zadodarazude/state/local_settings_guard.h"

#include <ravlen_mds/util/clock.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// Twelve rows named S0 ... S11.
void addSymbols(std::vector<SymbolModelPtr> &symbols, std::vector<std::shared_ptr<TradeSymbolInterface>> &items)
{
    for (int i = 0; i < 12; ++i) {
        auto symbol = std::make_shared<SymbolModel>();
        symbol->symbolName = QStringLiteral("S%1").arg(i);
        symbols.push_back(symbol);
        items.push_back(symbol);
    }
}

using ViewportPaints = testsupport::PaintTimes;

// A shown list on a test clock moved a millisecond at a time, Qt's posted repaints delivered
// after each step, so every repaint the list asks for is painted as soon as it is asked.
class MarketWatchRowsViewPaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        view = std::make_unique<MarketWatchRowsView>();
        addSymbols(symbols, items);
        view->rowModel()->setItems(items);
        view->resize(378, int(view->rowDelegate()->rowHeight()) * 10);
        view->show();
        QCoreApplication::processEvents();
        paints.clock = &clock;
        view->viewport()->installEventFilter(&paints);
    }
    void TearDown() override
    {
        view.reset();
        mds::Clock::setInstance(nullptr);
    }

    void quote(int row, double bid)
    {
        SymbolModel &s = *symbols[std::size_t(row)];
        s.setBid(bid);
        s.bidPrice.priceText.set(QString::number(bid, 'f', 5));
    }
    void step()
    {
        clock.advance(1);
        QCoreApplication::sendPostedEvents();
    }

    mds::ManualClock clock{1'000'000};
    std::unique_ptr<MarketWatchRowsView> view;
    std::vector<SymbolModelPtr> symbols;
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
    ViewportPaints paints;
};

TEST_F(MarketWatchRowsViewPaintTest, QuotesAndFadingFlashesShareOnePaintPerFrameAndTheLastFadeIsCleared)
{
    // Every visible row quoted every few milliseconds for half a second, each quote moving the
    // price, so flashes start and fade all the time while new prices arrive; the sparklines get
    // new lines on the lines' own publishing timer, out of step with the rows' frames.
    std::unique_ptr<mds::Timer> lines = clock.createTimer([this] {
        for (int row = 0; row < 10; row += 3)
            view->rowModel()->markSparkline(symbols[std::size_t(row)].get());
    }, false);
    lines->start(FrameClock::kFrameMs - 1);
    double price = 1.1;
    for (int ms = 0; ms < 500; ++ms) {
        const int row = ms % 10;
        price += ms % 2 ? 0.0003 : -0.0002;
        quote(row, price + row * 0.01);
        step();
    }
    lines.reset();
    ASSERT_GT(paints.atMs.size(), 20u);
    // The first paint may still be the list's own from being shown.
    for (std::size_t i = 2; i < paints.atMs.size(); ++i)
        ASSERT_GE(paints.atMs[i] - paints.atMs[i - 1], MarketWatchRowModel::kFrameMs) << "paint " << i;

    // After the last quote its frame takes it; the fade then goes on to its end and one more
    // paint clears it; then the list is still.
    for (int ms = 0; ms < MarketWatchRowModel::kFrameMs; ++ms)
        step();
    EXPECT_EQ(view->rowModel()->shown(9).bidText, QString::number(price + 9 * 0.01, 'f', 5));
    qint64 fadeEnd = 0;
    for (int row = 0; row < 10; ++row)
        fadeEnd = std::max(fadeEnd, view->rowModel()->shown(row).bidFlash.startMs + QuoteFlash::kFadeMs);
    for (int ms = 0; ms < 1000; ++ms)
        step();
    ASSERT_FALSE(paints.atMs.empty());
    EXPECT_GE(paints.atMs.back(), fadeEnd);
    EXPECT_LE(paints.atMs.back(), fadeEnd + MarketWatchRowModel::kFrameMs);
    EXPECT_EQ(clock.activeTimers(), 0);
}

// The regions the list's paint events covered.
class PaintedRegions final : public QObject
{
public:
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};

TEST_F(MarketWatchRowsViewPaintTest, AFramePaintsExactlyTheChangedPartsOfItsRowsAndOfTheFadingOnes)
{
    for (int row = 0; row < 10; ++row)
        quote(row, 1.1 + row * 0.01);
    for (int ms = 0; ms < QuoteFlash::kFadeMs + 2 * MarketWatchRowModel::kFrameMs; ++ms)
        step();
    PaintedRegions painted;
    view->viewport()->installEventFilter(&painted);
    MarketWatchRowModel &model = *view->rowModel();
    const auto partsOf = [&](int row, quint8 parts) {
        return view->rowDelegate()->partsRegion(view->visualRect(model.index(row)), *symbols[std::size_t(row)],
                                                parts, view->layoutDirection());
    };
    // A frame of moved prices (one of them many times) in rows apart, and in the next one of
    // other rows while the first ones' flashes fade.
    const qint64 rowsBefore = view->rowDelegate()->paintedRows();
    quote(1, 1.2);
    for (int i = 0; i < 5; ++i)
        quote(2, 1.3 + i * 0.001);
    quote(7, 1.4);
    for (int ms = 0; ms < MarketWatchRowModel::kFrameMs; ++ms)
        step();
    ASSERT_EQ(painted.regions.size(), 1u);
    const QRegion first = partsOf(1, model.shown(1).changed) + partsOf(2, model.shown(2).changed)
                        + partsOf(7, model.shown(7).changed);
    EXPECT_TRUE((painted.regions[0] ^ first).isEmpty());
    // The rows between them are not drawn only to be clipped away.
    EXPECT_EQ(view->rowDelegate()->paintedRows() - rowsBefore, 3);
    EXPECT_EQ(model.shown(2).bidText, QStringLiteral("1.30400"));
    quote(4, 1.5);
    for (int ms = 0; ms < MarketWatchRowModel::kFrameMs; ++ms)
        step();
    ASSERT_EQ(painted.regions.size(), 2u);
    const quint8 bid = MarketWatchRowModel::BidPart;
    const QRegion second = partsOf(1, bid) + partsOf(2, bid) + partsOf(7, bid) + partsOf(4, model.shown(4).changed);
    EXPECT_TRUE((painted.regions[1] ^ second).isEmpty());
    view->viewport()->removeEventFilter(&painted);
}

TEST_F(MarketWatchRowsViewPaintTest, ANewChangeRepaintsTheSparklineOnlyWhenItsTrendColourChanges)
{
    for (int ms = 0; ms < 2 * MarketWatchRowModel::kFrameMs; ++ms)
        step();
    PaintedRegions painted;
    view->viewport()->installEventFilter(&painted);
    const QRect row = view->visualRect(view->rowModel()->index(3));
    const MarketWatchRowDelegate::Geometry g = MarketWatchRowDelegate::geometry(QRectF(row), false, false, 1.0, false);
    const QRect line = g.sparkline.toAlignedRect();
    const QRect change = g.change.toAlignedRect();
    SymbolModel &s = *symbols[3];
    // Each step: the change's text, its trend, and whether the line is repainted with it.
    const struct {
        const char *text;
        PriceType trend;
        bool line;
    } steps[] = {
        {"+0.10%", PriceType::up, true},     // the row was painted flat
        {"+0.11%", PriceType::up, false},
        {"+0.12%", PriceType::up, false},
        {"-0.01%", PriceType::down, true},
        {"-0.02%", PriceType::down, false},
        {"0.00%", PriceType::none, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text);
        s.rateModel.priceType = step.trend;
        s.rateModel.priceText.set(QString::fromLatin1(step.text));
        painted.regions.clear();
        for (int ms = 0; ms < MarketWatchRowModel::kFrameMs; ++ms)
            this->step();
        ASSERT_EQ(painted.regions.size(), 1u);
        EXPECT_TRUE(painted.regions[0].intersects(change));
        EXPECT_EQ(painted.regions[0].intersects(line), step.line);
    }
    // Half of it repainted in the colour it shows, the line still shows one trend whole.
    view->viewport()->update(line.adjusted(0, 0, -line.width() / 2, 0));
    QCoreApplication::sendPostedEvents();
    s.rateModel.priceText.set(QStringLiteral("0.01%"));
    painted.regions.clear();
    for (int ms = 0; ms < MarketWatchRowModel::kFrameMs; ++ms)
        this->step();
    ASSERT_EQ(painted.regions.size(), 1u);
    EXPECT_TRUE(painted.regions[0].intersects(change));
    EXPECT_FALSE(painted.regions[0].intersects(line));
    view->viewport()->removeEventFilter(&painted);
}

TEST(MarketWatchRowsBesideTheTickerTape, AQuietListPaintsNothingWhileTheTapeMovesAndAQuoteOnlyItsRow)
{
    // The list as in the main window: a sibling of the moving tape in one window, on the test
    // clock. The tape's steps repaint its own strip; the list paints only for its own changes.
    mds::ManualClock clock{1'000'000};
    clock.install();
    QWidget window;
    window.resize(400, 600);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *view = new MarketWatchRowsView;
    std::vector<SymbolModelPtr> symbols;
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
    addSymbols(symbols, items);
    view->rowModel()->setItems(items);
    column->addWidget(view, 1);
    auto *tape = new TickerTapeStrip(symbols, true, nullptr, nullptr);
    column->addWidget(tape);
    window.show();
    QCoreApplication::processEvents();
    tape->_setHovering(false);
    const auto run = [&](int ms) {
        for (int t = 0; t < ms; ++t) {
            clock.advance(1);
            QCoreApplication::sendPostedEvents();
        }
    };
    run(200);  // the first paints of being shown
    ASSERT_TRUE(tape->running());
    testsupport::PaintCounter tapePaints;
    tape->installEventFilter(&tapePaints);
    PaintedRegions listPainted;
    view->viewport()->installEventFilter(&listPainted);

    const double from = tape->position();
    run(2000);
    EXPECT_EQ(listPainted.regions.size(), 0u);
    // A step paints when the tape moved a whole pixel.
    EXPECT_GE(tapePaints.paints, int(tape->position() - from) - 1);
    EXPECT_LE(tapePaints.paints, 2000 / TickerTapeStrip::kStepMs);

    SymbolModel &s = *symbols[3];
    s.setBid(1.2345);
    s.bidPrice.priceText.set(QStringLiteral("1.23450"));
    run(2 * MarketWatchRowModel::kFrameMs);
    ASSERT_FALSE(listPainted.regions.empty());
    const QRect row = view->visualRect(view->rowModel()->index(3));
    for (const QRegion &region : listPainted.regions)
        EXPECT_TRUE((region - row).isEmpty()) << "painted beyond the quoted row";
    view->viewport()->removeEventFilter(&listPainted);
    tape->removeEventFilter(&tapePaints);
}

} // namespace

namespace {

using testsupport::PaintCounter;

// The list inside containers as the terminal places it: a window with the terminal's style
// sheet (whose item view background is what made the viewport see-through) and a filled panel
// around the list with a margin, so that the containers show on every side.
class MarketWatchRowsViewOpaqueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
        window = std::make_unique<QWidget>();
        window->setStyleSheet(QtTheme::buildStyleSheet(SkinService::instance().currentTheme()));
        panel = new QWidget(window.get());
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, QColor(200, 30, 160));
        panel->setPalette(palette);
        auto *outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(6, 6, 6, 6);
        outer->addWidget(panel);
        auto *inner = new QVBoxLayout(panel);
        inner->setContentsMargins(4, 4, 4, 4);
        view = new MarketWatchRowsView(panel);
        inner->addWidget(view);
        addSymbols(symbols, items);
        view->rowModel()->setItems(items);
        window->resize(400, int(view->rowDelegate()->rowHeight()) * 6 + 20);
        window->show();
        QCoreApplication::processEvents();
        window->installEventFilter(&windowPaints);
        panel->installEventFilter(&panelPaints);
        view->installEventFilter(&listPaints);
        view->viewport()->installEventFilter(&viewportPaints);
    }
    void TearDown() override
    {
        window.reset();
        mds::Clock::setInstance(nullptr);
    }

    void quoteAll(double bid)
    {
        for (std::size_t row = 0; row < symbols.size(); ++row) {
            symbols[row]->setBid(bid + double(row) * 0.01);
            symbols[row]->bidPrice.priceText.set(QString::number(bid + double(row) * 0.01, 'f', 5));
        }
    }
    void step(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            clock.advance(1);
            QCoreApplication::sendPostedEvents();
        }
    }
    // The viewport alone: with nothing beneath it painted, every pixel is its own.
    QImage viewportPicture() const
    {
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The same part of the whole window painted by Qt's own path for a see-through viewport:
    // the containers, the list's background, then the rows.
    QImage reference()
    {
        view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
        const QImage whole = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
        return whole.copy(QRect(view->viewport()->mapTo(window.get(), QPoint(0, 0)), view->viewport()->size()));
    }

    mds::ManualClock clock{1'000'000};
    std::unique_ptr<QWidget> window;
    QWidget *panel = nullptr;
    MarketWatchRowsView *view = nullptr;
    std::vector<SymbolModelPtr> symbols;
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
    PaintCounter windowPaints, panelPaints, listPaints, viewportPaints;
};

TEST_F(MarketWatchRowsViewOpaqueTest, FramesOfTheRowsRepaintNothingBeneathTheListNorTheExpandedRow)
{
    ASSERT_TRUE(view->viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
    PaintCounter expandedPaints;
    view->expandedRowFactory = [&](const SymbolModelPtr &, QWidget *parent) {
        auto *row = new QWidget(parent);
        row->setAutoFillBackground(true);
        row->installEventFilter(&expandedPaints);
        return row;
    };
    symbols[1]->isExpanded = true;
    view->rowModel()->setItems(items);
    view->relayoutExpanded();
    step(MarketWatchRowModel::kFrameMs);
    ASSERT_NE(view->expandedRow(), nullptr);
    for (PaintCounter *counter : {&expandedPaints, &windowPaints, &panelPaints, &listPaints, &viewportPaints})
        counter->paints = 0;
    double price = 1.1;
    for (int frame = 0; frame < 30; ++frame) {
        price += frame % 2 ? 0.0003 : -0.0002;
        quoteAll(price);
        step(MarketWatchRowModel::kFrameMs);
    }
    EXPECT_GT(viewportPaints.paints, 20);
    EXPECT_EQ(windowPaints.paints, 0);
    EXPECT_EQ(panelPaints.paints, 0);
    EXPECT_EQ(listPaints.paints, 0);
    // Its own symbol quotes too: the widget shows those prices itself.
    EXPECT_EQ(expandedPaints.paints, 0);
}

TEST_F(MarketWatchRowsViewOpaqueTest, TheExpandedRowsPriceButtonsRepaintWithoutTheListBeneath)
{
    // The expanded row's buttons repaint with each quote of their symbol, between the list's
    // frames; the row fills its rectangle itself, so the list under it stays as it is.
    view->expandedRowFactory = [](const SymbolModelPtr &symbol, QWidget *parent) {
        return new MarketWatchSymbolDetailCell(symbol, {}, false, true, parent);
    };
    symbols[1]->isExpanded = true;
    view->rowModel()->setItems(items);
    view->relayoutExpanded();
    step(MarketWatchRowModel::kFrameMs);
    auto *cell = qobject_cast<MarketWatchSymbolDetailCell *>(view->expandedRow());
    ASSERT_NE(cell, nullptr);
    PaintCounter buttonPaints;
    cell->priceButtons()->leftButton()->installEventFilter(&buttonPaints);
    viewportPaints.paints = 0;
    double price = 1.1;
    for (int quote = 0; quote < 20; ++quote) {
        price += quote % 2 ? 0.0003 : -0.0002;
        symbols[1]->setBid(price);
        symbols[1]->bidPrice.priceText.set(QString::number(price, 'f', 5));
        step(5);
    }
    EXPECT_GT(buttonPaints.paints, 10);
    EXPECT_EQ(viewportPaints.paints, 0);

    // What the row shows is what it shows over a list painted beneath it.
    const QImage shown = viewportPicture();
    EXPECT_EQ(shown, reference());
}

TEST_F(MarketWatchRowsViewOpaqueTest, TheViewportPaintsWhatShowedThroughItBefore)
{
    // Rows with flashes half faded, scrolled by a part of a row, then fewer rows than the
    // viewport holds (the uncovered part must take the list's background, not keep old rows).
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    double price = 1.1;
    const std::vector<Case> cases{
        {"flashing", [&] {
             quoteAll(price);
             step(MarketWatchRowModel::kFrameMs);
             quoteAll(price += 0.0004);
             step(MarketWatchRowModel::kFrameMs + 150);
             EXPECT_TRUE(view->rowModel()->shown(0).bidFlash.isLive(clock.nowMs()));
         }},
        {"scrolled", [&] {
             view->verticalScrollBar()->setValue(17);
             quoteAll(price -= 0.0003);
             step(MarketWatchRowModel::kFrameMs + 60);
         }},
        {"fewer rows", [&] {
             view->rowModel()->setItems({items.begin(), items.begin() + 3});
             step(MarketWatchRowModel::kFrameMs);
         }},
        {"no rows", [&] {
             view->rowModel()->setItems({});
             step(MarketWatchRowModel::kFrameMs);
         }},
    };
    for (const Case &c : cases) {
        c.change();
        // The list lays out changed rows (and hides its scroll bar) on a zero timer.
        QCoreApplication::processEvents();
        const QImage shown = viewportPicture();
        ASSERT_FALSE(shown.isNull()) << c.name;
        EXPECT_EQ(shown, reference()) << c.name;
    }
}

} // namespace

namespace {

// Rows whose texts are drawn from kept layouts must come out exactly as rows drawn with
// drawText: names that fit and names cut short, prices of several widths and prices shrunk to
// fit, rising and falling changes, flashes half faded, a hovered row; in both themes, at
// interface scales 1 and 2, on devices of pixel ratio 1 and 2, and again after the theme
// changed under kept layouts.
class MarketWatchRowsShapedTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
        ShapedTextCache::clear();
    }
    void TearDown() override
    {
        view.reset();
        ShapedTextCache::setEnabled(true);
        mds::Clock::setInstance(nullptr);
    }

    void showList(double scale)
    {
        view = std::make_unique<MarketWatchRowsView>();
        symbols.clear();
        items.clear();
        const char *names[] = {"EURUSD", "Gold Spot London Fixing Afternoon Session", "BTCUSD", "XAUUSD",
                               "US Tech 100 Cash Index", "JPN225", "USDJPY", "Brent Crude Oil Next Month"};
        for (const char *name : names) {
            auto symbol = std::make_shared<SymbolModel>();
            symbol->symbolName = QString::fromLatin1(name);
            symbols.push_back(symbol);
            items.push_back(symbol);
        }
        view->rowModel()->setItems(items);
        view->resize(int(380 * scale), int(view->rowDelegate()->rowHeight()) * 8);
        view->show();
        QCoreApplication::processEvents();
    }

    // Prices from short to too wide for their cell; the second round moves them to flash.
    void quoteAll(int round)
    {
        const double prices[] = {1.08412, 2315.5, 64250.125, 0.000012345, 18123.75, 38500, 151.875, 123456789.12345};
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            SymbolModel &s = *symbols[i];
            const double bid = prices[i] * (1 + round * (i % 2 ? 1e-4 : -1e-4));
            const int decimals = i == 3 ? 9 : 5;
            s.setBid(bid);
            s.bidPrice.priceText.set(QString::number(bid, 'f', decimals));
            s.setAsk(bid * 1.0002);
            s.askPrice.priceText.set(QString::number(bid * 1.0002, 'f', decimals));
            s.rateModel.priceType = i % 3 == 0 ? PriceType::up : i % 3 == 1 ? PriceType::down : PriceType::none;
            s.rateModel.priceText.set(i % 3 == 1 ? QStringLiteral("-12.50%") : QStringLiteral("+0.35%"));
        }
    }
    void step(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            clock.advance(1);
            QCoreApplication::sendPostedEvents();
        }
    }
    QImage picture(double dpr) const
    {
        QWidget *viewport = view->viewport();
        QImage image(viewport->size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::black);
        viewport->render(&image);
        return image;
    }

    mds::ManualClock clock{1'000'000};
    std::unique_ptr<MarketWatchRowsView> view;
    std::vector<SymbolModelPtr> symbols;
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
    LocalSettingsGuard settings;
};

TEST_F(MarketWatchRowsShapedTextTest, RowsDrawnFromKeptLayoutsMatchRowsDrawnWithDrawText)
{
    int compared = 0;
    for (const double scale : {1.0, 2.0}) {
        settings.settings().setScale(scale);
        settings.settings().setIsDarkMode(true);
        showList(scale);
        quoteAll(0);
        step(MarketWatchRowModel::kFrameMs);
        quoteAll(1);
        step(MarketWatchRowModel::kFrameMs + 120);
        ASSERT_TRUE(view->rowModel()->shown(0).bidFlash.isLive(clock.nowMs()));
        const QRect hovered = view->visualRect(view->model()->index(2, 0));
        QTest::mouseMove(view->viewport(), hovered.center());
        QCoreApplication::processEvents();
        for (const bool dark : {true, false}) {
            // The theme changes under layouts kept while the other theme was drawn.
            settings.settings().setIsDarkMode(dark);
            for (const double dpr : {1.0, 2.0}) {
                ShapedTextCache::setEnabled(false);
                // Qt draws the first row's glyphs slightly differently the very first time a
                // size is drawn at a new pixel ratio, with drawText as well; the comparison
                // starts from the second picture.
                picture(dpr);
                const QImage plain = picture(dpr);
                ShapedTextCache::setEnabled(true);
                for (int round = 0; round < 2; ++round) {
                    EXPECT_TRUE(picture(dpr) == plain) << "scale " << scale << (dark ? " dark" : " light")
                                                       << " dpr " << dpr << " round " << round;
                    ++compared;
                }
                const QString dir = qEnvironmentVariable("RAVLEN_SHOT_DIR");
                if (!dir.isEmpty() && dpr == 2)
                    plain.save(dir + QStringLiteral("/market_watch_rows_text_%1_%2.png")
                                         .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              QString::number(int(scale))));
            }
        }
    }
    EXPECT_EQ(compared, 16);
    EXPECT_GT(ShapedTextCache::size(), 0);
}

} // namespace

namespace {

// What the list shows after frames that repaint only the changed cells of its rows must be
// what a repaint of the whole viewport paints for the same state: prices growing and shrinking
// in width, changes flipping sign and colour (with the sparkline in the trend colour), new
// sparkline lines with and without new prices in the same frame, flashes
// at every point of their fade, a hovered row, a row in removal in edit mode; in both themes
// and at interface scales 1 and 2.
class MarketWatchRowsPartialRepaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
    }
    void TearDown() override
    {
        view.reset();
        mds::Clock::setInstance(nullptr);
    }

    void showList(double scale)
    {
        view = std::make_unique<MarketWatchRowsView>();
        symbols.clear();
        items.clear();
        addSymbols(symbols, items);
        lineEnds.clear();
        view->rowDelegate()->sparklinePainter = [this](QPainter &painter, const QRectF &rect,
                                                       const SymbolModel &symbol, const QColor &trend) {
            painter.save();
            painter.setPen(QPen(trend, 1.5));
            const auto end = lineEnds.find(&symbol);
            painter.drawLine(rect.bottomLeft(),
                             QPointF(rect.right(), rect.top() + rect.height() * (end == lineEnds.end() ? 0 : end->second)));
            painter.restore();
        };
        view->rowModel()->setItems(items);
        view->resize(int(380 * scale), int(view->rowDelegate()->rowHeight()) * 8);
        view->show();
        QCoreApplication::processEvents();
        view->viewport()->installEventFilter(&regions);
    }

    // Round r quotes every other row (odd rounds the other half): widths of 4 to 12 digits,
    // up and down moves, and a change that turns sign every third round.
    void quote(int round)
    {
        for (std::size_t i = std::size_t(round % 2); i < symbols.size(); i += 2) {
            SymbolModel &s = *symbols[i];
            const double bid = (i % 3 == 0 ? 9.99 : i % 3 == 1 ? 99999.5 : 1.2345) * (1 + 0.0004 * ((round * 7 + int(i)) % 5 - 2));
            const int decimals = (round + int(i)) % 4 == 0 ? 7 : 2;
            s.setBid(bid);
            s.bidPrice.priceText.set(QString::number(bid, 'f', decimals));
            s.setAsk(bid * 1.001);
            s.askPrice.priceText.set(QString::number(bid * 1.001, 'f', decimals));
            const bool up = (round / 3 + int(i)) % 2 == 0;
            s.rateModel.priceType = round % 5 == 4 ? PriceType::none : up ? PriceType::up : PriceType::down;
            s.rateModel.priceText.set(up ? QStringLiteral("+0.%1%").arg(round) : QStringLiteral("-1%1.5%").arg(round));
        }
    }

    // A new line for every third row, quoted this round or not, as the sparklines publish it.
    void newLines(int round)
    {
        for (std::size_t i = std::size_t(round % 3); i < symbols.size(); i += 3) {
            lineEnds[symbols[i].get()] = double((round * 5 + int(i)) % 7) / 6;
            view->rowModel()->markSparkline(symbols[i].get());
        }
    }

    QImage shown() const
    {
        auto *store = dynamic_cast<QImage *>(view->backingStore()->paintDevice());
        if (!store)
            return {};
        const QPoint at = view->viewport()->mapTo(view.get(), QPoint(0, 0));
        return store->copy(QRect(at, view->viewport()->size())).convertToFormat(QImage::Format_RGB32);
    }
    QImage repainted() const
    {
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Steps the clock a millisecond at a time for ms, comparing the list with a whole repaint
    // right after each of its paints (at the same time, so that a fade is at the same point).
    void stepAndCompare(int ms, const std::string &what)
    {
        for (int i = 0; i < ms; ++i) {
            const std::size_t before = regions.painted.size();
            clock.advance(1);
            QCoreApplication::sendPostedEvents();
            if (regions.painted.size() == before)
                continue;
            const QImage partial = shown();
            ASSERT_FALSE(partial.isNull());
            const QImage whole = repainted();
            regions.painted.resize(before + 1);  // the whole repaint is no frame of the list
            ++compared;
            if (partial != whole) {
                const QString dir = qEnvironmentVariable("RAVLEN_SHOT_DIR");
                if (!dir.isEmpty()) {
                    partial.save(dir + QStringLiteral("/market_watch_rows_partial.png"));
                    whole.save(dir + QStringLiteral("/market_watch_rows_whole.png"));
                }
                FAIL() << what << " at " << clock.nowMs();
            }
        }
    }

    class Regions final : public QObject
    {
    public:
        std::vector<QRegion> painted;

    protected:
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted.push_back(static_cast<QPaintEvent *>(event)->region());
            return false;
        }
    };

    mds::ManualClock clock{1'000'000};
    std::unique_ptr<MarketWatchRowsView> view;
    std::vector<SymbolModelPtr> symbols;
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
    Regions regions;
    int compared = 0;
    std::unordered_map<const SymbolModel *, double> lineEnds;
    LocalSettingsGuard settings;
};

TEST_F(MarketWatchRowsPartialRepaintTest, FramesOfChangedCellsLeaveWhatAWholeRepaintPaints)
{
    for (const double scale : {1.0, 2.0}) {
        for (const bool dark : {true, false}) {
            const std::string what = std::string(dark ? "dark" : "light") + " scale " + std::to_string(int(scale));
            settings.settings().setScale(scale);
            settings.settings().setIsDarkMode(dark);
            showList(scale);
            QTest::mouseMove(view->viewport(), view->visualRect(view->model()->index(2, 0)).center());
            QCoreApplication::processEvents();
            regions.painted.clear();
            // Rounds closer than a fade, so that new prices land on cells still flashing.
            for (int round = 0; round < 12; ++round) {
                quote(round);
                newLines(round);
                stepAndCompare(MarketWatchRowModel::kFrameMs + 40 + round * 13, what + " round " + std::to_string(round));
                ASSERT_FALSE(HasFatalFailure());
            }
            // A quote never repaints the first row's icon nor its name: only its cells (and what
            // the edges of drawn shapes may touch) were asked for.
            const MarketWatchRowDelegate::Geometry first = MarketWatchRowDelegate::geometry(
                QRectF(view->visualRect(view->model()->index(0, 0))), false, false, scale, false);
            const QRegion kept = QRegion(first.icon.toAlignedRect()) + first.name.toAlignedRect();
            ASSERT_GT(regions.painted.size(), 12u);
            for (const QRegion &region : regions.painted)
                EXPECT_FALSE(region.intersects(kept)) << what;

            // Scrolled by part of a row: other rows are in view, two of them only in part. The
            // scroll moves the rows' pixels as they were painted (fades at an earlier point, the
            // top row's line antialiased where it lay whole inside); the frames that follow are
            // compared from a whole repaint on.
            view->verticalScrollBar()->setValue(int(view->rowDelegate()->rowHeight() * 1.5));
            view->viewport()->update();
            for (int ms = 0; ms < MarketWatchRowModel::kFrameMs; ++ms) {
                clock.advance(1);
                QCoreApplication::sendPostedEvents();
            }
            for (int round = 12; round < 16; ++round) {
                quote(round);
                newLines(round);
                stepAndCompare(MarketWatchRowModel::kFrameMs + 30, what + " scrolled round " + std::to_string(round));
                ASSERT_FALSE(HasFatalFailure());
            }

            // The pointer moves to another row between a quote and its frame: the rows it
            // repaints show the prices and trend of the last frame, as the other rows do. (Once
            // the flashes faded: a fade is painted for the time of its paint.)
            stepAndCompare(QuoteFlash::kFadeMs + MarketWatchRowModel::kFrameMs, what + " faded");
            quote(19);  // the odd rows turn from rising or falling to flat
            QTest::mouseMove(view->viewport(), view->visualRect(view->model()->index(4, 0)).center());
            stepAndCompare(MarketWatchRowModel::kFrameMs + 30, what + " hover between frames");
            ASSERT_FALSE(HasFatalFailure());

            // Edit mode: a row going into removal changes its control, not its prices.
            view->setEditMode(true);
            stepAndCompare(MarketWatchRowModel::kFrameMs, what + " edit");
            symbols[3]->isRemoving.set(true);
            quote(16);
            stepAndCompare(MarketWatchRowModel::kFrameMs + 400, what + " removing");
            ASSERT_FALSE(HasFatalFailure());
            view.reset();
        }
    }
    EXPECT_GT(compared, 100);
}

} // namespace

namespace {

// The list with its lines from a real sparkline manager on the test clock: the manager
// publishes new lines on a timer of its own while the rows take their prices at their frames.
class MarketWatchRowsSparklineTest : public sparklinetest::SparklineFixture
{
protected:
    void TearDown() override
    {
        view.reset();
        lines.reset();
        manager.reset();
        mds::Clock::setInstance(nullptr);
    }

    std::unique_ptr<MarketWatchSparklineDataManager> manager;
    std::unique_ptr<MarketWatchSparklineView> lines;
    std::unique_ptr<MarketWatchRowsView> view;
};

TEST_F(MarketWatchRowsSparklineTest, NewLinesArePaintedAtTheRowsFramesAndLeaveWhatAWholeRepaintPaints)
{
    manager = makeManager();
    lines = std::make_unique<MarketWatchSparklineView>(manager.get());
    view = std::make_unique<MarketWatchRowsView>();
    std::vector<SymbolModelPtr> symbols;
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
    for (int i = 0; i < 6; ++i) {
        symbols.push_back(row(QStringLiteral("S%1").arg(i)));
        items.push_back(symbols.back());
    }
    view->rowModel()->setItems(items);
    view->showSparklines(lines.get());
    view->resize(378, int(view->rowDelegate()->rowHeight()) * 6);
    view->show();
    QCoreApplication::processEvents();
    lines->setVisibleRows(symbols);
    // Each row's history goes out paced and is answered with two hourly bars.
    for (int waited = 0; world.sent.size() < symbols.size() && waited < 60'000; waited += 100)
        clock.advance(100);
    ASSERT_EQ(world.sent.size(), symbols.size());
    for (const mds::ChartRequest &request : world.sent) {
        manager->_onHistory(history(request, {{clock.nowMs() - 90 * sparklinetest::kMinute, 1.0},
                                              {clock.nowMs() - 30 * sparklinetest::kMinute, 1.1}}));
        manager->_onHistory(endMark(request));
    }
    clock.advance(FrameClock::kFrameMs + MarketWatchRowModel::kFrameMs);
    QCoreApplication::processEvents();
    for (const SymbolModelPtr &symbol : symbols)
        ASSERT_TRUE(lines->points(symbol.get()) && lines->points(symbol.get())->size() >= 2) << symbol->name().toStdString();

    ViewportPaints paints;
    paints.clock = &clock;
    view->viewport()->installEventFilter(&paints);
    // Every row's line moves with each of its quotes; every other row's prices move as well.
    int compared = 0;
    for (int ms = 0; ms < 400; ++ms) {
        const int i = ms % 6;
        const double price = 1.1 + 0.02 * std::sin(ms * 0.05 + i);
        manager->_onQuote(quote(symbols[std::size_t(i)]->name(), clock.nowMs(), price, price + 0.0002));
        if (i % 2 == 0) {
            symbols[std::size_t(i)]->setBid(price);
            symbols[std::size_t(i)]->bidPrice.priceText.set(QString::number(price, 'f', 5));
        }
        const std::size_t before = paints.atMs.size();
        clock.advance(1);
        QCoreApplication::sendPostedEvents();
        // Between frames nothing is painted, so the list must show what a whole repaint does.
        if (paints.atMs.size() == before)
            continue;
        auto *store = dynamic_cast<QImage *>(view->backingStore()->paintDevice());
        ASSERT_NE(store, nullptr);
        const QImage shown = store->copy(QRect(view->viewport()->mapTo(view.get(), QPoint(0, 0)), view->viewport()->size()))
                                 .convertToFormat(QImage::Format_RGB32);
        const int paintsBefore = int(paints.atMs.size());
        const QImage whole = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        paints.atMs.resize(std::size_t(paintsBefore));
        ASSERT_EQ(shown, whole) << "at " << ms;
        ++compared;
    }
    ASSERT_GT(paints.atMs.size(), 15u);
    for (std::size_t i = 1; i < paints.atMs.size(); ++i)
        ASSERT_GE(paints.atMs[i] - paints.atMs[i - 1], MarketWatchRowModel::kFrameMs) << "paint " << i;
    EXPECT_GT(compared, 0);
}

} // namespace
