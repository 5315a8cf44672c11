#pragma once

#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>

class OverlayHost;
class QWidget;

// Once per run, reads the update manifest "latest.json" from the edition's update address
// and, when it names a newer installer, offers it in a dialog whose download button opens the
// installer's address in the browser. Installations with a package identity are updated by
// the operating system and skip the check. Failures end in one log line; only a download
// link that cannot be opened reaches the user. Static; UI thread.
class WindowsUpdateChecker final
{
public:
    WindowsUpdateChecker() = delete;

    static constexpr int kTimeoutMs = 15'000;
    // The edition option that lets a test or in-house edition read its manifest over plain
    // http; without it only https addresses are used.
    static constexpr char kAllowHttpKey[] = "update_allow_http";

    // What the check reads from the running terminal; taken from the edition and the package
    // information unless a caller passes its own.
    struct Inputs {
        Json updateBaseUrl;           // the edition's "update_base_url"
        bool allowHttp = false;       // the edition's kAllowHttpKey
        QString installedVersion;     // version "." build number
        QString locale;               // interface locale tag, e.g. "zh_TW", for the notes
    };
    static QCoro::Task<Inputs> currentInputs();

    // The check; later calls in the same run return at once.
    static QCoro::Task<> checkOnce();
    // The same with given inputs (still once per run). True when the manifest names a newer
    // installer: the dialog then opens on the main window's overlay, where there is one.
    static QCoro::Task<bool> checkOnceWith(Inputs inputs);
    static bool isNewerVersion(const QString &installed, const QString &latest);

    static std::optional<QUrl> _updateDirectory(const Json &value, bool allowHttp);
    static std::optional<std::array<quint64, 4>> _versionParts(const QString &text);
    static bool _isInstallerFilename(const QString &value);
    static QUrl _fileUri(const QUrl &directory, const QString &name);
    // locale: language, optional script and country joined by "_" or "-".
    static QString _notesForLocale(const Json &manifest, const QString &locale);
    // Opens the dialog on host and returns at once; the dialog comes back when it goes away
    // without being answered, for as long as host lives.
    static void _showUpdateDialog(OverlayHost *host, const QString &installed, const QString &latest,
                                  const Json &manifest, const QUrl &address);
    // Hands an https address to the browser; otherwise, or when that fails, the
    // "windows_update_open_failed" toast.
    static void _openDownload(const QUrl &address);

    // The dialog's content (exposed for the page tests).
    static QWidget *_buildDialogContent(const QString &installed, const QString &latest, const QString &notes);

    // For tests: forget that the check ran.
    static void resetForTest() { _started = false; }
    static bool started() { return _started; }

private:
    static inline bool _started = false;
};
