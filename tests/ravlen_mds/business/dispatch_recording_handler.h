/*
 * Records what the service reports to the application, so that tests can compare it afterwards.
 * Most callbacks add a line to one shared list, which keeps their order across kinds. Login steps,
 * status changes, log texts, trade histories and quotes go to members of their own, so their order
 * relative to that list is not kept. The back-office sign-in is the one callback that also
 * answers, with a delay and a result the test can set.
 */
#pragma once

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/biz_msg_handler.h>
#include <ravlen_mds/business/chart/chart_data.h>
#include <ravlen_mds/business/event.h>
#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/mt_trade_record.h>
#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/server_info.h>
#include <ravlen_mds/business/ticket.h>
#include <ravlen_mds/util/clock.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace testsupport {

// The application's side of the service callbacks as a test sees it: every business callback
// becomes one line in calls (name and the argument that tells cases apart), steps and statuses
// are kept apart, and the back-office sign-in completes when the test's clock says so.
class DispatchRecordingHandler : public mds::BizMsgHandler
{
public:
    // --- connection, login and housekeeping ---
    void onWebsocketStatus(mds::ConnectionStatus previous, mds::ConnectionStatus current, const QString &reason) override
    {
        Q_UNUSED(reason);
        // The reason is dropped; a test sees only the change from one status to the next.
        statuses.push_back({previous, current});
    }
    void onWebsocketLogin() override { calls << QStringLiteral("onWebsocketLogin"); }
    void onWebsocketLogout() override { calls << QStringLiteral("onWebsocketLogout"); }
    void onReconnectingWebsocket() override { calls << QStringLiteral("onReconnectingWebsocket"); }
    void onLoginInitSequence(mds::LoginInitSequences step) override { steps.push_back(step); }
    // The call is noted before the wait, so a test sees it while the sign-in is still pending. The
    // delay is read when the wait starts but the result only when it ends, so a test can still
    // change the result in between.
    QCoro::Task<bool> onLoginToBO() override
    {
        calls << QStringLiteral("onLoginToBO");
        co_await mds::Clock::instance().delay(boLoginMs);
        co_return boLoginResult;
    }
    void forceLogout(const mds::HalvexErrInfo &error) override
    {
        calls << QStringLiteral("forceLogout:%1").arg(error.code);
    }
    void onServerDataNotReady(const mds::HalvexErrInfo &error, const Json &message) override
    {
        Q_UNUSED(message);
        calls << QStringLiteral("onServerDataNotReady:%1").arg(error.code);
    }
    // Each text goes to exactly one list. The conditional yields the member itself, so the text is
    // not appended to a copy.
    void onPrintDbgMsg(const QString &text, bool isAbnormal, const mds::LoginInfo *loginInfo) override
    {
        Q_UNUSED(loginInfo);
        (isAbnormal ? abnormal : lines) << text;
    }
    void requestOrderInfo() override { calls << QStringLiteral("requestOrderInfo"); }

    // --- account, trading and messages ---
    void onServerInfo(const mds::ServerInfo &info) override
    {
        Q_UNUSED(info);
        calls << QStringLiteral("onServerInfo");
    }
    void onServerStatus(const std::optional<QString> &status) override
    {
        // A missing status is written as the word null, which keeps it apart from an empty one.
        calls << QStringLiteral("onServerStatus:%1").arg(status.value_or(QStringLiteral("null")));
    }
    void onAccountInfo(const mds::AccountInfo &info, bool isRequest) override
    {
        // Flags are written as 1 or 0 here and in the lines below.
        calls << QStringLiteral("onAccountInfo:%1:%2").arg(info.login).arg(isRequest);
    }
    void onSymbolInfo(const std::vector<mds::SymbolPtr> &symbols) override
    {
        calls << QStringLiteral("onSymbolInfo:%1").arg(symbols.size());
    }
    void onNetPosition(const std::vector<mds::NetPosition> &positions, bool isRequest) override
    {
        calls << QStringLiteral("onNetPosition:%1:%2").arg(positions.size()).arg(isRequest);
    }
    void onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest, bool ordChange, bool ticketModify) override
    {
        // The order is count, isRequest, ordChange, ticketModify: onOpenOrder:0:1:1:0 is an empty
        // requested list with ordChange set and ticketModify not.
        calls << QStringLiteral("onOpenOrder:%1:%2:%3:%4").arg(orders.size()).arg(isRequest).arg(ordChange).arg(ticketModify);
    }
    void onTicket(const std::vector<mds::Ticket> &tickets, bool isRequest) override
    {
        calls << QStringLiteral("onTicket:%1:%2").arg(tickets.size()).arg(isRequest);
    }
    void onExecutionData(const mds::ExecutionAllData &data) override
    {
        calls << QStringLiteral("onExecutionData");
        // Stored as a copy, so a test can look into the report after the callback has returned.
        executions.push_back(data);
    }
    void onMtTradeHistory(const mds::MtTradeHistory &history, bool isRequest) override
    {
        // Leaves no line in calls, so a comparison of that list does not notice a trade history.
        mtHistories.push_back({history, isRequest});
    }
    void onEvent(const std::vector<mds::Event> &events, const std::vector<QString> &eventTypes) override
    {
        // The types are joined with a bar, so "a" and 2 without events give onEvent:0:a|2.
        QStringList types(eventTypes.begin(), eventTypes.end());
        calls << QStringLiteral("onEvent:%1:%2").arg(events.size()).arg(types.join(QLatin1Char('|')));
    }
    void onRejectData(const mds::HalvexErrInfo &error) override { calls << QStringLiteral("onRejectData:%1").arg(error.code); }
    void onOrdRejectData(const mds::HalvexErrInfo &error, const mds::HalvexOrdRejInfo *rejInfo,
                         const mds::ReqConfirmInfo *reqInfo) override
    {
        Q_UNUSED(reqInfo);
        // Records only whether reject details came along, not what they say.
        calls << QStringLiteral("onOrdRejectData:%1:%2").arg(error.code).arg(rejInfo != nullptr);
    }
    void onCertRejectData(const mds::HalvexErrInfo &error, std::optional<bool> importCert, const Json &ca) override
    {
        // The flag has three states: 1, 0 and null for not given. The JSON text goes in last,
        // because a later arg() would take a percent sign followed by a digit in it for a place
        // marker.
        calls << QStringLiteral("onCertRejectData:%1:%2:%3")
                     .arg(error.code)
                     .arg(importCert ? QString::number(*importCert) : QStringLiteral("null"))
                     .arg(QString::fromStdString(ca.dump()));
    }
    void onMarginCall() override { calls << QStringLiteral("onMarginCall"); }
    void onChangePassword(const mds::HalvexErrInfo *error) override
    {
        // A null error means the password was changed, and gives onChangePassword:null.
        calls << QStringLiteral("onChangePassword:%1").arg(error ? QString::number(error->code) : QStringLiteral("null"));
    }
    void onNews(const Json &message) override
    {
        Q_UNUSED(message);
        calls << QStringLiteral("onNews");
    }
    void onDailyRefresh() override { calls << QStringLiteral("onDailyRefresh"); }

    // --- market data and charts ---
    void onRawMarketData(const mds::MarketData &quote) override
    {
        Q_UNUSED(quote);
        // Quotes are only counted and never enter calls, so a test that compares the list need not
        // allow for them.
        ++rawQuotes;
    }
    void onMarketData(const mds::MarketData &quote) override
    {
        Q_UNUSED(quote);
        ++quotes;
    }
    void onMarketData(const mds::ReqConfirmInfo &confirm) override
    {
        Q_UNUSED(confirm);
        // The type name tells this overload apart, as the other onMarketData adds no line.
        calls << QStringLiteral("onMarketData:ReqConfirmInfo");
    }
    void onChartData(const mds::ChartData &data) override
    {
        Q_UNUSED(data);
        calls << QStringLiteral("onChartData");
    }

    // Finds a part of a line, with case significant. By default both lists are searched;
    // abnormalOnly makes sure that a normal line with the same words does not satisfy the test.
    bool logged(const QString &part, bool abnormalOnly = false) const
    {
        const auto has = [&](const QStringList &list) {
            return std::any_of(list.begin(), list.end(), [&](const QString &line) { return line.contains(part); });
        };
        return has(abnormal) || (!abnormalOnly && has(lines));
    }
    // Compares whole lines, so the arguments have to be given too: "onTicket" does not count
    // "onTicket:0:1".
    int count(const QString &call) const { return int(calls.count(call)); }
    // True if the status was entered at any time since recording began, even if it has been left
    // again.
    bool sawStatus(mds::ConnectionStatus current) const
    {
        return std::any_of(statuses.begin(), statuses.end(), [&](const auto &s) { return s.second == current; });
    }

    // Also holds the callbacks of the sign-in, so tests clear it before the message they examine.
    QStringList calls;
    QStringList lines;
    QStringList abnormal;
    std::vector<mds::LoginInitSequences> steps;
    std::vector<mds::ExecutionAllData> executions;
    std::vector<std::pair<mds::MtTradeHistory, bool>> mtHistories; // the deals and whether asked for
    // Previous status first, then the current one.
    std::vector<std::pair<mds::ConnectionStatus, mds::ConnectionStatus>> statuses;
    int rawQuotes = 0;
    int quotes = 0;
    // In milliseconds on the installed clock; a change has an effect only before onLoginToBO is
    // called.
    qint64 boLoginMs = 1000;
    bool boLoginResult = true;
};

} // namespace testsupport
