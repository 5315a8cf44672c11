#pragma once

#include "foundation/network/http_types.h"

#include <ravlen_mds/communication/http_requester.h>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

// The HTTP requester handed to each new service client for its REST posts. JSON replies go
// through the back-office client and its interceptors; byte-stream replies (the platform
// sign-in) through a one-off client of their own, retried once by IP address after a broken
// TLS handshake, which then moves the service connection to that address for the session.
// UI thread.
class HttpUtilsMds final : public mds::HttpRequester
{
public:
    QCoro::Task<mds::HttpResponse> post(QString url, std::shared_ptr<mds::CancelToken> cancelToken,
                                        std::optional<mds::HttpHeaders> headers, QString body,
                                        mds::ResponseDecoder decoder, QString responseType,
                                        QString peerVerifyName = {}) override;

    QCoro::Task<HttpReply> _nonJsonHttpRequest(QString url, std::shared_ptr<mds::CancelToken> cancelToken,
                                               QString body, HttpOptions options, bool detectIp = false);
    // Whether body is a request that changes orders (an order, cancel, replace, merge, close or
    // bulk marker): sent twice it could act twice.
    static bool _carriesOrder(const QString &body);
    // The address and port when the url's host is an IP literal with a written port.
    static std::optional<std::pair<QString, int>> _detectIpAndPortIfPathIsIp(const QString &url);
    static mds::HttpResponse toResponse(const HttpReply &reply);
};
