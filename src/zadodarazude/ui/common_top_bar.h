#pragma once

#include "foundation/utils/observable.h"

#include <QColor>
#include <QPointF>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class HoverColorWidget;

// The terminal's own window controls (the system title bar is hidden): minimise,
// maximise/restore and close, the edition's logo that opens the broker's site, and the one
// process-wide flag that says whether the window is maximised. The root application writes the
// flag from the window's maximise, unmaximise and resize events, so the icon also follows a
// double click on a drag area or a gesture of the desktop. UI thread.
class CommonTopBar final
{
public:
    CommonTopBar() = delete;

    static Observable<bool> &isFullScreen();

    // The three buttons, aligned to the end of a bar barHeight high, acting on window.
    static QWidget *windowToolbar(QWidget *window, int barHeight, QWidget *parent = nullptr);
    // One toolbar cell: 48 x the bar's height (scaled) holding a 14 x 14 (scaled) icon.
    static HoverColorWidget *_windowToolbarItem(QColor hoverColor, const QString &iconPath, std::function<void()> onTap,
                                                int barHeight, QWidget *hoverWidget = nullptr,
                                                bool matchTextDirection = false, QWidget *parent = nullptr);
    // Flips the maximised state of window from wasMaximized; returns the new flag.
    static bool toggleMaximize(QWidget *window, bool wasMaximized);
    static bool toggleFullScreen(QWidget *window, bool fullScreen);
    // The edition's logo; a tap opens "wl_site" when it is a web address.
    static QWidget *wlIconWidget(QWidget *parent = nullptr);

    // The address the logo opens for a "wl_site" value: http(s) with a host, else none.
    static std::optional<QUrl> siteUrl(const QString &site);
};

// Wraps a bar so that dragging anywhere on it (its transparent parts and the children that do
// not take the mouse included) moves the window, and a double click maximises or restores it.
// The maximised flag is left to the window events. UI thread.
class DragToMoveArea final : public QWidget
{
    Q_OBJECT
public:
    explicit DragToMoveArea(QWidget *child, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool _dragging = false;
    QPointF _pressOffset;
};
