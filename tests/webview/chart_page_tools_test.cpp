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

using testsupport::ChartPageDriver;
using testsupport::spinUntil;

namespace {

// 2026-03-02 00:00 UTC, a Monday.
constexpr qint64 kMonday = 1772409600000LL;
constexpr qint64 kMinute = 60000LL;
constexpr qint64 kDay = 86400000LL;

struct Bar
{
    qint64 time;
    double open, high, low, close, volume;
};

// Bars of a fixed, uneven walk with volumes, times one step apart from start.
std::vector<Bar> walk(int count, qint64 startMs, qint64 stepMs)
{
    std::vector<Bar> bars;
    double price = 1.1;
    for (int i = 0; i < count; ++i) {
        const double open = price;
        price += 0.0007 * std::sin(i * 0.37) + 0.0004 * std::cos(i * 1.3) - 0.0001 * ((i * 7) % 5 - 2);
        const double close = price;
        bars.push_back({startMs + stepMs * i, open, std::max(open, close) + 0.0003 * (i % 3),
                        std::min(open, close) - 0.0002 * (i % 4), close, double(10 + (i * 37) % 90)});
    }
    return bars;
}

QString barsJson(const std::vector<Bar> &bars)
{
    QString out;
    for (const Bar &b : bars) {
        if (!out.isEmpty())
            out += QLatin1Char(',');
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

QString props(const QString &symbol, const QString &interval, const std::vector<Bar> &bars, const QString &tag,
              bool hasMore = false)
{
    return QStringLiteral("{\"symbol\":\"%1\",\"symbolType\":\"FX\",\"interval\":\"%2\",\"chart_type\":1,\"hasMore\":%3,"
                          "\"digit\":5,\"history\":[%4],\"updatedTag\":\"%5\"}")
        .arg(symbol, interval, hasMore ? QStringLiteral("true") : QStringLiteral("false"), barsJson(bars), tag);
}

// ---- studies computed here, apart from the page

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> sma(const std::vector<double> &in, int n)
{
    std::vector<double> out(in.size(), kNaN);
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
    std::vector<double> out(in.size(), kNaN);
    const double alpha = 2.0 / (n + 1);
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
    const std::vector<double> fast = ema(close, 6), slow = ema(close, 13);
    std::vector<double> macd(close.size(), kNaN);
    for (std::size_t i = 12; i < close.size(); ++i)
        macd[i] = fast[i] - slow[i];
    const std::vector<double> signal = ema(macd, 4, 12);
    std::vector<double> histogram(close.size(), kNaN);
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
        if (i >= 7)
            rsi[i] = loss == 0 ? 100 : 100 - 100 / (1 + gain / loss);
    }
    out["RSI.rsi"] = rsi;
    return out;
}

const char *kSixStudies = R"({"version":1,"studies":[{"type":"MA","params":{"length":5}},{"type":"EMA","params":{"length":10}},)"
                          R"({"type":"BOLL","params":{"length":20,"mult":2.5}},{"type":"VOL","params":{"maLength":5}},)"
                          R"({"type":"MACD","params":{"fast":6,"slow":13,"signal":4}},{"type":"RSI","params":{"length":7}}]})";

class ChartPageToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::optional<QString> started = testsupport::awaitTask(LocalWebServerManager::_instance().start(), 20000);
        ASSERT_TRUE(started.has_value());
        address = *started;
        driver = std::make_unique<ChartPageDriver>();
    }
    void TearDown() override
    {
        driver.reset();
        LocalWebServerManager::_instance().stopServer(true);
    }

    void open(const QString &query = QStringLiteral("multi_chart_type=3&chart_index=0&interval=1&chart_type=1&btn_mode=bottom"))
    {
        ASSERT_TRUE(driver->open(address, query + QStringLiteral("&v=") + chartPageVersion())) << "no ready message";
    }

    void setSymbol(int pane, const QString &arg, const QString &tag)
    {
        const std::size_t from = driver->mark();
        ASSERT_TRUE(driver->paneCall(QStringLiteral("setSymbol"), pane, arg).ok);
        ASSERT_TRUE(driver->waitFor(QStringLiteral("SET_SYMBOL_SUCCESS"), pane, from, [&](const auto &m) {
            return m.value().toObject().value(QStringLiteral("updateTag")).toString() == tag;
        })) << tag.toStdString();
    }

    QJsonValue js(const QString &expression)
    {
        const QString text = driver->evaluate(QStringLiteral("JSON.stringify(") + expression + QStringLiteral(")")).toString();
        return QJsonDocument::fromJson(QStringLiteral("[%1]").arg(text).toUtf8()).array().at(0);
    }
    QJsonObject tools() { return js(QStringLiteral("window.__ravlenChartPage.tools()")).toObject(); }
    QJsonObject paneTools(int i) { return js(QStringLiteral("window.__ravlenChartPage.paneTools(%1)").arg(i)).toObject(); }
    QJsonArray shapes(int i) { return paneTools(i).value(QStringLiteral("shapes")).toArray(); }

    // A page call in the several-argument form: each argument single-quoted.
    JavaScriptRunResult multiCall(const QString &function, const QStringList &args)
    {
        QStringList quoted;
        for (const QString &a : args)
            quoted << QStringLiteral("'") + ChartPageDriver::escape(a) + QStringLiteral("'");
        return driver->run(QStringLiteral("if (typeof window.") + function + QStringLiteral(" === 'function') {window.")
                           + function + QStringLiteral("(") + quoted.join(QStringLiteral(", ")) + QStringLiteral(");}"));
    }

    // The plot area of a pane in window coordinates.
    QRectF plot(int pane)
    {
        const QJsonObject box = driver->pane(pane).value(QStringLiteral("plotBox")).toObject();
        return {box.value(QStringLiteral("left")).toDouble(), box.value(QStringLiteral("top")).toDouble(),
                box.value(QStringLiteral("width")).toDouble(), box.value(QStringLiteral("height")).toDouble()};
    }

    QWidget *eventTarget()
    {
        return driver->host->webView()->focusProxy() ? driver->host->webView()->focusProxy() : driver->host->webView();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget *target = eventTarget();
        const QPointF local = target->mapFrom(driver->window.get(), at.toPoint());
        QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    void drag(QPointF from, QPointF to)
    {
        mouse(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 6; ++i) {
            mouse(QEvent::MouseMove, from + (to - from) * (i / 6.0), Qt::NoButton, Qt::LeftButton);
            driver->sync();
        }
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        driver->sync();
    }
    void click(QPointF at)
    {
        mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        driver->sync();
    }
    void key(int code)
    {
        QWidget *target = eventTarget();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        driver->sync();
    }
    void clickSelector(const QString &selector)
    {
        ASSERT_TRUE(driver->evaluate(QStringLiteral("(function(){var e=document.querySelector('%1'); if(!e) return false; e.click(); return true;})()")
                                         .arg(selector))
                        .toBool())
            << selector.toStdString();
        driver->sync();
    }
    // Picks an option of a select as the user would.
    void choose(const QString &selector, const QString &value)
    {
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
        const QImage image = driver->window->grab().toImage();
        int count = 0;
        for (int y = int(area.top()); y < int(area.bottom()) && y < image.height(); ++y) {
            for (int x = int(area.left()); x < int(area.right()) && x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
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
        const QRectF p = plot(pane);
        return p.adjusted(30, 5, -80, -40);
    }

    std::optional<ChartPageDriver::Message> error(std::size_t from, const QString &detailPart)
    {
        return driver->waitFor(QStringLiteral("CHART_ERROR"), -2, from, [&](const auto &m) {
            return m.value().toObject().value(QStringLiteral("detail")).toString().contains(detailPart);
        });
    }

    QString address;
    std::unique_ptr<ChartPageDriver> driver;
};

// ---- drawings

TEST_F(ChartPageToolsTest, EachShapeIsDrawnWithThePointerAndSavedOnce)
{
    open();
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), walk(200, kMonday, kMinute), QStringLiteral("1@1")),
              QStringLiteral("1@1"));
    const QRectF area = inner(0);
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
    const auto at = [&](QPointF f) { return QPointF(area.left() + f.x() * area.width(), area.top() + f.y() * area.height()); };
    const std::size_t from = driver->mark();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        clickSelector(QStringLiteral("[data-pane=\"0\"] .pane-drawbar button[data-tool=\"%1\"]").arg(QLatin1String(c.type)));
        EXPECT_EQ(paneTools(0).value(QStringLiteral("tool")).toString(), QLatin1String(c.type));
        if (c.anchors == 1)
            click(at(c.from));
        else
            drag(at(c.from), at(c.to));
        const QJsonArray now = shapes(0);
        ASSERT_FALSE(now.isEmpty());
        const QJsonObject last = now.last().toObject();
        EXPECT_EQ(last.value(QStringLiteral("type")).toString(), QLatin1String(c.type));
        EXPECT_EQ(last.value(QStringLiteral("points")).toArray().size(), c.anchors);
        // Back to the cursor after one shape, the new shape selected.
        EXPECT_EQ(paneTools(0).value(QStringLiteral("tool")).toString(), QStringLiteral("cursor"));
        EXPECT_EQ(paneTools(0).value(QStringLiteral("selected")).toString(), last.value(QStringLiteral("id")).toString());
    }
    ASSERT_EQ(shapes(0).size(), 5);
    // The trend line's anchors sit where it was drawn, to the pixel.
    const QString trendId = shapes(0).at(0).toObject().value(QStringLiteral("id")).toString();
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
    EXPECT_EQ(saved->value().toObject().value(QStringLiteral("shapes")).toArray(), shapes(0));
    EXPECT_LT(driver->all(QStringLiteral("SAVED_DRAWINGS"), -2, from).size(), 5u);
    EXPECT_TRUE(tools().value(QStringLiteral("pendingDrawings")).toArray().isEmpty());
}

TEST_F(ChartPageToolsTest, AShapeIsSelectedMovedAndDeletedAndFlushPostsAtOnce)
{
    open();
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), walk(200, kMonday, kMinute), QStringLiteral("1@1")),
              QStringLiteral("1@1"));
    const QJsonObject before = QJsonObject{{"id", "t1"}, {"type", "trend_line"},
                                           {"points", QJsonArray{QJsonObject{{"time", kMonday / 1000 + 60 * 60}, {"price", 1.1}},
                                                                 QJsonObject{{"time", kMonday / 1000 + 60 * 120}, {"price", 1.101}}}}};
    const QJsonObject level = QJsonObject{{"id", "h1"}, {"type", "horizontal_line"},
                                          {"points", QJsonArray{QJsonObject{{"time", kMonday / 1000}, {"price", 1.1}}}}};
    std::size_t from = driver->mark();
    ASSERT_TRUE(multiCall(QStringLiteral("setDrawings"),
                          {QString::fromUtf8(QJsonDocument(QJsonObject{{"symbol", "EURUSD"}, {"shapes", QJsonArray{before, level}}})
                                                 .toJson(QJsonDocument::Compact))})
                    .ok);
    driver->sync();
    ASSERT_EQ(shapes(0).size(), 2);
    // Restored drawings are not reported back.
    EXPECT_FALSE(driver->find(QStringLiteral("SAVED_DRAWINGS"), -2, from));

    const auto anchorsOf = [&](const char *id) {
        const QJsonArray a = js(QStringLiteral("window.__ravlenChartPage.shapeScreen(0, '%1')").arg(QLatin1String(id))).toArray();
        std::vector<QPointF> out;
        for (const QJsonValue &v : a)
            out.emplace_back(v.toObject().value(QStringLiteral("x")).toDouble(), v.toObject().value(QStringLiteral("y")).toDouble());
        return out;
    };
    const std::vector<QPointF> ends = anchorsOf("t1");
    ASSERT_EQ(ends.size(), 2u);
    const QPointF middle = (ends[0] + ends[1]) / 2;

    // A click on the line's body selects it; a click on empty chart drops the selection.
    click(middle);
    EXPECT_EQ(paneTools(0).value(QStringLiteral("selected")).toString(), QStringLiteral("t1"));
    click(middle + QPointF(0, 60));
    EXPECT_TRUE(paneTools(0).value(QStringLiteral("selected")).isNull());

    // Dragging the body moves both anchors by the same time and price; the view does not scroll.
    const QJsonValue rangeBefore = driver->pane(0).value(QStringLiteral("logicalRange"));
    from = driver->mark();
    drag(middle, middle + QPointF(60, 40));
    const QJsonObject moved = shapes(0).at(0).toObject();
    const QJsonArray p0 = before.value(QStringLiteral("points")).toArray(), p1 = moved.value(QStringLiteral("points")).toArray();
    const double dTime0 = p1[0].toObject().value(QStringLiteral("time")).toDouble() - p0[0].toObject().value(QStringLiteral("time")).toDouble();
    const double dTime1 = p1[1].toObject().value(QStringLiteral("time")).toDouble() - p0[1].toObject().value(QStringLiteral("time")).toDouble();
    const double dPrice0 = p1[0].toObject().value(QStringLiteral("price")).toDouble() - p0[0].toObject().value(QStringLiteral("price")).toDouble();
    const double dPrice1 = p1[1].toObject().value(QStringLiteral("price")).toDouble() - p0[1].toObject().value(QStringLiteral("price")).toDouble();
    EXPECT_GT(dTime0, 0);
    EXPECT_LT(dPrice0, 0);
    EXPECT_DOUBLE_EQ(dTime0, dTime1);
    EXPECT_NEAR(dPrice0, dPrice1, 1e-12);
    EXPECT_NEAR(anchorsOf("t1")[0].x(), ends[0].x() + 60, 3);
    EXPECT_NEAR(anchorsOf("t1")[0].y(), ends[0].y() + 40, 3);
    EXPECT_EQ(driver->pane(0).value(QStringLiteral("logicalRange")), rangeBefore);
    EXPECT_TRUE(driver->pane(0).value(QStringLiteral("scrollEnabled")).toBool());

    // Dragging one anchor moves only that anchor.
    const std::vector<QPointF> now = anchorsOf("t1");
    drag(now[1], now[1] + QPointF(0, -50));
    const QJsonArray p2 = shapes(0).at(0).toObject().value(QStringLiteral("points")).toArray();
    EXPECT_EQ(p2[0], p1[0]);
    EXPECT_GT(p2[1].toObject().value(QStringLiteral("price")).toDouble(), p1[1].toObject().value(QStringLiteral("price")).toDouble());

    // flushDrawings posts the held change at once, before the pause ends.
    ASSERT_TRUE(driver->pageCall(QStringLiteral("flushDrawings"), QString()).ok);
    driver->sync();
    auto saved = driver->find(QStringLiteral("SAVED_DRAWINGS"), -2, from);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value().toObject().value(QStringLiteral("shapes")).toArray(), shapes(0));
    EXPECT_TRUE(tools().value(QStringLiteral("pendingDrawings")).toArray().isEmpty());

    // Deleted with the Delete key while selected, and with the toolbar's delete button.
    click(anchorsOf("t1")[0]);
    ASSERT_EQ(paneTools(0).value(QStringLiteral("selected")).toString(), QStringLiteral("t1"));
    key(Qt::Key_Delete);
    ASSERT_EQ(shapes(0).size(), 1);
    EXPECT_EQ(shapes(0).at(0).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("h1"));
    click(QPointF(plot(0).left() + 200, anchorsOf("h1")[0].y()));
    ASSERT_EQ(paneTools(0).value(QStringLiteral("selected")).toString(), QStringLiteral("h1"));
    clickSelector(QStringLiteral("[data-pane=\"0\"] .pane-drawbar button[data-tool=\"delete\"]"));
    EXPECT_TRUE(shapes(0).isEmpty());
    from = driver->mark();
    ASSERT_TRUE(driver->pageCall(QStringLiteral("flushDrawings"), QString()).ok);
    saved = driver->waitFor(QStringLiteral("SAVED_DRAWINGS"), -2, from);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value().toObject(), (QJsonObject{{"symbol", "EURUSD"}, {"shapes", QJsonArray{}}}));
}

TEST_F(ChartPageToolsTest, SetDrawingsRestoresEveryPaneOfTheSymbolAndRefusesBadDrawingsWhole)
{
    open(QStringLiteral("multi_chart_type=1&chart_index=0&interval=1&chart_type=1&btn_mode=bottom"));
    const std::vector<Bar> bars = walk(150, kMonday, kMinute);
    setSymbol(0, props(QStringLiteral("EURUSD"), QStringLiteral("1"), bars, QStringLiteral("1@1")), QStringLiteral("1@1"));
    setSymbol(1, props(QStringLiteral("EURUSD"), QStringLiteral("1"), bars, QStringLiteral("1@2")), QStringLiteral("1@2"));
    const QString good = QStringLiteral(
        R"({"symbol":"EURUSD","shapes":[{"id":"a","type":"rectangle","points":[{"time":%1,"price":1.099},{"time":%2,"price":1.102}]},)"
        R"({"id":"b","type":"fib_retracement","points":[{"time":%1,"price":1.098},{"time":%2,"price":1.103}]}]})")
                             .arg(kMonday / 1000 + 1800)
                             .arg(kMonday / 1000 + 6000);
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
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        const std::size_t from = driver->mark();
        ASSERT_TRUE(multiCall(QStringLiteral("setDrawings"), {QString::fromLatin1(b)}).ok);
        ASSERT_TRUE(error(from, QStringLiteral("setDrawings")));
        EXPECT_EQ(shapes(0).size(), 2);
        EXPECT_EQ(shapes(1).size(), 2);
    }
    // The page still works: a pane shows another symbol without the drawings.
    setSymbol(1, props(QStringLiteral("GBPUSD"), QStringLiteral("1"), bars, QStringLiteral("2@2")), QStringLiteral("2@2"));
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
    ASSERT_EQ(paneTools(0).value(QStringLiteral("studies")).toArray().size(), 6);
    // The price pane and one pane each for VOL, MACD and RSI.
    EXPECT_EQ(paneTools(0).value(QStringLiteral("chartPanes")).toInt(), 4);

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
    const auto compare = [&](const std::vector<Bar> &with) {
        const auto expected = expectedStudies(with);
        for (const Line &l : lines) {
            SCOPED_TRACE(l.key);
            const QJsonObject drawn =
                js(QStringLiteral("window.__ravlenChartPage.studyLine(0, %1, '%2')").arg(l.study).arg(QLatin1String(l.name))).toObject();
            EXPECT_EQ(drawn.value(QStringLiteral("paneIndex")).toInt(), l.chartPane);
            const QJsonArray values = drawn.value(QStringLiteral("values")).toArray();
            const std::vector<double> &want = expected.at(l.key);
            ASSERT_EQ(values.size(), qsizetype(want.size()));
            int mismatches = 0;
            for (std::size_t i = 0; i < want.size(); ++i) {
                const bool gap = std::isnan(want[i]);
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
        Bar &last = bars.back();
        last.close += 0.0011 * (step + 1);
        last.high = std::max(last.high, last.close);
        last.volume += 17;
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
    choose(QStringLiteral("[data-pane=\"0\"] .pane-indicators"), QStringLiteral("RSI"));
    auto saved = driver->waitFor(QStringLiteral("SAVED_INDICATOR"), 0, from);
    ASSERT_TRUE(saved);
    QJsonObject value = saved->value().toObject();
    EXPECT_EQ(value.value(QStringLiteral("version")).toInt(), 1);
    ASSERT_EQ(value.value(QStringLiteral("studies")).toArray().size(), 5);
    EXPECT_EQ(value.value(QStringLiteral("studies")).toArray().at(4).toObject(),
              (QJsonObject{{"type", "MACD"}, {"params", QJsonObject{{"fast", 6}, {"slow", 13}, {"signal", 4}}}}));
    EXPECT_EQ(paneTools(0).value(QStringLiteral("chartPanes")).toInt(), 3);
    // ... and puts it back with its defaults.
    from = driver->mark();
    choose(QStringLiteral("[data-pane=\"0\"] .pane-indicators"), QStringLiteral("RSI"));
    saved = driver->waitFor(QStringLiteral("SAVED_INDICATOR"), 0, from);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value().toObject().value(QStringLiteral("studies")).toArray().at(5).toObject(),
              (QJsonObject{{"type", "RSI"}, {"params", QJsonObject{{"length", 14}}}}));

    // A load without data takes what saveStudyToLocal kept.
    ASSERT_TRUE(driver->paneCall(QStringLiteral("handleIndicator"), 0, QStringLiteral("{\"type\":\"load\"}")).ok);
    driver->sync();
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
    compare(bars);
}

} // namespace
