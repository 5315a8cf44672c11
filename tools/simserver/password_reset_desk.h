#pragma once

#include "simserver/fixtures.h"
#include "ravlen_mds/util/json.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace simserver {

struct RestRecord;

// The back office's self-service desk: numeric captchas as PNG images, the password
// self-reset that checks one, and the two-factor code check. Captchas are single use.
// Test tooling and the demo; UI thread.
class PasswordResetDesk final
{
public:
    // Answers the desk's paths ("/v1/captchaImage", "/v1/password/selfReset/<user>",
    // "/v1/2FA/ValidatePinCode"); none for any other path. The pair is the HTTP status and
    // the {code, message, data} body.
    std::optional<std::pair<int, Json>> answer(const QString &subPath, const RestRecord &record,
                                               const Fixtures &fixtures);

    // The digits of a captcha handed out, for tests.
    QString captchaDigits(const QString &uuid) const { return _captchas.value(uuid); }
    QString lastCaptchaUuid() const { return _lastUuid; }
    int captchasIssued() const { return _issued; }
    QStringList resetUsers() const { return _resetUsers; }
    // When set, a valid reset answers code 229 with this text (a page that finishes the reset).
    std::optional<QString> resetLink;
    // The two-factor code the desk accepts.
    QString pinCode = QStringLiteral("123456");

    // A PNG of the digits in a small block font (dark on light), without Qt GUI.
    static QByteArray captchaPng(const QString &digits);

private:
    QMap<QString, QString> _captchas;
    QString _lastUuid;
    int _issued = 0;
    QStringList _resetUsers;
};

} // namespace simserver
