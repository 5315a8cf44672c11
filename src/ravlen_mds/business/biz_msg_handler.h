#pragma once

#include "ravlen_mds/business/connection_status.h"
#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/util/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace mds {

struct AccountInfo;
struct BarIngestResult;
struct ChartData;
struct CorpActionSchedItem;
struct CorpActionSchedule;
struct EnclosedMsg;
struct Event;
struct ExecutionAllData;
struct ExecutionReport;
struct FundingRateItem;
struct HalvexErrInfo;
struct HalvexOrdRejInfo;
struct LoginInfo;
struct MarketData;
struct MtTradeHistory;  // closed deals of a bridge server; the MetaTrader records define it
struct NetPosition;
struct Order;
struct ReqConfirmInfo;
struct ServerInfo;
struct Ticket;
struct TradeHistoryRequest;

// The steps of the login sequence, in order.
enum class LoginInitSequences { LoginToREST, LoginToWebsocket, GetAccountInfo, GetSymbolInfo, InitDone };

// "LoginInitSequences.<name>"
QString toString(LoginInitSequences step);

// The service's one upward callback interface: the connection, the request API and the
// dispatcher report through it and never reach the screens directly. Every callback has an
// empty default, so an implementation overrides only what it needs. Synchronous on the UI
// thread unless it returns a task.
class BizMsgHandler
{
public:
    virtual ~BizMsgHandler() = default;

    // --- connection, login and housekeeping ---
    virtual void onWebsocketStatus(ConnectionStatus previous, ConnectionStatus current, const QString &reason)
    {
        Q_UNUSED(previous);
        Q_UNUSED(current);
        Q_UNUSED(reason);
    }
    virtual void onWebsocketLogin() {}
    virtual void onWebsocketLogout() {}
    virtual void onReconnectingWebsocket() {}
    virtual void onReLoginToREST(const QString &token) { Q_UNUSED(token); }
    virtual void onLoginInitSequence(LoginInitSequences step) { Q_UNUSED(step); }
    // True when the fresh back-office sign-in succeeded.
    virtual QCoro::Task<bool> onLoginToBO() { co_return false; }
    // The decrypted token, or none when it cannot be decrypted.
    virtual QCoro::Task<std::optional<QString>> onDecryptToken(QString token)
    {
        Q_UNUSED(token);
        co_return std::nullopt;
    }
    virtual void onCheckWebServer(bool isOptional, const QString &reason)
    {
        Q_UNUSED(isOptional);
        Q_UNUSED(reason);
    }
    virtual void forceLogout(const HalvexErrInfo &error) { Q_UNUSED(error); }
    virtual void onServerDataNotReady(const HalvexErrInfo &error, const Json &message)
    {
        Q_UNUSED(error);
        Q_UNUSED(message);
    }
    // Every diagnostic line of the service; loginInfo lets the implementation mask the
    // credentials the text may hold.
    virtual void onPrintDbgMsg(const QString &text, bool isAbnormal = false, const LoginInfo *loginInfo = nullptr)
    {
        Q_UNUSED(text);
        Q_UNUSED(isAbnormal);
        Q_UNUSED(loginInfo);
    }
    virtual void requestOrderInfo() {}

    // --- account, trading and messages ---
    virtual void onServerInfo(const ServerInfo &info) { Q_UNUSED(info); }
    virtual void onServerStatus(const std::optional<QString> &status) { Q_UNUSED(status); }
    virtual void onAccountInfo(const AccountInfo &info, bool isRequest = true)
    {
        Q_UNUSED(info);
        Q_UNUSED(isRequest);
    }
    virtual void onSymbolInfo(const std::vector<SymbolPtr> &symbols) { Q_UNUSED(symbols); }
    virtual void onNetPosition(const std::vector<NetPosition> &positions, bool isRequest = true)
    {
        Q_UNUSED(positions);
        Q_UNUSED(isRequest);
    }
    virtual void onOpenOrder(const std::vector<Order> &orders, bool isRequest = true, bool ordChange = true,
                             bool ticketModify = false)
    {
        Q_UNUSED(orders);
        Q_UNUSED(isRequest);
        Q_UNUSED(ordChange);
        Q_UNUSED(ticketModify);
    }
    virtual void onTicket(const std::vector<Ticket> &tickets, bool isRequest = true)
    {
        Q_UNUSED(tickets);
        Q_UNUSED(isRequest);
    }
    virtual void onExecutionData(const ExecutionAllData &data) { Q_UNUSED(data); }
    virtual void onEvent(const std::vector<Event> &events, const std::vector<QString> &eventTypes)
    {
        Q_UNUSED(events);
        Q_UNUSED(eventTypes);
    }
    virtual void onTradeHistory(const TradeHistoryRequest &request, const std::vector<ExecutionReport> &reports)
    {
        Q_UNUSED(request);
        Q_UNUSED(reports);
    }
    virtual void onMtTradeHistory(const MtTradeHistory &history, bool isRequest = true)
    {
        Q_UNUSED(history);
        Q_UNUSED(isRequest);
    }
    virtual void onRejectData(const HalvexErrInfo &error) { Q_UNUSED(error); }
    virtual void onOrdRejectData(const HalvexErrInfo &error, const HalvexOrdRejInfo *rejInfo,
                                 const ReqConfirmInfo *reqInfo = nullptr)
    {
        Q_UNUSED(error);
        Q_UNUSED(rejInfo);
        Q_UNUSED(reqInfo);
    }
    virtual void onCertRejectData(const HalvexErrInfo &error, std::optional<bool> importCert, const Json &ca)
    {
        Q_UNUSED(error);
        Q_UNUSED(importCert);
        Q_UNUSED(ca);
    }
    virtual void onMarginCall() {}
    // None means the password was changed.
    virtual void onChangePassword(const HalvexErrInfo *error) { Q_UNUSED(error); }
    virtual void onNews(const Json &message) { Q_UNUSED(message); }
    virtual void depositedWithdrawn(const QString &currency, const QString &txTime, const QString &account, int type,
                                    double amount)
    {
        Q_UNUSED(currency);
        Q_UNUSED(txTime);
        Q_UNUSED(account);
        Q_UNUSED(type);
        Q_UNUSED(amount);
    }
    virtual void onEnclosedMsg(const EnclosedMsg &message) { Q_UNUSED(message); }
    virtual void onDailyRefresh() {}

    // --- market data and charts ---
    // Every quote and depth update before display coalescing (the dispatcher has already
    // recorded it for the freshness tracker); the application needs only the coalesced ones.
    virtual void onRawMarketData(const MarketData &quote) { Q_UNUSED(quote); }
    virtual void onMarketData(const MarketData &quote) { Q_UNUSED(quote); }
    // A "ReqConfirm" message travels the quote callback's road; the pools ignore it.
    virtual void onMarketData(const ReqConfirmInfo &confirm) { Q_UNUSED(confirm); }
    virtual void onChartData(const ChartData &data) { Q_UNUSED(data); }
    virtual void onChartBarIngested(const BarIngestResult &result) { Q_UNUSED(result); }
    virtual void onFundingRate(const std::vector<FundingRateItem> &changed) { Q_UNUSED(changed); }
    virtual void onCorpActionSchedule(const CorpActionSchedule &schedule, const std::vector<CorpActionSchedItem> &added)
    {
        Q_UNUSED(schedule);
        Q_UNUSED(added);
    }
};

} // namespace mds
