/*
 * Reads the server's pushes on account values, deposits, trade history, funding rates and
 * corporate actions into records, puts them into the pools and stores, and then tells _appHandler.
 * Updating before notifying lets a listener that reads a pool back find the new state. The pools,
 * the bar engine, the symbol dictionary and _appHandler may be absent, so each is tested before
 * use. A split takes the longest path: schedule store, post-split price, cached bars, then the
 * event bus.
 */
#include "ravlen_mds/business/basic_biz_handler.h"

#include "ravlen_mds/business/account_pools.h"
#include "ravlen_mds/business/chart/engine/bar_update_engine.h"
#include "ravlen_mds/business/event_buses.h"
#include "ravlen_mds/business/execution_report.h"
#include "ravlen_mds/business/market_data.h"
#include "ravlen_mds/business/market_data_service.h"
#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/trade_history_request.h"
#include "ravlen_mds/business/value_readers.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/util.h"

namespace mds {

namespace {

// The static object outlives the call, so callers may hold the reference, as _onDepoWthd does for
// its map.
const Json &emptyMap()
{
    static const Json empty = Json::object();
    return empty;
}

} // namespace

// Trims first, so a '#' behind leading blanks is still found. One '#' goes at most: " #ABC " gives
// "ABC", "##ABC" gives "#ABC".
QString BasicBizHandler::normalizeSym(const QString &text)
{
    QString code = text.trimmed();
    if (code.startsWith(QLatin1Char('#')))
        code.remove(0, 1);
    return code;
}

// The pointer leads into the entry held by accounts: the caller does not own it and must not keep
// it past that entry. An unknown login gives null.
AccountInfo *BasicBizHandler::findAccountInfo(const QString &login)
{
    const auto it = accounts.find(login);
    return it == accounts.end() ? nullptr : &it->second;
}

// An unknown login gives an empty set, and a domain shared by several linked accounts appears
// once.
QSet<QString> BasicBizHandler::getAvailableDomainsForAccount(const QString &login) const
{
    QSet<QString> domains;
    const auto it = accounts.find(login);
    if (it == accounts.end())
        return domains;
    domains.insert(it->second.setting.domain);
    for (const auto &[linkedLogin, linked] : it->second.linkedAccounts) {
        Q_UNUSED(linkedLogin);
        domains.insert(linked.domain);
    }
    return domains;
}

void BasicBizHandler::_onUpdateAcctInfo(const Json &message)
{
    const QString login = getStr(message, "Login", QString());
    AccountInfo *account = _ams ? _ams->getAccountInfo(login) : nullptr;
    if (!account)
        return;  // an account of another sign-in, or not yet loaded
    // The account is changed in place, and a part the message leaves out keeps its former value.
    if (const Json *setting = records::valueAt(message, "AcctSetting"))
        account->setting = AcctSetting(*setting);
    if (const Json *value = records::valueAt(message, "AcctVal"))
        account->value = AcctValue(*value);
    // _ams needs no test here: without it account would be null and the method would have
    // returned.
    _ams->onAccountInfo(*account, false);
    if (_appHandler)
        _appHandler->onAccountInfo(*account, false);
}

// Shared by deposits and execution reports. A login that accounts lacks gets an entry first, then
// the value goes to the pooled account or, failing that, to a temporary one, so listeners are told
// either way.
void BasicBizHandler::_applyAcctValAndNotify(const AcctValue &value)
{
    if (accounts.find(value.login) == accounts.end()) {
        AccountInfo info(emptyMap());
        info.value = value;
        accounts.emplace(value.login, std::move(info));
    }
    AccountInfo *pooled = _ams ? _ams->getAccountInfo(value.login) : nullptr;
    // Used when the pool does not hold the login. It lives on the stack, so the reference passed
    // to the listeners below ends with this call.
    AccountInfo fresh;
    if (!pooled)
        fresh = AccountInfo(emptyMap());
    AccountInfo &account = pooled ? *pooled : fresh;
    account.value = value;
    if (_ams)
        _ams->onAccountInfo(account, false);
    if (_appHandler)
        _appHandler->onAccountInfo(account, false);
}

void BasicBizHandler::_onDepoWthd(const Json &message)
{
    const Json *acctVal = records::valueAt(message, "AcctVal");
    // Without an account value the whole push is dropped, its "DepoWthd" part included.
    if (!acctVal)
        return;
    _applyAcctValAndNotify(AcctValue(*acctVal));

    // A missing part still reports a movement, built from the defaults: amount 0, "USD", type -1
    // and empty texts.
    const Json *depoWthd = records::valueAt(message, "DepoWthd");
    const Json &map = depoWthd ? *depoWthd : emptyMap();
    const double amount = Util::parseDoubleText(records::text(map, "val", QStringLiteral("0.0"))).value_or(0);
    const QString currency = records::text(map, "cur", QStringLiteral("USD"));
    const QString txTime = records::text(map, "txTime");
    const QString acct = records::text(map, "acct");
    const qint64 type = Util::parseIntText(records::text(map, "type", QStringLiteral("-1"))).value_or(-1);
    if (_appHandler)
        _appHandler->depositedWithdrawn(currency, txTime, acct, int(type), amount);
}

// Throws ReadError when the request part is missing, so the caller must be ready for it. A missing
// report list is no error: the listener gets the request with an empty list.
void BasicBizHandler::_onTradeHisReq(const Json &message)
{
    const Json *requestMap = records::optionalMap(message, "TradeHisReq");
    if (!requestMap)
        throw ReadError("TradeHisReq is missing");
    const TradeHistoryRequest request = TradeHistoryRequest::from(*requestMap);
    std::vector<ExecutionReport> reports;
    if (const Json *list = records::optionalList(message, "ExecRpAry")) {
        reports.reserve(list->size());
        // Lets the reports be read before a symbol dictionary exists; static, so it is built once.
        static const SymbolDict noSymbols;
        const SymbolDict &dict = _symbolDict ? *_symbolDict : noSymbols;
        for (const Json &item : *list)
            reports.push_back(ExecutionReport::from(item, dict, serverInfo.offsetMinutes));
    }
    if (_appHandler)
        _appHandler->onTradeHistory(request, reports);
}

// The changed rates are returned even when there is no listener, and an update that changes
// nothing is not announced.
std::vector<FundingRateItem> BasicBizHandler::applyFundingRateMsg(const Json &message)
{
    std::vector<FundingRateItem> changed = fundingRateStore.updateFromMsg(message);
    if (!changed.empty() && _appHandler)
        _appHandler->onFundingRate(changed);
    return changed;
}

void BasicBizHandler::_onCorpActionSchedReq(const Json &message)
{
    const CorpActionSchedule schedule = CorpActionSchedule::from(message);
    // Merged before the listener test, so the store stays complete without one. The result holds
    // just the rows that were new to the store.
    const std::vector<CorpActionSchedItem> added = corpActionStore.merge(schedule);
    if (!_appHandler)
        return;
    _appHandler->onPrintDbgMsg(QStringLiteral("CorpActionSchedReq reqId=%1: %2 row(s), %3 new, %4 held")
                                   .arg(schedule.reqId)
                                   .arg(schedule.items.size())
                                   .arg(added.size())
                                   .arg(corpActionStore.length()));
    _appHandler->onCorpActionSchedule(schedule, added);
}

void BasicBizHandler::_onCorpActionSplit(const Json &message)
{
    const CorpActionSchedule schedule = CorpActionSchedule::from(message);
    corpActionStore.merge(schedule);
    // Runs once per push and before the repeat check below, so a repeated push delivers its price
    // again while its bars stay untouched.
    _applySplitPostPrice(message);

    const QChar quote = QLatin1Char('"');
    for (const CorpActionSchedItem &item : schedule.items) {
        const QString symbol = normalizeSym(item.symbol);
        const bool isSplit = item.event == QLatin1String("split");
        // A 4-for-1 split gives 4.0 and a 1-for-10 reverse split 0.1. A ratio with a part below 1
        // falls back to 1.0, which the next test skips just like a true 1-for-1.
        const double factor = item.ratioNumerator >= 1 && item.ratioDenominator >= 1
            ? double(item.ratioNumerator) / double(item.ratioDenominator)
            : 1.0;
        if (!isSplit || symbol.isEmpty() || !(factor > 0) || factor == 1.0) {
            // The last argument marks the line as abnormal for an empty symbol or a bad factor; an
            // action that is merely not a split is logged as ordinary.
            if (_appHandler)
                _appHandler->onPrintDbgMsg(QStringLiteral("WARNING! CorpActionSplit skipped: isSplit=")
                                               + (isSplit ? QStringLiteral("true") : QStringLiteral("false"))
                                               + QStringLiteral(", sym=") + quote + symbol + quote
                                               + QStringLiteral(", factor=") + QString::number(factor)
                                               + QStringLiteral(", action=") + item.toString(),
                                           symbol.isEmpty() || !(factor > 0));
            continue;
        }
        // The server repeats split pushes; dividing the cached prices again on every repeat
        // would corrupt the history, so each action restates the bars once per sign-in.
        if (_appliedSplitKeys.contains(item.key())) {
            if (_appHandler)
                _appHandler->onPrintDbgMsg(QStringLiteral("CorpActionSplit(") + symbol
                                           + QStringLiteral(") already applied: ") + item.toString());
            continue;
        }
        // The key is stored before the bars are touched, and also when there is no bar engine;
        // restated is then 0 and a repeat will not try again.
        _appliedSplitKeys.insert(item.key());
        const int restated =
            _barEngine ? _barEngine->cache().applySplit(symbol, Clock::instance().nowMs(), factor) : 0;
        if (_appHandler) {
            _appHandler->onPrintDbgMsg(QStringLiteral("CorpActionSplit(") + symbol + QStringLiteral(") applied: ")
                                       + item.toString() + QStringLiteral(", ") + QString::number(restated)
                                       + QStringLiteral(" cached bar(s) restated"));
            _appHandler->onPrintDbgMsg(QStringLiteral("corporate action applied: ") + item.toString());
        }
        // Fired after the bars are restated, so subscribers that read the cache find the new
        // prices. Skipped and repeated actions do not get here.
        businessEventBus().fire(item);
    }
}

// Turns the post-split bid and ask into an ordinary level-1 quote and sends it down the usual
// market data path. Returns none, with nothing changed, when a part is missing or the symbol is
// unknown.
std::optional<MarketData> BasicBizHandler::_applySplitPostPrice(const Json &message)
{
    const auto price = message.find("price");
    const auto schedule = message.find("schedule");
    if (price == message.end() || !price->is_object() || schedule == message.end() || !schedule->is_object())
        return std::nullopt;
    const std::optional<double> postBid = records::optionalNumber(*price, "post_bid");
    const std::optional<double> postAsk = records::optionalNumber(*price, "post_ask");
    const QString symbol = getStr(*schedule, "s", QString());
    // Both sides must be present and positive; writing the test as !(x > 0) also turns away NaN.
    if (symbol.isEmpty() || !postBid || !postAsk || !(*postBid > 0) || !(*postAsk > 0) || !_symbolDict)
        return std::nullopt;

    // Built in the shape of a "Q" message so that MarketData::fromL1 can read it. The time starts
    // as UTC text; for a bridge it becomes seconds, where an offset of 180 minutes adds 10800.
    Json quoteMessage = {
        {"MT", "Q"},
        {"Q",
         {{"s", symbol.toStdString()},
          {"b", *postBid},
          {"a", *postAsk},
          {"t", Util::formatTime(Clock::instance().nowUtc(), true).toStdString()}}}};
    // Bridge quotes count whole seconds on the server's clock; a time text there would fail
    // the whole push and lose the split.
    if (mtVer() > 0)
        quoteMessage["Q"]["t"] = Clock::instance().nowMs() / 1000 + qint64(serverInfo.offsetMinutes) * 60;
    MarketData quote = MarketData::fromL1(quoteMessage, *_symbolDict, mtVer(), serverInfo.offsetMinutes);
    if (!quote.symbol)
        return std::nullopt;
    // The symbol takes the new prices before delivery, so listeners reading it agree with the
    // quote.
    quote.symbol->updateBidAsk(quote.firstBid(), quote.firstAsk());
    if (_mds)
        _mds->setLastQuoteTimeMs(quote.receiveTimeMs);
    // With false, _deliverMarketData does not feed the quote to the bar engine, whose cached bars
    // are at this point not yet restated for the split.
    _onMarketData(quote, false);
    return quote;
}

} // namespace mds
