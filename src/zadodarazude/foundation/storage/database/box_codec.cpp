/*
 * Turns field values into flat bytes and back: one tag byte, then a fixed-size payload or a
 * four-byte length followed by the content. The writer appends in call order. The reader moves one
 * position forward through expect(), which consumes a tag, and take(), which checks a payload's
 * bounds; both set the shared failure flag. Values carry no names at this level, so they must be
 * read in the order they were written or passed over with skipValue().
 */
#include "box_codec.h"

#include <QtEndian>

#include <cstring>

void BoxWriter::writeByte(quint8 value)
{
    _data.append(char(value));
}

void BoxWriter::writeNull()
{
    writeTag(BoxValueKind::null);
}

void BoxWriter::writeBool(bool value)
{
    writeTag(BoxValueKind::boolean);
    writeByte(value ? 1 : 0);
}

void BoxWriter::writeInt(qint64 value)
{
    writeTag(BoxValueKind::integer);
    char raw[8];
    // A fixed byte order keeps the stored form equal on every machine: 258 becomes 02 01 and six
    // zero bytes.
    qToLittleEndian(value, raw);
    _data.append(raw, 8);
}

void BoxWriter::writeDouble(double value)
{
    writeTag(BoxValueKind::real);
    quint64 bits = 0;
    // Copying the bit pattern lets the double go through the integer byte swap and come back
    // exactly.
    memcpy(&bits, &value, 8);
    char raw[8];
    qToLittleEndian(bits, raw);
    _data.append(raw, 8);
}

void BoxWriter::writeString(const QString &value)
{
    writeTag(BoxValueKind::text);
    const QByteArray utf8 = value.toUtf8();
    char raw[4];
    // The length counts UTF-8 bytes, not characters: "é" is stored as 04, then 02 00 00 00, then
    // C3 A9.
    qToLittleEndian(quint32(utf8.size()), raw);
    _data.append(raw, 4);
    _data.append(utf8);
}

void BoxWriter::writeBytes(const QByteArray &value)
{
    writeTag(BoxValueKind::bytes);
    char raw[4];
    qToLittleEndian(quint32(value.size()), raw);
    _data.append(raw, 4);
    _data.append(value);
}

void BoxWriter::writeOptionalString(const std::optional<QString> &value)
{
    if (value)
        writeString(*value);
    else
        writeNull();
}

std::optional<BoxValueKind> BoxReader::peekKind() const
{
    if (_failed || atEnd())
        return std::nullopt;
    const auto raw = quint8(_data.at(_pos));
    // Checked before the cast, so a tag of 7 gives no kind instead of an enum value no switch
    // handles.
    if (raw > quint8(BoxValueKind::record))
        return std::nullopt;
    return BoxValueKind(raw);
}

bool BoxReader::take(qsizetype count, const char *&at)
{
    // Compares with what is left rather than adding to _pos, so a huge stored length cannot
    // overflow. With 10 bytes, position 8 and count 4, 2 < 4 fails and the position stays.
    if (_failed || count < 0 || _data.size() - _pos < count) {
        _failed = true;
        return false;
    }
    at = _data.constData() + _pos;
    _pos += count;
    return true;
}

bool BoxReader::expect(BoxValueKind kind)
{
    // An empty optional equals no kind, so the end of the data, an unknown tag and an earlier
    // failure all end here.
    if (peekKind() != kind) {
        _failed = true;
        return false;
    }
    ++_pos;
    return true;
}

quint8 BoxReader::readByte()
{
    const char *at = nullptr;
    return take(1, at) ? quint8(*at) : 0;
}

quint32 BoxReader::readLength()
{
    const char *at = nullptr;
    return take(4, at) ? qFromLittleEndian<quint32>(at) : 0;
}

void BoxReader::readNull()
{
    expect(BoxValueKind::null);
}

bool BoxReader::readBool()
{
    if (!expect(BoxValueKind::boolean))
        return false;
    return readByte() != 0;
}

qint64 BoxReader::readInt()
{
    const char *at = nullptr;
    if (!expect(BoxValueKind::integer) || !take(8, at))
        return 0;
    return qFromLittleEndian<qint64>(at);
}

double BoxReader::readDouble()
{
    const char *at = nullptr;
    if (!expect(BoxValueKind::real) || !take(8, at))
        return 0;
    const quint64 bits = qFromLittleEndian<quint64>(at);
    double value = 0;
    memcpy(&value, &bits, 8);
    return value;
}

QString BoxReader::readString()
{
    if (!expect(BoxValueKind::text))
        return {};
    const quint32 size = readLength();
    const char *at = nullptr;
    // A failed readLength() gives 0, but take() still refuses because the flag is set, so a
    // cut-off length does not pass for an empty text.
    if (!take(qsizetype(size), at))
        return {};
    return QString::fromUtf8(at, qsizetype(size));
}

QByteArray BoxReader::readBytes()
{
    if (!expect(BoxValueKind::bytes))
        return {};
    const quint32 size = readLength();
    const char *at = nullptr;
    if (!take(qsizetype(size), at))
        return {};
    return QByteArray(at, qsizetype(size));
}

std::optional<QString> BoxReader::readOptionalString()
{
    if (peekKind() == BoxValueKind::null) {
        ++_pos;
        return std::nullopt;
    }
    const QString value = readString();
    // A failed readString() also returns an empty text; only ok() tells it from a stored empty
    // one.
    if (!ok())
        return std::nullopt;
    return value;
}

void BoxReader::skipValue()
{
    const auto kind = peekKind();
    if (!kind) {
        _failed = true;
        return;
    }
    switch (*kind) {
    case BoxValueKind::null: readNull(); break;
    case BoxValueKind::boolean: readBool(); break;
    case BoxValueKind::integer: readInt(); break;
    case BoxValueKind::real: readDouble(); break;
    case BoxValueKind::text: readString(); break;
    case BoxValueKind::bytes: readBytes(); break;
    // A nested record's length is known only to its adapter.
    case BoxValueKind::record: _failed = true; break;
    }
}
