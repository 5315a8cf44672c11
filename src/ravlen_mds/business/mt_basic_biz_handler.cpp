/*
 * Turns the JSON messages of MetaTrader bridges into the app's records and spreads them to the
 * account pools (_ams) and the app handler. MTBasicBizHandler holds the common flow;
 * Mt4BasicBizHandler replaces the steps where its messages differ, such as symbol lists, day
 * values, trade records and chart bars. Orders and tickets reach the pools before the app handler,
 * so a handler that reads the pools finds them updated. Either receiver may be absent and is
 * checked before use. Trade records and MT4 charts look symbols up in the dictionary that the
 * symbol list fills, so that list has to be parsed first.
 */
#include "ravlen_mds/business/mt_basic_biz_handler.h"

#include "ravlen_mds/business/account_pools.h"
#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/business/chart/chart_data.h"
#include "ravlen_mds/business/halvex_err_info.h"
#include "ravlen_mds/business/halvex_ord_rej_info.h"
#include "ravlen_mds/business/mt_trade_record.h"
#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/req_confirm_info.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/util/util.h"

#include <algorithm>
#include <cmath>

namespace mds {

namespace {

constexpr int kUnsupportedMsg = 5;

const Json &emptyObject()
{
    static const Json empty = Json::object();
    return empty;
}

// Returns a reference into the message, or to the static empty object when the value is missing or
// no object, so callers can look up further keys without a check. The result must not outlive the
// message.
const Json &mapAt(const Json &message, const char *key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_object() ? *it : emptyObject();
}

// A number sent as text counts as missing here and gives 0.
double numberOr0(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_number() ? it->get<double>() : 0;
}

// A text value, else the empty text: the error rules never throw.
QString textAt(const Json &map, const char *key)
{
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString orNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

} // namespace

// Logs the error unless it is quiet, then reacts by its code: log in again, force a logout, or do
// nothing more.
void MTBasicBizHandler::dealWithErrInfo(const HalvexErrInfo &error, const Json &context,
                                        std::optional<bool> importCert, const QString &kind)
{
    Q_UNUSED(importCert);  // bridges sign nothing: no certificate rejects
    // An order reject is logged even with code 0. The context is dumped with the replace handler
    // because the default one throws on invalid UTF-8, which would end the error handling before
    // the switch below.
    if ((error.code != 0 || error.kind == HalvexErrSubType::halvex6OrdRej) && !_isQuietWsMsg(context))
        _log(QStringLiteral("WebSkt %1 received an ErrInfo(code:%2, hint:%3, des:%4.\r\n%5:%6")
                 .arg(name(), QString::number(error.code), orNull(error.hint), orNull(error.desc), kind,
                      QString::fromStdString(context.dump(-1, ' ', false, Json::error_handler_t::replace))),
             true);

    // Holds back only the new logins; a forced logout goes ahead with the link down as well.
    const bool linkDown = _status == ConnectionStatus::disconnected;
    switch (halvexMTErrCodeFrom(error.code)) {
    case HalvexMTErrCode::NOTREADY:
        if (!linkDown && _api)
            _api->resetDataAndReLogin();
        break;
    case HalvexMTErrCode::MSG_WRONGVALUE:
        // The code alone is not enough for a new login: the error text must also contain this
        // code's own description.
        if (error.desc && error.desc->contains(description(HalvexMTErrCode::MSG_WRONGVALUE)) && !linkDown && _api)
            _api->resetDataAndReLogin();
        break;
    case HalvexMTErrCode::PWDISCHNAGED:
    case HalvexMTErrCode::USERISDELETED:
    case HalvexMTErrCode::DISABLED_ACCOUNT:
        if (_appHandler)
            _appHandler->forceLogout(error);
        break;
    case HalvexMTErrCode::USER_TEMPBLOCK:
    case HalvexMTErrCode::MT_INVALIDBRASKPWD:
        // These two codes end the session only when they answer a REST request marked "re-login".
        // From any other source they are just logged.
        if (kind == QLatin1String("restData") && _appHandler
            && textAt(context, "reqFrom") == QLatin1String("re-login"))
            _appHandler->forceLogout(error);
        break;
    default:
        break;
    }
}

bool MTBasicBizHandler::_isQuietWsMsg(const Json &message) const
{
    Q_UNUSED(message);
    return false;
}

// Quiet is only a Reject with code 5 that refers to a ping or an Echo; dealWithErrInfo() then
// leaves out the log line but still runs its switch.
bool Mt4BasicBizHandler::_isQuietWsMsg(const Json &message) const
{
    if (textAt(message, "MT") != QLatin1String("Reject"))
        return false;
    const Json &error = mapAt(message, "ErrInfo");
    const auto code = error.find("EC");
    if (code == error.end() || !code->is_number() || code->get<double>() != kUnsupportedMsg)
        return false;
    const auto reference = message.find("ReferenceMsg");
    if (reference == message.end())
        return false;
    if (reference->is_object()) {
        const QString type = textAt(*reference, "MT");
        return type == QLatin1String("Echo") || type == QLatin1String("ping");
    }
    if (!reference->is_string())
        return false;
    // A reference sent as text is searched, not parsed, so only the spelling without spaces
    // matches: "MT": "ping" with a space after the colon is still logged.
    const QString text = QString::fromStdString(reference->get<std::string>());
    return text.contains(QLatin1String("\"MT\":\"ping\"")) || text.contains(QLatin1String("\"MT\":\"Echo\""));
}

// Builds the day's values from the bids that pass through here. Bids of 1.10, 1.12 and 1.09 on one
// day give open 1.10, high 1.12, low 1.09 and close 1.09.
std::optional<BasicBizHandler::QuoteDay> Mt4BasicBizHandler::_quoteDay(const Json &message)
{
    const auto body = message.find("Q");
    if (body == message.end() || !body->is_object())
        return std::nullopt;
    const QString code = textAt(*body, "s");
    const auto bidValue = body->find("b");
    if (code.isEmpty() || bidValue == body->end() || !bidValue->is_number())
        return std::nullopt;
    const double bid = bidValue->get<double>();
    // A zero bid would otherwise stick as the day's low.
    if (bid == 0)
        return std::nullopt;
    const double seconds = numberOr0(*body, "t");
    // Whole days on the bridge's own clock, so the values start over at its midnight: t = 172799
    // is day 1, t = 172800 is day 2. A missing time falls on day 0.
    const qint64 day = seconds < 1 ? 0 : qint64(seconds) / 86400;

    auto stat = mt4DayStats.find(code);
    if (stat != mt4DayStats.end() && stat->day == day) {
        stat->high = std::max(stat->high, bid);
        stat->low = std::min(stat->low, bid);
        stat->close = bid;
    } else {
        // Any other day number, a lower one too, replaces the old values, with this bid as open,
        // high, low and close.
        stat = mt4DayStats.insert(code, _Mt4DayStat{day, bid, bid, bid, bid});
    }
    return QuoteDay{stat->open, stat->high, stat->low, stat->close};
}

// Without a dictionary an empty one stands in, so the record parsers can take a reference in
// either case.
const SymbolDict &MTBasicBizHandler::symDict() const
{
    static const SymbolDict noSymbols;
    return _symbolDict ? *_symbolDict : noSymbols;
}

// Both keys are required: at() throws when one is missing. The MT4 version below accepts a message
// without them.
std::vector<SymbolPtr> MTBasicBizHandler::_parseSymListDict(const Json &message)
{
    const Json &rows = message.at("ConSymbolAry");
    const Json &quotes = message.at("SymbolsQuote");
    std::vector<SymbolPtr> symbols;
    qint64 index = 0;
    for (const Json &row : rows) {
        auto symbol = std::make_shared<Symbol>(Symbol::fromMT(index++, row, quotes, mtVer()));
        if (_symbolDict)
            _symbolDict->_add(symbol);
        symbols.push_back(std::move(symbol));
    }
    return symbols;
}

std::vector<SymbolPtr> Mt4BasicBizHandler::_parseSymListDict(const Json &message)
{
    const Json *rows = records::optionalList(message, "ConSymbolAry");
    const Json *groups = records::optionalList(message, "ConSymbolGroupAry");
    const Json *quotesMap = records::optionalMap(message, "SymbolsQuote");
    // A copy, because the loop adds entries to it and the message is const.
    Json quotes = quotesMap ? *quotesMap : Json::object();

    QStringList groupNames;
    if (groups) {
        // An entry that is no object still adds an empty name, since rows refer to groups by
        // position and a skipped one would shift all later names.
        for (const Json &group : *groups)
            groupNames << (group.is_object() ? records::text(group, "name") : QString());
    }

    std::vector<SymbolPtr> symbols;
    if (!rows)
        return symbols;
    qint64 index = 0;
    for (const Json &row : *rows) {
        const Json *codeValue = records::valueAt(row, "sym");
        if (!codeValue)
            codeValue = records::valueAt(row, "symbol");
        // The bridge leaves symbols without a quote out of the quotes map.
        if (codeValue && codeValue->is_string() && !codeValue->get<std::string>().empty()
            && !quotes.contains(codeValue->get<std::string>()))
            quotes[codeValue->get<std::string>()] = Json::object();
        auto symbol = std::make_shared<Symbol>(Symbol::fromMT(index++, row, quotes, mtVer()));

        qint64 groupIndex = -1;
        // The group position comes as a number or as text: 2 and "2" both pick the third name,
        // while "abc" gives -1 and so no group.
        if (const Json *type = records::valueAt(row, "type")) {
            if (type->is_string()) {
                bool ok = false;
                const qint64 parsed = QString::fromStdString(type->get<std::string>()).toLongLong(&ok);
                groupIndex = ok ? parsed : -1;
            } else if (type->is_number()) {
                groupIndex = qint64(type->get<double>());
            }
        }
        // The range is checked on the 64-bit value before it is narrowed to int. A position
        // outside the list or an empty name leaves the group that fromMT() set.
        if (groupIndex >= 0 && groupIndex < groupNames.size() && !groupNames[int(groupIndex)].isEmpty())
            symbol->group = groupNames[int(groupIndex)];
        if (_symbolDict)
            _symbolDict->_add(symbol);
        symbols.push_back(std::move(symbol));
    }
    return symbols;
}

std::optional<QString> MTBasicBizHandler::groupKeyOf(const Symbol &symbol) const
{
    if (symbol.group.isEmpty() || symbol.group == QLatin1String("na"))
        return std::nullopt;
    return symbol.group;
}

// Order rejects go out through onOrdRejectData() with the details of the request, all others
// through onRejectData(), never both. A reference that is no object reads as empty and so takes
// the general way.
void MTBasicBizHandler::_onReject(const Json &message, const HalvexErrInfo *error)
{
    if (!error || error->code == kUnsupportedMsg)
        return;
    const Json &reference = mapAt(message, "ReferenceMsg");
    if (records::text(reference, "MT") == QLatin1String("OrdReq")) {
        const HalvexOrdRejInfo rejInfo = HalvexOrdRejInfo::fromMT(message, *error);
        std::optional<ReqConfirmInfo> reqInfo;
        if (const auto it = reference.find("RequestInfo"); it != reference.end() && it->is_object())
            reqInfo = ReqConfirmInfo::fromJson(*it);
        // Both pointers refer to locals and are valid only during this call; the request is null
        // when the message has no RequestInfo object.
        if (_appHandler)
            _appHandler->onOrdRejectData(*error, &rejInfo, reqInfo ? &*reqInfo : nullptr);
        return;
    }
    if (_appHandler)
        _appHandler->onRejectData(*error);
}

std::unique_ptr<MtTradeRecord> MTBasicBizHandler::_tradeRecordOf(const Json &message) const
{
    return std::make_unique<MtTradeRecord>(MtTradeRecord::fromTradeRecordMsg(message, symDict(), mtVer()));
}

std::unique_ptr<MtTradeRecord> Mt4BasicBizHandler::_tradeRecordOf(const Json &message) const
{
    return std::make_unique<Mt4TradeRecord>(Mt4TradeRecord::fromTradeRecordMsg(message, symDict(), mtVer()));
}

// For a pushed record, whose change kind comes from the surrounding message and is passed in.
std::unique_ptr<MtTradeRecord> MTBasicBizHandler::_singleTradeRecord(const Json &record, Method method) const
{
    auto result = std::make_unique<MtTradeRecord>();
    result->parseSingleRecord(record, method, mtVer(), symDict());
    return result;
}

std::unique_ptr<MtTradeRecord> Mt4BasicBizHandler::_singleTradeRecord(const Json &record, Method method) const
{
    auto result = std::make_unique<Mt4TradeRecord>();
    result->parseSingleRecord(record, method, mtVer(), symDict());
    return result;
}

void MTBasicBizHandler::_adjustExecOrder(const MtTradeRecord &record, ExecutionAllData &all) const
{
    Q_UNUSED(record);
    Q_UNUSED(all);
}

// Changes only what the execution event shows. The record is const and keeps its DEL, which
// _onWsExecRp() later gives to the pools.
void Mt4BasicBizHandler::_adjustExecOrder(const MtTradeRecord &record, ExecutionAllData &all) const
{
    // Only a deletion that comes with a living position is a fill; a deletion alone is a cancel.
    const bool becamePosition = !record.positions.empty() && record.positions.front().method != Method::DEL;
    if (!becamePosition || !all.order || all.order->method != Method::DEL)
        return;
    // A pending order that became a position: the screens see a new order, the pools the deletion.
    Order order = *all.order;
    order.method = Method::NEW;
    order.execType = ExecType::PendingNew;
    all.order = std::move(order);
}

// Spreads one pushed execution in a fixed order: the execution event, the account values, then
// orders, tickets and deals. Parts without content are skipped.
void MTBasicBizHandler::_onWsExecRp(const Json &message)
{
    const Method method = mtRecordMethodOf(message);
    const AccountInfo account = AccountInfo::fromMT(message);
    // An empty record stands in when the message has no TradeRecord, so the code below needs no
    // null check.
    std::unique_ptr<MtTradeRecord> record = std::make_unique<MtTradeRecord>();
    if (const Json *tradeRecord = records::valueAt(message, "TradeRecord"))
        record = _singleTradeRecord(*tradeRecord, method);

    ExecutionAllData all;
    all.login = account.login;
    all.acctValue = account.value;
    // The event carries just the first order; onOpenOrder() below gets the whole list.
    if (!record->orders.empty())
        all.order = record->orders.front();
    if (records::valueAt(message, "Method"))
        all.method = records::text(message, "Method");
    // Has to come before onExecutionData(), which would otherwise show the unadjusted order.
    _adjustExecOrder(*record, all);
    if (_appHandler)
        _appHandler->onExecutionData(all);

    _applyAcctValAndNotify(account.value);

    if (!record->orders.empty()) {
        const OrderChange result = _ams ? _ams->onOpenOrder(record->orders, false) : OrderChange{};
        if (_appHandler)
            _appHandler->onOpenOrder(record->orders, false, result.ordChange);
    }
    if (!record->positions.empty()) {
        if (_ams)
            _ams->onTicket(record->positions, false);
        if (_appHandler)
            _appHandler->onTicket(record->positions, false);
        // For the signed-in account the tickets are read back after the change went in, and the
        // resulting list is sent again with true in place of false. Tickets of another login stop
        // at the change itself.
        if (_account == all.login) {
            const std::vector<Ticket> tickets = _ams ? _ams->getTicketInfo() : std::vector<Ticket>();
            if (_ams)
                _ams->onTicket(tickets, true);
            if (_appHandler)
                _appHandler->onTicket(tickets, true);
        }
    }
    if (!record->deals.empty() && _appHandler)
        _appHandler->onMtTradeHistory(MtTradeHistory{record->deals}, false);
}

// Handles the answer to a history query. The criterion comes from the request repeated in the
// message: "open" passes on orders and positions, "closed" the deals, "all" or a missing criterion
// both, and other texts nothing. Empty lists are passed on too, unlike in _onWsExecRp().
void MTBasicBizHandler::_onTradeRecord(const Json &message)
{
    const Json &query = mapAt(message, "TradeHisReq");
    const QString criterion = records::text(query, "query_criteria", QStringLiteral("all"));
    const std::unique_ptr<MtTradeRecord> record = _tradeRecordOf(message);
    const bool all = criterion == QLatin1String("all");
    if (all || criterion == QLatin1String("open")) {
        if (_ams)
            _ams->onOpenOrder(record->orders);
        if (_appHandler)
            _appHandler->onOpenOrder(record->orders);
        if (_ams)
            _ams->onTicket(record->positions);
        if (_appHandler)
            _appHandler->onTicket(record->positions);
    }
    if ((all || criterion == QLatin1String("closed")) && _appHandler)
        _appHandler->onMtTradeHistory(MtTradeHistory{record->deals});
}

// The mark is a chart of a single default bar under the same request, sent after the data, also
// when the data held no bars.
void MTBasicBizHandler::_sendChartEndMark(const ChartRequest &request)
{
    ChartData mark;
    mark.request = request;
    mark.bars.push_back(ChartBar());
    if (_appHandler)
        _appHandler->onChartData(mark);
}

void MTBasicBizHandler::_unhandledWsMsg(const QString &type, const Json &message)
{
    if (type == QLatin1String("ChartHisData")) {
        const ChartData data = ChartData::fromMT(message, offsetMs());
        if (_appHandler)
            _appHandler->onChartData(data);
        _sendChartEndMark(data.request);
    } else if (type == QLatin1String("TradeRecord")) {
        _onTradeRecord(message);
    }
}

void Mt4BasicBizHandler::_unhandledWsMsg(const QString &type, const Json &message)
{
    if (type == QLatin1String("ChartHisData"))
        _onMt4ChartHisData(message);
    else
        MTBasicBizHandler::_unhandledWsMsg(type, message);
}

void Mt4BasicBizHandler::_onMt4ChartHisData(const Json &message)
{
    ChartData data;
    data.request = ChartRequest::from(mapAt(message, "ChartHisReq"));
    const SymbolPtr symbol = symDict().findSymByName(data.request.sym);
    // The bars hold whole points: 3 decimals give a scale of 0.001. An unknown symbol is read with
    // 5 decimals.
    const double scale = std::pow(10.0, -(symbol ? symbol->priceDecimals : 5));
    if (const Json *bars = records::optionalList(message, "RateInfoAry")) {
        for (const Json &bar : *bars) {
            if (bar.is_object())
                data.bars.push_back(_decodeMt4Bar(bar, offsetMs(), scale));
        }
    }
    if (_appHandler)
        _appHandler->onChartData(data);
    _sendChartEndMark(data.request);
}

// High, low and close are sent as distances from the open. With scale 0.00001, o = 110000, h = 50,
// l = -30 and c = 20 give 1.10000, 1.10050, 1.09970 and 1.10020.
ChartBar Mt4BasicBizHandler::_decodeMt4Bar(const Json &bar, qint64 offsetMs, double scale)
{
    const qint64 o = qint64(numberOr0(bar, "o"));
    const qint64 h = qint64(numberOr0(bar, "h"));
    const qint64 l = qint64(numberOr0(bar, "l"));
    const qint64 c = qint64(numberOr0(bar, "c"));
    const qint64 t = qint64(numberOr0(bar, "t"));
    ChartBar result;
    result.open = double(o) * scale;
    result.high = double(h) * scale + result.open;
    result.low = double(l) * scale + result.open;
    result.close = result.open + double(c) * scale;
    result.volume = numberOr0(bar, "v");
    // The time is in seconds on the bridge's clock, so the offset is taken off to get UTC: t =
    // 7200 with an offset of 7200000 ms gives midnight.
    result.time = QDateTime::fromMSecsSinceEpoch(t * 1000 - offsetMs, Qt::UTC);
    return result;
}

} // namespace mds
