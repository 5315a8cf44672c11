#pragma once

#include "business/sign/modules/sign_in_types.h"

#include <ravlen_mds/business/msg_encryptor.h>
#include <ravlen_mds/communication/http_requester.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

// The back-office sign-in, with a signature when the account has a signer. Its listeners hear
// of it through BackOfficeSignInEvents. Class-level state only; UI thread.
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

    // Back-office sign-out: drops every listener and cancels a sign-in under way.
    static void clear();

    // The compact {"uid","pwd"} text that the signed sign-in signs.
    static QString loginText(const QString &account, const QString &password);

    // Asked at the host the back office signed in at: in the new process the sign-in runs
    // beside the completion, before the user's host is known.
    static QCoro::Task<> _requestAllCCYInfo(QString host, int attempt = 1);

private:
    static QCoro::Task<BoSignInResult> _plainSignIn(QString account, QString host, QString password);
    static QCoro::Task<BoSignInResult> _signedSignIn(QString account, std::shared_ptr<mds::MsgEncryptor> signer,
                                                    QString host, QString password);
    static BoSignInResult _signBoCompleted(const QString &account, const QString &host, const Json &body);

    static inline std::shared_ptr<mds::CancelToken> _sharedToken;
};
