#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One page on the navigator's stack. id stays unique for the process, so observers can key
// their records by it.
struct Route {
    quint64 id = 0;
    QString settingsName;  // empty when the page was pushed without a name
    QPointer<QWidget> page;
    bool canPop = true;    // false for the home page: a back key never leaves it
    std::function<void(const QString &)> onResult;
};

// Told about every change of a navigator's stack. UI thread.
class NavigatorObserver
{
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(const Route &route, const Route *previousRoute) = 0;
    virtual void didPop(const Route &route, const Route *previousRoute) = 0;
    virtual void didRemove(const Route &route, const Route *previousRoute) = 0;
    virtual void didReplace(const Route *newRoute, const Route *oldRoute) = 0;
    virtual void didChangeTop(const Route *topRoute, const Route *previousTopRoute) = 0;
};

// The root application's page stack: shows the top route's page and keeps the pages under it.
// Popped and removed pages are deleted later, so a page may pop itself from its own slot.
// Observers are called over a copy of their list, so one may remove itself while told.
class Navigator final : public QStackedWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator that shows widget, or nullptr.
    static Navigator *of(const QWidget *widget);
    // The root navigator (Global::navigatorKey); null until the root application set it.
    static Navigator *root() { return _root.data(); }
    static void setRoot(Navigator *navigator) { _root = navigator; }

    // Shows page as the first route, which cannot be popped.
    void setHome(QWidget *page, const QString &settingsName);
    void push(QWidget *page, const QString &settingsName, std::function<void(const QString &)> onResult = {});
    // false when there is no route to replace.
    bool pushReplacement(QWidget *page, const QString &settingsName);
    void pushAndRemoveAll(QWidget *page, const QString &settingsName);
    // Pops the top route; false when it cannot be popped (home, or the last route). The result,
    // when there is one, goes to the route's onResult.
    bool pop(const std::optional<QString> &result = std::nullopt);
    bool canPop() const;

    const std::vector<std::unique_ptr<Route>> &routes() const { return _routes; }
    const Route *top() const { return _routes.empty() ? nullptr : _routes.back().get(); }
    QWidget *topPage() const;

    void addObserver(NavigatorObserver *observer);
    void removeObserver(NavigatorObserver *observer);

signals:
    void topChanged();

private:
    static inline QPointer<Navigator> _root;
    std::unique_ptr<Route> makeRoute(QWidget *page, const QString &settingsName);
    void retire(std::unique_ptr<Route> route);
    void showTop();
    template <class F>
    void tell(F call);

    std::vector<std::unique_ptr<Route>> _routes;
    std::vector<NavigatorObserver *> _observers;
};
