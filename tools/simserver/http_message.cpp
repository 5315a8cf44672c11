/*
 * Parses HTTP requests from the front of a growing buffer and writes responses as bytes.
 * parseRequest keeps no state between calls: the caller passes the longer buffer again until the
 * result is complete or failed, and removes the consumed bytes itself. The request's helper
 * methods rely on the lower-cased names and trimmed values that the parser stores.
 */
#include "simserver/http_message.h"

#include <QUrl>

namespace simserver {

QByteArray HttpRequest::header(const QByteArray &lowerName) const
{
    // The first match wins when a name is repeated. An absent header and an empty one look the
    // same to callers.
    for (const auto &[name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

bool HttpRequest::keepAlive() const
{
    // Without a Connection header, HTTP/1.0 closes and later versions stay open.
    const QByteArray connection = header("connection").toLower();
    if (version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

bool HttpRequest::isWebSocketUpgrade() const
{
    return method == "GET" && header("upgrade").toLower() == "websocket"
           && header("connection").toLower().contains("upgrade");
}

ParseResult parseRequest(const QByteArray &buffer, HttpRequest &out)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // Until the blank line arrives the request is merely incomplete, but the limit keeps a
        // header without an end from growing the buffer forever.
        if (buffer.size() > maxHeaderBytes)
            return {ParseState::failed, 0, 431};
        return {};
    }
    if (headerEnd > maxHeaderBytes)
        return {ParseState::failed, 0, 431};

    HttpRequest request;
    // Trimming each line removes the carriage return left by the split. A double space in the
    // start line yields an empty fourth part and so a 400.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.front().trimmed().split(' ');
    if (start.size() != 3 || !start[2].startsWith("HTTP/1."))
        return {ParseState::failed, 0, 400};
    request.method = start[0];
    request.target = start[1];
    request.version = start[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return {ParseState::failed, 0, 400};
        request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }

    if (!request.header("transfer-encoding").isEmpty())
        return {ParseState::failed, 0, 501};
    qsizetype bodyLength = 0;
    const QByteArray lengthText = request.header("content-length");
    if (!lengthText.isEmpty()) {
        bool ok = false;
        bodyLength = lengthText.toLongLong(&ok);
        if (!ok || bodyLength < 0)
            return {ParseState::failed, 0, 400};
        // Judged by the declared length, before the body has been buffered.
        if (bodyLength > maxBodyBytes)
            return {ParseState::failed, 0, 413};
    }
    const qsizetype bodyStart = headerEnd + 4;
    // With headerEnd at 100 and a length of 20, the body starts at 104 and 124 bytes are needed;
    // those 124 are then reported as consumed. Until they are there, each call parses the header
    // afresh.
    if (buffer.size() - bodyStart < bodyLength)
        return {};
    request.body = buffer.mid(bodyStart, bodyLength);

    const QUrl url = QUrl::fromEncoded(request.target, QUrl::StrictMode);
    if (!url.isValid())
        return {ParseState::failed, 0, 400};
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url);
    out = std::move(request);
    return {ParseState::complete, bodyStart + bodyLength, 0};
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "Status";
    }
}

QByteArray serializeResponse(const HttpResponse &response, bool keepAlive)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    // Written for an empty body too, so that a client on a kept connection knows where the answer
    // ends.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

} // namespace simserver
