/*
 * Turns the service client's callbacks into events on the business event bus, session updates and
 * calls to the handoff slots. A slot may be unfilled and the client may be gone, so both are
 * checked before use. A retired handler lives on until its old client is deleted; status changes,
 * reconnects and forced logouts therefore ask replaced() before they touch the current sign-in.
 * When a full list of positions, orders or tickets answers a query, the pending orders hear of it
 * before the bus listeners do.
 */
#include "bridge/business_msg_handler.h"

#include "state/session.h"
#include "state/pending_trade_texts.h"
#include "bridge/market_watch_history_requests.h"
#include "bridge/business_events.h"
#include "bridge/bridge_handoffs.h"
#include "bridge/business_manager.h"
#include "bridge/cert_reject_rules.h"
#include "foundation/network/net_work_utils.h"
#include "ui/ui_utils.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "foundation/utils/log_redactor.h"

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/essential_symbol_subscribe.h>
#include <ravlen_mds/business/enclosed_msg.h>
#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/login_info.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/mt_trade_record.h>
#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/req_confirm_info.h>
#include <ravlen_mds/business/server_info.h>
#include <ravlen_mds/business/ticket.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/util.h>

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

mds::EventBus &bus()
{
    return mds::businessEventBus();
}

void snapshotArrived()
{
    if (auto *pending = PendingOrdersHandoff::filled())
        pending->snapshotArrived();
}

// A facade that has not been stopped, or null.
mds::RavlenClientBiz *liveFacade()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    return biz && !biz->basicBiz()->stopped() ? biz : nullptr;
}

// Keeps what follows the first dot, so a name like "Status.loginDone" gives "loginDone". Without a
// dot indexOf returns -1 and mid(0) keeps the whole name.
QString statusName(mds::ConnectionStatus status)
{
    const QString name = QString::fromLatin1(mds::toString(status));
    return name.mid(name.indexOf(QLatin1Char('.')) + 1);
}

// A reference into the session, not a copy: it follows when onAccountInfo adopts another login.
const QString &currentAccount()
{
    return Session::instance().userInfo().account;
}

// The set removes duplicates, so two positions in one symbol give one code, in no defined order.
// Items without a symbol are skipped.
template <class T>
QStringList symbolCodes(const std::vector<T> &items)
{
    QSet<QString> codes;
    for (const T &item : items)
        if (item.symbol)
            codes.insert(item.symbol->code);
    return QStringList(codes.begin(), codes.end());
}

} // namespace

// With no current handler, as after clear(), the answer is false: a retired handler counts as
// replaced only once another sign-in has installed its own.
bool BusinessMsgHandler::replaced() const
{
    const BusinessMsgHandler *current = BusinessManager::instance().appBizHandler();
    return current && current != this;
}

// ---- connection and login

void BusinessMsgHandler::onWebsocketStatus(mds::ConnectionStatus previous, mds::ConnectionStatus current,
                                           const QString &reason)
{
    ConnectedStatusCode &code = connectedStatusCode();
    // Read before any change, so that the log line below can show the transition, or two equal
    // codes when the status was not applied.
    const int codeBefore = code.value();
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    const bool stale = replaced();
    const bool applied = biz && !biz->basicBiz()->stopped() && !stale;
    if (applied) {
        // A finished login gives linked and exhausted reconnects give broken. A plain disconnect
        // gives broken only when the connection object exists and is not at foreground; otherwise
        // it falls under other, like the remaining states.
        int next = ConnectedStatusCode::other;
        if (current == mds::ConnectionStatus::loginDone)
            next = ConnectedStatusCode::linked;
        else if (current == mds::ConnectionStatus::multipleReconnectFail
                 || (current == mds::ConnectionStatus::disconnected && biz->comm() && !biz->comm()->atForeground()))
            next = ConnectedStatusCode::broken;
        // Set before the event goes out, so a listener that reads the link code, for instance
        // through canExecuteCommands, finds the new value.
        code.setValue(next);
        bus().fire(current);
    }
    const QString stopped = biz ? (biz->basicBiz()->stopped() ? QStringLiteral("true") : QStringLiteral("false"))
                                : QStringLiteral("null");
    Log::d(QStringLiteral("%1 -- WebSkt set status form %2 to %3 -- %4 -- uiStatus=%5->%6, source=onWebsocketStatus, "
                          "applied=%7, stale=%8, shouldStopped=%9")
               .arg(Session::instance().logIdentity(), statusName(previous), statusName(current), reason,
                    QString::number(codeBefore), QString::number(code.value()),
                    applied ? QStringLiteral("true") : QStringLiteral("false"),
                    stale ? QStringLiteral("true") : QStringLiteral("false"), stopped));
}

void BusinessMsgHandler::onWebsocketLogin()
{
    PendingTradeTexts::instance().onWebsocketLogin();
    bus().fire(WSMsgType::login);
}

void BusinessMsgHandler::onWebsocketLogout()
{
    bus().fire(WSMsgType::logout);
}

void BusinessMsgHandler::onReconnectingWebsocket()
{
    if (replaced())
        return;
    bus().fire(WSMsgType::reconnectWs);
    // Re-arms the one-time log line in onChartBarIngested, so the first bar after each reconnect
    // is logged again.
    _firstBarUpdatePublished = false;
}

void BusinessMsgHandler::onReLoginToREST(const QString &token)
{
    // An empty token leaves the stored one alone; the corporate action schedule is requested in
    // both cases.
    if (!token.isEmpty()) {
        Session::instance().userInfo().token = token;
        Session::SaveParts parts;
        parts.newTok = true;
        Session::instance().saveUserInfo(parts);
    }
    requestCorpActionSchedule();
}

void BusinessMsgHandler::onLoginInitSequence(mds::LoginInitSequences step)
{
    bus().fire(step);
}

void BusinessMsgHandler::onServerInfo(const mds::ServerInfo &info)
{
    // Stored before the event because requestOrderInfo and onTicket read the mode from the
    // session, not from the info record.
    Session::instance().setExecutionMode(info.executionMode);
    bus().fire(info);
}

void BusinessMsgHandler::onServerStatus(const std::optional<QString> &status)
{
    if (!liveFacade() || !status)
        return;
    // Only these two exact, case-sensitive words count; another status leaves both flags as they
    // were. The single word drives the quote flag and the trade flag alike.
    bool connected;
    if (*status == QLatin1String("Connected"))
        connected = true;
    else if (*status == QLatin1String("Disconnected"))
        connected = false;
    else
        return;
    Session::instance().setQuoteServerConnected(connected);
    Session::instance().setTradeServerConnected(connected);
}

// ---- account and symbols

void BusinessMsgHandler::onAccountInfo(const mds::AccountInfo &info, bool isRequest)
{
    if (info.login.isEmpty())
        return;
    Session &session = Session::instance();
    UserInfo &user = session.userInfo();
    // On an MT variant every account info counts as the current account's, and its login is
    // adopted below. On the own server the login must match: with account and default account both
    // "A1", an info for "A2" updates at most isLiveHost and fires nothing.
    const bool mine = isMtVariant() || info.login == user.account;
    const bool main = info.login == user.defaultAccount;
    // Applies to whichever login the info names; a missing demo setting keeps the previous value.
    if (info.setting.demo)
        user.isLiveHost = !*info.setting.demo;
    if (mine) {
        session.currentAccountInfo = info;
        user.isInvestor = info.isInvestor;
        if (info.setting.viewOnly && *info.setting.viewOnly != session.isViewOnly())
            session.setIsViewOnly(*info.setting.viewOnly);
        if (isMtVariant())
            user.account = info.login;
    }
    // The main account's record is refreshed only by an answer to a request, not by a push.
    // Without a client lot trading is switched off.
    if (main && isRequest) {
        session.mainAccountInfo = info;
        const mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
        session.setIfEnableLotTrading(biz ? biz->basicBiz()->serverInfo.lotTrading : false);
    }
    // Comes last, so that listeners already find the session, including an adopted MT login, up to
    // date.
    if (mine)
        bus().fire(info);
}

void BusinessMsgHandler::onSymbolInfo(const std::vector<mds::SymbolPtr> &symbols)
{
    Session &session = Session::instance();
    // Read up front for the log: when the main window replays the kept list, symbols refers to
    // that very list and is empty after setAllSymbolInfos(nullptr).
    const size_t length = symbols.size();
    // Before the main page is ready the list is only kept, and only while a token is held; with
    // neither, it is counted in the log and dropped.
    if (session.mainPageReady) {
        // The main window replays the kept list itself, and dropping the kept list empties it.
        std::vector<mds::SymbolPtr> list = symbols;
        session.setAllSymbolInfos(nullptr);
        requestOrderInfo();
        bus().fire(std::move(list));
    } else if (!session.userInfo().token.isEmpty()) {
        // The main window replays it through onSymbolInfo once its first frame is up.
        session.setAllSymbolInfos(std::make_shared<Session::SymbolList>(symbols));
    }
    Log::d(QStringLiteral("=========The length of the symbol list returned from halvex-ws is %1 (MT:SymListReq)")
               .arg(length));
}

void BusinessMsgHandler::requestOrderInfo()
{
    requestCorpActionSchedule();
    // Announced before the book queries below are sent, so that the pending orders know of the
    // request before an answer can reach snapshotArrived.
    if (auto *pending = PendingOrdersHandoff::filled())
        pending->snapshotRequested();
    // MT variants skip the order, position and message history queries. The ticket query further
    // down depends on the execution mode instead, whatever the variant.
    if (!isMtVariant())
        _queryRavlenOpenBookData();
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (biz && Session::instance().executionMode() == mds::ExecutionMode::ticket)
        biz->api()->queryTickets(currentAccount(), AppUtils::instance().serverDateTime());
}

void BusinessMsgHandler::_queryRavlenOpenBookData()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    // Without a client the message history isn't reloaded either, since that call comes after this
    // return.
    if (!biz)
        return;
    biz->api()->queryOpenOrders(currentAccount());
    biz->api()->queryNetPosition(currentAccount());
    if (auto *messages = TradeMessagesHandoff::filled())
        messages->refreshMessageHistory();
}

void BusinessMsgHandler::requestCorpActionSchedule()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (!biz)
        return;
    // An empty store sends no start time and so sets no lower bound; once actions are held, the
    // request carries the current UTC time.
    std::optional<QString> since;
    if (!biz->basicBiz()->corpActionStore.isEmpty())
        since = mds::Util::formatTime(mds::Clock::instance().nowUtc(), false);
    biz->api()->corpActionSchedReq(since);
}

void BusinessMsgHandler::setEssentialSymbols(const QStringList &codes, mds::EssentialSymbolType type)
{
    if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz())
        if (biz->symbolSubscribe())
            biz->symbolSubscribe()->setSymNames(codes, type);
}

// ---- books

void BusinessMsgHandler::onNetPosition(const std::vector<mds::NetPosition> &positions, bool isRequest)
{
    if (isRequest)
        snapshotArrived();
    bus().fire(positions);
    // An empty position list is passed on as well, as an empty code list, so closed positions
    // don't keep their symbols listed here.
    setEssentialSymbols(symbolCodes(positions), mds::EssentialSymbolType::position);
}

void BusinessMsgHandler::onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest, bool ordChange,
                                     bool ticketModify)
{
    Q_UNUSED(ticketModify);
    // The answer to a query is reported as a snapshot; a push fires the modify event with just the
    // orders it brought.
    if (isRequest)
        snapshotArrived();
    else
        bus().fire(OrderModifyServerCallBack{orders});
    if (!ordChange)
        return;
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    // When the order set changed, listeners get the account's whole list from the pools, not the
    // orders argument. Without a client or pools that list is empty and is still fired.
    std::vector<mds::Order> accountOrders;
    if (biz && biz->ams())
        accountOrders = biz->ams()->getAccountOrders(currentAccount());
    // The codes must be taken before the next line moves the list away.
    const QStringList codes = symbolCodes(accountOrders);
    bus().fire(std::move(accountOrders));
    setEssentialSymbols(codes, mds::EssentialSymbolType::order);
}

void BusinessMsgHandler::onTicket(const std::vector<mds::Ticket> &tickets, bool isRequest)
{
    if (Session::instance().executionMode() == mds::ExecutionMode::position)
        return;
    if (isRequest) {
        snapshotArrived();
        // Runs before the event, so that listeners reading the pools see the values after this
        // update.
        if (isMtVariant())
            if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz(); biz && biz->ams())
                biz->ams()->mtValueUpdateByTickets();
        bus().fire(tickets);
        setEssentialSymbols(symbolCodes(tickets), mds::EssentialSymbolType::ticket);
    } else if (isMtVariant() && !tickets.empty()) {
        // A push carries only the first ticket's id, even when several tickets came; front()
        // relies on the emptiness check above. On the own server a push fires nothing.
        bus().fire(TicketModifyAction{1, tickets.front().tktId});
    }
}

void BusinessMsgHandler::onExecutionData(const mds::ExecutionAllData &data)
{
    // A bridge execution carries no report; its login stands for the report's.
    const QString &login = data.report ? data.report->account : data.login;
    // The emptiness check keeps a report without a login from matching an empty current account.
    // Order entry gets the report below whichever account it belongs to.
    if (!login.isEmpty() && login == currentAccount())
        bus().fire(kOrderHistoryRefreshData);
    if (auto *orders = OrderMessageHandoff::filled())
        orders->executionReport(data);
}

// A requested history goes out as data; a push fires only the refresh text, and its content is not
// passed on.
void BusinessMsgHandler::onMtTradeHistory(const mds::MtTradeHistory &history, bool isRequest)
{
    if (isRequest)
        bus().fire(history);
    else
        bus().fire(kOrderHistoryRefreshData);
}

void BusinessMsgHandler::onEvent(const std::vector<mds::Event> &events, const std::vector<QString> &eventTypes)
{
    const QString depositWithdraw = QStringLiteral("deposit_withdraw");
    // This chooses the key only. The events are not filtered, so a query for several types that
    // include deposit_withdraw delivers all its events under that key.
    const bool asked = std::find(eventTypes.begin(), eventTypes.end(), depositWithdraw) != eventTypes.end();
    bus().fire(EventsCallBack{asked ? depositWithdraw : QStringLiteral("all"), events});
}

void BusinessMsgHandler::onTradeHistory(const mds::TradeHistoryRequest &request,
                                        const std::vector<mds::ExecutionReport> &reports)
{
    bus().fire(TradeHistoryEvent{request, reports});
}

void BusinessMsgHandler::depositedWithdrawn(const QString &currency, const QString &txTime, const QString &account,
                                            int type, double amount)
{
    if (auto *messages = TradeMessagesHandoff::filled())
        messages->depositWithdrawn(currency, txTime, account, type, amount);
    // The trade messages above take the entry for any account, while the bus hears only of the
    // current one.
    if (account == currentAccount())
        bus().fire(kDepositWithdrawServerCallBack);
}

// ---- notices

void BusinessMsgHandler::onRejectData(const mds::HalvexErrInfo &error)
{
    // The own server's generic rejects answer messages the user never sees.
    if (isMtVariant())
        UIUtils::showToast(error.desc.value_or(QString()));
}

void BusinessMsgHandler::onOrdRejectData(const mds::HalvexErrInfo &error, const mds::HalvexOrdRejInfo *rejInfo,
                                         const mds::ReqConfirmInfo *reqInfo)
{
    if (auto *orders = OrderMessageHandoff::filled())
        orders->orderReject(error, rejInfo, reqInfo);
}

void BusinessMsgHandler::onEnclosedMsg(const mds::EnclosedMsg &message)
{
    const EnclosedMsgModel model{message};
    if (auto *messages = TradeMessagesHandoff::filled())
        messages->enclosedMessage(model, message.account);
    // From here on only the current account matters: the history above has already taken the
    // message for whichever account it names, but the bulk notices concern the orders on display.
    OrderMessageHandoff *orders = OrderMessageHandoff::filled();
    if (!orders || message.account != currentAccount())
        return;
    if (const std::optional<mds::BulkCloseMarker> marker = mds::BulkCloseMarker::of(message))
        orders->bulkCloseNotice(*marker);
    if (const std::optional<EnclosedMsgModel::BulkCancel> cancel = model.bulkCancel())
        orders->bulkCancelNotice(message.id, message.time, cancel->ids, cancel->scope);
}

void BusinessMsgHandler::onCheckWebServer(bool isOptional, const QString &reason)
{
    // The check is skipped while the session disallows updates. The false passed below asks for a
    // check without a forced restart.
    if (!Session::instance().canUpdate())
        return;
    if (auto *server = ChartPageServerHandoff::filled())
        server->checkWebServer(reason, isOptional, false);
}

// The token comes by value, so the coroutine owns it across the suspension. An unfilled store
// gives none, the same result as a failed decryption.
QCoro::Task<std::optional<QString>> BusinessMsgHandler::onDecryptToken(QString token)
{
    CertificateStoreHandoff *store = CertificateStoreHandoff::filled();
    if (!store)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> decrypting = store->decryptToken(std::move(token));
    std::optional<QString> decrypted = co_await std::move(decrypting);
    co_return decrypted;
}

void BusinessMsgHandler::onMarginCall()
{
    bus().fire(WSMsgType::marginCall);
}

void BusinessMsgHandler::onDailyRefresh()
{
    bus().fire(WSMsgType::dailyRefresh);
}

void BusinessMsgHandler::onChangePassword(const mds::HalvexErrInfo *error)
{
    // The error is only borrowed for this call, so the event carries a copy; a null pointer
    // becomes an event without an error.
    bus().fire(ChangePasswordEvent{error ? std::optional<mds::HalvexErrInfo>(*error) : std::nullopt});
}

void BusinessMsgHandler::forceLogout(const mds::HalvexErrInfo &error)
{
    // Logged before the hold is asked, so a logout that is held back still leaves a trace.
    Log::d(forceLogoutLogLine(error));
    // The user's own password change provokes this; it fires the logout itself if it fails.
    if (ForcedLogoutHold *hold = ForcedLogoutHold::filled(); hold && hold->holdForcedLogout(error))
        return;
    _endSessionForced(error);
}

// Both branches fire the event; only the teardown depends on whether this handler is still the
// current one.
void BusinessMsgHandler::_endSessionForced(const mds::HalvexErrInfo &error)
{
    // A handler of an earlier sign-in must not tear down the client that replaced it.
    if (replaced())
        fireForceLogout(error);
    else
        signOutForced(error);
}

void BusinessMsgHandler::signOutForced(const mds::HalvexErrInfo &error)
{
    // Fired before clear(), so that listeners can still reach the client. clear() also retires
    // this handler, but its deletion waits for the event loop, so the call chain can return
    // through it.
    fireForceLogout(error);
    BusinessManager::instance().clear();
}

void BusinessMsgHandler::fireForceLogout(const mds::HalvexErrInfo &error)
{
    bus().fire(ForceLogoutEvent{forceLogoutEventOf(error), error});
}

void BusinessMsgHandler::onNews(const Json &message)
{
    bus().fire(NewsCallBack{message});
}

void BusinessMsgHandler::onFundingRate(const std::vector<mds::FundingRateItem> &changed)
{
    bus().fire(FundingRateEvent{changed});
}

void BusinessMsgHandler::onCorpActionSchedule(const mds::CorpActionSchedule &schedule,
                                              const std::vector<mds::CorpActionSchedItem> &added)
{
    // An empty reply is not logged but still fires the event below, so a listener waiting for the
    // schedule gets its answer.
    if (!added.empty()) {
        const mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
        const QString held = biz ? QString::number(biz->basicBiz()->corpActionStore.length()) : QStringLiteral("null");
        Log::i(QStringLiteral("corporate actions: %1 new of %2, %3 held")
                   .arg(added.size())
                   .arg(schedule.items.size())
                   .arg(held));
    }
    bus().fire(CorpActionScheduleEvent{added});
}

void BusinessMsgHandler::onServerDataNotReady(const mds::HalvexErrInfo &error, const Json &message)
{
    // The message may be any JSON value. is_string is needed because get<std::string> throws on
    // another type: {"MT": 5} is logged with an empty type.
    const auto mt = message.is_object() ? message.find("MT") : message.end();
    const QString type = message.is_object() && mt != message.end() && mt->is_string()
        ? QString::fromStdString(mt->get<std::string>())
        : QString();
    Log::w(QStringLiteral("Server data is not ready! (MT:%1, %2)").arg(type, QString::number(error.code)));
}

QString BusinessMsgHandler::debugLine(const QString &text, const mds::LoginInfo *loginInfo)
{
    // Redaction comes first and applies with or without login info; the login's own masking then
    // works on the redacted line. In between, U+FFFD is written out as visible text.
    QString line = LogRedactor::redact(text);
    line.replace(QChar(0xFFFD), QStringLiteral("\\uFFFD"));
    if (loginInfo)
        line = loginInfo->getProtectedLog(line);
    return line;
}

void BusinessMsgHandler::onPrintDbgMsg(const QString &text, bool isAbnormal, const mds::LoginInfo *loginInfo)
{
    // No exception may travel from logging back into the client. The fallback is a fixed text, so
    // a line whose redaction failed is not written out raw.
    try {
        const QString line = debugLine(text, loginInfo);
        if (isAbnormal)
            Log::e(line);
        else
            Log::d(line);
    } catch (...) {
        Log::e(QStringLiteral("WARNING! A serious error occurred in onPrintDbgMgs()."));
    }
}

// ---- market data and charts

void BusinessMsgHandler::onMarketData(const mds::MarketData &quote)
{
    bus().fire(quote);
}

void BusinessMsgHandler::onMarketData(const mds::ReqConfirmInfo &confirm)
{
    bus().fire(confirm);
}

void BusinessMsgHandler::onChartData(const mds::ChartData &data)
{
    // Sparkline replies are wrapped in a type of their own; since listeners subscribe per type,
    // those waiting for ChartData don't receive them.
    if (MarketWatchHistoryRequests::instance().contains(&data.request))
        bus().fire(MarketWatchChartHistoryResponse{data});
    else
        bus().fire(data);
}

void BusinessMsgHandler::onChartBarIngested(const mds::BarIngestResult &result)
{
    // Only the log line is limited to the first bar; every result goes on to the bus. The flag is
    // set before logging and stays set until onReconnectingWebsocket clears it.
    if (!_firstBarUpdatePublished) {
        _firstBarUpdatePublished = true;
        Log::d(QStringLiteral("The first MT:ChartBarUpd of live bar stream from available ws: %1, %2")
                   .arg(result.isQuote ? QStringLiteral("true") : QStringLiteral("false"),
                        QString::fromStdString(result.update.toMap().dump())));
    }
    bus().fire(result);
}
