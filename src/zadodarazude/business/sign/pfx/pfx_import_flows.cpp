// The import dialogs of the certificate store: from a file on disk and from the trading server.
#include "business/sign/cert/certificate_check_dialog.h"
#include "business/sign/pfx/pfx_file_utils.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "business/sign/pfx/certificate_file_picker.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QCryptographicHash>
#include <QPointer>

#include <algorithm>
#include <QFileInfo>

namespace {

// The dialog that hosts a certificate password control; nullptr without an overlay host.
OverlayDialog *openCheckDialog(QWidget *context, CertificateCheckDialog *content)
{
    OverlayHost *host = context ? OverlayHost::of(context) : OverlayHost::current();
    if (!host) {
        // The caller has just created content and no dialog has taken it over, so it is freed
        // here; callers must not use it after a nullptr answer.
        delete content;
        return nullptr;
    }
    OverlayDialog *dialog = host->openDialog(content, false);
    // The dialog is the context object of the connection, so the lambda cannot run once the dialog
    // is destroyed. Result 0 stands for closing without a confirmed password.
    QObject::connect(content, &CertificateCheckDialog::closeRequested, dialog, [dialog] { dialog->done(0); });
    return dialog;
}

} // namespace

void PFXFileViewModel::onReady(QWidget *context, OnResult onResult)
{
    // Ends an earlier subscription first, so calling onReady again does not make one event open
    // two dialogs.
    dispose();
    // The subscription can outlive the page, and a QPointer turns null when the widget is
    // destroyed.
    QPointer<QWidget> given(context);
    eventSubscription = mds::businessEventBus().subscribe<QString>(nullptr, [given, onResult](const QString &event) {
        const bool local = event == QLatin1String("certificateRequiredFromLocal");
        if (local || event == QLatin1String("certificateRequiredFromHalvex")) {
            // The page on top when the event arrives is preferred; the widget given to onReady is
            // the fallback. The account and host are also read now, so they are those of the
            // latest sign-in attempt.
            QWidget *target = Navigator::root() ? Navigator::root()->topPage() : nullptr;
            if (!target)
                target = given.data();
            if (local) {
                showImportCertFromLocalDialog(
                    target, currentAccount, [onResult](bool ok) { onResult(ok, true); }, currentHost);
            } else {
                showImportCertFromHalvexDialog(
                    target, currentAccount,
                    [onResult](bool ok, const QString &hint) {
                        // The hint is empty on success, so the toast appears for failures alone.
                        if (!hint.isEmpty())
                            UIUtils::showPlatformToast(translate(hint));
                        onResult(ok, true);
                    },
                    currentHost);
            }
        } else if (event == QLatin1String("certificateNoRequired")) {
            // No certificate is needed, so the second argument tells the page not to show a
            // result.
            onResult(false, false);
        }
    });
}

void PFXFileViewModel::dispose()
{
    // Clearing importInProgress as well lets a later page start a local import even if an earlier
    // one never reached its end.
    eventSubscription.reset();
    importInProgress = false;
}

// importInProgress is taken here and handed along the chain: this question, selectFile, the
// password dialog, then _saveFile. Whichever step ends the flow has to clear it, or later calls
// would return at the first test without a dialog. A call turned away by that test does not get
// its onResult called.
void PFXFileViewModel::showImportCertFromLocalDialog(QWidget *context, const QString &login, OnImported onResult,
                                                     const QString &host)
{
    if (importInProgress)
        return;
    importInProgress = true;
    QPointer<QWidget> ctx(context);
    // Shared by the two lambdas below, which run after this function has returned. It tells the
    // finished handler whether the user moved on to choosing a file.
    auto confirmed = std::make_shared<bool>(false);
    MovableAlertDialog::Options options;
    options.message = translate(QStringLiteral("certificate_verify_title"));
    options.withCancel = true;
    options.okText = translate(QStringLiteral("certificate_verify_yes"));
    options.cancelText = translate(QStringLiteral("no"));
    options.dismissOnOutsideClick = false;
    options.onOk = [ctx, login, onResult, host, confirmed] {
        *confirmed = true;
        selectFile(ctx.data(), login, onResult, host);
    };
    OverlayDialog *dialog = MovableAlertDialog::show(context, options);
    if (!dialog) {
        importInProgress = false;
        return;
    }
    // After a confirmed question the flag belongs to selectFile, so it is released here only when
    // the user declined or closed the dialog.
    QObject::connect(dialog, &OverlayDialog::finished, dialog, [confirmed](int) {
        if (!*confirmed)
            importInProgress = false;
    });
}

void PFXFileViewModel::selectFile(QWidget *context, const QString &login, OnImported onResult, const QString &host)
{
    // The picker answers later, and the page may be gone by then.
    QPointer<QWidget> ctx(context);
    CertificateFilePicker *picker = CertificateFilePicker::filled();
    if (!picker) {
        importInProgress = false;
        return;
    }
    picker->pick(context, [ctx, login, onResult, host](std::optional<QString> path) {
        if (!path) {
            importInProgress = false;
            Log::d(QStringLiteral("======PFXFileManager: cancel select file"));
            return;
        }
        const QFileInfo info(*path);
        // Compares the end of the lowercased name, so KEY.PFX passes while key.p12 gets the toast.
        if (!info.fileName().toLower().endsWith(QLatin1String("pfx"))) {
            UIUtils::showPlatformToast(translate(QStringLiteral("Error selecting file")));
            importInProgress = false;
            return;
        }
        if (path->isEmpty() || !info.exists()) {
            UIUtils::showPlatformToast(translate(QStringLiteral("File does not exist")));
            importInProgress = false;
            return;
        }
        if (!ctx) {
            importInProgress = false;
            return;
        }
        // The bytes are left empty on purpose: checkPassword works on the path, and _saveFile
        // reads the file once the password has been accepted.
        _showCertPwdInputDialog(ctx, PickedFile{info.fileName(), info.size(), {}, info.absoluteFilePath()}, login,
                                onResult, host);
    });
}

void PFXFileViewModel::_showCertPwdInputDialog(QWidget *context, PickedFile file, const QString &login,
                                               OnImported onResult, const QString &host)
{
    // Marks that _saveFile has taken over the temporary file and importInProgress. It is set
    // before done(1), so the finished handler below sees it and does not release them a second
    // time.
    auto imported = std::make_shared<bool>(false);
    // onConfirm is built before the dialog exists, so it gets a shared slot that is filled once
    // the dialog is open. The QPointer inside turns null when the dialog is destroyed.
    auto dialogRef = std::make_shared<QPointer<OverlayDialog>>();
    CertificateCheckDialog::Options options;
    options.confirmText = QStringLiteral("ok");
    options.onConfirm = [file, login, onResult, host, imported, dialogRef](const QString &password) {
        // Both failures return with the dialog still open, so the user can type another password.
        switch (checkPassword(file, password)) {
        case PasswordCheck::wrongPassword:
            UIUtils::showPlatformToast(translate(QStringLiteral("certificate_password_error")));
            return;
        case PasswordCheck::notCertificate:
            UIUtils::showPlatformToast(translate(QStringLiteral("certificate_error")));
            return;
        case PasswordCheck::accepted:
            break;
        }
        if (!*dialogRef)
            return;
        *imported = true;
        (*dialogRef)->done(1);
        // The values travel as parameters, which the coroutine copies into its frame, since
        // storing may finish after this closure is gone.
        [](PickedFile file, QString login, OnImported onResult, QString host, QString password) -> QCoro::Task<> {
            const bool saved = co_await _saveFile(std::move(file), login, onResult, host, password);
            Q_UNUSED(saved);
        }(file, login, onResult, host, password);
    };
    OverlayDialog *dialog = openCheckDialog(context, new CertificateCheckDialog(std::move(options)));
    // With no dialog there is no finished signal, so the cleanup that the handler below would do
    // happens here.
    if (!dialog) {
        _forgetTempFile();
        importInProgress = false;
        return;
    }
    *dialogRef = dialog;
    QObject::connect(dialog, &OverlayDialog::finished, dialog, [imported](int) {
        if (!*imported) {
            // A certificate fetched from the server leaves no copy behind when the user gives up.
            _forgetTempFile();
            importInProgress = false;
        }
    });
}

// Takes two passwords in two dialogs. The transfer password entered here fetches and decrypts the
// server's copy; the certificate's own password is then asked for by _showCertPwdInputDialog, as
// for a local file.
void PFXFileViewModel::showImportCertFromHalvexDialog(QWidget *context, const QString &login,
                                                      OnServerImported onResult, const QString &host,
                                                      bool dismissWhileError)
{
    auto dialogRef = std::make_shared<QPointer<OverlayDialog>>();
    QPointer<QWidget> ctx(context);
    CertificateCheckDialog::Options options;
    options.label = QStringLiteral("certificate_import_verify_title");
    options.hint = QStringLiteral("certificate_transfer_password_hint");
    options.confirmText = QStringLiteral("certificate_import");
    options.onConfirm = [ctx, login, onResult, host, dismissWhileError, dialogRef](const QString &transferPassword) {
        if (transferPassword.isEmpty()) {
            UIUtils::showPlatformToast(translate(QStringLiteral("Password cannot be empty.")));
            return;
        }
        mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
        if (!biz)
            return;
        [](mds::HalvexClientAPI *api, QPointer<QWidget> ctx, QString login, OnServerImported onResult, QString host,
           bool dismissWhileError, std::shared_ptr<QPointer<OverlayDialog>> dialogRef,
           QString transferPassword) -> QCoro::Task<> {
            // The host is held weakly because it may vanish during the request. The loading count
            // is raised by one rather than set, so other work that is still loading keeps its
            // share.
            QPointer<OverlayHost> overlay(ctx ? OverlayHost::of(ctx) : OverlayHost::current());
            if (overlay)
                overlay->setLoadingCount(overlay->loadingCount() + 1);
            // The request carries the MD5 of the password's UTF-8 bytes as 32 hex digits. The
            // password itself is kept for certificateFromServerReply, which needs it to decrypt
            // the answer.
            const QString digest = QString::fromLatin1(
                QCryptographicHash::hash(transferPassword.toUtf8(), QCryptographicHash::Md5).toHex());
            const mds::RequestResult result = co_await api->importCertificate(digest);
            // If something reset the count to 0 during the request, the lower bound keeps it at 0
            // instead of -1.
            if (overlay)
                overlay->setLoadingCount(std::max(0, overlay->loadingCount() - 1));
            if (!result.ok) {
                // Without dismissWhileError the dialog stays open after a refused request, and the
                // user can try again.
                if (dismissWhileError && *dialogRef)
                    (*dialogRef)->done(0);
                // This text stands unless the reply holds a non-empty string at ErrInfo.hint. Each
                // level is checked for its type first, since the reply may have another shape. The
                // hint is passed on untranslated; the callback in onReady translates it.
                QString hint = QStringLiteral("Import of Cert failed.");
                if (result.reply.is_object()) {
                    const auto info = result.reply.find("ErrInfo");
                    if (info != result.reply.end() && info->is_object()) {
                        const auto h = info->find("hint");
                        if (h != info->end() && h->is_string() && !h->get<std::string>().empty())
                            hint = QString::fromStdString(h->get<std::string>());
                    }
                }
                onResult(false, hint);
                co_return;
            }
            // Stays empty when the reply has no cert_b64 string, and certificateFromServerReply
            // then answers none, just as for a wrong password.
            QByteArray certB64;
            if (result.reply.is_object()) {
                const auto it = result.reply.find("cert_b64");
                if (it != result.reply.end() && it->is_string())
                    certB64 = QByteArray::fromStdString(it->get<std::string>());
            }
            // A wrong transfer password leaves the dialog open for another try.
            const std::optional<QByteArray> bytes = certificateFromServerReply(certB64, transferPassword);
            // The page and the dialog are tested again because either may have been closed while
            // the request ran.
            if (!bytes || !ctx || !*dialogRef)
                co_return;
            (*dialogRef)->done(1);
            QString error;
            const std::optional<QString> path = PFXFileManager::tempPFXFilePath(*bytes, &error);
            if (!path) {
                Log::e(QStringLiteral("PFXFileViewModel: the fetched certificate cannot be written: ") + error);
                onResult(false, QStringLiteral("Import of Cert failed."));
                co_return;
            }
            // Recorded before the password dialog opens, so that _forgetTempFile can find the file
            // whether the user finishes or gives up.
            tempFilePath = *path;
            // Carries both forms: the path for checkPassword, which works on a file, and the bytes
            // for _saveFile, which then need not read the file back.
            PickedFile file{login + QStringLiteral(".pfx"), bytes->size(), *bytes, *path};
            _showCertPwdInputDialog(ctx, file, login, [onResult](bool ok) { onResult(ok, QString()); }, host);
        }(biz->api(), ctx, login, onResult, host, dismissWhileError, dialogRef, transferPassword);
    };
    *dialogRef = openCheckDialog(context, new CertificateCheckDialog(std::move(options)));
}
