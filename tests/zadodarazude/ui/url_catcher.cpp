#include "url_catcher.h"

#include <QDesktopServices>

namespace {

const QString kSchemes[] = {QStringLiteral("http"), QStringLiteral("https")};

} // namespace

UrlCatcher::UrlCatcher()
{
    for (const QString &scheme : kSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCatcher::~UrlCatcher()
{
    for (const QString &scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCatcher::refuse()
{
    // A handler Qt cannot call: QDesktopServices::openUrl answers false, as when no browser
    // takes the address.
    for (const QString &scheme : kSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "notAHandler");
}

void UrlCatcher::open(const QUrl &url)
{
    opened.append(url);
}
