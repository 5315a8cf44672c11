/*
 * Builds the window's own minimise, maximise and close cells, the clickable logo and the area that
 * drags the window. One static flag, isFullScreen(), picks the maximise icon: a tap goes through
 * toggleMaximize(), which sets the flag, and the toolbar listens to the flag and swaps that one
 * cell. A theme change rebuilds the whole row instead, because colours and image paths are read
 * when a cell is made. Dragging is handed to the window manager first and done by hand only when
 * that is refused.
 */
#include "ui/common_top_bar.h"

#include "ui/custom_images.h"
#include "ui/hover_color_widget.h"
#include "state/app_configs.h"
#include "state/app_images.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QWindow>

#include <cmath>

namespace {

QColor tokenColor(ThemeColor color)
{
    return QColor::fromRgba(SkinService::instance().desktopTokens()[color]);
}

QColor minimiseHover()
{
    const bool dark = SkinService::instance().brightness() == Brightness::dark;
    return tokenColor(dark ? ThemeColor::hoverHighlight : ThemeColor::cardSurface);
}

// Rounds to the nearest pixel, so a scaled 52.8 becomes 53.
int scaled(double value)
{
    return int(std::lround(ScaleNum::scale(value)));
}

// The widget needs whole pixels but the drawing keeps the exact size: a side of 17.5 gives an 18 x
// 18 widget with the image drawn at 17.5, centred with 0.25 to spare on each edge.
CustomWlImage *toolbarIcon(const QString &path, QWidget *parent = nullptr)
{
    const double side = ScaleNum::scale(14);
    auto *icon = new CustomWlImage(path, QSize(int(std::ceil(side)), int(std::ceil(side))), parent);
    icon->setDrawSize(QSizeF(side, side));
    return icon;
}

// The window buttons' hover colours and images are the theme's: a new skin or brightness
// builds them again.

// The toolbar row; rebuilds its maximise cell whenever the maximised flag changes.
class WindowToolbar final : public QWidget
{
public:
    WindowToolbar(QWidget *window, int barHeight, QWidget *parent) : QWidget(parent), _window(window), _barHeight(barHeight)
    {
        setObjectName(QStringLiteral("windowToolbar"));
        _row = new QHBoxLayout(this);
        _row->setContentsMargins(0, 0, 0, 0);
        _row->setSpacing(0);
        build();
        connect(&CommonTopBar::isFullScreen(), &ObservableBase::changed, this, [this] { buildMaximise(); });
        connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] { build(); });
    }

private:
    void build()
    {
        // Gone at once for anyone who looks a cell up by name; deleted after this event.
        while (QLayoutItem *item = _row->takeAt(0)) {
            // takeAt() hands over the layout item but not its widget, so the two are disposed of
            // separately.
            if (QWidget *old = item->widget()) {
                old->setObjectName(QString());
                old->hide();
                old->deleteLater();
            }
            delete item;
        }
        // The old cell still exists until its deferred deletion. Left set, this pointer would send
        // buildMaximise() into its replace branch, where the emptied row has nothing to replace
        // and the new cell would never be added.
        _maximise = nullptr;
        auto *minimise = CommonTopBar::_windowToolbarItem(minimiseHover(), DesktopImages::windowsMinimizeIcon(), [this] {
            if (_window)
                _window->showMinimized();
        }, _barHeight, nullptr, false, this);
        minimise->setObjectName(QStringLiteral("windowMinimize"));
        _row->addWidget(minimise);
        // Must run between the other two cells: with no old cell it appends, which puts maximise
        // in the middle.
        buildMaximise();
        auto *whiteClose = toolbarIcon(DesktopImages::windowsCloseIcon());
        // The tint replaces the icon's colours and keeps its transparency, giving a white copy
        // shown only under the mouse.
        whiteClose->setTint(0xFFFFFFFF);
        auto *close = CommonTopBar::_windowToolbarItem(tokenColor(ThemeColor::windowCloseHover),
                                                       DesktopImages::windowsCloseIcon(), [this] {
                                                           if (_window)
                                                               _window->close();
                                                       }, _barHeight, whiteClose, false, this);
        close->setObjectName(QStringLiteral("windowClose"));
        _row->addWidget(close);
    }

    void buildMaximise()
    {
        HoverColorWidget *old = _maximise;
        const QString icon = CommonTopBar::isFullScreen().value() ? DesktopImages::windowsUnFullScreenIcon()
                                                                  : DesktopImages::windowsFullScreenIcon();
        // The tap reads the window's real state, not the flag, so a flag that lags behind cannot
        // turn the tap into the wrong action.
        _maximise = CommonTopBar::_windowToolbarItem(minimiseHover(), icon, [this] {
            if (_window)
                CommonTopBar::toggleMaximize(_window, _window->isMaximized());
        }, _barHeight, nullptr, true, this);
        _maximise->setObjectName(QStringLiteral("windowMaximize"));
        _maximise->setProperty("iconPath", icon);
        // Replacing in place keeps the cell between minimise and close. The tap that changes the
        // flag comes from the old cell itself, so deleting it at once could destroy the callback
        // still running.
        if (old) {
            // The layout hands back the item that held the old button; it is ours to delete.
            delete _row->replaceWidget(old, _maximise);
            // Gone at once for anyone who looks the cell up by name; deleted after this event.
            old->setObjectName(QString());
            old->hide();
            old->deleteLater();
        } else {
            _row->addWidget(_maximise);
        }
        // A child made after its parent is on screen starts hidden.
        _maximise->show();
    }

    // Turns null when the window is destroyed, which is why each tap tests it first.
    QPointer<QWidget> _window;
    int _barHeight;
    QHBoxLayout *_row;
    QPointer<HoverColorWidget> _maximise;
};

} // namespace

Observable<bool> &CommonTopBar::isFullScreen()
{
    static Observable<bool> flag(false);
    return flag;
}

QWidget *CommonTopBar::windowToolbar(QWidget *window, int barHeight, QWidget *parent)
{
    return new WindowToolbar(window, barHeight, parent);
}

HoverColorWidget *CommonTopBar::_windowToolbarItem(QColor hoverColor, const QString &iconPath,
                                                   std::function<void()> onTap, int barHeight, QWidget *hoverWidget,
                                                   bool matchTextDirection, QWidget *parent)
{
    CustomWlImage *icon = toolbarIcon(iconPath);
    icon->setMirrorInRightToLeft(matchTextDirection);
    HoverColorWidget::Options options;
    options.color = Qt::transparent;
    options.hoverColor = hoverColor;
    options.onTap = std::move(onTap);
    options.child = icon;
    options.hoverChild = hoverWidget;
    options.width = scaled(48);
    options.height = barHeight;
    auto *item = new HoverColorWidget(std::move(options), parent);
    item->setProperty("iconLogicalSize", ScaleNum::scale(14));
    return item;
}

// The flag is set before the window changes, and also when window is null. The result is read back
// at the end, so a write to the flag made during the window call shows in it. With wasMaximized
// true, the flag becomes false and the window is restored.
bool CommonTopBar::toggleMaximize(QWidget *window, bool wasMaximized)
{
    isFullScreen().set(!wasMaximized);
    if (window) {
        if (wasMaximized)
            window->showNormal();
        else
            window->showMaximized();
    }
    return isFullScreen().value();
}

// Leaves the isFullScreen() flag alone, despite its name, and returns the argument unchanged even
// without a window.
bool CommonTopBar::toggleFullScreen(QWidget *window, bool fullScreen)
{
    if (window) {
        if (fullScreen)
            window->showFullScreen();
        else
            window->showNormal();
    }
    return fullScreen;
}

QWidget *CommonTopBar::wlIconWidget(QWidget *parent)
{
    const double height = WhiteLabelImages::indexLogoHeight(ScaleNum::scale(39));
    const double width = WhiteLabelImages::indexLogoWidth(ScaleNum::scale(39));
    auto *logo = new CustomWlImage(WhiteLabelImages::indexLogo(),
                                   QSize(int(std::ceil(width)), int(std::ceil(height))));
    // The edition's name in the logo is drawn for each brightness.
    logo->followTheme([] { return WhiteLabelImages::indexLogo(); });
    HoverColorWidget::Options options;
    options.child = logo;
    options.onTap = [] {
        // Read at each tap, so a later configuration value is picked up without rebuilding the
        // logo.
        const QString site = AppConfigs::instance().whiteLabelConfigs.getStringCfgBy(QStringLiteral("wl_site"), QString());
        const std::optional<QUrl> url = siteUrl(site);
        if (!url)
            return;
        QDesktopServices::openUrl(*url);
    };
    options.width = int(std::ceil(width));
    options.height = int(std::ceil(height));
    auto *button = new HoverColorWidget(std::move(options), parent);
    button->setObjectName(QStringLiteral("wlIconWidget"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

std::optional<QUrl> CommonTopBar::siteUrl(const QString &site)
{
    // Strict mode rejects malformed text rather than repairing it. QUrl lower-cases the scheme, so
    // "HTTPS" passes the test below, while a bare host name parses as a relative path with no
    // scheme and gives none.
    const QUrl url(site.trimmed(), QUrl::StrictMode);
    // Only a web address goes to the desktop; anything else (a script, a file) does nothing.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty())
        return std::nullopt;
    return url;
}

DragToMoveArea::DragToMoveArea(QWidget *child, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dragToMoveArea"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

void DragToMoveArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    QWidget *top = window();
    // The window manager moves the window where it can (snapping, several screens); otherwise
    // the window follows the pointer here.
    if (top->windowHandle() && top->windowHandle()->startSystemMove())
        return;
    // Reached only when the system move was refused; otherwise the flag stays false and
    // mouseMoveEvent() leaves the window alone.
    _dragging = true;
    // Measured from the frame's corner because move() places the frame. A press at (500, 300) on a
    // frame at (400, 280) stores (100, 20); with the pointer at (520, 310) the window goes to
    // (420, 290).
    _pressOffset = event->globalPosition() - QPointF(top->frameGeometry().topLeft());
}

void DragToMoveArea::mouseMoveEvent(QMouseEvent *event)
{
    QWidget *top = window();
    if (_dragging && (event->buttons() & Qt::LeftButton) && !top->isMaximized())
        top->move((event->globalPosition() - _pressOffset).toPoint());
}

void DragToMoveArea::mouseReleaseEvent(QMouseEvent *event)
{
    _dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void DragToMoveArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Ends any drag by hand, so moving with the button still held does not shift the window just
    // restored.
    _dragging = false;
    QWidget *top = window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
}
