#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// A cached audio player; the desktop build never creates one (the runner plays sounds), but
// the cache and its disposal stay for the sign-out.
class AudioPlayer
{
public:
    virtual ~AudioPlayer() = default;
    virtual QCoro::Task<> dispose() = 0;
};

// Plays the terminal's short sounds (order results, price alerts) through the native runner.
// Static; UI thread.
class AudioPlayerUtils final
{
public:
    AudioPlayerUtils() = delete;

    // "assets" and the parts, joined with the platform's separator.
    static QString audioFilePathFrom(const QStringList &parts);
    // Completes when the runner has answered; never fails.
    static QCoro::Task<> play(QString assetPath);
    // Empties the cache, then disposes the removed players one after the other; a player that
    // fails is passed over.
    static QCoro::Task<> disposeAll();

    static QMap<QString, std::shared_ptr<AudioPlayer>> &players() { return _players; }

private:
    static inline QMap<QString, std::shared_ptr<AudioPlayer>> _players;
};

// The executable's folder, "data", the installed assets' folder and assetPath, joined with the
// platform's separator.
QString windowsSoundFilePath(const QString &assetPath);
// Asks the runner to play the file; a refusal or a failed call leaves an error line, nothing
// reaches the caller.
QCoro::Task<> playWindowsNotificationSound(QString assetPath);

// Stands for the operating system's local notifications, of which this platform shows none
// (alerts are desktop toasts). Singleton.
class LocalNotificationUtils final
{
public:
    static LocalNotificationUtils &instance();

private:
    LocalNotificationUtils() = default;
};
