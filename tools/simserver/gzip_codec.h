#pragma once

#include <QByteArray>
#include <optional>

namespace simserver {

// Whether the bytes begin with the gzip magic (0x1f 0x8b).
bool isGzip(const QByteArray &bytes);

// A complete gzip stream (RFC 1952) of the bytes.
QByteArray gzipCompress(const QByteArray &bytes);

// The content of a gzip stream; none when the stream is broken, truncated or
// would inflate beyond maxOutput bytes.
std::optional<QByteArray> gzipDecompress(const QByteArray &bytes, qsizetype maxOutput = 64 * 1024 * 1024);

} // namespace simserver
