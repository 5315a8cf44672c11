#pragma once

#include "ravlen_mds/communication/http_requester.h"

#include <memory>

class QNetworkAccessManager;

namespace mds {

// HttpRequester over QNetworkAccessManager with the process-wide TLS trust: 30 s transfer
// time-out, replies read whole and decoded by the given decoder. UI thread.
class NetworkHttpRequester : public HttpRequester
{
public:
    static constexpr int kTimeoutMs = 30000;

    NetworkHttpRequester();
    ~NetworkHttpRequester() override;

    QCoro::Task<HttpResponse> post(QString url, std::shared_ptr<CancelToken> cancelToken,
                                   std::optional<HttpHeaders> headers, QString body, ResponseDecoder decoder,
                                   QString responseType, QString peerVerifyName = {}) override;

private:
    std::unique_ptr<QNetworkAccessManager> _nam;
};

} // namespace mds
