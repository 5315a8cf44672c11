/*
 * Wraps the navigator's push, replace and pop calls for screens, and logs route changes with the
 * time each route was shown. The helpers look up the navigator from a context widget and name
 * routes by page class. The observer stores a name and start reading per route id on push or
 * replace, and takes the record out on pop or removal to work out the elapsed time. Records are
 * kept whether or not the current user's changes are logged.
 */
#include "ui/route_utils.h"

#include "state/session.h"
#include "foundation/utils/log.h"

#include <QWidget>

namespace {

// className() gives the nearest class that declares Q_OBJECT, so a page without the macro is named
// after its base.
QString pageTypeName(const QWidget *page)
{
    return page ? QString::fromLatin1(page->metaObject()->className()) : QStringLiteral("null");
}

} // namespace

void pushNewPage(QWidget *context, QWidget *page, std::function<void(const QString &)> callBack)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator || !page) {
        Log::e(QStringLiteral("RouteUtils.pushNewPage failed: route=") + pageTypeName(page),
               QStringLiteral("no navigator"));
        // The page was handed over, so a failed push has to free it; callBack is dropped without
        // being called.
        delete page;
        return;
    }
    navigator->push(page, pageTypeName(page), std::move(callBack));
}

void pushReplacement(QWidget *context, QWidget *page)
{
    Navigator *navigator = Navigator::of(context);
    // Read before the push, because the name is still needed for the log line after the page has
    // been handed on.
    const QString name = pageTypeName(page);
    if (!navigator || !page || !navigator->pushReplacement(page, name)) {
        Log::e(QStringLiteral("RouteUtils.pushReplacement failed: route=") + name, QStringLiteral("no route to replace"));
        if (!navigator)
            delete page;
    }
}

void pushAndRemoveAllPages(QWidget *context, QWidget *page)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator || !page) {
        Log::e(QStringLiteral("RouteUtils.pushAndRemoveAllPages failed: route=") + pageTypeName(page),
               QStringLiteral("no navigator"));
        delete page;
        return;
    }
    navigator->pushAndRemoveAll(page, pageTypeName(page));
}

void popPage(QWidget *context)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator || !navigator->pop())
        Log::e(QStringLiteral("RouteUtils.popPage failed"), QStringLiteral("nothing to pop"));
}

void popAndResult(QWidget *context, const QString &result)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator || !navigator->pop(result))
        Log::e(QStringLiteral("RouteUtils.popAndResult failed"), QStringLiteral("nothing to pop"));
}

RavlenRouteObserver::RavlenRouteObserver(MicrosSource micros) : _micros(std::move(micros))
{
    _stopwatch.start();
}

qint64 RavlenRouteObserver::reading() const
{
    // Both sources count microseconds; the result is relative to the zero point that clear()
    // moves.
    const qint64 now = _micros ? _micros() : _stopwatch.nsecsElapsed() / 1000;
    return now - _zeroMicros;
}

std::optional<QString> RavlenRouteObserver::routeName(const Route *route)
{
    if (!route)
        return std::nullopt;
    QString name = route->settingsName;
    if (name.isEmpty())
        name = pageTypeName(route->page);
    return QStringLiteral("\"") + name + QStringLiteral("\"");
}

// Minutes do not roll over into hours: 3725000001 gives "62m5s000001μs". The last part is padded
// to six digits so that it reads as a fraction of the second.
QString RavlenRouteObserver::elapsedText(qint64 micros)
{
    const qint64 minutes = micros / 60000000;
    const qint64 rest = micros % 60000000;
    return QString::number(minutes) + QStringLiteral("m") + QString::number(rest / 1000000) + QStringLiteral("s")
        + QStringLiteral("%1").arg(micros % 1000000, 6, 10, QLatin1Char('0')) + QStringLiteral("μs");
}

void RavlenRouteObserver::write(const QString &text)
{
    // Checked at each call, so a change of user takes effect from the next line on.
    if (Session::instance().userInfo().inBlacklistLogin())
        Log::print(text, true);
}

static QString nameText(const std::optional<QString> &name)
{
    return name.value_or(QStringLiteral("null"));
}

void RavlenRouteObserver::didPush(const Route &route, const Route *)
{
    const QString name = nameText(routeName(&route));
    _records[route.id] = {name, reading()};
    write(QStringLiteral("[Route Observer] didPush ") + name + QStringLiteral("."));
}

void RavlenRouteObserver::popped(const Route &route, const char *what)
{
    const auto it = _records.find(route.id);
    // A route with no record, such as one pushed before clear(), leaves no line.
    if (it == _records.end())
        return;
    // Copies the pair, since erasing the record would leave references into it dangling.
    const auto [name, shownAt] = it->second;
    _records.erase(it);
    write(QStringLiteral("[Route Observer] ") + QLatin1String(what) + QStringLiteral(" ") + name + QStringLiteral(", TP=")
          + elapsedText(reading() - shownAt) + QStringLiteral("."));
}

void RavlenRouteObserver::didPop(const Route &route, const Route *)
{
    popped(route, "didPop");
}

void RavlenRouteObserver::didRemove(const Route &route, const Route *)
{
    popped(route, "didRemove");
}

void RavlenRouteObserver::didReplace(const Route *newRoute, const Route *oldRoute)
{
    write(QStringLiteral("[Route Observer] didReplace ") + nameText(routeName(oldRoute)) + QStringLiteral(" with ")
          + nameText(routeName(newRoute)) + QStringLiteral("."));
    // The new route's time on screen starts here, as it does in didPush().
    if (newRoute)
        _records[newRoute->id] = {nameText(routeName(newRoute)), reading()};
}

void RavlenRouteObserver::didChangeTop(const Route *topRoute, const Route *previousTopRoute)
{
    // Becomes empty when no route is on top, which the log line shows as null.
    _currentRouteName = routeName(topRoute);
    write(QStringLiteral("[Route Observer] didChangeTop ") + nameText(routeName(previousTopRoute))
          + QStringLiteral(" with ") + nameText(_currentRouteName) + QStringLiteral("."));
}

void RavlenRouteObserver::clear()
{
    _records.clear();
    _currentRouteName.reset();
    // Adding the current reading moves the zero point to now: with zero at 5000 and the clock at
    // 8000, it adds 3000. Stored start times refer to the old zero, so the records are cleared
    // along with it.
    _zeroMicros += reading();
}
