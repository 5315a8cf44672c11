/*
 * Builds asset paths and has the native runner play them. A sound request passes from play() to
 * playWindowsNotificationSound(), which resolves the installed file, awaits the channel's answer
 * and logs failures. The player cache is separate from that path and is only emptied and disposed
 * here.
 */
#include "audio_player_utils.h"

#include "platform/native_runner.h"
#include "foundation/utils/log.h"

#include <QCoreApplication>
#include <QDir>

namespace {
// The folder the installer puts the application's assets in, under "data".
const QString kInstalledAssetsFolder = QStringLiteral("app");
} // namespace

QString AudioPlayerUtils::audioFilePathFrom(const QStringList &parts)
{
    QStringList all{QStringLiteral("assets")};
    all += parts;
    return QDir::toNativeSeparators(all.join(QLatin1Char('/')));
}

QCoro::Task<> AudioPlayerUtils::play(QString assetPath)
{
    co_await playWindowsNotificationSound(std::move(assetPath));
}

QCoro::Task<> AudioPlayerUtils::disposeAll()
{
    // The shared map is emptied before the first suspension, so a second call during an await
    // cannot dispose the same players again, and players added meanwhile stay cached.
    const auto removed = std::exchange(_players, {});
    for (const auto &player : removed) {
        if (!player)
            continue;
        try {
            co_await player->dispose();
        } catch (...) {
            // One broken player must not keep the others alive.
        }
    }
}

QString windowsSoundFilePath(const QString &assetPath)
{
    // Separators are unified before joining, so assetPath may use either style the platform
    // accepts.
    const QString joined = QCoreApplication::applicationDirPath() + QStringLiteral("/data/") + kInstalledAssetsFolder
                           + QLatin1Char('/') + QDir::fromNativeSeparators(assetPath);
    return QDir::toNativeSeparators(joined);
}

QCoro::Task<> playWindowsNotificationSound(QString assetPath)
{
    const QString file = windowsSoundFilePath(assetPath);
    try {
        Json arguments = Json::object();
        arguments["path"] = file.toStdString();
        const NativeCallResult answer =
            co_await NativeRunnerChannel::instance().invokeMethod(QStringLiteral("playSound"), std::move(arguments));
        // A call that failed is told apart from one that was answered but played nothing, which is
        // logged below.
        if (!answer.ok) {
            Log::e(QStringLiteral("playWindowsNotificationSound failed for ") + file, answer.error);
            co_return;
        }
        // The runner answers with the text "true", not a JSON boolean; the type is tested first
        // because get<std::string>() throws on other types.
        if (!(answer.value.is_string() && answer.value.get<std::string>() == "true"))
            Log::e(QStringLiteral("playWindowsNotificationSound: PlaySound failed for ") + file);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("playWindowsNotificationSound failed for ") + file, QString::fromUtf8(e.what()));
    }
}

LocalNotificationUtils &LocalNotificationUtils::instance()
{
    static LocalNotificationUtils utils;
    return utils;
}
