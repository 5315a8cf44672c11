#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace mds {

// The outcome of signing one text.
struct SignResult
{
    bool ok = false;
    QString error;
    QString signature;
};

// The request signer chosen for an account and host at sign-in; the request API wraps
// requests in "SignedReq" with it. Implementations live with the sign-in flow.
class MsgEncryptor
{
public:
    virtual ~MsgEncryptor() = default;
    virtual QCoro::Task<SignResult> sign(QString text) = 0;
    // The certificate serial number, none when the signer has none.
    virtual QCoro::Task<std::optional<QString>> certSN() { co_return std::nullopt; }
    virtual QString getIdCard() const { return {}; }
    virtual QString getIdCardPassword() const { return {}; }
    // The account the signer was made for.
    virtual QString account() const = 0;
};

} // namespace mds
