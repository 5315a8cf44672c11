#pragma once

#include "simserver/sim_server.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace simserver {

// The back office's announcements and the MCP server's release page on a SimServer: the current
// list of a host, the DISPLAYED/CONFIRMED event posts and a code-hosting "latest release"
// answer, each with a request counter the tests read. Test tooling; lives with its server.
class AnnouncementRoutes final
{
public:
    static constexpr const char *kCurrentPath = "/v1/j7announcements/public/current";
    static constexpr const char *kEventsPath = "/v1/j7announcements/events";
    static constexpr const char *kReleasePath = "/repos/ravlen/ravlen-api-mcp/releases/latest";

    explicit AnnouncementRoutes(SimServer &server);

    // The demo's list: one promotion and one notice.
    static Json demoList();

    // The "data" of the current list ({code 0, data}).
    void setAnnouncements(const Json &data);
    // The whole body instead (an error code, a map without code); none: no answer at all.
    void setCurrentBody(std::optional<Json> body);
    // Events of these types are refused with code 1.
    void failEvents(QSet<QString> eventTypes) { _failing = std::move(eventTypes); }
    // Events of these types are never answered (the client cancels or times out).
    void holdEvents(QSet<QString> eventTypes) { _held = std::move(eventTypes); }

    void setRelease(int status, QByteArray body);

    int currentRequests() const { return _currentRequests; }
    // The bodies of the event posts, in arrival order (held and refused ones included).
    const std::vector<Json> &events() const { return _events; }
    int releaseRequests() const { return _releaseRequests; }

private:
    std::optional<Json> _currentBody;
    QSet<QString> _failing;
    QSet<QString> _held;
    std::vector<Json> _events;
    int _currentRequests = 0;
    int _releaseRequests = 0;
    int _releaseStatus = 404;
    QByteArray _releaseBody = "{}";
};

} // namespace simserver
