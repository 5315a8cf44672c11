/*
 * Keeps a stack of routes beside the pages of a QStackedWidget and reports changes to observers. A
 * change updates _routes first, then showTop() displays the new top page and emits topChanged, and
 * then observers hear the specific event, with didChangeTop last. Routes that leave the stack are
 * held until those calls are over and only then retired, so the routes handed to observers exist
 * for the length of the call.
 */
#include "ui/navigator.h"

#include <algorithm>

namespace {

quint64 nextRouteId()
{
    // Counting starts at 1, which leaves 0 free for "no route", as OverlayHost::followPages reads
    // it.
    static quint64 id = 0;
    return ++id;
}

} // namespace

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
}

Navigator::~Navigator()
{
    _observers.clear();
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            return navigator;
    }
    return nullptr;
}

std::unique_ptr<Route> Navigator::makeRoute(QWidget *page, const QString &settingsName)
{
    auto route = std::make_unique<Route>();
    route->id = nextRouteId();
    route->settingsName = settingsName;
    route->page = page;
    // The page becomes a child of the navigator here, before its route is on the stack; showTop()
    // selects it once the route is in place.
    addWidget(page);
    return route;
}

void Navigator::retire(std::unique_ptr<Route> route)
{
    // The QPointer is null when the page was already destroyed elsewhere. removeWidget does not
    // delete the page, so its deletion is scheduled here.
    if (route->page) {
        removeWidget(route->page);
        route->page->hide();
        route->page->deleteLater();
    }
}

void Navigator::showTop()
{
    if (QWidget *page = topPage())
        setCurrentWidget(page);
    emit topChanged();
}

template <class F>
void Navigator::tell(F call)
{
    const auto observers = _observers;  // an observer may remove itself or others meanwhile
    for (NavigatorObserver *observer : observers) {
        // Looked up again before the call, because an observer that an earlier one removed may no
        // longer exist.
        if (std::find(_observers.begin(), _observers.end(), observer) != _observers.end())
            call(observer);
    }
}

void Navigator::setHome(QWidget *page, const QString &settingsName)
{
    push(page, settingsName);
    _routes.back()->canPop = false;
}

void Navigator::push(QWidget *page, const QString &settingsName, std::function<void(const QString &)> onResult)
{
    auto route = makeRoute(page, settingsName);
    route->onResult = std::move(onResult);
    // Read before the push. Routes live on the heap, so this pointer survives the vector growing.
    const Route *previous = top();
    _routes.push_back(std::move(route));
    const Route *pushed = _routes.back().get();
    showTop();
    tell([&](NavigatorObserver *o) { o->didPush(*pushed, previous); });
    tell([&](NavigatorObserver *o) { o->didChangeTop(pushed, previous); });
}

bool Navigator::pushReplacement(QWidget *page, const QString &settingsName)
{
    if (_routes.empty()) {
        // The page was handed over, so a refused one is deleted here instead of being left without
        // an owner.
        delete page;
        return false;
    }
    auto route = makeRoute(page, settingsName);
    std::unique_ptr<Route> old = std::exchange(_routes.back(), std::move(route));
    const Route *fresh = _routes.back().get();
    showTop();
    tell([&](NavigatorObserver *o) { o->didReplace(fresh, old.get()); });
    tell([&](NavigatorObserver *o) { o->didChangeTop(fresh, old.get()); });
    retire(std::move(old));
    return true;
}

void Navigator::pushAndRemoveAll(QWidget *page, const QString &settingsName)
{
    auto route = makeRoute(page, settingsName);
    std::vector<std::unique_ptr<Route>> removed = std::exchange(_routes, {});
    _routes.push_back(std::move(route));
    const Route *pushed = _routes.back().get();
    const Route *previous = removed.empty() ? nullptr : removed.back().get();
    showTop();
    tell([&](NavigatorObserver *o) { o->didPush(*pushed, previous); });
    // Removed from the top down; each is told the route that was below it.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        // With routes 1, 2, 3 on the old stack the calls are (3, 2), (2, 1) and (1, null).
        const Route *below = std::next(it) == removed.rend() ? nullptr : std::next(it)->get();
        tell([&](NavigatorObserver *o) { o->didRemove(**it, below); });
    }
    tell([&](NavigatorObserver *o) { o->didChangeTop(pushed, previous); });
    for (auto &old : removed)
        retire(std::move(old));
}

bool Navigator::canPop() const
{
    return _routes.size() > 1 && _routes.back()->canPop;
}

bool Navigator::pop(const std::optional<QString> &result)
{
    if (!canPop())
        return false;
    std::unique_ptr<Route> popped = std::move(_routes.back());
    _routes.pop_back();
    const Route *below = top();
    showTop();
    tell([&](NavigatorObserver *o) { o->didPop(*popped, below); });
    tell([&](NavigatorObserver *o) { o->didChangeTop(below, popped.get()); });
    // Moved out before retire() destroys the route. The callback runs last, once the stack is
    // settled, so it may push or pop itself; without a result it is dropped uncalled.
    auto onResult = std::move(popped->onResult);
    retire(std::move(popped));
    if (result && onResult)
        onResult(*result);
    return true;
}

QWidget *Navigator::topPage() const
{
    return _routes.empty() ? nullptr : _routes.back()->page.data();
}

void Navigator::addObserver(NavigatorObserver *observer)
{
    if (observer && std::find(_observers.begin(), _observers.end(), observer) == _observers.end())
        _observers.push_back(observer);
}

void Navigator::removeObserver(NavigatorObserver *observer)
{
    std::erase(_observers, observer);
}
