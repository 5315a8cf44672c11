/*
 * Carries a sign-in attempt from the typed form to a saved session, and undoes it when it fails or
 * times out. signInHalvex sends the platform login, and handleNewProcessResult picks the next step
 * through the given SignInProcess. signInNew or signInLegacy then opens the connection, signs in
 * to the back office unless the server kind is 4 or 5, and ends in _loginSucceeded.
 * startLoginProcess must come first, because it sets isLoggingIn and a fresh cancelToken;
 * coroutines keep a copy of that token and stop once it is cancelled or replaced. Session,
 * AppConfigs and BusinessManager carry state between the steps.
 */
#include "business/sign/modules/sign_in_view_model.h"

#include "state/app_configs.h"
#include "state/session.h"
#include "business/announcements/announcement_runtime.h"
#include "business/settings/about_view_model.h"
#include "business/sign/modules/back_office_sign_in_events.h"
#include "business/sign/modules/sign_in_helper.h"
#include "business/sign/modules/sign_in_follow_ups.h"
#include "business/sign/pfx/web_ca_utils_for_tarvik.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "foundation/network/http_interceptors.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/storage/host_meta_store.h"
#include "foundation/storage/sp_utils.h"
#include "ui/navigator.h"
#include "ui/ui_utils.h"
#include "ui/view_model_registry.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/server_info.h>
#include <ravlen_mds/business/symbol_display_names.h>

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <coroutine>

#include <cmath>

namespace {

const QString kServerPath = QStringLiteral("/DIROZAROR");
const QString kHostNamesKey = QStringLiteral("LOGIN_HOST_NAMES");

void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);  // runs on by itself; nobody waits for it
}

QString percent(double progress)
{
    return QString::number(progress * 100);
}

QString serverKindText(int kind)
{
    return kind == 5 ? QStringLiteral("ServerVersion.MT5")
           : kind == 4 ? QStringLiteral("ServerVersion.MT4")
                       : QStringLiteral("ServerVersion.Ravlen");
}

QString executionModeText(mds::ExecutionMode mode)
{
    switch (mode) {
    case mds::ExecutionMode::ticket:
        return QStringLiteral("ExecutionMode.ticket");
    case mds::ExecutionMode::position:
        return QStringLiteral("ExecutionMode.position");
    case mds::ExecutionMode::na:
        break;
    }
    return QStringLiteral("ExecutionMode.na");
}

// A non-object, a missing key and a value that is not a string all give an empty text, so callers
// can read untrusted reply shapes without an exception but cannot tell these cases apart.
QString textOf(const Json &json, const char *key)
{
    if (!json.is_object())
        return {};
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A pause on the clock's timers. Copyable, and its timer outlives the callback that resumes
// the waiting coroutine, so neither a copied awaiter nor a timer deleted inside its own
// callback can bite.
struct Pause {
    qint64 ms;
    // Held through a shared pointer so that copies of the awaiter refer to the same timer, and so
    // that await_resume can extend its life beyond the coroutine's frame.
    std::shared_ptr<std::unique_ptr<mds::Timer>> timer = std::make_shared<std::unique_ptr<mds::Timer>>();
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        *timer = mds::Clock::instance().createTimer([handle] { handle.resume(); }, true);
        (*timer)->start(ms);
    }
    void await_resume() const
    {
        // The coroutine resumes inside the timer's callback and may drop the awaiter there. The
        // queued lambda holds one more reference until the event loop runs again, by which time
        // the callback has returned.
        QTimer::singleShot(0, [keep = timer] { Q_UNUSED(keep); });
    }
};

// A platform sign-in whose dial reached no server reads as a back-office request that reached
// nobody: the same words, not the socket layer's own text (which is "Unknown error" for a
// refused connection).
std::optional<QString> transportFailureText(const Json &reply, const QString &host)
{
    // An empty kind means the reply reports no transport failure, and the caller then uses the
    // server's own message. Any name other than the two below counts as a plain connection error.
    const QString kind = textOf(reply, "transportFailure");
    if (kind.isEmpty())
        return std::nullopt;
    HttpFailure failure;
    failure.options.path = QStringLiteral("https://") + host;
    if (kind == QLatin1String("SocketTimeoutError"))
        failure.kind = HttpErrorKind::connectionTimeout;
    else if (kind == QLatin1String("SslHandshakeFailedError"))
        failure.kind = HttpErrorKind::badCertificate;
    else
        failure.kind = HttpErrorKind::connectionError;
    return HttpInterceptors::getHttpExceptionMessage(failure);
}

// A missing service client counts as not ready, so the wait in _loginSucceeded keeps polling
// instead of dereferencing null.
bool readyFlag()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    return biz && biz->basicBiz()->accountReady();
}

} // namespace

SignInViewModel::SignInViewModel(QObject *parent) : QObject(parent)
{
    cancelToken = std::make_shared<mds::CancelToken>();
    rememberPassword.set(Session::instance().userInfo().isSaveUserInfo);
    hostNames = SpUtils::instance().getListString(kHostNamesKey).value_or(QStringList());
    reloadSavedUsers();
    // The object's address makes the tag differ between view models alive at the same time, so
    // each registers and later removes its own AboutViewModel.
    aboutTag = QStringLiteral("_aboutRequest") + QString::number(quintptr(this));
    aboutViewModel = ViewModelRegistry::instance().put(aboutTag, std::make_unique<AboutViewModel>());
}

SignInViewModel::~SignInViewModel()
{
    onCleanup();
}

// Can run before destruction and again from the destructor; the flag makes the second call do
// nothing. The timers stop first so that neither fires on state that is being emptied.
void SignInViewModel::onCleanup()
{
    if (_cleanedUp)
        return;
    _cleanedUp = true;
    if (_loginTimer)
        _loginTimer->stop();
    if (_dismissLoadingTimer)
        _dismissLoadingTimer->stop();
    // The registry was given ownership of the AboutViewModel, so it is looked up by tag instead of
    // through the raw pointer, which would dangle if the entry had already been removed.
    if (auto *about = ViewModelRegistry::instance().find<AboutViewModel>(aboutTag)) {
        about->onCleanup();
        ViewModelRegistry::instance().remove(aboutTag);
    }
    aboutViewModel = nullptr;
    savedUsers.clear();
    userAutofillEntries.set({});
    hostNames.clear();
    hostAutofillEntries.set({});
    encryptor.reset();
    halvexLoginValue.reset();
}

QString SignInViewModel::loginHost()
{
    return Session::instance().userInfo().displayHost;
}

QString SignInViewModel::who() const
{
    return signIn().account + QLatin1Char('@') + signIn().host;
}

void SignInViewModel::toast(const QString &text)
{
    emit toastRequested(text);
    UIUtils::showToast(text);
}

void SignInViewModel::showLoading()
{
    loadingShown.set(true);
}

void SignInViewModel::dismissLoading()
{
    loadingShown.set(false);
}

// Undoes the access point that start() may have put into the form. Observers are notified only
// when the host really differs.
void SignInViewModel::restoreLoginHost()
{
    const QString host = loginHost();
    if (signIn().host != host) {
        signIn.edit().host = host;
        signIn.notify();
    }
}

void SignInViewModel::setProgress(double base, double swing)
{
    const double drawn = (QRandomGenerator::global()->generateDouble() * 2 - 1) * swing;
    progress.set(std::round((base + drawn) * 100) / 100);
}

// Builds the encryptor and the service client for one attempt. The certificate is looked up by the
// login host even when serverAddress points at an access point, so both hosts matter here and must
// not be swapped.
void SignInViewModel::setupBiz(const QString &account, const QString &serverAddress)
{
    PFXFileViewModel::currentAccount = account;
    PFXFileViewModel::currentHost = loginHost();
    encryptor = PFXFileViewModel::createEncryptor(account, loginHost());
    // The market watch's symbols are not known before sign-in; the client looks them up itself.
    BusinessManager::instance().setupBiz(account, encryptor, serverAddress, nullptr);
}

// ---------------------------------------------------------------- timers

void SignInViewModel::startLoginProcess()
{
    const QString host = loginHost();
    AnnouncementRuntime::beginLoginAttempt(host.isEmpty() ? signIn().host : host);
    // Cancelling comes before startTimer: a coroutine of the previous attempt holds the old token
    // and now finds it cancelled, while startTimer creates a new one. In the reverse order the new
    // attempt would lose its timer and its token.
    cancelTimer(true);
    startTimer();
    loginFailed.set(false);
    inputError.set(false);
    isLoggingIn = true;
    progress.set(0.1);
    notify();
}

void SignInViewModel::startTimer()
{
    // A token that is still usable is kept; a missing or cancelled one is replaced, since a
    // cancelled token would end the new attempt at its first check.
    if (!cancelToken || cancelToken->isCancelled())
        cancelToken = std::make_shared<mds::CancelToken>();
    if (_loginTimer)
        _loginTimer->stop();
    QPointer<SignInViewModel> self(this);
    _loginTimer = mds::Clock::instance().createTimer(
        [self] {
            if (!self)
                return;
            // Attempts after a timeout get 60 seconds. The value is set before _timesOut runs, and
            // it is not tied to this one object.
            loginTimeoutSeconds = 60;
            self->_timesOut();
        },
        true);
    _loginTimer->start(qint64(loginTimeoutSeconds) * 1000);
}

// Stops the login timeout. With needCancelToken the attempt itself is given up too, because the
// waiting coroutines test the token; without it the clock stops and the attempt may go on.
void SignInViewModel::cancelTimer(bool needCancelToken)
{
    // Stopped, not destroyed: this may run inside the timer's own callback.
    if (_loginTimer)
        _loginTimer->stop();
    if (needCancelToken && cancelToken && !cancelToken->isCancelled())
        cancelToken->cancel();
}

// A second, later timer that clears the loading state even if no other ending did. It is restarted
// once the service client is set up, so its time counts from there and not from the start of the
// attempt.
void SignInViewModel::restartDismissLoadingTimer()
{
    if (_dismissLoadingTimer)
        _dismissLoadingTimer->stop();
    QPointer<SignInViewModel> self(this);
    _dismissLoadingTimer = mds::Clock::instance().createTimer(
        [self] {
            if (!self)
                return;
            self->dismissLoading();
            self->isLoggingIn = false;
            self->notify();
        },
        true);
    // Runs 30 seconds longer than the login timeout so that the timeout, with its message, comes
    // first: a limit of 60 gives 90 seconds, or 90000 ms.
    _dismissLoadingTimer->start(qint64(loginTimeoutSeconds + 30) * 1000);
}

void SignInViewModel::cancelDismissLoadingTimer()
{
    if (_dismissLoadingTimer)
        _dismissLoadingTimer->stop();
}

void SignInViewModel::dismissLoadingAndCancelTimer()
{
    cancelDismissLoadingTimer();
    dismissLoading();
    cancelTimer(true);
}

// Reached from the login timer and from _loginSucceeded when the account does not become ready in
// time. The user sees the message first; cancelRequest then takes the attempt apart.
void SignInViewModel::_timesOut()
{
    dismissLoading();
    canLogin.set(true);
    toast(translate(QStringLiteral("sign_timeout_error")));
    loginFailed.set(true);
    isLoggingIn = false;
    notify();
    cancelRequest();
}

// Gives up the attempt on every level: the form gets its login host back, the service client is
// cleared, and the cancelled token stops coroutines that wake up later. SignInHelper then cancels
// its own request.
void SignInViewModel::cancelRequest()
{
    AnnouncementRuntime::reset();
    restoreLoginHost();
    progress.set(0);
    BusinessManager::instance().clear();
    cancelTimer(true);
    SignInHelper::cancelRequest();
}

// ---------------------------------------------------------------- form check

bool SignInViewModel::checkLoginInput(const QString &host)
{
    // The checks run in the order of account, password and host, and the first empty one ends the
    // check, so the user sees one message at a time. The host is passed in because the form's own
    // host may be an access point.
    if (signIn().account.isEmpty()) {
        toast(InputTipUtils::errorTipText(QStringLiteral("sign_user_name_str")));
        return false;
    }
    if (signIn().password.isEmpty()) {
        toast(InputTipUtils::errorTipText(QStringLiteral("sign_password_title")));
        return false;
    }
    if (host.isEmpty()) {
        toast(InputTipUtils::errorTipText(QStringLiteral("sign_host_str")));
        return false;
    }
    return true;
}

WebCaWLInfo SignInViewModel::getWebCaWLInfo() const
{
    return WebCaStore::getWebCaWhiteLabel(loginHost(), signIn().account);
}

// ---------------------------------------------------------------- new process

QCoro::Task<> SignInViewModel::signInHalvex(SignInProcess *process, bool showLoadingFlag)
{
    Session &session = Session::instance();
    // Clears what an earlier attempt left in the shared session and configuration, so that the
    // routing further down depends on this reply alone.
    session.userInfo().connectIp.reset();
    session.newLoginProcess = false;
    AppConfigs::instance().serverKindFromLoginReply = false;
    const QString host = loginHost();
    // A host marked for the old process is handed over before a service client is set up;
    // signInLegacy sets up its own later.
    if (HostMetaStore::isOldLoginProcess(host)) {
        process->signInOldProcess();
        co_return;
    }
    BusinessManager::instance().clear();
    if (showLoadingFlag)
        showLoading();
    if (canLogin()) {
        canLogin.set(false);
        notify();
    }
    const QString account = signIn().account;
    session.setSvrAddress(host + kServerPath);
    setupBiz(account, host + kServerPath);
    const std::shared_ptr<mds::MsgEncryptor> signer = encryptor;
    restartDismissLoadingTimer();

    // Stays 0 when nothing is stored, when the stored copy has no settings or no version, and when
    // it cannot be read. A damaged copy therefore does not prevent the login.
    int wlVersion = 0;
    try {
        if (const auto stored = AboutNewEntity::fromJsonStr(HostMetaStore::loadWLInfo(host));
            stored && stored->settings)
            wlVersion = int(stored->settings->integer("version").value_or(0));
    } catch (const std::exception &error) {
        Log::w(QStringLiteral("stored white-label information unreadable: ") + QString::fromUtf8(error.what()));
    }

    // Taken before the request is sent, so that the result handler can tell this attempt from a
    // newer one that replaced cancelToken in the meantime.
    const std::shared_ptr<mds::CancelToken> token = cancelToken;
    QPointer<SignInViewModel> self(this);
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (!biz)
        co_return;
    // This switch is shared by the whole program, so both the normal and the exception path turn
    // it back on, and they do so before testing self: it must be restored even when the view model
    // is gone.
    NetWorkUtils::instance().showErrorToast = false;
    try {
        mds::RequestResult result = co_await biz->api()->login(signIn().password, account, wlVersion);
        NetWorkUtils::instance().showErrorToast = true;
        if (!self)
            co_return;
        co_await handleNewProcessResult(process, showLoadingFlag, std::move(result), host, token);
    } catch (const std::exception &error) {
        NetWorkUtils::instance().showErrorToast = true;
        if (!self)
            co_return;
        Log::e(who() + QStringLiteral(" -- halvex Login post-processing failed"), QString::fromUtf8(error.what()));
        // An attempt that is still wanted ends with a message; a cancelled one is only cleaned up,
        // without an error under the form.
        if (!isCancelled()) {
            _abortAfterHalvexLogin(translate(QStringLiteral("request_error_data")));
        } else {
            isLoggingIn = false;
            BusinessManager::instance().clear();
        }
    }
}

QString SignInViewModel::loginErrorText(const mds::RequestResult &result)
{
    // Texts starting with "tarvik_code_" are codes and not sentences; the certificate helper takes
    // them and returns the text to show. Other messages pass through unchanged.
    QString text = result.message;
    if (text.startsWith(QLatin1String("tarvik_code_")))
        text = WebCAUtilsForTarvik::showErrorDialog(Navigator::root(), text);
    return text;
}

QCoro::Task<> SignInViewModel::handleNewProcessResult(SignInProcess *process, bool showLoadingFlag,
                                                      mds::RequestResult result, QString hostAtStart,
                                                      std::shared_ptr<mds::CancelToken> token)
{
    // The user may have cancelled while the login was on its way; the client built for it is then
    // dropped before the reply can change the session.
    if (isCancelled()) {
        BusinessManager::instance().clear();
        isLoggingIn = false;
        co_return;
    }
    AppConfigs &configs = AppConfigs::instance();
    // An empty object stands in for any other shape, because the value() lookups below throw on
    // JSON that is not an object.
    const Json reply = result.reply.is_object() ? result.reply : Json::object();
    if (result.ok) {
        inputError.set(false);
        halvexLoginValue = result;
        const auto [userInfo, parsedWl] = _parseHalvexUserInfo(result);
        loginUserInfo = userInfo;
        // White-label information comes from the reply if it has any, even if that does not parse;
        // the stored copy for the host is used only when the reply leaves it out.
        std::optional<AboutNewEntity> wl;
        if (reply.contains("WL_info")) {
            wl = parsedWl;
        } else {
            try {
                wl = AboutNewEntity::fromJsonStr(HostMetaStore::loadWLInfo(hostAtStart));
            } catch (const std::exception &) {
                wl.reset();  // a damaged stored copy counts as none
            }
        }
        // True only with both the user flags and the white-label information. signInNew reads it
        // to decide whether the back-office sign-in may run in the background.
        Session::instance().newLoginProcess = userInfo && wl;
        // The shape of the reply decides the server kind only while it is unknown (0); a kind
        // settled earlier is not overridden.
        if (configs.serverKind == 0) {
            const ServerVersion kind = detectFromLoginResponse(reply);
            if (kind != ServerVersion::Ravlen) {
                configs.serverKind = serverVersionNumber(kind);
                configs.serverKindFromLoginReply = true;
                Log::d(QStringLiteral("Detected ") + serverKindText(configs.serverKind)
                       + QStringLiteral(" from halvex Login response shape (BOAPI unavailable)."));
                _switchBizByMtVer();
            }
        }
        // Without complete user flags the new process cannot go on. A reply that carries WL_info
        // ends in an error naming the missing fields in the log; one without it falls back to the
        // old process.
        if (!userInfo) {
            if (reply.contains("WL_info")) {
                const QStringList missing = missingUserInfoFields(reply.value("UserInfo", Json()));
                Log::d(who() + QStringLiteral(" -- halvex Login returned WL_info without valid UserInfo (missing: ")
                       + missing.join(QStringLiteral(", "))
                       + QStringLiteral(") -- refusing the old BOAPI login fallback."));
                _abortAfterHalvexLogin(translate(QStringLiteral("request_error_data")));
            } else {
                process->signInOldProcess();
            }
            notify();
            co_return;
        }
        if (!_wlInfoConfig(wl ? wl->settings : std::nullopt))
            co_return;
        _switchBizByMtVer();
        // The second factor is asked for first, even if white-label information is missing. Next
        // comes the case that still has to load that information, and last the one that has
        // everything.
        if (userInfo->enable2FA) {
            dismissLoading();
            process->signIn2FAVerification();
        } else if (!wl) {
            process->signInNewProcessAfterGetWLInfo();
        } else {
            process->signInNewProcess();
        }
        notify();
        co_return;
    }

    // The platform refused the sign-in.
    const Json errInfo = reply.value("ErrInfo", Json());
    // A refusal with EC 7 while the server kind is unknown leads to a question to the back office.
    // If it names MT4 or MT5, the login is repeated with the kind set to 4 or 5, and being nonzero
    // it keeps a second refusal out of this branch.
    if (configs.serverKind == 0 && textOf(reply, "MT") == QLatin1String("Reject") && errInfo.is_object()
        && errInfo.value("EC", Json()) == Json(7)) {
        // Tells whether the refused attempt is still the one in progress: the view model exists,
        // the token is neither cancelled nor replaced, and the login host is the same. The token
        // and host are captured by value, so the test works after the wait.
        const auto current = [self = QPointer<SignInViewModel>(this), token, hostAtStart] {
            return self && !token->isCancelled() && self->cancelToken == token && loginHost() == hostAtStart;
        };
        AboutViewModel::FetchArgs args;
        args.showLoading = false;
        args.showToast = false;
        args.host = hostAtStart;
        args.isRequestCurrent = current;
        QPointer<SignInViewModel> self(this);
        AboutViewModel *about = aboutViewModel;
        if (about) {
            const AboutViewModel::FetchResult fetched = co_await about->getAboutData(args);
            if (!current())
                co_return;
            // A failed fetch, missing settings and an absent version all give an empty optional,
            // which equals neither name below, so handling goes on to the ordinary refusal.
            const std::optional<QString> version =
                fetched.ok && fetched.entity.wlSettings ? fetched.entity.wlSettings->text("ServerVersion") : std::nullopt;
            if (version == QLatin1String("MT4") || version == QLatin1String("MT5")) {
                configs.serverKind = *version == QLatin1String("MT4") ? 4 : 5;
                co_await signInHalvex(process, showLoadingFlag);
                co_return;
            }
        }
    }
    if (errInfo.is_object() && reply.contains("ca_info") && reply["ca_info"].is_object()) {
        const Json &ca = reply["ca_info"];
        WebCaWLInfo info;
        info.kind = webCaWhiteLabelForNative(textOf(ca, "CAType"));
        info.caEnv = textOf(ca, "CAEnv");
        info.caUrl = textOf(ca, "CAUrl");
        // A missing code becomes -1, which cannot match 120, so the certificate route is taken
        // only when the server states that code.
        const Json code = errInfo.value("code", Json(-1));
        if (info.kind == WebCaWhiteLabel::mirel && code.is_number() && code.get<int>() == 120) {
            QPointer<SignInViewModel> self(this);
            const bool valid = co_await verifyUserInfo(signIn().host, signIn().account, signIn().password);
            if (!self)
                co_return;
            if (valid) {
                // Remembered for this host and account, so that the next start() finds the kind
                // and asks for the certificate before the platform sign-in.
                WebCaStore::setWebCaWhiteLabel(hostAtStart, signIn().account, info);
                co_await process->signInCheckCert();
            }
            co_return;
        }
    }
    inputError.set(true);
    if (const std::optional<QString> unreached = transportFailureText(reply, hostAtStart)) {
        _signInError(*unreached);
    } else {
        // The text is marked left-to-right unless the reply says false outright: a missing FixLtr
        // gives null, null differs from false, and the result is true.
        const bool fixLtr = reply.value("FixLtr", Json()) != Json(false);
        _signInError(loginErrorText(result), fixLtr);
    }
    notify();
}

QCoro::Task<> SignInViewModel::signInNew(std::function<void()> onDone, bool showLoadingFlag)
{
    // Needs the reply that handleNewProcessResult kept. The error endings reset it, so a call
    // after a failed attempt stops here with a message.
    if (!halvexLoginValue) {
        _signBOFail(QStringLiteral("halvex login response is empty!"));
        co_return;
    }
    if (showLoadingFlag)
        showLoading();
    usesSigner = bool(encryptor);
    // A local copy, because an ending that runs during the waits below resets halvexLoginValue
    // while this coroutine still needs the reply.
    const mds::RequestResult loginValue = *halvexLoginValue;
    const std::shared_ptr<mds::MsgEncryptor> signer = encryptor;
    Session::instance().userInfo().token = textOf(loginValue.reply, "Tok");
    QPointer<SignInViewModel> self(this);
    const std::shared_ptr<mds::CancelToken> token = cancelToken;
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (biz) {
        const mds::RequestResult opened = co_await biz->api()->loginSuccessAndInitWS(loginValue);
        // The answer is not judged here; _loginSucceeded polls the account's ready flag and
        // decides from that whether the connection came up.
        Q_UNUSED(opened);
    }
    // Comparing the tokens catches a newer attempt: isLoggingIn would be true again by then, but
    // on behalf of the other token.
    if (!self || !isLoggingIn || token->isCancelled() || token != cancelToken)
        co_return;
    const int kind = AppConfigs::instance().serverKind;
    // Kinds 4 and 5 finish without a back-office sign-in. The new process starts one in the
    // background and finishes without waiting for it, while the remaining case has to wait for the
    // back office's answer.
    if (kind == 4 || kind == 5) {
        co_await _loginSucceeded(loginValue.reply, std::move(onDone), signer, QString(), loginValue);
    } else if (Session::instance().newLoginProcess) {
        detach(_asyncSignInBO(signer));
        co_await _loginSucceeded(loginValue.reply, std::move(onDone), signer, QString(), loginValue);
    } else {
        co_await signInBO(loginValue, cancelToken, std::move(onDone), signer);
    }
}

// ---------------------------------------------------------------- old process

QCoro::Task<> SignInViewModel::signInLegacy(std::function<void()> onDone, bool showLoadingFlag)
{
    Session &session = Session::instance();
    session.userInfo().connectIp.reset();
    BusinessManager::instance().clear();
    if (showLoadingFlag)
        showLoading();
    if (canLogin()) {
        canLogin.set(false);
        notify();
    }
    QPointer<SignInViewModel> self(this);
    // The host type is asked before the service client is set up, since a failure here ends the
    // attempt and the answer goes into the form.
    const HostTypeResult hostType = co_await getHostType();
    if (!self)
        co_return;
    const int kind = AppConfigs::instance().serverKind;
    setProgress(kind == 0 ? 0.65 : 0.75, 0.05);
    Log::d(who() + QStringLiteral(" -- /v1/demousers/islive -- ") + (hostType.isLive ? "true" : "false")
           + QStringLiteral("  login progress--") + percent(progress()) + QStringLiteral("%."));
    if (!hostType.success) {
        loginFailed.set(true);
        _signBOFail(hostType.message, hostType.fixLtr);
        co_return;
    }
    signIn.edit().isLive = hostType.isLive;
    signIn.notify();
    notify();
    const QString account = signIn().account;
    // Uses the form's host, which may be a saved access point, whereas signInHalvex connects to
    // the login host. The string is built again for setupBiz, so the two must stay alike.
    session.setSvrAddress(signIn().host + kServerPath);
    setupBiz(account, signIn().host + kServerPath);
    const std::shared_ptr<mds::MsgEncryptor> signer = encryptor;
    restartDismissLoadingTimer();
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (!biz)
        co_return;
    NetWorkUtils::instance().showErrorToast = false;
    try {
        mds::RequestResult result = co_await biz->api()->login(signIn().password, account);
        NetWorkUtils::instance().showErrorToast = true;
        if (!self)
            co_return;
        setProgress(0.88, 0.03);
        // Checked after the wait and before the reply is handled, so that a cancelled login
        // neither shows an error nor opens a connection.
        if (isCancelled()) {
            BusinessManager::instance().clear();
            isLoggingIn = false;
            co_return;
        }
        co_await handleLegacyResult(std::move(onDone), std::move(result));
    } catch (const std::exception &error) {
        NetWorkUtils::instance().showErrorToast = true;
        if (!self)
            co_return;
        Log::e(who() + QStringLiteral(" -- halvex Login post-processing failed (legacy path)"),
               QString::fromUtf8(error.what()));
        if (!isCancelled()) {
            _abortAfterHalvexLogin(translate(QStringLiteral("request_error_data")));
        } else {
            isLoggingIn = false;
            BusinessManager::instance().clear();
        }
    }
}

QCoro::Task<> SignInViewModel::handleLegacyResult(std::function<void()> onDone, mds::RequestResult result)
{
    // A refusal marks the input as wrong from the start; _signInError may take the mark back when
    // the access point and not the input was at fault.
    inputError.set(!result.ok);
    Log::d(who() + QStringLiteral(" -- login to halvexMT@signIn -- ") + (result.ok ? "true" : "false")
           + QStringLiteral(" login progress --") + percent(progress()) + QStringLiteral("%."));
    const Json reply = result.reply.is_object() ? result.reply : Json::object();
    if (!result.ok) {
        if (const std::optional<QString> unreached = transportFailureText(reply, loginHost())) {
            _signInError(*unreached);
        } else {
            const bool fixLtr = reply.value("FixLtr", Json()) != Json(false);
            _signInError(loginErrorText(result), fixLtr);
        }
        notify();
        co_return;
    }
    const std::shared_ptr<mds::MsgEncryptor> signer = encryptor;
    usesSigner = bool(signer);
    _parseHalvexUserInfo(result);
    Session::instance().userInfo().token = textOf(reply, "Tok");
    QPointer<SignInViewModel> self(this);
    const std::shared_ptr<mds::CancelToken> token = cancelToken;
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (biz) {
        const mds::RequestResult opened = co_await biz->api()->loginSuccessAndInitWS(result);
        Q_UNUSED(opened);
    }
    if (!self || !isLoggingIn || token->isCancelled() || token != cancelToken)
        co_return;
    // Small steps on top of the value drawn before: from 0.88 the progress goes to 0.90, and to
    // 0.95 if the account is already ready.
    progress.set(progress() + 0.02);
    if (readyFlag())
        progress.set(progress() + 0.05);
    const int kind = AppConfigs::instance().serverKind;
    if (kind == 4 || kind == 5)
        co_await _loginSucceeded(reply, std::move(onDone), signer, QString(), result);
    else
        co_await signInBO(result, cancelToken, std::move(onDone), signer);
}

// ---------------------------------------------------------------- back office

QCoro::Task<> SignInViewModel::signInBO(mds::RequestResult loginResult, std::shared_ptr<mds::CancelToken> token,
                                        std::function<void()> onDone, std::shared_ptr<mds::MsgEncryptor> signer)
{
    // The token belongs to the attempt that started this sign-in. A missing or cancelled one is
    // reported as a timeout, before any request is sent.
    if (!token || token->isCancelled()) {
        _signBOFail(translate(QStringLiteral("sign_timeout_error")));
        co_return;
    }
    NetWorkUtils::instance().showErrorToast = false;
    QPointer<SignInViewModel> self(this);
    const BoSignInResult result =
        co_await SignInHelper::signInToBO(signIn().account, signer, signIn().host, signIn().password, token);
    NetWorkUtils::instance().showErrorToast = true;
    if (!self)
        co_return;
    if (token->isCancelled()) {
        // A late answer for an attempt that was given up.
        isLoggingIn = false;
        co_return;
    }
    progress.set(progress() + 0.05);
    // The back office has answered, so the login timeout no longer applies; the wait for the
    // account in _loginSucceeded has its own limit.
    cancelTimer();
    const Json tokenValue = result.data.value("token", Json());
    const QString boToken = tokenValue.is_string() ? QString::fromStdString(tokenValue.get<std::string>()) : QString();
    // Success needs the flag, some data and a token that is a non-empty string. A positive flag
    // without them counts as a data error, and a failure shows the server's text, or a general one
    // when that is empty.
    if (result.value && !result.data.empty() && !boToken.isEmpty()) {
        Session::instance().userInfo().boLoggedIn = true;
        co_await _loginSucceeded(result.data, std::move(onDone), signer, boToken, loginResult);
    } else if (result.value) {
        _signBOFail(translate(QStringLiteral("request_error_data")));
    } else if (!result.msg.isEmpty()) {
        _signBOFail(result.msg, result.fixLtr);
    } else {
        _signBOFail(translate(QStringLiteral("request_failed")));
    }
}

// Runs beside _loginSucceeded. After its wait it touches shared objects and no member of this view
// model, which is why it needs no QPointer; keep it so, since the sign-in page may be gone by
// then.
QCoro::Task<> SignInViewModel::_asyncSignInBO(std::shared_ptr<mds::MsgEncryptor> signer)
{
    NetWorkUtils::instance().showErrorToast = false;
    const BoSignInResult result =
        co_await SignInHelper::signInToBO(signIn().account, std::move(signer), signIn().host, signIn().password);
    NetWorkUtils::instance().showErrorToast = true;
    QString token;
    if (result.value && result.data.contains("token") && result.data["token"].is_string())
        token = QString::fromStdString(result.data["token"].get<std::string>());
    Session &session = Session::instance();
    if (!token.isEmpty()) {
        session.userInfo().boToken = token;
        // Saves just the new token, so that this late write does not depend on whether the full
        // save has already run.
        Session::SaveParts parts;
        parts.newBOTok = true;
        session.saveUserInfo(parts);
    }
    // Set on failure as well as on success, and the listeners are told in both cases, so they can
    // react to a back office that refused.
    session.userInfo().boLoggedIn = !token.isEmpty();
    if (BackOfficeSignInEvents *events = BackOfficeSignInEvents::filled())
        events->notify();
}

// ---------------------------------------------------------------- completion

QCoro::Task<> SignInViewModel::_loginSucceeded(Json result, std::function<void()> onDone,
                                               std::shared_ptr<mds::MsgEncryptor> signer, QString boToken,
                                               std::optional<mds::RequestResult> loginValue)
{
    Q_UNUSED(signer);
    QPointer<SignInViewModel> self(this);
    // The token current at entry identifies the attempt; every later check compares it with
    // cancelToken to notice a cancel or a newer attempt.
    const std::shared_ptr<mds::CancelToken> token = cancelToken;
    const int kind = AppConfigs::instance().serverKind;
    const std::vector<AccessServer> accessServers = _accessServerInfo(loginValue);
    // The access point is settled before any user data is written, so an attempt given up during
    // this wait leaves the stored account as it was.
    const QString accessPoint = co_await reconcileAccessPoint(accessServers, signIn().host);
    if (!self)
        co_return;
    if (token->isCancelled() || token != cancelToken) {
        isLoggingIn = false;
        co_return;
    }

    Session &session = Session::instance();
    UserInfo &user = session.userInfo();
    user.isLiveHost = signIn().isLive.value_or(false);
    user.isSaveUserInfo = rememberPassword();
    user.hostUrl = accessPoint;
    user.defaultAccount = signIn().account;
    user.account = signIn().account;
    user.password = signIn().password;
    // The background back-office sign-in of the new process stores its own token; an empty
    // one here must not wipe it.
    if (!boToken.isEmpty() || !(kind == 0 && session.newLoginProcess))
        user.boToken = boToken;
    user.oneClickTradingInBigChart = session.isOneClickTradingInBigChart();
    user.idCardType = signIn().idCardType;
    user.idCardPassword = signIn().idCardPassword;

    const Json reply = loginValue && loginValue->reply.is_object() ? loginValue->reply : Json::object();
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (kind == 4 || kind == 5) {
        const Json info = reply.value("UserInfo", Json::object());
        const Json readOnly = info.is_object() ? info.value("enable_read_only", Json(0)) : Json(0);
        // Only a number above zero makes the account view-only: 1 does, while 0, a missing field
        // or a value of another type does not.
        session.setIsViewOnly(readOnly.is_number() && readOnly.get<double>() > 0);
        const Json investor = reply.value("IsInverstor", Json());
        // Any value that is not a boolean leaves the flag unset, which keeps "unknown" apart from
        // "no".
        user.isInvestor = investor.is_boolean() ? std::optional<bool>(investor.get<bool>()) : std::nullopt;
        session.setExecutionMode(mds::ExecutionMode::ticket);
        if (biz) {
            biz->basicBiz()->serverInfo = mds::ServerInfo::fromMT(reply);
            // Marked ready by hand for these kinds, so the wait below does not have to poll for
            // account information.
            biz->basicBiz()->setAccountReady(true);
        }
    } else if (result.is_object()) {
        if (const auto admin = result.find("domainAdmin"); admin != result.end() && admin->is_object()
                                                            && admin->contains("viewonly")) {
            const Json &value = (*admin)["viewonly"];
            // Everything except 0 and false counts as view-only: 1 and true do, and so does null.
            // The number needs its own test because JSON 0 does not equal JSON false.
            user.viewOnly = !(value.is_number() && value.get<double>() == 0) && value != Json(false);
        }
        if (const auto viewOnly = result.find("viewOnly"); viewOnly != result.end() && viewOnly->is_boolean())
            session.setIsViewOnly(viewOnly->get<bool>());
    }

    // The service is ready once its account information has arrived.
    int waits = 0;
    while (!readyFlag()) {
        // The counter is compared before the pause, so one pause more than kReadyPolls can pass.
        // With a limit of 3, four pauses run and the fifth failed check times out.
        if (waits > kReadyPolls) {
            _timesOut();
            co_return;
        }
        Pause pause{kReadyPollMs};
        co_await pause;
        if (!self)
            co_return;
        // Each pause gives the user time to cancel, so the token is tested on every round and not
        // just once after the loop.
        if (token->isCancelled() || token != cancelToken) {
            isLoggingIn = false;
            co_return;
        }
        ++waits;
    }

    // A cancel or a time-out while a save is awaited gives the attempt up: the saves that ran
    // stay, but nothing past them may open the main window on a cleared service client.
    const auto givenUp = [&] {
        // Must come first: the lambda reaches the members through this, and after destruction even
        // cancelToken could not be read.
        if (!self)
            return true;
        if (token->isCancelled() || token != cancelToken) {
            isLoggingIn = false;
            return true;
        }
        return false;
    };
    // The saved entries go under the login host and not under the access point, which can change
    // from one sign-in to the next.
    const QString host = loginHost();
    if (wlInfo)
        co_await HostMetaStore::saveWLInfo(host, QString::fromStdString(wlInfo->dump()));
    if (givenUp())
        co_return;
    // Set before the full save below so that the list is written along with the rest of the user
    // data.
    user.accessServers = accessServers;
    Session::SaveParts all;
    all.all = true;
    session.saveUserInfo(all);
    co_await saveToAutofillHostnames(host);
    if (givenUp())
        co_return;
    co_await saveToAutofillUsers(signIn().account, signIn().password, host);
    if (givenUp())
        co_return;

    // Fetched again because the client may have been replaced or cleared during the waits; the
    // earlier pointer must not be used past them.
    biz = BusinessManager::instance().biz();
    if (biz && biz->barEngine())
        biz->barEngine()->setPriceMode(AppConfigs::instance().chartPriceMode);
    if (SignInFollowUps *followUps = SignInFollowUps::filled())
        followUps->startAccessPoints(accessServers);
    session.loginDone = true;
    AnnouncementRuntime::onLogin();
    mds::DisplayNameLoader::instance().onLoginDone();

    progress.set(1.0);
    Log::d(who() + QStringLiteral(" -- login successfully -- ") + serverKindText(kind) + QStringLiteral(" mode, by ")
           + executionModeText(session.executionMode()) + QStringLiteral(" --") + percent(progress())
           + QStringLiteral("%."));
    // The state is settled before onDone, since the callback opens the main window and may destroy
    // this view model with its page.
    dismissLoading();
    isLoggingIn = false;
    if (onDone)
        onDone();
    // self tells whether the object survived the callback. If it did not, onCleanup has already
    // stopped this timer.
    if (self)
        cancelDismissLoadingTimer();
}

// ---------------------------------------------------------------- endings

void SignInViewModel::_signInError(const QString &text, bool fixLtr)
{
    // A message that names the form's host, where that is not the login host, blames the access
    // point: the input is then not marked wrong and the host goes to _accessPointBadResponse. The
    // host is copied first because restoreLoginHost changes the form below.
    const QString formHost = signIn().host;
    if (!formHost.isEmpty() && text.contains(formHost) && formHost != loginHost()) {
        inputError.set(false);
        detach(_accessPointBadResponse(formHost));
    }
    errorMessage.set(DirectionalMessage{text, fixLtr ? std::optional(DirectionalMessage::Direction::ltr)
                                                     : std::nullopt});
    cancelTimer();
    dismissLoading();
    canLogin.set(true);
    isLoggingIn = false;
    restoreLoginHost();
    // A refused attempt leaves no half-signed-in service client behind.
    BusinessManager::instance().clear();
    // Dropped with the client, so that the next attempt has to build its own encryptor and cannot
    // reuse a refused attempt's reply.
    encryptor.reset();
    halvexLoginValue.reset();
}

void SignInViewModel::_signBOFail(const QString &text, bool fixLtr)
{
    // A cancelled attempt gets no error text or mark, but the cleanup below still runs, so the
    // form is usable again in either case.
    if (!isCancelled()) {
        inputError.set(true);
        const QString formHost = signIn().host;
        if (!formHost.isEmpty() && text.contains(formHost) && formHost != loginHost()) {
            inputError.set(false);
            detach(_accessPointBadResponse(formHost));
        }
        errorMessage.set(DirectionalMessage{text, fixLtr ? std::optional(DirectionalMessage::Direction::ltr)
                                                         : std::nullopt});
    }
    isLoggingIn = false;
    restoreLoginHost();
    dismissLoading();
    cancelTimer();
    canLogin.set(true);
    BusinessManager::instance().clear();
    encryptor.reset();
    halvexLoginValue.reset();
    notify();
}

void SignInViewModel::_abortAfterHalvexLogin(const QString &text)
{
    // Set before _signInError and not after it, because that method may clear the mark when the
    // text names the access point.
    inputError.set(true);
    _signInError(text);
    // _signInError stops the login timer but not the longer loading timer, which would otherwise
    // fire later and could reset isLoggingIn under a newer attempt.
    cancelDismissLoadingTimer();
    BusinessManager::instance().clear();
    notify();
}
