// The certificate side of the application handler: certificate and signature rejects, and
// the back-office sign-in the dispatcher asks for after repeated token errors.
#include "bridge/business_msg_handler.h"

#include "state/session.h"
#include "foundation/languages/message_tables.h"
#include "bridge/bridge_handoffs.h"
#include "bridge/business_manager.h"
#include "bridge/cert_reject_rules.h"
#include "foundation/network/http_interceptors.h"
#include "ui/ui_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>

// Snapshots the session, the service client and the certificate store into a CertRejectContext,
// lets certRejectAction choose, then carries out the one action it returns. The choice itself
// touches none of these objects, so a new rule belongs there and a new side effect belongs in this
// switch.
void BusinessMsgHandler::onCertRejectData(const mds::HalvexErrInfo &error, std::optional<bool> importCert,
                                          const Json &ca)
{
    // May be null, which is why both the facadeAlive test and the dropSigner case check it before
    // use.
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    CertRejectContext context;
    context.canUpdate = Session::instance().canUpdate();
    context.facadeAlive = biz && !biz->basicBiz()->stopped();
    context.signInComplete = Session::instance().loginDone;
    // The certificate store opens the import over the main window when there is one.
    CertificateStoreHandoff *store = CertificateStoreHandoff::filled();
    context.hasNavigationContext = store != nullptr;

    using Kind = CertRejectAction::Kind;
    const CertRejectAction action = certRejectAction(error, importCert, ca, context);
    switch (action.kind) {
    case Kind::none:
        break;
    case Kind::toast:
        UIUtils::showPlatformToast(translate(action.text));
        break;
    case Kind::logError:
        Log::e(action.text);
        break;
    case Kind::dropSigner:
        if (biz)
            biz->api()->setSigner(nullptr);
        if (store)
            store->forgetCertificate();
        // The text is empty when canUpdate was true, and then the signer and certificate are
        // dropped without an event.
        if (!action.text.isEmpty())
            mds::businessEventBus().fire(action.text);
        break;
    case Kind::requireSigner:
        mds::businessEventBus().fire(action.text);
        break;
    case Kind::importDialog:
        // Only a true result from importCertificate keeps the session; a false one falls through
        // to the forced logout below.
        if (store && store->importCertificate())
            break;
        _endSessionForced(error);
        break;
    case Kind::forceLogout:
        _endSessionForced(error);
        break;
    }
}

QCoro::Task<bool> BusinessMsgHandler::onLoginToBO()
{
    // A copy, so the credentials passed on stay the same while the coroutine is suspended,
    // whatever happens to the session meanwhile.
    const UserInfo user = Session::instance().userInfo();
    // No request signer: certificate editions sign through the sign-in hook they install.
    const Json data = co_await HttpInterceptors::backOfficeSignIn(user.defaultAccount, user.hostUrl, user.password);
    // A reply that is no object, or is an empty one, counts as a failed sign-in: {} gives false,
    // {"token": "abc"} gives true.
    const bool ok = data.is_object() && !data.empty();
    if (!ok)
        co_return false;
    const auto token = data.find("token");
    // canUpdate is read after the await, so it reflects the session as it is once the reply has
    // arrived.
    if (token != data.end() && token->is_string() && Session::instance().canUpdate()) {
        Session::instance().userInfo().boToken = QString::fromStdString(token->get<std::string>());
        // The token is put into the session and saved before the reconnect, and newBOTok is the
        // only save part set here.
        Session::SaveParts parts;
        parts.newBOTok = true;
        Session::instance().saveUserInfo(parts);
        if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz())
            biz->comm()->reconnect();
    }
    // True means the back office answered with a non-empty object; it is also returned when no
    // token was stored and no reconnect took place.
    co_return true;
}
