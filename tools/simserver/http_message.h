#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace simserver {

// One HTTP/1.1 request as received; header names are lower-cased.
struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent, query included
    QString path;      // percent-decoded, without the query
    QUrlQuery query;
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // as received on the wire (may be gzip)

    QByteArray header(const QByteArray &lowerName) const;
    bool keepAlive() const;
    bool isWebSocketUpgrade() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
};

enum class ParseState { needMore, complete, failed };

struct ParseResult {
    ParseState state = ParseState::needMore;
    qsizetype consumed = 0; // bytes of the buffer that made the request
    int failureStatus = 0;  // the status to answer before closing, on failure
};

inline constexpr qsizetype maxHeaderBytes = 64 * 1024;
inline constexpr qsizetype maxBodyBytes = 32 * 1024 * 1024;

// Reads one request from the front of the buffer. Only Content-Length bodies are taken:
// the terminal's clients never send chunked bodies, so one is refused rather than guessed at.
ParseResult parseRequest(const QByteArray &buffer, HttpRequest &out);

// Status line, headers and body, ready for the socket.
QByteArray serializeResponse(const HttpResponse &response, bool keepAlive);

QByteArray reasonPhrase(int status);

} // namespace simserver
