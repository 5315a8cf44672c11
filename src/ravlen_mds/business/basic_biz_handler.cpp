/*
 * Takes the server's socket messages, routes each by its "MT" type to the account pools and then
 * to the application's handler, and acknowledges the outer frame. It also drives the login: a
 * connected socket sends the login, its answer starts the account query, and the account reply
 * either asks for the symbol list or goes on with the symbols already held. The flags _initSeqDone
 * and _symListNeeded steer that path, and the daily refresh sets them back to run it again. The
 * message entry and the coroutines share an alive flag, since the object may be destroyed while
 * they are still running.
 */
#include "ravlen_mds/business/basic_biz_handler.h"
#include "ravlen_mds/util/outside_json.h"

#include "ravlen_mds/business/account_pools.h"
#include "ravlen_mds/business/chart/chart_bar_subscribe.h"
#include "ravlen_mds/business/chart/chart_data.h"
#include "ravlen_mds/business/chart/engine/bar_update_engine.h"
#include "ravlen_mds/business/enclosed_msg.h"
#include "ravlen_mds/business/essential_symbol_subscribe.h"
#include "ravlen_mds/business/event.h"
#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/business/halvex_err_info.h"
#include "ravlen_mds/business/market_data_service.h"
#include "ravlen_mds/business/net_position.h"
#include "ravlen_mds/business/order.h"
#include "ravlen_mds/business/quote_freshness_tracker.h"
#include "ravlen_mds/business/req_confirm_info.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/ticket.h"
#include "ravlen_mds/communication/halvex_client_comm.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/util.h"

#include <QSet>
#include <QHash>

#include <algorithm>
#include <stdexcept>

namespace mds {

namespace {

// Used while no symbol dictionary is set, so that the parsers still get a valid reference. It is
// built once, on first use, and is const.
const SymbolDict &emptyDict()
{
    static const SymbolDict dict;
    return dict;
}

// The replace handler puts a substitute character for invalid UTF-8. The default one would throw,
// and this function also serves the logging of messages that have already failed.
QString dumpText(const Json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The log form of one key's value: texts as they are, anything else dumped, "null" when missing.
QString valueText(const Json &message, const char *key)
{
    const auto it = message.find(key);
    if (it == message.end() || it->is_null())
        return QStringLiteral("null");
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : dumpText(*it);
}

QString dateText(const QDateTime &date)
{
    return date.isValid() ? date.date().toString(Qt::ISODate) : QStringLiteral("null");
}

} // namespace

BasicBizHandler::BasicBizHandler(AccountPools *ams, BizMsgHandler *appHandler, bool accountReady,
                                 MarketDataService *mds, int quoteThrottleMs, Statistics *statistics,
                                 SymbolDict *symbolDict)
    : _ams(ams), _appHandler(appHandler), _accountReady(accountReady), _mds(mds), _quoteThrottleMs(quoteThrottleMs),
      _statistics(statistics), _symbolDict(symbolDict), _freshness(&QuoteFreshnessTracker::instance())
{
}

// _handleWsData and the coroutines hold their own shared pointer to this flag. They can read it
// after the object is gone and then know that no member may be touched.
BasicBizHandler::~BasicBizHandler()
{
    *_alive = false;
}

// A version below 1 means the server is not a MetaTrader one. Version 4 has its own name, and
// other versions, such as 5, get the shared one.
QString BasicBizHandler::name() const
{
    const int version = mtVer();
    if (version < 1)
        return QStringLiteral("BasicBizHandler");
    return version == 4 ? QStringLiteral("Mt4BasicBizHandler") : QStringLiteral("MTBasicBizHandler");
}

const LoginInfo *BasicBizHandler::loginInfo() const
{
    return _api ? &_api->loginInfo() : nullptr;
}

// Without an application handler the line is dropped; nothing is stored for later.
void BasicBizHandler::_log(const QString &text, bool abnormal) const
{
    if (_appHandler)
        _appHandler->onPrintDbgMsg(text, abnormal, loginInfo());
}

// Returns the session state to what it was before a login. The symbol dictionary and _account are
// not touched here.
void BasicBizHandler::clear()
{
    resetQuoteDisplay();
    configureQuoteDisplay(false);
    for (auto &entry : accounts)
        entry.second.clear();
    accounts.clear();
    if (_api)
        _api->loginInfo().clear();
    _lessAck = false;
    _status = ConnectionStatus::disconnected;
    _lastTokErrorMs.reset();
    // Keys made by claimWsLogin contain a "|", so the empty key matches none of them and the next
    // login goes through even with the same socket and token.
    _wsLoginKey.clear();
    _symListRequestDate = QDateTime();
    _symbolGroupDict = SymbolGroupDict();
    fundingRateStore = FundingRateStore();
    _dailyRefreshRetry.reset();
}

// ------------------------------------------------------------------ inbound messages

void BasicBizHandler::onWebsocketData(const QString &text)
{
    _handleWsData(&text, nullptr, true);
}

void BasicBizHandler::onWebsocketData(const QString &text, bool sbAck)
{
    // False is passed for messages unpacked from an outer frame, because that frame gets the
    // acknowledgement for all of its content.
    _handleWsData(&text, nullptr, sbAck);
}

void BasicBizHandler::onWebsocketData(const Json &message, bool sbAck)
{
    _handleWsData(nullptr, &message, sbAck);
}

void BasicBizHandler::onWebsocketData(const MessageLogText &shown, const Json &decoded)
{
    // Only decoded is dispatched; shown serves the log line and the error excerpt, so the message
    // need not be turned back into text for them.
    _handleWsData(nullptr, &decoded, true, &shown);
}

void BasicBizHandler::onWebsocketData(const QString &text, const Json &decoded)
{
    onWebsocketData(MessageLogText::ofText(text), decoded);
}

// Exactly one of text and map is set. The steps are parse, log, dispatch, deal with an error
// block, acknowledge. A standard exception in the first four is logged and goes no further, and
// the frame is still acknowledged if toAck holds at that point.
void BasicBizHandler::_handleWsData(const QString *text, const Json *map, bool sbAck, const MessageLogText *shown)
{
    bool toAck = sbAck && !_stopped;
    const bool isNull = map ? map->is_null() : text->isNull();
    // A null frame is acknowledged with no delay and not parsed. Once the handler is stopped toAck
    // is already false, so the frame is dropped without an answer.
    if (isNull || _stopped) {
        if (toAck && _api)
            _api->ackWebsocketMsg(0, Clock::instance().nowMs());
        return;
    }
    // A handler may end the service client; nothing of this object is touched after that.
    const std::shared_ptr<bool> alive = _alive;
    qint64 delayMs = 0;
    try {
        Json parsed;
        const Json *message = map;
        if (!message) {
            parsed = parseOutsideJsonOrThrow(text->toStdString(), "a socket message");
            message = &parsed;
        }
        if (!message->is_object())
            throw std::runtime_error("the message is not a map");
        // A missing or null "MT" gives an empty type, which dispatch passes to _unhandledWsMsg. An
        // "MT" that is not a text throws and ends in the catch below.
        const auto mt = message->find("MT");
        const QString type = mt == message->end() || mt->is_null() ? QString()
                                                                   : QString::fromStdString(mt->get<std::string>());

        // The high-rate types stay out of the log.
        static const QSet<QString> quiet = {QStringLiteral("Echo"), QStringLiteral("pong"), QStringLiteral("Reject"),
                                            QStringLiteral("Q"),    QStringLiteral("MD"),   QStringLiteral("MsgAry"),
                                            QStringLiteral("ChartBarUpd")};
        if (!quiet.contains(type)) {
            const int version = mtVer();
            const QString tag = version < 1 ? QStringLiteral("H6") : QStringLiteral("MT%1").arg(version);
            const MessageLogText ofText = text ? MessageLogText::ofText(*text) : MessageLogText();
            // The frame's own text comes first, then the text the caller supplied. With neither,
            // the log shows a placeholder and not the content.
            const MessageLogText &logged = text || !shown ? ofText : *shown;
            QString payload;
            if (logged.isNull())
                payload = QStringLiteral("<obj bytes>");
            else if (logged.isWhole())
                payload = logged.text();
            else
                payload = QStringLiteral("<%1 bytes>").arg(logged.length());
            _log(QStringLiteral("[WS:%1] msgType=%2 wsMsg=%3").arg(tag, type, payload));
        }

        std::optional<HalvexErrInfo> error;
        // The server kind decides how the error block is read. An "ErrInfo" inside an Echo is
        // ignored.
        if (const auto it = message->find("ErrInfo"); it != message->end() && type != QLatin1String("Echo"))
            error = mtVer() < 1 ? HalvexErrInfo::fromHalvex6(*it) : HalvexErrInfo::fromHalvexMT(*it);

        // Called for each message that gets this far, whatever its type, including those unpacked
        // from another message.
        if (_api)
            _api->wsCallbackHaveReceivePongMsg();
        // toAck and delayMs go in by reference: quote messages may withdraw the acknowledgement
        // and set its delay.
        dispatch(type, *message, error ? &*error : nullptr, toAck, delayMs);
        if (!*alive)
            return;
        // Comes after dispatch, so the type's own handler has seen the message before its error is
        // dealt with.
        if (error)
            dealWithErrInfo(*error, *message, std::nullopt, QStringLiteral("wsData"));
    } catch (const std::exception &e) {
        if (!*alive)
            return;
        // Building the excerpt may throw as well. That must not escape, because the
        // acknowledgement below still has to be sent.
        try {
            // A bad frame may be megabytes long; the line shows its beginning.
            const QString excerpt = Util::logExcerpt(text                       ? *text
                                                     : shown && shown->isWhole() ? shown->text()
                                                                                 : dumpText(*map));
            _log(QStringLiteral("exception occurred in %1.onWebsocketData() %2 when processing \"%3\"")
                     .arg(name(), QString::fromUtf8(e.what()), excerpt),
                 true);
        } catch (...) {
            _log(QStringLiteral("WARNING! exception occurred in %1.onWebsocketData() when processing wsData.toString()")
                     .arg(name()),
                 true);
        }
    }
    if (!*alive)
        return;
    if (toAck && _api)
        _api->ackWebsocketMsg(delayMs, Clock::instance().nowMs());
}

// Chooses one branch by the type's name. The list branches parse before they call anyone, so a
// message that fails to parse reaches neither the pools nor the application; the exception goes to
// _handleWsData, which logs it.
void BasicBizHandler::dispatch(const QString &type, const Json &message, const HalvexErrInfo *error, bool &toAck,
                               qint64 &delayMs)
{
    // "lastMsg" true closes a run of quotes the server wants acknowledged once.
    const auto lastOfRun = [&message] {
        // Only a JSON true counts; a missing key, the number 1 or the text "true" gives false.
        const auto it = message.find("lastMsg");
        return it != message.end() && it->is_boolean() && it->get<bool>();
    };
    const SymbolDict &dict = _symbolDict ? *_symbolDict : emptyDict();

    if (type == QLatin1String("GZip")) {
        // The unpacked text is a complete message again and goes back through the entry point. The
        // false leaves the acknowledgement to the outer frame.
        const QString text = HalvexClientAPI::gzipBase64Decode(QString::fromStdString(message.at("GZip").get<std::string>()));
        onWebsocketData(text, false);
    } else if (type == QLatin1String("MsgAry")) {
        _onMsgAry(message);
    } else if (type == QLatin1String("pong")) {
        // The heartbeat drives the retries of both subscriptions.
        if (_symbolSubscribe)
            _symbolSubscribe->check();
        if (_chartBarSubscribe)
            _chartBarSubscribe->check();
        // A heartbeat answer may carry messages too, and they are handled like a plain "MsgAry".
        if (message.contains("MsgAry"))
            _onMsgAry(message);
    } else if (type == QLatin1String("Login")) {
        onWsLogin(message);
    } else if (type == QLatin1String("ServerStatus")) {
        std::optional<QString> quote;
        if (const auto status = message.find("ServerStatus"); status != message.end() && status->is_object()) {
            if (const auto it = status->find("Quote"); it != status->end() && !it->is_null())
                quote = it->is_string() ? QString::fromStdString(it->get<std::string>()) : Util::textForm(*it);
        }
        if (_appHandler)
            _appHandler->onServerStatus(quote);
    } else if (type == QLatin1String("Logout")) {
        onWsLogout();
    } else if (type == QLatin1String("GetAcctInfo")) {
        _onWsGetAcctInfo(message);
    } else if (type == QLatin1String("SymListReq") || type == QLatin1String("SymList")) {
        _onWsSymListReq(message);
    } else if (type == QLatin1String("Q")) {
        delayMs = _quoteThrottleMs;
        // With _lessAck set, a run of five quotes is acknowledged once, at the one marked
        // "lastMsg". The test of toAck matters for quotes inside another message: without it the
        // last of them would turn an acknowledgement back on that the caller had ruled out.
        if (_lessAck && toAck)
            toAck = lastOfRun();
        _onQuoteMsg(message);
    } else if (type == QLatin1String("MD")) {
        delayMs = _quoteThrottleMs;
        if (_lessAck && toAck)
            toAck = lastOfRun();
        _onDepthMsg(message);
    } else if (type == QLatin1String("NetPosReq")) {
        const std::vector<NetPosition> positions = NetPosition::fromList(message, dict);
        if (_ams)
            _ams->onNetPosition(positions);
        if (_appHandler)
            _appHandler->onNetPosition(positions);
    } else if (type == QLatin1String("OpenOrdReq")) {
        std::vector<Order> orders = Order::fromList(message, dict, serverInfo.offsetMinutes);
        // Done before anyone gets the list, so that the pools and the application work on the same
        // orders.
        _dropRepeatedIds(orders, &Order::clOrdId, "OpenOrdReq");
        if (_ams)
            _ams->onOpenOrder(orders);
        if (_appHandler)
            _appHandler->onOpenOrder(orders);
    } else if (type == QLatin1String("GetTickets")) {
        std::vector<Ticket> tickets = Ticket::fromList(message, dict);
        _dropRepeatedIds(tickets, &Ticket::tktId, "GetTickets");
        if (_ams)
            _ams->onTicket(tickets);
        if (_appHandler)
            _appHandler->onTicket(tickets);
    } else if (type == QLatin1String("QueryEvents")) {
        const std::vector<Event> events = Event::fromList(message, dict);
        std::vector<QString> types;
        if (const auto query = message.find("QueryEvents"); query != message.end() && query->is_object()) {
            if (const auto list = query->find("event_types"); list != query->end() && list->is_array()) {
                // An entry that is not a text is converted, so the list keeps its length and
                // order.
                for (const Json &item : *list)
                    types.push_back(item.is_string() ? QString::fromStdString(item.get<std::string>())
                                                     : Util::textForm(item));
            }
        }
        if (_appHandler)
            _appHandler->onEvent(events, types);
    } else if (type == QLatin1String("ExecRp")) {
        _onWsExecRp(message);
    } else if (type == QLatin1String("OrdCxlRej")) {
        _onWsOrdCxlRej(message);
    } else if (type == QLatin1String("Reject")) {
        _onReject(message, error);
    } else if (type == QLatin1String("ChartHisReq")) {
        const ChartData data = ChartData::from(message);
        if (_appHandler)
            _appHandler->onChartData(data);
    } else if (type == QLatin1String("ChartBarUpd")) {
        _onChartBarUpd(message);
    } else if (type == QLatin1String("CorpActionSchedReq")) {
        _onCorpActionSchedReq(message);
    } else if (type == QLatin1String("CorpActionSplit")) {
        _onCorpActionSplit(message);
    } else if (type == QLatin1String("FundingRate")) {
        applyFundingRateMsg(message);
    } else if (type == QLatin1String("TradeHisReq")) {
        _onTradeHisReq(message);
    } else if (type == QLatin1String("DepoWthd")) {
        _onDepoWthd(message);
    } else if (type == QLatin1String("UpdateAcctInfo")) {
        _onUpdateAcctInfo(message);
    } else if (type == QLatin1String("Calendar")) {
        // Nothing to do: the calendar screen queries the back office itself.
    } else if (type == QLatin1String("News")) {
        if (_appHandler)
            _appHandler->onNews(message);
    } else if (type == QLatin1String("ChgPwd")) {
        // Null tells the application that the password was changed. Both a missing error block and
        // one that reports success lead to it.
        const bool failed = error && !error->isSuccess();
        if (_appHandler)
            _appHandler->onChangePassword(failed ? error : nullptr);
    } else if (type == QLatin1String("ReqConfirm")) {
        const auto it = message.find("RequestInfo");
        // Without "RequestInfo" the confirmation is read from an empty map.
        const ReqConfirmInfo confirm = ReqConfirmInfo::fromJson(it != message.end() ? *it : Json::object());
        if (_appHandler)
            _appHandler->onMarketData(confirm);
    } else if (type == QLatin1String("Margin Call")) {
        if (_appHandler)
            _appHandler->onMarginCall();
    } else if (type == QLatin1String("EnclosedMsg")) {
        const std::optional<EnclosedMsg> enclosed = EnclosedMsg::from(message, serverInfo.offsetMinutes);
        if (enclosed && _appHandler)
            _appHandler->onEnclosedMsg(*enclosed);
    } else if (type == QLatin1String("DailyRefresh")) {
        _onDailyRefresh();
    } else {
        _unhandledWsMsg(type, message);
    }
}

// An unknown type is not an error: it is ignored, and its frame is acknowledged like others.
void BasicBizHandler::_unhandledWsMsg(const QString &type, const Json &message)
{
    Q_UNUSED(type);
    Q_UNUSED(message);
}

void BasicBizHandler::_onMsgAry(const Json &message)
{
    const Json &list = message.at("MsgAry");
    if (!list.is_array())
        throw std::runtime_error("\"MsgAry\" is not a list");
    // Elements are handled in list order, each as a message of its own, given as text or already
    // decoded. Each passes through the error handling of _handleWsData separately, so an element
    // that fails to parse does not keep the later ones from being handled.
    for (const Json &element : list) {
        if (element.is_string())
            onWebsocketData(QString::fromStdString(element.get<std::string>()), false);
        else
            onWebsocketData(element, false);
    }
}

void BasicBizHandler::_onChartBarUpd(const Json &message)
{
    const ChartBarUpd update = ChartBarUpd::from(message);
    // Bars of a symbol that nobody holds any more are dropped before they reach the engine. Such
    // updates can still arrive after the last holder has gone.
    if (!_barEngine || !_chartBarSubscribe || _chartBarSubscribe->holdersFor(update.symbol) <= 0)
        return;
    const BarIngestResult result = _barEngine->ingest(update);
    if (!result.isEmpty() && _appHandler)
        _appHandler->onChartBarIngested(result);
}

// ------------------------------------------------------------------ login sequence

void BasicBizHandler::updateInitSeq(LoginInitSequences step)
{
    // The REST login opens a new sequence. The flag has to fall before the test below, or this
    // first step would not be reported; once the sequence is done, later steps stay silent until
    // it is cleared again.
    if (step == LoginInitSequences::LoginToREST)
        _initSeqDone = false;
    if (!_initSeqDone && _appHandler)
        _appHandler->onLoginInitSequence(step);
}

// Lets one login through for each pair of socket and token: a new dial stamp or a new token makes
// a new key. The key is recorded before the login is sent, so a caller whose sending fails must
// clear _wsLoginKey, as onWebsocketStatus does. The token enters as a hash and is not kept here in
// plain form.
bool BasicBizHandler::claimWsLogin()
{
    const QString stamp = _api && _api->comm() ? _api->comm()->dialStamp() : QString();
    const QString key = stamp + QLatin1Char('|') + QString::number(qHash(_api ? _api->loginInfo().token : QString()));
    if (key == _wsLoginKey)
        return false;
    _wsLoginKey = key;
    return true;
}

void BasicBizHandler::onWebsocketStatus(ConnectionStatus previous, ConnectionStatus current, const QString &reason)
{
    if (current == ConnectionStatus::connected && _api) {
        // The client was stopped while the socket was still connecting, so the socket is closed
        // again; 1000 is the WebSocket code for a normal closure.
        if (_stopped) {
            if (_api->comm())
                _api->comm()->disconnect(1000, QStringLiteral("Logout(shouldStopped)"));
            onWsLogout(ConnectionStatus::disconnected);
        } else if (!_api->loginInfo().token.isEmpty()) {
            if (claimWsLogin()) {
                _status = ConnectionStatus::loginInProgress;
                if (!_api->loginToWebsocket().ok)
                    _wsLoginKey.clear();  // the next connected may try again
            } else {
                _log(QStringLiteral("WebSkt login skipped: duplicate `connected` broadcast, this socket already carries "
                                    "a Login with this token. ")
                         + reason,
                     true);
            }
        } else {
            // Without a token there is nothing to log in with on the socket, so the API is asked
            // to start the login over.
            _api->resetDataAndReLogin();
        }
    } else if (current == ConnectionStatus::disconnected || current == ConnectionStatus::multipleReconnectFail) {
        // A lost link still shows the quotes held for display; a stopped client drops them.
        if (_stopped)
            resetQuoteDisplay();
        else
            flushQuoteDisplay();
        _status = current;
    }
    // The application gets _status and not current: after a connect that sent its login it sees
    // loginInProgress, not connected.
    if (_appHandler)
        _appHandler->onWebsocketStatus(previous, _status, reason);
}

void BasicBizHandler::onWsLogin(const Json &message)
{
    _status = ConnectionStatus::loginDone;
    // Lets the account reply that follows run on into the symbol step; with the flag still set it
    // would only refresh the account.
    _initSeqDone = false;
    if (_chartBarSubscribe)
        _chartBarSubscribe->onWsReconnected();
    if (_appHandler) {
        _appHandler->onWebsocketStatus(ConnectionStatus::connected, ConnectionStatus::loginDone,
                                       QStringLiteral("login done"));
        _appHandler->onWebsocketLogin();
    }
    if (_api) {
        const auto encoding = message.find("server_transfer_encoding");
        _api->supportsGZip(encoding != message.end() && encoding->is_string() && encoding->get<std::string>() == "gzip");
        if (message.contains("VER"))
            _api->adoptServerVersion(message);
    }
    updateInitSeq(LoginInitSequences::GetAccountInfo);
    // The returned task is not awaited. The coroutine runs until it first has to wait, and this
    // function then returns; the answer comes later as a message.
    _queryAccountInfo(_account);
}

// Quotes held for display are dropped, not shown, and the cleared flag makes the next account
// reply part of a new login sequence.
void BasicBizHandler::onWsLogout(ConnectionStatus status)
{
    resetQuoteDisplay();
    _status = status;
    _initSeqDone = false;
    if (_appHandler)
        _appHandler->onWebsocketLogout();
}

// The account is taken by value because the coroutine outlives the call; a reference could dangle
// once it has been suspended.
QCoro::Task<> BasicBizHandler::_queryAccountInfo(QString account)
{
    if (!_api)
        co_return;
    // Copied before the wait, since the object, and its member _alive with it, may be gone when
    // the coroutine resumes.
    const std::shared_ptr<bool> alive = _alive;
    try {
        const RequestResult result = co_await _api->queryAccountInfo(account);
        Q_UNUSED(result);  // the answer arrives as a "GetAcctInfo" message
    } catch (const std::exception &e) {
        if (*alive)
            _log(QStringLiteral("queryAccountInfo failed: ") + QString::fromUtf8(e.what()), true);
    }
    // Set after a failure as well as a success: it says that the query has ended, not that it
    // worked.
    if (*alive)
        _acctInfoSettled = true;
}

QCoro::Task<> BasicBizHandler::_querySymbolList(QString origin)
{
    if (!_api)
        co_return;
    const std::shared_ptr<bool> alive = _alive;
    // The caller does not await this task, so an exception has to be caught and logged here or
    // nobody would see it.
    try {
        const RequestResult result = co_await _api->querySymbolList(origin);
        Q_UNUSED(result);  // the answer arrives as a "SymListReq" message
    } catch (const std::exception &e) {
        if (*alive)
            _log(QStringLiteral("querySymbolList failed: ") + QString::fromUtf8(e.what()), true);
    }
}

void BasicBizHandler::_onWsGetAcctInfo(const Json &message)
{
    // The reply ends the daily refresh's wait, so a retry timer that fires after this does
    // nothing.
    _dailyRefreshPending = false;
    _log(QStringLiteral("WebSkt recvd AccountInfo: AcctSetting=%1, ServerInfo=%2, AcctVal=%3, "
                        "read_profile_from_bo_tbl=%4, Profile=%5")
             .arg(valueText(message, "AcctSetting"), valueText(message, "CfgCommon"), valueText(message, "AcctVal"),
                  valueText(message, "read_profile_from_bo_tbl"), valueText(message, "Profile")));

    AccountInfo info;
    const int version = mtVer();
    if (version < 1) {
        // Without a "CfgCommon" map the earlier server information, and with it the time offset,
        // stays in force.
        if (const auto cfg = message.find("CfgCommon"); cfg != message.end() && cfg->is_object())
            serverInfo = ServerInfo(*cfg);
        info = AccountInfo(message);
    } else {
        serverInfo = version == 4 ? ServerInfo::fromMT4(message) : ServerInfo::fromMT5(message);
        info = AccountInfo::fromMT(message);
    }
    // Stored only after the record has been read in full, so a ReadError above leaves accounts and
    // _account as they were.
    accounts[info.login] = info;
    _account = info.login;

    if (_appHandler)
        _appHandler->onServerInfo(serverInfo);
    _accountReady = true;
    if (_ams)
        _ams->onAccountInfo(info);
    if (_appHandler)
        _appHandler->onAccountInfo(info, true);

    // Outside a login sequence the reply only refreshes the account.
    if (_initSeqDone)
        return;

    const bool noSymbols = !_symbolDict || _symbolDict->isEmpty();
    // Three ways lead on from here. A forced or missing symbol list is requested; a list whose
    // quotes have gone stale is requested again; otherwise the symbols are kept, their
    // subscriptions are renewed and the orders are requested.
    if (_symListNeeded || noSymbols) {
        updateInitSeq(LoginInitSequences::GetSymbolInfo);
        _querySymbolList(QStringLiteral("_onWsGetAcctInfo@%1, to LoginInitSequences.GetSymbolInfo").arg(name()));
    } else if (_needToReGetSymbolInfo()) {
        updateInitSeq(LoginInitSequences::GetSymbolInfo);
        _querySymbolList(QStringLiteral("_onWsGetAcctInfo@%1, preSymbolsLen=%2, _needToReGetSymbolInfo. \nWARNING! "
                                        "WebSocket may not receive SymList data after SymListReq request at all, please "
                                        "querySymbolList more times.")
                             .arg(name())
                             .arg(_symbolDict->length()));
    } else {
        if (_symbolSubscribe)
            _symbolSubscribe->subscribeL1WhileWSReconnect();
        if (_appHandler)
            _appHandler->requestOrderInfo();
    }
    if (_chartBarSubscribe)
        _chartBarSubscribe->check();
}

bool BasicBizHandler::_needToReGetSymbolInfo()
{
    const QDateTime last = _mds ? QDateTime::fromMSecsSinceEpoch(_mds->lastQuoteTimeMs(), Qt::UTC) : Util::utc0();
    // The zero time marks "no quote yet", and a missing data service is treated the same way.
    // Neither case asks for a new list.
    if (!last.isValid() || last == Util::utc0()) {
        _log(QStringLiteral("WARNING! All symbols have not updated their quotes - not once, maybe the market is in a "
                            "closing state."));
        return false;
    }
    const qint64 age = last.secsTo(Clock::instance().nowUtc());
    // The limit itself still passes: a last quote 200 seconds old keeps the list, one 201 seconds
    // old asks for it again.
    if (age > 200) {
        _log(QStringLiteral("WARNING! L1 or L2 has been updated, but the latest update was {%1}s ago.").arg(age));
        return true;
    }
    _log(QStringLiteral("WARNING! L1 or L2 has been updated in {%1}s, @%2.")
             .arg(age)
             .arg(last.toString(Qt::ISODateWithMs)));
    return false;
}

std::vector<SymbolPtr> BasicBizHandler::_parseSymListDict(const Json &message)
{
    std::vector<SymbolPtr> symbols;
    const auto rows = message.find("CfgSymAry");
    // No rows give an empty list and not an error; _onWsSymListReq then marks the list as still
    // needed. Rows of another kind than a list throw.
    if (rows == message.end() || rows->is_null())
        return symbols;
    if (!rows->is_array())
        throw std::runtime_error("\"CfgSymAry\" is not a list");
    symbols.reserve(rows->size());
    // Sized once for the list: a 100,000-row list's dictionary held 733 bytes a row grown by
    // doubling, 718 reserved (the memory benchmark of that list).
    if (_symbolDict)
        _symbolDict->reserve(std::max(std::size_t(_symbolDict->length()), rows->size()));
    // The texts most rows repeat (quote and margin currencies, groups) are kept once for the
    // whole list; a base currency is often the row's own code. A 100,000-row list held 3,324
    // bytes a row, 3,236 with them kept once (the memory benchmark of that list), and 50,000 rows
    // go from their frame to the dictionaries as fast (355 to 421 ms, 344 to 434 ms; runs in turn).
    QSet<QString> texts;
    const auto keepOnce = [&texts](QString &text) {
        if (text.isEmpty())
            return;
        // QString shares its buffer between copies, so assigning the kept text releases this row's
        // own. The first row with USD puts it into the set, and the second row's USD then uses the
        // same buffer.
        if (const auto kept = texts.constFind(text); kept != texts.cend())
            text = *kept;
        else
            texts.insert(text);
    };
    qint64 index = 0;
    for (const Json &row : *rows) {
        // Rows are numbered from 0 in the order of the message.
        auto symbol = std::make_shared<Symbol>(index++, row);
        keepOnce(symbol->termCcy);
        keepOnce(symbol->marginCcy);
        if (symbol->symbolGroup)
            keepOnce(*symbol->symbolGroup);
        // Has to come before the push below, which moves the pointer out of symbol and leaves it
        // null.
        if (_symbolDict)
            _symbolDict->_add(symbol);
        symbols.push_back(std::move(symbol));
    }
    return symbols;
}

// An empty group name counts as no group, so that such symbols do not form a group of their own
// under an empty key.
std::optional<QString> BasicBizHandler::groupKeyOf(const Symbol &symbol) const
{
    if (symbol.symbolGroup && !symbol.symbolGroup->isEmpty())
        return symbol.symbolGroup;
    return std::nullopt;
}

void BasicBizHandler::_onWsSymListReq(const Json &message)
{
    _unknownQuoteCodes.clear();
    const std::vector<SymbolPtr> symbols = _parseSymListDict(message);
    _symbolGroupDict.rebuild(symbols, [this](const Symbol &symbol) { return groupKeyOf(symbol); });
    _log(QStringLiteral("SymbolList received: account=%1, serverDate=%2, requestServerDate=%3, length=%4")
             .arg(_account, dateText(currentServerDate()), dateText(_symListRequestDate),
                  QString::number(symbols.size())));
    _dailyRefreshPending = false;
    if (_mds) {
        // The service is cleared before it gets the new list, so that what it held for the former
        // one does not mix with it.
        _mds->clear();
        _mds->onSymbolList(symbols);
    }
    if (_appHandler)
        _appHandler->onSymbolInfo(symbols);
    // The step is reported before the flag is set; the other way round updateInitSeq would keep
    // InitDone to itself.
    updateInitSeq(LoginInitSequences::InitDone);
    _initSeqDone = true;
    // An empty list counts as not received, so the next account reply within a login sequence asks
    // for it again.
    _symListNeeded = symbols.empty();
}

// Gives midnight of the server's calendar day, labelled UTC so that no local time zone shifts it.
// With an offset of 180 minutes, 22:30 UTC on the 1st is 01:30 on the 2nd at the server, and the
// result is the 2nd at 00:00.
QDateTime BasicBizHandler::currentServerDate() const
{
    const QDateTime atServer = Clock::instance().nowUtc().addSecs(qint64(serverInfo.offsetMinutes) * 60);
    return QDateTime(atServer.date(), QTime(0, 0), Qt::UTC);
}

void BasicBizHandler::recordSymbolListRequest()
{
    // Kept so that the log line of the reply can show the request's server date next to the
    // current one.
    _symListRequestDate = currentServerDate();
    _log(QStringLiteral("SymbolList request sent: account=%1, serverDate=%2")
             .arg(_api ? _api->loginInfo().login : _account, dateText(_symListRequestDate)));
}

// ------------------------------------------------------------------ daily refresh

void BasicBizHandler::_onDailyRefresh()
{
    const QDateTime now = Clock::instance().nowUtc();
    // One refresh is done for each UTC day; a repeated message on the same day is ignored, and the
    // application is not told of it either.
    if (now.date() == _lastDailyRefreshDate)
        return;
    _lastDailyRefreshDate = now.date();
    _log(QStringLiteral("WebSkt recvd DailyRefresh, querying account info (UTC %1)").arg(now.toString(Qt::ISODateWithMs)));
    // Without an account there is nothing to query, but the application still hears of the refresh
    // below.
    if (!_account.isEmpty()) {
        _dailyRefreshPending = true;
        // The count starts again at zero for each refresh and not for each query, so the retries
        // of one refresh share a single limit.
        _dailyRefreshRetries = 0;
        _dailyRefreshRetry.reset();
        _queryAcctInfoForDailyRefresh();
    }
    if (_appHandler)
        _appHandler->onDailyRefresh();
}

void BasicBizHandler::_queryAcctInfoForDailyRefresh()
{
    // The reply then reruns the account and symbol steps of the login sequence.
    _initSeqDone = false;
    // Makes _onWsGetAcctInfo take its first branch, so the symbol list is requested although the
    // dictionary still holds symbols.
    _symListNeeded = true;
    _queryAccountInfo(_account);
}

// Does nothing unless a daily refresh is waiting for its account reply, so rejections at other
// times start no retry.
void BasicBizHandler::_retryDailyRefreshAcctInfo(const HalvexErrInfo &error)
{
    if (!_dailyRefreshPending || _account.isEmpty())
        return;
    const int n = _dailyRefreshRetries;
    if (n < 4) {
        _dailyRefreshRetries = n + 1;
        // The waits grow with the count: n of 0, 1, 2 and 3 gives 5, 10, 15 and 20 seconds. A
        // fifth rejection finds n at 4 and gives up.
        const qint64 waitSeconds = 5 * (n + 1);
        _log(QStringLiteral("DailyRefresh re-init rejected (code:%1); retry #%2 in %3s.")
                 .arg(error.code)
                 .arg(n + 1)
                 .arg(waitSeconds));
        _dailyRefreshRetry = Clock::instance().createTimer(
            [this] {
                // Tested again when the timer fires, because an account reply or a new symbol list
                // may have settled the refresh in the meantime.
                if (_dailyRefreshPending && !_account.isEmpty())
                    _queryAcctInfoForDailyRefresh();
            },
            true);
        _dailyRefreshRetry->start(waitSeconds * 1000);
        return;
    }
    // Ends the waiting state, so further rejections are ignored until the next daily refresh sets
    // it again.
    _dailyRefreshPending = false;
    _log(QStringLiteral("DailyRefresh re-init gave up after %1 retries (code:%2).").arg(n).arg(error.code), true);
}

} // namespace mds
