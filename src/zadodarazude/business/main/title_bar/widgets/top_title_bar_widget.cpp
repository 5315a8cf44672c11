/*
 * Lays out the title bar and runs its pop-ups: the account list, the advance-order menu and the
 * settings menu with one sub-menu at a time. Each pop-up is a layer in the overlay host, held by
 * an entry pointer that also stops it from opening twice. The two menus set a bit in _flags while
 * open, and refresh() turns flags, session and theme into images and highlights. Their layers
 * cover the bar, so hover zones on the layer stand in for the buttons below and hand the pointer
 * from one menu to the other.
 */
#include "business/main/title_bar/widgets/top_title_bar_widget.h"

#include "business/market_watch/state/trade_view_model_desktop.h"
#include "business/market_watch_screen/order_entry_screen.h"
#include "business/market_watch_screen/settings_screen.h"
#include "ui/trading_guard.h"

#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_sign_out.h"
#include "business/main/main_view_model.h"
#include "business/main/title_bar/title_bar_menus.h"
#include "business/main/title_bar/widgets/host_live_or_demo_view_desktop.h"
#include "business/main/title_bar/widgets/title_bar_stand_ins.h"
#include "business/main/title_bar/widgets/user_setting_widget.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/settings/about_view_model.h"
#include "business/settings/widgets/connect_ai_agent_panel.h"
#include "business/settings/widgets/settings_about_widget.h"
#include "foundation/languages/message_tables.h"
#include "foundation/languages/messages_controller.h"
#include "platform/system_utils.h"
#include "ui/common_top_bar.h"
#include "ui/custom_images.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/app_images.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QUrl>

namespace {

using namespace TitleBarMenus;

const QString kLockBan = QStringLiteral("assets/images/desktop_images/home_nav_lock_ban.svg");
const QString kLockLock = QStringLiteral("assets/images/desktop_images/home_nav_lock_lock.svg");
const QString kLockOpen = QStringLiteral("assets/images/desktop_images/home_nav_lock_open.svg");

int scaled(double value)
{
    return qRound(ScaleNum::scale(value));
}

// Fixed-width spacer that takes no mouse events, so a press on it goes to the widget behind.
QWidget *gap(double width, QWidget *parent)
{
    auto *spacer = new QWidget(parent);
    spacer->setFixedWidth(scaled(width));
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    return spacer;
}

// Loads the icon in device pixels: side 24 at ratio 2 asks for 48 by 48. A null result is passed
// on, so callers that draw it must check.
QImage iconImage(const QString &path, int side, qreal ratio, std::optional<QColor> tint)
{
    QImage image = ImageCache::instance().asset(path, QSize(side, side) * ratio);
    if (image.isNull() || !tint)
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn keeps the icon's alpha and replaces its colour, which is why the image first needs
    // a format with an alpha channel. Painting detaches the image, so the cached copy keeps its
    // own colours.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), *tint);
    return image;
}

void toast(const QString &text)
{
    UIUtils::showPlatformToast(text);
}

// A QCoro task starts when it is called and is not cancelled when its Task object goes away, so
// dropping it here loses only the result.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);  // runs on by itself
}

// A transparent layer over the window; a click outside its children runs onTap. The zones
// over the title-bar buttons hand the pointer over from one pop-up to the next.
class PopupLayer final : public QWidget
{
public:
    explicit PopupLayer(std::function<void()> onTap) : _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("titleBarPopupLayer"));
        setMouseTracking(true);
    }
    // Places the layer's children. It is set after construction because it refers to widgets that
    // need the layer as their parent.
    std::function<void()> onResize;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release over a menu or a hover zone finds a child here and leaves the pop-up open;
        // only the bare layer counts as outside.
        if (childAt(event->position().toPoint()) == nullptr && _onTap) {
            // The handler removes this very layer, which may destroy _onTap while it runs. The
            // local copy keeps the function alive, and no member is touched after the call.
            const auto tap = _onTap;
            tap();
        }
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (onResize)
            onResize();
    }

private:
    std::function<void()> _onTap;
};

// A transparent zone that reports the pointer entering it.
class HoverZone final : public QWidget
{
public:
    HoverZone(const QString &name, std::function<void()> onEnter, QWidget *parent)
        : QWidget(parent), _onEnter(std::move(onEnter))
    {
        setObjectName(name);
    }

protected:
    void enterEvent(QEnterEvent *) override
    {
        if (_onEnter) {
            // Copied for the same reason as in PopupLayer: entering a zone can close the layer
            // that owns the zone.
            const auto enter = _onEnter;
            enter();
        }
    }
    // Passed up to the layer, which then sees the zone under the pointer and does not treat the
    // click as one outside.
    void mouseReleaseEvent(QMouseEvent *event) override { event->ignore(); }

private:
    std::function<void()> _onEnter;
};

} // namespace

// The button draws itself and reports the pointer, but holds no logic:
// TopTitleBarWidget::refresh() chooses its image and highlight from the flags.
TitleBarButton::TitleBarButton(int iconSide, QWidget *parent) : QWidget(parent), _iconSide(iconSide)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QSize TitleBarButton::sizeHint() const
{
    return QSize(scaled(TopTitleBarWidget::kButtonWidth), scaled(TopTitleBarWidget::kHeight));
}

void TitleBarButton::setImage(const QString &path, bool tinted)
{
    // refresh() sets every button each time, so an unchanged image must not cause a repaint of its
    // own.
    if (path == _image && tinted == _tinted)
        return;
    _image = path;
    _tinted = tinted;
    update();
}

// transparentLine leaves out the brand-coloured line at the bottom and keeps the card background;
// the lock is highlighted this way.
void TitleBarButton::setHighlight(bool on, bool transparentLine)
{
    if (on == _highlight && transparentLine == _transparentLine)
        return;
    _highlight = on;
    _transparentLine = transparentLine;
    update();
}

void TitleBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const DesktopTheme &theme = QtTheme::instance().theme();
    if (_highlight) {
        painter.fillRect(rect(), QtTheme::qColor(theme.cardColor));
        if (!_transparentLine)
            painter.fillRect(QRectF(0, height() - ScaleNum::scale(3), width(), ScaleNum::scale(3)),
                             QtTheme::qColor(theme.tokens[ThemeColor::brandPrimary]));
    }
    const int side = scaled(_iconSide);
    // The tint is looked up at paint time, so a tinted icon follows a theme change without a new
    // setImage() call.
    std::optional<QColor> tint;
    if (_tinted)
        tint = QtTheme::qColor(theme.tokens[ThemeColor::sectionHeaderIcon]);
    const QImage image = iconImage(_image, side, devicePixelRatioF(), tint);
    if (!image.isNull())
        painter.drawImage(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), image);
}

void TitleBarButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit entered();
}

void TitleBarButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit left();
}

void TitleBarButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();  // a press on a button never starts a window drag
}

void TitleBarButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the button cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

TopTitleBarWidget::TopTitleBarWidget(GlobalDataManager *session, QWidget *parent)
    : QWidget(parent),
      _content(new QWidget(this)),
      _figures(new QWidget(_content)),
      _account(new QWidget(_content)),
      _accountLabel(new QLabel(_account)),
      _dropdown(new QLabel(_account)),
      _advanceOrderButton(new TitleBarButton(24, _content)),
      _lock(new TitleBarButton(26, _content)),
      _settings(new TitleBarButton(24, _content))
{
    // May be null; _advanceOrder() tests it before each use.
    _session = session;
    setObjectName(QStringLiteral("topTitleBar"));
    setFixedHeight(scaled(kHeight));
    _logo = CommonTopBar::wlIconWidget(this);
    // The account figures' screen is not built yet: its place takes the remaining width.
    _figures->setObjectName(QStringLiteral("accountFiguresSlot"));
    // The empty slot must not swallow the mouse, so that presses there reach the bar behind it.
    _figures->setAttribute(Qt::WA_TransparentForMouseEvents);
    _account->setObjectName(QStringLiteral("titleBarAccount"));
    _account->setCursor(Qt::PointingHandCursor);
    // _account is a plain widget without a click signal. Clicks on the name or the arrow propagate
    // up to it and are caught in eventFilter().
    _account->installEventFilter(this);
    _accountLabel->setObjectName(QStringLiteral("titleBarAccountName"));
    _advanceOrderButton->setObjectName(QStringLiteral("titleBarAdvanceOrder"));
    _lock->setObjectName(QStringLiteral("titleBarLock"));
    _settings->setObjectName(QStringLiteral("titleBarSettings"));

    auto *accountRow = new QHBoxLayout(_account);
    accountRow->setContentsMargins(0, 0, 0, 0);
    accountRow->setSpacing(0);
    accountRow->addWidget(_accountLabel);
    accountRow->addWidget(_dropdown);

    auto *row = new QHBoxLayout(_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_figures, 1);
    // fixedContentWidth() reads the same switch to reserve the badge's width, so the two
    // conditions must stay alike.
    if (AppConfigs::instance().demoStatusEnabled) {
        _badge = new HostLiveOrDemoViewDesktop(_content);
        row->addWidget(_badge, 0, Qt::AlignVCenter);
    }
    row->addWidget(gap(5, _content));
    row->addWidget(_account);
    row->addWidget(gap(8, _content));
    row->addWidget(_advanceOrderButton);
    row->addWidget(gap(8, _content));
    row->addWidget(_lock);
    row->addWidget(gap(8, _content));
    row->addWidget(_settings);

    // Entering the button already opens the menu. The click that may follow finds the entry set
    // and returns, so connecting both signals to one call is harmless.
    connect(_advanceOrderButton, &TitleBarButton::clicked, this, [this] { _placeOrder(); });
    connect(_advanceOrderButton, &TitleBarButton::entered, this, [this] { _placeOrder(); });
    connect(_settings, &TitleBarButton::clicked, this, [this] { _openSettings(); });
    connect(_settings, &TitleBarButton::entered, this, [this] { _openSettings(); });
    connect(_lock, &TitleBarButton::entered, this, [this] {
        if (!Session::instance().isViewOnly())
            setFlag(lockHovered, true);
    });
    connect(_lock, &TitleBarButton::left, this, [this] {
        if (!Session::instance().isViewOnly())
            setFlag(lockHovered, false);
    });
    connect(_lock, &TitleBarButton::clicked, this, [this] { toggleTrading(); });
    // Trading is also switched back on from the confirmation that refuses an order.
    connect(&Session::instance(), &Session::enabledTradingChanged, this, [this] { refresh(); });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] { refresh(); });
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, [this] { refresh(); });

    // Gives the buttons their first images. The account name is measured here against a
    // provisional width; resizeEvent() repeats that step with the real one.
    refresh();
    Log::d(QStringLiteral("_TopTitleBarWidgetState--initState TitleBar@") + QString::number(quintptr(this)));
}

TopTitleBarWidget::~TopTitleBarWidget()
{
    // The layers are not children of this bar, so destroying the bar does not take them along.
    // Their onResize functions hold a plain this pointer, so they are removed before the members
    // go.
    for (QPointer<QWidget> *entry : {&_accountsEntry, &_placeOrderEntry, &_settingsEntry})
        removePopupEntry(*entry);
    // Gives the window back the drag strip that adoptWindowBar() hid.
    if (_rootBar)
        _rootBar->show();
    Log::d(QStringLiteral("_TopTitleBarWidgetState--dispose TitleBar@") + QString::number(quintptr(this)));
}

// Width of the row without the account name: 52 + 5 + 33 + 120 = 210 before scaling with the
// badge, 158 without it. The numbers are kept by hand, so a wider gap in the constructor's row
// needs a change here, or the name is given more room than is left.
double TopTitleBarWidget::fixedContentWidth() const
{
    return ScaleNum::scale((AppConfigs::instance().demoStatusEnabled ? 52 : 0) + 5 + 33 + 120);
}

QSize TopTitleBarWidget::sizeHint() const
{
    return QSize(scaled(1000), scaled(kHeight));
}

QWidget *TopTitleBarWidget::accountButton() const
{
    return _account;
}

QString TopTitleBarWidget::lockImage() const
{
    const Session &session = Session::instance();
    // View-only comes first: the trading switch has no say in the image of such an account.
    if (session.isViewOnly())
        return kLockBan;
    return session.isEnabledTrading() ? kLockOpen : kLockLock;
}

// Sets or clears one bit and refreshes only on a change. With the settings menu open (1), hovering
// the lock (256) gives 257, and leaving it gives 1 again.
void TopTitleBarWidget::setFlag(int flag, bool on)
{
    const int flags = on ? (_flags | flag) : (_flags & ~flag);
    if (flags == _flags)
        return;
    _flags = flags;
    refresh();
}

// Derives the look of the whole bar from the current state, so it can be called at any time and in
// any order with other changes.
void TopTitleBarWidget::refresh()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    // The open state uses its own image in its own colours; only the closed image is tinted with
    // the theme's icon colour.
    _advanceOrderButton->setImage(hasFlag(advanceOrderOpen) ? DesktopImages::homeNavPlaceOrderHover() : DesktopImages::homeNavPlaceOrder(),
                            !hasFlag(advanceOrderOpen));
    _advanceOrderButton->setHighlight(hasFlag(advanceOrderOpen));
    _settings->setImage(hasFlag(settingsOpen) ? DesktopImages::homeNavLogoAvatarHover() : DesktopImages::homeNavLogoAvatar(),
                        !hasFlag(settingsOpen));
    _settings->setHighlight(hasFlag(settingsOpen));
    _lock->setImage(lockImage(), false);
    _lock->setHighlight(hasFlag(lockHovered), true);

    _accountLabel->setFont(ScaleTextStyle::scale(theme.primaryTextTheme[int(TextRole::bodySmall)].value_or(TextStyle{})).toFont());
    _accountLabel->setStyleSheet(QStringLiteral("color: %1;").arg(QtTheme::qColor(theme.tokens[ThemeColor::primaryText]).name(QColor::HexArgb)));
    const int side = scaled(25);
    QPixmap drop = QPixmap::fromImage(iconImage(DesktopImages::commonDropdown(), side, devicePixelRatioF(), std::nullopt));
    // The pixmap holds side times the ratio in pixels. Without this a ratio of 2 would show it at
    // double size, cut off by the fixed label.
    drop.setDevicePixelRatio(devicePixelRatioF());
    _dropdown->setPixmap(drop);
    _dropdown->setFixedSize(side, side);
    // Has to follow setFont(), because the name is measured with the label's font.
    layoutAccountName();
    // Repainting the bar repaints the widgets on it too, which brings a new theme colour to
    // buttons whose image and highlight did not change.
    update();
}

// Fits the account name into what the fixed parts leave. With 400 pixels of content and 210 fixed,
// 190 remain: a 120-pixel name gets a label of 120, a 250-pixel name is elided to 190. With
// nothing left the label is hidden.
void TopTitleBarWidget::layoutAccountName()
{
    const double available = std::max(0.0, _content->width() - fixedContentWidth());
    const QString name = Session::instance().userInfo().account;
    const QFontMetricsF metrics(_accountLabel->font());
    const double textWidth = std::min(metrics.horizontalAdvance(name), available);
    // makeBackdrop() uses this as the width of the account zone, so it counts the name plus an
    // allowance for the arrow beside it. A pop-up that is already open keeps the zone width it was
    // built with.
    _accountsTextWidth = textWidth + ScaleNum::scale(28);
    _accountLabel->setText(metrics.elidedText(name, Qt::ElideRight, available));
    _accountLabel->setVisible(available > 0);
    // Rounded up, since cutting off a fraction of a pixel could clip the last letter.
    _accountLabel->setFixedWidth(int(std::ceil(textWidth)));
    _account->setFixedHeight(scaled(kHeight));
}

// The event stays unnamed because adoptWindowBar() calls this with a null pointer; nothing here
// may read it.
void TopTitleBarWidget::resizeEvent(QResizeEvent *)
{
    const int logoWidth = _logo ? _logo->sizeHint().width() : 0;
    if (_logo)
        _logo->setGeometry(QStyle::visualRect(layoutDirection(), rect(),
                                              QRect(0, (height() - _logo->sizeHint().height()) / 2, logoWidth,
                                                    _logo->sizeHint().height())));
    // Logo, a gap of 10, the content, then 150 kept free at the end. Unscaled, a bar of 1200 with
    // a logo of 100 gives content from 110 with a width of 940. The rectangles are computed left
    // to right and visualRect() mirrors them for right-to-left layouts.
    const int start = logoWidth + scaled(10);
    const int end = scaled(150);
    // A bar narrower than its fixed ends would give a negative width, so it stops at zero.
    const QRect content(start, 0, std::max(0, width() - start - end), height());
    _content->setGeometry(QStyle::visualRect(layoutDirection(), rect(), content));
    if (_windowButtons) {
        const int w = _windowButtons->sizeHint().width();
        _windowButtons->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(width() - w, 0, w, height())));
    }
    layoutAccountName();
}

void TopTitleBarWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Done on show rather than in the constructor, because window() names the real window only
    // once the bar has been placed in it.
    adoptWindowBar();
}

void TopTitleBarWidget::adoptWindowBar()
{
    QWidget *top = window();
    // Runs once per bar, as later shows find the buttons in place. A bar that is itself the window
    // has no strip to replace; it tries again at its next show.
    if (_windowButtons || top == this)
        return;
    _windowButtons = CommonTopBar::windowToolbar(top, kHeight, this);
    _windowButtons->show();
    // The root window's own drag strip carries the same buttons: this bar replaces it.
    if (QWidget *bar = top->findChild<QWidget *>(QStringLiteral("windowTitleBar")); bar && !isAncestorOf(bar)) {
        // Remembered so that the destructor can show the strip again.
        _rootBar = bar;
        bar->hide();
    }
    // Adding the buttons does not resize the bar, so the layout is run by hand to give them their
    // place.
    resizeEvent(nullptr);
}

void TopTitleBarWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QtTheme::qColor(QtTheme::instance().theme().scheme.tertiaryContainer));
}

bool TopTitleBarWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _account && event->type() == QEvent::MouseButtonRelease) {
        _openAccounts();
        return true;
    }
    // The press is consumed as well, so that it does not travel on to the bar and whatever handles
    // presses there.
    if (watched == _account && event->type() == QEvent::MouseButtonPress)
        return true;
    return QWidget::eventFilter(watched, event);
}

void TopTitleBarWidget::toggleTrading()
{
    Session &session = Session::instance();
    if (session.isViewOnly())
        return;
    // A click counts as hovering, so the highlight is there even if no enter event came before it.
    setFlag(lockHovered, true);
    session.setIsEnabledTrading(!session.isEnabledTrading());
    refresh();
}

// Places a pop-up by its distance from the end edge of its parent layer. Unscaled, a layer of
// 1000, fromEnd 10 and a menu of 200 give x = 790; in a right-to-left layout this is mirrored to x
// = 10. The popup must be a direct child of the layer.
void TopTitleBarWidget::placePopup(QWidget *popup, int top, int fromEnd)
{
    QWidget *layer = popup->parentWidget();
    const QSize size = popup->sizeHint();
    const QRect area(layer->width() - scaled(fromEnd) - size.width(), scaled(top), size.width(), size.height());
    popup->setGeometry(QStyle::visualRect(layer->layoutDirection(), layer->rect(), area));
}

// Builds the layer shared by both menus, with a strip of hover zones in the order of the bar's
// buttons. The caller adds its menu, extends onResize, stores the entry and inserts the layer;
// until then the layer has no parent.
QWidget *TopTitleBarWidget::makeBackdrop(std::function<void()> onTap)
{
    auto *layer = new PopupLayer(std::move(onTap));
    // The layer belongs to the host and can outlive the bar, so each handler goes through this
    // guarded pointer.
    QPointer<TopTitleBarWidget> self(this);
    auto *zones = new QWidget(layer);
    zones->setObjectName(QStringLiteral("titleBarZones"));
    auto *row = new QHBoxLayout(zones);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto zone = [&](const QString &name, double width, std::function<void(TopTitleBarWidget *)> onEnter) {
        auto *widget = new HoverZone(name, [self, onEnter] {
            if (self)
                onEnter(self);
        }, zones);
        widget->setFixedSize(int(std::ceil(width)), scaled(kHeight));
        row->addWidget(widget);
    };
    // The account list does not open on hover; entering its zone only closes the menus.
    zone(QStringLiteral("accountZone"), _accountsTextWidth, [](TopTitleBarWidget *bar) {
        bar->_hidePlaceOrder();
        bar->_hideSettings();
    });
    row->addWidget(gap(8, zones));
    // The other menu is hidden before this one opens, so their layers never stack. If this menu is
    // already open, both calls leave it as it is.
    zone(QStringLiteral("advanceOrderZone"), ScaleNum::scale(kButtonWidth), [](TopTitleBarWidget *bar) {
        bar->_hideSettings();
        bar->_placeOrder();
    });
    row->addWidget(gap(8, zones));
    zone(QStringLiteral("lockZone"), ScaleNum::scale(kButtonWidth), [](TopTitleBarWidget *bar) {
        bar->_hidePlaceOrder();
        bar->_hideSettings();
    });
    row->addWidget(gap(8, zones));
    zone(QStringLiteral("settingsZone"), ScaleNum::scale(kButtonWidth), [](TopTitleBarWidget *bar) {
        bar->_hidePlaceOrder();
        bar->_openSettings();
    });
    row->addWidget(gap(12, zones));
    // Both pointers stay valid for as long as the function does: it is a member of the layer, and
    // the zones are the layer's child.
    layer->onResize = [layer, zones] {
        const QSize size = zones->sizeHint();
        const QRect area(layer->width() - scaled(144) - size.width(), 0, size.width(), scaled(kHeight));
        zones->setGeometry(QStyle::visualRect(layer->layoutDirection(), layer->rect(), area));
    };
    return layer;
}

// Takes the pointer by reference so that the slot is free on return.
void TopTitleBarWidget::removePopupEntry(QPointer<QWidget> &entry)
{
    if (entry) {
        // A layer the host never took (or already let go) would otherwise outlive the bar.
        if (OverlayHost *host = OverlayHost::of(entry))
            host->removeEntry(entry);
        else
            entry->deleteLater();
    }
    // A QPointer clears itself only when the widget is destroyed, which deleteLater() postpones.
    // Cleared here, the same pop-up can open again at once.
    entry = nullptr;
}

void TopTitleBarWidget::_openAccounts()
{
    // An open list and a missing host both end in a null host, so one test covers the two cases.
    OverlayHost *host = _accountsEntry ? nullptr : OverlayHost::of(this);
    if (!host)
        return;
    QPointer<TopTitleBarWidget> self(this);
    // A bare layer without hover zones: the list closes on a click outside or on its row, not when
    // the pointer crosses the bar.
    auto *layer = new PopupLayer([self] {
        if (self)
            self->_hideAccounts();
    });
    // The account list's screen is not built yet: a minimal list of the signed-in account.
    auto *list = new UserSettingWidget({}, 240, layer);
    list->setObjectName(QStringLiteral("accountListStandIn"));
    SettingWidgetData row;
    row.title = Session::instance().userInfo().account;
    row.isSingleChoice = true;
    row.isChecked = true;
    row.onTap = [self] {
        if (self)
            self->_hideAccounts();
    };
    list->setItems({row});
    layer->onResize = [this, list] { placePopup(list, kHeight, kAccountListEnd); };
    _accountsEntry = layer;
    host->insertEntry(layer, OverlayHost::Anchor::fill);
}

void TopTitleBarWidget::_hideAccounts()
{
    removePopupEntry(_accountsEntry);
    refresh();
}

void TopTitleBarWidget::_placeOrder()
{
    OverlayHost *host = _placeOrderEntry ? nullptr : OverlayHost::of(this);
    if (!host)
        return;
    QPointer<TopTitleBarWidget> self(this);
    // The cast holds because makeBackdrop() returns nothing but a PopupLayer, a type known only in
    // this file.
    auto *layer = static_cast<PopupLayer *>(makeBackdrop([self] {
        if (self)
            self->_hidePlaceOrder();
    }));
    SettingWidgetData row;
    row.title = QStringLiteral("advance_order");
    row.onTap = [self] {
        if (!self)
            return;
        // The layer covers the window, so it goes before the order entry opens.
        self->_hidePlaceOrder();
        self->_advanceOrder();
    };
    auto *menu = new UserSettingWidget({row}, kSubMenuWidth, layer);
    menu->setObjectName(QStringLiteral("advanceOrderMenu"));
    _advanceOrderMenu = menu;
    // Assigning onResize replaces the function that places the hover zones, so the old one is kept
    // and called first.
    auto zonesResize = layer->onResize;
    layer->onResize = [this, zonesResize, menu] {
        zonesResize();
        placePopup(menu, kHeight, kAdvanceOrderEnd);
    };
    _placeOrderEntry = layer;
    host->insertEntry(layer, OverlayHost::Anchor::fill);
    setFlag(advanceOrderOpen, true);
}

void TopTitleBarWidget::_hidePlaceOrder()
{
    removePopupEntry(_placeOrderEntry);
    // The menu is a child of the removed layer, so only the pointer is dropped here.
    _advanceOrderMenu = nullptr;
    setFlag(advanceOrderOpen, false);
}

// Checks permission, picks a symbol and opens the order entry for it. The symbol comes from the
// chart's title, else from the manager's title, else from the market watch.
void TopTitleBarWidget::_advanceOrder()
{
    if (SystemUtils::isDuplicatedClick(500, QStringLiteral("advanceOrder")))
        return;
    // An installed guard decides alone, and a refusal ends here without a toast. The view-only
    // test with its message is the fallback when there is no guard.
    if (TradingGuard *guard = TradingGuard::filled()) {
        if (guard->refused())
            return;
    } else if (Session::instance().isViewOnly()) {
        toast(translate(QStringLiteral("user_exceeding_permission_level")));
        return;
    }
    QString symbol;
    if (MainDataManager *manager = _session ? _session->mainDataManager() : nullptr) {
        if (MainDataModel *model = manager->dataModel())
            symbol = model->charts.title().value_or(QString());
        if (symbol.isEmpty())
            symbol = manager->title();
    }
    // A title missing from the symbol map counts as no title. If the chart says "ABC" and the map
    // does not have it, the manager's title is not tried; the first named market-watch row is
    // taken.
    if (symbol.isEmpty() || !symbolMap().find(symbol)) {
        // The first row the market watch shows.
        symbol.clear();
        if (TradeViewModelDesktop *marketWatch = _session ? _session->marketWatch() : nullptr)
            for (const SymbolModelPtr &row : marketWatch->usedSymbolModels())
                if (row && !row->name().isEmpty()) {
                    symbol = row->name();
                    break;
                }
    }
    // Looked up again because the name may now come from the market watch, which was not checked
    // against the map.
    if (!symbol.isEmpty() && symbolMap().find(symbol)) {
        if (OrderEntryScreen *entry = OrderEntryScreen::filled())
            entry->openOrderEntry(window(), symbol);
        // The toast below is for a missing symbol only; a missing order screen ends here silently.
        return;
    }
    toast(translate(QStringLiteral("waiting_for_update")));
}

std::vector<SettingWidgetData> TopTitleBarWidget::settingsRows()
{
    QPointer<TopTitleBarWidget> self(this);
    // Wraps an action so that the menu closes first and the action runs only while the bar exists.
    // Without this the full-window layer would still be up when a dialog opens.
    auto closing = [self](std::function<void(TopTitleBarWidget *)> action) {
        return [self, action] {
            if (!self)
                return;
            self->_hideSettings();
            action(self);
        };
    };
    Actions actions;
    // Not wrapped in closing(): hovering a row has to switch the sub-menu while the main menu
    // stays open.
    actions.hideSubHovers = [self](bool language, bool skin, bool theme) {
        if (self)
            self->_hideSubHovers(language, skin, theme);
    };
    actions.openAiAgent = closing([](TopTitleBarWidget *bar) {
        if (OverlayDialog *dialog = ConnectAiAgentPanel::open(bar->window()))
            dialog->setBarrierColor(Qt::transparent);
    });
    actions.openSettings = closing([](TopTitleBarWidget *bar) {
        if (SettingsScreen *settings = SettingsScreen::filled())
            settings->openSettings(bar->window());
    });
    actions.openAbout = closing([](TopTitleBarWidget *bar) {
        if (OverlayDialog *dialog = SettingsAboutWidget::open(bar->window()))
            dialog->setBarrierColor(Qt::transparent);
    });
    actions.openLogs = closing([](TopTitleBarWidget *) {
        // Opens the folder that holds the log, not the log itself.
        const QString folder = QFileInfo(Log::logFilePath()).absolutePath();
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    actions.openSwitchLogin = closing([](TopTitleBarWidget *bar) {
        TitleBarStandIns::open(bar->window(), QStringLiteral("switch_login"), QString(),
                               QStringLiteral("switchLoginStandIn"));
    });
    actions.logOut = closing([](TopTitleBarWidget *bar) { bar->_logOut(); });
    // Qualified, because inside the class the plain name would find this method instead.
    return TitleBarMenus::settingsRows(actions);
}

void TopTitleBarWidget::_openSettings()
{
    OverlayHost *host = _settingsEntry ? nullptr : OverlayHost::of(this);
    if (!host)
        return;
    QPointer<TopTitleBarWidget> self(this);
    auto *layer = static_cast<PopupLayer *>(makeBackdrop([self] {
        if (self)
            self->_hideSettings();
    }));
    auto *menu = new UserSettingWidget(settingsRows(), kMainMenuWidth, layer);
    menu->setObjectName(QStringLiteral("settingsMenu"));
    _settingsMenu = menu;
    auto zonesResize = layer->onResize;
    layer->onResize = [this, zonesResize] {
        zonesResize();
        rebuildSettingsOverlay();
    };
    // Stored before the insertion: a resize during insertEntry() runs rebuildSettingsOverlay(),
    // which returns without placing anything while _settingsEntry or _settingsMenu is null.
    _settingsEntry = layer;
    host->insertEntry(layer, OverlayHost::Anchor::fill);
    setFlag(settingsOpen, true);
}

// Brings the open settings layer in line with the flags: places the main menu, then creates,
// refills or removes the sub-menu. It runs on every resize of the layer and whenever
// _hideSubHovers() changes a flag.
void TopTitleBarWidget::rebuildSettingsOverlay()
{
    if (!_settingsEntry || !_settingsMenu)
        return;
    QWidget *layer = _settingsEntry;
    placePopup(_settingsMenu, kHeight, kSettingsEnd);

    QPointer<TopTitleBarWidget> self(this);
    auto close = [self] {
        if (self)
            self->_hideSettings();
    };
    std::vector<SettingWidgetData> rows;
    int offset = 0;
    // One sub-menu is shown at a time; if several bits were set, language would win over theme and
    // theme over skin.
    if (hasFlag(languageOpen)) {
        rows = languageDataList(close, [](int index) {
            auto controller = std::make_shared<MessagesController>();
            // The lambda captures nothing on purpose. Its parameters are copied into the coroutine
            // frame and survive the co_await, whereas captures would die with the temporary
            // lambda. The shared pointer keeps the controller alive until the change is done.
            detach([](std::shared_ptr<MessagesController> c, int i) -> QCoro::Task<> {
                co_await c->changeLanguageToUse(i);
                // Fired after the co_await, so listeners hear of the change only when the switch
                // has finished.
                settingsChangedEventBus().fire(QStringLiteral("language"));
            }(controller, index));
        });
    } else if (hasFlag(themeOpen)) {
        rows = themeDataList(close, [](bool dark) { QtTheme::instance().setDarkMode(dark); });
        // The offset lines the sub-menu up with its row: none for language, one row height for
        // theme, two for skin. It has to follow the row order of the main menu.
        offset = UserSettingWidget::kRowHeight;
    } else if (hasFlag(skinOpen)) {
        rows = skinDataList(close, [](const QString &skin) { SkinService::instance().selectSkin(skin); });
        offset = 2 * UserSettingWidget::kRowHeight;
    }
    // Reached when no sub-menu bit is set, and also when the chosen list has no rows.
    if (rows.empty()) {
        if (_subMenu)
            _subMenu->deleteLater();
        _subMenu = nullptr;
        return;
    }
    if (!_subMenu) {
        _subMenu = new UserSettingWidget({}, kSubMenuWidth, layer);
        _subMenu->setObjectName(QStringLiteral("settingsSubMenu"));
        // A child added to a parent that is already visible stays hidden until it is shown.
        _subMenu->show();
    }
    _subMenu->setItems(std::move(rows));
    const QSize size = _subMenu->sizeHint();
    const QRect mainRect = _settingsMenu->geometry();
    const bool rtl = layer->layoutDirection() == Qt::RightToLeft;
    // Opens on the side away from the window's end edge. With the main menu at x 700 and 200 wide,
    // a sub-menu of 150 starts at 550, or at 900 in a right-to-left layout; the + 1 is needed
    // because QRect::right() is 899 there.
    const int x = rtl ? mainRect.right() + 1 : mainRect.left() - size.width();
    _subMenu->setGeometry(x, mainRect.top() + scaled(offset), size.width(), size.height());
}

// Sets the three sub-menu bits to exactly the arguments, so a true argument opens a sub-menu as
// well as keeping one. From 4097 (settings and language), a call with only reserveTheme gives
// 65537.
void TopTitleBarWidget::_hideSubHovers(bool reserveLanguage, bool reserveSkin, bool reserveTheme)
{
    int flags = _flags & ~(languageOpen | skinOpen | themeOpen);
    if (reserveLanguage)
        flags |= languageOpen;
    if (reserveSkin)
        flags |= skinOpen;
    if (reserveTheme)
        flags |= themeOpen;
    const bool changed = flags != _flags;
    // Written directly instead of through setFlag(): no button depends on these bits, so the
    // overlay is rebuilt and the bar is not refreshed.
    _flags = flags;
    if (changed)
        rebuildSettingsOverlay();
}

void TopTitleBarWidget::_hideSettings()
{
    removePopupEntry(_settingsEntry);
    _settingsMenu = nullptr;
    // Both menus go with the layer. A stale _subMenu would make the next opening reuse a widget of
    // the old layer.
    _subMenu = nullptr;
    // The sub-menu bits are cleared along with the main one, so the next opening starts without a
    // sub-menu.
    _flags &= ~(settingsOpen | languageOpen | themeOpen | skinOpen);
    refresh();
}

// Reached through closing() in settingsRows(), so the menu is already closed when the sign-out
// starts.
void TopTitleBarWidget::_logOut(const QString &)
{
    MainSignOut::logoutTo(this);
}
