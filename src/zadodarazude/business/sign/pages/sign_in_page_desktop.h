#pragma once

#include "business/sign/modules/sign_in_sequence.h"
#include "business/sign/modules/sign_in_types.h"
#include "business/sign/pages/sign_controls.h"

#include <ravlen_mds/util/event_bus.h>

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class SignInViewModel;

// One suggestion list under a sign-in field: rows with an optional label, a delete mark on
// saved entries. Tracks whether the pointer is over it, so a click on an entry still lands
// after the field lost the focus.
class SignAutofillList final : public QFrame
{
    Q_OBJECT
public:
    SignAutofillList(std::function<void(const QString &)> onTap, std::function<void(const QString &)> onDelete,
                     QWidget *parent = nullptr);
    void setEntries(const QList<AutofillEntry> &entries, int height);
    const QList<AutofillEntry> &entries() const { return _entries; }
    bool mouseInside() const { return _mouseInside; }
    // The row of value, for tests and the delete mark.
    QWidget *rowOf(const QString &value) const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::function<void(const QString &)> _onTap;
    std::function<void(const QString &)> _onDelete;
    QList<AutofillEntry> _entries;
    QWidget *_rows;
    QVBoxLayout *_rowsLayout;
    bool _mouseInside = false;
};

// The first screen: login name, password and host with their suggestion lists, the error row,
// the certificate password row, remember-password, the sign-in button and the loading view
// that replaces the form while a sign-in runs. Every network step belongs to SignInViewModel and
// the order of the steps to SignInSequence; the page is its screen. UI thread.
class SignInPageDesktop final : public QWidget, public SignInScreen
{
    Q_OBJECT
public:
    struct Options {
        bool userPwdChanged = false;
        std::function<void(const QString &tag)> signTagValueFunction;
    };
    explicit SignInPageDesktop(QWidget *parent = nullptr) : SignInPageDesktop(Options(), parent) {}
    explicit SignInPageDesktop(Options options, QWidget *parent = nullptr);
    ~SignInPageDesktop() override;

    // Refills the page set up last; the root application calls it when the secure store
    // becomes readable again while nobody is signed in. False when no sign-in page lives.
    static bool refillLatestSavedSignIn();
    static bool isUntouchedForm(const QString &hostText, const QString &nameText, const QString &pwdText,
                                const QString &storedDisplayHost, const QString &defaultAccount);
    static int userListHeight(int entries, int safeScreenHeight);
    static int hostListHeight(const QList<AutofillEntry> &entries, int safeScreenHeight);

    SignInViewModel &viewModel() const { return *_vm; }
    const QString &viewModelTag() const { return _tag; }

    // ---- the sign-in
    void toBeContinued();
    QCoro::Task<bool> login();
    void certificateResultPage(bool hasCache);
    // The link under the form: imports the account's certificate file again, then signs in.
    void reImportCertificate();
    void judgeButtonCanClick();
    void refillSavedSignIn();

    // ---- SignInScreen
    void refresh() override;
    QCoro::Task<bool> selectWebCaCertificate(QString account) override;
    QCoro::Task<> checkWebCaCertificate() override;
    void goToCodePage() override;
    void signedIn() override;

    // ---- field and list handlers
    void onNameChanged(const QString &text);
    void onPwdChanged(const QString &text);
    void onHostChanged(const QString &text);
    void onNameAutofillWidgetItemTap(const QString &name);
    void onNameAutofillWidgetItemDelete(const QString &name);
    void onHostAutofillWidgetItemTap(const QString &host);
    void onHostAutofillWidgetItemDelete(const QString &host);
    void toggleHostAutofill();

    // ---- page state the widgets follow
    bool buttonCanClick() const { return _buttonCanClick; }
    bool hasCertCache() const { return _hasCertCache; }
    bool showLoadingPage() const { return _showLoadingPage; }
    bool pwdVisible() const { return _pwdVisible; }
    bool showWebCaPwd() const { return _showWebCaPwd; }
    int certCacheChecks() const { return _certCacheChecks; }
    bool loadingViewShown() const;

    SignCommonInputField *nameField() const { return _name; }
    SignCommonInputField *pwdField() const { return _pwd; }
    SignCommonInputField *hostField() const { return _host; }
    QLineEdit *certPwdField() const { return _certPwd; }
    QPushButton *signInButton() const { return _button; }
    QPushButton *forgotButton() const { return _forgot; }
    QPushButton *reImportButton() const { return _reImport; }
    SignErrorInfoWidget *errorRow() const { return _error; }
    SignAutofillList *userList() const { return _userList; }
    SignAutofillList *hostList() const { return _hostList; }
    SignLoadingWidget *loadingWidget() const { return _loading; }
    SignHeaderWidget *header() const { return _header; }
    SignKeyboardInputModel &keyboard() { return _keyboard; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void placeLists();
    void judgeShowCertificateWidget(const QString &name, const QString &host);
    QCoro::Task<> _checkCertCache(QString name, QString host, QString key);
    void clearInputError();
    void onLanguageChanged();
    void cancelLoading();

    // Shows the certificate dialogs the sign-in asks for, in place of any other page.
    void followCertificateRequests();

    static inline QPointer<SignInPageDesktop> _latest;
    static inline QPointer<SignInPageDesktop> _pfxOwner;
    // The pages open now, oldest first.
    static inline std::vector<SignInPageDesktop *> _livePages;
    Options _options;
    QString _tag;
    SignInViewModel *_vm = nullptr;
    std::unique_ptr<SignInSequence> _sequence;
    SignKeyboardInputModel _keyboard;
    QString _storedDisplayHost;
    QString _lastCertCacheKey;
    int _certCacheChecks = 0;
    bool _buttonCanClick = false;
    bool _hasCertCache = false;
    bool _showLoadingPage = false;
    bool _pwdVisible = false;
    bool _showWebCaPwd = false;
    QString _webCaPwd;
    // A press whose checks are still being awaited: a second press waits for it.
    bool _checking = false;
    std::optional<mds::EventBus::Subscription> _eventSubscription;

    QStackedLayout *_faces = nullptr;
    QWidget *_formPage = nullptr;
    QWidget *_form = nullptr;
    SignHeaderWidget *_header = nullptr;
    SignCommonInputField *_name = nullptr;
    SignCommonInputField *_pwd = nullptr;
    SignCommonInputField *_host = nullptr;
    QPushButton *_eye = nullptr;
    QPushButton *_hostDrop = nullptr;
    SignTitleInputWidgetDesktop *_nameRow = nullptr;
    SignTitleInputWidgetDesktop *_pwdRow = nullptr;
    SignTitleInputWidgetDesktop *_hostRow = nullptr;
    SignErrorInfoWidget *_error = nullptr;
    QWidget *_certRow = nullptr;
    QLineEdit *_certPwd = nullptr;
    SignLoginInfoSave *_remember = nullptr;
    QWidget *_buttonGap = nullptr;
    QPushButton *_button = nullptr;
    QPushButton *_forgot = nullptr;
    QPushButton *_reImport = nullptr;
    SignAutofillList *_userList = nullptr;
    SignAutofillList *_hostList = nullptr;
    SignLoadingWidget *_loading = nullptr;
};
