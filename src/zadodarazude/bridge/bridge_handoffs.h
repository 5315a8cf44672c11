#pragma once

#include "foundation/utils/context_slot.h"

#include <ravlen_mds/business/bulk_close_marker.h>
#include <ravlen_mds/business/enclosed_msg.h>
#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/request_result.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace mds {
struct ExecutionAllData;
struct HalvexErrInfo;
struct HalvexOrdRejInfo;
struct ReqConfirmInfo;
struct Ticket;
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

// The bridge hands over to the areas that own a piece of order entry, the pending-order
// book-keeping, the trade messages, the chart page server and the certificate store through
// these slots; the composition fills each one (app/screen_slots.h lists those still standing
// in for their screen). Handed over synchronously; UI thread.

// Order entry's order notices. Order entry keeps what reads the reports of a server kind; the
// bridge only says when a service client is set up and when the signed-in state goes, and
// hands over what the client reports.
class OrderMessageHandoff : public ContextSlot<OrderMessageHandoff>
{
public:
    virtual ~OrderMessageHandoff() = default;
    // A service client of this server kind is being set up (4 MetaTrader 4, below 1 the own
    // server, else MetaTrader 5); called before the client exists, so that its first report
    // finds its reader.
    virtual void clientSetUp(int protocol) = 0;
    // The signed-in state is being torn down, before the client stops: what is kept of the
    // account's orders goes. Reports that come later are still read as the last kind's.
    virtual void clientCleared() = 0;
    // Every execution report.
    virtual void executionReport(const mds::ExecutionAllData &data) = 0;
    // Every order reject, with the request it refused when the bridge echoes it.
    virtual void orderReject(const mds::HalvexErrInfo &error, const mds::HalvexOrdRejInfo *rejInfo,
                             const mds::ReqConfirmInfo *reqInfo) = 0;
    // The MetaTrader 4 bridge pushed the account's ticket list: the order request under way
    // has been answered.
    virtual void ticketListPushed() {}
    // The MetaTrader 4 bridge acknowledged the close of this ticket (as the pools held it before
    // the close), sent with this time in force.
    virtual void ticketCloseAcknowledged(const mds::Ticket &ticket, mds::TimeInForce tif) = 0;
    // A bulk close of the current account was started.
    virtual void bulkCloseNotice(const mds::BulkCloseMarker &marker) = 0;
    // A bulk cancel of the current account (message id, message time, order ids, scope).
    virtual void bulkCancelNotice(const QString &messageId, const QDateTime &time, const QStringList &orderIds,
                                  const QString &scope) = 0;
};

// The pending orders: the result of every order request sent, when the books were asked for a
// full snapshot, and when a full list of positions, tickets or orders arrived.
class PendingOrdersHandoff : public ContextSlot<PendingOrdersHandoff>
{
public:
    virtual ~PendingOrdersHandoff() = default;
    virtual void requestAnswered(const mds::RequestResult &result) = 0;
    virtual void snapshotRequested() = 0;
    virtual void snapshotArrived() = 0;
};

// The trade messages.
class TradeMessagesHandoff : public ContextSlot<TradeMessagesHandoff>
{
public:
    virtual ~TradeMessagesHandoff() = default;
    // A deposit or withdrawal of any account (currency, time text, account, kind, amount).
    virtual void depositWithdrawn(const QString &currency, const QString &time, const QString &account, int kind,
                                  double amount) = 0;
    // Reload the message history of the current account.
    virtual void refreshMessageHistory() = 0;
    // An enclosed message for the history of the login it names.
    virtual void enclosedMessage(const EnclosedMsgModel &model, const QString &login) = 0;
};

// The chart page server, asked to check itself.
class ChartPageServerHandoff : public ContextSlot<ChartPageServerHandoff>
{
public:
    virtual ~ChartPageServerHandoff() = default;
    virtual void checkWebServer(const QString &reason, bool isOptional, bool forceRestart) = 0;
};

// The stored certificate of the certificate account and host.
class CertificateStoreHandoff : public ContextSlot<CertificateStoreHandoff>
{
public:
    virtual ~CertificateStoreHandoff() = default;
    // The token decrypted with the certificate; none when it cannot be.
    virtual QCoro::Task<std::optional<QString>> decryptToken(QString token) = 0;
    // Forgets the certificate, in memory and on disk.
    virtual void forgetCertificate() = 0;
    // Opens the import over the main window, which installs a fresh signer when it succeeds;
    // false when there is no window to host it.
    virtual bool importCertificate() = 0;
};
