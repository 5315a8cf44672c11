/*
 * Checks the sparkline's leasing, its drawn path and its kept image. The view tests use the
 * fixture's manual clock and count the requests in world.sent. The painter tests compare path
 * points with coordinates worked out by hand, then look at real pixels. The cache tests paint the
 * same line directly and through MarketWatchSparklineCache on identical backdrops and demand equal
 * pixels, so the direct stroke is the reference for all of them.
 */
#include "sparkline_support.h"

#include "business/market_watch/sparkline/market_watch_sparkline_painter.h"
#include "business/market_watch/sparkline/market_watch_sparkline_view.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>
#include <string>
#include <limits>

using namespace sparklinetest;

namespace {

using Manager = MarketWatchSparklineDataManager;

class SparklineViewTest : public SparklineFixture
{
};

// Follows queued queries through a scroll: R0 is asked at once, R1 and R2 leave while still
// waiting, and the three new rows take over the queue.
TEST_F(SparklineViewTest, OnlyVisibleRowsHoldLeasesAndLeavingRowsWithdrawTheirQueries)
{
    auto manager = makeManager();
    MarketWatchSparklineView view(manager.get());
    std::vector<SymbolModelPtr> rows;
    for (const char *name : {"R0", "R1", "R2", "R3", "R4", "R5"})
        rows.push_back(row(QString::fromLatin1(name)));

    view.setVisibleRows({rows[0], rows[1], rows[2]});
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(view.holdsLease(rows[i].get()), i < 3) << i;
    clock.advance(Manager::kSettleMarginMs);
    // Three rows hold leases, yet a single request is out; the other two wait their turn, which
    // leaves time to withdraw them.
    ASSERT_EQ(world.sent.size(), 1u);

    // Scrolled down by three rows before the queued queries went out.
    view.setVisibleRows({rows[3], rows[4], rows[5]});
    EXPECT_FALSE(view.holdsLease(rows[1].get()));
    EXPECT_TRUE(view.holdsLease(rows[4].get()));
    // Long enough for all the queries still queued to go out one after another.
    clock.advance(20'000);
    QStringList asked;
    for (const mds::ChartRequest &r : world.sent)
        asked << r.sym;
    // R0 stays in the list because its request had left before the scroll; R1 and R2 must be
    // absent.
    EXPECT_EQ(asked, (QStringList{"R0", "R3", "R4", "R5"}));

    view.setVisibleRows({});  // the page went hidden
    for (const SymbolModelPtr &model : rows)
        EXPECT_FALSE(view.holdsLease(model.get()));
}

TEST_F(SparklineViewTest, FailedLoadIsRetriedOnlyOnceScrollingSettles)
{
    // Every request from here on is refused, so the row stays without a line and remains due for a
    // retry.
    world.answer = {false, QStringLiteral("request is too frequent"), Json::object()};
    auto manager = makeManager();
    MarketWatchSparklineView view(manager.get());
    const SymbolModelPtr eur = row(QStringLiteral("EURUSD"));
    view.setVisibleRows({eur});
    clock.advance(Manager::kSettleMarginMs);
    ASSERT_EQ(world.sent.size(), 1u);
    clock.advance(7000);  // the back-off is over; nobody asked again
    EXPECT_EQ(world.sent.size(), 1u);

    view.setScrolling(true);
    // Showing the row again would normally be the moment to ask, but scrolling is on, so the count
    // must stay at 1.
    view.setVisibleRows({eur});
    EXPECT_EQ(world.sent.size(), 1u);
    // The clock does not move after this call, so the second request must go out from within
    // setScrolling(false) itself, without another setVisibleRows().
    view.setScrolling(false);
    EXPECT_EQ(world.sent.size(), 2u);
}

TEST_F(SparklineViewTest, RowsRepaintWhenTheirLineChanges)
{
    auto manager = makeManager();
    MarketWatchSparklineView view(manager.get());
    const SymbolModelPtr eur = row(QStringLiteral("EURUSD"));
    std::vector<const SymbolModel *> changed;
    QObject::connect(&view, &MarketWatchSparklineView::rowChanged, [&](const SymbolModel *m) { changed.push_back(m); });
    view.setVisibleRows({eur});
    clock.advance(Manager::kSettleMarginMs);
    // Drops signals sent while the row was leased and its request went out, so what follows can
    // only come from the history reply.
    changed.clear();
    // kStart is half past ten, so 90 and 30 minutes earlier are 09:00 and 10:00, two full-hour
    // bars. No end mark follows: the bars alone must reach the row.
    manager->_onHistory(history(world.sent.back(), {{kStart - 90 * kMinute, 1.0}, {kStart - 30 * kMinute, 1.1}}));
    manager->flushPublishes();
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.back(), eur.get());
    ASSERT_TRUE(view.points(eur.get()));
    EXPECT_EQ(view.points(eur.get())->size(), 2u);
}

// ---- painting

std::vector<mds::ChartBar> bars(const std::vector<std::pair<qint64, double>> &points)
{
    // Times are hours from kStart here, unlike the fixture's history(), which takes milliseconds
    // since the epoch. Open, high and low stay at their defaults, so a result can depend on the
    // closes only.
    std::vector<mds::ChartBar> out;
    for (const auto &[t, close] : points) {
        mds::ChartBar b;
        b.time = QDateTime::fromMSecsSinceEpoch(kStart + t * kHour, Qt::UTC);
        b.close = close;
        out.push_back(b);
    }
    return out;
}

// One line and the points its path must have. The rectangle's top left is fixed at (10, 20) by the
// test, so expected holds absolute coordinates, not offsets within size.
struct PathCase {
    const char *name;
    std::vector<std::pair<qint64, double>> points;
    QSizeF size;
    std::vector<QPointF> expected;  // empty: nothing drawn
};

class SparklinePainterTest : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(SparklinePainterTest, PathThroughTheCloses)
{
    const PathCase &c = GetParam();
    const QPainterPath path = MarketWatchSparklinePainter::path(bars(c.points), QRectF(QPointF(10, 20), c.size));
    // Fatal on purpose: with a different number of points the loop below would index past the end
    // of expected.
    ASSERT_EQ(path.elementCount(), int(c.expected.size()));
    for (int i = 0; i < path.elementCount(); ++i) {
        EXPECT_NEAR(path.elementAt(i).x, c.expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(path.elementAt(i).y, c.expected[i].y(), 1e-9) << i;
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// y of the lowest and highest close in a 24 px high rect at top 20: (1 - fy) * 20 + 2 + 20.
const double kLowY = 20 + 2 + (1 - (-0.5 / 1.7 + 0.5)) * 20;
// About 26.12, with kLowY about 37.88. Both lie equally far from 32, the middle of the rectangle,
// where a flat series is drawn.
const double kHighY = 20 + 2 + (1 - (0.5 / 1.7 + 0.5)) * 20;

// With a width of 102 at left 10 and one pixel of margin per side, x runs from 11 to 111. In
// timeSetsX, hour 1 of 4 lands at 11 + 100 * 1/4 = 36, so spacing follows time and not the bar's
// position in the list. A NaN close is left out and its neighbours are joined. Fewer than two
// finite closes, no time span, or a rectangle that its margins use up (2 wide, 4 high) gives an
// empty path.
INSTANTIATE_TEST_SUITE_P(
    Sparkline, SparklinePainterTest,
    ::testing::Values(
        PathCase{"flatIsMidHeight", {{0, 1.5}, {1, 1.5}}, {102, 24}, {{11, 32}, {111, 32}}},
        PathCase{"lowToHigh", {{0, 1.0}, {2, 2.0}}, {102, 24}, {{11, kLowY}, {111, kHighY}}},
        PathCase{"timeSetsX", {{0, 1.0}, {1, 2.0}, {4, 1.0}}, {102, 24}, {{11, kLowY}, {36, kHighY}, {111, kLowY}}},
        PathCase{"nanSkipped", {{0, 1.0}, {1, kNaN}, {2, 2.0}}, {102, 24}, {{11, kLowY}, {111, kHighY}}},
        PathCase{"oneBar", {{0, 1.0}}, {102, 24}, {}},
        PathCase{"sameTime", {{1, 1.0}, {1, 2.0}}, {102, 24}, {}},
        PathCase{"onlyOneFinite", {{0, kNaN}, {1, 2.0}}, {102, 24}, {}},
        PathCase{"twoPixelsWide", {{0, 1.0}, {1, 2.0}}, {2, 24}, {}},
        PathCase{"fourPixelsHigh", {{0, 1.0}, {1, 2.0}}, {102, 4}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Rows of the image that hold any drawn pixel.
std::vector<int> paintedRows(const QImage &image)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                // One hit is enough, so each row is listed once and in rising order; front() and
                // back() are then the top and bottom painted rows.
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST(SparklinePainterPixels, FlatSeriesIsAMidHeightLineAndOneBarDrawsNothing)
{
    QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so without the fill paintedRows() could report rows
    // nobody drew.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        MarketWatchSparklinePainter::paint(painter, QRectF(0, 0, 60, 20), bars({{0, 1.5}, {1, 1.5}, {2, 1.5}}),
                                           QColor(0, 160, 0));
    }
    const std::vector<int> rows = paintedRows(image);
    ASSERT_FALSE(rows.empty());
    // The line is centred on y = 10 and 1.5 px wide: rows 9 and 10, maybe a faint 8 or 11.
    EXPECT_GE(rows.front(), 8);
    EXPECT_LE(rows.back(), 11);
    for (const int y : {9, 10}) {  // the line straddles these two rows
        // Column 30 is the middle of the line, far from its ends, where the coverage may differ.
        const QRgb p = image.pixel(30, y);
        EXPECT_EQ(qRed(p), 0) << y;
        EXPECT_EQ(qBlue(p), 0) << y;
        EXPECT_GT(qGreen(p), 0) << y;
        // A 1.5 px line centred on 10 covers 9.25 to 10.75, three quarters of each row, so alpha
        // should be near 191; 128 leaves room for rasteriser differences.
        EXPECT_GE(qAlpha(p), 128) << y;
    }
    // One-pixel margins left and right: nothing at the outer columns' far edge.
    EXPECT_EQ(qAlpha(image.pixel(59, 10)) < 255, true);

    QImage blank(60, 20, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    {
        QPainter painter(&blank);
        MarketWatchSparklinePainter::paint(painter, QRectF(0, 0, 60, 20), bars({{0, 1.5}}), QColor(0, 160, 0));
    }
    EXPECT_TRUE(paintedRows(blank).empty());
}

// ---- the kept line

// A busy, partly translucent background, so a blend that differs by one step in any channel shows.
QImage backdrop(QSize size, qreal ratio, QImage::Format format)
{
    // The pattern depends on x, y and format alone, so two calls with the same arguments give
    // identical images and any later difference comes from the painting. The size is logical: 140
    // x 60 at ratio 2 makes 280 x 120 device pixels.
    QImage image(size * ratio, format);
    image.setDevicePixelRatio(ratio);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Alpha runs from 96 to 255; the opaque format has no use for it and gets 255.
            const int alpha = format == QImage::Format_RGB32 ? 255 : 96 + (x * 7 + y * 13) % 160;
            // A premultiplied format needs colour channels no larger than alpha, and setPixel()
            // stores the value as given. At alpha 255 the call changes nothing.
            image.setPixel(x, y, qPremultiply(qRgba((x * 37) & 255, (y * 71) & 255, (x * y) & 255, alpha)));
        }
    return image;
}

struct Scene {
    std::vector<mds::ChartBar> bars;
    QRectF rect;
    QColor color;
};

// How a row paints: the device's pixel ratio, an offset on the painter, and a clip.
struct Target {
    const char *name;
    qreal ratio;
    QImage::Format format;
    QPointF offset;
    QRegion clip;  // empty: none
};

QImage paintedBy(const Target &t, const std::function<void(QPainter &)> &draw)
{
    QImage image = backdrop(QSize(140, 60), t.ratio, t.format);
    QPainter painter(&image);
    // Set before the clip, so the clip region is taken in the shifted coordinates and moves with
    // the line.
    painter.translate(t.offset);
    // An empty clip region would block all drawing, so an empty one here means that no clip is
    // set.
    if (!t.clip.isEmpty())
        painter.setClipRegion(t.clip);
    draw(painter);
    return image;
}

// The first differing pixel, or nothing.
std::string firstDifference(const QImage &a, const QImage &b)
{
    // Both images must have the same size, as the loop takes its bounds from a. The result is text
    // so that a failed comparison names the pixel and both values in hex.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1, %2): %3 vs %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16)
                    .toStdString();
    return {};
}

TEST(SparklineCache, KeptLineHasTheStrokesExactPixels)
{
    const std::vector<mds::ChartBar> zigzag =
        bars({{0, 1.10}, {1, 1.14}, {2, 1.09}, {3, 1.13}, {4, 1.12}, {5, 1.18}, {6, 1.07}, {7, 1.11}});
    std::vector<std::pair<qint64, double>> day;
    for (int h = 0; h < 24; ++h)
        day.push_back({h, 1.1 + 0.004 * std::sin(h * 0.7) + 0.0003 * (h % 5)});
    const std::vector<mds::ChartBar> hourly = bars(day);
    // Combines a NaN close with uneven time steps, so the kept image is also checked for a line
    // that skips a bar.
    const std::vector<mds::ChartBar> withGap = bars({{0, 1.2}, {1, kNaN}, {3, 1.25}, {4, 1.19}, {9, 1.3}});
    const std::vector<mds::ChartBar> flat = bars({{0, 1.5}, {1, 1.5}, {2, 1.5}});

    // Most rectangles start at fractions of a pixel, such as 30.4 or 7.83, where antialiasing
    // depends on the exact position; an image kept for a rounded position would differ. The
    // translucent colour shows whether overlapping coverage is blended once, as in a single
    // stroke.
    const std::vector<Scene> scenes = {
        {hourly, QRectF(30.4, 9.5, 48, 22), QColor(0x26, 0xa6, 0x9a)},
        {hourly, QRectF(31, 10, 48, 22), QColor(0xef, 0x53, 0x50)},
        {zigzag, QRectF(7.83, 3.17, 61.3, 31.9), QColor(20, 90, 230)},
        {zigzag, QRectF(12.5, 20.25, 48, 22), QColor(200, 40, 40, 140)},  // a translucent trend colour
        {withGap, QRectF(50.71, 0.33, 80, 40), QColor(255, 255, 255)},
        {flat, QRectF(2.2, 30.6, 48, 22), QColor(0, 160, 0)},
    };
    // The cells leave x 60 to 69 uncovered, and the withGap scene, from x 50.71 to 130.71, crosses
    // that gap.
    QRegion twoCells(QRect(0, 0, 60, 60));
    twoCells += QRect(70, 12, 50, 30);
    // At ratio 2 the offset (0.25, 1.5) is (0.5, 3) in device pixels, so the line lands between
    // two device columns.
    const std::vector<Target> targets = {
        {"plain", 1, QImage::Format_ARGB32_Premultiplied, {}, {}},
        {"opaque", 1, QImage::Format_RGB32, {}, {}},
        {"ratio2", 2, QImage::Format_ARGB32_Premultiplied, {}, {}},
        {"ratio2Opaque", 2, QImage::Format_RGB32, {}, {}},
        {"offset", 1, QImage::Format_ARGB32_Premultiplied, {3, 7}, {}},
        {"fractionalOffset", 2, QImage::Format_RGB32, {0.25, 1.5}, {}},
        {"clippedToCells", 1, QImage::Format_RGB32, {}, twoCells},
        {"clippedRatio2", 2, QImage::Format_ARGB32_Premultiplied, {1, 0}, twoCells},
    };
    for (const Target &target : targets)
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            const Scene &s = scenes[i];
            SCOPED_TRACE(std::string(target.name) + " scene " + std::to_string(i));
            const QImage direct = paintedBy(target, [&](QPainter &p) {
                MarketWatchSparklinePainter::paint(p, s.rect, s.bars, s.color);
            });
            // New for each pair of target and scene, so the first paint cannot reuse an image from
            // the one before.
            MarketWatchSparklineCache cache;
            // Drawn into the image and composited, then composited alone.
            for (int paint = 0; paint < 2; ++paint) {
                const QImage kept = paintedBy(target, [&](QPainter &p) { cache.paint(p, s.rect, s.bars, s.color); });
                EXPECT_EQ(firstDifference(direct, kept), "") << "paint " << paint;
            }
            // A cache that simply stroked the line each time would also match the pixels; this
            // shows that an image was really kept.
            EXPECT_TRUE(cache.holdsImage());
        }
}

TEST(SparklineCache, ChangedLineColourOrPlaceIsDrawnAfresh)
{
    const std::vector<mds::ChartBar> before = bars({{0, 1.10}, {1, 1.14}, {2, 1.09}, {3, 1.13}});
    const std::vector<mds::ChartBar> after = bars({{0, 1.10}, {1, 1.14}, {2, 1.09}, {3, 1.16}});
    const QRectF rect(30.4, 9.5, 48, 22);
    const QColor up(0x26, 0xa6, 0x9a);
    const QColor down(0xef, 0x53, 0x50);
    const Target plain{"plain", 1, QImage::Format_ARGB32_Premultiplied, {}, {}};
    struct Change {
        const char *name;
        std::vector<mds::ChartBar> bars;
        QRectF rect;
        QColor color;
        QPointF offset;
    };
    // Each entry differs from the warmed line in one respect only, so a failure points at the one
    // input the cache overlooked. In newestClose just the last value moves, from 1.13 to 1.16,
    // with the same bar count and times.
    const std::vector<Change> changes = {
        {"newestClose", after, rect, up, {}},
        {"colour", before, rect, down, {}},
        {"rect", before, rect.translated(0, 30), up, {}},
        {"painterOffset", before, rect, up, {0, 1}},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        MarketWatchSparklineCache cache;
        // Warms the cache with the old line, so that a stale image exists that could wrongly be
        // reused.
        for (int paint = 0; paint < 2; ++paint)
            paintedBy(plain, [&](QPainter &p) { cache.paint(p, rect, before, up); });
        ASSERT_TRUE(cache.holdsImage());
        Target moved = plain;
        moved.offset = c.offset;
        const QImage direct = paintedBy(moved, [&](QPainter &p) {
            MarketWatchSparklinePainter::paint(p, c.rect, c.bars, c.color);
        });
        // Drawn anew, then kept anew.
        for (int paint = 0; paint < 2; ++paint) {
            const QImage kept = paintedBy(moved, [&](QPainter &p) { cache.paint(p, c.rect, c.bars, c.color); });
            EXPECT_EQ(firstDifference(direct, kept), "") << "paint " << paint;
        }
    }
    // A line with nothing to draw leaves the pixels alone and forgets what it kept.
    MarketWatchSparklineCache cache;
    // Warmed again, so that there is a kept image to forget.
    for (int paint = 0; paint < 2; ++paint)
        paintedBy(plain, [&](QPainter &p) { cache.paint(p, rect, before, up); });
    // Must match the size, ratio and format that paintedBy() uses for plain, or the comparison
    // would fail for reasons unrelated to the cache.
    const QImage untouched = backdrop(QSize(140, 60), 1, plain.format);
    // One bar has no path, so any changed pixel would be the old line painted from the kept image.
    const QImage kept = paintedBy(plain, [&](QPainter &p) { cache.paint(p, rect, bars({{0, 1.1}}), up); });
    EXPECT_EQ(firstDifference(untouched, kept), "");
    EXPECT_FALSE(cache.holdsImage());
}

} // namespace
