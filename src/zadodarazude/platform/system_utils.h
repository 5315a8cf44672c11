#pragma once

#include <QFont>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
class TimerCanUpdate;

// Small window and platform services for the screens: sizes and insets of a widget's window,
// text width, the window title, keeping the display on, opening links, the page frame, and
// the tap debounce behind every order and command button. Static; UI thread.
class SystemUtils final
{
public:
    SystemUtils() = delete;

    static QSize getScreenSize(const QWidget *context);
    static int getScreenWidth(const QWidget *context);
    // The parts of the window covered by the desktop's own bars (task bar, docks).
    static int getTopStatusBarHeight(const QWidget *context);
    static int getBottomStatusBarHeight(const QWidget *context);
    static int getLeftStatusBarHeight(const QWidget *context);
    static int getRightStatusBarHeight(const QWidget *context);
    static int getSafeScreenHeight(const QWidget *context);
    static int getSafeScreenWidth(const QWidget *context);

    static qreal getTextWidth(const QString &text, const QFont &style);
    // Rich text accepts any text, so this holds for every text.
    static bool isHtml(const QString &text);

    // True when key's last accepted tap lies less than intervalMs back; a duplicate is not
    // recorded, so steady taps faster than the interval pass once per interval.
    static bool isDuplicatedClick(qint64 intervalMs, const QString &key);

    static void setTitle(const QString &title);
    static void keepScreenOn();

    // Opens a web address (http or https only) with the desktop's default handler (tests
    // catch it with QDesktopServices::setUrlHandler); an empty or "null" address shows the
    // "no_data" toast. True when the address was handed over.
    static bool launchUrlInBrowser(const QString &url);
    // The schemes a link taken from server data may use.
    static bool isWebLink(const QUrl &url);

    // Wraps each page of the application frame: a click outside an input takes the keyboard
    // focus away; a missing page becomes an empty widget.
    using PageBuilder = std::function<QWidget *(QWidget *page)>;
    static PageBuilder getMaterialAppBuilder();

    // For tests: the debounce map.
    static int debounceKeyCount() { return int(_lastAcceptedTapAt.size()); }
    static void resetDebounce() { _lastAcceptedTapAt.clear(); }

private:
    static inline QHash<QString, qint64> _lastAcceptedTapAt;  // key -> Clock time, ms
};

// A page that lays itself out again when a layout setting changes (column widths, panel
// heights). Implemented by the main pages, which register while they live.
class WidgetState
{
public:
    virtual ~WidgetState() = default;
    virtual bool isMounted() const { return true; }
    virtual void markNeedsBuild() = 0;
};

// Lets a chart layout setting make every registered page recompute its measured layout.
// Static; UI thread.
class WidgetStateRegistry final
{
public:
    WidgetStateRegistry() = delete;

    static void registerState(WidgetState *state);
    // Removes the first occurrence.
    static void unregisterState(WidgetState *state);
    static void refreshAll();
    static void clear();

    // Read by the registered pages while they build.
    static bool isRefreshing;
    static int count() { return int(_states.size()); }
    static bool hasFollowUpTimer();

private:
    static std::vector<WidgetState *> _states;
    static std::unique_ptr<TimerCanUpdate> _timer;
};

// Holds the touch-detection overlay of the root application; nothing fills it on this
// platform. Singleton; UI thread.
class DetectTouchOverlayUtils final
{
public:
    static DetectTouchOverlayUtils &instance();
    QPointer<QWidget> overlay;
    void clear() { overlay.clear(); }

private:
    DetectTouchOverlayUtils() = default;
};

// The window's physical size and pixel ratio as of the root application's last build.
class XHSizeFit final
{
public:
    XHSizeFit() = delete;
    static void initialize(const QWidget *context);

    static inline std::optional<double> physicalWidth;
    static inline std::optional<double> physicalHeight;
    static inline std::optional<double> pixelRatio;
    static inline std::optional<double> logicalWidth;
};
