#pragma once

#include "ui/listener_map.h"

#include <ravlen_mds/business/bulk_close_marker.h>
#include <ravlen_mds/business/enclosed_msg.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mds {
struct ExecutionAllData;
struct HalvexErrInfo;
struct HalvexOrdRejInfo;
struct ReqConfirmInfo;
} // namespace mds

// An enclosed message as the trade messages keep it; bulkCancel reads a "BulkCancel" message:
// the scope word, a blank, then the cancelled order ids joined by "|".
struct EnclosedMsgModel
{
    struct BulkCancel
    {
        QStringList ids;
        QString scope;
    };

    mds::EnclosedMsg msg;

    std::optional<BulkCancel> bulkCancel() const;
};

// Where the application bridge hands over to the managers that own a piece of order entry,
// trade messages, the pending-order book-keeping, the chart page server and the certificate
// store. Each of them subscribes here under an id while it exists; with nobody subscribed a
// hand-off does nothing. Listeners run synchronously, in registration order. UI thread.
class BridgeHandoffs final
{
public:
    static BridgeHandoffs &instance();

    // --- the order-entry message manager (PlaceOrdersMsgManager) ---
    // Every execution report, for its order notice.
    ListenerMap<const mds::ExecutionAllData &> executionReports;
    // Every order reject, with the request it refused when the bridge echoes it.
    ListenerMap<const mds::HalvexErrInfo &, const mds::HalvexOrdRejInfo *, const mds::ReqConfirmInfo *> orderRejects;
    // toastBulkCloseMsg: a bulk close of the current account was started.
    ListenerMap<const mds::BulkCloseMarker &> bulkCloseNotices;
    // toastBulkCancelMsg (message id, message time, order ids, scope).
    ListenerMap<const QString &, const QDateTime &, const QStringList &, const QString &> bulkCancelNotices;

    // --- the pending orders (PendingOrderRegistry) ---
    // markSnapshotRequested: the books were asked for a full snapshot.
    ListenerMap<> snapshotRequested;
    // reconcileWithSnapshot: a full list of positions, tickets or orders arrived.
    ListenerMap<> snapshotArrived;

    // --- the trade messages (TradeMessageManager) ---
    // dealDepositedWithdrawn (currency, time text, account, kind, amount).
    ListenerMap<const QString &, const QString &, const QString &, int, double> depositsWithdrawals;
    // refreshData: reload the message history of the current account.
    ListenerMap<> messageHistoryRefresh;
    // An enclosed message for the history of the login it names.
    ListenerMap<const EnclosedMsgModel &, const QString &> enclosedMessages;

    // --- the chart page server (LocalWebServerManager.checkWebServer) ---
    // (reason, isOptional, forceRestart)
    ListenerMap<const QString &, bool, bool> webServerChecks;

    // --- the stored certificate (PFXFileViewModel.decrypt) ---
    // Decrypts a token with the certificate of the certificate account and host; none when it
    // cannot. Unset: no certificate store, so nothing can be decrypted.
    std::function<QCoro::Task<std::optional<QString>>(QString)> tokenDecryptor;

    // Every listener and the decryptor go (tests).
    void clear();

private:
    BridgeHandoffs() = default;
};
