#pragma once

#include <QHash>
#include <QString>

// The kind of certificate authority of an edition: a certificate file on the device, or one of
// the two securities firms' web certificate services. The order is the kinds' numbering.
enum class WebCaWhiteLabel { common, tarvik, mirel };

// The kind whose name equals the text ignoring case; common for anything else.
WebCaWhiteLabel webCaWhiteLabelForNative(const QString &text);

// The web certificate-authority information a failed login carried.
struct WebCaWLInfo {
    WebCaWhiteLabel kind = WebCaWhiteLabel::common;
    QString caEnv;
    QString caUrl;
    friend bool operator==(const WebCaWLInfo &, const WebCaWLInfo &) = default;
};

// Web certificate-authority information per sign-in host and account, in memory until the
// next sign-out. Static; UI thread.
class WebCaStore final
{
public:
    WebCaStore() = delete;

    static void setWebCaWhiteLabel(const QString &host, const QString &account, const WebCaWLInfo &info);
    // The held information, else the common kind with empty texts.
    static WebCaWLInfo getWebCaWhiteLabel(const QString &host, const QString &account);
    static void reset();

private:
    static QHash<QString, WebCaWLInfo> &held();
};
