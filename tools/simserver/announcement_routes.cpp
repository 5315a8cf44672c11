/*
 * Serves announcements, announcement events and a release page through handlers registered on the
 * server at construction. The handlers read the members at each request, so a setter takes effect
 * from the next request without registering again. They hold a pointer to this object, which
 * therefore has to exist for as long as the server may call them.
 */
#include "simserver/announcement_routes.h"

namespace simserver {

// Until a test sets something else, the current list answers code 0 with an empty array.
AnnouncementRoutes::AnnouncementRoutes(SimServer &server)
    : _currentBody(SimServer::backOfficeReply(0, {}, Json::array()))
{
    server.setBackOfficeResponder(QString::fromLatin1(kCurrentPath), [this](const RestRecord &) {
        ++_currentRequests;
        return _currentBody;
    });
    server.setBackOfficeResponder(QString::fromLatin1(kEventsPath), [this](const RestRecord &record) -> std::optional<Json> {
        // Recorded before the event is judged, so a body that is not an object is logged too; its
        // type then counts as an empty string.
        _events.push_back(record.json);
        const QString type = record.json.is_object() && record.json.value("eventType", Json()).is_string()
                                 ? QString::fromStdString(record.json["eventType"].get<std::string>())
                                 : QString();
        // Held is tested before failing: a type in both sets gets no answer rather than a refusal.
        if (_held.contains(type))
            return std::nullopt;
        if (_failing.contains(type))
            return SimServer::backOfficeReply(1, QStringLiteral("event refused"), nullptr);
        return SimServer::backOfficeReply(0, {}, nullptr);
    });
    server.setFileRoute(QString::fromLatin1(kReleasePath), [this](const RestRecord &) {
        ++_releaseRequests;
        return std::pair<int, QByteArray>(_releaseStatus, _releaseBody);
    });
}

// Only builds the list; it is served once a caller passes it to setAnnouncements().
Json AnnouncementRoutes::demoList()
{
    return Json::array(
        {Json{{"type", "PRE_LOGIN_NO_LOG"},
              {"enabled", true},
              {"announcementVersionId", "101"},
              {"versionNo", "1.0"},
              {"content", "<h3>Welcome to the demo</h3><p>Prices here are <b>simulated</b>; no order reaches a market.</p>"},
              {"publishedAtUtc", "2026-12-01T08:00:00Z"}},
         Json{{"type", "POST_LOGIN_WITH_LOG"},
              {"enabled", true},
              {"announcementVersionId", "102"},
              {"versionNo", "1.0"},
              {"content", "<p>Scheduled maintenance every Saturday <span style=\"font-weight: bold\">02:00-04:00 UTC</span>.</p>"
                          "<ul><li>Open orders stay in place.</li><li>Quotes pause during the window.</li></ul>"},
              {"publishedAtUtc", "2026-12-01T08:00:00Z"}}});
}

// Wraps the data in a code 0 reply and so also ends the effect of an earlier setCurrentBody(),
// including one that had switched answers off.
void AnnouncementRoutes::setAnnouncements(const Json &data)
{
    _currentBody = SimServer::backOfficeReply(0, {}, data);
}

void AnnouncementRoutes::setCurrentBody(std::optional<Json> body) { _currentBody = std::move(body); }

void AnnouncementRoutes::setRelease(int status, QByteArray body)
{
    _releaseStatus = status;
    _releaseBody = std::move(body);
}

} // namespace simserver
