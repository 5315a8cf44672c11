#pragma once

#include "ui/navigator.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>

class QWidget;

// Page changes for the screens: each helper finds the navigator that shows context, names the
// route after the page's class and turns a failure into a log line; none throws.
void pushNewPage(QWidget *context, QWidget *page, std::function<void(const QString &)> callBack = {});
void pushReplacement(QWidget *context, QWidget *page);
void pushAndRemoveAllPages(QWidget *context, QWidget *page);
void popPage(QWidget *context);
void popAndResult(QWidget *context, const QString &result);

// The root navigator's observer: remembers when each route was shown and, for users of the
// internal circle, logs every change with the time the route was on screen. Owned by the root
// application; UI thread.
class RavlenRouteObserver final : public NavigatorObserver
{
public:
    using MicrosSource = std::function<qint64()>;
    // micros reads a stopwatch in microseconds; the default is a monotonic one started now.
    explicit RavlenRouteObserver(MicrosSource micros = {});

    void didPush(const Route &route, const Route *previousRoute) override;
    void didPop(const Route &route, const Route *previousRoute) override;
    void didRemove(const Route &route, const Route *previousRoute) override;
    void didReplace(const Route *newRoute, const Route *oldRoute) override;
    void didChangeTop(const Route *topRoute, const Route *previousTopRoute) override;
    void clear();

    const std::optional<QString> &currentRouteName() const { return _currentRouteName; }
    int recordCount() const { return int(_records.size()); }

    // A route's name for the log: its settings name (else its page's class) in double quotes.
    static std::optional<QString> routeName(const Route *route);
    // "1m15s000123μs" for 75000123 microseconds.
    static QString elapsedText(qint64 micros);

private:
    qint64 reading() const;
    void popped(const Route &route, const char *what);
    static void write(const QString &text);

    MicrosSource _micros;
    QElapsedTimer _stopwatch;
    qint64 _zeroMicros = 0;
    std::optional<QString> _currentRouteName;
    std::map<quint64, std::pair<QString, qint64>> _records;
};
