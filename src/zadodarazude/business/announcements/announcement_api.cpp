/*
 * Sends the two announcement requests and reduces each reply to a value the caller can test. Both
 * calls switch off the client's error toast, await it, and hand the reply to one shared check,
 * whose exception is caught on the spot and turned into error text. A fetch normalises the host
 * first and returns without sending anything when that step throws.
 */
#include "business/announcements/announcement_api.h"

#include "foundation/network/http_utils.h"
#include "foundation/network/qb_url.h"

Json AnnouncementApi::_successfulData(const HttpReply &reply)
{
    const Json &body = reply.data;
    // The order matters: the body must be known to be an object holding a numeric "code" before
    // that code is compared with 0.
    if (reply.statusCode != 200 || !body.is_object() || !body.contains("code") || !body["code"].is_number()
        || body["code"] != 0)
        throw AnnouncementStateError("Announcement request failed");
    // A successful reply without "data" yields a null Json rather than an error, so parsing
    // decides what that means.
    return body.value("data", Json());
}

QCoro::Task<AnnouncementFetchResult> AnnouncementApi::fetchCurrent(QString host)
{
    AnnouncementFetchResult result;
    QString url;
    try {
        url = QBUrl::j7AnnouncementsCurrent(normalizeAnnouncementHost(host));
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
        co_return result;
    }
    HttpOptions options;
    options.extra["skipErrorToast"] = true;
    QB::Args args;
    args.options = options;
    const HttpReply reply = co_await QB::get(url, std::move(args));
    try {
        result.announcements = J7AnnouncementSnapshot::parseList(_successfulData(reply));
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> AnnouncementApi::recordEvent(J7AnnouncementEvent event,
                                                                 J7AnnouncementSession session,
                                                                 std::shared_ptr<mds::CancelToken> token)
{
    HttpOptions options;
    options.method = QStringLiteral("POST");  // given options keep their own method
    options.extra["skipErrorToast"] = true;
    options.extra["j7AnnouncementAccount"] = session.account.toStdString();
    options.extra["j7AnnouncementHost"] = session.host.toStdString();
    QB::Args args;
    args.options = options;
    args.cancelToken = std::move(token);
    args.params = event.toJson(session);
    const HttpReply reply = co_await QB::post(QBUrl::j7AnnouncementEvents(session.apiHost), std::move(args));
    try {
        // The returned data is dropped; only whether the check throws counts here.
        _successfulData(reply);
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}
