#pragma once

#include "foundation/network/http_client.h"

#include <ravlen_mds/util/async_mutex.h>

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>

// The first hook of the back-office client: identification headers, the access point and the
// back-office token on every request, the move to a resolved IP address while one is in force;
// a new back-office token (one sign-in under a lock, however many requests were refused at
// once) and one repeat when the back office answers 401 or 404; platform error objects in
// status-200 replies turned into failures; failure toasts. Lives with the client; UI thread.
class HttpInterceptors : public HttpInterceptor
{
public:
    // Path fragments, besides the built-in ones, sent without the token and never refreshed.
    static inline QStringList extraNoTokenPaths;

    std::optional<HttpFailure> onRequest(HttpOptions &options) override;
    QCoro::Task<HttpOutcome> onResponse(HttpReply reply) override;
    void onError(const HttpFailure &failure) override;

    // The back-office token after a fresh sign-in; the current one when the sign-in fails.
    QCoro::Task<QString> signInBO();
    // One back-office sign-in through BackOfficeServices (without it, the plain
    // {"login", "password"} sign-in): the reply's data map.
    static QCoro::Task<Json> backOfficeSignIn(QString login, QString host, QString password);
    QCoro::Task<HttpOutcome> reRequest(HttpOptions options);

    // The translated text of a transport failure.
    static QString getHttpExceptionMessage(const HttpFailure &failure);

    static bool isNoTokenPath(const QString &path);
    static bool announcementSessionMatches(const HttpOptions &options);
    static bool canProceed(const HttpOptions &options);

private:
    static QCoro::Task<Json> _plainSignIn(QString login, QString host, QString password);
    static mds::AsyncMutex &_signInBOLock();
};
