/*
 * Stacks floating layers over a window's content: placed entries, dialogs, a loading mask and a
 * toast. The host is a child of the window and filters its events: a resize places every layer
 * again, and a newly added child widget triggers a restack that lifts the layers back above it. A
 * dialog remembers the route that was on top when it opened, and the navigator's topChanged hides
 * or shows it as pages come and go. The list of hosts and the installed loading animation are
 * shared by all windows, while the loading count, the order flag, the mask and the toast belong to
 * one host.
 */
#include "ui/overlay_host.h"

#include "ui/loading_animation.h"
#include "ui/navigator.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"

#include <QApplication>
#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Set on the window by the host and read by OverlayHost::of().
const char kHostProperty[] = "ravlenOverlayHost";
// Read from a dialog's content in placeContent(): when true, the content keeps its position
// instead of being centred again.
const char kMovedProperty[] = "ravlenOverlayMoved";

// Every host still alive, oldest first: when the newest window goes (a dialog window, the
// terminal reopened after a sign-out), messages go to the one that is left, not nowhere.
std::vector<OverlayHost *> &liveHosts()
{
    static std::vector<OverlayHost *> hosts;
    return hosts;
}

// Covers the window while requests run; it takes every click, key and wheel turn so nothing
// under it reacts twice to a user who keeps clicking. It fades in each time it shows; with a
// custom animation installed, the indicator enters through it instead of the plain fade.
class LoadingMask final : public QWidget
{
public:
    static constexpr int kEntranceMs = 200;

    explicit LoadingMask(QWidget *parent) : QWidget(parent), _controller(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("overlayLoadingMask"));
        // Lets updateMask() give the mask the focus, so that key presses arrive here and not at
        // the page.
        setFocusPolicy(Qt::StrongFocus);
        _controller->setStartValue(0.0);
        _controller->setEndValue(1.0);
        _controller->setDuration(kEntranceMs);
        connect(_controller, &QVariantAnimation::valueChanged, this, [this] {
            // Null while a custom layer is in use, which follows the controller by itself; the
            // repaint is needed in both cases because paintEvent uses the value for the backdrop.
            if (_plainOpacity)
                _plainOpacity->setOpacity(value());
            update();
        });
    }

    // Builds the indicator for the animation installed now and runs the entrance from the start.
    void start(const LoadingAnimation *animation)
    {
        // Takes the previous indicator and its opacity effect with it; the QPointers turn null, so
        // the value change caused by the rewind below touches nothing deleted.
        delete _layer;
        auto *spinner = new QLabel(QStringLiteral("\u231B"));
        spinner->setObjectName(QStringLiteral("overlayLoadingIndicator"));
        spinner->setAlignment(Qt::AlignCenter);
        spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        _controller->stop();
        // Rewound before the layer is built, since a custom layer reads the current value while it
        // is being constructed and would otherwise start at the end of the last entrance.
        _controller->setCurrentTime(0);
        if (animation) {
            _plainOpacity = nullptr;
            _layer = animation->build(spinner, _controller, Qt::AlignCenter, this);
        } else {
            _layer = new QWidget(this);
            _layer->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto *layout = new QVBoxLayout(_layer);
            layout->addWidget(spinner);
            _plainOpacity = new QGraphicsOpacityEffect;
            _plainOpacity->setOpacity(0.0);
            // The label takes ownership of the effect, so deleting the layer later also frees it.
            spinner->setGraphicsEffect(_plainOpacity);
        }
        // The mask already has its size by now, so no resizeEvent would come to size the new
        // layer.
        _layer->setGeometry(rect());
        _layer->show();
        _controller->start();
    }

    double value() const { return _controller->currentValue().toDouble(); }
    QVariantAnimation *controller() const { return _controller; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (_layer)
            _layer->setGeometry(rect());
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Fades the backdrop only; the indicator is a child widget with an opacity of its own.
        painter.setOpacity(value());
        // The skin's dark style: its mask, and a rounded box behind the indicator; the light
        // style is the mask's own.
        const LoadingStyle &style = SkinService::instance().loadingStyle();
        if (!style.custom) {
            painter.fillRect(rect(), QColor(0, 0, 0, 60));
            return;
        }
        painter.fillRect(rect(), QColor::fromRgba(style.mask));
        // The box is twice the padded text height: a font size of 20 with spacing 10 gives (20 +
        // 20) * 2 = 80 pixels a side.
        const int side = qRound(style.fontSize + 2 * style.spacing) * 2;
        QRectF box(0, 0, side, side);
        box.moveCenter(QRectF(rect()).center());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(style.background));
        painter.drawRoundedRect(box, style.radius, style.radius);
    }
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Handled before QWidget::event sees it: the event does not travel on to the parent
            // window, and Tab cannot move the focus off the mask.
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }

private:
    QVariantAnimation *_controller;
    QPointer<QWidget> _layer;
    QPointer<QGraphicsOpacityEffect> _plainOpacity;  // owned by the plain layer's indicator
};

std::shared_ptr<const LoadingAnimation> &installedAnimation()
{
    // One animation for all hosts; a mask picks it up the next time it starts.
    static std::shared_ptr<const LoadingAnimation> animation;
    return animation;
}

} // namespace

OverlayHost::OverlayHost(QWidget *window)
    : QObject(window), _window(window), _mask(new LoadingMask(window)), _toast(new QLabel(window))
{
    Q_ASSERT(window);
    // Stored as a QObject pointer, which of() casts back with qobject_cast.
    window->setProperty(kHostProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    liveHosts().push_back(this);

    _mask->hide();
    _toast->setObjectName(QStringLiteral("overlayToast"));
    _toast->setAlignment(Qt::AlignCenter);
    _toast->setWordWrap(true);
    // Toasts carry servers' words too (a refusal's text): shown as they are, never as markup.
    _toast->setTextFormat(Qt::PlainText);
    _toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    _toast->setAutoFillBackground(true);
    _toast->setMargin(12);
    styleToast();
    // The label's own sheet: the application's label rule would give it the skin's text colour,
    // dark on the dark box under a light skin.
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &OverlayHost::styleToast);
    _toast->hide();

    _toastTimer = mds::Clock::instance().createTimer([this] { _toast->hide(); }, true);
    // The mask and the toast were created before the filter was installed, so the first placing
    // and stacking are done by hand below.
    window->installEventFilter(this);
    placeAll();
    restack();
}

OverlayHost::~OverlayHost()
{
    std::erase(liveHosts(), this);
    // A host deleted before its window must not leave a dangling pointer for of() to cast.
    if (_window)
        _window->setProperty(kHostProperty, QVariant());
}

OverlayHost *OverlayHost::of(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    const QWidget *top = widget->window();
    // A window without a host has no such property; the value is then a null pointer and the
    // result is nullptr.
    return qobject_cast<OverlayHost *>(top->property(kHostProperty).value<QObject *>());
}

OverlayHost *OverlayHost::current()
{
    const auto &hosts = liveHosts();
    return hosts.empty() ? nullptr : hosts.back();
}

void OverlayHost::insertEntry(QWidget *entry, Anchor anchor, QMargins margins)
{
    // Inserting an entry a second time changes nothing, not even its anchor or margins.
    if (!entry || hasEntry(entry))
        return;
    entry->setParent(_window);
    _entries.push_back(Entry{entry, anchor, margins});
    place(_entries.back());
    entry->show();
    // setParent already caused a restack through ChildAdded, but the entry was not in the list
    // then, so its layer order is settled here. The show() before it is needed because setParent
    // hides a widget.
    restack();
}

void OverlayHost::removeEntry(QWidget *entry)
{
    const auto it = std::find_if(_entries.begin(), _entries.end(), [entry](const Entry &e) { return e.widget == entry; });
    if (it == _entries.end())
        return;
    // Dropped from the list first, so no later placing or raising touches a widget that is about
    // to be deleted.
    _entries.erase(it);
    if (entry) {
        entry->hide();
        entry->deleteLater();
    }
}

bool OverlayHost::hasEntry(const QWidget *entry) const
{
    return std::any_of(_entries.begin(), _entries.end(), [entry](const Entry &e) { return e.widget == entry; });
}

void OverlayHost::relayoutEntry(QWidget *entry)
{
    for (const Entry &e : _entries) {
        if (e.widget == entry)
            place(e);
    }
}

void OverlayHost::styleToast()
{
    const LoadingStyle &style = SkinService::instance().loadingStyle();
    // HexArgb keeps the alpha channel: 0xCC000000 becomes "#cc000000".
    const QString sheet = QStringLiteral("QLabel#overlayToast { color: %1; background-color: %2; }")
                              .arg(QColor::fromRgba(style.toastText).name(QColor::HexArgb),
                                   QColor::fromRgba(style.toastBackground).name(QColor::HexArgb));
    // Setting a sheet makes Qt restyle the label, so an unchanged one is skipped.
    if (_toast->styleSheet() != sheet)
        _toast->setStyleSheet(sheet);
}

void OverlayHost::showToast(const QString &text, qint64 durationMs)
{
    _toast->setText(text);
    // The label's size depends on its text, so it is placed after the text is set.
    placeToast();
    _toast->show();
    restack();
    // A negative duration counts as 0.
    _toastTimer->start(std::max<qint64>(durationMs, 0));
}

void OverlayHost::hideToast()
{
    _toastTimer->stop();
    _toast->hide();
}

bool OverlayHost::toastVisible() const
{
    return _toast->isVisible();
}

QString OverlayHost::toastText() const
{
    return _toast->text();
}

void OverlayHost::setLoadingCount(int count)
{
    // A negative count is taken as 0, so it cannot hide a need that a later count reports.
    _loadingCount = std::max(count, 0);
    updateMask();
}

void OverlayHost::setOrderLoading(bool held)
{
    _orderLoading = held;
    updateMask();
}

void OverlayHost::updateMask()
{
    // Two independent reasons hold the mask: with the count back at 0 it stays up while an order
    // is loading, and the other way round.
    const bool show = _loadingCount > 0 || _orderLoading;
    // A mask already showing is left alone, so a count going from 1 to 2 does not restart the
    // entrance.
    if (show == _mask->isVisible())
        return;
    if (show) {
        _mask->setGeometry(_window->rect());
        // Started before show(), so the mask first appears at the beginning of its fade and not
        // with the last run's final value.
        static_cast<LoadingMask *>(_mask)->start(installedAnimation().get());
        _mask->show();
        restack();
        _mask->setFocus();
    } else {
        _mask->hide();
    }
}

void OverlayHost::setLoadingAnimation(std::shared_ptr<const LoadingAnimation> animation)
{
    // A mask on screen keeps the layer it was built with; the change shows at its next start.
    installedAnimation() = std::move(animation);
}

const LoadingAnimation *OverlayHost::loadingAnimation()
{
    return installedAnimation().get();
}

QVariantAnimation *OverlayHost::loadingController() const
{
    return static_cast<LoadingMask *>(_mask)->controller();
}

bool OverlayHost::loadingVisible() const
{
    return _mask->isVisible();
}

OverlayDialog *OverlayHost::openDialog(QWidget *content, bool dismissOnOutsideClick)
{
    auto *dialog = new OverlayDialog(content, dismissOnOutsideClick, _window);
    dialog->setGeometry(_window->rect());
    // Searched for when a dialog opens, because the navigator may join the window after the host
    // was made. The search repeats until one is found, and the connection is made only then, so
    // followPages is not connected again for each dialog.
    if (!_pages) {
        _pages = _window->findChild<Navigator *>();
        if (_pages)
            connect(_pages, &Navigator::topChanged, this, &OverlayHost::followPages);
    }
    // Ties the dialog to the page it was opened over. followPages leaves a dialog with route 0
    // alone.
    if (_pages && _pages->top())
        dialog->setPageRoute(_pages->top()->id);
    _dialogs.push_back(dialog);
    connect(dialog, &OverlayDialog::finished, this, [this, dialog] {
        // Entries whose dialog was destroyed without finishing are swept out at the same time.
        std::erase_if(_dialogs, [dialog](const QPointer<OverlayDialog> &d) { return !d || d == dialog; });
    });
    dialog->show();
    restack();
    // A key meant for the question must not press the page's button that had the focus (the
    // order button pressed a moment ago): the focus moves into the dialog unless its content
    // took it already.
    if (!dialog->isAncestorOf(QApplication::focusWidget()))
        dialog->setFocus(Qt::OtherFocusReason);
    return dialog;
}

void OverlayHost::followPages()
{
    if (!_pages)
        return;
    const Route *top = _pages->top();
    const auto &routes = _pages->routes();
    for (const auto &dialog : _dialogs) {
        if (!dialog || !dialog->isOpen() || dialog->pageRoute() == 0)
            continue;
        // A dialog stays with its page, as a route above it would: covered by a page pushed
        // later (the diagnostics page opened from the About box), back when that page pops.
        // A dialog whose page left the stack keeps showing.
        const bool pageKept = std::any_of(routes.begin(), routes.end(),
                                          [&](const auto &route) { return route->id == dialog->pageRoute(); });
        // A dialog opened on route 3 is hidden when route 5 is pushed and returns when 5 pops. If
        // route 3 is replaced, pageKept is false and the dialog stays visible.
        const bool covered = pageKept && top && top->id != dialog->pageRoute();
        dialog->setVisible(!covered);
    }
}

int OverlayHost::dialogCount() const
{
    // Counts open dialogs rather than visible ones, so a dialog hidden under a later page is
    // included.
    return int(std::count_if(_dialogs.begin(), _dialogs.end(),
                             [](const QPointer<OverlayDialog> &d) { return d && d->isOpen(); }));
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window) {
        switch (event->type()) {
        case QEvent::Resize:
            placeAll();
            break;
        case QEvent::ChildAdded:
            // A page added to the window after us would otherwise sit above the layers.
            if (!_restacking && static_cast<QChildEvent *>(event)->child()->isWidgetType())
                restack();
            break;
        default:
            break;
        }
    }
    // The window's events are only observed here and still reach the window.
    return QObject::eventFilter(watched, event);
}

void OverlayHost::restack()
{
    // While this is set, a ChildAdded event does not start a second pass inside this one.
    _restacking = true;
    // Each raise() goes above the ones before it, so the order of these calls is the stacking
    // order: entries, dialogs from oldest to newest, the mask over both, and the toast on top,
    // readable even while loading.
    for (const Entry &e : _entries) {
        if (e.widget)
            e.widget->raise();
    }
    for (const auto &dialog : _dialogs) {
        if (dialog)
            dialog->raise();
    }
    _mask->raise();
    _toast->raise();
    _restacking = false;
}

void OverlayHost::placeAll()
{
    for (const Entry &e : _entries)
        place(e);
    for (const auto &dialog : _dialogs) {
        if (dialog)
            dialog->setGeometry(_window->rect());
    }
    _mask->setGeometry(_window->rect());
    placeToast();
}

void OverlayHost::place(const Entry &entry)
{
    QWidget *w = entry.widget;
    if (!w)
        return;
    const QRect area = _window->rect().marginsRemoved(entry.margins);
    switch (entry.anchor) {
    case Anchor::fill:
        w->setGeometry(area);
        break;
    case Anchor::topEnd: {
        // The minimum size is applied last and wins, so an entry can be larger than the area when
        // the window is very small.
        const QSize size = w->sizeHint().boundedTo(area.size()).expandedTo(w->minimumSize());
        // QRect::right() is left + width - 1, hence the + 1: in an area 800 wide from 0, a
        // 200-pixel entry gets x = 799 - 200 + 1 = 600. The end side is the left one in a
        // right-to-left layout.
        const int x = _window->layoutDirection() == Qt::RightToLeft ? area.left() : area.right() - size.width() + 1;
        w->setGeometry(QRect(QPoint(x, area.top()), size));
        break;
    }
    case Anchor::center: {
        const QSize size = w->sizeHint().boundedTo(area.size());
        w->setGeometry(QRect(QPoint(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2), size));
        break;
    }
    }
}

void OverlayHost::placeToast()
{
    const QRect area = _window->rect();
    // In a window 900 pixels wide the text wraps at 600. The limit has to be set before
    // adjustSize(), which works out the wrapped height from it.
    const int maxWidth = std::max(area.width() * 2 / 3, 1);
    _toast->setMaximumWidth(maxWidth);
    _toast->adjustSize();
    const QSize size = _toast->size().boundedTo(area.size());
    _toast->setGeometry(QRect(QPoint(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2), size));
}

OverlayDialog::OverlayDialog(QWidget *content, bool dismissOnOutsideClick, QWidget *window)
    : QWidget(window), _content(content), _dismissOnOutsideClick(dismissOnOutsideClick)
{
    setObjectName(QStringLiteral("overlayDialog"));
    // The dialog becomes the content's parent, so the content is deleted along with it.
    // Reparenting hides the content, hence the show() below.
    content->setParent(this);
    content->adjustSize();
    content->show();
    setFocusPolicy(Qt::StrongFocus);
}

OverlayDialog *OverlayDialog::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<OverlayDialog *>(const_cast<QWidget *>(w)))
            return dialog;
    }
    return nullptr;
}

void OverlayDialog::done(int result)
{
    if (!_open)
        return;
    // Cleared before the signal, so a slot that calls done() again returns at once and
    // dialogCount() no longer includes this dialog.
    _open = false;
    hide();
    emit finished(result);
    // Deferred, because done() may be running inside a slot of the dialog's own content.
    deleteLater();
}

void OverlayDialog::setPlacement(Placement placement)
{
    _placement = placement;
    placeContent();
}

void OverlayDialog::setBarrierColor(QColor color)
{
    _barrier = color;
    update();
}

void OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), _barrier);
}

void OverlayDialog::mousePressEvent(QMouseEvent *event)
{
    // Accepted so that the press does not travel on to the window under the dialog.
    event->accept();
}

void OverlayDialog::mouseReleaseEvent(QMouseEvent *event)
{
    // Clicks that reach the backdrop are outside the content; the content takes its own.
    event->accept();
    // Events the content ignores also arrive here, so the position is checked as well. It is the
    // place of release that counts, and dismissal reports result 0.
    if (_dismissOnOutsideClick && !_content->geometry().contains(event->position().toPoint()))
        done(0);
}

bool OverlayDialog::focusNextPrevChild(bool next)
{
    // Keeps Tab inside the dialog: the chain holds only its own descendants that are shown,
    // enabled and accept Tab focus.
    QList<QWidget *> chain;
    for (QWidget *w : findChildren<QWidget *>())
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain << w;
    // With nothing to focus, the dialog itself keeps the focus instead of passing it to the page.
    if (chain.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype n = chain.size();
    // Wraps at both ends: with n = 3, forward from 2 gives 3 % 3 = 0 and back from 0 gives (0 + 2)
    // % 3 = 2. When the focus is outside the chain (at is -1), it enters at the first or the last
    // widget.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OverlayDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void OverlayDialog::placeContent()
{
    if (_placement == Placement::fill) {
        _content->setGeometry(rect());
        return;
    }
    if (_placement == Placement::bottom) {
        // Content taller than the dialog is cut to the dialog's height, so its top edge never goes
        // above 0.
        const int h = std::min(_content->sizeHint().height(), height());
        _content->setGeometry(QRect(0, height() - h, width(), h));
        return;
    }
    if (_content->property(kMovedProperty).toBool()) {
        // Keep a moved dialog inside the window.
        QRect g = _content->geometry();
        // Content 300 wide in a dialog 800 wide may have its left edge from 0 to 500. The inner
        // max keeps the range valid when the content is wider than the dialog, and the left edge
        // is then 0.
        g.moveLeft(std::clamp(g.left(), 0, std::max(0, width() - g.width())));
        g.moveTop(std::clamp(g.top(), 0, std::max(0, height() - g.height())));
        _content->setGeometry(g);
        return;
    }
    // The dialog's size is applied last, so content may end up below its minimum size hint but
    // never larger than the dialog by this calculation.
    const QSize size = _content->sizeHint().expandedTo(_content->minimumSizeHint()).boundedTo(this->size());
    _content->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}
