#include "sparkline_support.h"

#include "business/market_watch/sparkline/market_watch_sparkline_painter.h"
#include "business/market_watch/sparkline/market_watch_sparkline_view.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

using namespace sparklinetest;

namespace {

using Manager = MarketWatchSparklineDataManager;

class SparklineViewTest : public SparklineFixture
{
};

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
    ASSERT_EQ(world.sent.size(), 1u);

    // Scrolled down by three rows before the queued queries went out.
    view.setVisibleRows({rows[3], rows[4], rows[5]});
    EXPECT_FALSE(view.holdsLease(rows[1].get()));
    EXPECT_TRUE(view.holdsLease(rows[4].get()));
    clock.advance(20'000);
    QStringList asked;
    for (const mds::ChartRequest &r : world.sent)
        asked << r.sym;
    EXPECT_EQ(asked, (QStringList{"R0", "R3", "R4", "R5"}));

    view.setVisibleRows({});  // the page went hidden
    for (const SymbolModelPtr &model : rows)
        EXPECT_FALSE(view.holdsLease(model.get()));
}

TEST_F(SparklineViewTest, FailedLoadIsRetriedOnlyOnceScrollingSettles)
{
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
    view.setVisibleRows({eur});
    EXPECT_EQ(world.sent.size(), 1u);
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
    changed.clear();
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
    std::vector<mds::ChartBar> out;
    for (const auto &[t, close] : points) {
        mds::ChartBar b;
        b.time = QDateTime::fromMSecsSinceEpoch(kStart + t * kHour, Qt::UTC);
        b.close = close;
        out.push_back(b);
    }
    return out;
}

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
    ASSERT_EQ(path.elementCount(), int(c.expected.size()));
    for (int i = 0; i < path.elementCount(); ++i) {
        EXPECT_NEAR(path.elementAt(i).x, c.expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(path.elementAt(i).y, c.expected[i].y(), 1e-9) << i;
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// y of the lowest and highest close in a 24 px high rect at top 20: (1 - fy) * 20 + 2 + 20.
const double kLowY = 20 + 2 + (1 - (-0.5 / 1.7 + 0.5)) * 20;
const double kHighY = 20 + 2 + (1 - (0.5 / 1.7 + 0.5)) * 20;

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
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST(SparklinePainterPixels, FlatSeriesIsAMidHeightLineAndOneBarDrawsNothing)
{
    QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        MarketWatchSparklinePainter::paint(painter, QRectF(0, 0, 60, 20), bars({{0, 1.5}, {1, 1.5}, {2, 1.5}}),
                                           QColor(0, 160, 0));
    }
    image.save(QStringLiteral("sparkline_flat.png"));
    const std::vector<int> rows = paintedRows(image);
    ASSERT_FALSE(rows.empty());
    // The line is centred on y = 10 and 1.5 px wide: rows 9 and 10, maybe a faint 8 or 11.
    EXPECT_GE(rows.front(), 8);
    EXPECT_LE(rows.back(), 11);
    for (const int y : {9, 10}) {  // the line straddles these two rows
        const QRgb p = image.pixel(30, y);
        EXPECT_EQ(qRed(p), 0) << y;
        EXPECT_EQ(qBlue(p), 0) << y;
        EXPECT_GT(qGreen(p), 0) << y;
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

} // namespace
