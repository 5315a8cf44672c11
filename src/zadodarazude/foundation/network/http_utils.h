#pragma once

#include "foundation/network/http_client.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class HttpInterceptors;

// Counts the requests that asked for the loading overlay; the overlay shows while the count is
// above zero, so overlapping requests keep it up until the last of them ends. The overlay
// widget connects to visibleChanged. UI thread.
class LoadingCounter final : public QObject
{
    Q_OBJECT
public:
    int count() const { return _count; }
    bool isVisible() const { return _count > 0; }
    void begin();
    void end();

signals:
    void countChanged(int count);
    void visibleChanged(bool visible);

private:
    int _count = 0;
};

// Turns back-office error codes in reply bodies into translated messages.
class HttpErrorHandler final
{
public:
    HttpErrorHandler() = delete;
    // Gives the same reply, its body's "message" translated where the code asks for it.
    // Throws std::invalid_argument for a body whose "code" is not an integer.
    static HttpReply handleError(HttpReply reply);
};

// The terminal's one HTTP client for the broker's back office and, through HttpUtilsMds, the
// trading service's REST calls: the configured client with its two interceptors, every outcome
// of a request turned into one reply that never throws. Lazily created singleton; UI thread.
class HttpUtils final : public QObject
{
    Q_OBJECT
public:
    // Statuses of back-office requests that got no reply.
    static constexpr int kCancelled = -10000;
    static constexpr int kFailed = -10001;

    static HttpUtils &instance();
    ~HttpUtils() override;

    // Back-office codes whose "message" passes untranslated (229: a password-reset link).
    QList<int> codesKeepingMessage{229};

    HttpClient &client() { return *_client; }
    LoadingCounter &loading() { return _loading; }

    QCoro::Task<HttpReply> request(QString path, std::shared_ptr<mds::CancelToken> cancelToken = {},
                                   Json data = {}, bool isBO = true, HttpMethod method = HttpMethod::get,
                                   std::optional<HttpOptions> options = std::nullopt,
                                   Json queryParameters = Json::object(), bool showLoading = false);

    // One retry by IP address is allowed for a TLS handshake that broke off (or a reset) on a
    // domain address with a written port; never for an IP literal, so never twice. A request
    // that must not reach the server twice (!mayResend: an order) is retried only when the
    // handshake itself failed: a reset may come after the server read the request.
    static bool needRetryWithResolvedIp(const QString &url, const HttpFailure &failure, bool mayResend = true);

    struct ResolvedAddress {
        QString ip;    // the address, ":" and the port; IPv6 bracketed
        QString path;  // the address with the host replaced
    };
    static QCoro::Task<std::optional<ResolvedAddress>> convertDomainToIpIfNeed(QString url, HttpFailure failure);
    // The first IPv4 address, else the first address; none for an empty answer.
    static std::optional<QHostAddress> preferredAddress(const QList<QHostAddress> &addresses);

    // The failure's reply body when a map, else {"error": body}.
    static Json errorData(const HttpFailure &failure);

signals:
    // A failure message for the user; the overlay host shows it as a toast.
    void toastRequested(const QString &message);

private:
    HttpUtils();
    std::unique_ptr<HttpClient> _client;
    LoadingCounter _loading;
};

// The named arguments of the QB helpers.
struct QBArgs {
    std::shared_ptr<mds::CancelToken> cancelToken;
    std::optional<HttpOptions> options;
    Json params = Json::object();  // GET and request: query parameters; POST: the JSON body
    Json data;                     // PUT and request: the body
    bool isBO = true;
    bool showLoading = false;
};

// The request helpers screens and view models call; the addresses come from QBUrl.
class QB final
{
public:
    QB() = delete;
    using Args = QBArgs;

    static QCoro::Task<HttpReply> get(QString url, Args args = {});
    static QCoro::Task<HttpReply> post(QString url, Args args = {});
    static QCoro::Task<HttpReply> put(QString url, Args args = {});
    static QCoro::Task<HttpReply> request(QString url, HttpMethod method, Args args = {});
};
