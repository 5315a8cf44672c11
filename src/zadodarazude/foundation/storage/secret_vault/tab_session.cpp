/*
 * Hashes the lower-cased account, a bar and the host into a hex tag of 64 characters.
 */
#include "foundation/storage/secret_vault/tab_session.h"

#include <QCryptographicHash>

QString TabSession::acctTag(const QString &account, const QString &host)
{
    const QByteArray text = (account.toLower() + QLatin1Char('|') + host).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}
