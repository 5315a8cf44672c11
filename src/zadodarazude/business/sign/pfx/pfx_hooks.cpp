#include "business/sign/pfx/pfx_file_view_model.h"

#include "business/sign/modules/sign_in_hooks.h"
#include "business/sign/pfx/web_ca_utils_for_tarvik.h"
#include "business/sign/webca/web_ca_client.h"

#include "ui/navigator.h"
#include "state/session.h"

void installCertificateHooks()
{
    SignInHooks::showTarvikErrorDialog = [](const QString &errorText) {
        return WebCAUtilsForTarvik::showErrorDialog(Navigator::root(), errorText);
    };
}
