/*
 * Converts announcements and their events to and from JSON, and brings hosts into one comparable
 * form. A snapshot enters through parseList(), which runs fromJson() on its entries and then asks
 * AnnouncementContent whether the content can be shown. Malformed data throws
 * AnnouncementFormatError and rejects the whole list, whereas content that is too long or too deep
 * costs only its own entry.
 */
#include "business/announcements/announcement_models.h"

#include "business/announcements/announcement_content.h"
#include "foundation/utils/log.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// Throws if the value is not a string, so callers test is_string() first.
QString text(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

std::string utf8(const QString &value) { return value.toStdString(); }

const Json &member(const Json &json, const char *key)
{
    // Static, so the returned reference stays valid. A missing key thus reads the same as an
    // explicit null.
    static const Json absent;
    const auto found = json.find(key);
    return found == json.end() ? absent : *found;
}

}  // namespace

namespace j7announcement {

// The one table of wire spellings: parseType() searches it too, so reading and writing cannot
// drift apart.
QString wireName(J7AnnouncementType type)
{
    switch (type) {
    case J7AnnouncementType::preLoginNoLog:
        return QStringLiteral("PRE_LOGIN_NO_LOG");
    case J7AnnouncementType::postLoginNoLog:
        return QStringLiteral("POST_LOGIN_NO_LOG");
    case J7AnnouncementType::postLoginWithLog:
        return QStringLiteral("POST_LOGIN_WITH_LOG");
    }
    return {};
}

J7AnnouncementType parseType(const Json &value)
{
    if (value.is_string()) {
        const QString name = text(value);
        for (const auto type : {J7AnnouncementType::preLoginNoLog, J7AnnouncementType::postLoginNoLog,
                                J7AnnouncementType::postLoginWithLog}) {
            if (wireName(type) == name)
                return type;
        }
    }
    // Matching is exact and case-sensitive. Since parseList() does not catch this, one unknown
    // type rejects the entire snapshot.
    throw AnnouncementFormatError("Unknown announcement type");
}

// Not the wire spelling; parseType() does not accept these texts.
QString typeText(J7AnnouncementType type)
{
    switch (type) {
    case J7AnnouncementType::preLoginNoLog:
        return QStringLiteral("J7AnnouncementType.preLoginNoLog");
    case J7AnnouncementType::postLoginNoLog:
        return QStringLiteral("J7AnnouncementType.postLoginNoLog");
    case J7AnnouncementType::postLoginWithLog:
        return QStringLiteral("J7AnnouncementType.postLoginWithLog");
    }
    return {};
}

}  // namespace j7announcement

QString normalizeAnnouncementHost(const QString &host)
{
    QString candidate = host.trimmed();
    // Without a scheme QUrl would read a bare "example.com" as a path and leave the host empty.
    if (!candidate.contains(QLatin1String("://")))
        candidate.prepend(QStringLiteral("https://"));
    const QUrl url(candidate, QUrl::StrictMode);
    const QString path = url.path();
    // Only an https origin passes: another scheme, user info, a query, a fragment or a path beyond
    // "/" throws.
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()
        || url.authority().contains(QLatin1Char('@')) || (!path.isEmpty() && path != QLatin1String("/"))
        || url.hasQuery() || url.hasFragment())
        throw AnnouncementFormatError("Invalid announcement host");
    QString result = url.host().toLower();
    // QUrl::host() returns IPv6 addresses without brackets. They are put back so that a port stays
    // distinct: "[::1]:8443" comes out unchanged.
    if (result.contains(QLatin1Char(':')))
        result = QLatin1Char('[') + result + QLatin1Char(']');
    const int port = url.port(-1);
    if (port != -1 && port != 443)
        result += QLatin1Char(':') + QString::number(port);
    return result;
}

QString J7Announcement::confirmationEventId() const
{
    // Built from the version id alone, so repeated confirmations of version 42 all carry
    // "j7:confirmed:v1:42", whereas a DISPLAYED event gets a new UUID per display.
    return QStringLiteral("j7:confirmed:v1:") + announcementVersionId.value_or(QString());
}

J7Announcement J7Announcement::fromJson(const Json &json)
{
    J7Announcement result;
    result.type = j7announcement::parseType(member(json, "type"));
    const Json &enabled = member(json, "enabled");
    const Json &versionNo = member(json, "versionNo");
    const Json &content = member(json, "content");
    // Checked for disabled entries as well: content must be a string, while versionNo may be null
    // or missing and then becomes empty.
    if (!enabled.is_boolean() || !(versionNo.is_null() || versionNo.is_string()) || !content.is_string())
        throw AnnouncementFormatError("Malformed announcement");
    result.enabled = enabled.get<bool>();
    result.versionNo = versionNo.is_string() ? text(versionNo) : QString();
    result.content = text(content);
    const Json &id = member(json, "announcementVersionId");
    // The number 42 and the string "42" both end up as "42". Other kinds, fractions included,
    // leave the id unset.
    if (id.is_number_integer())
        result.announcementVersionId = QString::fromStdString(id.dump());
    else if (id.is_string())
        result.announcementVersionId = text(id);
    // Disabled entries may lack these values. Enabled ones need a version, content and a positive
    // id without leading zeros, so "0", "-3" and "007" are refused.
    if (result.enabled) {
        static const QRegularExpression positive(QStringLiteral("^[1-9][0-9]*$"));
        if (!result.announcementVersionId || !positive.match(*result.announcementVersionId).hasMatch()
            || result.versionNo.isEmpty() || result.content.isEmpty())
            throw AnnouncementFormatError("Enabled announcement has invalid content/version");
    }
    const Json &published = member(json, "publishedAtUtc");
    // An absent or unreadable time leaves the field unset instead of rejecting the announcement.
    if (published.is_string()) {
        const QDateTime at = QDateTime::fromString(text(published), Qt::ISODateWithMs);
        if (at.isValid())
            result.publishedAtUtc = at.toUTC();
    }
    return result;
}

// Writes the keys fromJson() reads. An unset id or time becomes null, which reads back as unset,
// and the id is written as a string even if it arrived as a number.
Json J7Announcement::toJson() const
{
    Json json = Json::object();
    json["type"] = utf8(j7announcement::wireName(type));
    json["enabled"] = enabled;
    json["announcementVersionId"] = announcementVersionId ? Json(utf8(*announcementVersionId)) : Json();
    json["versionNo"] = utf8(versionNo);
    json["content"] = utf8(content);
    json["publishedAtUtc"] =
        publishedAtUtc ? Json(utf8(publishedAtUtc->toUTC().toString(Qt::ISODateWithMs))) : Json();
    return json;
}

QList<J7Announcement> J7AnnouncementSnapshot::parseList(const Json &data)
{
    if (!data.is_array())
        throw AnnouncementFormatError("Announcement snapshot must be a list");
    QList<J7Announcement> result;
    QList<J7AnnouncementType> types;
    for (const Json &entry : data) {
        if (!entry.is_object())
            throw AnnouncementFormatError("Invalid announcement entry");
        J7Announcement announcement = J7Announcement::fromJson(entry);
        for (const J7AnnouncementType earlier : types) {
            if (earlier == announcement.type)
                throw AnnouncementFormatError("Duplicate announcement type");
        }
        // Recorded before the content check, so a second entry of a type is a duplicate even when
        // the first was dropped. Disabled entries count as well.
        types.push_back(announcement.type);
        // Content the dialog could not show in time is left out here, before anything queues it,
        // so it is neither shown nor offered again at the next sign-in; the others still are.
        if (const auto refusal = AnnouncementContent::admit(announcement.content);
            refusal != AnnouncementContent::Refusal::none) {
            Log::w(QStringLiteral("J7 announcement %1 (%2) dropped: %3.")
                       .arg(announcement.announcementVersionId.value_or(QStringLiteral("-")),
                            j7announcement::wireName(announcement.type),
                            AnnouncementContent::refusalText(refusal, announcement.content)));
            continue;
        }
        result.push_back(std::move(announcement));
    }
    return result;
}

// The event names its announcement by id and version number, without the content; the session
// supplies the remaining identifiers.
Json J7AnnouncementEvent::toJson(const J7AnnouncementSession &session) const
{
    Json json = Json::object();
    json["announcementVersionId"] =
        announcement.announcementVersionId ? Json(utf8(*announcement.announcementVersionId)) : Json();
    json["versionNo"] = utf8(announcement.versionNo);
    json["eventType"] = utf8(eventType);
    json["clientEventId"] = utf8(clientEventId);
    json["sessionId"] = utf8(session.sessionId);
    json["appVersion"] = utf8(session.appVersion);
    json["deviceId"] = utf8(session.deviceId);
    return json;
}
