#pragma once

#include "business/sign/modules/sign_in_types.h"
#include "foundation/utils/observable.h"

#include <ravlen_mds/communication/http_requester.h>

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

// The two-factor code entry: the code typed so far and the back-office requests that check it
// and send a new one. Registered as "security_code" while the code page lives. Failures are
// toasts; the page stays as it is. UI thread.
class SecurityCodeViewModel final : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kTag = "security_code";

    explicit SecurityCodeViewModel(QObject *parent = nullptr);
    ~SecurityCodeViewModel() override;

    Observable<QString> code;
    std::shared_ptr<mds::CancelToken> cancelToken;

    // The registry's set-up: an empty code and a fresh token.
    void init();
    void cancel();
    // An empty code is refused with a toast; otherwise the code is checked.
    QCoro::Task<> judgeAndClickFunction(SignIn form, std::function<void()> onValidated);
    QCoro::Task<> checkCode(SignIn form, std::function<void()> onValidated);
    QCoro::Task<> sendPinCode2(SignIn form, std::function<void()> onSent);

signals:
    void toastRequested(const QString &text);

private:
    void toast(const QString &text);
};
