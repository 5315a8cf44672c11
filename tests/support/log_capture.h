#pragma once

#include "foundation/utils/log.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// The log written into a temporary folder while it lives, saved whatever the settings say; the
// saving goes back to what it was. Read it at the end: each read drains the queue first. The
// terminal's own folder comes back with its next sign-in page.
class LogCapture
{
public:
    LogCapture()
    {
        Log::drain();
        Log::setSaveLogs(true);
        Log::init(_dir.path());
        _path = Log::logFilePath();
    }
    ~LogCapture()
    {
        Log::drain();
        Log::setSaveLogs(_saved);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QByteArray logged() const
    {
        Log::drain();
        QFile file(_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString loggedText() const { return QString::fromUtf8(logged()); }

private:
    bool _saved = Log::saveLogs();
    QTemporaryDir _dir;
    QString _path;
};

} // namespace testsupport
