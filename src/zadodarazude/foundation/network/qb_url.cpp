/*
 * Builds back-office addresses as text from a host, the fixed "/BOAPI" root and an endpoint path;
 * no request is sent here. The endpoint methods go through _getBoPath(), which takes the given
 * host or, when that is empty, the host of NetworkSession::user(). Nothing from the session is
 * cached, so an address reflects the session at the moment of the call and has to be built again
 * after another sign-in. Accounts and user-entered values pass through encoded() before they join
 * a path or query, while the host does not. accountStatementUrl() stands apart: it points at a web
 * page outside "/BOAPI".
 */
#include "foundation/network/qb_url.h"

#include "foundation/network/network_session.h"

#include <QUrl>

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Callers may pass a value they have percent-encoded already (a callback address): its "%XX"
// triples go in as they are, so it is not encoded twice. Every other character that could end
// the value or the segment ("&", "?", "/", "#", a lone "%", ...) is encoded, so a raw value typed
// by a user cannot add parameters or path segments.
QString encoded(const QString &value)
{
    // The text is cut at "%" and after a triple, which are ASCII, so no multi-byte UTF-8 character
    // is split and each slice converts back whole. For "a%2Fb&c" the loop flushes "a", copies
    // "%2F" and sets from to 4; the tail "b&c" becomes "b%26c", giving "a%2Fb%26c".
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // The bound asks for two more bytes after the "%". In "50%" there are none, so the sign
        // stays in the pending slice and comes out as "50%25".
        if (utf8[i] == '%' && i + 2 < utf8.size() && isHexDigit(utf8[i + 1]) && isHexDigit(utf8[i + 2])) {
            out += QUrl::toPercentEncoding(QString::fromUtf8(utf8.mid(from, i - from)));
            out += utf8.mid(i, 3);
            from = i + 3;
            // Together with the loop's own increment this puts i at from, so the two digits are
            // not looked at again.
            i += 2;
        }
    }
    out += QUrl::toPercentEncoding(QString::fromUtf8(utf8.mid(from)));
    return QString::fromLatin1(out);
}

QString signedInHost()
{
    return NetworkSession::user().hostUrl;
}

} // namespace

// The header starts chartStorageApi from its own copy of this literal, so the two have to be
// changed together.
const QString QBUrl::kDefaultChartStorageApi = QStringLiteral("https://charts-storage.invalid/settings");

QString QBUrl::boHost()
{
    return signedInHost();
}

QString QBUrl::boDefaultLogin()
{
    return NetworkSession::user().defaultAccount;
}

QString QBUrl::boCurrentLogin()
{
    return NetworkSession::user().account;
}

QString QBUrl::_getBoPath(const QString &host)
{
    // The host may carry ":port" (or "[v6]:port") and is used as it is.
    return QStringLiteral("https://") + (host.isEmpty() ? signedInHost() : host) + QStringLiteral("/BOAPI");
}

QString QBUrl::loginBO(const QString &host) { return _getBoPath(host) + QStringLiteral("/login"); }
QString QBUrl::loginBySigned(const QString &host) { return _getBoPath(host) + QStringLiteral("/loginsigned"); }
QString QBUrl::logOutBO() { return _getBoPath() + QStringLiteral("/logout"); }
QString QBUrl::getIsDemoOrLive(const QString &host) { return _getBoPath(host) + QStringLiteral("/v1/demousers/islive"); }
QString QBUrl::verifyUser(const QString &host) { return _getBoPath(host) + QStringLiteral("/v1/users/validateuser"); }
QString QBUrl::getEnable2FA(const QString &host) { return _getBoPath(host) + QStringLiteral("/v1/2FA/Enable2FA"); }
QString QBUrl::sendPinCode2(const QString &host) { return _getBoPath(host) + QStringLiteral("/v1/2FA/SendPinCode2"); }
QString QBUrl::check2FA(const QString &host) { return _getBoPath(host) + QStringLiteral("/v1/2FA/ValidatePinCode"); }
QString QBUrl::captchaImage(const QString &host) { return _getBoPath(host) + QStringLiteral("/v1/captchaImage"); }

// The user becomes a path segment and the other three become query values. A callback of "x:1" and
// one already encoded as "x%3A1" both end up as "x%3A1".
QString QBUrl::sendResetLink(const QString &user, const QString &host, const QString &captcha,
                             const QString &captchaId, const QString &callbackUrl)
{
    // Typed by the user: "/", "?" or "&" must stay inside their own segment or value.
    return _getBoPath(host) + QStringLiteral("/v1/password/selfReset/") + encoded(user) + QStringLiteral("?captcha=")
           + encoded(captcha) + QStringLiteral("&captchaId=") + encoded(captchaId) + QStringLiteral("&callbackUrl=")
           + encoded(callbackUrl);
}

QString QBUrl::getAbout(const QString &host) { return _getBoPath(host) + QStringLiteral("/v1/about/getAboutInfo"); }
QString QBUrl::displayNamesList() { return _getBoPath() + QStringLiteral("/v1/displaynames/list"); }

QString QBUrl::j7AnnouncementsCurrent(const QString &host)
{
    return _getBoPath(host) + QStringLiteral("/v1/j7announcements/public/current");
}

QString QBUrl::j7AnnouncementEvents(const QString &host)
{
    return _getBoPath(host) + QStringLiteral("/v1/j7announcements/events");
}

QString QBUrl::getAllCCYInfo(const QString &host) { return _getBoPath(host) + QStringLiteral("/v1/systemccyallowed/all"); }
QString QBUrl::getMsgHistory() { return _getBoPath() + QStringLiteral("/v1/report/account/TradeHisReq"); }
// This and closedTicketsExcel() name the endpoints ending in "2"; the two "old" methods name the
// same endpoints without it.
QString QBUrl::getClosedTickets() { return _getBoPath() + QStringLiteral("/v1/report/account/ClosedTickets2"); }
QString QBUrl::getOldClosedTickets() { return _getBoPath() + QStringLiteral("/v1/report/account/ClosedTickets"); }
QString QBUrl::closedTicketsExcel() { return _getBoPath() + QStringLiteral("/v1/report/account/ClosedTicketsExcel2"); }
QString QBUrl::oldClosedTicketsExcel() { return _getBoPath() + QStringLiteral("/v1/report/account/ClosedTicketsExcel"); }
QString QBUrl::getLoginAssets() { return _getBoPath() + QStringLiteral("/v1/report/account/LoginAssets"); }
QString QBUrl::accountPreference() { return _getBoPath() + QStringLiteral("/v1/users/accountPreference"); }

// Same path as accountPreference(), but bound to the default account, whereas getSymbolList()
// sends the current one. The two session fields are separate and may differ.
QString QBUrl::setAccountPreference()
{
    return _getBoPath() + QStringLiteral("/v1/users/accountPreference?account=") + encoded(boDefaultLogin());
}

QString QBUrl::getSymbolList()
{
    return _getBoPath() + QStringLiteral("/v1/users/accountSymbolList?account=") + encoded(boCurrentLogin());
}

QString QBUrl::getSymbolSetting2() { return _getBoPath() + QStringLiteral("/v1/options/symbolSetting2"); }
QString QBUrl::getRTSRQSInfo() { return _getBoPath() + QStringLiteral("/v1/RTSRQSAPI"); }

QString QBUrl::getCurrentUserInfo()
{
    return _getBoPath() + QStringLiteral("/v1/users/") + encoded(NetworkSession::user().account);
}

QString QBUrl::symbolCommissionSetting()
{
    return _getBoPath() + QStringLiteral("/v1/users/symbolcommissiongroupsetting/account");
}

QString QBUrl::changePwd() { return _getBoPath() + QStringLiteral("/v1/password"); }

// The "#" is written straight into the text and must not be encoded: what follows it is a URL
// fragment, which the browser keeps for the page and does not send to the server.
QString QBUrl::accountStatementUrl()
{
    return QStringLiteral("https://") + signedInHost() + QStringLiteral("/#/reports/account-summary/account-summary");
}
