/*
 * Serves a byte array as a read-only device that can be repositioned freely until its first byte
 * is read, and from then on only forward.
 */
#include "foundation/network/one_shot_upload.h"

#include <algorithm>
#include <cstring>

OneShotUpload::OneShotUpload(QByteArray body, QObject *parent) : QIODevice(parent), _body(std::move(body))
{
    // Unbuffered: the device position is the body's read position, with no read-ahead.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool OneShotUpload::reset()
{
    return seek(0);
}

bool OneShotUpload::seek(qint64 pos)
{
    // After 10 bytes are read, seek(10) passes and seek(0) fails, leaving the position untouched.
    if ((_readFrom && pos < _offset) || !QIODevice::seek(pos))
        return false;
    _offset = pos;
    return true;
}

qint64 OneShotUpload::readData(char *data, qint64 maxSize)
{
    // Gives 0 at or past the end.
    const qint64 count = std::clamp<qint64>(_body.size() - _offset, 0, maxSize);
    if (count > 0) {
        std::memcpy(data, _body.constData() + _offset, size_t(count));
        _offset += count;
        _readFrom = true;
    }
    return count;
}

qint64 OneShotUpload::writeData(const char *, qint64)
{
    return -1;
}
