#include "controls_support.h"

#include "business/market_watch_controls/quote_flash.h"
#include "business/market_watch_controls/widgets/market_watch_quote_cell.h"

#include <ravlen_mds/util/clock.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(QuoteFlash, StartsOnlyOnARealMoveOutsideTheThrottle)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Step {
        qint64 atMs;
        const char *text;
        double value;
        bool starts;
        bool up;
    };
    struct Case {
        const char *name;
        bool animations;
        std::vector<Step> steps;  // from "1.10010" at 1.1001, time 0
    } cases[] = {
        {"upThenThrottled", true, {{0, "1.10012", 1.10012, true, true}, {100, "1.10011", 1.10011, false, true}}},
        {"throttleEndsAt250", true, {{0, "1.10012", 1.10012, true, true}, {250, "1.10011", 1.10011, true, false}}},
        {"restartInNewDirection", true,
         {{0, "1.10012", 1.10012, true, true}, {300, "1.10000", 1.1, true, false}}},
        {"sameValueNewText", true, {{0, "1.1001", 1.1001, false, true}}},
        {"sameText", true, {{0, "1.10010", 1.1002, false, true}}},
        {"fromZero", true, {{0, "--", 0, false, true}, {500, "1.10012", 1.10012, false, true}}},
        {"nanAndInfinity", true, {{0, "x", nan, false, true}, {500, "y", inf, false, true}}},
        {"animationsOff", false, {{0, "1.10012", 1.10012, false, true}}},
    };
    for (const Case &c : cases) {
        QuoteFlash flash;
        QString text = QStringLiteral("1.10010");
        double value = 1.1001;
        for (const Step &s : c.steps) {
            const QString next = QString::fromLatin1(s.text);
            EXPECT_EQ(flash.change(text, value, next, s.value, 1000 + s.atMs, c.animations), s.starts)
                << c.name << " at " << s.atMs;
            EXPECT_EQ(flash.up, s.up) << c.name;
            text = next;
            value = s.value;
        }
    }
}

TEST(QuoteFlash, FadesOnTheEaseOutCurve)
{
    QuoteFlash flash;
    ASSERT_TRUE(flash.change(QStringLiteral("1"), 1, QStringLiteral("2"), 2, 0, true));
    const struct {
        qint64 atMs;
        double opacity;
    } points[] = {{0, 0.35}, {190, 0.35 * (1 - QuoteFlash::easeOut(0.5))}, {379, 0.35 * (1 - QuoteFlash::easeOut(379 / 380.0))},
                  {380, 0}, {1000, 0}};
    for (const auto &p : points)
        EXPECT_NEAR(flash.opacity(p.atMs, 0.35, true), p.opacity, 1e-9) << p.atMs;
    // The curve with control points (0,0) and (0.58,1): fast at first, then slow.
    EXPECT_NEAR(QuoteFlash::easeOut(0), 0, 1e-9);
    EXPECT_NEAR(QuoteFlash::easeOut(1), 1, 1e-9);
    EXPECT_NEAR(QuoteFlash::easeOut(0.5), 0.684, 0.005);  // past the straight line early
    EXPECT_NEAR(QuoteFlash::easeOut(0.25), 0.378, 0.005);
    EXPECT_EQ(flash.opacity(100, 0.35, false), 0);
}

namespace {

// The cell's background colour a little inside its left edge (the text is end-aligned).
QImage paintedAlone(QWidget &cell)
{
    QImage image(cell.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    cell.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
    return image;
}

QColor backgroundOf(QWidget &cell)
{
    const QImage image = paintedAlone(cell);
    return image.pixelColor(8, image.height() / 2);
}

bool sameHue(const QColor &painted, const QColor &expected)
{
    // Unpremultiplying a translucent pixel rounds each channel by a few steps.
    return std::abs(painted.red() - expected.red()) <= 4 && std::abs(painted.green() - expected.green()) <= 4
           && std::abs(painted.blue() - expected.blue()) <= 4;
}

} // namespace

TEST(MarketWatchQuoteCell, TextChangesAtOnceAndTheFlashFadesOnOneClock)
{
    controlstest::Environment env;
    mds::ManualClock clock;
    clock.install();
    QuoteFlashClock flashClock;
    MarketWatchQuoteCell cell(&flashClock);
    cell.resize(120, 30);
    cell.setQuote(QStringLiteral("1.10010"), 1.1001);
    const QColor rest = backgroundOf(cell);
    EXPECT_EQ(rest.alpha(), 0);  // transparent at rest
    EXPECT_FALSE(flashClock.isRunning());

    cell.setQuote(QStringLiteral("1.10012"), 1.10012);
    EXPECT_EQ(cell.text(), QStringLiteral("1.10012"));
    EXPECT_TRUE(flashClock.isRunning());
    const QuoteCellStyle style = QuoteCellStyle::fromSkin();
    const QColor start = backgroundOf(cell);
    controlstest::saveShot(paintedAlone(cell), QStringLiteral("quote_cell_flash_up"));
    EXPECT_NEAR(start.alphaF(), style.flashOpacity, 0.01);
    EXPECT_TRUE(sameHue(start, style.up)) << start.name().toStdString();

    clock.advance(100);
    cell.setQuote(QStringLiteral("1.10011"), 1.10011);  // inside the throttle: text only
    EXPECT_EQ(cell.text(), QStringLiteral("1.10011"));
    EXPECT_TRUE(cell.flash().up);
    const double mid = backgroundOf(cell).alphaF();
    EXPECT_LT(mid, start.alphaF());
    EXPECT_GT(mid, 0);

    clock.advance(400);
    EXPECT_EQ(backgroundOf(cell).alpha(), 0);
    EXPECT_FALSE(flashClock.isRunning());  // no live flash: the clock stops
    EXPECT_EQ(flashClock.liveCells(), 0);

    cell.setQuote(QStringLiteral("1.10001"), 1.10001);
    const QColor down = backgroundOf(cell);
    EXPECT_TRUE(sameHue(down, style.down)) << down.name().toStdString();
    controlstest::saveShot(paintedAlone(cell), QStringLiteral("quote_cell_flash_down"));

    flashClock.setAnimationsEnabled(false);
    clock.advance(1000);
    cell.setQuote(QStringLiteral("1.20001"), 1.20001);
    EXPECT_EQ(backgroundOf(cell).alpha(), 0);
    mds::Clock::setInstance(nullptr);
}

TEST(MarketWatchQuoteCell, ManyCellsShareOneClock)
{
    controlstest::Environment env;
    mds::ManualClock clock;
    clock.install();
    QuoteFlashClock flashClock;
    std::vector<std::unique_ptr<MarketWatchQuoteCell>> cells;
    for (int i = 0; i < 40; ++i) {
        cells.push_back(std::make_unique<MarketWatchQuoteCell>(&flashClock));
        cells.back()->setQuote(QStringLiteral("1.0"), 1.0);
        cells.back()->setQuote(QStringLiteral("1.1"), 1.1);
    }
    EXPECT_EQ(flashClock.liveCells(), 40);
    EXPECT_EQ(clock.activeTimers(), 1);
    clock.advance(QuoteFlash::kFadeMs + FrameClock::kFrameMs);
    EXPECT_EQ(clock.activeTimers(), 0);
    mds::Clock::setInstance(nullptr);
}

// The flash background blended from its kept shape must give the very pixels a direct fill
// gives: at whole and fractional positions, under a widget's translation, over a patterned
// background, for a fading colour, and the second time from the kept shape.
TEST(QuoteFlashBackground, SamePixelsAsADirectFill)
{
    struct Case {
        QRectF rect;
        QPointF translation;
        double radius;
        QColor fill;
    };
    const Case cases[] = {
        {QRectF(10, 6, 80, 28), QPointF(0, 0), 3, QColor(38, 166, 154, 71)},
        {QRectF(10.5, 6.25, 80.3, 28.6), QPointF(0, 0), 3, QColor(239, 83, 80, 90)},
        {QRectF(3.75, 2.4, 61, 19.2), QPointF(17, 40), 4.5, QColor(239, 83, 80, 13)},
        {QRectF(0.1, 0.9, 120, 40), QPointF(5, 3), 3, QColor(38, 166, 154, 255)},
    };
    const auto background = [] {
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, ((x + y) * 5) % 256));
        return image;
    };
    for (const Case &c : cases) {
        QImage direct = background();
        {
            QPainter p(&direct);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(c.translation);
            p.setPen(Qt::NoPen);
            p.setBrush(c.fill);
            p.drawRoundedRect(c.rect, c.radius, c.radius);
        }
        for (int round = 0; round < 2; ++round) {
            QImage kept = background();
            {
                QPainter p(&kept);
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(c.translation);
                paintFlashBackground(p, c.rect, c.radius, c.fill);
            }
            int differing = 0;
            for (int y = 0; y < direct.height(); ++y)
                for (int x = 0; x < direct.width(); ++x)
                    differing += direct.pixel(x, y) != kept.pixel(x, y) ? 1 : 0;
            EXPECT_EQ(differing, 0) << "rect " << c.rect.x() << "," << c.rect.y() << " round " << round;
        }
    }
}

// The same on an opaque surface, as a window's backing store may be, and under translations
// that do and do not fall on whole pixels, for a whole fade of one colour.
TEST(QuoteFlashBackground, SamePixelsOnAnOpaqueSurfaceUnderAnyTranslation)
{
    const QRectF rect(7.3, 4.5, 70.2, 24);
    int differing = 0;
    int checked = 0;
    for (const QPointF translation : {QPointF(0, 0), QPointF(12, 30), QPointF(0.5, 0.25), QPointF(3.3, 1.7)}) {
        for (int step = 1; step <= 90; ++step) {
            QColor fill(239, 83, 80);
            fill.setAlphaF(float(0.35 * step / 90.0));
            QImage direct(120, 80, QImage::Format_RGB32);
            for (int y = 0; y < direct.height(); ++y)
                for (int x = 0; x < direct.width(); ++x)
                    direct.setPixel(x, y, qRgb((x * 11) % 256, (y * 3) % 256, ((x + y) * 7) % 256));
            QImage kept = direct;
            {
                QPainter p(&direct);
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(translation);
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawRoundedRect(rect, 3, 3);
            }
            {
                QPainter p(&kept);
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(translation);
                paintFlashBackground(p, rect, 3, fill);
            }
            ++checked;
            differing += direct != kept ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0) << "of " << checked;
}

// A fade asks for a new alpha nearly every frame; alphas sharing a kept shape must still give
// exactly the pixels of a direct fill, over a whole fade of both colours in 16-bit alpha steps.
TEST(QuoteFlashBackground, EveryAlphaOfAFadeMatchesADirectFill)
{
    const QRectF rect(10.4, 6, 80.3, 28);
    int differing = 0;
    int checked = 0;
    for (const QColor base : {QColor(38, 166, 154), QColor(239, 83, 80)}) {
        for (int step = 0; step <= 700; ++step) {
            QColor fill = base;
            fill.setAlphaF(float(0.35 * step / 700.0));
            QImage direct(100, 40, QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < direct.height(); ++y)
                for (int x = 0; x < direct.width(); ++x)
                    direct.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, ((x + y) * 5) % 256));
            QImage kept = direct;
            {
                QPainter p(&direct);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawRoundedRect(rect, 3, 3);
            }
            {
                QPainter p(&kept);
                p.setRenderHint(QPainter::Antialiasing);
                paintFlashBackground(p, rect, 3, fill);
            }
            ++checked;
            differing += direct != kept ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0) << "of " << checked;
}

// A price cell's text is measured once per text and size. Two prices that differ only in their
// last digit are painted at a size where they fit and one where they must shrink, in opposite
// orders: everything left of that digit must come out the same, so neither kept the other
// size's measure.
TEST(QuotePriceText, EachSizeIsMeasuredForItself)
{
    QuoteCellStyle style;
    style.text = Qt::white;
    const auto paint = [&](const QString &text, double size) {
        QImage image(70, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        paintQuoteCell(painter, QRectF(0, 0, 70, 30), text, QuoteFlash{}, 0, style, false, size);
        painter.end();
        return image.copy(0, 0, 45, 30);
    };
    const QString small = QStringLiteral("35791.2");
    const QString large = QStringLiteral("35791.3");
    const QImage smallFirst12 = paint(small, 12);
    const QImage smallThen20 = paint(small, 20);
    const QImage largeFirst20 = paint(large, 20);
    const QImage largeThen12 = paint(large, 12);
    EXPECT_EQ(smallFirst12, largeThen12);
    EXPECT_EQ(smallThen20, largeFirst20);
    EXPECT_NE(smallFirst12, smallThen20);
}

namespace {

QImage patterned(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, ((x + y) * 5) % 256));
    return image;
}

} // namespace

// Two price cells of a row told the row's opaque colour write the pixels they say they cover
// whole, so the row is not filled there: the result must be the very pixels of the row filled
// and both flashes blended over it, where the second cell shares a column of pixels with the
// first (on either side of it, as in either direction) or none, at whole and fractional
// positions, under a translation, over dark and light rows (one given finer than 8 bits a
// channel), through fades, with the first cell resting, on both kinds of window surface. What lay there before is left as a pattern, so a
// pixel not written shows.
TEST(QuoteCellGround, CoveredCellsAreTheRowFilledAndTheFlashesBlendedPixelForPixel)
{
    QuoteCellStyle style;
    style.text = QColor(0x9a, 0xa4, 0xb2);
    style.up = QColor(38, 166, 154);
    style.down = QColor(239, 83, 80);
    style.flashOpacity = 0.35;
    struct Layout {
        QRectF first;
        QRectF second;
        QPoint translation;
    };
    const Layout layouts[] = {
        {QRectF(189.333, 4, 89.333, 30), QRectF(278.667, 4, 89.333, 30), QPoint(0, 0)},
        {QRectF(99.667, 4, 89.333, 30), QRectF(10.333, 4, 89.333, 30), QPoint(0, 38)},
        {QRectF(20, 8, 80, 60), QRectF(100, 8, 80, 60), QPoint(3, 5)},
        {QRectF(20.5, 6.25, 70.5, 22.5), QRectF(91, 6.25, 70, 22.5), QPoint(0, 0)},
    };
    const qint64 now = 10'000;
    // Points in the fade of each cell (-1: at rest) and its direction.
    const std::pair<qint64, qint64> fades[] = {{0, 0}, {37, 120}, {250, 379}, {-1, 16}, {140, -1}, {300, 5}};
    int composed = 0;
    int checked = 0;
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const QColor ground : {QColor(0x16, 0x1a, 0x25), QColor(255, 255, 255), QColor(0xf0, 0xf3, 0xfa),
                                    QColor::fromRgbF(0.1234f, 0.5678f, 0.9012f)}) {
            for (const Layout &layout : layouts) {
                for (const auto &[firstAt, secondAt] : fades) {
                    QuoteFlash first;
                    QuoteFlash second;
                    first.startMs = firstAt < 0 ? -1 : now - firstAt;
                    first.up = firstAt % 2 == 0;
                    second.startMs = secondAt < 0 ? -1 : now - secondAt;
                    second.up = secondAt % 3 != 0;
                    const QRect firstCell = layout.first.toAlignedRect();
                    const QRect secondCell = layout.second.toAlignedRect();
                    const QString firstText = QStringLiteral("1.23456");
                    const QString secondText = QStringLiteral("98765.4");

                    QImage expected = patterned(400, 120, format);
                    {
                        QPainter p(&expected);
                        p.setRenderHint(QPainter::Antialiasing);
                        p.translate(layout.translation);
                        for (const QRect &rect : QRegion(firstCell) + secondCell)
                            p.fillRect(rect, ground);
                        paintQuoteCell(p, layout.first, firstText, first, now, style, true, 12);
                        paintQuoteCell(p, layout.second, secondText, second, now, style, true, 12);
                    }
                    QImage actual = patterned(400, 120, format);
                    {
                        QPainter p(&actual);
                        p.setRenderHint(QPainter::Antialiasing);
                        p.translate(layout.translation);
                        const bool firstFlashes = first.opacity(now, style.flashOpacity, true) > 0;
                        const QuoteCellGround firstGround{ground, {}};
                        const QuoteCellGround secondGround{ground, firstFlashes ? firstCell : QRect()};
                        const QRect firstCovers =
                            quoteCellCovers(p, layout.first, first, now, style, true, firstGround);
                        const QRect secondCovers =
                            quoteCellCovers(p, layout.second, second, now, style, true, secondGround);
                        EXPECT_EQ(firstCovers.isEmpty(), !firstFlashes);
                        composed += !firstCovers.isEmpty() + !secondCovers.isEmpty();
                        for (const QRect &rect : (QRegion(firstCell) + secondCell) - firstCovers - secondCovers)
                            p.fillRect(rect, ground);
                        paintQuoteCell(p, layout.first, firstText, first, now, style, true, 12, firstGround);
                        paintQuoteCell(p, layout.second, secondText, second, now, style, true, 12, secondGround);
                    }
                    ++checked;
                    EXPECT_EQ(expected, actual) << "cells at " << layout.first.x() << " and " << layout.second.x()
                                                << ", fades " << firstAt << "/" << secondAt << ", ground "
                                                << ground.name().toStdString() << ", format " << int(format);
                }
            }
        }
    }
    // Most of the flashing cells were composed; some second cells share a column with a
    // flashing first one and blend there.
    EXPECT_GT(composed, checked);
}

// Where composing would not give the same pixels, the cell covers nothing and blends onto what
// lies there: a translucent row, a scaled painter, a neighbour that painted over the middle of
// the cell, a cell at rest.
TEST(QuoteCellGround, CellsBlendAsBeforeWhereTheyCannotCompose)
{
    QuoteCellStyle style;
    style.text = Qt::white;
    style.up = QColor(38, 166, 154);
    style.down = QColor(239, 83, 80);
    QuoteFlash live;
    live.startMs = 990;
    const QRectF rect(10.5, 4, 80.25, 30);
    struct Case {
        const char *what;
        QColor ground;
        QRect paintedOver;
        double scale;
        QuoteFlash flash;
    };
    const Case cases[] = {
        {"translucent row", QColor(20, 30, 40, 200), QRect(), 1, live},
        {"scaled painter", QColor(20, 30, 40), QRect(), 1.5, live},
        {"painted over the middle", QColor(20, 30, 40), QRect(40, 4, 3, 30), 1, live},
        {"painted over part of an edge", QColor(20, 30, 40), QRect(10, 10, 1, 5), 1, live},
        {"at rest", QColor(20, 30, 40), QRect(), 1, QuoteFlash{}},
    };
    for (const Case &c : cases) {
        QImage told = patterned(200, 80, QImage::Format_ARGB32_Premultiplied);
        QImage plain = told;
        {
            QPainter p(&told);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(c.scale, c.scale);
            const QuoteCellGround ground{c.ground, c.paintedOver};
            EXPECT_TRUE(quoteCellCovers(p, rect, c.flash, 1000, style, true, ground).isEmpty()) << c.what;
            paintQuoteCell(p, rect, QStringLiteral("1.2345"), c.flash, 1000, style, true, 12, ground);
        }
        {
            QPainter p(&plain);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(c.scale, c.scale);
            paintQuoteCell(p, rect, QStringLiteral("1.2345"), c.flash, 1000, style, true, 12);
        }
        EXPECT_EQ(told, plain) << c.what;
    }
}
