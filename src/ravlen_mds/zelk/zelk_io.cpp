/*
 * Encodes and decodes the primitives that frames are built from, and deflates or inflates whole
 * byte strings. Integers travel as varints of seven bits a byte, lowest group first, with the top
 * bit set while more follow; signed ones are zigzagged beforehand, and a text is its byte count,
 * then UTF-8. ZelkWriter appends to its buffer, while ZelkReader moves a position forward and
 * checks it against the end before it reads a byte.
 */
#include "ravlen_mds/zelk/zelk_io.h"

#include "ravlen_mds/zelk/dec.h"
#include "ravlen_mds/zelk/zelk_exception.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace zelk {

// 300 becomes 0xAC 0x02: its low seven bits, 44, with the continuation bit set, then 300 >> 7 = 2.
// Zero still writes one byte, as the last push is outside the loop.
void ZelkWriter::uv(std::int64_t n)
{
    if (n < 0) throw ZelkException("uv takes a non-negative value, got " + std::to_string(n));
    auto u = static_cast<std::uint64_t>(n);
    while (u >= 0x80) {
        _buffer.push_back(static_cast<char>((u & 0x7f) | 0x80));
        u >>= 7;
    }
    _buffer.push_back(static_cast<char>(u));
}

// Seventy bits are ten groups of seven. The refusal prints n >> 1 because the half fits a signed
// __int128; an odd value therefore shows rounded down.
void ZelkWriter::uvBig(unsigned __int128 n)
{
    // The reader takes at most ten bytes; a wider value would make a frame the other
    // end must refuse, so it is refused here instead.
    if (n >> 70) throw ZelkException("number too wide for the wire: " + Dec::intText(static_cast<__int128>(n >> 1)) + "*2");
    while (n >= 0x80) {
        _buffer.push_back(static_cast<char>((static_cast<unsigned>(n) & 0x7f) | 0x80));
        n >>= 7;
    }
    _buffer.push_back(static_cast<char>(static_cast<unsigned>(n)));
}

// Zigzag keeps small magnitudes short whatever their sign: 0, -1, 1, -2 become 0, 1, 2, 3. For -3
// the complement is 2, giving 2 * 2 + 1 = 5.
void ZelkWriter::sv(std::int64_t n)
{
    const auto u = static_cast<std::uint64_t>(n);
    const std::uint64_t z = n >= 0 ? u << 1 : ((~u) << 1) | 1;
    // uv takes a signed value, so bit 63 must stay clear; that admits n from -2^62 to 2^62 - 1.
    if (z >> 63) throw ZelkException("sv value out of range: " + std::to_string(n));
    uv(static_cast<std::int64_t>(z));
}

void ZelkWriter::txt(std::string_view s)
{
    uv(static_cast<std::int64_t>(s.size()));
    _buffer.append(s);
}

unsigned __int128 ZelkWriter::zigzagBig(__int128 n)
{
    const auto u = static_cast<unsigned __int128>(n);
    return n >= 0 ? u << 1 : ((~u) << 1) | 1;
}

// Odd numbers are the negatives: 5 halves to 2 and gives -2 - 1 = -3. Halving before the cast
// keeps the value in signed range, and subtracting last reaches the minimum without overflow.
__int128 ZelkReader::unzigzagBig(unsigned __int128 n)
{
    const auto half = static_cast<__int128>(n >> 1);
    return (n & 1) ? -half - 1 : half;
}

// Handles what the inline uv leaves: varints of two or more bytes, and a frame with nothing left.
// Eight groups hold 56 bits, so the result is never negative; a continuation bit on the eighth
// byte throws.
std::int64_t ZelkReader::uvLong()
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        if (_pos >= _end)
            throw ZelkException("varint runs past the end of the frame at byte " + std::to_string(_end));
        const auto b = static_cast<std::uint8_t>(_data[_pos++]);
        value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) return static_cast<std::int64_t>(value);
    }
    throw ZelkException("varint wider than 52 bits read as int at byte " + std::to_string(_pos) + "; use uvBig");
}

unsigned __int128 ZelkReader::uvBig()
{
    unsigned __int128 value = 0;
    for (int i = 0; i < 10; ++i) {
        if (_pos >= _end)
            throw ZelkException("varint runs past the end of the frame at byte " + std::to_string(_end));
        const auto b = static_cast<std::uint8_t>(_data[_pos++]);
        value |= static_cast<unsigned __int128>(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) return value;
    }
    throw ZelkException("varint longer than 64 bits at byte " + std::to_string(_pos));
}

std::string_view ZelkReader::raw(std::int64_t n)
{
    // The length is compared with what is left, not added to _pos first, so a huge n cannot wrap
    // the sum. The view returned points into the frame's own bytes.
    if (n < 0 || static_cast<std::uint64_t>(n) > remaining())
        throw ZelkException("need " + std::to_string(n) + " bytes at byte " + std::to_string(_pos) + ", only "
                            + std::to_string(remaining()) + " left");
    const std::string_view out(_data + _pos, static_cast<std::size_t>(n));
    _pos += static_cast<std::size_t>(n);
    return out;
}

std::string ZelkReader::txt()
{
    const std::int64_t n = uv();
    // Kept because raw moves _pos; a bad byte is then reported by its place in the frame, not in
    // the text.
    const std::size_t start = _pos;
    const std::string_view bytes = raw(n);  // checks the length before anything is allocated
    checkUtf8(bytes, start);
    return std::string(bytes);
}

std::uint8_t ZelkReader::peekByte() const
{
    if (_pos >= _end) throw ZelkException("frame ends at byte " + std::to_string(_end));
    return static_cast<std::uint8_t>(_data[_pos]);
}

namespace {

// Offset of the first byte that breaks strict UTF-8, or npos.
std::size_t firstBadUtf8(std::string_view s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs are the common case; take eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t chunk;
            std::memcpy(&chunk, p + i, 8);
            if (chunk & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        // These bounds are for the second byte alone, and some lead bytes narrow them: E0 80 80
        // fails because E0 needs at least A0 there, which shuts out overlong forms, while F4 stops
        // at 8F, the end of U+10FFFF.
        unsigned char lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) len = 2;
        else if (c == 0xe0) { len = 3; lo = 0xa0; }
        else if (c == 0xed) { len = 3; hi = 0x9f; }  // no UTF-16 surrogates
        else if (c >= 0xe1 && c <= 0xef) len = 3;
        else if (c == 0xf0) { len = 4; lo = 0x90; }
        else if (c >= 0xf1 && c <= 0xf3) len = 4;
        else if (c == 0xf4) { len = 4; hi = 0x8f; }
        else return i;
        // Must come before the reads of p[i + 1] and beyond; a sequence cut off by the end counts
        // as bad at its lead byte.
        if (i + static_cast<std::size_t>(len) > n) return i;
        if (p[i + 1] < lo || p[i + 1] > hi) return i;
        for (int k = 2; k < len; ++k)
            if ((p[i + k] & 0xc0) != 0x80) return i;
        i += static_cast<std::size_t>(len);
    }
    return std::string_view::npos;
}

} // namespace

void checkUtf8(std::string_view bytes, std::size_t basePos)
{
    const std::size_t bad = firstBadUtf8(bytes);
    if (bad != std::string_view::npos)
        throw ZelkException("malformed UTF-8 at byte " + std::to_string(basePos + bad));
}

bool isValidUtf8(std::string_view bytes) { return firstBadUtf8(bytes) == std::string_view::npos; }

std::string bytesToHex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::string hexToBytes(std::string_view text)
{
    auto nibble = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not hexadecimal: " + std::string(text));
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(nibble(text[i]) * 16 + nibble(text[i + 1])));
    return out;
}

std::string rawDeflate(std::string_view bytes)
{
    z_stream zs{};
    // Negative window bits ask zlib for a raw stream with a 32 KiB window; rawInflate passes the
    // same -15.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ZelkException("deflate could not start");
    // deflateBound leaves room for a single Z_FINISH call to complete, so any result but
    // Z_STREAM_END is a failure; the resize then trims the spare bytes.
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw ZelkException("deflate failed");
    return out;
}

std::string rawInflate(std::string_view bytes, std::size_t maxBytes)
{
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) throw ZelkException("inflate could not start");
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char chunk[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            const std::size_t at = zs.total_in;
            inflateEnd(&zs);
            throw ZelkException("compressed frame is corrupt or cut short at byte " + std::to_string(at + 1));
        }
        const std::size_t got = sizeof chunk - zs.avail_out;
        // Tested before the append, so out never grows past maxBytes, though exactly maxBytes
        // passes. Each throw in this loop must free the zlib state first.
        if (out.size() + got > maxBytes) {
            inflateEnd(&zs);
            throw ZelkTooLarge("compressed frame inflates past " + std::to_string(maxBytes) + " bytes");
        }
        out.append(chunk, got);
        if (rc == Z_OK && got == 0 && zs.avail_in == 0) {
            inflateEnd(&zs);
            throw ZelkException("compressed frame ends early at byte " + std::to_string(bytes.size() + 1));
        }
    }
    inflateEnd(&zs);
    return out;
}

} // namespace zelk
