/*
 * Runs the desktop sign-in form and turns what is typed or picked there into a sign-in attempt.
 * Edits pass from the fields through the change handlers into the view model's signIn value, and
 * refresh() redraws the widgets from the view model and a few page flags, so state is changed
 * first and the widgets follow. The button and the Return key lead to toBeContinued() and on to
 * login(), which awaits the sign-in sequence. Several pages can be open at once; _livePages,
 * _latest and _pfxOwner are shared between them and decide which one answers certificate requests
 * and refills. Coroutines and late callbacks hold a QPointer, because the page may be gone before
 * they continue.
 */
#include "business/sign/pages/sign_in_page_desktop.h"

#include "state/app_configs.h"
#include "state/app_images.h"
#include "state/session.h"
#include "business/settings/about_view_model.h"
#include "business/sign/modules/sign_in_sequence.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "business/sign/pages/forget_password_page_desktop.h"
#include "business/sign/pages/security_tfa_code_page_desktop.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "business/sign/webca/web_ca_client.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "bridge/bridge_handoffs.h"
#include "foundation/storage/host_meta_store.h"
#include "foundation/storage/web_ca_store.h"
#include "ui/custom_images.h"
#include "platform/system_utils.h"
#include "ui/first_frame.h"
#include "ui/pages.h"
#include "ui/route_utils.h"
#include "ui/ui_utils.h"
#include "ui/view_model_registry.h"
#include "foundation/utils/log.h"
#include "themes/ravlen_theme.h"

#include <ravlen_mds/business/event_buses.h>

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Text the constructor's event bus subscription waits for. Other strings arriving on the same bus
// are ignored there.
const QString kToLoginOnLoginPage = QStringLiteral("kToLoginOnLoginPage");

// Starts a coroutine without awaiting it. Dropping a QCoro task does not cancel it, so the work
// runs on by itself and must guard its own use of the page; the caller learns neither when it ends
// nor how.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}
void detachBool(QCoro::Task<bool> &&task)
{
    Q_UNUSED(task);
}

// Moves a progress value by a random amount so that it does not land on the same figure each time,
// then rounds to two decimals. For x = 0.55 and a draw of 0.0234 the sum 0.5734 becomes 57.34,
// then 57, then 0.57; with the default range the result lies between 0.50 and 0.60.
double swing(double x, double min = -0.05, double max = 0.05)
{
    const double drawn = min + QRandomGenerator::global()->generateDouble() * (max - min);
    return std::round((x + drawn) * 100.0) / 100.0;
}

QString stateName()
{
    return QStringLiteral("_SignInPageDesktopState");
}

QPushButton *linkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // HexArgb writes the colour as #AARRGGBB, the order Qt style sheets read, so a theme colour
    // keeps its transparency.
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;font-size:14px;padding:4px 10px;}")
                              .arg(signColor(int(ThemeColor::brandPrimary)).name(QColor::HexArgb)));
    return button;
}

} // namespace

// ---- SignAutofillList

SignAutofillList::SignAutofillList(std::function<void(const QString &)> onTap,
                                   std::function<void(const QString &)> onDelete, QWidget *parent)
    : QFrame(parent), _onTap(std::move(onTap)), _onDelete(std::move(onDelete))
{
    // The style rule below selects by this object name, so the card's border and background stay
    // on the frame and do not spread to the widgets inside it.
    setObjectName(QStringLiteral("signAutofillList"));
    setFixedWidth(kSignFormWidth);
    setStyleSheet(QStringLiteral("#signAutofillList{background:%1;border:1px solid %2;border-radius:6px;}"
                                 "QPushButton[autofillRow=\"true\"]{text-align:left;border:none;padding:10px 20px;background:transparent;}"
                                 "QPushButton[autofillRow=\"true\"]:hover{background:%3;}")
                      .arg(signColor(int(ThemeColor::cardBg)).name(QColor::HexArgb),
                           signColor(int(ThemeColor::dividerLine)).name(QColor::HexArgb),
                           signColor(int(ThemeColor::hoverBg)).name(QColor::HexArgb)));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("background:transparent;"));
    _rows = new QWidget;
    _rowsLayout = new QVBoxLayout(_rows);
    _rowsLayout->setContentsMargins(1, 5, 1, 5);
    _rowsLayout->setSpacing(0);
    scroll->setWidget(_rows);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Starts hidden; setEntries() shows the list once there is something to offer.
    hide();
}

void SignAutofillList::setEntries(const QList<AutofillEntry> &entries, int height)
{
    // The height is applied before the comparison below, because the space on the screen can
    // change while the entries stay the same.
    setFixedHeight(std::max(height, 0));
    // refresh() calls this for many reasons that have nothing to do with the lists. Keeping the
    // rows when the entries are equal avoids rebuilding them, and so avoids replacing a button
    // between its press and its release.
    if (entries == _entries) {
        setVisible(!entries.isEmpty());
        return;
    }
    _entries = entries;
    // takeAt() hands over the layout item, so it is deleted here. The stretch added at the end of
    // the last run comes out too; it has no widget, hence the check. Rows go through deleteLater()
    // because a click on a row can lead back here through its callback and refresh(), while that
    // row's button is still emitting its signal.
    while (QLayoutItem *item = _rowsLayout->takeAt(0)) {
        if (QWidget *row = item->widget())
            row->deleteLater();
        delete item;
    }
    for (const AutofillEntry &entry : entries) {
        auto *row = new QWidget(_rows);
        // The value doubles as the object name, which is how rowOf() finds the row again.
        row->setObjectName(entry.value);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, entry.saved ? 10 : 30, 0);
        auto *tap = new QPushButton(row);
        tap->setProperty("autofillRow", true);
        tap->setObjectName(QStringLiteral("tap"));
        // Without NoFocus a click would take the focus from the input field, and the field's focus
        // handler closes the list on focus loss.
        tap->setFocusPolicy(Qt::NoFocus);
        // A row with a label has two lines of text and needs 60; a plain one needs 40.
        // userListHeight() and hostListHeight() count with the same numbers, so a change here has
        // to be made there as well.
        tap->setFixedHeight(entry.label.isEmpty() ? 40 : 60);
        // A label reads above its value; the value under a label is the small muted line.
        auto *texts = new QVBoxLayout(tap);
        texts->setContentsMargins(20, 0, 0, 0);
        texts->setSpacing(0);
        const auto addText = [&](const QString &text, bool muted) {
            auto *label = new QLabel(text, tap);
            // The labels lie on top of the button. Letting mouse events through makes a click on
            // the text count as a click on the row.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setStyleSheet(muted ? QStringLiteral("color:%1;font-size:12px;background:transparent;")
                                             .arg(signColor(int(ThemeColor::textMuted)).name(QColor::HexArgb))
                                       : QStringLiteral("color:%1;font-size:16px;background:transparent;")
                                             .arg(signColor(int(ThemeColor::primaryText)).name(QColor::HexArgb)));
            texts->addWidget(label);
        };
        if (!entry.label.isEmpty())
            addText(entry.label, false);
        addText(entry.value, !entry.label.isEmpty());
        // The handlers outlive this loop and the caller's list, so they capture their own copy of
        // the value.
        const QString value = entry.value;
        connect(tap, &QPushButton::clicked, this, [this, value] {
            if (_onTap)
                _onTap(value);
        });
        line->addWidget(tap, 1);
        if (entry.saved) {
            auto *remove = new QPushButton(row);
            remove->setObjectName(QStringLiteral("delete"));
            styleIconButton(remove, SignGlyph::close, 20);
            remove->setFocusPolicy(Qt::NoFocus);
            remove->setFixedSize(20, 20);
            connect(remove, &QPushButton::clicked, this, [this, value] {
                if (_onDelete)
                    _onDelete(value);
            });
            line->addWidget(remove);
        }
        _rowsLayout->addWidget(row);
    }
    _rowsLayout->addStretch();
    setVisible(!entries.isEmpty());
}

// Finds the row built for a value, or null when there is none. Searching direct children only
// keeps the inner "tap" and "delete" buttons from matching a value spelled the same way.
QWidget *SignAutofillList::rowOf(const QString &value) const
{
    return _rows->findChild<QWidget *>(value, Qt::FindDirectChildrenOnly);
}

void SignAutofillList::enterEvent(QEnterEvent *event)
{
    // The page's focus handlers read this flag: a field that loses its focus while the pointer is
    // over the list leaves the list open, so that the click can still reach a row.
    _mouseInside = true;
    QFrame::enterEvent(event);
}

void SignAutofillList::leaveEvent(QEvent *event)
{
    _mouseInside = false;
    QFrame::leaveEvent(event);
}

// ---- SignInPageDesktop: set-up and tear-down

SignInPageDesktop::SignInPageDesktop(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("signInPage"));
    // The page's address is part of the tag, so two pages open together each get a view model of
    // their own. The destructor removes it under the same tag.
    _tag = QStringLiteral("_signInViewModel") + QString::number(quintptr(this));
    _vm = ViewModelRegistry::instance().put(_tag, std::make_unique<SignInViewModel>());
    _sequence = std::make_unique<SignInSequence>(*_vm, *this);
    _vm->signIn.set(SignIn{});
    // Kept as a copy because onHostChanged() overwrites the session's displayHost with what is
    // typed. isUntouchedForm() compares against this copy to tell a prefilled host from an edited
    // one.
    _storedDisplayHost = Session::instance().storageDisplayHost();

    // The fields have to exist before the saved sign-in is written into them below, and before
    // refresh() runs for the first time.
    buildForm();

    UserInfo &user = Session::instance().userInfo();
    if (user.isSaveUserInfo) {
        SignIn &form = _vm->signIn.edit();
        form.account = user.defaultAccount;
        form.password = user.password;
        // The form holds the saved hostUrl, while the field shows the display host. The two part
        // ways only until the first edit: onHostChanged() then puts the typed text in both
        // form.host and displayHost.
        form.host = user.hostUrl;
        _name->setAcceptedText(user.defaultAccount);
        _pwd->setAcceptedText(user.password);
        _host->setAcceptedText(_storedDisplayHost);
        user.displayHost = _storedDisplayHost;
        _vm->signIn.notify();
        Log::d(stateName() + QStringLiteral("--initState @") + QString::number(quintptr(this)));
        // Copies, since the lambda runs after the first frame, when the session's user info may
        // already hold other values.
        const QString account = user.defaultAccount;
        const QString host = _storedDisplayHost;
        afterFirstFrame(this, [self = QPointer(this), account, host] {
            if (self)
                self->judgeShowCertificateWidget(account, host);
        });
    }
    afterFirstFrame(this, [self = QPointer(this)] {
        if (!self)
            return;
        // The button state is worked out after the first frame too, so a form filled from the
        // saved sign-in is ready to submit without an edit.
        self->judgeButtonCanClick();
        if (self->_options.userPwdChanged) {
            self->_vm->inputError.set(true);
            self->_vm->errorMessage.set(DirectionalMessage{translate(QStringLiteral("user_pwd_changed")), {}});
        }
    });
    _eventSubscription = mds::businessEventBus().subscribe<QString>(this, [this](const QString &event) {
        if (event != kToLoginOnLoginPage)
            return;
        // The account and password stay as they are in the form; only the host is replaced by the
        // current login host before the attempt starts.
        _vm->signIn.edit().host = SignInViewModel::loginHost();
        _vm->signIn.notify();
        detachBool(login());
    });
    followCertificateRequests();
    // Pages are appended as they open, so the last element is the newest. The destructor relies on
    // that order to choose the page that takes over.
    _livePages.push_back(this);
    _latest = this;
    if (_options.signTagValueFunction)
        _options.signTagValueFunction(_tag);

    // Installed on the application, so eventFilter() sees the events of every widget, including
    // other windows, and has to sort out its own.
    qApp->installEventFilter(this);
    connect(_vm, &SignInViewModel::changed, this, &SignInPageDesktop::refresh);
    connect(_vm, &SignInViewModel::toastRequested, this, [](const QString &text) { UIUtils::showToast(text); });
    // A change to one of these fields redraws the page. signIn is not in the list, so code that
    // changes the form calls refresh() itself where the widgets must follow.
    for (ObservableBase *field : std::initializer_list<ObservableBase *>{
             &_vm->errorMessage, &_vm->inputError, &_vm->loginFailed, &_vm->rememberPassword,
             &_vm->userAutofillEntries, &_vm->hostAutofillEntries, &_vm->progress})
        connect(field, &ObservableBase::changed, this, &SignInPageDesktop::refresh);
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, [this] { onLanguageChanged(); });
    // The signals were connected only now, so this one call draws all that was set during
    // construction.
    refresh();
}

SignInPageDesktop::~SignInPageDesktop()
{
    qApp->removeEventFilter(this);
    // A newer page may follow the certificate requests already: its listener stays. When this
    // page was the newest, the newest page still open takes them over, and the saved sign-in's
    // refill, instead of leaving no page to answer.
    std::erase(_livePages, this);
    // Read after the erase above, so it can never be this page; it is null when no other page is
    // open.
    SignInPageDesktop *older = _livePages.empty() ? nullptr : _livePages.back();
    if (_pfxOwner == this) {
        // The old registration is dropped before the older page makes its own, so the new listener
        // is not the one torn down.
        PFXFileViewModel::dispose();
        _pfxOwner = nullptr;
        if (older)
            older->followCertificateRequests();
    }
    if (_latest == this)
        _latest = older;
    _keyboard.cancelTimer();
    _eventSubscription.reset();
    if (_vm) {
        // Disconnected before onCleanup(), so that a change signalled by the view model during
        // cleanup does not call refresh() on a page that is going away.
        disconnect(_vm, nullptr, this, nullptr);
        _vm->onCleanup();
        ViewModelRegistry::instance().remove(_tag);
    }
    Log::d(stateName() + QStringLiteral("--dispose @") + QString::number(quintptr(this)));
}

// Makes this page the one that answers certificate requests. _pfxOwner records who registered
// last, and the destructor disposes of the listener only if that is still the page being
// destroyed. A ready certificate updates the re-import link and the password row, and goes
// straight on to a sign-in when the result is to be shown.
void SignInPageDesktop::followCertificateRequests()
{
    _pfxOwner = this;
    PFXFileViewModel::onReady(this, [self = QPointer(this)](bool hasCache, bool showResult) {
        if (!self)
            return;
        self->_hasCertCache = hasCache;
        self->refresh();
        if (showResult)
            self->certificateResultPage(hasCache);
    });
}

void SignInPageDesktop::buildForm()
{
    _faces = new QStackedLayout(this);
    _formPage = new QWidget(this);
    const SignPageFrame frame = buildSignPageFrame(_formPage, true, [this] { onLanguageChanged(); });
    QWidget *content = frame.content;
    QVBoxLayout *column = frame.column;
    _header = frame.header;

    _form = new QWidget(content);
    _form->setObjectName(QStringLiteral("signInForm"));
    _form->setFixedWidth(kSignFormWidth);
    auto *form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addSpacing(40);
    auto *title = new QLabel(_form);
    title->setObjectName(QStringLiteral("signInTitle"));
    title->setStyleSheet(QStringLiteral("font-size:28px;font-weight:500;"));
    bindTranslation(title, [title] {
        title->setText(LanguageUtils::formatString(translate(QStringLiteral("sign_into_wl")), {})
                           .replace(QStringLiteral("%s"), AppConfigs::instance().whiteLabelConfigs.getStringCfgBy(
                                                               QStringLiteral("wl_company_name"))));
    });
    form->addWidget(title);
    form->addSpacing(60);

    SignCommonInputField::Config name;
    name.guard = &_keyboard;
    name.hint = InputTipUtils::hintText(QStringLiteral("sign_user_name_str"));
    name.allowed = QRegularExpression(QStringLiteral("[a-zA-Z0-9_.-]"));
    name.maxLength = 50;
    name.upperCase = true;
    name.commitFormatting = true;
    // Typing does two things: it filters the suggestions and it updates the form. Picking a
    // suggestion calls onNameChanged() directly instead, so the list it has just closed is not
    // filled again.
    name.onChanged = [this](const QString &text) {
        _vm->updateAutofillUsers(text);
        onNameChanged(text);
    };
    _name = new SignCommonInputField(name, _form);
    _name->setObjectName(QStringLiteral("signInName"));
    _nameRow = new SignTitleInputWidgetDesktop(translate(QStringLiteral("sign_user_name_str")), _name, 5, _form);
    form->addWidget(_nameRow);
    form->addSpacing(20);

    SignCommonInputField::Config pwd;
    pwd.hint = InputTipUtils::hintText(QStringLiteral("sign_password_title"));
    pwd.maxLength = 50;
    pwd.obscure = true;
    pwd.onChanged = [this](const QString &text) { onPwdChanged(text); };
    _pwd = new SignCommonInputField(pwd, _form);
    _pwd->setObjectName(QStringLiteral("signInPassword"));
    _eye = new QPushButton;
    _eye->setObjectName(QStringLiteral("signPwdEye"));
    _eye->setFlat(true);
    _eye->setFocusPolicy(Qt::NoFocus);
    _eye->setFixedSize(24, 24);
    connect(_eye, &QPushButton::clicked, this, [this] {
        _pwdVisible = !_pwdVisible;
        refresh();
    });
    _pwd->setSuffix(_eye);
    _pwdRow = new SignTitleInputWidgetDesktop(translate(QStringLiteral("sign_password_title")), _pwd, 5, _form);
    form->addWidget(_pwdRow);
    form->addSpacing(20);

    SignCommonInputField::Config host;
    host.guard = &_keyboard;
    host.hint = InputTipUtils::hintText(QStringLiteral("sign_host_str"));
    host.allowed = QRegularExpression(QStringLiteral("[/a-zA-Z0-9_.:-]"));
    host.maxLength = 63;
    host.onChanged = [this](const QString &text) {
        _vm->updateAutofillHostnames(text);
        onHostChanged(text);
    };
    _host = new SignCommonInputField(host, _form);
    _host->setObjectName(QStringLiteral("signInHost"));
    // Without host presets there is no drop-down button and _hostDrop stays null, which refresh()
    // checks before it styles the icon.
    if (!AppConfigs::instance().whiteLabelConfigs.hostPresets().isEmpty()) {
        _hostDrop = new QPushButton;
        _hostDrop->setObjectName(QStringLiteral("signHostDrop"));
        _hostDrop->setFlat(true);
        _hostDrop->setFocusPolicy(Qt::NoFocus);
        _hostDrop->setFixedSize(24, 24);
        connect(_hostDrop, &QPushButton::clicked, this, [this] { toggleHostAutofill(); });
        _host->setSuffix(_hostDrop);
    }
    _hostRow = new SignTitleInputWidgetDesktop(translate(QStringLiteral("sign_host_str")), _host, 5, _form);
    form->addWidget(_hostRow);

    _error = new SignErrorInfoWidget(_form);
    _error->setContentsMargins(0, 10, 0, 0);
    form->addWidget(_error);

    _certRow = new QWidget(_form);
    auto *certLayout = new QVBoxLayout(_certRow);
    certLayout->setContentsMargins(0, 20, 0, 0);
    _certPwd = new QLineEdit(_certRow);
    _certPwd->setObjectName(QStringLiteral("signCertPassword"));
    _certPwd->setEchoMode(QLineEdit::Password);
    _certPwd->setMaxLength(50);
    _certPwd->setMinimumHeight(48);
    _certPwd->setPlaceholderText(InputTipUtils::hintText(QStringLiteral("certificate_password")));
    // textEdited fires for the user's typing but not for setText(), so the text refresh() puts in
    // the field is not written back. The row serves two purposes: a web CA password waits in
    // _webCaPwd for the next selectWebCaCertificate(), while a PFX password is stored at once for
    // the current account and login host.
    connect(_certPwd, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (_showWebCaPwd) {
            _webCaPwd = text;
            return;
        }
        PFXFileViewModel::setPFXFilePwd(text, _vm->signIn().account, SignInViewModel::loginHost());
    });
    certLayout->addWidget(_certPwd);
    form->addWidget(_certRow);

    form->addSpacing(20);
    _remember = new SignLoginInfoSave(
        [this] { _vm->rememberPassword.set(!_vm->rememberPassword()); }, _form);
    form->addWidget(_remember);
    // An empty spacer whose height refresh() sets: 80 normally, 40 when a certificate is cached.
    _buttonGap = new QWidget(_form);
    form->addWidget(_buttonGap);
    _button = signBlueButton(QStringLiteral("sign_signin_title"), _form);
    _button->setObjectName(QStringLiteral("signInButton"));
    connect(_button, &QPushButton::clicked, this, &SignInPageDesktop::toBeContinued);
    form->addWidget(_button);

    auto *links = new QHBoxLayout;
    links->setContentsMargins(5, 30, 5, 20);
    _forgot = linkButton(translate(QStringLiteral("sign_forgot_password")), _form);
    _forgot->setObjectName(QStringLiteral("signForgotPassword"));
    connect(_forgot, &QPushButton::clicked, this, [this] {
        pushNewPage(this, new ForgetPasswordPageDesktop(_vm->signIn()));
    });
    _reImport = linkButton(translate(QStringLiteral("certificate_reImport_tip")), _form);
    _reImport->setObjectName(QStringLiteral("signCertificateReImport"));
    connect(_reImport, &QPushButton::clicked, this, &SignInPageDesktop::reImportCertificate);
    links->addStretch();
    links->addWidget(_forgot);
    links->addStretch();
    links->addWidget(_reImport);
    form->addLayout(links);
    auto *version = new QLabel(signVersionLine(), _form);
    version->setAlignment(Qt::AlignCenter);
    form->addWidget(version);
    if (AppConfigs::instance().whiteLabelConfigs.poweredBy()) {
        // The edition's own text, empty when it has none (not the key's translation).
        const QString text =
            AppConfigs::instance().whiteLabelConfigs.getStringCfgBy(QStringLiteral("powered_by_text"), QString());
        auto *powered = new QWidget(_form);
        powered->setObjectName(QStringLiteral("poweredBy"));
        auto *line = new QHBoxLayout(powered);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        line->addStretch();
        // Without a text of its own the edition shows the mark after a second blank.
        auto *name = new QLabel(translate(QStringLiteral("powered_by_name")) + QLatin1Char(' ')
                                    + (text.isEmpty() ? QStringLiteral(" ") : text),
                                powered);
        name->setObjectName(QStringLiteral("poweredByText"));
        line->addWidget(name);
        if (text.isEmpty()) {
            const QSize box(int(std::lround(WhiteLabelImages::indexLogoWidth(25))),
                            int(std::lround(WhiteLabelImages::indexLogoHeight(25))));
            auto *mark = new CustomWlImage(DesktopImages::poweredByLogo(), box, powered);
            mark->setObjectName(QStringLiteral("poweredByLogo"));
            line->addWidget(mark);
        }
        line->addStretch();
        form->addSpacing(20);
        form->addWidget(powered);
    }
    column->addWidget(_form, 0, Qt::AlignHCenter);
    column->addStretch();
    // Texts that follow a switch of the interface language while the page is open.
    bindTranslation(this, [this] {
        const struct {
            SignTitleInputWidgetDesktop *row;
            SignCommonInputField *field;
            const char *key;
        } rows[] = {{_nameRow, _name, "sign_user_name_str"},
                    {_pwdRow, _pwd, "sign_password_title"},
                    {_hostRow, _host, "sign_host_str"}};
        for (const auto &row : rows) {
            row.row->titleLabel()->setText(translate(QString::fromLatin1(row.key)));
            row.field->setPlaceholderText(InputTipUtils::hintText(QString::fromLatin1(row.key)));
        }
        _certPwd->setPlaceholderText(InputTipUtils::hintText(QStringLiteral("certificate_password")));
        _remember->box()->setText(translate(QStringLiteral("sign_save_password")));
        _forgot->setText(translate(QStringLiteral("sign_forgot_password")));
        _reImport->setText(translate(QStringLiteral("certificate_reImport_tip")));
    });

    // The lists are children of the content area and not of the form's layout, so they float over
    // the rows below a field instead of pushing them down. placeLists() puts them in position.
    _userList = new SignAutofillList([this](const QString &v) { onNameAutofillWidgetItemTap(v); },
                                     [this](const QString &v) { onNameAutofillWidgetItemDelete(v); }, content);
    _hostList = new SignAutofillList([this](const QString &v) { onHostAutofillWidgetItemTap(v); },
                                     [this](const QString &v) { onHostAutofillWidgetItemDelete(v); }, content);
    // An empty filter text is how the user list is closed here, as in toBeContinued(). The pointer
    // check keeps the list alive when the focus was lost to a press on the list itself.
    connect(_name, &SignCommonInputField::focusChanged, this, [this](bool focused) {
        if (!focused && !_userList->mouseInside())
            _vm->updateAutofillUsers(QString());
    });
    connect(_host, &SignCommonInputField::focusChanged, this, [this](bool focused) {
        // The form shown again after a failed or cancelled sign-in hands the field its focus
        // back: the list would cover the error row that sign-in just showed.
        if (focused && _host->lastFocusReason() != Qt::OtherFocusReason)
            _vm->updateAutofillHostnames(_host->text());
        else if (!_hostList->mouseInside())
            _vm->clearAutofillHostnames();
    });

    auto *loadingPage = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    _loading = new SignLoadingWidget([this] { cancelLoading(); }, loadingPage);
    loadingLayout->addWidget(_loading, 0, Qt::AlignCenter);
    // The order matters: refresh() switches by index, 0 for the form and 1 for the loading view.
    _faces->addWidget(_formPage);
    _faces->addWidget(loadingPage);
}

// ---- rebuilding

bool SignInPageDesktop::loadingViewShown() const
{
    return !_vm->inputError() && !_vm->loginFailed() && _vm->isLoggingIn && _showLoadingPage;
}

void SignInPageDesktop::refresh()
{
    const bool error = _vm->inputError();
    _error->setVisible(error);
    if (error)
        _error->setMessage(_vm->errorMessage());
    for (SignTitleInputWidgetDesktop *row : {_nameRow, _pwdRow, _hostRow})
        row->setError(error);
    for (SignCommonInputField *field : {_name, _pwd, _host})
        field->setError(error);
    _pwd->setEchoMode(_pwdVisible ? QLineEdit::Normal : QLineEdit::Password);
    styleIconButton(_eye, _pwdVisible ? SignGlyph::eyeOpen : SignGlyph::eyeClosed, 24);
    if (_hostDrop)
        styleIconButton(_hostDrop, _vm->hostAutofillEntries().isEmpty() ? SignGlyph::expandDown : SignGlyph::expandUp,
                        24);

    const QString account = _vm->signIn().account;
    const QString loginHost = SignInViewModel::loginHost();
    // The web CA password takes precedence over the PFX one, as both share a single row and input.
    // The PFX row needs a cached certificate as well as a stored one for exactly this account and
    // login host.
    const bool webCaRow = _showWebCaPwd && _vm->getWebCaWLInfo().kind == WebCaWhiteLabel::mirel;
    const bool pfxRow = !webCaRow && _hasCertCache && PFXFileViewModel::hasStoredPfx(account, loginHost);
    _certRow->setVisible(webCaRow || pfxRow);
    // Set only when different, because setText() moves the cursor to the end and would disturb
    // someone typing in the middle.
    if (webCaRow && _certPwd->text() != _webCaPwd)
        _certPwd->setText(_webCaPwd);
    // While the field has the focus the user's text stands; the stored password is shown only when
    // nobody is typing.
    if (pfxRow && !_certPwd->hasFocus())
        _certPwd->setText(PFXFileViewModel::getPFXFilePwd(account, loginHost));
    _remember->setChecked(_vm->rememberPassword());
    _buttonGap->setFixedHeight(_hasCertCache ? 40 : 80);
    _button->setEnabled(_buttonCanClick);
    _reImport->setVisible(_hasCertCache);

    QList<AutofillEntry> users;
    for (const SignInSaveModel &saved : _vm->userAutofillEntries())
        if (!saved.username.isEmpty())
            users << AutofillEntry{saved.username, QString(), true};
    // The lists are sized to the screen and filled first, then placed, so placeLists() raises them
    // in their final form.
    const int screen = SystemUtils::getSafeScreenHeight(this);
    _userList->setEntries(users, userListHeight(int(users.size()), screen));
    _hostList->setEntries(_vm->hostAutofillEntries(), hostListHeight(_vm->hostAutofillEntries(), screen));
    placeLists();

    const bool loading = loadingViewShown();
    if (loading)
        _loading->setProgress(_vm->progress());
    _faces->setCurrentIndex(loading ? 1 : 0);
}

// Puts each list 3 pixels below its field, aligned with the form's left edge. Positions are mapped
// into the lists' parent, since fields and lists sit at different depths of the widget tree.
// raise() keeps the lists above the form.
void SignInPageDesktop::placeLists()
{
    QWidget *content = _userList->parentWidget();
    const QPoint nameBottom = _name->mapTo(content, QPoint(0, _name->height()));
    _userList->move(_form->mapTo(content, QPoint(0, 0)).x(), nameBottom.y() + 3);
    const QPoint hostBottom = _host->mapTo(content, QPoint(0, _host->height()));
    _hostList->move(_form->mapTo(content, QPoint(0, 0)).x(), hostBottom.y() + 3);
    _userList->raise();
    _hostList->raise();
}

void SignInPageDesktop::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLists();
}

// Counts 40 per row plus 12, and shrinks when the screen has less than 375 to spare beyond that.
// Five entries want 212: a screen of 600 gives 212, one of 560 gives 185, and one of 500 gives the
// floor of 172. The outer min keeps short lists short: one entry is 52 even on a screen of 400.
// Rows beyond the height are reached by scrolling.
int SignInPageDesktop::userListHeight(int entries, int safeScreenHeight)
{
    const int h = entries * 40 + 12;
    if (safeScreenHeight < h + 375)
        return std::min(h, std::max(safeScreenHeight - 375, 172));
    return h;
}

// Like userListHeight(), but rows with a label count 60 and 582 is kept free. Four labelled
// entries want 252; on a screen of 800 only 218 remain, so the list is 218 high and scrolls.
int SignInPageDesktop::hostListHeight(const QList<AutofillEntry> &entries, int safeScreenHeight)
{
    int h = 12;
    for (const AutofillEntry &entry : entries)
        h += entry.label.isEmpty() ? 40 : 60;
    if (safeScreenHeight < h + 582)
        return std::min(h, std::max(safeScreenHeight - 582, 172));
    return h;
}

// ---- keyboard

bool SignInPageDesktop::eventFilter(QObject *watched, QEvent *event)
{
    const auto isField = [this](QObject *w) { return w == _name || w == _pwd || w == _host || w == _certPwd; };
    // Each key event once: at the widget it is first given to (a field, else the focus widget).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && (isField(watched) || watched == QApplication::focusWidget()) && isVisible()
        && window() == static_cast<QWidget *>(watched)->window()) {
        auto *key = static_cast<QKeyEvent *>(event);
        _keyboard.setPress(true);
        const bool inFields = isField(watched);
        // The keypad's Enter is not the sign-in key.
        if (inFields && key->key() == Qt::Key_Return && !key->modifiers().testFlag(Qt::KeypadModifier)
            && !key->isAutoRepeat() && _buttonCanClick)
            toBeContinued();
    }
    // The key is only observed, not consumed: the base class returns false and the field still
    // receives it.
    return QWidget::eventFilter(watched, event);
}

// ---- field handlers

void SignInPageDesktop::clearInputError()
{
    if (_vm->inputError())
        _vm->inputError.set(false);
}

// Takes a new account into the form. Any edit withdraws the shown error, since that spoke of the
// old input. The comparison avoids a notification when the text is already in the model, but the
// button and certificate checks run either way.
void SignInPageDesktop::onNameChanged(const QString &text)
{
    clearInputError();
    if (_vm->signIn().account != text) {
        _vm->signIn.edit().account = text;
        _vm->signIn.notify();
    }
    judgeButtonCanClick();
    judgeShowCertificateWidget(text, _vm->signIn().host);
}

void SignInPageDesktop::onPwdChanged(const QString &text)
{
    clearInputError();
    if (_vm->signIn().password != text) {
        _vm->signIn.edit().password = text;
        _vm->signIn.notify();
    }
    judgeButtonCanClick();
}

void SignInPageDesktop::onHostChanged(const QString &text)
{
    clearInputError();
    if (_vm->signIn().host != text) {
        _vm->signIn.edit().host = text;
        Session::instance().userInfo().displayHost = text;
        _vm->signIn.notify();
    }
    judgeButtonCanClick();
    judgeShowCertificateWidget(_vm->signIn().account, text);
}

// Starts a certificate lookup when the account and host differ from the pair looked up last, so
// repeated calls with the same pair cost nothing. With either one empty there is nothing to look
// up, and the earlier result stays.
void SignInPageDesktop::judgeShowCertificateWidget(const QString &name, const QString &host)
{
    if (host.isEmpty() || name.isEmpty())
        return;
    const QString key = host + name;
    if (key == _lastCertCacheKey)
        return;
    _lastCertCacheKey = key;
    ++_certCacheChecks;
    _checkCertCache(name, host, key);
}

// The arguments are taken by value, because the coroutine goes on after the caller's strings are
// gone. A failed lookup counts as no certificate. If the name grows from A to AB while A is being
// looked up, _lastCertCacheKey has moved on and A's answer is dropped.
QCoro::Task<> SignInPageDesktop::_checkCertCache(QString name, QString host, QString key)
{
    QPointer<SignInPageDesktop> self(this);
    bool has = false;
    try {
        QCoro::Task<bool> looking = PFXFileViewModel::hasCache(name, host);
        has = co_await std::move(looking);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("SignInPageDesktop: certificate lookup failed"), QString::fromUtf8(e.what()));
        has = false;
    }
    // The form may have moved on to another account or host while the box answered.
    if (!self || self->_lastCertCacheKey != key)
        co_return;
    if (has != self->_hasCertCache) {
        self->_hasCertCache = has;
        self->refresh();
    }
}

// The button needs account, password and host, and also a login host that is not empty. The page
// is redrawn only when the answer flips, not on every keystroke.
void SignInPageDesktop::judgeButtonCanClick()
{
    const SignIn &form = _vm->signIn();
    const bool missing = form.account.isEmpty() || form.password.isEmpty() || form.host.isEmpty()
                         || SignInViewModel::loginHost().isEmpty();
    if (_buttonCanClick == !missing)
        return;
    _buttonCanClick = !missing;
    refresh();
}

void SignInPageDesktop::onNameAutofillWidgetItemTap(const QString &name)
{
    _vm->updateAutofillUsers(QString());
    if (_name->text() != name) {
        // A saved password for the picked name replaces the typed one; without one, the typed
        // password stays. When the picked name is already in the field this is skipped, so a
        // password just typed for it is not overwritten.
        const QString password = _vm->getPwdBy(name).value_or(_pwd->text());
        _pwd->setAcceptedText(password);
        onPwdChanged(password);
    }
    _name->setAcceptedText(name);
    onNameChanged(name);
}

void SignInPageDesktop::onNameAutofillWidgetItemDelete(const QString &name)
{
    detach(_vm->saveToAutofillUsers(name, QString(), SignInViewModel::loginHost(), _name->text(), true));
}

void SignInPageDesktop::onHostAutofillWidgetItemTap(const QString &host)
{
    _vm->clearAutofillHostnames();
    _host->setAcceptedText(host);
    onHostChanged(host);
}

void SignInPageDesktop::onHostAutofillWidgetItemDelete(const QString &host)
{
    detach(_vm->saveToAutofillHostnames(host, SignInViewModel::loginHost(), true));
}

void SignInPageDesktop::toggleHostAutofill()
{
    if (!_vm->hostAutofillEntries().isEmpty()) {
        _vm->clearAutofillHostnames();
        return;
    }
    // setFocus() without a reason passes Qt::OtherFocusReason, for which the focus handler closes
    // the list instead of opening it. The list is therefore filled after the focus has moved; the
    // other way round it would be cleared again.
    _host->setFocus();
    _vm->updateAutofillHostnames(_host->text());
}

// Tells whether the form may be refilled without losing input. A password counts as input, as does
// a name other than the default account or a host other than the stored one. With default account
// "anna", a form holding "ANNA", no password and no host is untouched; with "BOB" it is not. Case
// is ignored because the name field is set up for upper case.
bool SignInPageDesktop::isUntouchedForm(const QString &hostText, const QString &nameText, const QString &pwdText,
                                        const QString &storedDisplayHost, const QString &defaultAccount)
{
    if (!pwdText.isEmpty())
        return false;
    if (!nameText.isEmpty() && nameText.compare(defaultAccount, Qt::CaseInsensitive) != 0)
        return false;
    if (!hostText.isEmpty())
        return hostText == storedDisplayHost;
    return true;
}

// Passes the request to the newest open page. False means that no page is open to take it.
bool SignInPageDesktop::refillLatestSavedSignIn()
{
    if (!_latest)
        return false;
    _latest->refillSavedSignIn();
    return true;
}

void SignInPageDesktop::refillSavedSignIn()
{
    // The suggestions are reloaded even when the form itself is left alone.
    _vm->reloadSavedUsers();
    if (!isUntouchedForm(_host->text(), _name->text(), _pwd->text(), _storedDisplayHost,
                         Session::instance().userInfo().defaultAccount))
        return;
    // Reloaded only after the check above, which needs the default account the form was filled
    // from. Had the reload come first, an old default name would look like something the user
    // typed.
    Session::instance().reloadUserInfo();
    const UserInfo &user = Session::instance().userInfo();
    if (user.isSaveUserInfo) {
        _name->setAcceptedText(user.defaultAccount);
        _pwd->setAcceptedText(user.password);
        SignIn &form = _vm->signIn.edit();
        form.account = user.defaultAccount;
        form.password = user.password;
        // A host that is not empty equals the stored display host at this point, so only an empty
        // one needs filling.
        if (_host->text().isEmpty()) {
            form.host = user.hostUrl;
            _host->setAcceptedText(user.displayHost);
        }
        _vm->signIn.notify();
        judgeShowCertificateWidget(user.defaultAccount, user.displayHost);
    }
    judgeButtonCanClick();
    refresh();
}

void SignInPageDesktop::onLanguageChanged()
{
    if (_vm->inputError() && _options.userPwdChanged)
        _vm->errorMessage.set(DirectionalMessage{translate(QStringLiteral("user_pwd_changed")), {}});
    refresh();
}

// Returns to the form and cancels the request. _checking is left as it is: login() clears it when
// the sequence's start() returns, and until then another press starts nothing.
void SignInPageDesktop::cancelLoading()
{
    _showLoadingPage = false;
    _vm->isLoggingIn = false;
    _vm->cancelRequest();
    refresh();
}

// ---- the sign-in

void SignInPageDesktop::toBeContinued()
{
    // While an input method is still composing, Return belongs to it and the text is not final
    // yet.
    if (_name->composing() || _pwd->composing())
        return;
    // One attempt per press: a second press while the first is still being checked, or
    // while its loading view shows, starts nothing.
    if (_checking || loadingViewShown())
        return;
    // The lists belong to editing: left open they would cover the error row of a failure.
    _vm->clearAutofillHostnames();
    _vm->updateAutofillUsers(QString());
    // Set before login(), so the loading view can appear as soon as the view model reports a
    // running sign-in.
    _showLoadingPage = true;
    detachBool(login());
}

// Awaits the sequence's first stage with _checking raised, which is what holds back a second
// press. The page may be destroyed during the wait, so no member is touched before the pointer has
// been checked.
QCoro::Task<bool> SignInPageDesktop::login()
{
    QPointer<SignInPageDesktop> self(this);
    Log::d(stateName() + QStringLiteral("--login @") + QString::number(quintptr(this)));
    _checking = true;
    QCoro::Task<bool> starting = _sequence->start();
    const bool started = co_await std::move(starting);
    if (!self)
        co_return false;
    _checking = false;
    refresh();
    co_return started;
}

void SignInPageDesktop::reImportCertificate()
{
    QPointer<SignInPageDesktop> self(this);
    PFXFileViewModel::selectFile(this, _vm->signIn().account, [self](bool hasCache) {
        // The page may have been left while the file picker or the password dialog was open.
        if (self && self->isVisible())
            self->certificateResultPage(hasCache);
    }, SignInViewModel::loginHost());
}

// Continues with a sign-in whichever way the certificate step ended.
void SignInPageDesktop::certificateResultPage(bool hasCache)
{
    Q_UNUSED(hasCache);
    _showLoadingPage = true;
    detachBool(login());
}

// Ends the loading view and opens the code page. Once that page calls back, the sign-in resumes
// where it paused: the login process is started again, progress is set near 0.55, between 0.50 and
// 0.60, and the sequence goes on to its login action.
void SignInPageDesktop::goToCodePage()
{
    _vm->isLoggingIn = false;
    refresh();
    QPointer<SignInPageDesktop> self(this);
    pushNewPage(this, new SecurityTfaCodePageDesktop(_vm->signIn(), [self] {
        if (!self)
            return;
        self->_vm->startLoginProcess();
        self->_vm->progress.set(swing(0.55));
        self->refresh();
        self->_sequence->goToLoginAction(false);
    }));
}

QCoro::Task<bool> SignInPageDesktop::selectWebCaCertificate(QString account)
{
    const WebCaWLInfo info = _vm->getWebCaWLInfo();
    QPointer<SignInPageDesktop> self(this);
    // The web CA client reports through this whether a password is needed. That shows or hides the
    // shared password row, and a password no longer needed is cleared. The call may come after the
    // page has closed, hence the guard.
    std::function<void(bool)> showPasswordField = [self](bool needPassword) {
        if (!self)
            return;
        self->_showWebCaPwd = needPassword;
        if (!needPassword)
            self->_webCaPwd.clear();
        self->refresh();
    };
    // The call's arguments (the callback holding a guarded pointer) must not live inside the
    // awaiting expression: this compiler destroys such temporaries twice.
    QCoro::Task<bool> starting =
        WebCaClient::shared().caStart(account, info.caUrl, info.caEnv, _webCaPwd, std::move(showPasswordField));
    const bool result = co_await std::move(starting);
    co_return result;
}

// Lets the user choose a web CA certificate unless one is selected already. The loading state is
// dismissed before the web view loads, and isLoggingIn is cleared afterwards so that the form,
// with its password row, is on view during the selection. The selection follows whether or not
// loading reported success.
QCoro::Task<> SignInPageDesktop::checkWebCaCertificate()
{
    if (WebCaClient::shared().certSelected)
        co_return;
    QPointer<SignInPageDesktop> self(this);
    _vm->dismissLoadingAndCancelTimer();
    QCoro::Task<bool> loading = WebCaClient::shared().loadWebView(SignInViewModel::loginHost());
    const bool loaded = co_await std::move(loading);
    Q_UNUSED(loaded);
    if (!self)
        co_return;
    _vm->isLoggingIn = false;
    refresh();
    const bool selected = co_await selectWebCaCertificate(_vm->signIn().account);
    Q_UNUSED(selected);
}

void SignInPageDesktop::signedIn()
{
    const UserInfo &user = Session::instance().userInfo();
    // Logged before the loading state is dismissed, so the line carries the progress the sign-in
    // had reached.
    Log::d(user.account + QLatin1Char('@') + user.hostUrl + QStringLiteral(" -- login completed -- ")
           + QString::number(_vm->progress() * 100.0) + QStringLiteral("%."));
    _vm->dismissLoadingAndCancelTimer();
    // The steps after this use no member of the page, and should stay that way, since the main
    // page takes over from here.
    pushAndRemoveAllPages(this, Pages::filled()->mainIndexPage());
    // The handoff may not be filled, in which case the server check is left out.
    if (auto *server = ChartPageServerHandoff::filled())
        server->checkWebServer(QStringLiteral("The user logs on Ravlen7."), false, false);
}
