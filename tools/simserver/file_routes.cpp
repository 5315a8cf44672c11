#include "simserver/sim_server.h"
#include "simserver/http_connection.h"

namespace simserver {

void SimServer::setFileRoute(const QString &path, FileResponder responder)
{
    _fileRoutes[path] = std::move(responder);
}

bool SimServer::serveFileRoute(HttpConnection *connection, const RestRecord &record)
{
    const auto route = _fileRoutes.find(record.path);
    if (route == _fileRoutes.end())
        return false;
    const auto [status, body] = route->second(record);
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.contentType = record.path.endsWith(QLatin1String(".html")) ? QByteArray("text/html; charset=utf-8")
                                                                         : QByteArray("application/octet-stream");
    // Files answer as late as every other reply, so a client's time-out can be tested on them too.
    send(connection, record.path, response);
    return true;
}

} // namespace simserver
