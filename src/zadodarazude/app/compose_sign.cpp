#include "app/app_context.h"

#include "business/announcements/announcement_toast.h"
#include "business/main/access_servers/access_server_view_model.h"
#include "app/session_scope.h"
#include "business/sign/modules/back_office_sign_in_events.h"
#include "business/sign/modules/sign_in_follow_ups.h"
#include "business/sign/pfx/certificate_file_picker.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "ui/ui_utils.h"

#include <QFileDialog>

#include <memory>

namespace {

// A fresh latency model per sign-in, built once the login reply's list is in the user info
// (the model reads it from there).
class SignInFollowUpsImpl final : public SignInFollowUps
{
public:
    explicit SignInFollowUpsImpl(SessionScopeHolder &sessions) : _sessions(sessions) {}
    // The session's scope opens here: the latency model is its first object.
    void startAccessPoints(const std::vector<AccessServer> &) override
    {
        _sessions.open().setAccessServerViewModel(std::make_unique<AccessServerViewModel>());
    }

private:
    SessionScopeHolder &_sessions;
};

class CertificateFileDialog final : public CertificateFilePicker
{
public:
    void pick(QWidget *context, std::function<void(std::optional<QString>)> done) override
    {
        auto *picker = new QFileDialog(context ? context->window() : nullptr);
        picker->setFileMode(QFileDialog::ExistingFile);
        picker->setNameFilters({QStringLiteral("PFX (*.pfx *.PFX)"), QStringLiteral("* (*)")});
        picker->setAttribute(Qt::WA_DeleteOnClose);
        auto answered = std::make_shared<bool>(false);
        QObject::connect(picker, &QFileDialog::fileSelected, picker, [done, answered](const QString &path) {
            *answered = true;
            done(path);
        });
        QObject::connect(picker, &QFileDialog::finished, picker, [done, answered](int) {
            if (!*answered)
                done(std::nullopt);
        });
        picker->open();
    }
};

class WindowToast final : public AnnouncementToast
{
public:
    void show(const QString &text) override { UIUtils::showToast(text); }
};

} // namespace

// The sign-in pages, the certificate store and the announcements' way to the window.
void AppContext::composeSign()
{
    fill<SignInFollowUps>("SignInFollowUps", own<SignInFollowUpsImpl>(*_sessionScope));
    fill<BackOfficeSignInEvents>("BackOfficeSignInEvents", own<BackOfficeSignInEvents>());
    fill<CertificateFilePicker>("CertificateFilePicker", own<CertificateFileDialog>());
    fill<AnnouncementToast>("AnnouncementToast", own<WindowToast>());
}
