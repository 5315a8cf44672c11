/*
 * Writes the text of "/rest" requests and replies to the client journal without changing either.
 * Both hooks apply the same skip test, turn the JSON into text and hand it to _journal, which
 * filters by address and picks out the message type. getProtectedLog stands apart and passes text
 * through the current service client's login data.
 */
#include "foundation/network/http_log_interceptor.h"

#include "foundation/utils/app_utils.h"

#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/client_journal.h>

#include <QRegularExpression>

namespace {

bool skipped(const HttpOptions &options)
{
    return HttpLogInterceptor::shouldSkipRequestLog(options) || options.extraFlag("journalledByConnection");
}

} // namespace

bool HttpLogInterceptor::shouldSkipRequestLog(const HttpOptions &options)
{
    // Only the URL's path is searched, so the fragment inside a query string does not count.
    return QUrl(options.path).path().contains(QLatin1String("/v1/j7announcements/"));
}

std::optional<HttpFailure> HttpLogInterceptor::onRequest(HttpOptions &options)
{
    if (!skipped(options))
        _journal(false, _textOf(options.data), options.uri().toString());
    return std::nullopt;
}

QCoro::Task<HttpOutcome> HttpLogInterceptor::onResponse(HttpReply reply)
{
    if (!skipped(reply.options))
        _journal(true, _textOf(reply.data), reply.options.uri().toString());
    co_return HttpOutcome(std::move(reply));
}

QString HttpLogInterceptor::_textOf(const Json &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Compact, on one line. Invalid UTF-8 is replaced, because dump() would otherwise throw on it.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void HttpLogInterceptor::_journal(bool inbound, const QString &text, const QString &address)
{
    // A null body gives empty text and so leaves no entry.
    if (text.isEmpty() || !address.contains(QLatin1String("/rest")))
        return;
    // Finds the first "MT" string anywhere in the text without parsing it: {"MT" : "Login"} gives
    // Login. With no match the type stays empty and the message is still journalled.
    static const QRegularExpression typePattern(QStringLiteral("\"MT\"\\s*:\\s*\"([^\"]+)\""));
    const QRegularExpressionMatch match = typePattern.match(text);
    mds::ClientJournal &journal = mds::ClientJournal::instance();
    mds::ClientJournal::Message message;
    message.inbound = inbound;
    message.type = match.hasMatch() ? match.captured(1) : QString();
    message.bytes = text.size();
    message.json = text;
    message.raw = journal.protocol.startsWith(QLatin1String("zelk"));
    journal.message(message);
}

QString HttpLogInterceptor::getProtectedLog(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Without a current service client or its api, the text is returned unchanged.
    const mds::RavlenClientBiz *biz = AppUtils::currentServiceClient();
    if (!biz || !biz->api())
        return text;
    return biz->api()->loginInfo().getProtectedLog(text);
}
