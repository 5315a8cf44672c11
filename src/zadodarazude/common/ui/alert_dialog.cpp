/*
 * Builds the alert's widgets, hosts them in an overlay dialog and reports the choice through
 * callbacks. The buttons emit accepted or rejected, show turns these into result 1 or 0 on the
 * overlay dialog, and its finished signal runs the matching callback. Dragging is separate: an
 * event filter on the header strip moves the whole widget within its parent.
 */
#include "common/ui/alert_dialog.h"

#include "common/languages/message_tables.h"
#include "common/ui/overlay_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

MovableAlertDialog::MovableAlertDialog(const Options &options, QWidget *parent)
    : QWidget(parent), _header(new QWidget(this)), _message(new QLabel(options.message, this))
{
    setObjectName(QStringLiteral("movableAlertDialog"));
    setMinimumWidth(320);
    _header->setFixedHeight(24);
    _header->setCursor(Qt::SizeAllCursor);
    // The header is a plain QWidget, so its mouse events reach the drag code only through this
    // filter.
    _header->installEventFilter(this);
    _message->setWordWrap(true);
    _message->setObjectName(QStringLiteral("alertMessage"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    if (options.withCancel) {
        auto *no = new QPushButton(options.cancelText.isEmpty() ? translate(QStringLiteral("no")) : options.cancelText, this);
        no->setObjectName(QStringLiteral("alertCancel"));
        buttons->addWidget(no);
        connect(no, &QPushButton::clicked, this, &MovableAlertDialog::rejected);
    }
    // The default caption follows the button count: "yes" beside a cancel button, "ok" when alone.
    const QString okDefault = translate(options.withCancel ? QStringLiteral("yes") : QStringLiteral("ok"));
    auto *ok = new QPushButton(options.okText.isEmpty() ? okDefault : options.okText, this);
    ok->setObjectName(QStringLiteral("alertOk"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &MovableAlertDialog::accepted);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->addWidget(_header);
    layout->addWidget(_message);
    layout->addLayout(buttons);
}

QString MovableAlertDialog::message() const
{
    return _message->text();
}

// Returns at once; the answer arrives later through the callbacks. The constructor must read
// options before the callbacks are moved out of it below.
OverlayDialog *MovableAlertDialog::show(QWidget *context, Options options)
{
    OverlayHost *host = context ? OverlayHost::of(context) : OverlayHost::current();
    if (!host)
        return nullptr;
    auto *alert = new MovableAlertDialog(options);
    OverlayDialog *dialog = host->openDialog(alert, options.dismissOnOutsideClick);
    connect(alert, &MovableAlertDialog::accepted, dialog, [dialog] { dialog->done(1); });
    connect(alert, &MovableAlertDialog::rejected, dialog, [dialog] { dialog->done(0); });
    connect(dialog, &OverlayDialog::finished, dialog,
            [onOk = std::move(options.onOk), onCancel = std::move(options.onCancel)](int result) {
                // A result other than 1 or 0 runs neither callback, and an unset callback is
                // skipped because calling an empty std::function throws.
                if (result == 1 && onOk)
                    onOk();
                else if (result == 0 && onCancel)
                    onCancel();
            });
    return dialog;
}

bool MovableAlertDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _header)
        return QWidget::eventFilter(watched, event);
    // Only the mouse cases below may treat the event as a mouse event.
    QMouseEvent *mouse = nullptr;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)
        mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            _dragging = true;
            // Global cursor position minus the widget's position in its parent, so subtracting it
            // from a later cursor position gives parent coordinates directly. With the widget at x
            // 100 and a press at 500 the offset is 400; moving to 520 puts the widget at 120.
            _pressOffset = mouse->globalPosition().toPoint() - pos();
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (_dragging && parentWidget()) {
            QPoint to = mouse->globalPosition().toPoint() - _pressOffset;
            const QRect area = parentWidget()->rect();
            // The inner max keeps the upper bound from going below 0, which std::clamp requires. A
            // 320-wide alert in a 300-wide parent is held at x 0.
            to.setX(std::clamp(to.x(), 0, std::max(0, area.width() - width())));
            to.setY(std::clamp(to.y(), 0, std::max(0, area.height() - height())));
            move(to);
            setProperty("ravlenOverlayMoved", true);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Release of any button ends the drag, and the event still goes on to the base class.
        _dragging = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MovableAlertDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().window());
    // Draws the background itself, leaving the area outside the rounded corners unpainted.
    painter.drawRoundedRect(rect(), 6, 6);
}
