#pragma once

#include "foundation/network/http_types.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

// One hook of the HTTP client, run around every request of that client in the order the
// hooks were added. A rejection in onRequest or onResponse ends the request with that failure
// and skips the error hooks; transport failures pass every onError. UI thread.
class HttpInterceptor
{
public:
    virtual ~HttpInterceptor() = default;
    // None lets the (possibly changed) request go on; a failure rejects it.
    virtual std::optional<HttpFailure> onRequest(HttpOptions &options)
    {
        Q_UNUSED(options);
        return std::nullopt;
    }
    virtual QCoro::Task<HttpOutcome> onResponse(HttpReply reply) { co_return HttpOutcome(std::move(reply)); }
    virtual void onError(const HttpFailure &failure) { Q_UNUSED(failure); }
};

// A configured HTTPS client over QNetworkAccessManager: the process-wide TLS trust (a
// certificate must be valid for the requested name, also on an IP address), gzip bodies
// when "content-encoding" asks for it, replies decoded by the request's decoder, connect and
// receive time-outs on the Clock's timers, cancellation through the request's token, a body
// past the request's limit cut off while it arrives. A status outside 200-299 is a "bad
// response" failure that still carries the reply. UI thread.
class HttpClient final
{
public:
    struct Config {
        int connectTimeoutMs = 30000;
        int receiveTimeoutMs = 30000;
        std::map<QString, QString> headers;  // defaults under the request's own
        HttpDecoder decoder;                 // when the request names none
    };

    explicit HttpClient(Config config);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void addInterceptor(std::unique_ptr<HttpInterceptor> interceptor);
    const Config &config() const { return _config; }

    // Runs the hooks and the transport; never throws for a transport failure.
    QCoro::Task<HttpOutcome> fetch(HttpOptions options);
    // Closes the connections and stops the transport's thread; later requests fail as
    // cancelled. Called while the application object goes away, before the process's exit
    // handlers tear down the TLS library under a thread that may still be closing sockets.
    void closeTransport();

private:
    QCoro::Task<HttpOutcome> _send(HttpOptions options);

    Config _config;
    std::unique_ptr<QNetworkAccessManager> _nam;
    std::vector<std::unique_ptr<HttpInterceptor>> _interceptors;
};
