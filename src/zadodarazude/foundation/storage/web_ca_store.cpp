/*
 * Keeps web certificate information in one process-wide map, keyed by the host, an underscore and
 * the account; setting a pair again replaces its entry.
 */
#include "foundation/storage/web_ca_store.h"

WebCaWhiteLabel webCaWhiteLabelForNative(const QString &text)
{
    if (text.compare(QLatin1String("tarvik"), Qt::CaseInsensitive) == 0)
        return WebCaWhiteLabel::tarvik;
    if (text.compare(QLatin1String("mirel"), Qt::CaseInsensitive) == 0)
        return WebCaWhiteLabel::mirel;
    return WebCaWhiteLabel::common;
}

QHash<QString, WebCaWLInfo> &WebCaStore::held()
{
    static QHash<QString, WebCaWLInfo> map;
    return map;
}

void WebCaStore::setWebCaWhiteLabel(const QString &host, const QString &account, const WebCaWLInfo &info)
{
    held().insert(host + QLatin1Char('_') + account, info);
}

WebCaWLInfo WebCaStore::getWebCaWhiteLabel(const QString &host, const QString &account)
{
    // An unknown pair yields a default-constructed value, and looking it up adds no entry.
    return held().value(host + QLatin1Char('_') + account);
}

void WebCaStore::reset()
{
    held().clear();
}
