// The chart page's tools as built, in the real browser engine: drawings with the pointer,
// studies, theme, languages, time zones, toolbar and settings, driven by the chart models'
// page-call scripts and read back through the page's inspector and the window's pixels.
#include "support/chart_page_driver.h"

#include "foundation/utils/app_assets.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using testsupport::ChartPageDriver;
using testsupport::spinUntil;

namespace {

// 2026-03-02 00:00 UTC, a Monday.
constexpr qint64 kMonday = 1772409600000LL;
constexpr qint64 kMinute = 60000LL;
constexpr qint64 kDay = 86400000LL;

// Times are UTC milliseconds, the unit of the history and of pushed bars. Drawing anchors and the
// bar times read back from the page are in seconds, so the tests divide by 1000 wherever the two
// meet.
struct Bar
{
    qint64 time;
    double open, high, low, close, volume;
};

// Bars of a fixed, uneven walk with volumes, times one step apart from start.
std::vector<Bar> walk(int count, qint64 startMs, qint64 stepMs)
{
    // Nothing here is random: the same count, start and step give the same bars, and a longer walk
    // begins with the same prices as a shorter one. Tests may therefore call it again instead of
    // keeping the vector.
    std::vector<Bar> bars;
    double price = 1.1;
    for (int i = 0; i < count; ++i) {
        // Each bar opens where the one before closed, so the walk has no gaps between bars.
        const double open = price;
        // The waves and the small five-step term make rising and falling bars in uneven sizes. At
        // i = 0 the sine is 0, the cosine adds 0.0004 and the last term is -0.0001 * (0 - 2) =
        // +0.0002, so the first bar goes from 1.1 to 1.1006.
        price += 0.0007 * std::sin(i * 0.37) + 0.0004 * std::cos(i * 1.3) - 0.0001 * ((i * 7) % 5 - 2);
        const double close = price;
        // The high is at or above both open and close and the low at or below both, whatever the
        // wick; the wicks are zero when i divides by 3 or by 4. Volume runs through whole numbers
        // from 10 to 99: bar 0 has 10, bar 1 has 47, bar 3 has 10 + 111 % 90 = 31.
        bars.push_back({startMs + stepMs * i, open, std::max(open, close) + 0.0003 * (i % 3),
                        std::min(open, close) - 0.0002 * (i % 4), close, double(10 + (i * 37) % 90)});
    }
    return bars;
}

// Writes the bars as comma-separated objects without the surrounding brackets, which props() adds.
// An empty vector gives an empty text and so an empty history array.
QString barsJson(const std::vector<Bar> &bars)
{
    QString out;
    for (const Bar &b : bars) {
        if (!out.isEmpty())
            out += QLatin1Char(',');
        // Seventeen significant digits bring a double back unchanged from text. With fewer, the
        // page would compute its studies from slightly different prices than expectedStudies()
        // does, and the 1e-9 comparison could fail.
        out += QStringLiteral("{\"time\":%1,\"open\":%2,\"high\":%3,\"low\":%4,\"close\":%5,\"volume\":%6}")
                   .arg(b.time)
                   .arg(b.open, 0, 'g', 17)
                   .arg(b.high, 0, 'g', 17)
                   .arg(b.low, 0, 'g', 17)
                   .arg(b.close, 0, 'g', 17)
                   .arg(b.volume, 0, 'g', 17);
    }
    return out;
}

// Builds the symbol payload for setSymbol(). The tag is the one later pushes for the pane repeat
// as updatedTag, so a test that pushes bars has to use the same text in both places. With hasMore
// true, scrolling past the first bar can ask for older history.
QString props(const QString &symbol, const QString &interval, const std::vector<Bar> &bars, const QString &tag,
              bool hasMore = false)
{
    // All texts go in through one arg() call with several arguments, which fills the places in a
    // single pass. Chained calls would search the already inserted text for place markers again.
    return QStringLiteral("{\"symbol\":\"%1\",\"symbolType\":\"FX\",\"interval\":\"%2\",\"chart_type\":1,\"hasMore\":%3,"
                          "\"digit\":5,\"history\":[%4],\"updatedTag\":\"%5\"}")
        .arg(symbol, interval, hasMore ? QStringLiteral("true") : QStringLiteral("false"), barsJson(bars), tag);
}

// ---- studies computed here, apart from the page

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Plain moving average, with NaN for the first n - 1 places where the window is not full. n must
// be at least 1; an input shorter than n gives only NaN.
std::vector<double> sma(const std::vector<double> &in, int n)
{
    std::vector<double> out(in.size(), kNaN);
    // The first full window ends at index n - 1: for n = 5, i = 4 sums places 0 to 4. Each window
    // is summed afresh, so no rounding error is carried along the series. i + 1 - n cannot wrap
    // below zero because i starts at n - 1.
    for (std::size_t i = n - 1; i < in.size(); ++i) {
        double sum = 0;
        for (std::size_t j = i + 1 - n; j <= i; ++j)
            sum += in[j];
        out[i] = sum / n;
    }
    return out;
}

// Seeded with the plain mean of the first n inputs from `first` on.
std::vector<double> ema(const std::vector<double> &in, int n, std::size_t first = 0)
{
    // Places before the seed stay NaN, and inputs before `first` are not read. That lets a series
    // that itself starts with NaN be smoothed, as the MACD signal needs.
    std::vector<double> out(in.size(), kNaN);
    const double alpha = 2.0 / (n + 1);
    // The first value lands at first + n - 1. For n = 4 and first = 12 that is index 15, the mean
    // of inputs 12 to 15; from index 16 on, each value is 0.4 of the input plus 0.6 of the value
    // before.
    for (std::size_t i = first + n - 1; i < in.size(); ++i) {
        if (i == first + n - 1) {
            double sum = 0;
            for (std::size_t j = first; j <= i; ++j)
                sum += in[j];
            out[i] = sum / n;
        } else {
            out[i] = alpha * in[i] + (1 - alpha) * out[i - 1];
        }
    }
    return out;
}

// Computes the lines the page should draw, keyed by study type and line name. The lengths and
// factors are written out here and must match kSixStudies; changing one without the other makes
// the comparison fail. NaN stands for a bar where the line has no value yet.
std::map<std::string, std::vector<double>> expectedStudies(const std::vector<Bar> &bars)
{
    std::vector<double> close, volume;
    for (const Bar &b : bars) {
        close.push_back(b.close);
        volume.push_back(b.volume);
    }
    std::map<std::string, std::vector<double>> out;
    out["MA.ma"] = sma(close, 5);
    out["EMA.ema"] = ema(close, 10);
    std::vector<double> upper(close.size(), kNaN), lower(close.size(), kNaN);
    const std::vector<double> middle = sma(close, 20);
    // The deviation is that of the whole window, divided by 20 and not by 19, around the same mean
    // that is drawn as the middle line. The first full window of 20 ends at index 19, so all three
    // lines start there.
    for (std::size_t i = 19; i < close.size(); ++i) {
        double squares = 0;
        for (std::size_t j = i - 19; j <= i; ++j)
            squares += (close[j] - middle[i]) * (close[j] - middle[i]);
        const double deviation = std::sqrt(squares / 20);
        upper[i] = middle[i] + 2.5 * deviation;
        lower[i] = middle[i] - 2.5 * deviation;
    }
    out["BOLL.middle"] = middle;
    out["BOLL.upper"] = upper;
    out["BOLL.lower"] = lower;
    out["VOL.volume"] = volume;
    out["VOL.ma"] = sma(volume, 5);
    // The fast average has its first value at index 5, the slow one at index 12, so their
    // difference exists from index 12 on.
    const std::vector<double> fast = ema(close, 6), slow = ema(close, 13);
    std::vector<double> macd(close.size(), kNaN);
    for (std::size_t i = 12; i < close.size(); ++i)
        macd[i] = fast[i] - slow[i];
    // The signal is seeded from the first four MACD values, 12 to 15, and starts at 15. Passing 12
    // keeps the leading NaN out of the seed sum, which would otherwise turn the whole signal into
    // NaN.
    const std::vector<double> signal = ema(macd, 4, 12);
    std::vector<double> histogram(close.size(), kNaN);
    // Runs over the full length on purpose: NaN minus anything is NaN, so the histogram stays a
    // gap up to index 14, including places 12 to 14 where the MACD line exists but its signal does
    // not.
    for (std::size_t i = 0; i < close.size(); ++i)
        histogram[i] = macd[i] - signal[i];
    out["MACD.macd"] = macd;
    out["MACD.signal"] = signal;
    out["MACD.histogram"] = histogram;
    // Wilder's RSI of 7.
    std::vector<double> rsi(close.size(), kNaN);
    double gain = 0, loss = 0;
    for (std::size_t i = 1; i < close.size(); ++i) {
        const double change = close[i] - close[i - 1];
        // Changes 1 to 7 are summed and become plain averages at i = 7. After that each average
        // keeps six sevenths of itself and takes one seventh of the new change. Losses are held as
        // positive numbers.
        if (i <= 7) {
            gain += std::max(change, 0.0);
            loss += std::max(-change, 0.0);
            if (i == 7) {
                gain /= 7;
                loss /= 7;
            }
        } else {
            gain = (gain * 6 + std::max(change, 0.0)) / 7;
            loss = (loss * 6 + std::max(-change, 0.0)) / 7;
        }
        // The first value is at index 7, once seven changes are in. An average gain of 0.0006
        // against a loss of 0.0002 gives 100 - 100 / (1 + 3) = 75. With no loss at all the ratio
        // has no value, so 100 is used.
        if (i >= 7)
            rsi[i] = loss == 0 ? 100 : 100 - 100 / (1 + gain / loss);
    }
    out["RSI.rsi"] = rsi;
    return out;
}

// The order counts: places 0 to 5 are the study numbers used by the Line table and by the checks
// on the saved list, and RSI has to stay last. Its length of 7 differs from the default of 14,
// which lets the test tell a restored study from one freshly added.
const char *kSixStudies = R"({"version":1,"studies":[{"type":"MA","params":{"length":5}},{"type":"EMA","params":{"length":10}},)"
                          R"({"type":"BOLL","params":{"length":20,"mult":2.5}},{"type":"VOL","params":{"maLength":5}},)"
                          R"({"type":"MACD","params":{"fast":6,"slow":13,"signal":4}},{"type":"RSI","params":{"length":7}}]})";

// Adds readers and page calls on top of the shared fixture. State is read through the inspector
// object __ravlenChartPage, and drawing is judged separately by counting window pixels, so a page
// that reports a state but does not paint it is caught.
class ChartPageToolsTest : public testsupport::ChartPageFixture
{
protected:
    QJsonValue js(const QString &expression)
    {
        // The page turns the value into JSON text, which is then wrapped in an array because
        // QJsonDocument takes only an array or an object as its root. This way plain numbers,
        // strings and booleans come through as well. NaN becomes null in JSON, which is how gaps
        // in a study line arrive.
        const QString text = driver->evaluate(QStringLiteral("JSON.stringify(") + expression + QStringLiteral(")")).toString();
        return QJsonDocument::fromJson(QStringLiteral("[%1]").arg(text).toUtf8()).array().at(0);
    }
    QJsonObject tools() { return js(QStringLiteral("window.__ravlenChartPage.tools()")).toObject(); }
    // Each call asks the page again and returns a copy of that moment. A result kept in a variable
    // does not follow later clicks or page calls.
    QJsonObject paneTools(int i) { return js(QStringLiteral("window.__ravlenChartPage.paneTools(%1)").arg(i)).toObject(); }
    QJsonArray shapes(int i) { return paneTools(i).value(QStringLiteral("shapes")).toArray(); }

    // A page call in the several-argument form: each argument single-quoted.
    JavaScriptRunResult multiCall(const QString &function, const QStringList &args)
    {
        // The arguments end up inside single-quoted script text, so they are escaped first;
        // drawings, for example, are JSON full of quotes. {"a", "off"} becomes the argument list
        // 'a', 'off'.
        QStringList quoted;
        for (const QString &a : args)
            quoted << QStringLiteral("'") + ChartPageDriver::escape(a) + QStringLiteral("'");
        // The typeof guard makes the script do nothing when the page has no such function, and it
        // still runs without an error. An ok result therefore proves only that the script ran; the
        // effect has to be checked through the inspector, a message or pixels.
        return driver->run(QStringLiteral("if (typeof window.") + function + QStringLiteral(" === 'function') {window.")
                           + function + QStringLiteral("(") + quoted.join(QStringLiteral(", ")) + QStringLiteral(");}"));
    }

    // The plot area of a pane in window coordinates.
    QRectF plot(int pane)
    {
        // The page's own box is used unshifted as window coordinates, for the mouse as well as for
        // pixel counts. A missing box reads as zeros and gives an empty rectangle.
        const QJsonObject box = driver->pane(pane).value(QStringLiteral("plotBox")).toObject();
        return {box.value(QStringLiteral("left")).toDouble(), box.value(QStringLiteral("top")).toDouble(),
                box.value(QStringLiteral("width")).toDouble(), box.value(QStringLiteral("height")).toDouble()};
    }

    // Picks an option of a select as the user would.
    void choose(const QString &selector, const QString &value)
    {
        // Setting a select's value from a script fires no change event, so one is sent by hand.
        // Because the event is sent even if the value was already set, choosing RSI twice acts
        // twice. Selector and value sit in single quotes, so attribute selectors must use double
        // quotes. A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(driver->evaluate(QStringLiteral("(function(){var e=document.querySelector('%1'); if(!e) return false; e.value='%2';"
                                                    "e.dispatchEvent(new Event('change')); return true;})()")
                                         .arg(selector, value))
                        .toBool())
            << selector.toStdString();
        driver->sync();
    }

    // Pixels of the window inside a rectangle near a colour.
    int pixelsNear(const QRectF &area, QColor colour, int tolerance = 12)
    {
        // what the page drew in the last frames is on screen
        driver->sync();
        // The image is taken once per call, after the sync, so all the pixels counted come from
        // one moment. Calls for two colours look at two separate images.
        const QImage image = driver->window->grab().toImage();
        int count = 0;
        // The loops are cut off at the image's right and bottom edges only, so the area must not
        // begin at negative coordinates.
        for (int y = int(area.top()); y < int(area.bottom()) && y < image.height(); ++y) {
            for (int x = int(area.left()); x < int(area.right()) && x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // All three channels must be closer than the tolerance, which is itself excluded.
                // With the default 12, a red of 0x26 (38) matches from 27 to 49; with 4, a channel
                // may be off by at most 3.
                if (std::abs(c.red() - colour.red()) < tolerance && std::abs(c.green() - colour.green()) < tolerance
                    && std::abs(c.blue() - colour.blue()) < tolerance)
                    ++count;
            }
        }
        return count;
    }
    // The plot without its price axis and time axis.
    QRectF inner(int pane)
    {
        // The numbers are added to the edges, so the negative ones pull the right and bottom edges
        // inwards. A plot of 800 by 500 at the origin gives a rectangle at (30, 5), 690 wide and
        // 455 high. The wide right margin presumes that the price axis is on the right.
        const QRectF p = plot(pane);
        return p.adjusted(30, 5, -80, -40);
    }

    // Waits for an error report whose detail contains the given text, in these tests the name of
    // the refused function, so that an error from another call does not count. The mark must be
    // taken before the call, since the report may arrive before the wait begins.
    std::optional<ChartPageDriver::Message> error(std::size_t from, const QString &detailPart)
    {
        return driver->waitFor(QStringLiteral("CHART_ERROR"), -2, from, [&](const auto &m) {
            return m.value().toObject().value(QStringLiteral("detail")).toString().contains(detailPart);
        });
    }

};

// ---- drawings

TEST_F(ChartPageToolsTest, EachShapeIsDrawnWithThePointerAndSavedOnce)
{
    // The shapes are drawn one after another on the same pane without clearing, so each pass also
    // shows that the earlier shapes do not get in the way of the next one.
    open();
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), walk(200, kMonday, kMinute), QStringLiteral("1@1")),
              QStringLiteral("1@1"));
    const QRectF area = inner(0);
    // Positions are fractions of the inner plot, not pixels, so the cases do not depend on the
    // window size. A shape with one anchor is placed with a click and has the same point twice;
    // one with two anchors is dragged from the first to the second.
    struct Case {
        const char *type;
        QPointF from, to;
        int anchors;
    };
    const Case cases[] = {
        {"trend_line", {0.2, 0.3}, {0.45, 0.6}, 2},
        {"horizontal_line", {0.5, 0.2}, {0.5, 0.2}, 1},
        {"vertical_line", {0.7, 0.5}, {0.7, 0.5}, 1},
        {"rectangle", {0.3, 0.6}, {0.5, 0.8}, 2},
        {"fib_retracement", {0.55, 0.25}, {0.8, 0.7}, 2},
    };
    // For an inner plot of 690 by 455 at (30, 5), the trend line's start (0.2, 0.3) becomes x = 30
    // + 138 = 168 and y = 5 + 136.5 = 141.5.
    const auto at = [&](QPointF f) { return QPointF(area.left() + f.x() * area.width(), area.top() + f.y() * area.height()); };
    // Marked before the first shape, so the count of save messages further down covers all five
    // edits.
    const std::size_t from = driver->mark();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        clickSelector(QStringLiteral("[data-pane=\"0\"] .pane-drawbar button[data-tool=\"%1\"]").arg(QLatin1String(c.type)));
        EXPECT_EQ(paneTools(0).value(QStringLiteral("tool")).toString(), QLatin1String(c.type));
        if (c.anchors == 1)
            click(at(c.from));
        else
            drag(at(c.from), at(c.to));
        // A new shape is appended, so the last entry is the one just drawn. The assertion on an
        // empty list comes first because last() needs an element.
        const QJsonArray now = shapes(0);
        ASSERT_FALSE(now.isEmpty());
        const QJsonObject last = now.last().toObject();
        EXPECT_EQ(last.value(QStringLiteral("type")).toString(), QLatin1String(c.type));
        EXPECT_EQ(last.value(QStringLiteral("points")).toArray().size(), c.anchors);
        // Back to the cursor after one shape, the new shape selected.
        EXPECT_EQ(paneTools(0).value(QStringLiteral("tool")).toString(), QStringLiteral("cursor"));
        EXPECT_EQ(paneTools(0).value(QStringLiteral("selected")).toString(), last.value(QStringLiteral("id")).toString());
    }
    // The order of drawing is kept, which is why the trend line, the first case, is found at place
    // 0 below.
    ASSERT_EQ(shapes(0).size(), 5);
    // The trend line's anchors sit where it was drawn, to the pixel.
    const QString trendId = shapes(0).at(0).toObject().value(QStringLiteral("id")).toString();
    // Anchors are stored as time and price. Asking for their screen position turns them back into
    // pixels, so the comparison with the pointer's path checks the conversion in both directions.
    const QJsonArray anchors = js(QStringLiteral("window.__ravlenChartPage.shapeScreen(0, '%1')").arg(trendId)).toArray();
    ASSERT_EQ(anchors.size(), 2);
    EXPECT_NEAR(anchors[0].toObject().value(QStringLiteral("x")).toDouble(), at(cases[0].from).x(), 2.0);
    EXPECT_NEAR(anchors[0].toObject().value(QStringLiteral("y")).toDouble(), at(cases[0].from).y(), 2.0);
    EXPECT_NEAR(anchors[1].toObject().value(QStringLiteral("x")).toDouble(), at(cases[0].to).x(), 2.0);
    EXPECT_NEAR(anchors[1].toObject().value(QStringLiteral("y")).toDouble(), at(cases[0].to).y(), 2.0);
    // Drawn on the chart in the accent colour.
    EXPECT_GT(pixelsNear(area, QColor(0x29, 0x62, 0xff)), 300);

    // Saved after the edits pause: one message with every shape, not one per edit.
    const auto saved = driver->waitFor(QStringLiteral("SAVED_DRAWINGS"), -2, from, [](const auto &m) {
        return m.value().toObject().value(QStringLiteral("shapes")).toArray().size() == 5;
    }, 8000);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value().toObject().value(QStringLiteral("symbol")).toString(), QStringLiteral("EURUSD"));
    // The message must carry the very shapes the page holds, ids and anchors included, since a
    // host can only restore what it was sent.
    EXPECT_EQ(saved->value().toObject().value(QStringLiteral("shapes")).toArray(), shapes(0));
    // Five edits with a message each would give at least five. The wait above passes over messages
    // with fewer shapes, so it alone would not notice a save per edit.
    EXPECT_LT(driver->all(QStringLiteral("SAVED_DRAWINGS"), -2, from).size(), 5u);
    // Once the save has been posted, nothing is left waiting for the symbol.
    EXPECT_TRUE(tools().value(QStringLiteral("pendingDrawings")).toArray().isEmpty());
}

TEST_F(ChartPageToolsTest, AShapeIsSelectedMovedAndDeletedAndFlushPostsAtOnce)
{
    open();
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), walk(200, kMonday, kMinute), QStringLiteral("1@1")),
              QStringLiteral("1@1"));
    // The anchors are in seconds and fall on bars 60 and 120 of the 200 one-minute bars, one and
    // two hours after the start. The fixed ids t1 and h1 are used to find the shapes again later.
    const QJsonObject before = QJsonObject{{"id", "t1"}, {"type", "trend_line"},
                                           {"points", QJsonArray{QJsonObject{{"time", kMonday / 1000 + 60 * 60}, {"price", 1.1}},
                                                                 QJsonObject{{"time", kMonday / 1000 + 60 * 120}, {"price", 1.101}}}}};
    const QJsonObject level = QJsonObject{{"id", "h1"}, {"type", "horizontal_line"},
                                          {"points", QJsonArray{QJsonObject{{"time", kMonday / 1000}, {"price", 1.1}}}}};
    // Marked before the restore, so that a page sending the drawings straight back would be seen.
    std::size_t from = driver->mark();
    ASSERT_TRUE(multiCall(QStringLiteral("setDrawings"),
                          {QString::fromUtf8(QJsonDocument(QJsonObject{{"symbol", "EURUSD"}, {"shapes", QJsonArray{before, level}}})
                                                 .toJson(QJsonDocument::Compact))})
                    .ok);
    driver->sync();
    ASSERT_EQ(shapes(0).size(), 2);
    // Restored drawings are not reported back.
    EXPECT_FALSE(driver->find(QStringLiteral("SAVED_DRAWINGS"), -2, from));

    // Reads where a shape's anchors are on screen now. The positions go stale as soon as the shape
    // or the view moves, so they are asked for again after each drag.
    const auto anchorsOf = [&](const char *id) {
        const QJsonArray a = js(QStringLiteral("window.__ravlenChartPage.shapeScreen(0, '%1')").arg(QLatin1String(id))).toArray();
        std::vector<QPointF> out;
        for (const QJsonValue &v : a)
            out.emplace_back(v.toObject().value(QStringLiteral("x")).toDouble(), v.toObject().value(QStringLiteral("y")).toDouble());
        return out;
    };
    const std::vector<QPointF> ends = anchorsOf("t1");
    ASSERT_EQ(ends.size(), 2u);
    // Halfway along the line is on its body and away from both ends, so a drag from here takes the
    // whole shape and not one anchor.
    const QPointF middle = (ends[0] + ends[1]) / 2;

    // The pointer over the line shows it can be taken; a click on its body selects it; a click
    // on empty chart drops the selection.
    mouse(QEvent::MouseMove, middle, Qt::NoButton, Qt::NoButton);
    driver->sync();
    EXPECT_EQ(paneTools(0).value(QStringLiteral("hover")).toString(), QStringLiteral("t1"));
    // Screen y grows downwards, so this is 60 pixels below the line, where neither shape may
    // answer. The same spot serves as the empty chart for the click that drops the selection.
    mouse(QEvent::MouseMove, middle + QPointF(0, 60), Qt::NoButton, Qt::NoButton);
    driver->sync();
    EXPECT_TRUE(paneTools(0).value(QStringLiteral("hover")).isNull());
    click(middle);
    EXPECT_EQ(paneTools(0).value(QStringLiteral("selected")).toString(), QStringLiteral("t1"));
    click(middle + QPointF(0, 60));
    EXPECT_TRUE(paneTools(0).value(QStringLiteral("selected")).isNull());

    // Dragging the body moves both anchors by the same time and price; the view does not scroll.
    const QJsonValue rangeBefore = driver->pane(0).value(QStringLiteral("logicalRange"));
    // Marked anew here so that the look after flushDrawings covers both drags but not the restore.
    from = driver->mark();
    drag(middle, middle + QPointF(60, 40));
    const QJsonObject moved = shapes(0).at(0).toObject();
    const QJsonArray p0 = before.value(QStringLiteral("points")).toArray(), p1 = moved.value(QStringLiteral("points")).toArray();
    const double dTime0 = p1[0].toObject().value(QStringLiteral("time")).toDouble() - p0[0].toObject().value(QStringLiteral("time")).toDouble();
    const double dTime1 = p1[1].toObject().value(QStringLiteral("time")).toDouble() - p0[1].toObject().value(QStringLiteral("time")).toDouble();
    const double dPrice0 = p1[0].toObject().value(QStringLiteral("price")).toDouble() - p0[0].toObject().value(QStringLiteral("price")).toDouble();
    const double dPrice1 = p1[1].toObject().value(QStringLiteral("price")).toDouble() - p0[1].toObject().value(QStringLiteral("price")).toDouble();
    // Dragging right means a later time, and dragging down means a lower price.
    EXPECT_GT(dTime0, 0);
    EXPECT_LT(dPrice0, 0);
    // Both anchors must shift by the same amount, or the line would change its length or slope.
    // Times are compared up to the last bits of a double; the price differences get 1e-12 because
    // subtracting prices near 1.1 leaves a small rounding error.
    EXPECT_DOUBLE_EQ(dTime0, dTime1);
    EXPECT_NEAR(dPrice0, dPrice1, 1e-12);
    EXPECT_NEAR(anchorsOf("t1")[0].x(), ends[0].x() + 60, 3);
    EXPECT_NEAR(anchorsOf("t1")[0].y(), ends[0].y() + 40, 3);
    EXPECT_EQ(driver->pane(0).value(QStringLiteral("logicalRange")), rangeBefore);
    // Read after the button is released: scrolling must be available again once the shape has been
    // dropped.
    EXPECT_TRUE(driver->pane(0).value(QStringLiteral("scrollEnabled")).toBool());

    // Dragging one anchor moves only that anchor.
    const std::vector<QPointF> now = anchorsOf("t1");
    // Uses the fresh positions, as the line has moved since `ends` was read. Going up 50 pixels
    // must raise the price of the second anchor, while the first has to stay exactly equal.
    drag(now[1], now[1] + QPointF(0, -50));
    const QJsonArray p2 = shapes(0).at(0).toObject().value(QStringLiteral("points")).toArray();
    EXPECT_EQ(p2[0], p1[0]);
    EXPECT_GT(p2[1].toObject().value(QStringLiteral("price")).toDouble(), p1[1].toObject().value(QStringLiteral("price")).toDouble());

    // flushDrawings posts the held change at once, before the pause ends.
    ASSERT_TRUE(driver->pageCall(QStringLiteral("flushDrawings"), QString()).ok);
    driver->sync();
    // find() is used here and not waitFor(), because a wait could last until the pause ends by
    // itself and would then pass even if flushDrawings did nothing.
    auto saved = driver->find(QStringLiteral("SAVED_DRAWINGS"), -2, from);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value().toObject().value(QStringLiteral("shapes")).toArray(), shapes(0));
    EXPECT_TRUE(tools().value(QStringLiteral("pendingDrawings")).toArray().isEmpty());

    // Deleted with the Delete key while selected, and with the toolbar's delete button.
    click(anchorsOf("t1")[0]);
    // Asserted, not just expected, because the Delete key acts on the selected shape and the
    // following checks make no sense without a selection. The click before it shows that an anchor
    // selects the line just as its body does.
    ASSERT_EQ(paneTools(0).value(QStringLiteral("selected")).toString(), QStringLiteral("t1"));
    key(Qt::Key_Delete);
    ASSERT_EQ(shapes(0).size(), 1);
    EXPECT_EQ(shapes(0).at(0).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("h1"));
    // Only the height of the level is taken from its anchor. The anchor's time is the first bar,
    // which need not be in view, and a horizontal line can be taken at another x.
    click(QPointF(plot(0).left() + 200, anchorsOf("h1")[0].y()));
    ASSERT_EQ(paneTools(0).value(QStringLiteral("selected")).toString(), QStringLiteral("h1"));
    clickSelector(QStringLiteral("[data-pane=\"0\"] .pane-drawbar button[data-tool=\"delete\"]"));
    EXPECT_TRUE(shapes(0).isEmpty());
    from = driver->mark();
    ASSERT_TRUE(driver->pageCall(QStringLiteral("flushDrawings"), QString()).ok);
    saved = driver->waitFor(QStringLiteral("SAVED_DRAWINGS"), -2, from);
    ASSERT_TRUE(saved);
    // Deleting the last shape is reported as an empty list together with the symbol, not by
    // staying silent. Otherwise stored drawings would come back at the next restore.
    EXPECT_EQ(saved->value().toObject(), (QJsonObject{{"symbol", "EURUSD"}, {"shapes", QJsonArray{}}}));
}

TEST_F(ChartPageToolsTest, SetDrawingsRestoresEveryPaneOfTheSymbolAndRefusesBadDrawingsWhole)
{
    // This layout has two panes. Both are given the same symbol, each with its own tag, so a
    // single setDrawings call has to reach both of them.
    open(QStringLiteral("multi_chart_type=1&chart_index=0&interval=1&chart_type=1&btn_mode=bottom"));
    const std::vector<Bar> bars = walk(150, kMonday, kMinute);
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), bars, QStringLiteral("1@1")), QStringLiteral("1@1"));
    setSymbol(1, props(QStringLiteral("EURUSD"), QStringLiteral("1"), bars, QStringLiteral("1@2")), QStringLiteral("1@2"));
    // Each place marker occurs twice in the text, and arg() replaces all occurrences of a number,
    // so both shapes share their times. 1800 and 6000 seconds are bars 30 and 100, inside the 150
    // bars.
    const QString good = QStringLiteral(
        R"({"symbol":"EURUSD","shapes":[{"id":"a","type":"rectangle","points":[{"time":%1,"price":1.099},{"time":%2,"price":1.102}]},)"
        R"({"id":"b","type":"fib_retracement","points":[{"time":%1,"price":1.098},{"time":%2,"price":1.103}]}]})")
                             .arg(kMonday / 1000 + 1800)
                             .arg(kMonday / 1000 + 6000);
    // Counts what is already near the accent colour before any shape exists. The drawings must add
    // at least 200 such pixels to this count, which is taken on pane 0 and used for both panes.
    const int emptyPixels0 = pixelsNear(inner(0), QColor(0x29, 0x62, 0xff));
    ASSERT_TRUE(multiCall(QStringLiteral("setDrawings"), {good}).ok);
    driver->sync();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(shapes(i).size(), 2);
        EXPECT_EQ(shapes(i).at(1).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("fib_retracement"));
        EXPECT_GT(pixelsNear(inner(i), QColor(0x29, 0x62, 0xff)), emptyPixels0 + 200);
    }

    // Refused whole: a bad anchor, a repeated id, an unknown type, no symbol, not JSON.
    const char *bad[] = {
        R"({"symbol":"EURUSD","shapes":[{"id":"x","type":"trend_line","points":[{"time":1,"price":1}]}]})",
        R"({"symbol":"EURUSD","shapes":[{"id":"x","type":"horizontal_line","points":[{"time":1,"price":1}]},{"id":"x","type":"horizontal_line","points":[{"time":1,"price":2}]}]})",
        R"({"symbol":"EURUSD","shapes":[{"id":"x","type":"circle","points":[{"time":1,"price":1}]}]})",
        R"({"shapes":[]})",
        R"({not json)",
    };
    // In the repeated-id case the first shape is valid by itself, so a page that applied shapes
    // one by one would show it. Both panes must keep exactly the two good shapes.
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        const std::size_t from = driver->mark();
        // A refused call still runs without a script error; the refusal comes as a CHART_ERROR
        // message. That is why ok is expected even for bad input.
        ASSERT_TRUE(multiCall(QStringLiteral("setDrawings"), {QString::fromLatin1(b)}).ok);
        ASSERT_TRUE(error(from, QStringLiteral("setDrawings")));
        EXPECT_EQ(shapes(0).size(), 2);
        EXPECT_EQ(shapes(1).size(), 2);
    }
    // The page still works: a pane shows another symbol without the drawings.
    setSymbol(1, props(QStringLiteral("GBPUSD"), QStringLiteral("1"), bars, QStringLiteral("2@2")), QStringLiteral("2@2"));
    // Drawings belong to the symbol and not to the pane: the pane that switched shows none, and
    // the one still on EURUSD keeps both.
    EXPECT_TRUE(shapes(1).isEmpty());
    EXPECT_EQ(shapes(0).size(), 2);
}

// ---- studies

TEST_F(ChartPageToolsTest, StudiesLoadedWithTheirParametersEqualTheTableAndFollowLiveBars)
{
    open();
    std::vector<Bar> bars = walk(300, kMonday, kMinute);
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), bars, QStringLiteral("1@1")), QStringLiteral("1@1"));
    const QString six = QString::fromLatin1(kSixStudies);
    ASSERT_TRUE(driver->paneCall(QStringLiteral("saveStudyToLocal"), 0, QStringLiteral("{\"idx\":0,\"data\":") + six + QStringLiteral("}")).ok);
    ASSERT_TRUE(driver->paneCall(QStringLiteral("handleIndicator"), 0, QStringLiteral("{\"type\":\"load\",\"data\":") + six + QStringLiteral("}")).ok);
    driver->sync();
    // Asserted because the Line table below addresses the studies by their place in this list.
    ASSERT_EQ(paneTools(0).value(QStringLiteral("studies")).toArray().size(), 6);
    // The price pane and one pane each for VOL, MACD and RSI.
    EXPECT_EQ(paneTools(0).value(QStringLiteral("chartPanes")).toInt(), 4);

    // One row per drawn line: the study's place in kSixStudies, the page's name for the line, the
    // key in expectedStudies() and the chart pane it belongs to. MA, EMA and BOLL share pane 0
    // with the prices; VOL, MACD and RSI follow as panes 1 to 3.
    struct Line {
        int study;
        const char *name;
        const char *key;
        int chartPane;
    };
    const Line lines[] = {{0, "ma", "MA.ma", 0},           {1, "ema", "EMA.ema", 0},           {2, "middle", "BOLL.middle", 0},
                          {2, "upper", "BOLL.upper", 0},   {2, "lower", "BOLL.lower", 0},      {3, "volume", "VOL.volume", 1},
                          {3, "ma", "VOL.ma", 1},          {4, "macd", "MACD.macd", 2},        {4, "signal", "MACD.signal", 2},
                          {4, "histogram", "MACD.histogram", 2}, {5, "rsi", "RSI.rsi", 3}};
    // The expected values are worked out from scratch for the bars given. After live updates this
    // compares the page's current lines with a full calculation over the final bars.
    const auto compare = [&](const std::vector<Bar> &with) {
        const auto expected = expectedStudies(with);
        for (const Line &l : lines) {
            SCOPED_TRACE(l.key);
            const QJsonObject drawn =
                js(QStringLiteral("window.__ravlenChartPage.studyLine(0, %1, '%2')").arg(l.study).arg(QLatin1String(l.name))).toObject();
            EXPECT_EQ(drawn.value(QStringLiteral("paneIndex")).toInt(), l.chartPane);
            const QJsonArray values = drawn.value(QStringLiteral("values")).toArray();
            const std::vector<double> &want = expected.at(l.key);
            // Each bar has one value, gaps included. A failed assertion leaves only this lambda,
            // and the test continues after it.
            ASSERT_EQ(values.size(), qsizetype(want.size()));
            // Differences are counted so that a wrong line gives one failure and not hundreds.
            int mismatches = 0;
            for (std::size_t i = 0; i < want.size(); ++i) {
                const bool gap = std::isnan(want[i]);
                // A gap has to be a gap on both sides, which checks the bar where each line
                // starts. The tolerance is 1e-9 for values up to 1 and grows with larger ones: for
                // a volume average of 50 it is 5e-8.
                if (gap != values[qsizetype(i)].isNull()
                    || (!gap && std::abs(values[qsizetype(i)].toDouble() - want[i]) > 1e-9 * std::max(1.0, std::abs(want[i]))))
                    ++mismatches;
            }
            EXPECT_EQ(mismatches, 0);
        }
    };
    compare(bars);

    // Live bars: the last bar changes, then new bars open; every line follows.
    for (int step = 0; step < 3; ++step) {
        Bar b = bars.back();
        if (step > 0) {
            b = Bar{b.time + kMinute, b.close, b.close, b.close, b.close, 0};
            bars.push_back(b);
        }
        // The reference is taken after push_back, which may move the whole vector. The change is
        // made in `bars` itself, so the list used for the expected values stays equal to what the
        // page was sent.
        Bar &last = bars.back();
        last.close += 0.0011 * (step + 1);
        last.high = std::max(last.high, last.close);
        last.volume += 17;
        // A pushed bar carries the whole bar so far, not the difference, under the same tag the
        // history was set with. The prices again use 17 digits so that both sides calculate with
        // the same numbers.
        const QString push = QStringLiteral("[{\"symbol\":\"EURUSD\",\"i\":\"1\",\"time\":%1,\"o\":%2,\"h\":%3,\"l\":%4,\"c\":%5,"
                                            "\"volume\":%6,\"updatedTag\":\"1@1\"}]")
                                 .arg(last.time)
                                 .arg(last.open, 0, 'g', 17)
                                 .arg(last.high, 0, 'g', 17)
                                 .arg(last.low, 0, 'g', 17)
                                 .arg(last.close, 0, 'g', 17)
                                 .arg(last.volume, 0, 'g', 17);
        ASSERT_TRUE(driver->paneCall(QStringLiteral("pushChartBarUpd"), 0, push).ok);
    }
    driver->sync();
    compare(bars);

    // A study drawn in its pane: pixels below the price pane differ from the background.
    EXPECT_GT(pixelsNear(QRectF(plot(0).left(), plot(0).bottom() - 200, plot(0).width() - 80, 150), QColor(0x7e, 0x57, 0xc2), 30), 20);

    // The user takes RSI off in the indicator menu: SAVED_INDICATOR with the five left, its pane gone.
    std::size_t from = driver->mark();
    // The menu works as a switch: choosing a study that is on takes it off, and choosing it again
    // adds it.
    choose(QStringLiteral("[data-pane=\"0\"] .pane-indicators"), QStringLiteral("RSI"));
    auto saved = driver->waitFor(QStringLiteral("SAVED_INDICATOR"), 0, from);
    ASSERT_TRUE(saved);
    QJsonObject value = saved->value().toObject();
    EXPECT_EQ(value.value(QStringLiteral("version")).toInt(), 1);
    ASSERT_EQ(value.value(QStringLiteral("studies")).toArray().size(), 5);
    // With RSI gone, MACD is the last one at place 4 and still has its loaded parameters, so
    // removing one study leaves the settings of the others alone.
    EXPECT_EQ(value.value(QStringLiteral("studies")).toArray().at(4).toObject(),
              (QJsonObject{{"type", "MACD"}, {"params", QJsonObject{{"fast", 6}, {"slow", 13}, {"signal", 4}}}}));
    EXPECT_EQ(paneTools(0).value(QStringLiteral("chartPanes")).toInt(), 3);
    // ... and puts it back with its defaults.
    from = driver->mark();
    // The added study goes to the end of the list, place 5, and gets length 14, not the 7 it had
    // before it was removed.
    choose(QStringLiteral("[data-pane=\"0\"] .pane-indicators"), QStringLiteral("RSI"));
    saved = driver->waitFor(QStringLiteral("SAVED_INDICATOR"), 0, from);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value().toObject().value(QStringLiteral("studies")).toArray().at(5).toObject(),
              (QJsonObject{{"type", "RSI"}, {"params", QJsonObject{{"length", 14}}}}));

    // A load without data takes what saveStudyToLocal kept.
    ASSERT_TRUE(driver->paneCall(QStringLiteral("handleIndicator"), 0, QStringLiteral("{\"type\":\"load\"}")).ok);
    driver->sync();
    // Length 7 is back, which can only come from what was saved at the start, since the study on
    // the chart had 14. The reload also matters for the last comparison, whose table expects an
    // RSI of 7.
    EXPECT_EQ(paneTools(0).value(QStringLiteral("studies")).toArray().at(5).toObject().value(QStringLiteral("params")).toObject(),
              (QJsonObject{{"length", 7}}));

    // Refused whole, the studies stay: unknown type, out of range, fast not below slow, bad version, not JSON.
    const char *bad[] = {
        R"({"type":"load","data":{"version":1,"studies":[{"type":"MA","params":{"length":5}},{"type":"KDJ"}]}})",
        R"({"type":"load","data":{"version":1,"studies":[{"type":"MA","params":{"length":0}}]}})",
        R"({"type":"load","data":{"version":1,"studies":[{"type":"MACD","params":{"fast":30,"slow":20,"signal":9}}]}})",
        R"({"type":"load","data":{"version":2,"studies":[]}})",
        R"({"type":"load","data":"{oops"})",
    };
    // The first text begins with a valid MA. Applying it up to the unknown type would leave one
    // study, so six studies and four panes show that nothing was applied in part.
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        from = driver->mark();
        ASSERT_TRUE(driver->paneCall(QStringLiteral("handleIndicator"), 0, QString::fromLatin1(b)).ok);
        ASSERT_TRUE(error(from, QStringLiteral("handleIndicator")));
        EXPECT_EQ(paneTools(0).value(QStringLiteral("studies")).toArray().size(), 6);
        EXPECT_EQ(paneTools(0).value(QStringLiteral("chartPanes")).toInt(), 4);
    }
    from = driver->mark();
    ASSERT_TRUE(driver->paneCall(QStringLiteral("saveStudyToLocal"), 0, QStringLiteral(R"({"idx":0,"data":{"version":1,"studies":[{"type":"X"}]}})")).ok);
    ASSERT_TRUE(error(from, QStringLiteral("saveStudyToLocal")));
    // Compares the values again after all the refusals, as the counts alone would not reveal a
    // changed parameter.
    compare(bars);
}

// ---- theme, price colours, languages

TEST_F(ChartPageToolsTest, AThemeRecoloursBackgroundGridAndCandlesAndThePriceColourModeSwapsThem)
{
    open();
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), walk(120, kMonday, kMinute), QStringLiteral("1@1")),
              QStringLiteral("1@1"));
    const QRectF area = inner(0);
    // These are the colours before the theme. They are asserted to be present first, otherwise
    // finding none of them afterwards would prove nothing.
    const QColor oldUp(0x26, 0xa6, 0x9a), oldDown(0xef, 0x53, 0x50);
    ASSERT_GT(pixelsNear(area, oldUp), 50);
    ASSERT_GT(pixelsNear(area, oldDown), 50);

    const QColor background(0xf4, 0xf1, 0xe8), grid(0xc8, 0xb4, 0xe6), up(0x00, 0x96, 0x00), down(0xd0, 0x00, 0x40);
    // The second piece uses the raw-string delimiter j because its text contains a closing bracket
    // followed by a quote, which would end a plain raw string. The falling colour is given as
    // rgb(208, 0, 64), the same as #d00040, so both ways of writing a colour are covered, and so
    // is a token the page has no use for.
    const QString payload = QStringLiteral(
        R"({"skinName":"paper","baseTheme":"light","tokens":{"surface":"#f4f1e8","chartGrid":"#c8b4e6","priceUp":"#009600",)"
        R"j("priceDown":"rgb(208, 0, 64)","onSurface":"#202020","unusedToken":"whatever"}})j");
    std::size_t from = driver->mark();
    ASSERT_TRUE(driver->pageCall(QStringLiteral("applyThemeTokens"), payload).ok);
    const auto changed = driver->waitFor(QStringLiteral("CHART_THEME_CHANGED"), -2, from);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->value().toObject(), (QJsonObject{{"lang", "en"}}));
    driver->sync();
    driver->sync();
    // Most of a chart is empty, so a third of the area in the new background is a low bar, yet far
    // more than the text or grid could reach.
    EXPECT_GT(pixelsNear(area, background, 4), int(area.width() * area.height() / 3));
    EXPECT_GT(pixelsNear(area, grid, 4), 100);
    // Kept as the reference for the colour modes below: the candles stay the same, so a swap
    // should exchange these two counts.
    const int upPixels = pixelsNear(area, up), downPixels = pixelsNear(area, down);
    EXPECT_GT(upPixels, 50);
    EXPECT_GT(downPixels, 50);
    EXPECT_EQ(pixelsNear(area, oldUp), 0);
    EXPECT_EQ(pixelsNear(area, oldDown), 0);

    // red_up puts the redder colour on rising bars, green_up the greener; follow the theme's.
    struct Mode {
        const char *mode;
        const char *up;
        const char *down;
    };
    // In this theme the falling colour is the redder one. red_up therefore swaps the two, while
    // green_up and follow both give the theme's own order. follow comes last and leaves the
    // colours that the later checks expect.
    for (const Mode &m : {Mode{"red_up", "#d00040", "#009600"}, Mode{"green_up", "#009600", "#d00040"}, Mode{"follow", "#009600", "#d00040"}}) {
        SCOPED_TRACE(m.mode);
        ASSERT_TRUE(driver->pageCall(QStringLiteral("setPriceColorMode"), QString::fromLatin1(m.mode)).ok);
        driver->sync();
        driver->sync();
        const QJsonObject colours = tools().value(QStringLiteral("colors")).toObject();
        EXPECT_EQ(colours.value(QStringLiteral("up")).toString(), QLatin1String(m.up));
        EXPECT_EQ(colours.value(QStringLiteral("down")).toString(), QLatin1String(m.down));
        // The same candles, their colours swapped or not.
        const bool swapped = QLatin1String(m.up) == QLatin1String("#d00040");
        EXPECT_NEAR(pixelsNear(area, up), swapped ? downPixels : upPixels, 40);
        EXPECT_NEAR(pixelsNear(area, down), swapped ? upPixels : downPixels, 40);
    }

    // Refused whole, nothing changes: a token that is no colour, no base theme, an unknown mode.
    const std::pair<const char *, QString> bad[] = {
        {"applyThemeTokens", QStringLiteral(R"j({"baseTheme":"dark","tokens":{"surface":"#000000","priceUp":"url(x)"}})j")},
        {"applyThemeTokens", QStringLiteral(R"({"tokens":{}})")},
        {"applyThemeTokens", QStringLiteral("not json")},
        {"setPriceColorMode", QStringLiteral("purple_up")},
    };
    // The first payload has a valid base theme and a valid black surface next to one bad colour.
    // If tokens were applied one at a time, the background would turn black, which the checks
    // after the loop would notice.
    for (const auto &[function, arg] : bad) {
        SCOPED_TRACE(arg.toStdString());
        from = driver->mark();
        ASSERT_TRUE(driver->pageCall(QString::fromLatin1(function), arg).ok);
        ASSERT_TRUE(error(from, QString::fromLatin1(function)));
        // A refused theme must not be announced as a change.
        EXPECT_FALSE(driver->find(QStringLiteral("CHART_THEME_CHANGED"), -2, from));
    }
    driver->sync();
    EXPECT_GT(pixelsNear(area, background, 4), int(area.width() * area.height() / 3));
    EXPECT_EQ(paneTools(0).value(QStringLiteral("background")).toString(), QStringLiteral("#f4f1e8"));
    // follow is still in force after the unknown mode was refused, so the rising colour is the
    // theme's own.
    EXPECT_EQ(tools().value(QStringLiteral("colors")).toObject().value(QStringLiteral("up")).toString(), QStringLiteral("#009600"));

    // Another series style is drawn in the theme's colours too.
    choose(QStringLiteral("[data-pane=\"0\"] .pane-style"), QStringLiteral("0"));
    // Counts after the switch to another style, with a lower limit than for the candles. The old
    // rising colour must not come back when the series is built in the new style.
    EXPECT_GT(pixelsNear(area, up), 20);
    EXPECT_GT(pixelsNear(area, down), 20);
    EXPECT_EQ(pixelsNear(area, oldUp), 0);
}

TEST_F(ChartPageToolsTest, EveryPageLanguageIsShownArabicRightToLeftAndTheThemeReportCarriesIt)
{
    open(QStringLiteral("multi_chart_type=3&chart_index=0&interval=1&chart_type=1&btn_mode=bottom&lang=de"));
    const auto settingsTitle = [&] {
        return driver->evaluate(QStringLiteral("document.querySelector('.price-axis-stub-3MoqVLRB-').title")).toString();
    };
    const auto drawingsTitle = [&] {
        return driver->evaluate(QStringLiteral("document.querySelector('.pane-left-toolbar').title")).toString();
    };
    // The language in the address takes effect at loading, before any changeLang call.
    EXPECT_EQ(settingsTitle(), QStringLiteral("Einstellungen"));
    struct Case {
        const char *code;
        const char *htmlLang;
        const char *dir;
    };
    // The page takes zh_TW with an underscore but sets the document's lang to zh-TW, as language
    // tags use a hyphen. The other codes pass through unchanged, and only Arabic runs right to
    // left. German comes up again here although the page started with it, and must still be
    // reported.
    const Case cases[] = {{"en", "en", "ltr"}, {"zh", "zh", "ltr"}, {"zh_TW", "zh-TW", "ltr"}, {"ar", "ar", "rtl"}, {"fr", "fr", "ltr"},
                          {"de", "de", "ltr"}, {"id", "id", "ltr"}, {"it", "it", "ltr"},       {"ja", "ja", "ltr"}, {"ko", "ko", "ltr"},
                          {"pt", "pt", "ltr"}, {"ru", "ru", "ltr"}, {"es", "es", "ltr"},       {"th", "th", "ltr"}};
    // Each entry joins the settings and drawing titles. One word may be the same in two languages,
    // so only the pair has to be unique; a language falling back to another's texts would leave
    // the set smaller than 14.
    std::set<QString> titles;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const std::size_t from = driver->mark();
        ASSERT_TRUE(driver->pageCall(QStringLiteral("changeLang"), QString::fromLatin1(c.code)).ok);
        const auto done = driver->waitFor(QStringLiteral("CHART_LANGUAGE_CHANGED"), -2, from);
        ASSERT_TRUE(done);
        EXPECT_EQ(driver->evaluate(QStringLiteral("document.documentElement.lang")).toString(), QLatin1String(c.htmlLang));
        EXPECT_EQ(driver->evaluate(QStringLiteral("document.documentElement.dir")).toString(), QLatin1String(c.dir));
        EXPECT_EQ(tools().value(QStringLiteral("lang")).toString(), QLatin1String(c.code));
        titles.insert(settingsTitle() + QLatin1Char('|') + drawingsTitle());
    }
    EXPECT_EQ(titles.size(), 14u) << "each language has its own text";
    // Right to left, the chart keeps its price axis at the right: the plot still reads prices.
    ASSERT_TRUE(driver->pageCall(QStringLiteral("changeLang"), QStringLiteral("ar")).ok);

    // The symbol is set while the page is in Arabic, so the chart gets its candles in a
    // right-to-left document. The pixel check looks in inner(), which cuts the wide margin off on
    // the right.
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), walk(120, kMonday, kMinute), QStringLiteral("1@1")),
              QStringLiteral("1@1"));
    EXPECT_GT(pixelsNear(inner(0), QColor(0x26, 0xa6, 0x9a)), 50);

    // A theme change reports the page's language.
    std::size_t from = driver->mark();
    // An empty token list is accepted as long as the base theme is named.
    ASSERT_TRUE(driver->pageCall(QStringLiteral("applyThemeTokens"), QStringLiteral(R"({"baseTheme":"dark","tokens":{}})")).ok);
    const auto theme = driver->waitFor(QStringLiteral("CHART_THEME_CHANGED"), -2, from);
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->value().toObject(), (QJsonObject{{"lang", "ar"}}));

    // An unknown code changes nothing.
    from = driver->mark();
    ASSERT_TRUE(driver->pageCall(QStringLiteral("changeLang"), QStringLiteral("xx")).ok);
    ASSERT_TRUE(error(from, QStringLiteral("changeLang")));
    // Language and direction are both checked, since they are separate settings and a half-applied
    // change could alter only one.
    EXPECT_EQ(tools().value(QStringLiteral("lang")).toString(), QStringLiteral("ar"));
    EXPECT_EQ(driver->evaluate(QStringLiteral("document.documentElement.dir")).toString(), QStringLiteral("rtl"));
}

// ---- time zones, split zone, price mode

TEST_F(ChartPageToolsTest, ZonesShiftIntradayLabelsOnlyAndKeepUtcInMessages)
{
    open();
    // Takes milliseconds like the bars and hands the page seconds. `tick` is the axis text,
    // `crosshair` the longer one with the date, which also shows when a shift crosses midnight.
    const auto labels = [&](int pane, qint64 utcMs) {
        return js(QStringLiteral("window.__ravlenChartPage.timeLabels(%1, %2)").arg(pane).arg(utcMs / 1000)).toObject();
    };
    const auto tick = [&](qint64 utcMs) { return labels(0, utcMs).value(QStringLiteral("tick")).toString(); };
    const auto crosshair = [&](qint64 utcMs) { return labels(0, utcMs).value(QStringLiteral("crosshair")).toString(); };

    // 2026-03-07 22:00 UTC on, one bar a minute across New York's change to summer time
    // (2026-03-08 07:00 UTC).
    const qint64 start = kMonday + 5 * kDay + 22 * 60 * kMinute;
    const std::vector<Bar> bars = walk(900, start, kMinute);
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), bars, QStringLiteral("1@1"), true),
              QStringLiteral("1@1"));
    // Without a zone in the address or a call, labels are in UTC.
    EXPECT_EQ(tick(start), QStringLiteral("22:00"));

    ASSERT_TRUE(driver->pageCall(QStringLiteral("changeLocalTimeZone"), QStringLiteral("Asia/Tokyo")).ok);
    driver->sync();
    EXPECT_EQ(tools().value(QStringLiteral("zone")).toString(), QStringLiteral("Asia/Tokyo"));
    // Tokyo is nine hours ahead, so 22:00 on the 7th reads 07:00 on the 8th.
    EXPECT_EQ(tick(start), QStringLiteral("07:00"));
    EXPECT_EQ(crosshair(start), QStringLiteral("2026-03-08 07:00"));

    ASSERT_TRUE(driver->pageCall(QStringLiteral("changeLocalTimeZone"), QStringLiteral("America/New_York")).ok);
    driver->sync();
    // Minutes are counted from 22:00 UTC: 8 * 60 + 59 is 06:59, and one minute later the local
    // clock jumps by an hour. A fixed offset taken once for the zone would get one side of the
    // jump wrong.
    struct Case {
        qint64 utcMinutes; // after start
        const char *label;
    };
    // 06:59 UTC is 01:59 EST; 07:00 UTC is 03:00 EDT.
    for (const Case &c : {Case{0, "2026-03-07 17:00"}, Case{8 * 60 + 59, "2026-03-08 01:59"}, Case{9 * 60, "2026-03-08 03:00"},
                          Case{9 * 60 + 30, "2026-03-08 03:30"}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(crosshair(start + c.utcMinutes * kMinute), QLatin1String(c.label));
    }
    // The bars stay in ascending UTC order as they came.
    const QJsonObject pane = driver->pane(0);
    // Only the labels may shift. If the bars' own times were moved, the first and last bar would
    // no longer match, and times from the page would be off by the zone's offset.
    EXPECT_EQ(pane.value(QStringLiteral("bars")).toInt(), 900);
    EXPECT_DOUBLE_EQ(pane.value(QStringLiteral("firstBar")).toObject().value(QStringLiteral("time")).toDouble(), double(start / 1000));
    EXPECT_DOUBLE_EQ(pane.value(QStringLiteral("lastBar")).toObject().value(QStringLiteral("time")).toDouble(),
                     double(bars.back().time / 1000));
    EXPECT_TRUE(driver->evaluate(QStringLiteral("(function(){var p=window.__ravlenChartPage.pane(0); return p.timeRange.from < p.timeRange.to;})()")).toBool());

    // LOAD_MORE asks with the first bar's UTC time.
    std::size_t from = driver->mark();
    // Moves far beyond the 900 loaded bars, so the first one is passed and older history is
    // wanted.
    driver->evaluate(QStringLiteral("window.__ravlenChartPage.scrollBars(0, -2000); true"));
    const auto more = driver->waitFor(QStringLiteral("LOAD_MORE"), 0, from);
    ASSERT_TRUE(more);
    // The message gives milliseconds, unlike the inspector's bar times, and it must be the
    // unshifted start although New York is the chosen zone.
    EXPECT_EQ(qint64(more->value().toObject().value(QStringLiteral("begin")).toDouble()), start);

    // Daily bars are not shifted.
    const std::vector<Bar> days = walk(60, kMonday - 40 * kDay, kDay);
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1D"), days, QStringLiteral("2@2")), QStringLiteral("2@2"));
    EXPECT_EQ(crosshair(kMonday), QStringLiteral("2026-03-02"));

    // A zone the engine does not know changes nothing.
    from = driver->mark();
    ASSERT_TRUE(driver->pageCall(QStringLiteral("changeLocalTimeZone"), QStringLiteral("Mars/Olympus_Mons")).ok);
    ASSERT_TRUE(error(from, QStringLiteral("changeLocalTimeZone")));
    // The zone chosen before the bad call stays in use.
    EXPECT_EQ(tools().value(QStringLiteral("zone")).toString(), QStringLiteral("America/New_York"));
}

TEST_F(ChartPageToolsTest, AZonePickedFromThePageListIsReportedAndSplitZoneAndPriceModeTakeEffect)
{
    // The address sets language, offset, split zone and price mode together. The offset is in
    // minutes, 480 being eight hours.
    open(QStringLiteral("multi_chart_type=3&chart_index=0&interval=1&chart_type=1&btn_mode=bottom&lang=ja&timezone=480&split_timezone=0&price_mode=b"));
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), walk(60, kMonday, kMinute), QStringLiteral("1@1")),
              QStringLiteral("1@1"));
    // The address's server offset: +8 h.
    EXPECT_EQ(js(QStringLiteral("window.__ravlenChartPage.timeLabels(0, %1)").arg(kMonday / 1000)).toObject().value(QStringLiteral("tick")).toString(),
              QStringLiteral("08:00"));
    // The list holds the known zones.
    EXPECT_EQ(driver->evaluate(QStringLiteral("document.querySelectorAll('.zone-select option').length")).toInt(), 86);

    std::size_t from = driver->mark();
    choose(QStringLiteral(".zone-select"), QStringLiteral("Asia/Kolkata"));
    const auto picked = driver->waitFor(QStringLiteral("CHART_TIMEZONE_CHANGED"), -2, from);
    ASSERT_TRUE(picked);
    // A zone picked on the page is reported with `from` as user, with the zone's id and the page's
    // language.
    EXPECT_EQ(picked->value().toObject(), (QJsonObject{{"from", "user"}, {"timezoneId", "Asia/Kolkata"}, {"lang", "ja"}}));
    // Midnight UTC is 05:30 in Kolkata. The picked zone replaces the offset from the address, and
    // the half hour shows that zones are not rounded to whole hours.
    EXPECT_EQ(js(QStringLiteral("window.__ravlenChartPage.timeLabels(0, %1)").arg(kMonday / 1000)).toObject().value(QStringLiteral("tick")).toString(),
              QStringLiteral("05:30"));

    ASSERT_TRUE(driver->pageCall(QStringLiteral("changeSplitTimezone"), QStringLiteral("-300")).ok);
    driver->sync();
    // The offset is passed as text in minutes and held as a number; negative values are allowed.
    EXPECT_EQ(tools().value(QStringLiteral("splitTimezone")).toInt(), -300);

    // The price mode chooses the quote's price that moves the last bar.
    struct Mode {
        const char *mode;
        double close;
    };
    for (const Mode &m : {Mode{"a", 1.2002}, Mode{"ab", 1.2001}, Mode{"b", 1.2}}) {
        SCOPED_TRACE(m.mode);
        ASSERT_TRUE(driver->pageCall(QStringLiteral("setPriceMode"), QString::fromLatin1(m.mode)).ok);
        // The quote's time is one second into minute 59, inside the last of the 60 bars, so it
        // moves that bar's close and does not open a new one.
        ASSERT_TRUE(driver->paneCall(QStringLiteral("pushChartData"), 0,
                                     QStringLiteral(R"({"symbol":"EURUSD","time":%1,"b":1.2,"a":1.2002,"volume":0,"as":2,"bs":2})")
                                         .arg(kMonday + 59 * kMinute + 1000))
                        .ok);
        driver->sync();
        EXPECT_EQ(tools().value(QStringLiteral("priceMode")).toString(), QLatin1String(m.mode));
        EXPECT_NEAR(driver->pane(0).value(QStringLiteral("lastBar")).toObject().value(QStringLiteral("close")).toDouble(), m.close, 1e-9);
    }

    // Refused, nothing changes.
    const std::pair<const char *, const char *> bad[] = {
        {"changeSplitTimezone", "eight"}, {"setPriceMode", "mid"}, {"changeLocalTimeZone", ""}};
    for (const auto &[function, arg] : bad) {
        SCOPED_TRACE(function);
        from = driver->mark();
        ASSERT_TRUE(driver->pageCall(QString::fromLatin1(function), QString::fromLatin1(arg)).ok);
        ASSERT_TRUE(error(from, QString::fromLatin1(function)));
    }
    // After the three refused calls, each of the three settings still has the value it was last
    // given.
    EXPECT_EQ(tools().value(QStringLiteral("splitTimezone")).toInt(), -300);
    EXPECT_EQ(tools().value(QStringLiteral("priceMode")).toString(), QStringLiteral("b"));
    EXPECT_EQ(tools().value(QStringLiteral("zone")).toString(), QStringLiteral("Asia/Kolkata"));
}

// ---- toolbar, settings, zoom

TEST_F(ChartPageToolsTest, ToolbarControlsPostTheirMessages)
{
    open(QStringLiteral("multi_chart_type=1&chart_index=0&interval=1&chart_type=1&btn_mode=bottom&left_toolbar=0,1"));
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), walk(600, kMonday, kMinute), QStringLiteral("1@1")),
              QStringLiteral("1@1"));
    // The address's left toolbar flags, by pane.
    EXPECT_FALSE(paneTools(0).value(QStringLiteral("leftToolbar")).toBool());
    EXPECT_TRUE(paneTools(1).value(QStringLiteral("leftToolbar")).toBool());
    // Asks the browser for the computed style instead of trusting the page's own flag, so
    // stylesheet rules count too.
    const auto displayed = [&](const QString &selector) {
        return driver->evaluate(QStringLiteral("getComputedStyle(document.querySelector('%1')).display").arg(selector)).toString()
               != QLatin1String("none");
    };
    EXPECT_FALSE(displayed(QStringLiteral("[data-pane=\"0\"] .pane-drawbar")));
    EXPECT_TRUE(displayed(QStringLiteral("[data-pane=\"1\"] .pane-drawbar")));

    std::size_t from = driver->mark();
    clickSelector(QStringLiteral("[data-pane=\"0\"] .pane-left-toolbar"));
    auto message = driver->waitFor(QStringLiteral("LEFT_TOOLBAR_CHANGED"), 0, from);
    ASSERT_TRUE(message);
    // The message carries the new state, not the one before the click.
    EXPECT_EQ(message->value(), QJsonValue(true));
    EXPECT_TRUE(displayed(QStringLiteral("[data-pane=\"0\"] .pane-drawbar")));

    // Interval: the resolution, then the history of that interval.
    from = driver->mark();
    clickSelector(QStringLiteral("[data-pane=\"0\"] .pane-intervals button[data-interval=\"15\"]"));
    message = driver->waitFor(QStringLiteral("CHART_RESOLUTION_CHANGED"), 0, from);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->value().toString(), QStringLiteral("15"));
    const auto history = driver->waitFor(QStringLiteral("LOAD_HISTORY"), 0, from);
    ASSERT_TRUE(history);
    // The page does not resample the bars it has; it asks for the history of the new interval,
    // with the symbol unchanged.
    EXPECT_EQ(history->value().toObject().value(QStringLiteral("interval")).toString(), QStringLiteral("15"));
    EXPECT_EQ(history->value().toObject().value(QStringLiteral("sym")).toString(), QStringLiteral("EURUSD"));

    // Date range: reported, and the view shows that span of bars (a day of 1-minute bars here).
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), walk(3000, kMonday, kMinute), QStringLiteral("2@2")),
              QStringLiteral("2@2"));
    // The history just set is back on one-minute bars and holds 3000 of them, more than the 1440
    // of a day, so the range is not cut short by missing bars.
    from = driver->mark();
    choose(QStringLiteral("[data-pane=\"0\"] .pane-range"), QStringLiteral("1d"));
    message = driver->waitFor(QStringLiteral("CHART_DATE_RANGE_CHANGED"), 0, from);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->value().toString(), QStringLiteral("1d"));
    const QJsonObject range = driver->pane(0).value(QStringLiteral("logicalRange")).toObject();
    // A day has 1440 one-minute bars, and from the first to the last of them are 1439 steps.
    EXPECT_NEAR(range.value(QStringLiteral("to")).toDouble() - range.value(QStringLiteral("from")).toDouble(), 1439, 2);

    // Style.
    from = driver->mark();
    choose(QStringLiteral("[data-pane=\"0\"] .pane-style"), QStringLiteral("3"));
    message = driver->waitFor(QStringLiteral("CHART_TYPE_CHANGED"), 0, from);
    ASSERT_TRUE(message);
    // toInt() gives 0 for a text, so this passes only if the style is sent as a number.
    EXPECT_EQ(message->value().toInt(), 3);

    // Market watch: the button asks for the other state than the page shows.
    from = driver->mark();
    clickSelector(QStringLiteral(".page-market-watch"));
    message = driver->waitFor(QStringLiteral("REQUEST_TOGGLE_MARKET_WATCH"), -2, from);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->value().toObject(), (QJsonObject{{"collapse", true}}));
    // The button only asks. The page learns the actual state from this call, and the next click
    // then asks for the opposite.
    ASSERT_TRUE(driver->pageCall(QStringLiteral("setMarketWatchState"), QStringLiteral("collapsed")).ok);
    from = driver->mark();
    clickSelector(QStringLiteral(".page-market-watch"));
    message = driver->waitFor(QStringLiteral("REQUEST_TOGGLE_MARKET_WATCH"), -2, from);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->value().toObject(), (QJsonObject{{"collapse", false}}));

    // Full screen: the button enters, Escape inside the page leaves, a second Escape does nothing.
    from = driver->mark();
    clickSelector(QStringLiteral(".page-full-screen"));
    ASSERT_TRUE(driver->waitFor(QStringLiteral("ENTER_FULL_CHART"), -2, from));
    EXPECT_TRUE(tools().value(QStringLiteral("fullScreen")).toBool());
    // Clicking into the chart first puts the keyboard focus in the page, so that Escape arrives
    // there.
    click(inner(0).center());
    from = driver->mark();
    key(Qt::Key_Escape);
    ASSERT_TRUE(driver->waitFor(QStringLiteral("EXIT_FULL_CHART"), -2, from));
    EXPECT_FALSE(tools().value(QStringLiteral("fullScreen")).toBool());
    // Marked again so that the exit just seen is not taken for a second one.
    from = driver->mark();
    key(Qt::Key_Escape);
    EXPECT_FALSE(driver->find(QStringLiteral("EXIT_FULL_CHART"), -2, from));
    clickSelector(QStringLiteral(".page-full-screen"));
    // The same button enters and leaves full screen. The mark is set between the two clicks, so
    // only the second can supply the exit message.
    from = driver->mark();
    clickSelector(QStringLiteral(".page-full-screen"));
    ASSERT_TRUE(driver->waitFor(QStringLiteral("EXIT_FULL_CHART"), -2, from));
}

TEST_F(ChartPageToolsTest, TheSettingsButtonHidesOnCallAndSettingsAreSavedAndRestored)
{
    open(QStringLiteral("multi_chart_type=1&chart_index=0&interval=1&chart_type=1&btn_mode=bottom"));
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), walk(200, kMonday, kMinute), QStringLiteral("1@1")),
              QStringLiteral("1@1"));
    // The class is shared by the settings buttons, one per pane, so the count of visible ones
    // equals the number of panes while they are shown.
    const auto shownButtons = [&] {
        return driver->evaluate(QStringLiteral("Array.from(document.querySelectorAll('.price-axis-stub-3MoqVLRB-'))"
                                               ".filter(e => getComputedStyle(e).display !== 'none').length"))
            .toInt();
    };
    EXPECT_EQ(shownButtons(), 2);

    // The settings pop-up: grid off is applied and saved as the version 2 desktop snapshot.
    const QColor grid(0x1e, 0x22, 0x2d);
    // The count with the grid on is the reference for both the hidden and the restored grid.
    const int gridPixels = pixelsNear(inner(0), grid, 3);
    EXPECT_GT(gridPixels, 100);
    clickSelector(QStringLiteral("[data-pane=\"0\"] .price-axis-stub-3MoqVLRB-"));
    std::size_t from = driver->mark();
    // The script's click flips the box and fires its events as a real one does. Reading false
    // afterwards also proves that the grid was on before.
    ASSERT_TRUE(driver->evaluate(QStringLiteral("(function(){var e=document.querySelector('[data-pane=\"0\"] [data-setting=\"gridVisible\"]');"
                                                "e.click(); return e.checked === false;})()"))
                    .toBool());
    auto saved = driver->waitFor(QStringLiteral("SAVED_CHART_SETTINGS"), 0, from);
    ASSERT_TRUE(saved);
    // The whole snapshot is compared, so a setting added to the page must be added here too.
    // Settings that belong to the pane are kept apart from the crosshair, which is global.
    EXPECT_EQ(saved->value().toObject(),
              (QJsonObject{{"version", 2},
                           {"platform", "desktop"},
                           {"settings", QJsonObject{{"priceScale", "normal"}, {"gridVisible", false}, {"legendVisible", true}}},
                           {"globalSettings", QJsonObject{{"crosshair", "normal"}}}}));
    // the pop-up closed, it does not cover the plot
    clickSelector(QStringLiteral("[data-pane=\"0\"] .price-axis-stub-3MoqVLRB-"));
    // A tenth of the earlier count is allowed for, because other things on the chart may come
    // close to the grid's colour.
    EXPECT_LT(pixelsNear(inner(0), grid, 3), gridPixels / 10);
    clickSelector(QStringLiteral("[data-pane=\"0\"] .price-axis-stub-3MoqVLRB-"));
    from = driver->mark();
    choose(QStringLiteral("[data-pane=\"0\"] [data-setting=\"crosshair\"]"), QStringLiteral("magnet"));
    saved = driver->waitFor(QStringLiteral("SAVED_CHART_SETTINGS"), 0, from);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value().toObject().value(QStringLiteral("globalSettings")).toObject(), (QJsonObject{{"crosshair", "magnet"}}));
    // Read on pane 1, although the choice was made in the pop-up of pane 0.
    EXPECT_EQ(paneTools(1).value(QStringLiteral("crosshairMode")).toInt(), 1) << "the crosshair is shared";
    clickSelector(QStringLiteral("[data-pane=\"0\"] .price-axis-stub-3MoqVLRB-"));

    // setChartSettings brings a stored envelope back on every pane it names.
    ASSERT_TRUE(driver->pageCall(QStringLiteral("setChartSettings"),
                                 QStringLiteral(R"({"version":2,"platform":"desktop","panes":{"0":{"settings":{"priceScale":"logarithmic","gridVisible":true}},)"
                                                R"("1":{"settings":{"priceScale":"percentage","gridVisible":false,"legendVisible":false}}},"globalSettings":{"crosshair":"normal"}})"))
                    .ok);
    driver->sync();
    // Pane 0 was sent without legendVisible, so an envelope may leave out settings. Both panes
    // must also be back on the normal crosshair, mode 0, from the magnet chosen above.
    struct Expect {
        int pane;
        int scaleMode;
        bool grid;
    };
    // Price scale modes of the library: 0 normal, 1 logarithmic, 2 percentage.
    for (const Expect &e : {Expect{0, 1, true}, Expect{1, 2, false}}) {
        SCOPED_TRACE(e.pane);
        EXPECT_EQ(paneTools(e.pane).value(QStringLiteral("priceScaleMode")).toInt(), e.scaleMode);
        EXPECT_EQ(paneTools(e.pane).value(QStringLiteral("gridVisible")).toBool(), e.grid);
        EXPECT_EQ(paneTools(e.pane).value(QStringLiteral("crosshairMode")).toInt(), 0);
    }
    EXPECT_GT(pixelsNear(inner(0), grid, 3), gridPixels / 2);

    // Refused whole: another version, a fifth pane, a setting the page cannot use, not JSON.
    const char *bad[] = {
        R"({"version":3,"platform":"desktop","panes":{"0":{"settings":{"priceScale":"normal"}}}})",
        R"({"version":2,"platform":"desktop","panes":{"0":{"settings":{"priceScale":"normal"}},"4":{"settings":{}}}})",
        R"({"version":2,"platform":"desktop","panes":{"0":{"settings":{"priceScale":"normal"}},"1":{"settings":{"gridVisible":"no"}}}})",
        R"({"version":2,)",
    };
    // Three of the texts set pane 0 to the normal scale, mode 0, next to something unusable. Pane
    // 0 still being logarithmic shows that the valid part was not applied either.
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        from = driver->mark();
        ASSERT_TRUE(driver->pageCall(QStringLiteral("setChartSettings"), QString::fromLatin1(b)).ok);
        ASSERT_TRUE(error(from, QStringLiteral("setChartSettings")));
        EXPECT_EQ(paneTools(0).value(QStringLiteral("priceScaleMode")).toInt(), 1);
        EXPECT_EQ(paneTools(1).value(QStringLiteral("priceScaleMode")).toInt(), 2);
    }

    // changeElementVisible hides the settings button on every pane, also on panes added later.
    ASSERT_TRUE(multiCall(QStringLiteral("changeElementVisible"), {QStringLiteral(".price-axis-stub-3MoqVLRB-"), QStringLiteral("off")}).ok);
    driver->sync();
    EXPECT_EQ(shownButtons(), 0);
    clickSelector(QStringLiteral("[data-layout=\"4\"]"));
    // The new layout is built step by step; waiting for the fourth pane, number 3, makes sure all
    // the buttons exist before they are counted.
    ASSERT_TRUE(driver->waitFor(QStringLiteral("TV_WIDGET_READY"), 3));
    EXPECT_EQ(driver->evaluate(QStringLiteral("document.querySelectorAll('.price-axis-stub-3MoqVLRB-').length")).toInt(), 4);
    // The hiding was called while there were two panes, so the new ones must take it over when
    // they are created.
    EXPECT_EQ(shownButtons(), 0);
    // One call has a selector that is not valid CSS, the other a state that is neither on nor off.
    for (const QStringList &b : {QStringList{QStringLiteral("[[["), QStringLiteral("off")},
                                 QStringList{QStringLiteral(".price-axis-stub-3MoqVLRB-"), QStringLiteral("maybe")}}) {
        from = driver->mark();
        ASSERT_TRUE(multiCall(QStringLiteral("changeElementVisible"), b).ok);
        ASSERT_TRUE(error(from, QStringLiteral("changeElementVisible")));
    }
    EXPECT_EQ(shownButtons(), 0);
    ASSERT_TRUE(multiCall(QStringLiteral("changeElementVisible"), {QStringLiteral(".price-axis-stub-3MoqVLRB-"), QStringLiteral("on")}).ok);
    driver->sync();
    // Showing brings back all four, including the two created while the buttons were hidden.
    EXPECT_EQ(shownButtons(), 4);
}

TEST_F(ChartPageToolsTest, HandleZoomZoomsTheNamedPaneOnly)
{
    open(QStringLiteral("multi_chart_type=1&chart_index=0&interval=1&chart_type=1&btn_mode=bottom"));
    const std::vector<Bar> bars = walk(2000, kMonday, kMinute);
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), bars, QStringLiteral("1@1")), QStringLiteral("1@1"));
    setSymbol(1, props(QStringLiteral("GBPUSD"), QStringLiteral("1"), bars, QStringLiteral("1@2")), QStringLiteral("1@2"));
    // The number of bars in view: smaller after zooming in, larger after zooming out.
    const auto width = [&](int pane) {
        const QJsonObject r = driver->pane(pane).value(QStringLiteral("logicalRange")).toObject();
        return r.value(QStringLiteral("to")).toDouble() - r.value(QStringLiteral("from")).toDouble();
    };
    const double before0 = width(0), before1 = width(1);
    // The web view host's call: one text {"chartIndex", "data"}.
    ASSERT_TRUE(driver->pageCall(QStringLiteral("handleZoom"), QStringLiteral("{\"chartIndex\":1,\"data\":\"in\"}")).ok);
    driver->sync();
    EXPECT_LT(width(1), before1 * 0.9);
    // The other pane must not change at all, hence no tolerance beyond rounding.
    EXPECT_DOUBLE_EQ(width(0), before0);
    const double zoomedIn = width(1);
    ASSERT_TRUE(driver->pageCall(QStringLiteral("handleZoom"), QStringLiteral("{\"chartIndex\":1,\"data\":\"out\"}")).ok);
    driver->sync();
    // Compared with the zoomed-in width and not with the first one, as zooming in and out again
    // need not lead back to exactly the same view.
    EXPECT_GT(width(1), zoomedIn * 1.1);

    // One call names a direction the page does not know, the other a pane that the two-pane layout
    // does not have. Neither may move the pane that was zoomed before.
    for (const char *b : {"{\"chartIndex\":1,\"data\":\"sideways\"}", "{\"chartIndex\":3,\"data\":\"in\"}"}) {
        SCOPED_TRACE(b);
        const std::size_t from = driver->mark();
        const double now = width(1);
        ASSERT_TRUE(driver->pageCall(QStringLiteral("handleZoom"), QString::fromLatin1(b)).ok);
        ASSERT_TRUE(error(from, QStringLiteral("handleZoom")));
        EXPECT_DOUBLE_EQ(width(1), now);
    }
}

} // namespace
