#pragma once

#include <QString>

namespace simserver {

struct DemoPki {
    QString caCert;
    QString serverCert;
    QString serverKey;
};

// Makes (once) a certificate authority and a server certificate for DNS "localhost" in
// dir with the openssl tool, and gives their paths. A server certificate that is missing
// or expires within a day is made again. The CA key is deleted as soon as it signed, so
// the CA that the demo terminal is told to trust can never sign anything else.
// Blocks while openssl runs: for the standalone server's start-up only.
bool ensureDemoPki(const QString &dir, DemoPki &out, QString *error);

} // namespace simserver
