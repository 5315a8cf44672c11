#pragma once

#include "foundation/storage/database/box_codec.h"
#include "foundation/storage/database/database_manager.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The stored certificate of one login on one host. Its secret fields are encrypted field by
// field before the encrypted box seals the whole record.
struct PFXModel
{
    std::optional<QString> host;
    std::optional<QString> account;
    QString password;
    QString oldPassword;
    QByteArray privateKey;
    QByteArray pfxData;
    std::optional<QString> spareText1;
    std::optional<QString> spareText2;
    std::optional<QString> fileName;

    // Never shows a password or the certificate.
    QString toString() const;
    friend bool operator==(const PFXModel &, const PFXModel &) = default;
};

struct PFXModelAdapter
{
    using Record = PFXModel;
    static constexpr int typeId = DatabaseManager::kPfxTypeId;
    static void write(BoxWriter &writer, const PFXModel &model);
    static std::optional<PFXModel> read(BoxReader &reader);
};

// The certificate records in the encrypted certificate box; each call opens the box first and
// does nothing (answers none, false) when the box is unavailable. UI thread.
class PFXModelDao final
{
public:
    PFXModelDao() = delete;

    // "<host>_<login>"
    static QString _key(const QString &host, const QString &login);
    static QCoro::Task<std::optional<PFXModel>> findOne(QString login, QString host);
    static QCoro::Task<bool> insertOne(PFXModel model);
    static QCoro::Task<bool> deleteOne(QString login, QString host);
};
