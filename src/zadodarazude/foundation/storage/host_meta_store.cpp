/*
 * Keeps three facts per host as separate preference entries, each under a key hashed from its own
 * prefix and the host. Loads return at once, while saves are coroutines that complete with the
 * result SpUtils gives. Both halves of a pair must use the same prefix and the same option: the
 * lowest host is written and read with SpUtils::encrypt, the other two without it.
 */
#include "foundation/storage/host_meta_store.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/string_utils.h"

namespace {

// These prefixes are part of the hashed keys, so changing one makes the values already stored
// unreachable.
const QString kWLInfo = QStringLiteral("LOGIN_WL_RAW_INFO");
const QString kOldProcess = QStringLiteral("LOGIN_IS_OLD_PROCESS");
const QString kLowestHost = QStringLiteral("LOGIN_LOWEST_HOST_TYPE");

} // namespace

QString HostMetaStore::storageKey(const QString &prefix, const QString &host)
{
    return StringUtils::generateMD5(prefix + host);
}

QString HostMetaStore::loadWLInfo(const QString &host)
{
    return SpUtils::instance().getString(storageKey(kWLInfo, host));
}

QCoro::Task<bool> HostMetaStore::saveWLInfo(QString host, QString json)
{
    co_return co_await SpUtils::instance().setString(storageKey(kWLInfo, host), json);
}

bool HostMetaStore::isOldLoginProcess(const QString &host)
{
    return SpUtils::instance().getBool(storageKey(kOldProcess, host));
}

QCoro::Task<bool> HostMetaStore::saveIsOldLoginProcess(QString host, bool flag)
{
    co_return co_await SpUtils::instance().setBool(storageKey(kOldProcess, host), flag);
}

QString HostMetaStore::lowestHost(const QString &host)
{
    return SpUtils::instance().getString(storageKey(kLowestHost, host), SpUtils::encrypt);
}

QCoro::Task<bool> HostMetaStore::saveLowestHost(QString host, QString address)
{
    co_return co_await SpUtils::instance().setString(storageKey(kLowestHost, host), address, SpUtils::encrypt);
}
