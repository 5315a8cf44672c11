#pragma once

#include "ravlen_mds/util/json.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mds {

// Abandons the requests it was handed to; they complete as ordinary failures.
class CancelToken final : public QObject
{
    Q_OBJECT
public:
    bool isCancelled() const { return _cancelled; }
    void cancel()
    {
        if (_cancelled)
            return;
        _cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool _cancelled = false;
};

// The answer of one HTTP request. A transport failure is a response too: no status 200,
// the failure's text as statusMessage and the details in extra.
struct HttpResponse
{
    int statusCode = 0;
    QString statusMessage;
    Json data;  // the reply as a JSON value, or as a text when it is not JSON
    Json extra = Json::object();
};

using ResponseDecoder = std::function<QString(const QByteArray &body)>;
using HttpHeaders = std::map<QString, QString>;

// The HTTP requester handed to the connection for REST posts (HttpUtilsMds on the
// application side). UI thread.
class HttpRequester
{
public:
    virtual ~HttpRequester() = default;

    // POSTs the body. peerVerifyName names the host the certificate must be issued for
    // when the URL holds an IP address (empty: the URL's host).
    virtual QCoro::Task<HttpResponse> post(QString url, std::shared_ptr<CancelToken> cancelToken,
                                           std::optional<HttpHeaders> headers, QString body,
                                           ResponseDecoder decoder, QString responseType,
                                           QString peerVerifyName = {}) = 0;
};

} // namespace mds
