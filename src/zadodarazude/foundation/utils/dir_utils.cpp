/*
 * Copies a folder tree file by file, leaving the source in place and stopping at the first
 * failure.
 */
#include "foundation/utils/dir_utils.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

void DirUtils::migrateLegacyDirectory(const QString &older, const QString &newer)
{
    if (!QDir(older).exists())
        return;
    const QString olderPath = QDir(older).absolutePath();
    if (!QDir().mkpath(newer)) {
        qWarning().noquote() << "legacy data migration failed: cannot create" << newer;
        return;
    }
    // Only files are listed, so empty folders are not recreated; hidden files are included and
    // symbolic links skipped.
    QDirIterator it(olderPath, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The extra 1 skips the slash: under "C:/old/logs", "C:/old/logs/a/b.txt" yields
        // "a/b.txt".
        const QString relative = source.mid(olderPath.size() + 1);
        const QString target = newer + QLatin1Char('/') + relative;
        const QString parent = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(parent)) {
            qWarning().noquote() << "legacy data migration failed: cannot create" << parent;
            return;
        }
        // QFile::copy refuses to overwrite, so an existing target must go first.
        if (QFile::exists(target))
            QFile::remove(target);
        if (!QFile::copy(source, target)) {
            qWarning().noquote() << "legacy data migration failed: cannot copy" << relative;
            return;
        }
    }
}
