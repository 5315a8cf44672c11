/*
 * Builds modal alerts and a bottom list sheet and opens them on the OverlayHost found for a
 * context widget. An opener creates the body, hands it to openDialog and then sets the barrier
 * colour and, where needed, the placement. The body reports a choice through a callback or signal
 * that ends in done() on the dialog. Results reach the caller from the finished signal, except
 * that the static alert runs its confirm action from the button itself. The movable alert adds a
 * layer that measures the message and computes the geometry for the window. The coroutine versions
 * open the same dialogs and wait for finished.
 */
#include "ui/alert_dialog.h"

#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "ui/common_hover_button.h"
#include "ui/custom_images.h"
#include "ui/overlay_host.h"
#include "ui/position_changeable_by_dragging_widget.h"
#include "state/app_images.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

constexpr double kMovableButtonHeight = 36;

// Called from the paint events, so a changed theme shows at the next repaint without rebuilding
// the dialog.
QColor dialogBackground()
{
    return QColor::fromRgba(QtTheme::instance().theme().controls[ControlColor::dialogBg]);
}

// The result can be null, and each opener checks it before creating any widget.
OverlayHost *hostFor(QWidget *context)
{
    return context ? OverlayHost::of(context) : OverlayHost::current();
}

// Holds the draggable body of one movable alert over the whole window. The body's size and
// start place depend on the window size, so a new size builds a new draggable layer at the
// newly computed place (the offsets of the old one are dropped).
class MovableAlertLayer final : public QWidget
{
public:
    MovableAlertLayer(QString message, MovableAlertParams params, QWidget *parent)
        : QWidget(parent), _message(std::move(message)), _params(std::move(params))
    {
        setObjectName(QStringLiteral("movableAlertLayer"));
    }

    // Receives DialogUtilDesktop::confirmed or cancelled. The opener sets it once the dialog
    // exists; until then a button press has no effect.
    std::function<void(int)> onClose;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // A rebuild throws away the body and the place the user dragged it to, so an unchanged
        // size must not cause one. _builtFor starts as an invalid size, which lets the first real
        // size through.
        if (size() == _builtFor)
            return;
        _builtFor = size();
        rebuild();
    }

private:
    void rebuild()
    {
        // The old layer lives on until control returns to the event loop. The new one is created
        // later under the same parent and so is stacked above it.
        if (_draggable)
            _draggable->deleteLater();
        const double w = width();
        const double h = height();
        // Measuring and compute() must use the same window width; otherwise the text plus the icon
        // space could be wider than the body.
        const QSizeF text = MovableAlertDialog::measure(_message, _params.contentAlign,
                                                        MovableAlertGeometry::maxTextWidth(w));
        const MovableAlertGeometry geometry = MovableAlertGeometry::compute(w, h, text, _params.onlySingle);
        auto *body = new MovableAlertDialog(_message, _params, geometry, text);
        connect(body, &MovableAlertDialog::accepted, this, [this] { close(DialogUtilDesktop::confirmed); });
        connect(body, &MovableAlertDialog::rejected, this, [this] { close(DialogUtilDesktop::cancelled); });
        PositionChangeableByDraggingWidget::Options options;
        options.child = body;
        // The geometry is fractional while the child takes whole pixels, so both sizes go to the
        // nearest one: 212.5 becomes 213.
        options.childWidth = int(std::lround(geometry.width));
        options.childHeight = int(std::lround(geometry.height));
        options.initialStart = geometry.start;
        options.initialTop = geometry.top;
        options.dimColor = QColor(0, 0, 0, 77);  // black at 30 %
        options.onOutsideTap = [](bool) {};     // a tap beside the alert does nothing
        _draggable = new PositionChangeableByDraggingWidget(std::move(options), this);
        _draggable->setGeometry(rect());
        _draggable->show();
    }

    void close(int result)
    {
        if (onClose)
            onClose(result);
    }

    QString _message;
    MovableAlertParams _params;
    // The size the current draggable layer was computed for.
    QSize _builtFor;
    // Turns null if the layer is destroyed elsewhere, so rebuild() never touches a dangling
    // pointer.
    QPointer<PositionChangeableByDraggingWidget> _draggable;
};

// The rows and the cancel button of the bottom list sheet, painted at their fractional sizes.
class BottomListSheet final : public QWidget
{
public:
    BottomListSheet(QStringList items, std::vector<std::optional<TextStyle>> styles, QWidget *parent = nullptr)
        : QWidget(parent), _items(std::move(items)), _styles(std::move(styles))
    {
        setObjectName(QStringLiteral("bottomListSheet"));
    }

    // Gets the text of the chosen row, or nothing for the cancel button. Rows with equal texts
    // give equal results.
    std::function<void(std::optional<QString>)> onChoice;

    QSize sizeHint() const override
    {
        // Rounded up so that a fractional total height is not cut off at the edge.
        return {400, int(std::ceil(CustomBottomDialog::sheetHeight(int(_items.size())) + CustomBottomDialog::kBottomMargin))};
    }

    // Rows repeat at a pitch of row height plus divider, counted from top(). Painting and hit
    // testing both use this rectangle, which keeps what is seen and what is clicked in step; the
    // divider strip belongs to no row.
    QRectF rowRect(int row) const
    {
        return {CustomBottomDialog::kSideMargin, top() + row * (CustomBottomDialog::kRowHeight + CustomBottomDialog::kDivider),
                width() - 2 * CustomBottomDialog::kSideMargin, CustomBottomDialog::kRowHeight};
    }
    QRectF cancelRect() const
    {
        return {CustomBottomDialog::kSideMargin,
                top() + CustomBottomDialog::listHeight(int(_items.size())) + CustomBottomDialog::kSpacer,
                width() - 2 * CustomBottomDialog::kSideMargin, CustomBottomDialog::kRowHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The theme is read at every paint, so an open sheet takes on new colours when it is
        // repainted.
        const DesktopTheme &theme = QtTheme::instance().theme();
        const RavlenTextStyles styles(theme.tokens);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int count = int(_items.size());
        for (int i = 0; i < count; ++i) {
            const QRectF row = rowRect(i);
            // Only the outer corners of the list are rounded. With a single item the row is first
            // and last at once and gets all four.
            const double topRadius = i == 0 ? 10 : 0;
            const double bottomRadius = i == count - 1 ? 10 : 0;
            painter.fillPath(roundedPath(row, topRadius, bottomRadius), QColor::fromRgba(theme.cardColor));
            // No divider follows the last row, in line with the count - 1 dividers in
            // listHeight().
            if (i < count - 1)
                painter.fillRect(QRectF(row.left(), row.bottom(), row.width(), CustomBottomDialog::kDivider),
                                 QColor::fromRgba(theme.dividerColor));
            // The style list may be shorter than the item list or hold empty entries; such rows
            // fall back to the action style at size 18.
            const std::size_t at = std::size_t(i);
            const TextStyle style = at < _styles.size() && _styles[at] ? *_styles[at] : styles.action(18);
            painter.setFont(style.toFont());
            // The font carries no colour, so the pen is set separately. A style without a colour
            // takes the primary text token.
            painter.setPen(QColor::fromRgba(style.color.value_or(theme.tokens[ThemeColor::primaryText])));
            painter.drawText(row, int(Qt::AlignCenter), _items.at(i));
        }
        const QRectF cancel = cancelRect();
        painter.fillPath(roundedPath(cancel, 10, 10), QColor::fromRgba(theme.dividerColor));
        const TextStyle cancelStyle = styles.action(18).withFamily(QStringLiteral("Inter_Medium"));
        painter.setFont(cancelStyle.toFont());
        painter.setPen(QColor::fromRgba(cancelStyle.color.value_or(theme.tokens[ThemeColor::primaryText])));
        painter.drawText(cancel, int(Qt::AlignCenter), translate(QStringLiteral("cancel")));
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The position at release decides, and the first row containing it ends the search. A
        // release on a divider, on the side margins or in the gap above the cancel button chooses
        // nothing.
        const QPointF p = event->position();
        for (int i = 0; i < _items.size(); ++i) {
            if (rowRect(i).contains(p)) {
                choose(_items.at(i));
                return;
            }
        }
        if (cancelRect().contains(p))
            choose(std::nullopt);
    }
    // QWidget ignores presses by default. Accepting this one keeps it from passing on to the
    // parent and makes the matching release arrive here.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    // The content hangs from the bottom edge, so spare height ends up above it. At the hinted
    // height the rounding leaves less than one pixel there.
    double top() const { return height() - CustomBottomDialog::kBottomMargin - CustomBottomDialog::sheetHeight(int(_items.size())); }

    // Runs clockwise from the left end of the top-left corner. Qt counts arc angles
    // counter-clockwise from three o'clock, hence the negative sweeps: 180 with -90 leads from the
    // left side to the top. Each arc lies in a square of twice its radius; a radius of 0 adds no
    // arc and leaves a square corner. closeSubpath() draws the left edge.
    static QPainterPath roundedPath(const QRectF &r, double topRadius, double bottomRadius)
    {
        QPainterPath path;
        path.moveTo(r.left(), r.top() + topRadius);
        path.arcTo(QRectF(r.left(), r.top(), 2 * topRadius, 2 * topRadius), 180, -90);
        path.lineTo(r.right() - topRadius, r.top());
        path.arcTo(QRectF(r.right() - 2 * topRadius, r.top(), 2 * topRadius, 2 * topRadius), 90, -90);
        path.lineTo(r.right(), r.bottom() - bottomRadius);
        path.arcTo(QRectF(r.right() - 2 * bottomRadius, r.bottom() - 2 * bottomRadius, 2 * bottomRadius, 2 * bottomRadius), 0, -90);
        path.lineTo(r.left() + bottomRadius, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottomRadius, 2 * bottomRadius, 2 * bottomRadius), 270, -90);
        path.closeSubpath();
        return path;
    }

    void choose(std::optional<QString> choice)
    {
        if (onChoice)
            onChoice(std::move(choice));
    }

    QStringList _items;
    std::vector<std::optional<TextStyle>> _styles;
};

} // namespace

MovableAlertGeometry MovableAlertGeometry::compute(double windowWidth, double windowHeight, QSizeF text, bool single)
{
    MovableAlertGeometry g;
    // Leaves 15 px on each side, and 0 instead of a negative width in a window narrower than 30.
    const double maxWidth = std::max(windowWidth - 30, 0.0);
    const int buttons = single ? 1 : 2;
    // The wider of the icon-and-text row and the button row decides, but the window limit is
    // applied last and wins. In a 400 px window the body is at most 370 wide, even if the buttons
    // ask for more.
    g.width = std::min(maxWidth, std::max(kIconAndGaps + text.width(), buttons * kButtonWidth + 16));
    // At least 30 high, the height of the icon, unless the window has less room left after the
    // margins and kChrome. Text taller than the box is scrolled inside it.
    g.textBoxHeight = std::min(std::max(text.height(), 30.0), std::max(windowHeight - 30 - kChrome, 0.0));
    g.height = kChrome + g.textBoxHeight;
    g.start = (windowWidth - g.width) / 2;
    // Sits 20 px above the middle but never nearer than 15 to the top edge. In a 600 px window a
    // body of 200 starts at 200 - 20 = 180, and one of 560 would start at 20 - 20 = 0 and is moved
    // to 15.
    g.top = std::max((windowHeight - g.height) / 2 - 20, 15.0);
    return g;
}

// The counterpart of the width limit in compute(): text of this width plus kIconAndGaps fills the
// widest body exactly. Change the 30 in both places together.
double MovableAlertGeometry::maxTextWidth(double windowWidth)
{
    return std::max(std::max(windowWidth - 30, 0.0) - kIconAndGaps, 0.0);
}

// Used for measuring and for the label alike; with two different fonts the text would wrap
// differently from the size reserved for it. If the theme sets no displaySmall style, only the
// family is set here.
TextStyle MovableAlertDialog::messageStyle()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    return theme.primaryTextTheme[int(TextRole::displaySmall)].value_or(TextStyle{}).withFamily(QStringLiteral("Roboto_Medium"));
}

QSizeF MovableAlertDialog::measure(const QString &message, Qt::Alignment alignment, double maxWidth)
{
    const QFontMetricsF metrics(messageStyle().toFont());
    // The height of 1e6 is practically unlimited, so the result is the full height of the wrapped
    // text.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, maxWidth, 1e6), int(alignment | Qt::TextWordWrap), message);
    // Word wrap does not split a long word, which can make the bounds wider than the limit, so the
    // width is capped.
    return {std::min(bounds.width(), maxWidth), bounds.height()};
}

// The geometry and text size must come from the same message and window as the body, since the
// constructor lays out by them and measures nothing itself.
MovableAlertDialog::MovableAlertDialog(const QString &message, const MovableAlertParams &params,
                                       const MovableAlertGeometry &geometry, QSizeF text, QWidget *parent)
    : QWidget(parent), _message(message)
{
    setObjectName(QStringLiteral("movableAlertDialog"));
    const TextStyle style = messageStyle();
    const DesktopTheme &theme = QtTheme::instance().theme();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The fixed parts around the text box are 25 above, 13 below and the 36 px button row. The
    // stretch at the end takes up the height left over.
    column->addSpacing(25);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("alertTextBox"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the width of the viewport, which lets the stretches on both sides centre
    // the icon and text. When the label's minimum height exceeds the box, the area scrolls
    // vertically.
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(int(std::lround(geometry.textBoxHeight)));
    // Lets the background filled in by paintEvent() show through the scroll area and its content.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    // An image named by the caller wins. Otherwise the one-button alert shows the warning icon and
    // the two-button alert the question icon.
    const QString icon = params.flagImageName.value_or(params.onlySingle ? DesktopImages::alertWarningIcon()
                                                                          : DesktopImages::alertAskIcon());
    auto *flag = new CustomWlImage(icon, QSize(30, 30), content);
    flag->setObjectName(QStringLiteral("alertIcon"));
    flag->setMirrorInRightToLeft(true);
    row->addWidget(flag, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    auto *label = new QLabel(message, content);
    label->setObjectName(QStringLiteral("alertMessage"));
    // Messages carry servers' words too (a refusal's text): shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style.toFont());
    label->setAlignment(params.contentAlign | Qt::AlignVCenter);
    // toFont() passes on no colour, so the text colour goes through the palette.
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, QColor::fromRgba(style.color.value_or(theme.tokens[ThemeColor::primaryText])));
    label->setPalette(labelPalette);
    // Rounding down could make the label narrower than the measured text and push a word onto an
    // extra line, so 120.3 becomes 121.
    label->setFixedWidth(int(std::ceil(text.width())));
    label->setMinimumHeight(int(std::ceil(text.height())));
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll);
    column->addSpacing(13);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    // The buttons are children of the dialog and are deleted with it. The lambda captures locals
    // by reference and must not outlive the constructor. Without a style of its own a button takes
    // the message style.
    auto makeButton = [&](const QString &title, const char *name, const std::optional<TextStyle> &buttonStyle) {
        CommonHoverButton::Options options;
        options.title = title;
        options.width = int(MovableAlertGeometry::kButtonWidth);
        options.height = int(kMovableButtonHeight);
        options.textStyle = buttonStyle.value_or(style);
        auto *button = new CommonHoverButton(std::move(options), this);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    // Unless the caller gives a text, the confirming button reads "ok" when it stands alone and
    // "yes" beside a second button, both put through upperEngLan().
    const QString leftText = params.leftText.value_or(
        LanguageUtils::upperEngLan(params.onlySingle ? QStringLiteral("ok") : QStringLiteral("yes")));
    // The one-button form ignores rightText and has no button that emits rejected. Only this form
    // uses singleTitleStyle.
    if (params.onlySingle) {
        auto *ok = makeButton(leftText, "alertOk", params.singleTitleStyle);
        buttons->addStretch(1);
        buttons->addWidget(ok);
        buttons->addStretch(1);
        connect(ok, &QPushButton::clicked, this, &MovableAlertDialog::accepted);
    } else {
        // Two equal halves: the confirming button at the end of the first, 8 px from the middle,
        // the cancelling one at the start of the second.
        auto *ok = makeButton(leftText, "alertOk", std::nullopt);
        auto *no = makeButton(params.rightText.value_or(LanguageUtils::upperEngLan(QStringLiteral("no"))), "alertCancel",
                              std::nullopt);
        buttons->addStretch(1);
        buttons->addWidget(ok);
        buttons->addSpacing(16);
        buttons->addWidget(no);
        buttons->addStretch(1);
        connect(ok, &QPushButton::clicked, this, &MovableAlertDialog::accepted);
        connect(no, &QPushButton::clicked, this, &MovableAlertDialog::rejected);
    }
    column->addLayout(buttons);
    column->addStretch(1);
}

void MovableAlertDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), dialogBackground());
}

OverlayDialog *MovableAlertDialog::show(QWidget *context, Options options)
{
    MovableAlertParams params;
    // An empty button text leaves the parameter unset, so the constructor chooses the default
    // word; passing the empty string on would give a blank button.
    params.onlySingle = !options.withCancel;
    if (!options.okText.isEmpty())
        params.leftText = options.okText;
    if (!options.cancelText.isEmpty())
        params.rightText = options.cancelText;
    params.okCallBack = std::move(options.onOk);
    params.cancelCallBack = std::move(options.onCancel);
    params.barrierDismissible = options.dismissOnOutsideClick;
    return DialogUtilDesktop::openMovableAlertInfoDialog(context, options.message, std::move(params));
}

OverlayDialog *DialogUtilDesktop::openMovableAlertInfoDialog(QWidget *context, const QString &message,
                                                             MovableAlertParams params)
{
    // With the alert switched off the question counts as confirmed: the OK callback runs before
    // this function returns. A null result therefore does not mean that nothing was done.
    if (!params.showAlert) {
        if (params.okCallBack)
            params.okCallBack();
        return nullptr;
    }
    // Without a host neither callback runs.
    OverlayHost *host = hostFor(context);
    if (!host)
        return nullptr;
    // The callbacks and the dismiss flag are taken out first, because params is moved into the
    // layer below.
    auto onOk = std::move(params.okCallBack);
    auto onCancel = std::move(params.cancelCallBack);
    const bool dismissible = params.barrierDismissible;
    auto *layer = new MovableAlertLayer(message, std::move(params), host->window());
    // The layer derives the geometry from its own size, so it starts at the window's size, and the
    // fill placement below makes it cover the window.
    layer->resize(host->window()->size());
    OverlayDialog *dialog = host->openDialog(layer, dismissible);
    dialog->setPlacement(OverlayDialog::Placement::fill);
    // The draggable layer already dims the window with its own 30 % black; a coloured barrier
    // would darken it twice.
    dialog->setBarrierColor(Qt::transparent);
    // The layer may still report a result when the dialog is gone; the guarded pointer turns that
    // into nothing.
    layer->onClose = [dialog = QPointer<OverlayDialog>(dialog)](int result) {
        if (dialog)
            dialog->done(result);
    };
    // The dialog is also the context object, so the connection and the stored callbacks go away
    // with it. A result other than confirmed or cancelled calls neither callback.
    QObject::connect(dialog, &OverlayDialog::finished, dialog,
                     [onOk = std::move(onOk), onCancel = std::move(onCancel)](int result) {
                         if (result == confirmed && onOk)
                             onOk();
                         else if (result == cancelled && onCancel)
                             onCancel();
                     });
    return dialog;
}

// Message and parameters are taken by value because a coroutine keeps its own copies, whereas a
// reference could dangle across the wait.
QCoro::Task<> DialogUtilDesktop::showMovableAlertInfoDialog(QWidget *context, QString message, MovableAlertParams params)
{
    QPointer<OverlayDialog> dialog = openMovableAlertInfoDialog(context, message, std::move(params));
    // With no dialog, or one already closed, finished would not come any more, so the wait is
    // skipped.
    if (!dialog || !dialog->isOpen())
        co_return;
    auto closed = qCoro(dialog.data(), &OverlayDialog::finished);
    co_await closed;
}

OverlayDialog *DialogUtilDesktop::showStaticAlertInfoDialog(QWidget *context, const QString &message,
                                                            std::function<void()> onConfirm, const QString &title)
{
    OverlayHost *host = hostFor(context);
    if (!host)
        return nullptr;
    // The window width is read once, at opening, and fixes the width of the body; a later resize
    // does not change it. The confirm action goes to the body, so closing through the barrier does
    // not run it.
    auto *body = new CustomAlertDialogDesktop(title, message, LanguageUtils::upperEngLan(QStringLiteral("yes")),
                                              LanguageUtils::upperEngLan(QStringLiteral("no")), false, std::move(onConfirm),
                                              host->window()->width());
    OverlayDialog *dialog = host->openDialog(body, true);
    dialog->setBarrierColor(QColor::fromRgba(QtTheme::instance().tokens()[ThemeColor::dialogBarrier]));
    // The plain pointer is enough here: the dialog is the context object, and the connection ends
    // when it is destroyed.
    QObject::connect(body, &CustomAlertDialogDesktop::closeRequested, dialog, [dialog](int result) { dialog->done(result); });
    return dialog;
}

CustomAlertDialogDesktop::CustomAlertDialogDesktop(const QString &title, const QString &message, const QString &leftText,
                                                   const QString &rightText, bool single, std::function<void()> onConfirm,
                                                   double screenWidth, QWidget *parent)
    : QWidget(parent), _title(title)
{
    setObjectName(QStringLiteral("customAlertDialog"));
    // Content is at most 500 wide and otherwise 75 less than the window.
    const double contentWidth = std::min(screenWidth - 75, 500.0);
    const DesktopTheme &theme = QtTheme::instance().theme();
    const TextStyle display = theme.primaryTextTheme[int(TextRole::displaySmall)].value_or(TextStyle{});
    const TextStyle regular = display.withFamily(QStringLiteral("Roboto_Regular"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(15, 18, 15, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *icon = new CustomWlImage(single ? DesktopImages::alertWarningIcon() : DesktopImages::alertAskIcon(),
                                   QSize(32, 32), this);
    icon->setMirrorInRightToLeft(true);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *label = new QLabel(message, this);
    label->setObjectName(QStringLiteral("alertMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(regular.toFont());
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, QColor::fromRgba(regular.color.value_or(theme.tokens[ThemeColor::primaryText])));
    label->setPalette(labelPalette);
    // The label takes the width left by the icon and wraps within it.
    row->addWidget(label, 1);
    column->addLayout(row);
    column->addSpacing(16);

    auto makeButton = [&](const QString &text, const char *name, const TextStyle &style) {
        CommonHoverButton::Options options;
        options.title = text;
        options.width = 104;
        options.height = 36;
        options.textStyle = style;
        options.normalColor = QColor::fromRgba(theme.controls[ControlColor::grayButtonBg]);
        options.hoverColor = QColor::fromRgba(theme.controls[ControlColor::primaryButtonBg]);
        auto *button = new CommonHoverButton(std::move(options), this);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    // A lone button uses Roboto_Regular like the message, while a pair keeps the family of the
    // theme's display style.
    auto *ok = makeButton(leftText, "alertOk", single ? regular : display);
    // The close request is emitted before the action runs, so done() has already been called on
    // the dialog when onConfirm begins.
    connect(ok, &QPushButton::clicked, this, [this, onConfirm = std::move(onConfirm)] {
        emit closeRequested(DialogUtilDesktop::confirmed);
        if (onConfirm)
            onConfirm();
    });
    buttons->addStretch(1);
    buttons->addWidget(ok);
    if (!single) {
        buttons->addSpacing(30);
        auto *no = makeButton(rightText, "alertCancel", display);
        connect(no, &QPushButton::clicked, this, [this] { emit closeRequested(DialogUtilDesktop::cancelled); });
        buttons->addWidget(no);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addSpacing(18);
    // The 30 added are the side margins of 15 each. A window of 1000 gives 500 + 30 = 530, one of
    // 400 gives 325 + 30 = 355, and one under 75 gives 30 instead of a negative width.
    setFixedWidth(int(std::max(contentWidth, 0.0)) + 30);
}

void CustomAlertDialogDesktop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), dialogBackground());
}

// Dividers lie only between rows: three items take three rows and two dividers. Without the check
// an empty list would count minus one divider and get a negative height.
double CustomBottomDialog::listHeight(int count)
{
    if (count <= 0)
        return 0;
    return count * kRowHeight + (count - 1) * kDivider;
}

// onResult runs once the dialog finishes, however it was closed. Cancel and a tap on the barrier
// both give an empty result, so the caller cannot tell them apart.
OverlayDialog *CustomBottomDialog::openCustomBottomListDialog(QWidget *context, const QStringList &items,
                                                             std::function<void(std::optional<QString>)> onResult,
                                                             const std::vector<std::optional<TextStyle>> &textStyles)
{
    OverlayHost *host = hostFor(context);
    if (!host)
        return nullptr;
    auto *sheet = new BottomListSheet(items, textStyles);
    OverlayDialog *dialog = host->openDialog(sheet, true);
    dialog->setPlacement(OverlayDialog::Placement::bottom);
    dialog->setBarrierColor(Qt::transparent);
    // Shared by the two lambdas below, which both outlive this function. It stays empty unless a
    // row is chosen.
    auto result = std::make_shared<std::optional<QString>>();
    // The choice must be stored before done(), since the finished handler reads it. Cancel closes
    // with confirmed as well; the handler ignores the code and looks only at the stored value.
    sheet->onChoice = [dialog = QPointer<OverlayDialog>(dialog), result](std::optional<QString> choice) {
        *result = std::move(choice);
        if (dialog)
            dialog->done(DialogUtilDesktop::confirmed);
    };
    QObject::connect(dialog, &OverlayDialog::finished, dialog, [result, onResult = std::move(onResult)](int) {
        if (onResult)
            onResult(*result);
    });
    return dialog;
}

QCoro::Task<std::optional<QString>> CustomBottomDialog::showCustomBottomListDialog(
    QWidget *context, QStringList items, std::vector<std::optional<TextStyle>> textStyles)
{
    // Shared ownership keeps the value alive for the callback held by the dialog, even if the
    // coroutine ends first.
    auto result = std::make_shared<std::optional<QString>>();
    QPointer<OverlayDialog> dialog = openCustomBottomListDialog(
        context, items, [result](std::optional<QString> choice) { *result = std::move(choice); }, textStyles);
    if (!dialog || !dialog->isOpen())
        co_return std::nullopt;
    // The opener connected its finished handler before this wait begins, so the choice is already
    // stored when the coroutine resumes and reads it.
    auto closed = qCoro(dialog.data(), &OverlayDialog::finished);
    co_await closed;
    co_return *result;
}
