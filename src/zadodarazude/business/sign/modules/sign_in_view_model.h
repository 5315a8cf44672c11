#pragma once

#include "state/white_label_configs.h"
#include "business/settings/about_entities.h"
#include "business/sign/modules/sign_in_types.h"
#include "state/sign_enums.h"
#include "foundation/models/user_info.h"
#include "foundation/storage/web_ca_store.h"
#include "foundation/utils/observable.h"

#include <ravlen_mds/business/msg_encryptor.h>
#include <ravlen_mds/business/request_result.h>
#include <ravlen_mds/communication/http_requester.h>
#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AboutViewModel;

// The view model of the sign-in page and of the account-switch page: checks the form, creates
// the service client, signs in to the platform, reads the reply, picks the old or the new
// process, signs in to the back office, waits for the service to be ready and stores what the
// next start needs. Holds no widgets; the page binds to its observables and implements
// SignInProcess. UI thread.
class SignInViewModel final : public QObject
{
    Q_OBJECT
public:
    explicit SignInViewModel(QObject *parent = nullptr);
    ~SignInViewModel() override;
    // Runs once, when the page closes.
    void onCleanup();

    // ---- observable state
    Observable<SignIn> signIn;
    Observable<double> progress{0.0};
    Observable<DirectionalMessage> errorMessage;
    Observable<bool> canLogin{true};
    Observable<bool> inputError{false};
    Observable<bool> loginFailed{false};
    Observable<bool> rememberPassword{false};
    // The loading overlay over the window (a clear mask that blocks input).
    Observable<bool> loadingShown{false};

    bool isLoggingIn = false;
    std::shared_ptr<mds::CancelToken> cancelToken;
    std::optional<mds::RequestResult> halvexLoginValue;
    std::shared_ptr<mds::MsgEncryptor> encryptor;
    std::optional<LoginUserInfo> loginUserInfo;
    std::optional<Json> wlInfo;
    AboutViewModel *aboutViewModel = nullptr;
    QString aboutTag;

    // The sign-in time-out of the run: 60 s once one attempt has timed out.
    static inline int loginTimeoutSeconds = 90;
    // Whether the accepted sign-in chose a request signer.
    static inline bool usesSigner = false;

    // ---- the sequence
    // The host the user typed (the user info's login host).
    static QString loginHost();
    void startLoginProcess();
    void startTimer();
    void cancelTimer(bool needCancelToken = false);
    void cancelDismissLoadingTimer();
    void dismissLoadingAndCancelTimer();
    bool checkLoginInput(const QString &loginHost);
    // The new process's platform sign-in.
    QCoro::Task<> signInHalvex(SignInProcess *process, bool showLoading);
    // The old process's platform sign-in.
    QCoro::Task<> signInLegacy(std::function<void()> onDone, bool showLoading = true);
    // Continues the new process after the screen's step.
    QCoro::Task<> signInNew(std::function<void()> onDone, bool showLoading = false);
    QCoro::Task<> signInBO(mds::RequestResult loginResult, std::shared_ptr<mds::CancelToken> token,
                           std::function<void()> onDone, std::shared_ptr<mds::MsgEncryptor> signer);
    void cancelRequest();
    WebCaWLInfo getWebCaWLInfo() const;
    bool isSignTarvikType() const { return false; }

    // ---- the login reply, the server kind and the white-label settings
    std::pair<std::optional<LoginUserInfo>, std::optional<AboutNewEntity>>
    _parseHalvexUserInfo(const mds::RequestResult &result);
    static QStringList missingUserInfoFields(const Json &userInfo);
    static ServerVersion detectFromLoginResponse(const Json &reply);
    void _switchBizByMtVer();
    bool _wlInfoConfig(const std::optional<WlSettings> &settings);
    void _useDefaultSettings();
    QCoro::Task<bool> getWlSettings(bool showLoading = false, std::optional<double> signProcess = std::nullopt);
    QList<WlHostPreset> hostPresets() const;

    // ---- the back office's checks
    QCoro::Task<HostTypeResult> getHostType();
    QCoro::Task<int> getEnable2FA(bool showLoading = true);
    QCoro::Task<bool> verifyUserInfo(QString host, QString account, QString password);
    QCoro::Task<UserValidationResult> _verifyUserRequest(QString host, QString account, QString password);
    QCoro::Task<> sendPinCode2(std::function<void()> onDone, bool showLoading = true);

    // ---- saved sign-ins and hosts
    QList<SignInSaveModel> savedUsers;
    Observable<QList<SignInSaveModel>> userAutofillEntries;
    QStringList hostNames;
    Observable<QList<AutofillEntry>> hostAutofillEntries;

    void reloadSavedUsers();
    QCoro::Task<> saveToAutofillUsers(QString account, QString password, QString host, QString input = {},
                                      bool remove = false);
    void updateAutofillUsers(const QString &input);
    std::optional<QString> getPwdBy(const QString &account) const;
    std::optional<SignInSaveModel> _savedUser(const QString &account) const;
    QCoro::Task<> saveToAutofillHostnames(QString host, QString input = {}, bool remove = false);
    void updateAutofillHostnames(const QString &input);
    void clearAutofillHostnames();
    bool _sameAutofillHostnames(const QList<AutofillEntry> &entries) const;
    static std::vector<AccessServer> _accessServerInfo(const std::optional<mds::RequestResult> &result);
    QCoro::Task<QString> reconcileAccessPoint(std::vector<AccessServer> list, QString formHost);
    QCoro::Task<> _accessPointBadResponse(QString host);

    // ---- endings
    void _signInError(const QString &text, bool fixLtr = false);
    void _signBOFail(const QString &text, bool fixLtr = false);
    void _abortAfterHalvexLogin(const QString &text);
    void _timesOut();
    QCoro::Task<> _loginSucceeded(Json result, std::function<void()> onDone, std::shared_ptr<mds::MsgEncryptor> signer,
                                  QString boToken, std::optional<mds::RequestResult> loginValue);
    QCoro::Task<> _asyncSignInBO(std::shared_ptr<mds::MsgEncryptor> signer);

    // Readiness: polls every 200 ms, gives up after more than this many polls.
    static constexpr int kReadyPolls = 145;
    static constexpr int kReadyPollMs = 200;

signals:
    // Anything of the form changed (the page repaints).
    void changed();
    // A toast for the window's overlay.
    void toastRequested(const QString &text);

private:
    void notify() { emit changed(); }
    void toast(const QString &text);
    void showLoading();
    void dismissLoading();
    void restartDismissLoadingTimer();
    void restoreLoginHost();
    void setProgress(double base, double swing);
    QString who() const;
    bool isCancelled() const { return !cancelToken || cancelToken->isCancelled(); }
    void setupBiz(const QString &account, const QString &serverAddress);
    QCoro::Task<> handleNewProcessResult(SignInProcess *process, bool showLoading, mds::RequestResult result,
                                         QString loginHostAtStart, std::shared_ptr<mds::CancelToken> token);
    QCoro::Task<> handleLegacyResult(std::function<void()> onDone, mds::RequestResult result);
    QString loginErrorText(const mds::RequestResult &result);

    std::unique_ptr<mds::Timer> _loginTimer;
    std::unique_ptr<mds::Timer> _dismissLoadingTimer;
    bool _cleanedUp = false;
};
