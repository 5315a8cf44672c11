#pragma once

#include "business/sign/modules/sign_in_types.h"

#include <ravlen_mds/business/msg_encryptor.h>
#include <ravlen_mds/communication/http_requester.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The back-office sign-in, with a signature when the account has a signer, and the registry of
// the listeners that wait for a back-office sign-in. Class-level state only; UI thread.
class SignInHelper final
{
public:
    SignInHelper() = delete;

    // Signs in to the back office of host; the token (a fresh one when none is given) becomes
    // the shared token that cancelRequest cancels.
    static QCoro::Task<BoSignInResult> signInToBO(QString account, std::shared_ptr<mds::MsgEncryptor> signer,
                                                 QString host, QString password,
                                                 std::shared_ptr<mds::CancelToken> signCancelToken = {});
    static void cancelRequest();
    static const std::shared_ptr<mds::CancelToken> &sharedToken() { return _sharedToken; }

    // Stores callback under id (replacing one stored there); an immediate callback runs now.
    static void addEventListener(std::function<void()> callback, const QString &id,
                                 std::function<void()> immediateCallBack = {});
    static void removeEventListener(const QString &id);
    static void noticeEventListener();
    static int listenerCount() { return int(_eventListeners.size()); }
    // Back-office sign-out: drops every listener and cancels a sign-in under way.
    static void clear();

    // The compact {"uid","pwd"} text that the signed sign-in signs.
    static QString loginText(const QString &account, const QString &password);

    static QCoro::Task<> _requestAllCCYInfo(int attempt = 1);

private:
    static QCoro::Task<BoSignInResult> _plainSignIn(QString account, QString host, QString password);
    static QCoro::Task<BoSignInResult> _signedSignIn(QString account, std::shared_ptr<mds::MsgEncryptor> signer,
                                                    QString host, QString password);
    static BoSignInResult _signBoCompleted(const QString &account, const QString &host, const Json &body);

    static inline std::shared_ptr<mds::CancelToken> _sharedToken;
    static inline std::vector<std::pair<QString, std::function<void()>>> _eventListeners;
};
