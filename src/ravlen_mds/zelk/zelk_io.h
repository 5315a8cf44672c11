#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <string_view>

namespace zelk {

// Appends the primitives of a frame to one growing buffer; nothing leaves it until
// toBytes(). Used by one encoder at a time.
class ZelkWriter final
{
public:
    void uv(std::int64_t n);
    void uvBig(unsigned __int128 n);
    void sv(std::int64_t n);
    void txt(std::string_view s);
    void raw(std::string_view bytes) { _buffer.append(bytes); }
    void byte(char b) { _buffer.push_back(b); }
    static unsigned __int128 zigzagBig(__int128 n);

    const std::string &buffer() const { return _buffer; }
    std::string &buffer() { return _buffer; }
    std::size_t size() const { return _buffer.size(); }
    QByteArray toBytes() const { return QByteArray(_buffer.data(), static_cast<qsizetype>(_buffer.size())); }

private:
    std::string _buffer;
};

// Reads the primitives of one frame between a position and an end. It only looks at the
// bytes it is given (no copy), so they must outlive the reader. Every overrun throws
// ZelkException naming the byte position.
class ZelkReader final
{
public:
    ZelkReader(const char *data, std::size_t size) : _data(data), _end(size) {}
    explicit ZelkReader(std::string_view bytes) : ZelkReader(bytes.data(), bytes.size()) {}
    explicit ZelkReader(const QByteArray &bytes)
        : ZelkReader(bytes.constData(), static_cast<std::size_t>(bytes.size()))
    {
    }

    std::int64_t uv()
    {
        // A one-byte varint (type numbers, flags, most price steps) read in place: the quote
        // decoder reads six a quote (quote stream: 13,375 -> 13,248 instructions a quote at
        // 1,000 a second, callgrind, medians of three runs each, the builds taking turns).
        if (_pos < _end && !(static_cast<std::uint8_t>(_data[_pos]) & 0x80))
            return static_cast<std::uint8_t>(_data[_pos++]);
        return uvLong();
    }
    unsigned __int128 uvBig();
    std::int64_t sv() { return unzigzag(uv()); }
    std::string_view raw(std::int64_t n);
    std::string txt();
    std::uint8_t peekByte() const;

    static std::int64_t unzigzag(std::int64_t n)
    {
        const auto u = static_cast<std::uint64_t>(n);
        return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
    }
    static __int128 unzigzagBig(unsigned __int128 n);

    std::size_t pos() const { return _pos; }
    std::size_t end() const { return _end; }
    std::size_t remaining() const { return _end - _pos; }
    bool atEnd() const { return _pos >= _end; }

private:
    std::int64_t uvLong();

    const char *_data;
    std::size_t _pos = 0;
    std::size_t _end;
};

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). Throws
// ZelkException naming the byte, counted from basePos.
void checkUtf8(std::string_view bytes, std::size_t basePos);
bool isValidUtf8(std::string_view bytes);

std::string bytesToHex(std::string_view bytes);
// Throws std::invalid_argument for a pair that is not hexadecimal; a final odd character is ignored.
std::string hexToBytes(std::string_view text);

// Raw DEFLATE (RFC 1951, no header or checksum).
std::string rawDeflate(std::string_view bytes);
// Throws ZelkException for a broken stream or one that inflates past maxBytes.
std::string rawInflate(std::string_view bytes, std::size_t maxBytes);

} // namespace zelk
