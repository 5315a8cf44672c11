/*
 * Answers the self-service requests of the back office and draws the captcha pictures they need
 * without a GUI library. A captcha request stores four random digits under a fresh id and returns
 * the id with the picture; a reset request must then name that id and the digits, and takes the
 * entry out as it checks it. The picture is a PNG built by hand: grey rows, packed by zlib and
 * framed with lengths and checksums. Success or refusal is told by the JSON code or result, while
 * the HTTP status stays 200.
 */
#include "simserver/password_reset_desk.h"

#include "simserver/sim_server.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QUuid>

#include <zlib.h>

namespace simserver {

namespace {

Json reply(int code, const QString &message, const Json &data)
{
    return Json{{"code", code}, {"message", message.toStdString()}, {"data", data}};
}

// PNG wants its integers with the most significant byte first, so the value is written by shifts:
// 146 goes out as 00 00 00 92 in hex.
void put32(QByteArray &out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

// The length counts the data alone, but the CRC covers the four type letters as well; that is why
// body joins the two before the checksum.
void chunk(QByteArray &png, const char *type, const QByteArray &data)
{
    put32(png, quint32(data.size()));
    QByteArray body(type, 4);
    body += data;
    png += body;
    put32(png, quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

// 3 x 5 glyphs of the digits, one row per three bits.
constexpr int kGlyphs[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

} // namespace

QByteArray PasswordResetDesk::captchaPng(const QString &digits)
{
    constexpr int kScale = 6;
    const int width = 146;
    const int height = 50;
    QByteArray raw;
    raw.reserve((width + 1) * height);
    // A digit takes four columns, three of glyph and one of gap, times the scale. Four digits are
    // 96 pixels wide, so left is (146 - 96) / 2 = 25 and top is (50 - 30) / 2 = 10.
    const int left = (width - int(digits.size()) * 4 * kScale) / 2;
    const int top = (height - 5 * kScale) / 2;
    for (int y = 0; y < height; ++y) {
        raw.append(char(0));  // no filter
        for (int x = 0; x < width; ++x) {
            bool ink = false;
            const int gx = (x - left) / kScale;
            const int gy = (y - top) / kScale;
            // Integer division rounds toward zero, so x = 20 also gives gx = 0; without the tests
            // against left and top the first glyph would smear into the margin.
            if (x >= left && y >= top && gy < 5 && gx / 4 < digits.size() && gx % 4 < 3) {
                const int digit = digits.at(gx / 4).digitValue();
                // The leftmost column is the highest of the three bits: a row of 6 (binary 110)
                // inks columns 0 and 1. A character that is no digit gives -1 and stays blank.
                ink = digit >= 0 && (kGlyphs[digit][gy] >> (2 - gx % 4)) & 1;
            }
            raw.append(char(ink ? 40 : 235));
        }
    }
    // compressBound gives the worst case, so the buffer is large enough; compress then puts the
    // real length into size.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray packed(int(size), Qt::Uninitialized);
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.constData()),
             uLong(raw.size()));
    packed.resize(int(size));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    put32(header, quint32(width));
    put32(header, quint32(height));
    header.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));  // 8-bit grey
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", QByteArray());
    return png;
}

std::optional<std::pair<int, Json>> PasswordResetDesk::answer(const QString &subPath, const RestRecord &record,
                                                              const Fixtures &fixtures)
{
    if (subPath == QLatin1String("/v1/captchaImage")) {
        QString digits;
        for (int i = 0; i < 4; ++i)
            digits += QChar(u'0' + QRandomGenerator::global()->bounded(10));
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        _captchas.insert(uuid, digits);
        _lastUuid = uuid;
        ++_issued;
        return std::make_pair(200, reply(0, {}, Json{{"img", captchaPng(digits).toBase64().toStdString()},
                                                       {"uuid", uuid.toStdString()}}));
    }
    const QString resetPrefix = QStringLiteral("/v1/password/selfReset/");
    if (subPath.startsWith(resetPrefix)) {
        const QString user = QUrl::fromPercentEncoding(subPath.mid(resetPrefix.size()).toUtf8());
        const QString uuid = record.query.queryItemValue(QStringLiteral("captchaId"), QUrl::FullyDecoded);
        const QString captcha = record.query.queryItemValue(QStringLiteral("captcha"), QUrl::FullyDecoded);
        const QString expected = _captchas.take(uuid);  // single use, right or wrong
        // An unknown or used id yields an empty string, which must not match a request with an
        // empty captcha. The captcha is also spent when the login turns out to be unknown.
        if (expected.isEmpty() || expected != captcha)
            return std::make_pair(200, reply(1, QStringLiteral("The captcha is wrong or has expired."), nullptr));
        if (!fixtures.findAccount(user))
            return std::make_pair(200, reply(1, QStringLiteral("No account goes by this login."), nullptr));
        _resetUsers << user;
        if (resetLink)
            return std::make_pair(200, reply(229, *resetLink, nullptr));
        return std::make_pair(200, reply(0, QStringLiteral("A reset link was sent."), nullptr));
    }
    if (subPath == QLatin1String("/v1/2FA/ValidatePinCode")) {
        // A PinCode that is not a string makes value() throw; SimServer::onHttpRequest turns that
        // into code 400.
        const bool ok = record.json.is_object() && record.json.value("PinCode", std::string()) == pinCode.toStdString();
        return std::make_pair(200, reply(0, {}, Json{{"Result", ok ? "true" : "false"}}));
    }
    return std::nullopt;
}

} // namespace simserver
