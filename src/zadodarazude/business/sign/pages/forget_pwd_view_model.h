#pragma once

#include "business/sign/modules/sign_in_types.h"
#include "foundation/utils/observable.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

// The data of one self-service password reset.
struct ForgetPwd
{
    std::optional<QString> userName;
    std::optional<QString> host;
    std::optional<QString> captcha;
    std::optional<QString> uuid;
    std::optional<QString> callbackUrl;
    friend bool operator==(const ForgetPwd &, const ForgetPwd &) = default;
};

// The forgotten-password page's data and its two back-office requests: the captcha image and
// the self-reset. After a broken TLS handshake both go to the host's address, still verified
// against the host name. Registered as "forget_pwd_tag" while the page lives. UI thread.
class ForgetPwdViewModel final : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kTag = "forget_pwd_tag";
    static constexpr qint64 kCaptchaTapGuardMs = 1000;

    explicit ForgetPwdViewModel(QObject *parent = nullptr);

    Observable<ForgetPwd> forgetPwd;
    Observable<DirectionalMessage> errorMessage;
    // The captcha's image bytes as the back office sent them (undecoded); none when its reply
    // failed, went past the network images' body limit or held more than that limit of image.
    std::optional<QByteArray> captchaImage;
    bool isLoadingCaptcha = false;
    std::optional<QString> resolvedHost;

    bool canClick() const;
    // The host the requests go to: the resolved address, else the typed host, else the user's.
    QString requestHost() const;
    QCoro::Task<> requestCaptchaImage();
    void resetPictureAction();
    QCoro::Task<> resetPwd(std::function<void()> onSuccess);
    // Opens a server-given address: http(s) with a host only; without a scheme "https://" is
    // put in front.
    static bool launchUrl(const QString &text);
    void clear();

signals:
    // Anything the page shows changed.
    void changed();

private:
    qint64 _lastCaptchaTap = -1;
};
