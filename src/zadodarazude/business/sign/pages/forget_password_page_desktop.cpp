/*
 * Builds a password-reset form with a host, a user name and a numeric captcha, and keeps it in
 * step with a view model. An edit writes into the view model's form and clears the shown error.
 * The view model's signals lead back to refresh(), which repaints the error, the send button and
 * the captcha box from its current state. Sending starts from the button or from Return in a
 * field, and the callback given to resetPwd() closes the page after a delay. The view model is
 * registered when the page is built and removed when it is destroyed, so its pointer is valid just
 * between those two points.
 */
#include "business/sign/pages/forget_password_page_desktop.h"

#include "state/local_settings.h"
#include "state/session.h"
#include "business/sign/pages/forget_pwd_view_model.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "ui/custom_images.h"
#include "ui/route_utils.h"
#include "ui/view_model_registry.h"
#include "themes/ravlen_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Used both for the body's fixed width and for measuring the wrapped tips text. The two must
// agree, or the measured height belongs to another line width.
constexpr int kWidth = 435;
constexpr int kRefreshSide = 35;

// For coroutines started from code that cannot await. A QCoro task starts at once and goes on
// running when its handle is dropped, so the caller gets neither its result nor its end.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

} // namespace

ForgetPasswordPageDesktop::ForgetPasswordPageDesktop(SignIn form, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("forgetPasswordPage"));
    // The registry takes ownership and the page keeps a plain pointer. The destructor removes the
    // entry under the same tag.
    _vm = ViewModelRegistry::instance().put(QString::fromLatin1(ForgetPwdViewModel::kTag),
                                            std::make_unique<ForgetPwdViewModel>());
    ForgetPwd &data = _vm->forgetPwd.edit();
    data.userName = form.account;
    data.host = form.host;

    const SignPageFrame frame = buildSignPageFrame(this, false);
    QWidget *content = frame.content;
    QVBoxLayout *column = frame.column;

    auto *body = new QWidget(content);
    body->setFixedWidth(kWidth);
    auto *inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 40, 0, 0);
    inner->setSpacing(0);
    QLabel *title = signHeadline(QStringLiteral("sign_forgot_password_title"), body);
    title->setAlignment(Qt::AlignCenter);
    inner->addWidget(title);
    inner->addSpacing(50);
    auto *tips = new QLabel(body);
    tips->setWordWrap(true);
    tips->setStyleSheet(QStringLiteral("font-size:16px;font-weight:500;"));
    bindTranslation(tips, [tips] {
        tips->setText(translate(QStringLiteral("sign_forgot_password_account_tips")));
        // A wrapped label's size hint assumes a wider line than the column's: the column would
        // be laid out a line short and squeeze the field rows below, clipping their frames.
        tips->ensurePolished();
        tips->setMinimumHeight(tips->heightForWidth(kWidth));
    });
    inner->addWidget(tips);
    inner->addSpacing(20);

    // Makes the change callback of a field from a setter that stores the text in the right member.
    // The page does not connect to forgetPwd itself, so it calls refresh() directly to update the
    // send button. After a failure, one typed character in any field clears the error frames of
    // all three.
    const auto edited = [this](auto setter) {
        return [this, setter](const QString &text) {
            setter(_vm->forgetPwd.edit(), text);
            _vm->forgetPwd.notify();
            _vm->errorMessage.set(DirectionalMessage{});
            refresh();
        };
    };
    SignCommonInputField::Config host;
    // The three fields share this one guard, and eventFilter() sets it on a key press.
    host.guard = &_keyboard;
    host.hint = InputTipUtils::hintText(QStringLiteral("sign_host_str"));
    // Describes a single character. The colon and the slash let a host carry a port or a path,
    // while the user name's set below leaves both out.
    host.allowed = QRegularExpression(QStringLiteral("[/a-zA-Z0-9_.:-]"));
    host.maxLength = 63;
    host.onChanged = edited([](ForgetPwd &d, const QString &t) { d.host = t; });
    _host = new SignCommonInputField(host, body);
    _host->setObjectName(QStringLiteral("forgetHost"));
    if (!form.host.isEmpty())
        _host->setAcceptedText(Session::instance().userInfo().displayHost);
    auto *hostRow = new SignTitleInputWidgetDesktop(translate(QStringLiteral("sign_host_str")), _host, 10, body);
    inner->addWidget(hostRow);
    inner->addSpacing(20);

    SignCommonInputField::Config user;
    user.guard = &_keyboard;
    user.hint = InputTipUtils::hintText(QStringLiteral("sign_user_name_str"));
    user.allowed = QRegularExpression(QStringLiteral("[a-zA-Z0-9_.-]"));
    user.maxLength = 50;
    user.upperCase = true;
    user.onChanged = edited([](ForgetPwd &d, const QString &t) { d.userName = t; });
    _user = new SignCommonInputField(user, body);
    _user->setObjectName(QStringLiteral("forgetUser"));
    _user->setAcceptedText(form.account);
    auto *userRow = new SignTitleInputWidgetDesktop(translate(QStringLiteral("sign_user_name_str")), _user, 10, body);
    inner->addWidget(userRow);
    inner->addSpacing(15);

    auto *captchaRow = new QHBoxLayout;
    SignCommonInputField::Config captcha;
    captcha.guard = &_keyboard;
    captcha.hint = InputTipUtils::hintText(QStringLiteral("forgot_password_captcha"));
    captcha.allowed = QRegularExpression(QStringLiteral("[0-9]"));
    captcha.maxLength = 9;
    captcha.upperCase = true;
    captcha.onChanged = edited([](ForgetPwd &d, const QString &t) { d.captcha = t; });
    _captcha = new SignCommonInputField(captcha, body);
    _captcha->setObjectName(QStringLiteral("forgetCaptcha"));
    // With the 146 px captcha box, 264 px leaves 25 px of the 435 px body for the stretch between
    // them.
    _captcha->setFixedWidth(264);
    captchaRow->addWidget(_captcha);
    captchaRow->addStretch();
    _captchaBox = new QPushButton(body);
    _captchaBox->setObjectName(QStringLiteral("captchaBox"));
    _captchaBox->setFixedSize(146, 48);
    // A click on the box leaves the keyboard focus in the field being typed in.
    _captchaBox->setFocusPolicy(Qt::NoFocus);
    _captchaBox->setIconSize(QSize(146, 48));
    const bool dark = LocalSettings::instance().isDarkMode();
    _captchaBox->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:none;}")
                                   .arg(signColor(int(dark ? ThemeColor::secondaryText : ThemeColor::cardBgElevated))
                                            .name()));
    connect(_captchaBox, &QPushButton::clicked, this, [this] { _vm->resetPictureAction(); });
    captchaRow->addWidget(_captchaBox);
    inner->addLayout(captchaRow);

    _error = new SignErrorInfoWidget(body);
    _error->setContentsMargins(0, 10, 0, 0);
    inner->addWidget(_error);
    inner->addSpacing(30);
    _send = signBlueButton(QStringLiteral("sign_forgot_password_btn"), body);
    _send->setObjectName(QStringLiteral("forgetSend"));
    connect(_send, &QPushButton::clicked, this, &ForgetPasswordPageDesktop::sendResetLink);
    inner->addWidget(_send);
    inner->addSpacing(30);
    auto *back = new QHBoxLayout;
    back->addStretch();
    auto *remember = new QLabel(body);
    back->addWidget(remember);
    back->addSpacing(3);
    auto *signIn = new QPushButton(body);
    signIn->setObjectName(QStringLiteral("forgetBackToSignIn"));
    signIn->setFlat(true);
    signIn->setCursor(Qt::PointingHandCursor);
    signIn->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;font-size:14px;}")
                              .arg(signColor(int(ThemeColor::brandPrimary)).name()));
    connect(signIn, &QPushButton::clicked, this, [this] { popPage(this); });
    back->addWidget(signIn);
    back->addStretch();
    inner->addLayout(back);
    column->addWidget(body, 0, Qt::AlignHCenter);
    column->addStretch();
    // Texts that follow a switch of the interface language while the page is open.
    bindTranslation(this, [=, this] {
        hostRow->titleLabel()->setText(translate(QStringLiteral("sign_host_str")));
        userRow->titleLabel()->setText(translate(QStringLiteral("sign_user_name_str")));
        _host->setPlaceholderText(InputTipUtils::hintText(QStringLiteral("sign_host_str")));
        _user->setPlaceholderText(InputTipUtils::hintText(QStringLiteral("sign_user_name_str")));
        _captcha->setPlaceholderText(InputTipUtils::hintText(QStringLiteral("forgot_password_captcha")));
        remember->setText(translate(QStringLiteral("forgot_password_remember_pwd")));
        signIn->setText(translate(QStringLiteral("sign_signin_title")));
        // The captcha box's loading and failure texts are set in refresh(), so it has to run again
        // after a language switch. It uses the fields, the error line, the send button and the
        // box, so this binding must stay below their creation.
        refresh();
    });

    connect(_vm, &ForgetPwdViewModel::changed, this, &ForgetPasswordPageDesktop::refresh);
    connect(&_vm->errorMessage, &ObservableBase::changed, this, &ForgetPasswordPageDesktop::refresh);
    // Key presses go to the focused widget and not to the page, so the filter sits on the
    // application. It therefore sees the events of other windows too, and eventFilter() has to
    // sort them out.
    qApp->installEventFilter(this);
    refresh();
    // Comes after the connections, so that the changes the request signals reach refresh().
    detach(_vm->requestCaptchaImage());
}

// The filter and the connections go first, while the page's members still exist, so no late event
// or signal can enter a half-destroyed page. The view model is removed last because the
// disconnects still use it.
ForgetPasswordPageDesktop::~ForgetPasswordPageDesktop()
{
    qApp->removeEventFilter(this);
    _keyboard.cancelTimer();
    disconnect(_vm, nullptr, this, nullptr);
    disconnect(&_vm->errorMessage, nullptr, this, nullptr);
    ViewModelRegistry::instance().remove(QString::fromLatin1(ForgetPwdViewModel::kTag));
}

// Derives the whole display from the view model's state, so it can be called at any time and any
// number of times once the widgets exist.
void ForgetPasswordPageDesktop::refresh()
{
    const bool error = !_vm->errorMessage().text.isEmpty();
    _error->setVisible(error);
    if (error)
        _error->setMessage(_vm->errorMessage());
    for (SignCommonInputField *field : {_host, _user, _captcha})
        field->setError(error);
    _send->setEnabled(_vm->canClick());
    // Loading is tested first, so a picture still held from an earlier request is hidden while the
    // next one is fetched.
    if (_vm->isLoadingCaptcha) {
        _captchaBox->setIcon(QIcon());
        _captchaBox->setText(translate(QStringLiteral("loading")));
    } else if (_vm->captchaImage) {
        // Checked as the network images are: a header that names no image or a raster side
        // above their limit never reaches the decoder. Decoded once per captcha, at the box's
        // size.
        if (!_decodedCaptcha || *_decodedCaptcha != *_vm->captchaImage) {
            // Stored before decoding, so refused bytes are remembered too. Otherwise each
            // keystroke, which ends in refresh(), would decode and log them again.
            _decodedCaptcha = *_vm->captchaImage;
            QString refusal;
            _captchaPicture = CustomNetworkImage::decodeBody(*_vm->captchaImage,
                                                             _captchaBox->size() * _captchaBox->devicePixelRatio(),
                                                             &refusal);
            if (_captchaPicture.isNull())
                Log::w(QStringLiteral("Captcha image refused (%1)").arg(refusal));
        }
        if (!_captchaPicture.isNull()) {
            _captchaBox->setText(QString());
            // Stretched to fill the box without keeping the proportions, in device pixels: at a
            // ratio of 2 the 146 by 48 box takes a picture of 292 by 96. Scaling is repeated on
            // each refresh, so it follows a changed ratio without a new decode.
            _captchaBox->setIcon(QIcon(QPixmap::fromImage(_captchaPicture.scaled(
                _captchaBox->size() * _captchaBox->devicePixelRatio(), Qt::IgnoreAspectRatio,
                Qt::SmoothTransformation))));
            // Restores the full size, since the branch below shrinks the icon to 35 px after a
            // refused picture.
            _captchaBox->setIconSize(_captchaBox->size());
        } else {
            // Undecodable bytes: the refresh image in the image's place, a tap loads another.
            _captchaBox->setText(QString());
            const QImage refresh = CustomWlImage::getImageProvider(
                QStringLiteral("assets/images/desktop_images/access_points_rescan.png"),
                QSize(kRefreshSide, kRefreshSide) * _captchaBox->devicePixelRatio());
            _captchaBox->setIcon(QIcon(QPixmap::fromImage(refresh)));
            _captchaBox->setIconSize(QSize(kRefreshSide, kRefreshSide));
        }
    } else {
        // Neither loading nor holding a picture. The box stays clickable, and a click asks the
        // view model for another captcha.
        _captchaBox->setIcon(QIcon());
        _captchaBox->setText(translate(QStringLiteral("pf_load_failed")));
    }
}

void ForgetPasswordPageDesktop::sendResetLink()
{
    // The request may finish after the page is closed. The guarded pointer is then null and the
    // callback returns without touching the page.
    QPointer<ForgetPasswordPageDesktop> self(this);
    detach(_vm->resetPwd([self] {
        if (!self)
            return;
        self->_closeTimer = mds::Clock::instance().createTimer([self] {
            if (self)
                popPage(self);
        }, true);
        self->_closeTimer->start(kCloseAfterMs);
    }));
}

bool ForgetPasswordPageDesktop::eventFilter(QObject *watched, QEvent *event)
{
    // The tests below run from left to right, so the cast to QWidget is reached just for widgets.
    // The window comparison leaves out keys typed in another window, such as a dialog over this
    // page.
    const auto isField = [this](QObject *w) { return w == _host || w == _user || w == _captcha; };
    // Each key event once: at the widget it is first given to (a field, else the focus widget).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && (isField(watched) || watched == QApplication::focusWidget()) && isVisible()
        && window() == static_cast<QWidget *>(watched)->window()) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The application's filter runs before the field handles the key, so the guard is already
        // set by then.
        _keyboard.setPress(true);
        // Return on the main keyboard sends, the keypad's does not. This path bypasses the button,
        // so it has to check canClick() itself.
        if (isField(watched) && key->key() == Qt::Key_Return
            && !key->modifiers().testFlag(Qt::KeypadModifier) && _vm->canClick())
            sendResetLink();
    }
    // The key is not consumed here, so the field still receives it, Return included.
    return QWidget::eventFilter(watched, event);
}
