/*
 * Looks once for a newer installer and offers it in a dialog. checkOnce collects the address,
 * version and locale and hands them to checkOnceWith, which passes a row of gates in order: usable
 * address, no package identity, readable installed version, a 200 answer, a valid manifest, a
 * higher version. A gate that fails ends the check quietly, at most with a log line. Both entry
 * points share the _started flag, which keeps a second check from running. The answer in the
 * dialog either just closes it or also hands the installer's address to the browser.
 */
#include "windows_update_checker.h"

#include "state/app_configs.h"
#include "foundation/languages/message_tables.h"
#include "platform/native_runner.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/outside_json.h>

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroNetworkReply>

#include <memory>
#include <stdexcept>

namespace {

constexpr int kDialogWidth = 480;
constexpr int kMaxBodyHeight = 360;  // longer notes scroll

QString textOf(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

void skip(const QString &why)
{
    Log::d(QStringLiteral("Windows update check skipped: ") + why);
}

// The message of key with its version placeholder replaced.
QString versionText(const char *key, const QString &version)
{
    QString text = translate(QString::fromLatin1(key));
    if (text.contains(QLatin1String("{version}")))
        return text.replace(QLatin1String("{version}"), version);
    if (text.contains(QLatin1String("%s")))
        return text.replace(QLatin1String("%s"), version);
    return text + QLatin1Char(' ') + version;
}

} // namespace


// Reads the record before the first suspension, so the reference to it is not used after other
// code has run. The address is copied as it stands and judged later by _updateDirectory.
QCoro::Task<WindowsUpdateChecker::Inputs> WindowsUpdateChecker::currentInputs()
{
    Inputs inputs;
    const Json &record = AppConfigs::instance().whiteLabelConfigs.record;
    if (record.is_object()) {
        // From the edition's record itself: a language may not move the update address.
        if (const auto it = record.find("update_base_url"); it != record.end())
            inputs.updateBaseUrl = *it;
        if (const auto it = record.find(kAllowHttpKey); it != record.end() && it->is_boolean())
            inputs.allowHttp = it->get<bool>();
    }
    AppUtils &app = AppUtils::instance();
    co_await app.ensurePackageInfoInitialized();
    inputs.installedVersion = app.appInfo.version + QLatin1Char('.') + app.appInfo.buildNumber;
    inputs.locale = MessageTables::instance().locale();
    co_return inputs;
}

QCoro::Task<> WindowsUpdateChecker::checkOnce()
{
    // Spares the collecting of inputs once a check has begun. Two calls can both get past this
    // line while currentInputs is suspended; the same test in checkOnceWith then stops the second.
    if (_started)
        co_return;
    // Started from the first frame and never awaited: nothing may escape.
    try {
        const Inputs inputs = co_await currentInputs();
        const bool newer = co_await checkOnceWith(inputs);
        Q_UNUSED(newer);
    } catch (const std::exception &e) {
        // A failure in currentInputs comes before checkOnceWith could set the flag, so it is set
        // here and a later call does not try again.
        _started = true;
        skip(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> WindowsUpdateChecker::checkOnceWith(Inputs inputs)
{
    if (_started)
        co_return false;
    // Set before the first co_await, so a call arriving while this one is suspended turns back. It
    // also stands before the address test: a check without a usable address uses up the one
    // attempt.
    _started = true;

    std::unique_ptr<QNetworkAccessManager> client;  // this check's own; closed whatever happens
    try {
        const std::optional<QUrl> directory = _updateDirectory(inputs.updateBaseUrl, inputs.allowHttp);
        if (!directory)
            co_return false;

        const NativeCallResult identity =
            co_await NativeRunnerChannel::instance().invokeMethod(QStringLiteral("hasPackageIdentity"), Json());
        // No clear answer counts as a failure, not as "no identity", so an installer is not
        // offered on a guess.
        if (!identity.ok || !identity.value.is_boolean())
            throw std::runtime_error("Windows package identity unavailable");
        if (identity.value.get<bool>()) {
            Log::d(QStringLiteral("Windows update check skipped: MSIX package identity."));
            co_return false;
        }

        if (!_versionParts(inputs.installedVersion)) {
            Log::d(QStringLiteral("Windows update check skipped: invalid installed version."));
            co_return false;
        }

        client = std::make_unique<QNetworkAccessManager>();
        QNetworkRequest request(_fileUri(*directory, QStringLiteral("latest.json")));
        request.setSslConfiguration(mds::TlsSettings::instance().configuration());
        request.setTransferTimeout(kTimeoutMs);
        // Never follow a redirect from https down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // QPointer notices if the reply is deleted while the coroutine waits; a raw pointer would
        // dangle at the next use.
        QPointer<QNetworkReply> reply = client->get(request);
        co_await qCoro(reply.data()).waitForFinished();
        if (!reply)
            throw std::runtime_error("the request was abandoned");
        // The status is absent when no HTTP response came, for example after a timeout or a failed
        // TLS handshake; the network error is then the reason logged.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw std::runtime_error(reply->errorString().toStdString());
        if (status.toInt() != 200) {
            skip(QStringLiteral("HTTP %1.").arg(status.toInt()));
            co_return false;
        }
        const QByteArray body = reply->readAll();
        reply->deleteLater();

        const Json manifest = mds::parseOutsideJson(std::string_view(body.constData(), size_t(body.size())), "the update manifest");
        if (!manifest.is_object()) {
            skip(QStringLiteral("invalid manifest."));
            co_return false;
        }
        const auto version = manifest.find("version");
        const auto file = manifest.find("file");
        if (version == manifest.end() || !version->is_string() || !_versionParts(textOf(*version))
            || file == manifest.end() || !file->is_string() || !_isInstallerFilename(textOf(*file))) {
            skip(QStringLiteral("invalid version or installer filename."));
            co_return false;
        }
        const QString latest = textOf(*version).trimmed();
        if (!isNewerVersion(inputs.installedVersion, latest))
            co_return false;

        // Without a window there is nothing to show the dialog in, yet the result is true: it
        // reports the newer version, not the dialog.
        OverlayHost *host = OverlayHost::current();
        if (!host || !host->window())
            co_return true;
        const QUrl address = _fileUri(*directory, textOf(*file).trimmed());
        _showUpdateDialog(host, inputs.installedVersion, latest, manifest, address);
        co_return true;
    } catch (const std::exception &e) {
        skip(QString::fromUtf8(e.what()));
    }
    co_return false;
}

bool WindowsUpdateChecker::isNewerVersion(const QString &installed, const QString &latest)
{
    const auto a = _versionParts(installed);
    const auto b = _versionParts(latest);
    if (!a || !b)
        return false;
    for (int i = 0; i < 4; ++i) {
        if ((*a)[i] != (*b)[i])
            return (*b)[i] > (*a)[i];
    }
    return false;
}

std::optional<QUrl> WindowsUpdateChecker::_updateDirectory(const Json &value, bool allowHttp)
{
    const QString text = textOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // The manifest decides which installer the user is offered: plain http would let anyone
    // on the path replace it, so it needs the edition's explicit consent.
    const bool schemeOk = scheme == QLatin1String("https") || (allowHttp && scheme == QLatin1String("http"));
    // A query or fragment would survive in _fileUri, which replaces only the path, and end up on
    // the manifest and installer addresses; user info would carry sign-in data into them.
    if (!schemeOk || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

std::optional<std::array<quint64, 4>> WindowsUpdateChecker::_versionParts(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    std::array<quint64, 4> parts{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        parts[i] = match.captured(i + 1).toULongLong(&ok);
        if (!ok)
            return std::nullopt;  // more digits than a number holds
    }
    return parts;
}

// Accepts a bare file name only. Without slash, backslash and colon it cannot step out of the
// update directory: ../setup.exe fails at its slash, while Setup.EXE passes, as the ending ignores
// case.
bool WindowsUpdateChecker::_isInstallerFilename(const QString &value)
{
    const QString name = value.trimmed();
    if (!name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 32 || QStringLiteral("<>:\"/\\|?*").contains(c))
            return false;
    }
    return true;
}

// Dropping one closing slash makes /win and /win/ equal: both yield /win/latest.json. The path is
// read and written decoded, so a space in a name is encoded once and a percent sign stays part of
// the name.
QUrl WindowsUpdateChecker::_fileUri(const QUrl &directory, const QString &name)
{
    QString path = directory.path(QUrl::FullyDecoded);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QUrl file = directory;
    file.setPath(path + QLatin1Char('/') + name, QUrl::DecodedMode);
    return file;
}

// Looks for the full locale, then its language, then the general notes. Keys and locale are
// brought to one spelling, so a manifest key pt-BR matches the locale pt_BR as pt_br; without that
// key, pt is tried. Blank or non-string entries are not stored, so they fall through to the next
// choice.
QString WindowsUpdateChecker::_notesForLocale(const Json &manifest, const QString &locale)
{
    if (const auto i18n = manifest.find("notes_i18n"); i18n != manifest.end() && i18n->is_object()) {
        QHash<QString, QString> table;
        for (auto it = i18n->begin(); it != i18n->end(); ++it) {
            const QString notes = textOf(it.value()).trimmed();
            if (it.value().is_string() && !notes.isEmpty())
                table.insert(QString::fromStdString(it.key()).replace(QLatin1Char('-'), QLatin1Char('_')).toLower(),
                             notes);
        }
        const QString full = QString(locale).replace(QLatin1Char('-'), QLatin1Char('_')).toLower();
        const QString language = full.section(QLatin1Char('_'), 0, 0);
        for (const QString &candidate : {full, language}) {
            if (const auto hit = table.constFind(candidate); hit != table.constEnd())
                return *hit;
        }
    }
    if (const auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string())
        return textOf(*notes).trimmed();
    return {};
}

// The widget is returned without a parent, for the caller to hand on. _showUpdateDialog finds the
// two buttons by the object names later and download, so a change of those names must be made in
// both places.
QWidget *WindowsUpdateChecker::_buildDialogContent(const QString &installed, const QString &latest,
                                                   const QString &notes)
{
    auto *content = new QFrame;
    content->setObjectName(QStringLiteral("windowsUpdateDialog"));
    content->setFixedWidth(kDialogWidth);
    content->setAutoFillBackground(true);
    content->setBackgroundRole(QPalette::Window);
    content->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 16, 20, 16);

    auto *title = new QLabel(translate(QStringLiteral("windows_update_available")));
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto *current = new QLabel(versionText("windows_update_current_version", installed));
    current->setObjectName(QStringLiteral("currentVersion"));
    bodyLayout->addWidget(current);
    auto *newest = new QLabel(versionText("windows_update_latest_version", latest));
    newest->setObjectName(QStringLiteral("latestVersion"));
    QFont larger = newest->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.15);
    newest->setFont(larger);
    bodyLayout->addWidget(newest);
    if (!notes.isEmpty()) {
        auto *box = new QLabel(notes);
        box->setObjectName(QStringLiteral("notes"));
        box->setFrameShape(QFrame::StyledPanel);
        box->setWordWrap(true);
        box->setTextFormat(Qt::PlainText);  // notes come from the server: never rich text
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bodyLayout->addWidget(box);
    }
    auto *hint = new QLabel(translate(QStringLiteral("windows_update_install_hint")));
    hint->setObjectName(QStringLiteral("hint"));
    hint->setWordWrap(true);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint->setFont(small);
    hint->setForegroundRole(QPalette::PlaceholderText);
    bodyLayout->addWidget(hint);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    // Measured after the labels are in, since the size hint depends on them: a body 120 pixels
    // high asks for 120, one of 900 for 360 and can scroll for the rest.
    scroll->setMinimumHeight(std::min(body->sizeHint().height(), kMaxBodyHeight));
    layout->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *later = new QPushButton(translate(QStringLiteral("windows_update_later")));
    later->setObjectName(QStringLiteral("later"));
    later->setFlat(true);
    auto *download = new QPushButton(translate(QStringLiteral("windows_update_download")));
    download->setObjectName(QStringLiteral("download"));
    download->setDefault(true);
    buttons->addWidget(later);
    buttons->addWidget(download);
    layout->addLayout(buttons);
    return content;
}

void WindowsUpdateChecker::_showUpdateDialog(OverlayHost *host, const QString &installed, const QString &latest,
                                             const Json &manifest, const QUrl &address)
{
    try {
        if (!host)
            return;
        // Read from the tables now, not from the inputs, so a dialog offered again follows the
        // language in force at that time.
        const QString notes = _notesForLocale(manifest, MessageTables::instance().locale());
        QWidget *content = _buildDialogContent(installed, latest, notes);
        OverlayDialog *dialog = host->openDialog(content, false);
        // Shared, because the destroyed handler below still needs the answer when the dialog can
        // no longer be asked.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &OverlayDialog::finished, dialog, [answered] { *answered = true; });
        QObject::connect(content->findChild<QPushButton *>(QStringLiteral("later")), &QPushButton::clicked, dialog,
                         [dialog] { dialog->done(0); });
        QObject::connect(content->findChild<QPushButton *>(QStringLiteral("download")), &QPushButton::clicked,
                         dialog, [dialog, address] {
                             dialog->done(1);
                             _openDownload(address);
                         });
        // Gone without an answer (its window was rebuilt): offer it again on the next turn.
        QPointer<OverlayHost> guard(host);
        // Captures copies, as the reference arguments may not outlive this call. With host as
        // context, the connection is dropped if the host itself goes.
        QObject::connect(dialog, &QObject::destroyed, host, [=] {
            if (*answered)
                return;
            // Waiting for the next turn lets the destruction finish before a new dialog opens.
            QTimer::singleShot(0, guard, [=] {
                if (guard)
                    _showUpdateDialog(guard, installed, latest, manifest, address);
            });
        });
    } catch (const std::exception &e) {
        Log::d(QStringLiteral("Windows update dialog skipped: ") + QString::fromUtf8(e.what()));
    }
}

void WindowsUpdateChecker::_openDownload(const QUrl &address)
{
    bool opened = false;
    try {
        // The address comes from the manifest: only an https download is handed to the browser.
        if (address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
            opened = QDesktopServices::openUrl(address);
    } catch (const std::exception &e) {
        Log::d(QStringLiteral("Windows update download link could not be opened: ") + QString::fromUtf8(e.what()));
    }
    // Covers a refused scheme, a failed opening and an exception alike, since opened is still
    // false in each case.
    if (!opened)
        UIUtils::showToast(translate(QStringLiteral("windows_update_open_failed")));
}
