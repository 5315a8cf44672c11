/*
 * Builds the TLS configuration from Qt's default plus the extra CAs held by one shared instance,
 * and checks which hosts a certificate names. Configurations are returned as copies, so a change
 * of the extra CAs reaches only those requested afterwards.
 */
#include "ravlen_mds/communication/tls_settings.h"

#include <QHostAddress>
#include <QSslSocket>

namespace mds {

namespace {

// Expects host already in lower case, since only the pattern is lowered here.
bool dnsNameMatches(const QString &pattern, const QString &host)
{
    const QString name = pattern.toLower();
    if (name == host)
        return true;
    // One wildcard label on the far left covers exactly one label of the host.
    if (!name.startsWith(QLatin1String("*.")))
        return false;
    const qsizetype dot = host.indexOf(QLatin1Char('.'));
    // "*.example.com" matches "api.example.com", as both leave ".example.com"; "a.b.example.com"
    // leaves ".b.example.com" and fails. "*.com" has a single dot and is refused.
    return dot > 0 && host.mid(dot) == name.mid(1) && name.count(QLatin1Char('.')) >= 2;
}

} // namespace

TlsSettings &TlsSettings::instance()
{
    static TlsSettings settings;
    return settings;
}

TlsSettings::TlsSettings()
{
    const QString file = qEnvironmentVariable("RAVLEN_TRUST_CA");
    if (!file.isEmpty())
        setExtraCaFile(file);
}

bool TlsSettings::setExtraCaFile(const QString &path)
{
    _extra = QSslCertificate::fromPath(path, QSsl::Pem);
    return !_extra.isEmpty();
}

QSslConfiguration TlsSettings::configuration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    if (!_extra.isEmpty())
        config.addCaCertificates(_extra);
    return config;
}

bool TlsSettings::certificateNamesHost(const QSslCertificate &certificate, const QString &host)
{
    const QString wanted = host.toLower();
    if (wanted.isEmpty() || certificate.isNull())
        return false;
    // Only the DNS entries of the alternative names count; IP entries and the common name are not
    // consulted.
    const auto names = certificate.subjectAlternativeNames();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        if (it.key() == QSsl::DnsEntry && dnsNameMatches(it.value(), wanted))
            return true;
    }
    return false;
}

bool TlsSettings::onlyHostMismatchFor(const QList<QSslError> &errors, const QString &expectedHost)
{
    // A mismatch together with a second error, such as an untrusted issuer, is refused here.
    if (errors.size() != 1 || errors.front().error() != QSslError::HostNameMismatch)
        return false;
    return certificateNamesHost(errors.front().certificate(), expectedHost);
}

} // namespace mds
