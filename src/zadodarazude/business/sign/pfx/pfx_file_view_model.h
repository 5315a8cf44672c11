#pragma once

#include <ravlen_mds/business/msg_encryptor.h>

#include <QString>

#include <functional>
#include <map>
#include <memory>

// The choice of the request signer for an account and login host. The certificate store
// installs its factory here; until then no account signs anything. UI thread.
class PFXFileViewModel final
{
public:
    PFXFileViewModel() = delete;

    using Factory = std::function<std::shared_ptr<mds::MsgEncryptor>(const QString &login, const QString &host)>;
    static inline Factory encryptorFactory;

    // The account and login host of the latest sign-in attempt.
    static inline QString currentAccount;
    static inline QString currentHost;

    // The signer of the account on the login host, none when it signs nothing. Signers are
    // kept here for the run, keyed "<host>_<login>", because service clients only borrow them.
    static std::shared_ptr<mds::MsgEncryptor> createEncryptor(const QString &login, const QString &host)
    {
        if (!encryptorFactory)
            return nullptr;
        const QString key = host + QLatin1Char('_') + login;
        auto &kept = _signers[key];
        if (!kept)
            kept = encryptorFactory(login, host);
        return kept;
    }
    // Tests and a new certificate: forget the kept signers.
    static void resetSigners() { _signers.clear(); }

private:
    static inline std::map<QString, std::shared_ptr<mds::MsgEncryptor>> _signers;
};
