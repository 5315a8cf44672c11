#pragma once

#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QString>
#include <QtCore/qnamespace.h>

#include <optional>

// The sign-in form: one per page, shared with the code page and the account-switch page.
struct SignIn
{
    QString account;
    QString password;
    // Starts as the login host; a saved access point may replace it, every failure puts the
    // login host back.
    QString host;
    std::optional<bool> isLive;
    std::optional<QString> idCardType;
    std::optional<QString> idCardPassword;
    friend bool operator==(const SignIn &, const SignIn &) = default;
};

// The error line under the form. Server texts are marked left-to-right, so that they stay
// readable under a right-to-left interface.
struct DirectionalMessage
{
    enum class Direction { ltr };
    QString text;
    std::optional<Direction> direction;

    bool isLtr() const { return direction == Direction::ltr; }
    // Right alignment for a left-to-right text under a right-to-left interface, else the start.
    Qt::Alignment textAlignStart() const;
    friend bool operator==(const DirectionalMessage &, const DirectionalMessage &) = default;
};

// The user flags of the platform's login reply; exists only when all five were present.
struct LoginUserInfo
{
    QString svrExecModeStr;
    bool enable2FA = false;
    bool viewonly = false;
    bool enableKYC = false;
    bool isDemo = false;
    Json toJson() const;
};

// One saved sign-in.
struct SignInSaveModel
{
    QString username;
    std::optional<QString> password;
    QString host;
    std::optional<QString> logoLight;
    std::optional<QString> logoDark;
    std::optional<bool> needCert;
    std::optional<QString> idCard;
    std::optional<QString> idCardPassword;

    Json toJson() const;
    static SignInSaveModel fromJson(const Json &json);
    QString encodeToJson() const;
    // The logo of the current brightness; empty when missing.
    QString logo() const;
    friend bool operator==(const SignInSaveModel &, const SignInSaveModel &) = default;
};
std::optional<SignInSaveModel> signInSaveModelFromJson(const QString &text);

// One suggestion of the host field.
struct AutofillEntry
{
    QString value;
    QString label;
    bool saved = false;
    friend bool operator==(const AutofillEntry &, const AutofillEntry &) = default;
};

// The answer of the back office's live check.
struct HostTypeResult
{
    bool fixLtr = false;
    bool isLive = false;
    QString message;
    bool success = false;
};

// The answer of the back office's user validation.
struct UserValidationResult
{
    QString errMsg;
    bool success = false;
};

// The result of one back-office sign-in.
struct BoSignInResult
{
    Json data = Json::object();
    bool fixLtr = false;
    QString msg;
    bool value = false;
};

// What the screen does at the points where the sequence hands control back to it.
class SignInProcess
{
public:
    virtual ~SignInProcess() = default;
    virtual void signInOldProcess() = 0;
    virtual void signInNewProcess() = 0;
    virtual void signInNewProcessAfterGetWLInfo() = 0;
    virtual void signIn2FAVerification() = 0;
    virtual QCoro::Task<> signInCheckCert() = 0;
};
