#pragma once

#include "foundation/storage/database/box_codec.h"
#include "foundation/storage/database/database_manager.h"

#include <QString>

#include <optional>

// The Tarvik firm's app certificate of one user. The key password, the private key and the
// certificate are encrypted field by field; this platform never makes such a record, but reads
// one that an earlier installation left.
struct TarvikCertModel
{
    std::optional<QString> account;
    std::optional<QString> host;
    std::optional<QString> keyPassword;
    std::optional<QString> keyMeta;
    std::optional<QString> privateKeyPem;
    std::optional<QString> sn;
    std::optional<QString> x509CertPem;
    std::optional<QString> createTime;
    std::optional<QString> cn;
    std::optional<QString> idCard;

    bool hasKeyPair() const { return privateKeyPem && !privateKeyPem->isEmpty(); }
    bool hasX509Cert() const { return x509CertPem && !x509CertPem->isEmpty(); }
    // Never shows the key password, the private key or the certificate.
    QString toString() const;
    friend bool operator==(const TarvikCertModel &, const TarvikCertModel &) = default;
};

struct TarvikCertModelAdapter
{
    using Record = TarvikCertModel;
    static constexpr int typeId = DatabaseManager::kTarvikCertTypeId;
    static void write(BoxWriter &writer, const TarvikCertModel &model);
    // A record whose first nine fields do not all read is an empty record; one written before
    // the tenth field existed reads without it.
    static std::optional<TarvikCertModel> read(BoxReader &reader);
};
