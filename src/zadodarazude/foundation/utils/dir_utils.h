#pragma once

#include <QString>

// Folder helpers of the storage and the log writer.
class DirUtils final
{
public:
    DirUtils() = delete;

    // Copies every file under older into newer at the same relative path; never throws,
    // reports a failure on the console and leaves newer as far as it got.
    static void migrateLegacyDirectory(const QString &older, const QString &newer);
};
