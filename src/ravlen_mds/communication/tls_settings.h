#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

namespace mds {

// Process-wide trust of the connection's TLS: the system's CAs plus, only when set, extra
// CAs from an explicit setting (the RAVLEN_TRUST_CA file for the demo; tests pass theirs).
// Verification is never turned off. UI thread.
class TlsSettings final
{
public:
    static TlsSettings &instance();

    // Replaces the extra CAs by those of a PEM file; false (and none kept) when it holds none.
    bool setExtraCaFile(const QString &path);
    void setExtraCaCertificates(const QList<QSslCertificate> &certificates) { _extra = certificates; }
    const QList<QSslCertificate> &extraCaCertificates() const { return _extra; }

    // Peer verification on, system CAs plus the extra ones.
    QSslConfiguration configuration() const;

    // Whether the errors of a handshake may be passed over for a peer reached by an IP
    // address: only when the one error is a host-name mismatch and the certificate names
    // the expected host among its DNS names.
    static bool onlyHostMismatchFor(const QList<QSslError> &errors, const QString &expectedHost);
    static bool certificateNamesHost(const QSslCertificate &certificate, const QString &host);

private:
    TlsSettings();
    QList<QSslCertificate> _extra;
};

} // namespace mds
