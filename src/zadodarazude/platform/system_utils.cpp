/*
 * Answers the screens' questions about the window they sit in and carries out small desktop tasks
 * for them. The size and inset getters take any widget, climb to its window and build on two
 * helpers, one for the geometry and one for the edges under desktop bars; without a window they
 * give zeros. The tap debounce and the page registry keep static state without a lock, so calls
 * belong on the UI thread. A registry refresh marks the mounted pages and leaves a flag up for a
 * follow-up timer to lower.
 */
#include "system_utils.h"

#include "foundation/languages/message_tables.h"
#include "platform/timer_can_update.h"
#include "ui/ui_utils.h"
#include "foundation/utils/log.h"
#include "foundation/utils/string_utils.h"

#include <ravlen_mds/util/clock.h>

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QScreen>
#include <QTextDocument>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

constexpr int kPruneAtKeys = 256;
// The sweep drops only taps older than this, so an interval of up to 30 s is not cut short by it.
constexpr qint64 kPruneOlderThanMs = 30'000;
constexpr qint64 kRefreshFollowUpMs = 300;

QRect windowGeometry(const QWidget *context)
{
    const QWidget *window = context ? context->window() : nullptr;
    return window ? window->geometry() : QRect();
}

// The part of the window's screen that the desktop keeps for its own bars, per edge, as far
// as the window overlaps it.
QMargins coveredEdges(const QWidget *context)
{
    const QWidget *window = context ? context->window() : nullptr;
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        return {};
    const QRect full = screen->geometry();
    const QRect available = screen->availableGeometry();
    const QRect win = window->geometry();
    // Each edge is clipped to the screen first, so parts of the window hanging off it do not
    // count. On a 1920x1080 screen with a 40 pixel bar at the bottom, available.bottom() is 1039:
    // a window reaching 1079 gives 40, one ending at 1000 gives -39, raised to 0.
    return QMargins(qMax(0, available.left() - qMax(full.left(), win.left())),
                    qMax(0, available.top() - qMax(full.top(), win.top())),
                    qMax(0, qMin(full.right(), win.right()) - available.right()),
                    qMax(0, qMin(full.bottom(), win.bottom()) - available.bottom()));
}

// Gives an empty string on success, otherwise the reason for the log. ES_CONTINUOUS makes the
// request last until the thread sets another state or ends; without it the call would only reset
// the idle timers once.
QString defaultWakeLock()
{
#ifdef Q_OS_WIN
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) == 0)
        return QStringLiteral("SetThreadExecutionState refused");
    return {};
#else
    return QStringLiteral("no wake lock on this platform");
#endif
}

// A click anywhere but on an input takes the keyboard focus away, as a tap outside a field
// does on the other platforms.
class FocusClearingFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returns false in either case, so the press still reaches its target. A target that takes
    // focus by click is left alone, because it moves the focus to itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *target = qobject_cast<QWidget *>(watched);
            QWidget *focused = QApplication::focusWidget();
            if (focused && target && !(target->focusPolicy() & Qt::ClickFocus))
                focused->clearFocus();
        }
        return false;
    }
};

} // namespace

QSize SystemUtils::getScreenSize(const QWidget *context)
{
    return windowGeometry(context).size();
}

int SystemUtils::getScreenWidth(const QWidget *context)
{
    return getScreenSize(context).width();
}

int SystemUtils::getTopStatusBarHeight(const QWidget *context)
{
    return coveredEdges(context).top();
}

int SystemUtils::getBottomStatusBarHeight(const QWidget *context)
{
    return coveredEdges(context).bottom();
}

int SystemUtils::getLeftStatusBarHeight(const QWidget *context)
{
    return coveredEdges(context).left();
}

int SystemUtils::getRightStatusBarHeight(const QWidget *context)
{
    return coveredEdges(context).right();
}

int SystemUtils::getSafeScreenHeight(const QWidget *context)
{
    const QMargins edges = coveredEdges(context);
    return getScreenSize(context).height() - edges.top() - edges.bottom();
}

int SystemUtils::getSafeScreenWidth(const QWidget *context)
{
    const QMargins edges = coveredEdges(context);
    return getScreenSize(context).width() - edges.left() - edges.right();
}

qreal SystemUtils::getTextWidth(const QString &text, const QFont &style)
{
    return QFontMetricsF(style).horizontalAdvance(text);
}

bool SystemUtils::isHtml(const QString &text)
{
    QTextDocument document;
    document.setHtml(text);
    return true;
}

// The time is measured from the last accepted tap, and a gap equal to the interval passes. With
// 500 ms, taps at 0, 300 and 600 give accepted, duplicate, accepted, since 600 is compared with 0
// and not with 300.
bool SystemUtils::isDuplicatedClick(qint64 intervalMs, const QString &key)
{
    const qint64 now = mds::Clock::instance().nowMs();
    const auto last = _lastAcceptedTapAt.constFind(key);
    if (last != _lastAcceptedTapAt.constEnd() && (now - *last) * 1000 < intervalMs * 1000)
        return true;
    // Keys are swept only on an accepted tap and only once 256 are held; if all of them are
    // recent, none goes and the map grows past that number.
    if (_lastAcceptedTapAt.size() >= kPruneAtKeys) {
        for (auto it = _lastAcceptedTapAt.begin(); it != _lastAcceptedTapAt.end();) {
            if (now - *it > kPruneOlderThanMs)
                it = _lastAcceptedTapAt.erase(it);
            else
                ++it;
        }
    }
    _lastAcceptedTapAt.insert(key, now);
    return false;
}

void SystemUtils::setTitle(const QString &title)
{
    QWidget *window = nullptr;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (candidate->isWindow() && candidate->isVisible() && !candidate->parentWidget()) {
            window = candidate;
            break;
        }
    }
    if (!window) {
        Log::d(QStringLiteral("SystemUtils.setTitle, window title not applied: no window"));
        return;
    }
    window->setWindowTitle(title);
}

void SystemUtils::keepScreenOn()
{
    const QString error = defaultWakeLock();
    if (!error.isEmpty())
        Log::d(QStringLiteral("SystemUtils.keepScreenOn, wakelock not applied: disable=false, ") + error);
}

bool SystemUtils::isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
           && !url.host().isEmpty();
}

// A refused scheme ends like a failed opening, in a plain false without a toast; the toast is for
// the empty address alone.
bool SystemUtils::launchUrlInBrowser(const QString &url)
{
    if (StringUtils::isEmptyOrNull(url)) {
        UIUtils::showToast(translate(QStringLiteral("no_data")));
        return false;
    }
    bool opened = false;
    try {
        // Addresses come from server data: other schemes (file, javascript, custom protocol
        // handlers) would run local programs, so only web addresses are handed over.
        const QUrl parsed(url, QUrl::StrictMode);
        if (isWebLink(parsed))
            opened = QDesktopServices::openUrl(parsed);
        Log::d(QStringLiteral("launchInBrowser, URL=") + url);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("launchInBrowser, Url is invalid! URL=") + url + QLatin1Char('\n') + QString::fromUtf8(e.what()));
    }
    return opened;
}

SystemUtils::PageBuilder SystemUtils::getMaterialAppBuilder()
{
    return [](QWidget *page) -> QWidget * {
        if (!page)
            return new QWidget;
        if (!page->findChild<FocusClearingFilter *>(QString(), Qt::FindDirectChildrenOnly))
            page->installEventFilter(new FocusClearingFilter(page));
        return page;
    };
}

// --- WidgetStateRegistry ---

bool WidgetStateRegistry::isRefreshing = false;
// Borrowed pointers in registration order: a page must unregister before it is destroyed, or the
// next refresh would call into freed memory.
std::vector<WidgetState *> WidgetStateRegistry::_states;
std::unique_ptr<TimerCanUpdate> WidgetStateRegistry::_timer;

void WidgetStateRegistry::registerState(WidgetState *state)
{
    _states.push_back(state);
}

void WidgetStateRegistry::unregisterState(WidgetState *state)
{
    const auto it = std::find(_states.begin(), _states.end(), state);
    if (it != _states.end())
        _states.erase(it);
}

// Dropping the pending timer first restarts the wait: refreshes at 0 and 200 ms keep isRefreshing
// true until about 500, where the older timer would have lowered it at 300. The flag goes up
// before the pages are marked, because they read it while they build.
void WidgetStateRegistry::refreshAll()
{
    _timer.reset();
    isRefreshing = true;
    // A page may unregister while it is marked: walk a copy.
    const std::vector<WidgetState *> states = _states;
    for (WidgetState *state : states) {
        if (state && state->isMounted())
            state->markNeedsBuild();
    }
    _timer = std::make_unique<TimerCanUpdate>(kRefreshFollowUpMs, [] {
        // Runs inside the timer's own fire(), which touches nothing of itself afterwards.
        _timer.reset();
        isRefreshing = false;
    });
}

void WidgetStateRegistry::clear()
{
    _timer.reset();
    isRefreshing = false;
    _states.clear();
}

bool WidgetStateRegistry::hasFollowUpTimer()
{
    return _timer && _timer->isActive();
}

// --- DetectTouchOverlayUtils, XHSizeFit ---

DetectTouchOverlayUtils &DetectTouchOverlayUtils::instance()
{
    static DetectTouchOverlayUtils utils;
    return utils;
}

// Without a window the former values stay. A window 1280 wide at a ratio of 1.5 gives
// physicalWidth 1920 and logicalWidth 1920 / 1.5 = 1280.
void XHSizeFit::initialize(const QWidget *context)
{
    const QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return;
    const double ratio = window->devicePixelRatioF();
    physicalWidth = window->width() * ratio;
    physicalHeight = window->height() * ratio;
    pixelRatio = ratio;
    logicalWidth = *physicalWidth / ratio;
}
