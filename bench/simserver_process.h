#pragma once

#include <ravlen_mds/util/json.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

namespace bench_sim {

// The simulated server as its own process, as a broker's server is: its TLS handshakes, quote
// ticks and answers run on another core and never show in the benchmark process's own time.
struct SimServerProcess {
    QProcess process;
    QString host;    // "localhost:PORT"
    QString caFile;  // the demo CA the terminal must trust

    ~SimServerProcess() { stop(); }

    // Starts the server on a free port with its certificates under pkiDir and the fixtures of
    // fixturesDir, plus any further options; true once it printed
    // "simserver listening on 127.0.0.1:PORT ca=FILE".
    bool start(const QString &pkiDir, const QString &fixturesDir, const QStringList &options = {})
    {
        process.setProgram(QStringLiteral(RAVLEN_SIMSERVER_EXE));
        process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--pki"), pkiDir,
                                         QStringLiteral("--fixtures"), fixturesDir}
                             + options);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        const QByteArray line = readLine();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+) ca=(\\S+)")).match(QString::fromUtf8(line));
        if (!m.hasMatch())
            return false;
        host = QStringLiteral("localhost:") + m.captured(1);
        caFile = m.captured(2);
        return true;
    }

    // One line of the server's standard output, without its end.
    QByteArray readLine(int timeoutMs = 20000)
    {
        while (!process.canReadLine() && process.waitForReadyRead(timeoutMs)) {
        }
        return process.readLine().trimmed();
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(5000);
    }
};

// Copies the shipped fixtures to `to` and lets edit change the server's replies (server.json).
inline bool copyFixtures(const QString &from, const QString &to, const std::function<void(Json &)> &edit)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QString &name : source.entryList(QDir::Files)) {
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    QFile file(QDir(to).filePath(QStringLiteral("server.json")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Json server = Json::parse(file.readAll().toStdString(), nullptr, false);
    file.close();
    if (!server.is_object())
        return false;
    edit(server);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QByteArray::fromStdString(server.dump())) > 0;
}

} // namespace bench_sim
