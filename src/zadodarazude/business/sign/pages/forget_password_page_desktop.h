#pragma once

#include "business/sign/modules/sign_in_types.h"
#include "business/sign/pages/sign_controls.h"

#include <QImage>
#include <QWidget>

#include <optional>

class ForgetPwdViewModel;
class QPushButton;

// The forgotten-password page: host, user name and a numeric captcha, then a self-reset
// request to the host's back office; success closes the page 3 s later. UI thread.
class ForgetPasswordPageDesktop final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCloseAfterMs = 3000;
    explicit ForgetPasswordPageDesktop(SignIn form, QWidget *parent = nullptr);
    ~ForgetPasswordPageDesktop() override;

    ForgetPwdViewModel &viewModel() const { return *_vm; }
    SignCommonInputField *hostField() const { return _host; }
    SignCommonInputField *userField() const { return _user; }
    SignCommonInputField *captchaField() const { return _captcha; }
    QPushButton *sendButton() const { return _send; }
    QPushButton *captchaBox() const { return _captchaBox; }
    SignErrorInfoWidget *errorRow() const { return _error; }
    SignKeyboardInputModel &keyboard() { return _keyboard; }
    void sendResetLink();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    ForgetPwdViewModel *_vm;
    SignKeyboardInputModel _keyboard;
    SignCommonInputField *_host;
    SignCommonInputField *_user;
    SignCommonInputField *_captcha;
    QPushButton *_captchaBox;
    SignErrorInfoWidget *_error;
    QPushButton *_send;
    std::unique_ptr<mds::Timer> _closeTimer;
    std::optional<QByteArray> _decodedCaptcha;  // the bytes _captchaPicture was decoded from
    QImage _captchaPicture;
};
