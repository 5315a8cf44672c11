#pragma once

#include <QString>

namespace testsupport {

// A throw-away certificate authority made with the openssl tool on first use, in a
// temporary folder that lives as long as the test process. The server certificate
// names only DNS "localhost", so dialling 127.0.0.1 is a host-name mismatch that the
// client must resolve against the expected host; the other-host certificate is signed
// by the same CA for "other.example" and must be refused.
struct TestPki {
    QString dir;
    QString caCert;
    QString serverCert;
    QString serverKey;
    QString otherHostCert;
    QString otherHostKey;
    // Names only the address 127.0.0.1 (no DNS name).
    QString ipOnlyCert;
    QString ipOnlyKey;
    // Access points on their own loopback addresses: certificates naming "ap2.localhost" and
    // 127.0.0.2, "ap3.localhost" and 127.0.0.3.
    QString accessPoint2Cert;
    QString accessPoint2Key;
    QString accessPoint3Cert;
    QString accessPoint3Key;
};

const TestPki &testPki();

} // namespace testsupport
