/*
 * Connects the bridge and the session to the certificate store by filling their callbacks: decrypt
 * a token, forget a certificate, import one, and clear them all. installCertificateHooks has to
 * run before those callbacks are used. The first three work on currentAccount and currentHost as
 * they stand when the callback runs, not when it is installed.
 */
#include "business/sign/pfx/pfx_file_view_model.h"

#include "business/sign/webca/web_ca_client.h"

#include "bridge/bridge_handoffs.h"
#include "bridge/business_manager.h"
#include "bridge/business_msg_handler.h"
#include "ui/navigator.h"
#include "foundation/utils/app_utils.h"
#include "state/session.h"

#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

void installCertificateHooks()
{
    BridgeHandoffs::instance().tokenDecryptor = [](QString token) -> QCoro::Task<std::optional<QString>> {
        const QString plain = co_await PFXFileViewModel::decrypt(std::move(token), PFXFileViewModel::currentAccount,
                                                                 PFXFileViewModel::currentHost);
        if (plain.isEmpty())
            co_return std::nullopt;
        co_return plain;
    };
    BusinessMsgHandler::forgetCertificate = [] {
        const QString account = PFXFileViewModel::currentAccount;
        const QString host = PFXFileViewModel::currentHost;
        // Both values are passed even when empty, so clear removes a single pair and not every
        // pair's data.
        PFXFileViewModel::clear(account, host);
        // The deletion goes on after the hook has returned. Account and host are parameters
        // because a coroutine copies those into its frame, while captures would go with the
        // temporary closure.
        [](QString account, QString host) -> QCoro::Task<> {
            const bool removed = co_await PFXFileViewModel::clearFromDisk(account, host);
            Q_UNUSED(removed);
        }(account, host);
    };
    BusinessMsgHandler::importCertificate = [] {
        QWidget *context = Navigator::root() ? Navigator::root()->topPage() : nullptr;
        if (!context)
            return false;
        PFXFileViewModel::showImportCertFromLocalDialog(
            context, PFXFileViewModel::currentAccount,
            [](bool ok) {
                if (!ok)
                    return;
                const auto signer = PFXFileViewModel::createEncryptor(PFXFileViewModel::currentAccount,
                                                                      PFXFileViewModel::currentHost);
                if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz())
                    biz->api()->setSigner(signer.get());
            },
            PFXFileViewModel::currentHost);
        // True means that the request was handed on; whether a certificate was imported is told to
        // the callback alone.
        return true;
    };
    Session::clearCertificates = [] {
        // Clears memory but not the box, so hasCache can load a stored certificate again.
        PFXFileViewModel::clear();
        PFXFileViewModel::resetSigners();
        WebCaClient::shared().clear();
    };
}
