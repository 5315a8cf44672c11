#pragma once

#include <ravlen_mds/util/json.h>

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

// Bad announcement input from outside (a host, a reply body); the text is the log's reason.
class AnnouncementFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A back-office request about announcements that did not answer as agreed.
class AnnouncementStateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The three kinds of announcement; the order is the display order's tie-breaker only for
// preLoginNoLog, which always goes first.
enum class J7AnnouncementType { preLoginNoLog, postLoginNoLog, postLoginWithLog };

namespace j7announcement {
// "PRE_LOGIN_NO_LOG", "POST_LOGIN_NO_LOG", "POST_LOGIN_WITH_LOG".
QString wireName(J7AnnouncementType type);
// The exact wire name; throws AnnouncementFormatError "Unknown announcement type".
J7AnnouncementType parseType(const Json &value);
// "J7AnnouncementType." and the value's name.
QString typeText(J7AnnouncementType type);
}  // namespace j7announcement

// The canonical host that keys fetches, confirmations and the session check: lower case,
// IPv6 bracketed, ":port" only when not 443. Throws AnnouncementFormatError
// "Invalid announcement host" for anything but a bare https origin.
QString normalizeAnnouncementHost(const QString &host);

// One announcement version as the back office publishes it. Immutable once read.
struct J7Announcement
{
    J7AnnouncementType type = J7AnnouncementType::postLoginNoLog;
    bool enabled = false;
    std::optional<QString> announcementVersionId;
    QString versionNo;
    QString content;
    std::optional<QDateTime> publishedAtUtc;

    // The same for every confirmation of this version, so the back office can spot a repeat.
    QString confirmationEventId() const;
    bool isNotice() const { return type == J7AnnouncementType::postLoginWithLog; }

    static J7Announcement fromJson(const Json &json);
    Json toJson() const;
    friend bool operator==(const J7Announcement &, const J7Announcement &) = default;
};

// The current announcements of one host, in the back office's order, at most one per type.
struct J7AnnouncementSnapshot
{
    QList<J7Announcement> announcements;

    // Strict: one bad entry or a repeated type rejects the whole list. An entry whose content
    // AnnouncementContent::admit refuses is left out with a log line; the rest is kept.
    static QList<J7Announcement> parseList(const Json &data);
};

// Who an announcement flow belongs to; made at each completed sign-in.
struct J7AnnouncementSession
{
    QString account;
    QString host;     // normalised; matching and confirmation keys
    QString apiHost;  // the stored host address, as it is; events go there
    QString sessionId;
    QString appVersion;
    QString deviceId;
    friend bool operator==(const J7AnnouncementSession &, const J7AnnouncementSession &) = default;
};

// A DISPLAYED or CONFIRMED report of one announcement.
struct J7AnnouncementEvent
{
    J7Announcement announcement;
    QString eventType;
    QString clientEventId;

    Json toJson(const J7AnnouncementSession &session) const;
};
