#pragma once

#include <ravlen_mds/business/chart/chart_data.h>
#include <ravlen_mds/business/corp_action.h>
#include <ravlen_mds/business/event.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/execution_report.h>
#include <ravlen_mds/business/funding_rate.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/trade_history_request.h>
#include <ravlen_mds/util/json.h>

#include <QString>

#include <optional>
#include <vector>

// The event types the application handler fires on mds::businessEventBus(), besides the
// service records it fires as they are (ConnectionStatus, LoginInitSequences, AccountInfo,
// ServerInfo, std::vector<SymbolPtr>, MarketData, ReqConfirmInfo, ChartData, BarIngestResult,
// std::vector<NetPosition>, std::vector<Order>, std::vector<Ticket>) and text events as QString.
// Listeners subscribe per type and ignore the rest.

// The named service events. Only identity matters.
enum class WSMsgType {
    login,
    logout,
    forceLogout,
    userPwdChanged,
    resetWebServer,
    checkChart,
    rebuildChart,
    exitFullScreen,
    reconnectWs,
    marginCall,
    crownQuery,
    reFireCheck,
    dailyRefresh,
};

// Text events.
inline const QString kOrderHistoryRefreshData = QStringLiteral("orderHistoryRefreshData");
inline const QString kDepositWithdrawServerCallBack = QStringLiteral("kDepositWithdrawServerCallBack");

// The funding rates one message changed.
struct FundingRateEvent
{
    std::vector<mds::FundingRateItem> items;

    bool touches(const QString &symbol) const;
};

// The corporate actions a schedule reply added (possibly none).
struct CorpActionScheduleEvent
{
    std::vector<mds::CorpActionSchedItem> items;
};

// A chart history reply for a market-watch sparkline.
struct MarketWatchChartHistoryResponse
{
    mds::ChartData data;
};

// A chart's history request whose request call failed: the request, the chart model that asked
// (identity only) and the service client it was asked on (identity only).
struct ChartHistoryRequestFailed
{
    mds::ChartRequest request;
    const void *owner = nullptr;
    const void *client = nullptr;
};

// {"type": "kOrderModifyServerCallBack", "data": orders}: orders the server pushed as changed.
struct OrderModifyServerCallBack
{
    static inline const QString type = QStringLiteral("kOrderModifyServerCallBack");
    std::vector<mds::Order> data;
};

// {"type": "TicketModifyAction", "success": 1, "tickId": id}: a bridge ticket changed.
struct TicketModifyAction
{
    static inline const QString type = QStringLiteral("TicketModifyAction");
    int success = 1;
    QString tickId;
};

// {"type": "GlobalNotifyExitPage"}: an order request got no answer in time and its page asked
// to be told.
struct GlobalNotifyExitPage
{
    static inline const QString type = QStringLiteral("GlobalNotifyExitPage");
};

// {"deposit_withdraw": events} when the query asked for that type, else {"all": events}.
struct EventsCallBack
{
    QString key;  // "deposit_withdraw" or "all"
    std::vector<mds::Event> events;
};

// {request, trdHis}: one page of trade history.
struct TradeHistoryEvent
{
    mds::TradeHistoryRequest request;
    std::vector<mds::ExecutionReport> trdHis;
};

// {"kChangeField2": error}: the result of a password change; no error on success.
struct ChangePasswordEvent
{
    std::optional<mds::HalvexErrInfo> error;
};

// (forceLogout or userPwdChanged, error): the server ended the signed-in state.
struct ForceLogoutEvent
{
    WSMsgType type = WSMsgType::forceLogout;
    std::optional<mds::HalvexErrInfo> error;
};

// {"kNewsCallBack": news}: the raw news map.
struct NewsCallBack
{
    Json news;
};
