#pragma once

#include "foundation/network/http_client.h"

// The second hook of the back-office client: copies the trading service's REST traffic
// ("/rest" addresses) into the client journal for the diagnostics page, and masks the signed-in
// credentials in texts bound for the log. Requests marked "journalledByConnection" in their
// extra were already journalled by the service connection and are not entered twice. UI thread.
class HttpLogInterceptor final : public HttpInterceptor
{
public:
    std::optional<HttpFailure> onRequest(HttpOptions &options) override;
    QCoro::Task<HttpOutcome> onResponse(HttpReply reply) override;

    static bool shouldSkipRequestLog(const HttpOptions &options);
    static QString getProtectedLog(const QString &text);
    static void _journal(bool inbound, const QString &text, const QString &address);
    static QString _textOf(const Json &value);
};
