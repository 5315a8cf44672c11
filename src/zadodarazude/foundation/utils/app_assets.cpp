/*
 * Finds asset files by trying the candidate root folders in order and taking the first that has
 * the relative path as a regular file. A non-empty override root replaces the whole list, and an
 * empty one restores it.
 */
#include "foundation/utils/app_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

QString &overrideRoot()
{
    static QString root;
    return root;
}

QStringList roots()
{
    QStringList list;
    if (!overrideRoot().isEmpty())
        return {overrideRoot()};
    // applicationDirPath() needs an existing application object; without one, only the source
    // folder can be searched, if it was compiled in.
    if (QCoreApplication::instance()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        list << exeDir << QDir(exeDir).absoluteFilePath(QStringLiteral(".."));
    }
#ifdef RAVLEN_SOURCE_DIR
    list << QStringLiteral(RAVLEN_SOURCE_DIR);
#endif
    return list;
}

} // namespace

QString AppAssets::path(const QString &relative)
{
    for (const QString &root : roots()) {
        const QFileInfo info(QDir(root).absoluteFilePath(relative));
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return {};
}

std::optional<QByteArray> AppAssets::read(const QString &relative)
{
    const QString found = path(relative);
    if (found.isEmpty())
        return std::nullopt;
    QFile file(found);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void AppAssets::setOverrideRoot(const QString &root)
{
    overrideRoot() = root;
}
