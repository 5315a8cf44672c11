/*
 * Asks for a certificate password in two settings: a fixed-size dialog body with cancel and
 * confirm, and a bare field that reports edits as they happen. Both are built round the same row,
 * whose line edit is the one place the typed text is kept; the eye button changes how that text is
 * shown, not the text. The dialog reads the field at the moment of confirming, while the bare
 * field pushes each change to a callback and holds that callback back during updates made by code.
 */
#include "business/sign/cert/certificate_check_dialog.h"

#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// QLineEdit cuts longer text to this length whether it is typed, pasted or set by code: 60 pasted
// characters leave the first 50.
constexpr int kMaxPasswordLength = 50;
}

CertIconButton::CertIconButton(Shape shape, QWidget *parent) : QAbstractButton(parent), _shape(shape)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(24, 24);
    // Without focus of its own, a click on the eye leaves the cursor in the password field, so
    // typing can go on.
    setFocusPolicy(Qt::NoFocus);
}

void CertIconButton::setShape(Shape shape)
{
    _shape = shape;
    // Qt knows nothing of _shape, so the repaint has to be asked for or the old icon would stay on
    // screen.
    update();
}

void CertIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = _shape == Shape::close
                              ? (underMouse() ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText))
                              : palette().color(QPalette::Highlight);
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    // For the 24 by 24 button this gives a box from 5 to 19 on both axes, with its centre at 12,
    // 12.
    const QRectF box = QRectF(rect()).adjusted(5, 5, -5, -5);
    if (_shape == Shape::close) {
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
        return;
    }
    QPainterPath eye;
    const QPointF left(box.left(), box.center().y());
    const QPointF right(box.right(), box.center().y());
    eye.moveTo(left);
    // A quadratic curve reaches halfway to its control point. With that point at y = 3 the upper
    // lid peaks at 7.5, and the lower one, pulled towards 21, ends at 16.5, so both lids stay
    // inside the box.
    eye.quadTo(QPointF(box.center().x(), box.top() - 2), right);
    eye.quadTo(QPointF(box.center().x(), box.bottom() + 2), left);
    painter.drawPath(eye);
    painter.drawEllipse(box.center(), 2.2, 2.2);
    // The slash marks hidden text; the rest of the eye is the same in both states.
    if (_shape == Shape::eyeClosed)
        painter.drawLine(box.bottomLeft(), box.topRight());
}

CertPasswordRow::CertPasswordRow(const QString &title, const QString &hint, QWidget *parent)
    : QWidget(parent), _title(new QLabel(title, this)), _field(new QLineEdit(this)),
      _eye(new CertIconButton(CertIconButton::Shape::eyeClosed, this))
{
    _title->setObjectName(QStringLiteral("certPasswordTitle"));
    _field->setObjectName(QStringLiteral("certPasswordField"));
    _field->setPlaceholderText(hint);
    _field->setMaxLength(kMaxPasswordLength);
    _field->setEchoMode(QLineEdit::Password);
    _eye->setObjectName(QStringLiteral("certPasswordEye"));
    // The toggle goes through setPasswordVisible, which keeps the flag, the echo mode and the icon
    // in step. Changing one of them elsewhere would make the next click show the wrong state.
    connect(_eye, &QAbstractButton::clicked, this, [this] { setPasswordVisible(!_visible); });

    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(_field, 1);
    line->addWidget(_eye);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(_title);
    layout->addLayout(line);
}

void CertPasswordRow::setPasswordVisible(bool visible)
{
    _visible = visible;
    _field->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    _eye->setShape(visible ? CertIconButton::Shape::eyeOpen : CertIconButton::Shape::eyeClosed);
}

// _options is declared first in the class and so is filled first; the initialisers after it must
// read _options, because the options parameter has already been moved from.
CertificateCheckDialog::CertificateCheckDialog(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _close(new CertIconButton(CertIconButton::Shape::close, this)),
      _row(new CertPasswordRow(_options.label ? translate(*_options.label) : translate(QStringLiteral("certificate_password_tips")),
                               _options.hint ? translate(*_options.hint)
                                             : InputTipUtils::hintText(QStringLiteral("sign_password_title")),
                               this)),
      _cancel(new QPushButton(translate(QStringLiteral("cancel")), this)),
      _confirm(new QPushButton(translate(_options.confirmText), this))
{
    setObjectName(QStringLiteral("certificateCheckDialog"));
    setFixedSize(555, 363);
    setAutoFillBackground(false);
    _close->setObjectName(QStringLiteral("certDialogClose"));
    _cancel->setObjectName(QStringLiteral("certDialogCancel"));
    _confirm->setObjectName(QStringLiteral("certDialogConfirm"));
    _cancel->setFixedWidth(207);
    _confirm->setFixedWidth(207);
    _confirm->setDefault(true);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 10, 10, 0);
    top->addStretch();
    top->addWidget(_close);

    auto *column = new QWidget(this);
    // Two buttons of 207 take 414 of the 435, and the stretch between them holds the remaining 21.
    column->setFixedWidth(435);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(60);
    columnLayout->addWidget(_row);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(_cancel, 0, Qt::AlignLeft);
    buttons->addStretch(1);
    buttons->addWidget(_confirm, 0, Qt::AlignRight);
    columnLayout->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    // One pixel on each side keeps the child widgets off the border that paintEvent draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addLayout(top);
    layout->addSpacing(40);
    layout->addWidget(column, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(_close, &QAbstractButton::clicked, this, &CertificateCheckDialog::closeRequested);
    connect(_cancel, &QPushButton::clicked, this, &CertificateCheckDialog::closeRequested);
    connect(_confirm, &QPushButton::clicked, this, [this] {
        // The text is read before the close request goes out, and onConfirm runs after it. This
        // object must outlive the emit, since _options is still used afterwards.
        const QString text = _row->field()->text();
        if (_options.popOnConfirm)
            emit closeRequested();
        if (_options.onConfirm)
            _options.onConfirm(text);
    });
    // Enter takes the same path as a click on the button, and does nothing while the button is
    // disabled.
    connect(_row->field(), &QLineEdit::returnPressed, _confirm, &QPushButton::click);
}

void CertificateCheckDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so without the
    // reduction the right and bottom edges would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

CertificatePasswordWidget::CertificatePasswordWidget(std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent), _onChanged(std::move(onChanged)),
      _row(new CertPasswordRow(translate(QStringLiteral("certificate_password_tips")),
                               InputTipUtils::hintText(QStringLiteral("sign_password_title")), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_row);
    connect(_row->field(), &QLineEdit::textChanged, this, [this](const QString &text) {
        // The field keeps the blanks; the callback gets the trimmed copy.
        if (!_updating && _onChanged)
            _onChanged(text.trimmed());
    });
}

// Equal text returns early, which keeps the cursor where it is. The comparison is with the
// untrimmed field, so "abc " is replaced when "abc" comes in.
void CertificatePasswordWidget::setText(const QString &text)
{
    if (_row->field()->text() == text)
        return;
    // QLineEdit emits textChanged from inside setText, so the flag must be up around the call or
    // the owner's own update would come back to it as an edit.
    _updating = true;
    _row->field()->setText(text);
    _updating = false;
}
