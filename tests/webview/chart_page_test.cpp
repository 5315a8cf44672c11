// The chart page as built, in the real browser engine, driven by the scripts the chart models
// write and read through the web view host's message channel.
#include "support/chart_page_driver.h"

#include "foundation/utils/app_assets.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

using testsupport::ChartPageDriver;
using testsupport::spinUntil;

namespace {

// 2026-03-02 00:00 UTC, a Monday.
constexpr qint64 kMonday = 1772409600000LL;
// Bar times are passed to the page in milliseconds, while its lastBar reports seconds; the checks
// divide by 1000 for that reason.
constexpr qint64 kMinute = 60000LL;
constexpr qint64 kDay = 86400000LL;

// Stands in for the system browser.
class UrlSink final : public QObject
{
    Q_OBJECT
public:
    // Filled by the slot below; the attribution test waits for the first entry.
    std::vector<QUrl> opened;
public slots:
    // Called by name through QDesktopServices, which is why the class needs Q_OBJECT and the moc
    // include at the end.
    void open(const QUrl &url) { opened.push_back(url); }
};

// Adds two ways of judging by the screen what was drawn. Both grab the window and use plotBox
// directly as image coordinates, which holds while the page fills the window from its corner and
// one page pixel is one image pixel.
class ChartPageTest : public testsupport::ChartPageFixture
{
protected:
    // Pixels of the rising and falling candle colours inside a pane's plot.
    int candlePixels(int pane)
    {
        const QJsonObject box = driver->pane(pane).value(QStringLiteral("plotBox")).toObject();
        const QRect plot(box.value(QStringLiteral("left")).toInt(), box.value(QStringLiteral("top")).toInt(),
                         box.value(QStringLiteral("width")).toInt(), box.value(QStringLiteral("height")).toInt());
        const QImage image = driver->window->grab().toImage();
        // Allows a difference of up to 11 per channel, so slightly blended pixels still count. A
        // red value of 0x26, that is 38, accepts 27 to 49.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
                   && std::abs(a.blue() - b.blue()) < 12;
        };
        const QColor up(0x26, 0xa6, 0x9a), down(0xef, 0x53, 0x50);
        int count = 0;
        // Also bounded by the image size, so a plot reaching past the window reads no pixel
        // outside the image.
        for (int y = plot.top(); y < plot.bottom() && y < image.height(); ++y) {
            for (int x = plot.left(); x < plot.right() && x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (near(c, up) || near(c, down))
                    ++count;
            }
        }
        return count;
    }
    // Pixels inside a pane's plot that differ from the chart's background.
    int drawnPixels(int pane)
    {
        const QJsonObject box = driver->pane(pane).value(QStringLiteral("plotBox")).toObject();
        const QImage image = driver->window->grab().toImage();
        // Compared exactly below, without tolerance. Whatever else is on the plot counts as drawn,
        // the logo too, so callers compare with the count of an empty chart.
        const QColor background(0x13, 0x17, 0x22), grid(0x1e, 0x22, 0x2d);
        int count = 0;
        const int left = box.value(QStringLiteral("left")).toInt();
        const int top = box.value(QStringLiteral("top")).toInt();
        // The plot without its price axis and time axis.
        const int right = left + box.value(QStringLiteral("width")).toInt() - 80;
        // Leaves out 40 pixels at the bottom and 80 at the right, where the axis texts would count
        // as drawn pixels. A plot 300 high is scanned over 260 rows.
        const int bottom = top + box.value(QStringLiteral("height")).toInt() - 40;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c != background && c != grid)
                    ++count;
            }
        }
        return count;
    }

};

// Each row opens the page afresh with one address and checks what it made of it: number of panes,
// focus, style, and the history request of each pane. Values the page cannot use fall back to
// defaults.
TEST_F(ChartPageTest, TheAddressSetsLayoutFocusAndIntervalAndEveryPaneAsksForItsHistory)
{
    struct Case {
        const char *query;
        int panes;
        int focus;
        const char *interval;
        // 1 for the intervals counted in minutes, 0 for those of a day or longer.
        const char *type;
        int days;
        // How many base units form one bar: 60 for the hourly interval, 7 for the weekly one,
        // whose base is the day.
        int groupSize;
        int style;
        const char *screen;
    };
    // The rows include values that must be replaced: focus 7 in a layout of two panes becomes 0,
    // the interval nonsense becomes 1, and chart types 5 and abc become 1. btn_mode=top gives a
    // small screen; bottom, or no mode at all, a large one.
    const Case cases[] = {
        {"multi_chart_type=4&chart_index=2&interval=60&date_range=3d&chart_type=10&btn_mode=bottom&chart_theme=%7B%22a%22%3A1%7D",
         4, 2, "60", "1", 60, 60, 10, "large"},
        {"multi_chart_type=1&chart_index=1&interval=1W&date_range=1y&chart_type=5&btn_mode=top", 2, 1, "1W", "0", 14610, 7, 1,
         "small"},
        {"multi_chart_type=2&chart_index=7&interval=1D&chart_type=13&btn_mode=bottom", 2, 0, "1D", "0", 3650, 1, 13, "large"},
        {"multi_chart_type=3&interval=nonsense&chart_type=abc", 1, 0, "1", "1", 3, 1, 1, "large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        // The address is read when the page loads, so every row needs a new page and not just a
        // new call.
        driver = std::make_unique<ChartPageDriver>();
        open(QString::fromLatin1(c.query));
        const auto ready = driver->find(QStringLiteral("CHART_READY"));
        ASSERT_TRUE(ready);
        // It has to be the very first message, since the host takes it as the start of the
        // conversation.
        EXPECT_EQ(driver->messages.front().key(), QStringLiteral("CHART_READY"));
        // Fixed text, so it has to be changed here together with the page's own version.
        EXPECT_EQ(ready->value().toObject().value(QStringLiteral("version")).toString(), QStringLiteral("v26.10.29.a"));
        for (int i = 0; i < c.panes; ++i) {
            const auto widget = driver->waitFor(QStringLiteral("TV_WIDGET_READY"), i);
            ASSERT_TRUE(widget) << i;
            EXPECT_EQ(widget->value().toObject(), (QJsonObject{{"chartScreen", QString::fromLatin1(c.screen)}}));
            const auto history = driver->waitFor(QStringLiteral("LOAD_HISTORY"), i);
            ASSERT_TRUE(history) << i;
            // Compared as a whole object, so an extra or a missing key fails as well. The symbol
            // is empty because nobody has chosen one yet.
            EXPECT_EQ(history->value().toObject(),
                      (QJsonObject{{"type", QString::fromLatin1(c.type)}, {"interval", QString::fromLatin1(c.interval)},
                                   {"sym", ""}, {"days", c.days}, {"groupSize", c.groupSize}}));
            EXPECT_EQ(driver->pane(i).value(QStringLiteral("style")).toInt(), c.style);
        }
        driver->sync();
        // Looked at after the sync, so a second report from any pane would be counted: a layout of
        // 4 panes must give exactly 4.
        EXPECT_EQ(driver->all(QStringLiteral("TV_WIDGET_READY")).size(), std::size_t(c.panes));
        const QJsonObject layout = driver->layout();
        EXPECT_EQ(layout.value(QStringLiteral("panes")).toArray().size(), c.panes);
        EXPECT_EQ(layout.value(QStringLiteral("focus")).toInt(), c.focus);
    }
}

// Clicks through the interval buttons and checks the three messages each click causes: the new
// interval, the date range that goes with it, and a history request with the matching number of
// days and group size.
TEST_F(ChartPageTest, AnIntervalChangeAsksForTheHistoryOfThatInterval)
{
    open();
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 50, kMonday, kMinute, "1@1"), "1@1");
    struct Row {
        const char *interval;
        const char *type;
        int days;
        int groupSize;
        const char *dateRange;
    };
    // The order matters. The chart starts on interval 1, so the table begins with 5 and ends with
    // 1; each click is then a real change, and the last one leaves interval 1 shown for the check
    // after the loop.
    const Row table[] = {{"5", "1", 7, 5, "4h"},          {"15", "1", 30, 15, "12h"},      {"30", "1", 30, 30, "1d"},
                         {"60", "1", 60, 60, "3d"},       {"240", "1", 120, 240, "15d"},   {"1D", "0", 3650, 1, "3m"},
                         {"1W", "0", 14610, 7, "1y"},     {"1M", "0", 14610, 30, "5y"},    {"1", "1", 3, 1, "1h"}};
    for (const Row &r : table) {
        SCOPED_TRACE(r.interval);
        // Every row searches from its own mark, so the messages of the previous click cannot
        // satisfy it.
        const std::size_t from = driver->mark();
        clickSelector(QStringLiteral("[data-pane=\"0\"] [data-interval=\"%1\"]").arg(QLatin1String(r.interval)));
        const auto changed = driver->waitFor(QStringLiteral("CHART_RESOLUTION_CHANGED"), 0, from);
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->value().toString(), QLatin1String(r.interval));
        // find does not wait, so the date range must already have arrived when the change of
        // interval is seen.
        const auto range = driver->find(QStringLiteral("CHART_DATE_RANGE_CHANGED"), 0, from);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->value().toString(), QLatin1String(r.dateRange));
        const auto history = driver->waitFor(QStringLiteral("LOAD_HISTORY"), 0, from);
        ASSERT_TRUE(history);
        // The symbol set at the start is carried over into the new request, unlike the empty one a
        // fresh page sends.
        EXPECT_EQ(history->value().toObject(),
                  (QJsonObject{{"type", QString::fromLatin1(r.type)}, {"interval", QString::fromLatin1(r.interval)},
                               {"sym", "EURUSD"}, {"days", r.days}, {"groupSize", r.groupSize}}));
    }
    // The shown interval again asks nothing.
    const std::size_t from = driver->mark();
    clickSelector(QStringLiteral("[data-pane=\"0\"] [data-interval=\"1\"]"));
    EXPECT_FALSE(driver->find(QStringLiteral("LOAD_HISTORY"), 0, from));
}

// The page confirms a history twice, first that it was received and then that it is set. Both
// confirmations carry the tag of the call, by which the terminal can match them to its request.
TEST_F(ChartPageTest, SetSymbolConfirmsTwiceWithItsTagAndDrawsTheCandles)
{
    open();
    const std::size_t from = driver->mark();
    // The empty chart has no pixel in the candle colours, so pixels found later must come from the
    // candles.
    EXPECT_EQ(candlePixels(0), 0);
    const qint64 start = kMonday;
    ASSERT_TRUE(driver->paneCall(QStringLiteral("setSymbol"), 0,
                                 ChartPageDriver::symbolProps("EURUSD", "1", 5000, start, kMinute, "3@42", true))
                    .ok);
    const auto got = driver->waitFor(QStringLiteral("GET_HISTORY_SUCCESS"), 0, from);
    const auto set = driver->waitFor(QStringLiteral("SET_SYMBOL_SUCCESS"), 0, from);
    ASSERT_TRUE(got && set);
    EXPECT_EQ(got->value().toObject().value(QStringLiteral("symbol")).toString(), QStringLiteral("EURUSD"));
    EXPECT_EQ(got->value().toObject().value(QStringLiteral("interval")).toString(), QStringLiteral("1"));
    EXPECT_EQ(got->value().toObject().value(QStringLiteral("updateTag")).toString(), QStringLiteral("3@42"));
    EXPECT_EQ(set->value().toObject().value(QStringLiteral("updateTag")).toString(), QStringLiteral("3@42"));
    // Positions in the message list. Both messages are known to exist by now, so comparing the
    // positions shows which one came first.
    std::size_t gotAt = 0, setAt = 0;
    for (std::size_t i = from; i < driver->messages.size(); ++i) {
        if (driver->messages[i].key() == QLatin1String("GET_HISTORY_SUCCESS"))
            gotAt = i;
        if (driver->messages[i].key() == QLatin1String("SET_SYMBOL_SUCCESS"))
            setAt = i;
    }
    EXPECT_LT(gotAt, setAt);
    EXPECT_TRUE(driver->find(QStringLiteral("CHART_DATA_LOADED"), 0, from));
    const QJsonObject pane = driver->pane(0);
    EXPECT_EQ(pane.value(QStringLiteral("bars")).toInt(), 5000);
    // With 5000 bars the last has index 4999, so it stands 4999 minutes after the start, converted
    // here to seconds.
    EXPECT_EQ(pane.value(QStringLiteral("lastBar")).toObject().value(QStringLiteral("time")).toDouble(),
              double((start + 4999 * kMinute) / 1000));
    EXPECT_TRUE(pane.value(QStringLiteral("live")).toBool());
    // Polled, because the confirmation is sent before the browser has necessarily painted the
    // candles.
    EXPECT_TRUE(spinUntil([&] { return candlePixels(0) > 500; }, 10000)) << candlePixels(0);

    // An empty history is confirmed all the same, and the chart is empty.
    const std::size_t again = driver->mark();
    setSymbol(0, ChartPageDriver::symbolProps("GBPUSD", "1", 0, start, kMinute, "4@43"), "4@43");
    EXPECT_TRUE(driver->find(QStringLiteral("GET_HISTORY_SUCCESS"), 0, again));
    // The 5000 bars of the previous symbol must be gone, not kept for lack of new ones.
    EXPECT_EQ(driver->pane(0).value(QStringLiteral("bars")).toInt(), 0);
    EXPECT_TRUE(spinUntil([&] { return candlePixels(0) == 0; }, 10000));
}

// Sends each chart type code and checks the style in use, the menu, the pixels and the last drawn
// point. Codes without a style of their own fall back to 1.
TEST_F(ChartPageTest, EveryOfferedSeriesStyleIsDrawnAndTheOthersDrawCandles)
{
    open();
    struct Style {
        int code;
        // The style the page really uses for the code.
        int drawn;
    };
    // The first eight codes are drawn as themselves, the remaining six as 1.
    const Style styles[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {8, 8}, {9, 9}, {10, 10}, {13, 13},
                            {4, 1}, {5, 1}, {6, 1}, {7, 1}, {12, 1}, {11, 1}};
    // What an empty chart shows (grid, logo) is not counted as the series.
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 0, kMonday, kMinute, "0@100"), "0@100");
    driver->sync();
    // The pixel count of a chart without bars, the baseline for every style below.
    const int empty = drawnPixels(0);
    int n = 0;
    for (const Style &s : styles) {
        SCOPED_TRACE(s.code);
        ++n;
        // A new tag for each style, 1@101 up to 14@114, so each wait matches the confirmation of
        // its own call.
        const QString tag = QStringLiteral("%1@%2").arg(n).arg(100 + n);
        setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 200, kMonday, kMinute, tag, false, s.code), tag);
        EXPECT_EQ(driver->pane(0).value(QStringLiteral("style")).toInt(), s.drawn);
        // The pane's menu has to show the style in use and not the code that was asked for: for
        // code 12 it shows 1.
        EXPECT_EQ(driver->evaluate(QStringLiteral("document.querySelector('[data-pane=\"0\"] .pane-style').value")).toString(),
                  QString::number(s.drawn));
        // At least 300 pixels beyond the empty chart, polled because painting comes later than the
        // confirmation.
        EXPECT_TRUE(spinUntil([&] { return drawnPixels(0) > empty + 300; }, 10000)) << drawnPixels(0) << " " << empty;
        // What the series draws for the last bar: heikin-ashi transforms it, line-like styles its close.
        const QJsonObject pane = driver->pane(0);
        // The bar as it was delivered; point, next to it, is what the series was given to draw.
        const QJsonObject bar = pane.value(QStringLiteral("lastBar")).toObject();
        const QJsonObject point = pane.value(QStringLiteral("lastPoint")).toObject();
        const auto f = [](const QJsonObject &o, const char *k) { return o.value(QLatin1String(k)).toDouble(); };
        if (s.drawn == 8) {
            // The averaged close. A bar with open 1.0, high 1.3, low 0.9 and close 1.2 would give
            // 4.4 / 4 = 1.1.
            EXPECT_NEAR(f(point, "close"), (f(bar, "open") + f(bar, "high") + f(bar, "low") + f(bar, "close")) / 4, 1e-9);
        } else if (s.drawn == 2 || s.drawn == 3 || s.drawn == 10 || s.drawn == 13) {
            // These styles hold one value per bar, so the point has no open, high or low to
            // compare.
            EXPECT_DOUBLE_EQ(f(point, "value"), f(bar, "close"));
        } else {
            EXPECT_DOUBLE_EQ(f(point, "close"), f(bar, "close"));
            EXPECT_DOUBLE_EQ(f(point, "open"), f(bar, "open"));
        }
    }
    // The user's choice is reported with its code.
    const std::size_t from = driver->mark();
    // Setting the value from a script raises no event in a browser, so the change event is sent by
    // hand to act like a user's choice.
    driver->evaluate(QStringLiteral("var s = document.querySelector('[data-pane=\"0\"] .pane-style'); s.value = '8';"
                                    "s.dispatchEvent(new Event('change')); true"));
    const auto changed = driver->waitFor(QStringLiteral("CHART_TYPE_CHANGED"), 0, from);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->value().toInt(), 8);
    // A choice made in the menu takes effect in the page at once; no new history is sent for it.
    EXPECT_EQ(driver->pane(0).value(QStringLiteral("style")).toInt(), 8);
}

// Scrolling to the oldest bar asks for more history, once until the answer arrives. The longer
// history is then put in without moving the bars on the screen.
TEST_F(ChartPageTest, TheLeftEdgeAsksOnceForOlderBarsAndALongerHistoryKeepsTheView)
{
    open();
    // 300 minutes after kMonday, which leaves room for exactly 300 older bars in the second
    // delivery.
    const qint64 start = kMonday + 300 * kMinute;
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 300, start, kMinute, "1@1", true), "1@1");
    driver->sync();
    const std::size_t from = driver->mark();
    EXPECT_FALSE(driver->find(QStringLiteral("LOAD_MORE"), 0, from));

    // Negative values scroll towards older bars. 100 of the 300 bars is not far enough to reach
    // the edge.
    driver->evaluate(QStringLiteral("window.__ravlenChartPage.scrollBars(0, -100)"));
    driver->sync();
    EXPECT_FALSE(driver->find(QStringLiteral("LOAD_MORE"), 0, from)) << "not yet at the edge";
    // 400 more steps go past the first of the 300 bars, and that triggers the request.
    driver->evaluate(QStringLiteral("window.__ravlenChartPage.scrollBars(0, -400)"));
    driver->sync();
    const auto more = driver->waitFor(QStringLiteral("LOAD_MORE"), 0, from);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->value().toObject().value(QStringLiteral("symbol")).toString(), QStringLiteral("EURUSD"));
    EXPECT_EQ(more->value().toObject().value(QStringLiteral("interval")).toString(), QStringLiteral("1"));
    // The request names the time of the oldest bar held, in milliseconds, so the answer can end
    // just before it.
    EXPECT_EQ(more->value().toObject().value(QStringLiteral("begin")).toDouble(), double(start));
    // While it is pending, further scrolling asks nothing more.
    driver->evaluate(QStringLiteral("window.__ravlenChartPage.scrollBars(0, -5)"));
    driver->evaluate(QStringLiteral("window.__ravlenChartPage.scrollBars(0, 3)"));
    driver->sync();
    // Counted from the first mark, so it covers every scroll so far: the first request is the sole
    // one.
    EXPECT_EQ(driver->all(QStringLiteral("LOAD_MORE"), 0, from).size(), 1u);

    // The answer, 300 older bars in front: the same bars stay where they were (the view, which
    // reached past the old first bar, now shows the older bars there).
    const QJsonObject before = driver->pane(0);
    // 600 bars from kMonday end at minute 599, the same minute as the old last bar at 300 + 299.
    // The delivery extends the series to the left only.
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 600, kMonday, kMinute, "2@2", true), "2@2");
    const QJsonObject after = driver->pane(0);
    // A logical position is a bar's index in the series, counted from its first bar.
    const auto logical = [](const QJsonObject &p, const char *end) {
        return p.value(QStringLiteral("logicalRange")).toObject().value(QLatin1String(end)).toDouble();
    };
    // With 300 bars put in front, the bar at index 10 moves to 310. The view must shift by the
    // same 300, or the chart would jump.
    EXPECT_DOUBLE_EQ(logical(after, "from"), logical(before, "from") + 300);
    EXPECT_DOUBLE_EQ(logical(after, "to"), logical(before, "to") + 300);
    // The right end still shows the same time, which confirms that the visible bars did not move.
    EXPECT_EQ(after.value(QStringLiteral("timeRange")).toObject().value(QStringLiteral("to")),
              before.value(QStringLiteral("timeRange")).toObject().value(QStringLiteral("to")));
    EXPECT_EQ(driver->pane(0).value(QStringLiteral("bars")).toInt(), 600);

    // At the new edge it asks again, for bars before the new earliest one.
    const std::size_t second = driver->mark();
    // Far beyond the 600 bars now held, so the new edge is reached for certain.
    driver->evaluate(QStringLiteral("window.__ravlenChartPage.scrollBars(0, -1000)"));
    driver->sync();
    const auto next = driver->waitFor(QStringLiteral("LOAD_MORE"), 0, second);
    ASSERT_TRUE(next);
    // The oldest bar is now the one at kMonday, so the next request starts from there.
    EXPECT_EQ(next->value().toObject().value(QStringLiteral("begin")).toDouble(), double(kMonday));

    // Without more history nothing is asked.
    setSymbol(0, ChartPageDriver::symbolProps("GBPUSD", "1", 300, start, kMinute, "3@3", false), "3@3");
    const std::size_t none = driver->mark();
    driver->evaluate(QStringLiteral("window.__ravlenChartPage.scrollBars(0, -1000)"));
    driver->sync();
    // The same scroll as before, but this history was delivered with the flag for more bars off.
    EXPECT_FALSE(driver->find(QStringLiteral("LOAD_MORE"), 0, none));
}

// A pushed bar changes the chart when its tag is that of the series shown. A quote has no tag and
// is matched by its symbol.
TEST_F(ChartPageTest, LiveBarsApplyOnlyUnderTheLiveTagAndQuotesMoveTheLastPrice)
{
    open();
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 100, kMonday, kMinute, "5@9"), "5@9");
    // The time of the last of the 100 bars, at index 99. A push with this time updates that bar
    // instead of adding one.
    const qint64 last = kMonday + 99 * kMinute;
    // Sends a list with one bar. Open, high and low are fixed at 1.1, 1.3 and 1.0; close, time,
    // tag and interval vary.
    const auto push = [&](qint64 time, double close, const char *tag, const char *interval = "1") {
        const QString bars = QStringLiteral("[{\"symbol\":\"EURUSD\",\"i\":\"%1\",\"time\":%2,\"o\":1.1,\"h\":1.3,\"l\":1.0,"
                                            "\"c\":%3,\"volume\":0,\"updatedTag\":\"%4\"}]")
                                 .arg(QLatin1String(interval))
                                 .arg(time)
                                 .arg(close, 0, 'f', 5)
                                 .arg(QLatin1String(tag));
        // ok says that the script ran without throwing. Whether the bar was accepted is read from
        // the pane afterwards.
        EXPECT_TRUE(driver->paneCall(QStringLiteral("pushChartBarUpd"), 0, bars).ok);
        driver->sync();
    };
    const auto lastBar = [&] { return driver->pane(0).value(QStringLiteral("lastBar")).toObject(); };

    std::size_t from = driver->mark();
    // Same time as the last bar and the live tag: the close changes in place to 1.25.
    push(last, 1.25, "5@9");
    EXPECT_DOUBLE_EQ(lastBar().value(QStringLiteral("close")).toDouble(), 1.25);
    EXPECT_TRUE(driver->find(QStringLiteral("CHART_TICK_RECEIVED"), 0, from));
    // An older series' bar is not drawn.
    from = driver->mark();
    push(last, 1.05, "4@8");
    EXPECT_DOUBLE_EQ(lastBar().value(QStringLiteral("close")).toDouble(), 1.25);
    // A refused bar gives no tick message either, so the terminal is not told of a price the chart
    // does not show.
    EXPECT_FALSE(driver->find(QStringLiteral("CHART_TICK_RECEIVED"), 0, from));
    // A new bucket opens a bar.
    push(last + kMinute, 1.2, "5@9");
    // One minute later than the last bar, so the 100 bars become 101.
    EXPECT_EQ(driver->pane(0).value(QStringLiteral("bars")).toInt(), 101);
    EXPECT_DOUBLE_EQ(lastBar().value(QStringLiteral("time")).toDouble(), double((last + kMinute) / 1000));

    // The quote bar moves the last price.
    from = driver->mark();
    // The bid b is 1.4 and the ask 1.4002. The time lies 20 seconds inside the minute of the bar
    // just opened, so the quote belongs to that bar.
    const QString quote = QStringLiteral("{\"time\":%1,\"volume\":0,\"as\":1,\"bs\":3,\"symbol\":\"EURUSD\",\"a\":1.4002,"
                                         "\"b\":1.4,\"h\":1.41,\"l\":1.0,\"i\":\"1\"}")
                              .arg(last + kMinute + 20000);
    ASSERT_TRUE(driver->paneCall(QStringLiteral("pushChartData"), 0, quote).ok);
    driver->sync();
    // The close follows the bid, not the ask.
    EXPECT_DOUBLE_EQ(lastBar().value(QStringLiteral("close")).toDouble(), 1.4);
    // The bar's high was 1.3 and the bid lifts it to 1.4. The quote's own h of 1.41 is not taken
    // over.
    EXPECT_DOUBLE_EQ(lastBar().value(QStringLiteral("high")).toDouble(), 1.4);
    EXPECT_TRUE(driver->find(QStringLiteral("CHART_DATA_LOADED"), 0, from));
    // Another symbol's quote does not.
    ASSERT_TRUE(driver->paneCall(QStringLiteral("pushChartData"), 0, QString(quote).replace("EURUSD", "GBPUSD").replace("1.4,", "1.6,")).ok);
    driver->sync();
    // The GBPUSD quote had its bid changed to 1.6, so accepting it would show here.
    EXPECT_DOUBLE_EQ(lastBar().value(QStringLiteral("close")).toDouble(), 1.4);

    // A weekly push comes one day after its bar's time and updates that bar.
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1W", 20, kMonday - 19 * 7 * kDay, 7 * kDay, "6@10"), "6@10");
    // One day after the start of the last weekly bar, which begins at kMonday because 20 bars end
    // 19 weeks after the first.
    push(kMonday + kDay, 1.33, "6@10", "1W");
    // Still 20: the push was assigned to the running week instead of opening a bar for its day.
    EXPECT_EQ(driver->pane(0).value(QStringLiteral("bars")).toInt(), 20);
    EXPECT_DOUBLE_EQ(lastBar().value(QStringLiteral("time")).toDouble(), double(kMonday / 1000));
    EXPECT_DOUBLE_EQ(lastBar().value(QStringLiteral("close")).toDouble(), 1.33);
}

// Draws an ask line, an order and a ticket with stop-loss and take-profit, then works them with
// the pointer. Each drag or click must give one request message that names the right id, and the
// chart must not scroll along.
TEST_F(ChartPageTest, AskOrderAndTicketLinesSitAtTheirPricesAndAreDraggedIntoRequests)
{
    open();
    // 200 bars between about 1.09 and 1.111.
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 200, kMonday, kMinute, "1@1", false, 1, 5), "1@1");
    // The price is passed as a JSON text, quotes included; the page reads it as the number 1.1.
    ASSERT_TRUE(driver->paneCall(QStringLiteral("drawAskPriceLine"), 0, QStringLiteral("\"1.1\"")).ok);
    // The second order has the price 0 and must not become a line. The first has digit 3, which
    // decides the rounding when it is dragged.
    ASSERT_TRUE(driver->paneCall(QStringLiteral("drawLineByOrders"), 0,
                                 QStringLiteral(R"([{"side":"Buy","price":1.095,"digit":3,"quantity":"1 lot","orderId":"o-1","type":"limit"},{"side":"Sell","price":0,"digit":3,"quantity":"1","orderId":"o-zero","type":"limit"}])"))
                    .ok);
    // One ticket gives three lines: its own at 1.1, the stop-loss at 1.108 and the take-profit at
    // 1.092. Digit 4 applies to their drags.
    ASSERT_TRUE(driver->paneCall(QStringLiteral("drawLineByTickets"), 0,
                                 QStringLiteral(R"([{"side":"Sell","price":1.1,"digit":4,"quantity":"2 lots","ticketId":"t-7","sl":1.108,"tp":1.092}])"))
                    .ok);
    driver->sync();
    driver->sync();
    // Reads the lines anew and keeps one per kind, the last listed winning. Positions change with
    // each drag, so the result has to be fetched again before the next pointer action.
    const auto lines = [&] {
        std::map<QString, QJsonObject> byKind;
        for (const QJsonValue &v : driver->pane(0).value(QStringLiteral("lines")).toArray())
            byKind[v.toObject().value(QStringLiteral("kind")).toString()] = v.toObject();
        return byKind;
    };
    auto now = lines();
    EXPECT_EQ(driver->pane(0).value(QStringLiteral("askPrice")).toDouble(), 1.1);
    ASSERT_EQ(now.count(QStringLiteral("order")), 1u);
    EXPECT_EQ(now[QStringLiteral("order")].value(QStringLiteral("id")).toString(), QStringLiteral("o-1"));
    EXPECT_DOUBLE_EQ(now[QStringLiteral("order")].value(QStringLiteral("price")).toDouble(), 1.095);
    EXPECT_DOUBLE_EQ(now[QStringLiteral("ticket")].value(QStringLiteral("price")).toDouble(), 1.1);
    EXPECT_DOUBLE_EQ(now[QStringLiteral("sl")].value(QStringLiteral("price")).toDouble(), 1.108);
    EXPECT_DOUBLE_EQ(now[QStringLiteral("tp")].value(QStringLiteral("price")).toDouble(), 1.092);
    // Each label sits on its price: a higher price is higher on the chart.
    EXPECT_LT(now[QStringLiteral("sl")].value(QStringLiteral("top")).toDouble(),
              now[QStringLiteral("ticket")].value(QStringLiteral("top")).toDouble());
    EXPECT_LT(now[QStringLiteral("ticket")].value(QStringLiteral("top")).toDouble(),
              now[QStringLiteral("order")].value(QStringLiteral("top")).toDouble());
    EXPECT_LT(now[QStringLiteral("order")].value(QStringLiteral("top")).toDouble(),
              now[QStringLiteral("tp")].value(QStringLiteral("top")).toDouble());

    const QJsonObject plot = driver->pane(0).value(QStringLiteral("plotBox")).toObject();
    const double plotTop = plot.value(QStringLiteral("top")).toDouble();
    // A grip point 8 pixels from the label's left edge. The label's top counts from the plot, so
    // plotTop is added.
    const auto centre = [&](const QJsonObject &line) {
        return QPointF(line.value(QStringLiteral("left")).toDouble() + 8,
                       plotTop + line.value(QStringLiteral("top")).toDouble());
    };
    const auto rangeNow = [&] { return driver->pane(0).value(QStringLiteral("logicalRange")).toObject(); };

    // The order line dragged 40 px up: ORDER_MODIFY at the dropped price, to 3 decimals; no scroll.
    const QJsonObject rangeBefore = rangeNow();
    std::size_t from = driver->mark();
    drag(centre(now[QStringLiteral("order")]), centre(now[QStringLiteral("order")]) + QPointF(-30, -40));
    const auto modify = driver->waitFor(QStringLiteral("ORDER_MODIFY"), -2, from);
    ASSERT_TRUE(modify);
    const QJsonObject value = modify->value().toObject();
    EXPECT_EQ(value.value(QStringLiteral("orderId")).toString(), QStringLiteral("o-1"));
    const double dropped = value.value(QStringLiteral("price")).toDouble();
    EXPECT_GT(dropped, 1.095);
    // Three decimals survive: a drop at 1.0983 has to be reported as 1.098.
    EXPECT_DOUBLE_EQ(dropped, std::round(dropped * 1000) / 1000);
    // The page's own line is read back, so the price on the screen and the price in the request
    // are known to agree.
    const double expected = driver->evaluate(QStringLiteral("(function(){var p=window.__ravlenChartPage.pane(0);"
                                                            "return p.lines.filter(l=>l.kind==='order')[0].price;})()"))
                                .toDouble();
    EXPECT_DOUBLE_EQ(dropped, expected);
    EXPECT_EQ(rangeNow(), rangeBefore) << "the chart scrolled during the drag";
    // Scrolling by pointer has to work again after the drag.
    EXPECT_TRUE(driver->pane(0).value(QStringLiteral("scrollEnabled")).toBool());

    // Its cancel button.
    now = lines();
    from = driver->mark();
    // closeLeft is the horizontal position of the cancel button on the label. The line was read
    // again just above because the drag had moved it.
    click(QPointF(now[QStringLiteral("order")].value(QStringLiteral("closeLeft")).toDouble(),
                  plotTop + now[QStringLiteral("order")].value(QStringLiteral("top")).toDouble()));
    const auto cancel = driver->waitFor(QStringLiteral("ORDER_CANCEL"), -2, from);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->value().toObject().value(QStringLiteral("orderId")).toString(), QStringLiteral("o-1"));

    // Take-profit and stop-loss dragged: TICKET_MODIFY with their type, to 4 decimals.
    struct Drag {
        // The name of the line in the page's list; type is the name the message uses for it.
        const char *kind;
        const char *type;
        // Pixels, positive downwards.
        double dy;
    };
    // The ticket is a sell at 1.1 with its take-profit below and its stop-loss above. 20 pixels up
    // and 25 down therefore move both towards the ticket's price.
    for (const Drag &d : {Drag{"tp", "TP", -20}, Drag{"sl", "SL", 25}}) {
        SCOPED_TRACE(d.kind);
        now = lines();
        from = driver->mark();
        const QPointF at = centre(now[QString::fromLatin1(d.kind)]);
        drag(at, at + QPointF(0, d.dy));
        const auto ticket = driver->waitFor(QStringLiteral("TICKET_MODIFY"), -2, from);
        ASSERT_TRUE(ticket);
        const QJsonObject v = ticket->value().toObject();
        EXPECT_EQ(v.value(QStringLiteral("ticketId")).toString(), QStringLiteral("t-7"));
        EXPECT_EQ(v.value(QStringLiteral("type")).toString(), QLatin1String(d.type));
        const double price = v.value(QStringLiteral("price")).toDouble();
        // Rounded to the ticket's four decimals, not to the order's three.
        EXPECT_DOUBLE_EQ(price, std::round(price * 10000) / 10000);
        // Compared with the position read before this drag; an unchanged price would mean that the
        // pointer missed the line.
        EXPECT_NE(price, now[QString::fromLatin1(d.kind)].value(QStringLiteral("price")).toDouble());
    }

    // The ticket's close button.
    now = lines();
    from = driver->mark();
    click(QPointF(now[QStringLiteral("ticket")].value(QStringLiteral("closeLeft")).toDouble(),
                  plotTop + now[QStringLiteral("ticket")].value(QStringLiteral("top")).toDouble()));
    const auto close = driver->waitFor(QStringLiteral("TICKET_CLOSE"), -2, from);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->value().toObject().value(QStringLiteral("ticketId")).toString(), QStringLiteral("t-7"));

    // Removing: the page's lines go, the ask line too.
    for (const char *f : {"removeAllOrderLines", "removeAllTicketLines", "removeAskPriceLine"})
        ASSERT_TRUE(driver->paneCall(QString::fromLatin1(f), 0, QStringLiteral("0")).ok);
    driver->sync();
    EXPECT_TRUE(driver->pane(0).value(QStringLiteral("lines")).toArray().isEmpty());
    // The ask price is not kept in the list of lines, so its removal is checked apart; null means
    // that there is none.
    EXPECT_TRUE(driver->pane(0).value(QStringLiteral("askPrice")).isNull());
}

// Covers the calls that change a pane's state without new bars: the loading overlay, emptying the
// history, reloading, and the repeated report while an expected history fails to arrive.
TEST_F(ChartPageTest, LoadingResetReloadAndTheIdleReport)
{
    open();
    // Asks the browser for the computed style, so it shows what the user sees and not just what
    // the page has noted.
    const auto overlayShown = [&] {
        return driver->evaluate(QStringLiteral("getComputedStyle(document.querySelector('[data-pane=\"0\"] .pane-loading')).display"))
                   .toString()
               != QLatin1String("none");
    };
    ASSERT_TRUE(driver->paneCall(QStringLiteral("setLoading"), 0, QStringLiteral("true")).ok);
    driver->sync();
    EXPECT_TRUE(driver->pane(0).value(QStringLiteral("loading")).toBool());
    EXPECT_TRUE(overlayShown());
    // The page model's form, without a pane.
    ASSERT_TRUE(driver->pageCall(QStringLiteral("setLoading"), QStringLiteral("false")).ok);
    driver->sync();
    // The page-wide call without an index has to reach pane 0 as well.
    EXPECT_FALSE(overlayShown());

    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 100, kMonday, kMinute, "1@1"), "1@1");
    ASSERT_TRUE(driver->paneCall(QStringLiteral("resetHistory"), 0, QStringLiteral("0")).ok);
    driver->sync();
    // A reset drops the bars but not the symbol; the reload below still asks for EURUSD.
    EXPECT_EQ(driver->pane(0).value(QStringLiteral("bars")).toInt(), 0);

    std::size_t from = driver->mark();
    ASSERT_TRUE(driver->paneCall(QStringLiteral("reloadChart"), 0, QStringLiteral("0")).ok);
    const auto reload = driver->waitFor(QStringLiteral("LOAD_HISTORY"), 0, from);
    ASSERT_TRUE(reload);
    // The refresh flag marks this request as a reload. The requests after an interval change do
    // not carry it.
    EXPECT_EQ(reload->value().toObject().value(QStringLiteral("refresh")).toBool(), true);
    EXPECT_EQ(reload->value().toObject().value(QStringLiteral("sym")).toString(), QStringLiteral("EURUSD"));

    // Asked for history and given none: the idle report, with a rising count, until it comes.
    driver->evaluate(QStringLiteral("window.__ravlenChartPage.setIdleMs(150); true"));
    from = driver->mark();
    ASSERT_TRUE(driver->paneCall(QStringLiteral("switchSymbol"), 0, QStringLiteral("\"GBPUSD\"")).ok);
    // Three reports are awaited, because the rising count cannot be seen in fewer.
    ASSERT_TRUE(spinUntil([&] { return driver->all(QStringLiteral("CHART_ERROR"), 0, from).size() >= 3; }, 10000));
    const auto idle = driver->all(QStringLiteral("CHART_ERROR"), 0, from);
    for (std::size_t i = 0; i < 3; ++i) {
        const QJsonObject v = idle[i].value().toObject();
        EXPECT_EQ(v.value(QStringLiteral("code")).toString(), QStringLiteral("SET_SYMBOL_IDLE"));
        EXPECT_FALSE(v.value(QStringLiteral("detail")).toString().isEmpty());
        // The count starts at 1 with the first report: 1, 2, 3.
        EXPECT_EQ(v.value(QStringLiteral("count")).toInt(), int(i) + 1);
    }
    // The awaited history arrives with its tag, which ends the idle state.
    setSymbol(0, ChartPageDriver::symbolProps("GBPUSD", "1", 10, kMonday, kMinute, "2@2"), "2@2");
    // Marked after the history was set, so reports sent before it are not counted against the
    // page.
    const std::size_t after = driver->mark();
    // A timer of 500 ms, more than three idle periods of the 150 ms set above.
    driver->evaluate(QStringLiteral("new Promise(r => setTimeout(r, 500))"));
    driver->sync();
    EXPECT_TRUE(driver->all(QStringLiteral("CHART_ERROR"), 0, after).empty());
}

// Walks one page through its layouts: from one pane to four, focus, maximise, removal by the user
// and by the terminal, the two dual layouts and back to one. The steps build on each other, so
// their order matters.
TEST_F(ChartPageTest, LayoutsFocusMaximiseRemoveAndAdd)
{
    // Starts with a single pane and interval 5; the panes added later take this interval over.
    open(QStringLiteral("multi_chart_type=3&chart_index=0&interval=5&chart_type=1&btn_mode=bottom"));
    std::size_t from = driver->mark();
    clickSelector(QStringLiteral("[data-layout=\"4\"]"));
    const auto changed = driver->waitFor(QStringLiteral("MULTI_CHART_TYPE_CHANGED"), -2, from);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->value().toObject().value(QStringLiteral("multiChartType")).toInt(), 4);
    const auto position = driver->waitFor(QStringLiteral("SEND_ORDER_ENTRY_POSITION"), 0, from);
    ASSERT_TRUE(position);
    // The position of the order entry is reported for pane 0 together with the new layout code.
    EXPECT_EQ(position->value().toObject().value(QStringLiteral("multiChartType")).toInt(), 4);
    // Panes 1 to 3 are new. Each one announces its widget, reports that it was added, and asks for
    // its own history.
    for (int i = 1; i < 4; ++i) {
        ASSERT_TRUE(driver->waitFor(QStringLiteral("TV_WIDGET_READY"), i, from)) << i;
        const auto added = driver->waitFor(QStringLiteral("CHART_ADDED"), i, from);
        ASSERT_TRUE(added) << i;
        EXPECT_EQ(added->value().toObject().value(QStringLiteral("multiChartType")).toInt(), 4);
        const auto history = driver->waitFor(QStringLiteral("LOAD_HISTORY"), i, from);
        ASSERT_TRUE(history);
        EXPECT_EQ(history->value().toObject().value(QStringLiteral("interval")).toString(), QStringLiteral("5"));
    }
    // Pane 0 was there before the change and must not be announced as added.
    EXPECT_FALSE(driver->find(QStringLiteral("CHART_ADDED"), 0, from));
    // Reads the pane's box from the page at each use, because nearly every step moves or resizes
    // it.
    const auto box = [&](int i) { return driver->pane(i).value(QStringLiteral("box")).toObject(); };
    const auto at = [&](int i, const char *k) { return box(i).value(QLatin1String(k)).toDouble(); };
    // Quad: row by row.
    EXPECT_LT(at(0, "left"), at(1, "left"));
    EXPECT_DOUBLE_EQ(at(0, "top"), at(1, "top"));
    // Panes 0 and 1 share the upper row, 2 and 3 the lower, so pane 3 starts below pane 1.
    EXPECT_LT(at(1, "top"), at(3, "top"));
    EXPECT_DOUBLE_EQ(at(2, "left"), at(0, "left"));

    // Focus follows the pointer.
    from = driver->mark();
    // 100 pixels inside pane 3, clear of its edges.
    click(QPointF(at(3, "left") + 100, at(3, "top") + 100));
    const auto focus = driver->waitFor(QStringLiteral("FOCUS_CHART_CHANGED"), 3, from);
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->value().toObject().value(QStringLiteral("multiChartType")).toInt(), 4);
    EXPECT_EQ(driver->layout().value(QStringLiteral("focus")).toInt(), 3);

    // Maximise and restore.
    from = driver->mark();
    clickSelector(QStringLiteral("[data-pane=\"3\"] .pane-maximise"));
    ASSERT_TRUE(driver->waitFor(QStringLiteral("CHART_MAXIMIZED"), 3, from));
    EXPECT_EQ(driver->layout().value(QStringLiteral("maximised")).toInt(), 3);
    // The window's full width, against less than 600 for the same pane once it is restored.
    EXPECT_GT(box(3).value(QStringLiteral("width")).toDouble(), 900);
    // The other panes are hidden but keep their places, so the same button can bring the layout
    // back.
    EXPECT_DOUBLE_EQ(box(0).value(QStringLiteral("width")).toDouble(), 0);
    clickSelector(QStringLiteral("[data-pane=\"3\"] .pane-maximise"));
    ASSERT_TRUE(driver->waitFor(QStringLiteral("CHART_RESTORED"), 3, from));
    EXPECT_LT(box(3).value(QStringLiteral("width")).toDouble(), 600);

    // The user removes a pane: it becomes an empty cell; its "+" asks for a symbol list there.
    setSymbol(1, ChartPageDriver::symbolProps("EURUSD", "5", 50, kMonday, 5 * kMinute, "1@1"), "1@1");
    from = driver->mark();
    clickSelector(QStringLiteral("[data-pane=\"1\"] .pane-close"));
    ASSERT_TRUE(driver->waitFor(QStringLiteral("CHART_REMOVED"), 1, from));
    // The removed pane keeps its cell in the layout, empty and without bars.
    EXPECT_TRUE(driver->pane(1).value(QStringLiteral("empty")).toBool());
    EXPECT_EQ(driver->pane(1).value(QStringLiteral("bars")).toInt(), 0);
    clickSelector(QStringLiteral("[data-pane=\"1\"] .pane-add"));
    const auto add = driver->waitFor(QStringLiteral("REQUEST_ADD_CHART"), 1, from);
    ASSERT_TRUE(add);
    const QJsonObject cell = add->value().toObject();
    // The message carries the cell's position and size, so the receiver can place its symbol list
    // exactly over the empty cell.
    EXPECT_DOUBLE_EQ(cell.value(QStringLiteral("startTopX")).toDouble(), at(1, "left"));
    EXPECT_DOUBLE_EQ(cell.value(QStringLiteral("startTopY")).toDouble(), at(1, "top"));
    EXPECT_DOUBLE_EQ(cell.value(QStringLiteral("width")).toDouble(), at(1, "width"));
    EXPECT_DOUBLE_EQ(cell.value(QStringLiteral("height")).toDouble(), at(1, "height"));
    EXPECT_EQ(cell.value(QStringLiteral("multiChartType")).toInt(), 4);

    // The terminal removes a pane it no longer holds.
    setSymbol(2, ChartPageDriver::symbolProps("USDJPY", "5", 50, kMonday, 5 * kMinute, "1@2"), "1@2");
    // Called for the page and not for a pane, so the index stands in the argument itself and
    // without a data wrapper.
    ASSERT_TRUE(driver->pageCall(QStringLiteral("removeChart"), QStringLiteral("{\"chartIndex\":2}")).ok);
    driver->sync();
    EXPECT_TRUE(driver->pane(2).value(QStringLiteral("empty")).toBool());

    // Dual layouts: one above the other, side by side; panes beyond the layout go.
    struct Shape {
        // The number on the layout button: 1 puts the panes one above the other, 2 side by side.
        int code;
        bool above;
    };
    for (const Shape &s : {Shape{1, true}, Shape{2, false}}) {
        from = driver->mark();
        clickSelector(QStringLiteral("[data-layout=\"%1\"]").arg(s.code));
        ASSERT_TRUE(driver->waitFor(QStringLiteral("MULTI_CHART_TYPE_CHANGED"), -2, from));
        // Two of the four panes are gone, including the ones that had been emptied.
        EXPECT_EQ(driver->layout().value(QStringLiteral("panes")).toArray().size(), 2);
        if (s.above) {
            EXPECT_DOUBLE_EQ(at(0, "left"), at(1, "left"));
            EXPECT_LT(at(0, "top"), at(1, "top"));
        } else {
            EXPECT_DOUBLE_EQ(at(0, "top"), at(1, "top"));
            EXPECT_LT(at(0, "left"), at(1, "left"));
        }
    }
    // An index that no longer exists must not stay focused, so the focus falls back to the first
    // pane.
    EXPECT_EQ(driver->layout().value(QStringLiteral("focus")).toInt(), 0) << "the focused pane 3 went with quad";
    from = driver->mark();
    clickSelector(QStringLiteral("[data-layout=\"3\"]"));
    ASSERT_TRUE(driver->waitFor(QStringLiteral("MULTI_CHART_TYPE_CHANGED"), -2, from));
    EXPECT_EQ(driver->layout().value(QStringLiteral("panes")).toArray(), QJsonArray{0});
    // A call for a pane the layout no longer has is skipped, and said so.
    from = driver->mark();
    // ok is true although nothing was done: the page answers with a message instead of an
    // exception.
    ASSERT_TRUE(driver->paneCall(QStringLiteral("resetHistory"), 1, QStringLiteral("0")).ok);
    const auto skipped = driver->waitFor(QStringLiteral("OPERATION_SKIPPED"), 1, from);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->value().toObject().value(QStringLiteral("method")).toString(), QStringLiteral("resetHistory"));
}

// Feeds the page input it cannot use and expects a report for each piece, no exception, and an
// unchanged chart. Input of the wrong shape gives CHART_ERROR; readable input that cannot be
// applied, such as an infinite price or a pane that is not there, gives OPERATION_SKIPPED.
TEST_F(ChartPageTest, BadInputIsReportedAndNeverThrowsAndLaterCallsWork)
{
    open();
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 100, kMonday, kMinute, "1@1"), "1@1");
    const qint64 last = kMonday + 99 * kMinute;
    struct Case {
        const char *what;
        QString script;
        const char *key;
    };
    // Prices are passed as text so that 1e999 can be written. It is valid JSON, but parsing gives
    // Infinity, as the number is too large for a double.
    const auto bar = [&](const char *o, const char *h, const char *l, const char *c) {
        return QStringLiteral("[{\"symbol\":\"EURUSD\",\"i\":\"1\",\"time\":%1,\"o\":%2,\"h\":%3,\"l\":%4,\"c\":%5,"
                              "\"volume\":0,\"updatedTag\":\"1@1\"}]")
            .arg(last)
            .arg(QLatin1String(o), QLatin1String(h), QLatin1String(l), QLatin1String(c));
    };
    const Case cases[] = {
        {"an argument that does not parse", QStringLiteral("window.setSymbol('{\"chartIndex\": 0, \"data\": {bad');"), "CHART_ERROR"},
        {"no argument at all", QStringLiteral("window.setSymbol();"), "CHART_ERROR"},
        {"a history that is not a list", ChartPageDriver::paneScript("setSymbol", 0, "{\"symbol\":\"EURUSD\",\"history\":5}"), "CHART_ERROR"},
        {"a missing pane", ChartPageDriver::paneScript("setSymbol", 3, ChartPageDriver::symbolProps("EURUSD", "1", 3, kMonday, kMinute, "9@9")), "OPERATION_SKIPPED"},
        {"a non-finite close", ChartPageDriver::paneScript("pushChartBarUpd", 0, bar("1.1", "1.2", "1.0", "1e999")), "OPERATION_SKIPPED"},
        {"a high below the low", ChartPageDriver::paneScript("pushChartBarUpd", 0, bar("1.1", "1.0", "1.2", "1.1")), "OPERATION_SKIPPED"},
        {"bars that are not a list", ChartPageDriver::paneScript("pushChartBarUpd", 0, "{\"a\":1}"), "CHART_ERROR"},
        {"a quote with an infinite bid", ChartPageDriver::paneScript("pushChartData", 0, QStringLiteral("{\"time\":%1,\"symbol\":\"EURUSD\",\"a\":1.1,\"b\":-1e999,\"i\":\"1\"}").arg(last)), "OPERATION_SKIPPED"},
        {"a quote without a time", ChartPageDriver::paneScript("pushChartData", 0, "{\"symbol\":\"EURUSD\",\"b\":1.1}"), "CHART_ERROR"},
        {"an infinite ask line", ChartPageDriver::paneScript("drawAskPriceLine", 0, "1e999"), "OPERATION_SKIPPED"},
        {"an ask line that is no price", ChartPageDriver::paneScript("drawAskPriceLine", 0, "\"abc\""), "CHART_ERROR"},
        {"an order line with an infinite price", ChartPageDriver::paneScript("drawLineByOrders", 0, "[{\"orderId\":\"o\",\"price\":1e999}]"), "OPERATION_SKIPPED"},
        {"loading that is neither", ChartPageDriver::paneScript("setLoading", 0, "\"maybe\""), "CHART_ERROR"},
        {"a symbol that is a number", ChartPageDriver::paneScript("switchSymbol", 0, "42"), "CHART_ERROR"},
        {"a removal without an index", ChartPageDriver::pageScript("removeChart", "{\"chartIndex\":\"x\"}"), "CHART_ERROR"},
        {"a removal of a pane not shown", ChartPageDriver::pageScript("removeChart", "{\"chartIndex\":3}"), "OPERATION_SKIPPED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case looks for its report after its own mark, since the same two keys return in
        // many rows.
        const std::size_t from = driver->mark();
        const JavaScriptRunResult result = driver->run(c.script);
        // An exception leaving the page function would make ok false, so this is the check that
        // the page catches its own errors.
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        // The rows concern different panes, or none, so the pane is left open with -2.
        const auto report = driver->waitFor(QLatin1String(c.key), -2, from);
        ASSERT_TRUE(report);
        const QJsonObject value = report->value().toObject();
        // The two reports have different fields: an error gives code and detail, a skipped
        // operation gives method and reason.
        if (QLatin1String(c.key) == QLatin1String("CHART_ERROR")) {
            EXPECT_FALSE(value.value(QStringLiteral("code")).toString().isEmpty());
            EXPECT_FALSE(value.value(QStringLiteral("detail")).toString().isEmpty());
        } else {
            EXPECT_FALSE(value.value(QStringLiteral("method")).toString().isEmpty());
            EXPECT_FALSE(value.value(QStringLiteral("reason")).toString().isEmpty());
        }
    }
    // Nothing bad was drawn: the last bar is as it was.
    const QJsonObject lastBar = driver->pane(0).value(QStringLiteral("lastBar")).toObject();
    EXPECT_TRUE(std::isfinite(lastBar.value(QStringLiteral("close")).toDouble()));
    // The rejected bar with high 1.0 and low 1.2 would break this if it had been drawn.
    EXPECT_GE(lastBar.value(QStringLiteral("high")).toDouble(), lastBar.value(QStringLiteral("low")).toDouble());

    // A history with one bad bar: the others are drawn, the bad one is reported.
    const std::size_t from = driver->mark();
    // Changes the first bar alone, as no other has the time kMonday. Its open becomes 1e999 and
    // the old value moves to an unused key, which keeps the JSON valid.
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 10, kMonday, kMinute, "2@2").replace(
                     QStringLiteral("{\"time\":%1,\"open\":").arg(kMonday),
                     QStringLiteral("{\"time\":%1,\"open\":1e999,\"o\":").arg(kMonday)),
              "2@2");
    EXPECT_TRUE(driver->find(QStringLiteral("OPERATION_SKIPPED"), 0, from));
    // Ten bars less the bad one. A single bad bar must not cost the whole history.
    EXPECT_EQ(driver->pane(0).value(QStringLiteral("bars")).toInt(), 9);

    // Later calls work.
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 100, kMonday, kMinute, "3@3"), "3@3");
    EXPECT_EQ(driver->pane(0).value(QStringLiteral("bars")).toInt(), 100);
}

// Loads one made-up symbol per row and checks every place that prints a price: axis, crosshair,
// last price, bid and ask. Each text must have exactly the symbol's number of decimals and lie
// within half a step of the true price.
TEST_F(ChartPageTest, PriceLabelsCarryTheSymbolsDecimalsOnTheAxisTheCrosshairTheLastPriceAndTheQuoteBar)
{
    open();
    // Symbols of every decimal count, their prices around 1.2345678 x 10^k; the axis must step
    // through several prices, each printed with exactly the symbol's decimals.
    struct Case {
        int digit;
        // The power of ten that scales the prices: 2 puts them around 123.45678.
        int exponent;
    };
    // In the first nine rows digit and exponent add up to 5, so the prices show a similar number
    // of figures. The last four leave that pattern, from two decimals on 1.23 to eight on 123.
    const Case cases[] = {{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 0}, {6, -1}, {7, -2}, {8, -3},
                          {4, 0}, {2, 0}, {8, 2}, {0, 2}};
    // Numbers the loads, which gives each row its own tag.
    int load = 0;
    for (const Case &c : cases) {
        const double center = 1.2345678 * std::pow(10.0, c.exponent);
        SCOPED_TRACE(QStringLiteral("%1 decimals, prices around %2").arg(c.digit).arg(center, 0, 'g', 8).toStdString());
        // The smallest price difference the symbol can print: 0.001 for three decimals, 1 for
        // none.
        const double step = 1.0 / std::pow(10.0, c.digit);
        // With zero decimals the text must have no point at all, so that case needs its own
        // pattern.
        const QRegularExpression printed(c.digit == 0 ? QStringLiteral("^\\d+$")
                                                      : QStringLiteral("^\\d+\\.\\d{%1}$").arg(c.digit));
        const auto withDecimals = [&](const QString &text) { return printed.match(text).hasMatch(); };

        // Bars 3 % up and down, written with more decimals than the symbol prints.
        QString history;
        // The range of the bars is collected while they are made; the crosshair and the bounds for
        // the axis are derived from it.
        double low = center, high = center, lastClose = center;
        for (int i = 0; i < 120; ++i) {
            // A slow wave of 3 % around the centre.
            const double base = center * (1.0 + 0.03 * std::sin(i / 15.0));
            // Odd bars close 0.2 % above their open, even ones 0.2 % below, so both directions
            // occur.
            const double open = base, close = base * (i % 2 ? 1.002 : 0.998);
            const double barHigh = std::max(open, close) * 1.001, barLow = std::min(open, close) * 0.999;
            low = std::min(low, barLow);
            high = std::max(high, barHigh);
            lastClose = close;
            // 17 significant digits let a double survive the way through text unchanged, so the
            // last price can be compared closely below.
            history += QStringLiteral("%1{\"time\":%2,\"open\":%3,\"high\":%4,\"low\":%5,\"close\":%6,\"volume\":0}")
                           .arg(i ? QStringLiteral(",") : QString())
                           .arg(kMonday + i * kMinute)
                           .arg(open, 0, 'g', 17)
                           .arg(barHigh, 0, 'g', 17)
                           .arg(barLow, 0, 'g', 17)
                           .arg(close, 0, 'g', 17);
        }
        // A new name for every row, such as D4E1, so the page sees a change of symbol and not a
        // longer history of the old one.
        const QString symbol = QStringLiteral("D%1E%2").arg(c.digit).arg(c.exponent);
        // Both places take the same number: the first row's tag is 1@1.
        const QString tag = QStringLiteral("%1@%1").arg(++load);
        setSymbol(0,
                  QStringLiteral("{\"symbol\":\"%1\",\"interval\":\"1\",\"chart_type\":1,\"hasMore\":false,\"digit\":%2,"
                                 "\"history\":[%3],\"updatedTag\":\"%4\"}")
                      .arg(symbol)
                      .arg(c.digit)
                      .arg(history, tag),
                  tag);
        // The crosshair a quarter step above a price the symbol has.
        const double at = std::round((low + high) / 2 / step) * step + step / 4;
        // The quarter step keeps the price off the halfway point between two printable values.
        // With two decimals, 1.23 becomes 1.2325 and is nearest to 1.23.
        ASSERT_TRUE(driver->evaluate(QStringLiteral("window.__ravlenChartPage.moveCrosshair(0, %1)").arg(at, 0, 'g', 17)).toBool());
        driver->sync();
        const QJsonObject labels = QJsonDocument::fromJson(
                                       driver->evaluate(QStringLiteral("JSON.stringify(window.__ravlenChartPage.priceLabels(0, %1))")
                                                            .arg(at, 0, 'g', 17))
                                           .toString()
                                           .toUtf8())
                                       .object();

        QStringList axis;
        for (const QJsonValue &v : labels.value(QStringLiteral("axis")).toArray())
            axis.append(v.toString());
        const std::string shown = axis.join(QStringLiteral(" ")).toStdString();
        // Fewer than three labels would say too little about the spacing of the axis.
        EXPECT_GE(axis.size(), 3) << shown;
        // Top to bottom: falling prices, none repeated, inside the range drawn.
        for (int i = 0; i < axis.size(); ++i) {
            EXPECT_TRUE(withDecimals(axis[i])) << shown;
            const double value = axis[i].toDouble();
            // The axis may reach beyond the bars, but by less than the height of their range on
            // either side. For bars from 1.19 to 1.28 that is 1.10 to 1.37.
            EXPECT_TRUE(value > low - (high - low) && value < high + (high - low)) << shown;
            if (i > 0)
                EXPECT_LT(value, axis[i - 1].toDouble()) << shown;
        }

        const QString last = labels.value(QStringLiteral("last")).toString();
        EXPECT_TRUE(withDecimals(last)) << last.toStdString();
        // Rounding to the symbol's decimals moves the price by half a step at most. The tiny
        // relative part covers floating-point error, which matters for large prices.
        EXPECT_NEAR(last.toDouble(), lastClose, step / 2 + lastClose * 1e-12) << last.toStdString();
        const QString crosshair = labels.value(QStringLiteral("crosshair")).toString();
        EXPECT_TRUE(withDecimals(crosshair)) << crosshair.toStdString();
        EXPECT_NEAR(crosshair.toDouble(), at, step / 2 + at * 1e-12) << crosshair.toStdString();

        // The quote bar prints the terminal's bid and ask texts with the symbol's decimals.
        ASSERT_TRUE(driver->paneCall(QStringLiteral("pushABPrice"), 0,
                                     QStringLiteral("{\"symbol\":\"%1\",\"a\":\"%2\",\"as\":1,\"b\":\"%3\",\"bs\":3,\"digit\":%4}")
                                         .arg(symbol, QString::number(lastClose * 1.001, 'g', 4), QString::number(lastClose, 'g', 4))
                                         .arg(c.digit))
                        .ok);
        driver->sync();
        // The texts were sent with four significant digits, so they need not match the symbol's
        // decimals. The first row even sends its bid in exponent form, 1.274e+05, and the page
        // must print it as a whole number.
        const QJsonObject pane = driver->pane(0);
        EXPECT_TRUE(withDecimals(pane.value(QStringLiteral("bid")).toString())) << pane.value(QStringLiteral("bid")).toString().toStdString();
        EXPECT_TRUE(withDecimals(pane.value(QStringLiteral("ask")).toString())) << pane.value(QStringLiteral("ask")).toString().toStdString();
    }
}

// Four decimals must stay four on the axis when studies share the price scale and the series is
// replaced after a change of style.
TEST_F(ChartPageTest, PriceLabelsKeepTheirDecimalsWithStudiesOverThePriceAndAfterTheUserChangesTheStyle)
{
    open();
    // Four decimals: the step the library was once given lay just below 0.0001.
    QString history;
    // The close swings by 0.004 around 1.2345, about 80 printable steps from top to bottom. Open
    // and close are the same number, so the bars have no body.
    for (int i = 0; i < 200; ++i) {
        const double close = 1.2345 + 0.004 * std::sin(i / 20.0);
        history += QStringLiteral("%1{\"time\":%2,\"open\":%3,\"high\":%4,\"low\":%5,\"close\":%3,\"volume\":10}")
                       .arg(i ? QStringLiteral(",") : QString())
                       .arg(kMonday + i * kMinute)
                       .arg(close, 0, 'f', 6)
                       .arg(close + 0.0003, 0, 'f', 6)
                       .arg(close - 0.0003, 0, 'f', 6);
    }
    setSymbol(0,
              QStringLiteral("{\"symbol\":\"EURGBP\",\"interval\":\"1\",\"chart_type\":1,\"digit\":4,\"history\":[%1],"
                             "\"updatedTag\":\"1@1\"}")
                  .arg(history),
              QStringLiteral("1@1"));
    // Loaded before the styles are changed, so each new series has to get along with studies that
    // are already there.
    ASSERT_TRUE(driver->paneCall(QStringLiteral("handleIndicator"), 0,
                                 QStringLiteral("{\"type\":\"load\",\"data\":[{\"type\":\"MA\"},{\"type\":\"BOLL\"},{\"type\":\"MACD\"}]}"))
                    .ok);
    driver->sync();
    // Asks for the labels without a price, since the crosshair plays no part here.
    const auto axis = [&] {
        QStringList out;
        const QString text = driver->evaluate(QStringLiteral("JSON.stringify(window.__ravlenChartPage.priceLabels(0))")).toString();
        for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("axis")).toArray())
            out.append(v.toString());
        return out;
    };
    // (a column series stands on zero: the axis may reach below it)
    const QRegularExpression fourDecimals(QStringLiteral("^\u2212?\\d+\\.\\d{4}$"));
    // The user picks each offered style from the pane's menu: a new series, drawn under the studies.
    for (const char *style : {"2", "0", "8", "13", "1"}) {
        SCOPED_TRACE(style);
        // A menu without the wanted option would not take the value, so comparing it afterwards
        // shows that the style is really offered.
        ASSERT_TRUE(driver->evaluate(QStringLiteral("(function(){var s=document.querySelector('[data-pane=\"0\"] .pane-style');"
                                                    "s.value='%1'; s.dispatchEvent(new Event('change')); return s.value==='%1';})()")
                                         .arg(QLatin1String(style)))
                        .toBool());
        driver->sync();
        const QStringList labels = axis();
        EXPECT_GE(labels.size(), 3) << labels.join(QLatin1Char(' ')).toStdString();
        // A set drops repeated texts, so equal sizes mean that no label occurs twice. A repeated
        // one would mean that the axis steps more finely than four decimals can show.
        EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size()) << labels.join(QLatin1Char(' ')).toStdString();
        for (const QString &label : labels)
            EXPECT_TRUE(fourDecimals.match(label).hasMatch()) << labels.join(QLatin1Char(' ')).toStdString();
    }
}

// Opens the page with the addresses of small and big charts and looks at what is visible.
// legend_widget among the disabled features hides the quote line, hideTool=1 hides both toolbars,
// and market_watch decides what the button asks for first.
TEST_F(ChartPageTest, TheAddressHidesASmallChartsLegendAndDrawingToolbarAndStartsTheMarketWatchButton)
{
    struct Case {
        const char *query;
        // Whether the quote line of the pane is expected to be visible.
        bool legend;
        bool drawingToolbar;
        // What a click on the market-watch button asks for.
        bool clickCollapses;
    };
    // The button asks to collapse the market watch when the address says expanded or says nothing,
    // and to open it when it says collapsed. The last row also ends its feature list with a comma,
    // so an empty name has to be tolerated.
    const Case cases[] = {
        // A small chart, as the terminal writes its address.
        {"btn_mode=top&disabled_features=legend_widget&hideTool=1&market_watch=expanded", false, false, true},
        {"btn_mode=top&disabled_features=legend_widget&hideTool=1&market_watch=collapsed", false, false, false},
        // A big chart.
        {"btn_mode=bottom&market_watch=collapsed", true, true, false},
        {"btn_mode=bottom", true, true, true},
        // Names the page does not know are left alone, known ones among them still count.
        {"btn_mode=bottom&disabled_features=no_such_feature&market_watch=expanded", true, true, true},
        {"btn_mode=top&disabled_features=header_widget,legend_widget,&hideTool=1", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        // These settings belong to the address, so each row loads a new page.
        driver = std::make_unique<ChartPageDriver>();
        open(QStringLiteral("multi_chart_type=3&chart_index=0&interval=1&chart_type=1&") + QString::fromLatin1(c.query));
        setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 50, kMonday, kMinute, "1@1"), "1@1");
        // Gives the quote line its text; the comparison below needs a bid and an ask.
        ASSERT_TRUE(driver->paneCall(QStringLiteral("pushABPrice"), 0,
                                     QStringLiteral("{\"symbol\":\"EURUSD\",\"a\":\"1.10012\",\"as\":1,\"b\":\"1.10002\",\"bs\":3,\"digit\":5}"))
                        .ok);
        driver->sync();
        // Three conditions for being seen: the element exists, takes part in the layout (a hidden
        // ancestor leaves it without rectangles), and is not made invisible by its style.
        const auto shown = [&](const QString &selector) {
            return driver->evaluate(QStringLiteral("(function(){var e=document.querySelector('[data-pane=\"0\"] %1');"
                                                   "return !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible';})()")
                                        .arg(selector))
                .toBool();
        };
        EXPECT_EQ(shown(QStringLiteral(".pane-quote")), c.legend);
        EXPECT_EQ(shown(QStringLiteral(".pane-drawbar")), c.drawingToolbar);
        // Both toolbars follow the same setting.
        EXPECT_EQ(shown(QStringLiteral(".pane-left-toolbar")), c.drawingToolbar);
        // The text is compared where the line is shown, with the bid first and then the ask.
        if (c.legend)
            EXPECT_EQ(driver->evaluate(QStringLiteral("document.querySelector('[data-pane=\"0\"] .pane-quote').textContent")).toString(),
                      QStringLiteral("1.10002 / 1.10012"));

        const std::size_t from = driver->mark();
        clickSelector(QStringLiteral(".page-market-watch"));
        const auto toggle = driver->waitFor(QStringLiteral("REQUEST_TOGGLE_MARKET_WATCH"), -2, from);
        ASSERT_TRUE(toggle);
        // The message says what the click wants, so the expected value is the opposite of the
        // state given in the address.
        EXPECT_EQ(toggle->value().toObject().value(QStringLiteral("collapse")).toBool(), c.clickCollapses);
    }
}

// The link that the chart library places in the pane has to stay, and a click on it must go to the
// system's browser instead of replacing the chart page.
TEST_F(ChartPageTest, TheLibrarysAttributionStaysAndOpensInTheSystemBrowser)
{
    open();
    setSymbol(0, ChartPageDriver::symbolProps("EURUSD", "1", 50, kMonday, kMinute, "1@1"), "1@1");
    ASSERT_TRUE(driver->evaluate(QStringLiteral("!!document.querySelector('[data-pane=\"0\"] a[href^=\"https://\"]')")).toBool())
        << "the attribution link is gone";
    // Drawn as the library lays it out, in the chart's lower left corner.
    EXPECT_EQ(driver->evaluate(QStringLiteral("(function(){var r=document.querySelector('[data-pane=\"0\"] a[href^=\"https://\"]')"
                                              ".getBoundingClientRect(); return r.width + 'x' + r.height;})()"))
                  .toString(),
              QStringLiteral("35x19"));
    // Kept to show later that the view itself did not navigate.
    const QUrl before = driver->host->webView()->page()->url();
    UrlSink sink;
    // Takes over https links for the process, so the click reaches the sink and no real browser
    // starts.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    clickSelector(QStringLiteral("[data-pane=\"0\"] a[href^=\"https://\"]"));
    // The result is stored instead of asserted at once. A failed assertion would leave the test
    // with the handler still pointing at the destroyed sink.
    const bool opened = spinUntil([&] { return !sink.opened.empty(); }, 10000);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(sink.opened.front().scheme(), QStringLiteral("https"));
    EXPECT_EQ(driver->host->webView()->page()->url(), before);
    EXPECT_TRUE(driver->find(QStringLiteral("CHART_READY")).has_value());
}

// Needs no page and so no fixture: it checks the size of the bundled script on disk.
TEST(ChartPageBundle, StaysUnderOneMegabyte)
{
    const QString bundle = AppAssets::path(QStringLiteral("web/chart/chart.js"));
    // An empty path would give a file size of 0 and let the limit pass without a bundle.
    ASSERT_FALSE(bundle.isEmpty());
    // Strictly less than 1,048,576 bytes.
    EXPECT_LT(QFileInfo(bundle).size(), 1024 * 1024);
}

} // namespace

#include "chart_page_test.moc"
