/*
 * Connects the service bridge to the certificate store, the chart page server, the order messages
 * and the password-change guard. The adapters defined here keep no state: they forward to statics
 * and singletons, and the certificate one reads the current account and host when called. Disk
 * removal and the server check are started without waiting for their outcome. The slots hold plain
 * pointers, so each implementation is made with own, which keeps it alive for the composition's
 * life.
 */
#include "app/app_context.h"
#include "app/session_scope.h"
#include "app/trade_message_slots.h"

#include "business/chart/server/local_web_server.h"
#include "business/place_orders/order_handoffs.h"
#include "business/place_orders/order_trade_messages.h"
#include "business/settings/own_password_change.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "bridge/bridge_handoffs.h"
#include "bridge/business_manager.h"
#include "bridge/business_msg_handler.h"
#include "foundation/utils/log.h"
#include "ui/navigator.h"

#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

namespace {

// Only a change the user started holds a forced logout back; the guard knows whether one runs.
class ForcedLogoutHoldImpl final : public ForcedLogoutHold
{
public:
    bool holdForcedLogout(const mds::HalvexErrInfo &error) override { return OwnPasswordChange::hold(error); }
};

// The certificate of the account and host being signed in to.
class CertificateStoreImpl final : public CertificateStoreHandoff
{
public:
    QCoro::Task<std::optional<QString>> decryptToken(QString token) override
    {
        QCoro::Task<QString> decrypting = PFXFileViewModel::decrypt(
            std::move(token), PFXFileViewModel::currentAccount, PFXFileViewModel::currentHost);
        const QString plain = co_await std::move(decrypting);
        // An empty result counts as a failed decryption, so the caller gets no value rather than
        // an empty token.
        if (plain.isEmpty())
            co_return std::nullopt;
        co_return plain;
    }
    void forgetCertificate() override
    {
        // Copied once, so that the removal from memory and the one from disk name the same account
        // and host.
        const QString account = PFXFileViewModel::currentAccount;
        const QString host = PFXFileViewModel::currentHost;
        PFXFileViewModel::clear(account, host);
        // The task is not awaited: this method can return before the certificate is gone from
        // disk.
        removeFromDisk(account, host);
    }
    // True means that the dialog was requested, not that a certificate was imported; false means
    // that there was no page to show it on.
    bool importCertificate() override
    {
        QWidget *context = Navigator::root() ? Navigator::root()->topPage() : nullptr;
        if (!context)
            return false;
        PFXFileViewModel::showImportCertFromLocalDialog(
            context, PFXFileViewModel::currentAccount,
            [](bool ok) {
                if (!ok)
                    return;
                // The signer is replaced only after a successful import; a failed one leaves the
                // present signer in place.
                BusinessManager::instance().setSigner(PFXFileViewModel::createEncryptor(
                    PFXFileViewModel::currentAccount, PFXFileViewModel::currentHost));
            },
            PFXFileViewModel::currentHost);
        return true;
    }

private:
    static QCoro::Task<> removeFromDisk(QString account, QString host)
    {
        const bool removed = co_await PFXFileViewModel::clearFromDisk(std::move(account), std::move(host));
        Q_UNUSED(removed);
    }
};

// The service's check callback and the sign-in reach the chart page server's check; it runs on
// by itself and reports through the business events.
class ChartPageServerHandoffImpl final : public ChartPageServerHandoff
{
public:
    void checkWebServer(const QString &reason, bool isOptional, bool forceRestart) override
    {
        // The lambda captures nothing and takes its arguments by value, so they live in the
        // coroutine's frame. Captures would vanish with the temporary lambda, and the caller's
        // reason may be gone once the check resumes.
        [](QString reason, bool isOptional, bool forceRestart) -> QCoro::Task<> {
            try {
                // The last two flags go in the opposite order to this method's own parameters;
                // both are bool, so the compiler would not notice a swap.
                QCoro::Task<bool> checking =
                    LocalWebServerManager::_instance().checkWebServer(reason, forceRestart, isOptional);
                co_await std::move(checking);
            } catch (const std::exception &e) {
                // Nobody awaits this task, so an exception has to be logged here or it would go
                // unseen.
                Log::e(QStringLiteral("checkWebServer failed: ") + reason, e.what());
            }
        }(reason, isOptional, forceRestart);
    }
};

} // namespace

// What the bridge to the service core hands over to the areas above it.
void AppContext::composeBridge()
{
    fill<CertificateStoreHandoff>("CertificateStoreHandoff", own<CertificateStoreImpl>());
    fill<ChartPageServerHandoff>("ChartPageServerHandoff", own<ChartPageServerHandoffImpl>());
    fill<ForcedLogoutHold>("ForcedLogoutHold", own<ForcedLogoutHoldImpl>());
    fill<OrderMessageHandoff>("OrderMessageHandoff", own<PlaceOrdersOrderMessages>());
    // One object fills two slots, OrderTradeMessages and TradeMessagesHandoff, so both reach the
    // same instance; a second own call would split them.
    auto &tradeMessageSlots = own<TradeMessageSlots>(*_sessionScope);
    fill<OrderTradeMessages>("OrderTradeMessages", tradeMessageSlots);
    fill<PendingOrdersHandoff>("PendingOrdersHandoff", own<PlaceOrdersPendingOrders>());
    fill<TradeMessagesHandoff>("TradeMessagesHandoff", tradeMessageSlots);
}
