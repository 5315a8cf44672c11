#pragma once

#include "foundation/utils/context_slot.h"

#include <ravlen_mds/business/biz_msg_handler.h>

#include <QString>
#include <QStringList>

#include <functional>

namespace mds {
enum class EssentialSymbolType;
struct HalvexErrInfo;
}

// Asked before a forced logout ends the session: true keeps it back. The user's own password
// change provokes one and fires it itself when the change fails. UI thread.
class ForcedLogoutHold : public ContextSlot<ForcedLogoutHold>
{
public:
    virtual ~ForcedLogoutHold() = default;
    virtual bool holdForcedLogout(const mds::HalvexErrInfo &error) = 0;
};

// The application's side of the service callbacks: turns each one into an event on
// mds::businessEventBus() (quotes as the display feed lets them through) and keeps Session
// up to date. BusinessManager creates one per sign-in, by server kind; the MetaTrader variants
// subclass it. UI thread.
class BusinessMsgHandler : public mds::BizMsgHandler
{
public:
    virtual int serverKind() const { return 0; }
    // The MetaTrader variants treat every account as the current one and handle ticket pushes.
    bool isMtVariant() const { return serverKind() != 0; }
    // A handler left over from an earlier sign-in whose connection is still winding down.
    bool replaced() const;

    void onWebsocketStatus(mds::ConnectionStatus previous, mds::ConnectionStatus current,
                           const QString &reason) override;
    void onWebsocketLogin() override;
    void onWebsocketLogout() override;
    void onReconnectingWebsocket() override;
    void onReLoginToREST(const QString &token) override;
    void onLoginInitSequence(mds::LoginInitSequences step) override;
    void onServerInfo(const mds::ServerInfo &info) override;
    void onServerStatus(const std::optional<QString> &status) override;
    void onAccountInfo(const mds::AccountInfo &info, bool isRequest = true) override;
    void onSymbolInfo(const std::vector<mds::SymbolPtr> &symbols) override;
    void requestOrderInfo() override;
    void onNetPosition(const std::vector<mds::NetPosition> &positions, bool isRequest = true) override;
    void onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest = true, bool ordChange = true,
                     bool ticketModify = false) override;
    void onTicket(const std::vector<mds::Ticket> &tickets, bool isRequest = true) override;
    // Refreshes the history for the current account's executions; order entry gets every one.
    void onExecutionData(const mds::ExecutionAllData &data) override;
    // A snapshot goes to the history book; a pushed change asks it to refresh.
    void onMtTradeHistory(const mds::MtTradeHistory &history, bool isRequest = true) override;
    // The bridges' generic rejects are shown as a toast; the own server's stay silent.
    void onRejectData(const mds::HalvexErrInfo &error) override;
    void onOrdRejectData(const mds::HalvexErrInfo &error, const mds::HalvexOrdRejInfo *rejInfo,
                         const mds::ReqConfirmInfo *reqInfo = nullptr) override;
    // Kept for the trade messages; a bulk close or cancel of the current account is announced.
    void onEnclosedMsg(const mds::EnclosedMsg &message) override;
    // Only while signed in: the chart page server checks itself, never a forced restart.
    void onCheckWebServer(bool isOptional, const QString &reason) override;
    QCoro::Task<std::optional<QString>> onDecryptToken(QString token) override;
    void onEvent(const std::vector<mds::Event> &events, const std::vector<QString> &eventTypes) override;
    void onTradeHistory(const mds::TradeHistoryRequest &request,
                        const std::vector<mds::ExecutionReport> &reports) override;
    void onMarginCall() override;
    void onDailyRefresh() override;
    void onChangePassword(const mds::HalvexErrInfo *error) override;
    void onNews(const Json &message) override;
    void depositedWithdrawn(const QString &currency, const QString &txTime, const QString &account, int type,
                            double amount) override;
    void onFundingRate(const std::vector<mds::FundingRateItem> &changed) override;
    void onCorpActionSchedule(const mds::CorpActionSchedule &schedule,
                              const std::vector<mds::CorpActionSchedItem> &added) override;
    // Signs the session out: the forced-logout event fires and the service client is stopped.
    void forceLogout(const mds::HalvexErrInfo &error) override;
    static void fireForceLogout(const mds::HalvexErrInfo &error);
    // The event, then the sign-out that follows it: the service client of this sign-in ends.
    static void signOutForced(const mds::HalvexErrInfo &error);
    // Certificate and signature rejects: what certRejectAction decides, carried out; the
    // certificate store's part goes through CertificateStoreHandoff.
    void onCertRejectData(const mds::HalvexErrInfo &error, std::optional<bool> importCert, const Json &ca) override;
    // Signs in to the back office again for the dispatcher; a new token reconnects the socket.
    QCoro::Task<bool> onLoginToBO() override;
    void onServerDataNotReady(const mds::HalvexErrInfo &error, const Json &message) override;
    void onPrintDbgMsg(const QString &text, bool isAbnormal = false, const mds::LoginInfo *loginInfo = nullptr) override;

    void onMarketData(const mds::MarketData &quote) override;
    void onMarketData(const mds::ReqConfirmInfo &confirm) override;
    void onChartData(const mds::ChartData &data) override;
    void onChartBarIngested(const mds::BarIngestResult &result) override;

    // The line onPrintDbgMsg writes: redacted, replacement characters spelled out, the
    // login's secrets masked.
    static QString debugLine(const QString &text, const mds::LoginInfo *loginInfo);

protected:
    // Full schedule on the first request of a sign-in, then only what changed since now.
    void requestCorpActionSchedule();
    void _queryRavlenOpenBookData();
    void setEssentialSymbols(const QStringList &codes, mds::EssentialSymbolType type);

private:
    // Fires the forced-logout event and ends this sign-in's service client.
    void _endSessionForced(const mds::HalvexErrInfo &error);

    bool _firstBarUpdatePublished = false;
};
