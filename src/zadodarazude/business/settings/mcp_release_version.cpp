/*
 * Asks the code-hosting service for the newest release of the MCP server and keeps its version and
 * the day of the check as one JSON text in the preference store. refreshIfDue starts _refresh or
 * joins the one under way through the shared result in inFlight. _refresh stores what
 * versionFromReleaseJson finds in the reply, and label reads it back through _stored without a
 * request.
 */
#include "business/settings/mcp_release_version.h"

#include "business/announcements/shared_result.h"
#include "foundation/network/http_client.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/outside_json.h>

#include <memory>

namespace {

std::shared_ptr<SharedResult<bool>> &inFlight()
{
    // One slot for the whole process, returned by reference so that callers can fill and empty it.
    // It is non-null while a refresh is under way, has no lock, and relies on its users staying on
    // the UI thread.
    static std::shared_ptr<SharedResult<bool>> running;
    return running;
}

QString statusText(const std::optional<int> &status) { return status ? QString::number(*status) : QStringLiteral("null"); }

}  // namespace

QMap<QString, QString> McpReleaseVersion::_stored()
{
    QMap<QString, QString> result;
    const QString text = SpUtils::instance().getString(QString::fromLatin1(kStoreKey));
    if (text.isEmpty())
        return result;
    const Json json = mds::parseOutsideJson(text.toStdString(), "the stored release check");
    if (json.is_discarded() || !json.is_object())
        return result;
    for (const char *key : {"version", "checkedDay"}) {
        const auto found = json.find(key);
        if (found != json.end() && found->is_string() && !found->get<std::string>().empty())
            result.insert(QString::fromLatin1(key), QString::fromStdString(found->get<std::string>()));
    }
    return result;
}

QString McpReleaseVersion::label()
{
    return _stored().value(QStringLiteral("version"), QStringLiteral("-latest-"));
}

QString McpReleaseVersion::dayKey(const QDate &date)
{
    // Fit for testing whether two days are equal, not for sorting: as text, 2026-10-1 comes before
    // 2026-9-30.
    return QStringLiteral("%1-%2-%3").arg(QString::number(date.year()), QString::number(date.month()),
                                         QString::number(date.day()));
}

std::optional<QString> McpReleaseVersion::versionFromReleaseJson(const QString &body)
{
    const Json json = mds::parseOutsideJson(body.toStdString(), "the release reply");
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto tag = json.find("tag_name");
    if (tag == json.end() || !tag->is_string())
        return std::nullopt;
    const QString trimmed = QString::fromStdString(tag->get<std::string>()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A tag of " 1.4.0 " becomes v1.4.0 and v1.4.0 stays as it is, so both spellings compare equal
    // to the same stored version.
    return trimmed.startsWith(QLatin1Char('v')) ? trimmed : QStringLiteral("v") + trimmed;
}

bool McpReleaseVersion::refreshing() { return bool(inFlight()); }

QCoro::Task<bool> McpReleaseVersion::refreshIfDue()
{
    const QString day = dayKey(mds::Clock::instance().nowUtc().toLocalTime().date());
    if (!inFlight()) {
        auto shared = std::make_shared<SharedResult<bool>>();
        inFlight() = shared;
        // The lambda object is gone when this block ends, while its coroutine may still be
        // waiting. What it needs therefore comes as by-value parameters, which live in the
        // coroutine's frame; captures would dangle.
        const auto run = [](QString forDay, std::shared_ptr<SharedResult<bool>> into) -> QCoro::Task<> {
            const bool changed = co_await _refresh(std::move(forDay));
            // The slot is emptied before the result is set, so code resumed by the result can
            // start a new refresh instead of joining this finished one.
            if (inFlight() == into)
                inFlight().reset();
            into->set(changed);
        };
        run(day, shared);
    }
    const std::shared_ptr<SharedResult<bool>> shared = inFlight() ? inFlight() : nullptr;
    if (!shared)
        co_return false;
    const bool changed = co_await SharedResult<bool>::wait(shared);
    co_return changed;
}

QCoro::Task<bool> McpReleaseVersion::_refresh(QString day)
{
    HttpClient::Config config;
    config.connectTimeoutMs = int(kTimeoutMs);
    config.receiveTimeoutMs = int(kTimeoutMs);
    config.decoder = [](const QByteArray &body) { return QString::fromUtf8(body); };
    auto client = std::make_unique<HttpClient>(config);
    bool changed = false;
    try {
        HttpOptions options;
        options.path = McpReleaseSettings::latestReleaseUrl;
        options.setHeader(QStringLiteral("accept"), McpReleaseSettings::acceptHeader);
        options.responseType = QStringLiteral("plain");
        const HttpOutcome outcome = co_await client->fetch(std::move(options));
        std::optional<int> status;
        std::optional<QString> version;
        if (const auto *reply = std::get_if<HttpReply>(&outcome)) {
            status = reply->statusCode;
            if (status == 200) {
                const QString body = reply->data.is_string() ? QString::fromStdString(reply->data.get<std::string>())
                                                              : QString::fromStdString(reply->data.dump());
                version = versionFromReleaseJson(body);
            }
        } else {
            const auto &failure = std::get<HttpFailure>(outcome);
            // A failure that carries a reply goes on to the "no version" log line with its status;
            // one without a reply has only its message and ends in the catch.
            status = failure.reply ? failure.reply->statusCode : std::nullopt;
            if (!failure.reply)
                throw std::runtime_error((failure.message.isEmpty() ? failure.error : failure.message).toStdString());
        }
        if (!version) {
            Log::print(QStringLiteral("McpReleaseVersion: no version, status=") + statusText(status), true);
        } else {
            // Compared before the write, which would make both sides equal. With v1.4.0 stored and
            // found again this is false, yet the record is still written with the new day.
            changed = *version != _stored().value(QStringLiteral("version"));
            const Json record{{"version", version->toStdString()}, {"checkedDay", day.toStdString()}};
            const bool stored =
                co_await SpUtils::instance().setString(QString::fromLatin1(kStoreKey), QString::fromStdString(record.dump()));
            if (!stored)
                throw std::runtime_error("the preference store refused the record");
        }
    } catch (const std::exception &error) {
        Log::print(QStringLiteral("McpReleaseVersion: fetch failed: ") + QString::fromUtf8(error.what()), true);
        // changed may already be true when the store refuses the record, so it is taken back here.
        changed = false;
    }
    client->closeTransport();
    co_return changed;
}
