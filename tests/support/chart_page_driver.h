#pragma once

// Drives the built chart page the way the chart models do: the page server serves it, the web
// view host shows it, page calls are the scripts the models write (a call of window.F after
// testing that it exists, with an escaped single-quoted argument), and the page's messages are
// read from the host's channel. Shared by the web view tests and the benchmarks.

#include "business/chart/server/local_web_server.h"
#include "business/wrapper/web_view_windows_wrapper.h"
#include "support/await_task.h"
#include "support/spin.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QtGlobal>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace testsupport {

class ChartPageDriver final : public WebViewContract
{
public:
    struct Message
    {
        QString raw;
        QJsonObject json;
        QString key() const { return json.value(QStringLiteral("key")).toString(); }
        int chartIndex() const { return json.value(QStringLiteral("chartIndex")).toInt(-1); }
        QJsonValue value() const { return json.value(QStringLiteral("value")); }
    };

    ChartPageDriver()
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window->show();
    }
    ~ChartPageDriver() override
    {
        window.reset();
        drainEvents();
    }

    // The page at the server's address with the given query; waits for its ready message.
    bool open(const QString &serverAddress, const QString &query, int limitMs = 30000)
    {
        host = buildChartWidgetWrapper(QUrl(serverAddress + QStringLiteral("/?") + query), QStringLiteral("chart-key"),
                                       nullptr, this, window.get());
        window->layout()->addWidget(host);
        host->show();
        return spinUntil([&] { return find(QStringLiteral("CHART_READY")).has_value(); }, limitMs);
    }

    // Backslashes doubled, then single quotes escaped: the argument stays one JS text.
    static QString escape(QString text)
    {
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return text;
    }
    static QString paneScript(const QString &function, int chartIndex, const QString &data)
    {
        const QString arg = QStringLiteral("{\"chartIndex\": ") + QString::number(chartIndex) + QStringLiteral(", \"data\": ")
                            + data + QStringLiteral("}");
        return QStringLiteral("if (typeof window.") + function + QStringLiteral(" === 'function') {window.") + function
               + QStringLiteral("('") + escape(arg) + QStringLiteral("');}");
    }
    static QString pageScript(const QString &function, const QString &arg)
    {
        return QStringLiteral("if (typeof window.") + function + QStringLiteral(" === 'function') {window.") + function
               + QStringLiteral("('") + escape(arg) + QStringLiteral("');}");
    }

    JavaScriptRunResult run(const QString &script)
    {
        std::optional<JavaScriptRunResult> result = awaitTask(controller->runJavaScript(script), 20000);
        if (!result) {
            JavaScriptRunResult timedOut;
            timedOut.ok = false;
            timedOut.error = QStringLiteral("timed out");
            return timedOut;
        }
        return *result;
    }
    JavaScriptRunResult paneCall(const QString &function, int chartIndex, const QString &data)
    {
        return run(paneScript(function, chartIndex, data));
    }
    JavaScriptRunResult pageCall(const QString &function, const QString &arg) { return run(pageScript(function, arg)); }

    // A value the page computes (for the page's inspector and test set-up).
    QVariant evaluate(const QString &script)
    {
        std::optional<QVariant> value;
        host->webView()->page()->runJavaScript(script, [&](const QVariant &v) { value = v; });
        spinUntil([&] { return value.has_value(); }, 10000);
        return value.value_or(QVariant());
    }
    QJsonObject pane(int index)
    {
        const QString text = evaluate(QStringLiteral("JSON.stringify(window.__ravlenChartPage.pane(%1))").arg(index)).toString();
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }
    QJsonObject layout()
    {
        const QString text = evaluate(QStringLiteral("JSON.stringify(window.__ravlenChartPage.layout())")).toString();
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    // Every message the page posted before now has arrived, also those of the next two frames.
    void sync()
    {
        const QString mark = QStringLiteral("SYNC_%1").arg(++_syncs);
        evaluate(QStringLiteral("requestAnimationFrame(() => requestAnimationFrame(() => "
                                "window.chrome.webview.postMessage(JSON.stringify({key: '%1'})))); true")
                     .arg(mark));
        spinUntil([&] { return find(mark).has_value(); }, 10000);
    }

    std::optional<Message> find(const QString &key, int chartIndex = -2, std::size_t from = 0,
                                const std::function<bool(const Message &)> &also = {}) const
    {
        for (std::size_t i = from; i < messages.size(); ++i) {
            const Message &m = messages[i];
            if (m.key() == key && (chartIndex == -2 || m.chartIndex() == chartIndex) && (!also || also(m)))
                return m;
        }
        return std::nullopt;
    }
    std::optional<Message> waitFor(const QString &key, int chartIndex = -2, std::size_t from = 0,
                                   const std::function<bool(const Message &)> &also = {}, int limitMs = 10000)
    {
        std::optional<Message> found;
        spinUntil([&] { return (found = find(key, chartIndex, from, also)).has_value(); }, limitMs);
        return found;
    }
    std::vector<Message> all(const QString &key, int chartIndex = -2, std::size_t from = 0) const
    {
        std::vector<Message> out;
        for (std::size_t i = from; i < messages.size(); ++i) {
            if (messages[i].key() == key && (chartIndex == -2 || messages[i].chartIndex() == chartIndex))
                out.push_back(messages[i]);
        }
        return out;
    }
    std::size_t mark() const { return messages.size(); }

    // The setSymbol argument for bars of one minute (or step) from startMs, rising then falling.
    static QString symbolProps(const QString &symbol, const QString &interval, int bars, qint64 startMs, qint64 stepMs,
                               const QString &tag, bool hasMore = false, int chartType = 1, int digit = 5)
    {
        QString history;
        history.reserve(bars * 96);
        for (int i = 0; i < bars; ++i) {
            const double base = 1.1 + 0.01 * std::sin(i / 25.0);
            const double open = base;
            const double close = base + ((i % 2) ? 0.0008 : -0.0008);
            const double high = std::max(open, close) + 0.0004;
            const double low = std::min(open, close) - 0.0004;
            if (i)
                history += QLatin1Char(',');
            history += QStringLiteral("{\"time\":%1,\"open\":%2,\"high\":%3,\"low\":%4,\"close\":%5,\"volume\":0}")
                           .arg(startMs + stepMs * i)
                           .arg(open, 0, 'f', 5)
                           .arg(high, 0, 'f', 5)
                           .arg(low, 0, 'f', 5)
                           .arg(close, 0, 'f', 5);
        }
        return QStringLiteral("{\"symbol\":\"%1\",\"symbolType\":\"FX\",\"interval\":\"%2\",\"chart_type\":%3,"
                              "\"hasMore\":%4,\"digit\":%5,\"history\":[%6],\"updatedTag\":\"%7\"}")
            .arg(symbol, interval)
            .arg(chartType)
            .arg(hasMore ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(digit)
            .arg(history, tag);
    }

    // WebViewContract
    void onWebViewStateInit(std::shared_ptr<WrapperController> c) override { controller = std::move(c); }
    WebViewJavascriptChannel getJavascriptChannel() override
    {
        return {[this](const JavaScriptMessage &m) {
            messages.push_back({m.message, QJsonDocument::fromJson(m.message.toUtf8()).object()});
        }};
    }
    void onWebViewPageFinished() override {}
    void loadContentFail(int, const QString &) override {}
    void onWebViewStateDispose(std::shared_ptr<WrapperController>) override {}

    std::unique_ptr<QWidget> window;
    WebViewWindowsWrapper *host = nullptr;
    std::shared_ptr<WrapperController> controller;
    std::vector<Message> messages;

private:
    int _syncs = 0;
};

// The faults the pages write to their console while it lives: errors, and the content security
// policy's refusals at any level. The engine hands page console lines to Qt's log under the
// category "js"; every line still reaches the handler that was there before.
class PageConsoleFaults final
{
public:
    PageConsoleFaults()
    {
        s_current = this;
        _previous = qInstallMessageHandler(&PageConsoleFaults::handle);
    }
    ~PageConsoleFaults()
    {
        qInstallMessageHandler(_previous);
        s_current = nullptr;
    }
    PageConsoleFaults(const PageConsoleFaults &) = delete;
    PageConsoleFaults &operator=(const PageConsoleFaults &) = delete;

    std::vector<QString> lines;

    std::string text(std::size_t from = 0) const
    {
        QString out;
        for (std::size_t i = from; i < lines.size(); ++i)
            out += lines[i] + QLatin1Char('\n');
        return out.toStdString();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        PageConsoleFaults *self = s_current;
        if (self && context.category && qstrcmp(context.category, "js") == 0
            && (type == QtCriticalMsg || type == QtFatalMsg || message.contains(QLatin1String("Content Security Policy"))
                || message.startsWith(QLatin1String("Refused to")))) {
            self->lines.push_back(QString::fromUtf8(context.file ? context.file : "") + QLatin1Char(':')
                                  + QString::number(context.line) + QStringLiteral(": ") + message);
        }
        if (self && self->_previous)
            self->_previous(type, context, message);
    }

    inline static PageConsoleFaults *s_current = nullptr;
    QtMessageHandler _previous = nullptr;
};

// A page served by the real loopback page server in a driver's web view: the test opens it with
// an address and hands panes their history. A page that writes an error or a policy refusal to
// its console fails the test, during its load and after.
class ChartPageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        console = std::make_unique<PageConsoleFaults>();
        const std::optional<QString> started = awaitTask(LocalWebServerManager::_instance().start(), 20000);
        ASSERT_TRUE(started.has_value());
        address = *started;
        driver = std::make_unique<ChartPageDriver>();
    }
    void TearDown() override
    {
        driver.reset();
        LocalWebServerManager::_instance().stopServer(true);
        EXPECT_TRUE(console->lines.empty()) << "the page's console:\n" << console->text();
        console.reset();
    }

    void open(const QString &query = QStringLiteral("multi_chart_type=3&chart_index=0&interval=1&chart_type=1&btn_mode=bottom"))
    {
        const std::size_t before = console->lines.size();
        ASSERT_TRUE(driver->open(address, query + QStringLiteral("&v=") + chartPageVersion())) << "no ready message";
        // what the load wrote arrives with the frames after the ready message
        driver->sync();
        ASSERT_EQ(console->lines.size(), before) << "the page's console during its load:\n" << console->text(before);
    }

    // The widget that draws the page: where the user's pointer and keys go.
    QWidget *eventTarget()
    {
        return driver->host->webView()->focusProxy() ? driver->host->webView()->focusProxy() : driver->host->webView();
    }
    // A mouse event at window coordinates.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget *target = eventTarget();
        const QPointF local = target->mapFrom(driver->window.get(), at.toPoint());
        QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    // As the user drags: the pointer comes to from, presses, moves in steps, lets go at to.
    void drag(QPointF from, QPointF to)
    {
        mouse(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 8; ++i) {
            mouse(QEvent::MouseMove, from + (to - from) * (i / 8.0), Qt::NoButton, Qt::LeftButton);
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
    // A click on the page's element the selector finds, as its own script would give it.
    void clickSelector(const QString &selector)
    {
        ASSERT_TRUE(driver->evaluate(QStringLiteral("(function(){var e=document.querySelector('%1'); if(!e) return false; e.click(); return true;})()")
                                         .arg(selector))
                        .toBool())
            << selector.toStdString();
        driver->sync();
    }

    // Hands a history to a pane and waits until the page drew it.
    void setSymbol(int pane, const QString &props, const QString &tag)
    {
        const std::size_t from = driver->mark();
        ASSERT_TRUE(driver->paneCall(QStringLiteral("setSymbol"), pane, props).ok);
        ASSERT_TRUE(driver->waitFor(QStringLiteral("SET_SYMBOL_SUCCESS"), pane, from, [&](const auto &m) {
            return m.value().toObject().value(QStringLiteral("updateTag")).toString() == tag;
        })) << tag.toStdString();
    }

    std::unique_ptr<PageConsoleFaults> console;
    QString address;
    std::unique_ptr<ChartPageDriver> driver;
};

} // namespace testsupport
