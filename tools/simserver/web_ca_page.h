#pragma once

#include "simserver/sim_server.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

namespace simserver {

// One account's certificate as the stand-in web certificate authority holds it.
struct WebCaAccount {
    QString login;
    QString certPassword;
    bool certExist = true;
    bool renew = false;
    // A state check answered with another code gives this text as its "result".
    int stateCode = 0;
    QString stateMessage;
    QString certSN = QStringLiteral("5A0C1D7E");
};

// A stand-in for a securities firm's web certificate authority on the simulated server's own
// origin: the page "/ru7/mirel/webcaFrm.html" and the service its scripts call under
// "/ru7/mirel/ca/" (state, select, sign). The service keeps each account's key (a fresh
// RSA-2048 test key) and signs the SHA-256 digest the scripts send, RSA PKCS#1 v1.5, so that
// the server's signature check verifies the signed requests. The account's sign-in is refused
// unsigned with the certificate-authority information.
class WebCaAuthority final
{
public:
    explicit WebCaAuthority(SimServer &server);
    ~WebCaAuthority();

    void addAccount(const WebCaAccount &account);
    // The "CAUrl" the refusal names: the service's address on the server's origin.
    QString caUrl() const;
    static QString caEnv() { return QStringLiteral("sim"); }

    int stateChecks() const { return _stateChecks; }
    int selections() const { return _selections; }
    int signatures() const { return _signatures; }
    // The page answers nothing but an error status while this is on (a broken page).
    void setPageStatus(int status) { _pageStatus = status; }

private:
    struct Held;
    std::pair<int, QByteArray> state(const RestRecord &record);
    std::pair<int, QByteArray> select(const RestRecord &record);
    std::pair<int, QByteArray> sign(const RestRecord &record);

    SimServer &_server;
    std::map<QString, std::unique_ptr<Held>> _accounts;
    int _stateChecks = 0;
    int _selections = 0;
    int _signatures = 0;
    int _pageStatus = 200;
};

} // namespace simserver
