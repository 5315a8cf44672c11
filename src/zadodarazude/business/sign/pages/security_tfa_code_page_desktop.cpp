/*
 * Takes a six-digit code, hands it to a registered view model for checking and reports success
 * before closing the page. One transparent line edit receives the typing; its filtered text is
 * spread over the painted boxes and passed through a callback into the view model's code, whose
 * change signal enables the continue button. The count-down calls for a new code when tapped and
 * restarts only after the view model reports back. The page uses the view model from the registry
 * through a raw pointer, so it removes the entry last when it is destroyed.
 */
#include "business/sign/pages/security_tfa_code_page_desktop.h"

#include "business/sign/pages/sign_controls.h"
#include "business/sign/security_code_view_model.h"
#include "foundation/languages/message_tables.h"
#include "ui/route_utils.h"
#include "ui/view_model_registry.h"
#include "themes/ravlen_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 435;

// A QCoro task starts when it is called and runs on after its handle is gone, so dropping the
// handle here does not stop the work.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

} // namespace

// ---- TwoFactorAuthCodeInputBox

TwoFactorAuthCodeInputBox::TwoFactorAuthCodeInputBox(QWidget *parent) : QWidget(parent)
{
    setFixedSize(60, 60);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _blink.setStartValue(0.0);
    _blink.setEndValue(1.0);
    _blink.setDuration(500);
    // Loops until stopped; set() stops it when the box loses the focus mark, so idle boxes cause
    // no repaints.
    _blink.setLoopCount(-1);
    connect(&_blink, &QVariantAnimation::valueChanged, this, [this] {
        if (_focused)
            update();
    });
}

void TwoFactorAuthCodeInputBox::set(const QString &text, bool focused)
{
    // update0() calls this for all the boxes on each change. Without this return, and the check
    // for a running animation below, the caret's fade would be disturbed and untouched boxes
    // repainted.
    if (_text == text && _focused == focused)
        return;
    _text = text;
    _focused = focused;
    if (focused && _blink.state() != QAbstractAnimation::Running)
        _blink.start();
    else if (!focused)
        _blink.stop();
    update();
}

void TwoFactorAuthCodeInputBox::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = _focused ? 2 : 1;
    painter.setPen(QPen(signColor(int(_focused ? ThemeColor::brandPrimary : ThemeColor::auxiliaryText)), width));
    // A pen is centred on its path, so the frame is moved in by half its width: 1 px for the 2 px
    // border, 0.5 px for the thin one. Otherwise its outer half would be cut off at the widget's
    // edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 8, 8);
    if (!_text.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(24);
        painter.setFont(font);
        painter.setPen(signColor(int(ThemeColor::primaryText)));
        painter.drawText(rect(), Qt::AlignCenter, _text);
    } else if (_focused) {
        // The caret fades in and out with the animation, forwards and backwards.
        const double phase = _blink.currentValue().toDouble();
        // The current time runs on across loops, so odd rounds can be told from even ones. At 250
        // ms the round is 0 and alpha is 0.5; at 600 ms the round is 1, the phase 0.2 and alpha
        // 0.8.
        const int step = int(_blink.currentTime() / 500) % 2;
        QColor caret = signColor(int(ThemeColor::brandPrimary));
        caret.setAlphaF(step ? 1.0 - phase : phase);
        // The two half widths cancel out, leaving x = 29.25: a bar 1.5 wide centred in the 60 px
        // box, whatever the border's width.
        painter.fillRect(QRectF(width / 2 + 30 - 0.75 - width / 2, 10, 1.5, 40), caret);
    }
}

// ---- TwoFactorAuthCodeInput

TwoFactorAuthCodeInput::TwoFactorAuthCodeInput(std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent), _onChanged(std::move(onChanged))
{
    setFixedHeight(60);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < kLength; ++i) {
        if (i > 0)
            row->addStretch();
        auto *box = new TwoFactorAuthCodeInputBox(this);
        _boxes << box;
        row->addWidget(box);
    }
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("securityCodeField"));
    _field->setMaxLength(64);  // pasted text is cut to six digits after filtering
    _field->setFrame(false);
    _field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    _field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;color:transparent;border:none;"
                                         "selection-background-color:transparent;selection-color:transparent;}"));
    _field->installEventFilter(this);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString digits = filter(text);
        // setText() emits textChanged again, and that nested call updates the boxes and reports
        // the code. Typing "12a" therefore reports "12" once; going on here after it would report
        // a second time.
        if (digits != text) {
            _field->setText(digits);
            return;
        }
        update0();
        if (_onChanged)
            _onChanged(digits);
    });
    // The field has to lie above the boxes so that clicks reach it.
    _field->raise();
    update0();
}

// Compares with ASCII digits instead of asking for any Unicode digit, so digits of other scripts
// are dropped. "12 34-5678" becomes "123456".
QString TwoFactorAuthCodeInput::filter(const QString &text)
{
    QString digits;
    for (const QChar ch : text)
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9') && digits.size() < kLength)
            digits += ch;
    return digits;
}

void TwoFactorAuthCodeInput::update0()
{
    _characters.clear();
    const QString text = _field->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            _characters << text.mid(i, 2);
            ++i;
        } else {
            _characters << QString(text.at(i));
        }
    }
    // The box after the last character shows the caret. With six characters next is 6, which
    // matches no box, so a full code shows none. value() gives an empty text for the boxes not
    // filled yet.
    const int next = int(_characters.size());
    for (int i = 0; i < kLength; ++i)
        _boxes[i]->set(_characters.value(i), _field->hasFocus() && i == next);
}

bool TwoFactorAuthCodeInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool result = QWidget::eventFilter(watched, event);
        // The boxes are refreshed after either focus change because the caret depends on
        // hasFocus(). The event is not consumed, so the field still handles it itself.
        _field->setSelection(0, int(_field->text().size()));
        update0();
        return result;
    }
    return QWidget::eventFilter(watched, event);
}

void TwoFactorAuthCodeInput::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The field is not in the row's layout, so it must be stretched over the boxes by hand.
    _field->setGeometry(rect());
}

// ---- SecurityTfaCodePageDesktop

SecurityTfaCodePageDesktop::SecurityTfaCodePageDesktop(SignIn form, std::function<void()> onSuccess, QWidget *parent)
    : QWidget(parent), _form(std::move(form)), _onSuccess(std::move(onSuccess))
{
    setObjectName(QStringLiteral("securityTfaCodePage"));
    // The registry takes ownership; _vm is valid until the destructor removes the entry.
    _vm = ViewModelRegistry::instance().put(QString::fromLatin1(SecurityCodeViewModel::kTag),
                                            std::make_unique<SecurityCodeViewModel>());
    _vm->init();

    const SignPageFrame frame = buildSignPageFrame(this, false);
    QWidget *content = frame.content;
    QVBoxLayout *column = frame.column;

    auto *body = new QWidget(content);
    body->setFixedWidth(kWidth);
    auto *inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 40, 0, 0);
    inner->setSpacing(30);
    QLabel *title = signHeadline(QStringLiteral("security_TFA_code_title"), body);
    title->setAlignment(Qt::AlignCenter);
    inner->addWidget(title);
    auto *tips = new QLabel(body);
    bindTranslation(tips, [tips] { tips->setText(translate(QStringLiteral("security_TFA_code_tips_login"))); });
    tips->setWordWrap(true);
    tips->setStyleSheet(QStringLiteral("font-size:16px;font-weight:500;"));
    inner->addWidget(tips);
    _input = new TwoFactorAuthCodeInput([this](const QString &code) { _vm->code.set(code); }, body);
    inner->addWidget(_input);
    _continue = signBlueButton(QStringLiteral("sign_continue"), body);
    _continue->setObjectName(QStringLiteral("securityContinue"));
    connect(_continue, &QPushButton::clicked, this, &SecurityTfaCodePageDesktop::onContinue);
    inner->addWidget(_continue);
    QPointer<SecurityTfaCodePageDesktop> self(this);
    _countDown = new CountDownWidget(180, translate(QStringLiteral("sign_up_account_send_otp")), [self] {
        if (!self)
            return;
        // The count-down starts from the view model's callback, not from the tap. Page and label
        // are checked again there, because the page may have closed while the request ran.
        detach(self->_vm->sendPinCode2(self->_form, [self] {
            if (self && self->_countDown)
                self->_countDown->start();
        }));
    }, body);
    _countDown->setObjectName(QStringLiteral("securityCountDown"));
    inner->addWidget(_countDown, 0, Qt::AlignHCenter);
    column->addWidget(body, 0, Qt::AlignHCenter);
    column->addStretch();

    const auto enable = [this] { _continue->setEnabled(_vm->code().size() == TwoFactorAuthCodeInput::kLength); };
    connect(&_vm->code, &ObservableBase::changed, this, enable);
    // The connection reports later changes only, so the button's first state is set by hand.
    enable();
    // The first code was sent before the page opened.
    _countDown->start();
    _input->field()->setFocus();
}

SecurityTfaCodePageDesktop::~SecurityTfaCodePageDesktop()
{
    // The order matters: remove() comes last because _vm is used before it, and the disconnect
    // keeps a late change of the code from reaching the half-destroyed page.
    _vm->cancel();
    disconnect(&_vm->code, nullptr, this, nullptr);
    ViewModelRegistry::instance().remove(QString::fromLatin1(SecurityCodeViewModel::kTag));
}

void SecurityTfaCodePageDesktop::onContinue()
{
    // Public, and it does not look at the button's state: the length check lives in the button
    // alone. On success the callback runs while the page is still open, then the page is popped.
    QPointer<SecurityTfaCodePageDesktop> self(this);
    detach(_vm->judgeAndClickFunction(_form, [self] {
        if (!self)
            return;
        if (self->_onSuccess)
            self->_onSuccess();
        popPage(self);
    }));
}
