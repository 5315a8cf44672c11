/*
 * Converts byte arrays to and from gzip with zlib, wholly in memory. Compression finishes in a
 * single deflate call into a buffer sized beforehand, while decompression inflates through a fixed
 * chunk and grows its result, because the final size is not known. Failure shows in the return
 * value: an empty array from compression, no value from decompression.
 */
#include "simserver/gzip_codec.h"

#include <zlib.h>

namespace simserver {

bool isGzip(const QByteArray &bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f
           && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

QByteArray gzipCompress(const QByteArray &bytes)
{
    z_stream zs{};
    // 15 window bits + 16 asks zlib for a gzip header and trailer instead of a zlib one.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The bound covers the worst case for the settings just initialised, so one Z_FINISH call has
    // room to reach Z_STREAM_END.
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(bytes.size()))) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto produced = static_cast<qsizetype>(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return {};
    out.resize(produced);
    return out;
}

std::optional<QByteArray> gzipDecompress(const QByteArray &bytes, qsizetype maxOutput)
{
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    QByteArray out;
    char chunk[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - zs.avail_out));
        // Checked after each chunk, so the result overshoots the limit by at most 16384 bytes
        // before it is refused.
        if (out.size() > maxOutput)
            break;
        // A completely filled chunk may leave output pending inside zlib, so the loop goes on even
        // with no input left.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
            break; // input ended before the stream did
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || out.size() > maxOutput)
        return std::nullopt;
    return out;
}

} // namespace simserver
