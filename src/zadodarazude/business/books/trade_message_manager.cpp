/*
 * Keeps a list of trade messages per account, filled page by page from the trade history and live
 * by deposits and enclosed messages. A refresh asks either the trading service, whose reports come
 * back as an event, or the back office, whose HTTP body is parsed here. Both paths end in
 * _dealMessageData, which turns reports into rows, files them and tells the observers. Page counts
 * and reply sizes are kept under the same account keys and steer load-more. Call setup() before
 * refreshData(), which does nothing without the subscription.
 */
#include "business/books/trade_message_manager.h"

#include "business/books/dividend_message_model.h"
#include "business/books/execution_report_extend.h"
#include "business/books/trade_message_model.h"
#include "business/books/transact_message_model.h"
#include "bridge/business_events.h"
#include "foundation/languages/message_tables.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/toast_utils_desktop.h"
#include "ui/ui_utils.h"

#include <algorithm>

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/request_result.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/http_requester.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/read_error.h>
#include <ravlen_mds/util/util.h>

namespace {

// 30 × 86400 seconds: how far back a request reaches when no start date was picked.
constexpr qint64 kThirtyDaysSecs = 2592000;

// Runs a task nobody waits for. The task is passed to the lambda as a parameter, not captured, so
// it lives in the coroutine's own frame after the lambda object is gone.
void detachTask(QCoro::Task<> task)
{
    [](QCoro::Task<> running) -> QCoro::Task<> { co_await std::move(running); }(std::move(task));
}

} // namespace

TradeMessageEnvironment TradeMessageEnvironment::terminal()
{
    // Each getter reads its singleton when it is called, not here, so a manager built once follows
    // later changes of account, time zone and settings.
    TradeMessageEnvironment env;
    env.account = [] { return Session::instance().userInfo().account; };
    env.signInName = [] { return Session::instance().userInfo().defaultAccount; };
    env.offsetMinutes = [] { return AppUtils::instance().timezone(); };
    env.client = [] { return AppUtils::currentServiceClient(); };
    env.fromBackOffice = [] { return AppConfigs::instance().messagesFromBackOffice; };
    env.depositPopUp = [] { return SettingsDataManager::instance().depositWithdrawItem().onAppPopUp; };
    env.executionMode = [] { return Session::instance().executionMode(); };
    return env;
}

TradeMessageManager::TradeMessageManager(TradeMessageEnvironment environment, BulkMessageTexts bulkTexts)
    : _env(std::move(environment)),
      _bulkTexts(std::make_shared<const BulkMessageTexts>(std::move(bulkTexts))),
      _cancelToken(std::make_shared<mds::CancelToken>())
{
    // A back-office page asked for the account left behind is not waited for.
    _accountChanges = accountChangedEventBus().subscribe<QString>(this, [this](const QString &event) {
        // Other texts on this bus are ignored. The lists themselves stay; only back-office
        // requests in flight are cancelled, and the next one makes a fresh token.
        if (event == QLatin1String("accountChangedNotification"))
            _cancelRequest();
    });
}

TradeMessageManager::~TradeMessageManager()
{
    // A request in flight can outlive the manager; it holds its own token and a QPointer, and
    // returns without touching the manager.
    _cancelRequest();
}

void TradeMessageManager::setup()
{
    // A second call keeps the present subscription, so one event is never filed twice.
    if (_reportStream)
        return;
    _reportStream = mds::businessEventBus().subscribe<TradeHistoryEvent>(
        this, [this](const TradeHistoryEvent &event) { _dealMessageData(event.request, event.trdHis); });
}

void TradeMessageManager::unSubscribe()
{
    _reportStream.reset();
}

void TradeMessageManager::addObserver(const QObject *observer, Observer callback)
{
    // One callback per observer: adding it again replaces the earlier one and moves it to the end
    // of the calling order.
    removeObserver(observer);
    _observers.emplace_back(observer, std::move(callback));
}

void TradeMessageManager::removeObserver(const QObject *observer)
{
    std::erase_if(_observers, [observer](const auto &entry) { return entry.first == observer; });
}

void TradeMessageManager::_notify(bool ok)
{
    // A callback may add or remove observers; the ones present now are told.
    const auto observers = _observers;
    for (const auto &[observer, callback] : observers)
        if (observer && callback)
            callback(ok);
}

// Stores the range for later requests; nothing is asked here. The end is stretched to the last
// second of its local day, so 5 March 10:15 becomes 5 March 23:59:59, while the start is used as
// given.
void TradeMessageManager::setupDate(const QDateTime &end, const QDateTime &start)
{
    _start = start;
    _end = QDateTime(end.toLocalTime().date(), QTime(23, 59, 59));
}

// The request as the back office takes it. The reply carries such a block too, from which
// _dealBackOfficeBody reads the account and the offset.
Json TradeMessageManager::toMap(const mds::TradeHistoryRequest &request)
{
    Json accounts = Json::array();
    for (const QString &account : request.acctList)
        accounts.push_back(account.toStdString());
    return Json{{"startTime", mds::Util::formatTime(request.startTime, false).toStdString()},
                {"endTime", mds::Util::formatTime(request.endTime, false).toStdString()},
                {"fetchOffset", request.fetchOffset},
                {"fetchCnt", request.fetchCnt},
                {"acctList", accounts},
                {"sorting", request.sorting.toStdString()}};
}

// Builds the request for the next page; a fresh load first empties what is kept for the account.
// Offsets count from 1: if kPageSize were 50 and two pages were held, load-more would ask from 2 ×
// 50 + 1 = 101.
mds::TradeHistoryRequest TradeMessageManager::_prepareRequest(bool isLoadMore, const QString &account)
{
    if (!isLoadMore)
        clearData(account);
    const int page = pageCount(account);
    qint64 offset = isLoadMore ? qint64(page) * kPageSize + 1 : 1;
    // Load-more without a counted page is a first load. Rows that were only pushed live are
    // dropped, since the first page may bring them again.
    if (isLoadMore && page == 0) {
        clearData(account);
        offset = 1;
    }
    // Without picked dates the range runs from 30 days ago, at the current time of day, to the end
    // of today, both in local time.
    const QDateTime now = mds::Clock::instance().nowUtc().toLocalTime();
    mds::TradeHistoryRequest request;
    request.acctList = {account};
    request.startTime = _start.value_or(now.addSecs(-kThirtyDaysSecs));
    request.endTime = _end.value_or(QDateTime(now.date(), QTime(23, 59, 59)));
    request.fetchOffset = offset;
    request.fetchCnt = kPageSize;
    request.sorting = QStringLiteral("desc");
    return request;
}

// Picks the source by the setting as it is now. The account is also read now and handed over by
// value, so the request keeps naming it if the user switches accounts during the wait.
void TradeMessageManager::refreshData(bool isLoadMore)
{
    if (!_reportStream) {
        Log::d(QStringLiteral("TradeMessageManager---refreshData---_reportStream: null"));
        return;
    }
    if (_env.fromBackOffice())
        refreshBOData(isLoadMore);
    else
        detachTask(_refreshDataAction(isLoadMore, _env.account()));
}

// Needs no subscription when called directly, because the task itself reads the reply.
void TradeMessageManager::refreshBOData(bool isLoadMore)
{
    detachTask(_refreshBODataAction(isLoadMore, _env.account()));
}

// Only failures are reported from here. On success the reports arrive as a TradeHistoryEvent, and
// _dealMessageData files them and notifies.
QCoro::Task<> TradeMessageManager::_refreshDataAction(bool isLoadMore, QString account)
{
    const mds::TradeHistoryRequest request = _prepareRequest(isLoadMore, account);
    mds::RavlenClientBiz *biz = _env.client();
    if (!biz || !biz->api())
        co_return;
    // The manager may be destroyed while the query runs, so members are touched after co_await, in
    // the catch block too, only once this pointer has been tested.
    QPointer<TradeMessageManager> self(this);
    try {
        const mds::RequestResult result = co_await biz->api()->queryTradeHistory(request);
        if (!self)
            co_return;
        if (!result.ok) {
            Log::e(QStringLiteral("TradeMessageManager---refreshData---queryTradeHistory: ") + result.message);
            _notify(false);
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        Log::e(QStringLiteral("TradeMessageManager---refreshDataAction---error: "), QString::fromUtf8(error.what()));
        _notify(false);
    }
}

QCoro::Task<> TradeMessageManager::_refreshBODataAction(bool isLoadMore, QString account)
{
    const mds::TradeHistoryRequest request = _prepareRequest(isLoadMore, account);
    // With a token that is already cancelled, this request's own reply would be thrown away below.
    // Requests that overlap share the token and are cancelled together.
    if (!_cancelToken || _cancelToken->isCancelled())
        _cancelToken = std::make_shared<mds::CancelToken>();
    // The local copy is the token this request was sent with. When the reply comes, _cancelToken
    // may already be a newer one that is not cancelled.
    const std::shared_ptr<mds::CancelToken> token = _cancelToken;
    QB::Args args;
    args.cancelToken = token;
    args.params = Json{{"MT", "TradeHisReq"},
                       {"Tok", ""},
                       {"UserInfo", Json{{"login", account.toStdString()}}},
                       {"TradeHisReq", toMap(request)}};
    QPointer<TradeMessageManager> self(this);
    HttpReply reply;
    try {
        reply = co_await QB::post(QBUrl::getMsgHistory(), std::move(args));
    } catch (const std::exception &error) {
        // An error that follows a cancellation is dropped without a toast or a call to the
        // observers.
        if (self && !token->isCancelled())
            _failBackOffice(QString::fromUtf8(error.what()));
        co_return;
    }
    // Cancelled by clearAll or an account switch: the page belongs to nobody now.
    if (!self || token->isCancelled())
        co_return;
    _dealBackOfficeBody(reply.data);
}

// Reports a failed back-office page in the log, to the user and to the observers. The trading
// service's path logs and notifies but shows no toast.
void TradeMessageManager::_failBackOffice(const QString &error)
{
    Log::e(QStringLiteral("TradeMessageManager---refreshBODataAction---error: "), error);
    UIUtils::showToast(translate(QStringLiteral("request_failed")));
    _notify(false);
}

// Parses a reply and files its reports under the request block found in the body, not the one that
// was sent. True means the body could be read, not that rows were added: _dealMessageData still
// drops a page of another account.
bool TradeMessageManager::_dealBackOfficeBody(const Json &body)
{
    if (!body.is_object()) {
        UIUtils::showToast(translate(QStringLiteral("request_failed")));
        _notify(false);
        return false;
    }
    mds::TradeHistoryRequest request;
    std::vector<mds::ExecutionReport> reports;
    try {
        const auto found = body.find("TradeHisReq");
        if (found == body.end() || !found->is_object())
            throw mds::ReadError("TradeHisReq is missing");
        request = mds::TradeHistoryRequest::from(*found);
        // A missing or null list is a valid empty page: it is filed with size 0, which stops
        // load-more. Any other value that is not an array is an error.
        if (const auto list = body.find("ExecRpAry"); list != body.end() && !list->is_null()) {
            if (!list->is_array())
                throw mds::ReadError("ExecRpAry is not a list");
            mds::RavlenClientBiz *biz = _env.client();
            // Without a client the reports are still read, against a default-constructed
            // dictionary and with an offset of 0.
            static const mds::SymbolDict noSymbols;
            const mds::SymbolDict &dict = biz && biz->symbolDict() ? *biz->symbolDict() : noSymbols;
            const int offset = biz && biz->basicBiz() ? biz->basicBiz()->serverInfo.offsetMinutes : 0;
            reports.reserve(list->size());
            for (const Json &item : *list)
                reports.push_back(mds::ExecutionReport::from(item, dict, offset));
        }
    } catch (const std::exception &error) {
        // Read whole before anything is filed: a bad entry leaves the list as it was.
        _failBackOffice(QString::fromUtf8(error.what()));
        return false;
    }
    _dealMessageData(request, reports);
    return true;
}

// The one place where fetched pages enter the lists, for both sources. A page with offset 1
// replaces the account's list; later pages go to its end.
void TradeMessageManager::_dealMessageData(const mds::TradeHistoryRequest &request,
                                           const std::vector<mds::ExecutionReport> &reports)
{
    // Filed under the account the request named: a page that lands after an account switch is
    // another account's and is not shown to this one.
    const QString signedIn = _env.account();
    const QString account = request.acctList.isEmpty() ? signedIn : request.acctList.first();
    if (account.isEmpty() || account != signedIn)
        return;
    // Counts reports, not rows. Some reports give no row and some give two, so only this number
    // tells whether the server filled the page.
    _lastReplySizes[account] = int(reports.size());
    const std::vector<TradeMessagePtr> list = _messagesOf(reports);
    Messages &messages = listOf(account);
    int &pages = _pageCounts[account];
    if (request.fetchOffset == 1) {
        // Two fresh loads can be out at once (the sign-in's and the user's): counted as two pages,
        // the next load-more would skip the second page.
        messages.clear();
        pages = 0;
    }
    if (!list.empty())
        pages = std::max(pages, int((request.fetchOffset - 1) / kPageSize) + 1);
    messages.insert(messages.end(), list.begin(), list.end());
    _notify(true);
}

// The decimals defined for a currency's amounts. There are none without a client, with an AMS of
// another class or for an undefined currency, and callers hand that absence on to the message
// model.
std::optional<int> TradeMessageManager::decimalsOf(const QString &currency) const
{
    mds::RavlenClientBiz *biz = _env.client ? _env.client() : nullptr;
    auto *pools = biz ? dynamic_cast<ams::RavlenAMS *>(biz->ams()) : nullptr;
    if (!pools || !pools->assetDefinitionManager())
        return std::nullopt;
    if (const ams::AssetDefinition *definition = pools->assetDefinitionManager()->getAssetDefinitionByCCY(currency))
        return definition->qtyDecimal;
    return std::nullopt;
}

// Copies a report into the fields of a row. With ownRow, for the report itself, a zero quantity
// falls back to the original quantity and an empty order id to clOrdId. Rows that _messagesOf
// builds from parts of a report pass false, so their values are taken as they stand.
TradeMessagePtr TradeMessageManager::messageOf(const mds::ExecutionReport &report, TradeEventType event,
                                               bool ownRow) const
{
    const ExecutionReportExtend extend(report, _env.executionMode());
    const bool buy = extend.displaySide() == mds::OrderSide::buy;
    TradeMessageModel::Fields f;
    f.rawText = extend.lastMsg();
    f.sideWord = extend._dealt() ? (buy ? QStringLiteral("Bought") : QStringLiteral("Sold"))
                                 : (buy ? QStringLiteral("Buy") : QStringLiteral("Sell"));
    f.displaySide = extend.displaySide();
    f.quantity = ownRow && report.ordQty == 0 ? report.origOrdQty : report.ordQty;
    f.fullId = extend.fullId();
    f.symbol = report.symbol;
    const QString hint = report.errInfo.hint.value_or(QString());
    // The hint wins over the description; an empty hint counts as missing.
    f.errorText = !hint.isEmpty() ? std::optional<QString>(hint) : report.errInfo.desc;
    f.event = event;
    // Shifts the UTC time by the offset and prints it as it is, so the computer's own zone plays
    // no part: 22:30 UTC with an offset of 120 minutes shows as 00:30 of the next day.
    f.timeText = report.time.toUTC()
                     .addSecs(qint64(_env.offsetMinutes()) * 60)
                     .toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
    f.ticketId = report.tktId;
    f.orderId = ownRow && report.ordId.isEmpty() ? report.clOrdId : report.ordId;
    f.orderType = report.ordType;
    f.reportActionType = report.actionType;
    f.tag = report.tagType;
    return std::make_shared<TradeMessageModel>(std::move(f));
}

// Turns each report into no row, one or two, keeping the order of the reports. An enclosed message
// is looked for first, then a deposit or withdrawal, then a dividend; the first match wins and
// skips the include test further down.
std::vector<TradeMessagePtr> TradeMessageManager::_messagesOf(const std::vector<mds::ExecutionReport> &reports) const
{
    std::vector<TradeMessagePtr> list;
    const int offset = _env.offsetMinutes();
    const mds::ExecutionMode mode = _env.executionMode();
    for (const mds::ExecutionReport &source : reports) {
        if (source.enclosedMsg) {
            list.push_back(std::make_shared<EnclosedMessageModel>(EnclosedMsgModel{*source.enclosedMsg}, offset,
                                                                  _bulkTexts));
            continue;
        }
        if (source.depositOrWithdrawal) {
            bool ok = false;
            double amount = source.depositOrWithdrawal->amount.toDouble(&ok);
            if (!ok)
                amount = 0;
            const QString &currency = source.depositOrWithdrawal->ccy;
            list.push_back(std::make_shared<TransactMessageModel>(amount, currency, source.settDate,
                                                                  decimalsOf(currency)));
            continue;
        }
        if (source.dividend) {
            list.push_back(std::make_shared<DividendMessageModel>(*source.dividend, source.settDate, source.symbol));
            continue;
        }
        // Tested on the report as it came, before the order fields are changed below. An excluded
        // report gives no extra rows either.
        if (!ExecutionReportExtend(source, mode).tradeInfoTuple().include)
            continue;
        // A copy to change. The source must stay untouched, because both extra rows are built from
        // its original values.
        mds::ExecutionReport report = source;
        const bool onTicket = report.actionType == mds::ActionType::ticket;
        if (report.replaceOrderRef && report.execType == mds::ExecType::Rejected && !onTicket
            && report.comment == QLatin1String("Reject Cancel") && report.refEvent == QLatin1String("Replace")) {
            // The report speaks of the original order from here on; the rejected replacement
            // gets its own row, listed first.
            report.px = source.origPx;
            report.px2 = source.origPx2;
            report.sl = source.origSl;
            report.tp = source.origTp;
            report.ordQty = source.origOrdQty;
            report.ordType = source.origOrdType;
            report.side = source.origSide;
            report.tif = source.origTif;
            // If the original order was for 100 and the refused replacement for 200, this row
            // shows 200 and the report's own row, which follows, shows 100.
            const mds::ExecReportOrder &ref = *source.replaceOrderRef;
            mds::ExecutionReport rejected;
            rejected.comment = QStringLiteral("Reject Enter");
            rejected.refEvent = QStringLiteral("Replace");
            rejected.execTypeText = QStringLiteral("8");
            rejected.px = ref.px;
            rejected.px2 = ref.px2;
            rejected.sl = ref.sl;
            rejected.tp = ref.tp;
            rejected.ordType = ref.ordType;
            rejected.side = ref.side;
            rejected.ordQty = ref.ordQty;
            rejected.tif = ref.tif;
            rejected.actionType = mds::ActionType::order;
            rejected.symbol = source.symbol;
            rejected.symbolCode = source.symbolCode;
            rejected.account = source.account;
            rejected.time = source.time;
            rejected.execDst = source.execDst;
            rejected.mmid = source.mmid;
            rejected.execType = source.execType;
            rejected.ordId = source.origClOrdId;
            rejected.tktId = source.tktId;
            rejected.origSl = ref.sl;
            rejected.origTp = ref.tp;
            rejected.origPx = ref.px;
            rejected.origPx2 = ref.px2;
            rejected.errInfo = source.errInfo;
            rejected.replaceOrderRef = source.replaceOrderRef;
            // The event is worked out from the built report, not from the source, so its fields
            // must be filled before this line.
            list.push_back(messageOf(rejected, ExecutionReportExtend(rejected, mode).tradeInfoTuple().event, false));
        }
        list.push_back(messageOf(report, ExecutionReportExtend(report, mode).tradeInfoTuple().event, true));
        // A "Replace" report gets a second row after its own, a cancel of the order it replaced,
        // built from the orig fields. The branch above needs the comment "Reject Cancel" and this
        // one "Replace", so a report never gives three rows.
        if (!onTicket && source.origOrderRef && source.execTypeText == QLatin1String("5")
            && source.comment == QLatin1String("Replace")) {
            mds::ExecutionReport cancelled;
            cancelled.comment = QStringLiteral("Cancel");
            cancelled.execTypeText = QStringLiteral("6");
            cancelled.execType = mds::ExecType::PendingCancel;
            cancelled.px = source.origPx;
            cancelled.px2 = source.origPx2;
            cancelled.sl = source.origSl;
            cancelled.tp = source.origTp;
            cancelled.ordType = source.origOrdType;
            cancelled.side = source.origSide;
            cancelled.ordQty = source.origOrdQty;
            cancelled.tif = source.origTif;
            cancelled.actionType = mds::ActionType::order;
            cancelled.symbol = source.symbol;
            cancelled.symbolCode = source.symbolCode;
            cancelled.account = source.account;
            cancelled.time = source.time;
            cancelled.execDst = source.execDst;
            cancelled.mmid = source.mmid;
            // The row carries the earlier order's id, while clOrdId holds the id from the report.
            // As messageOf is called with ownRow false, clOrdId never stands in for an empty order
            // id here.
            cancelled.ordId = source.origClOrdId;
            cancelled.origClOrdId = source.origClOrdId;
            cancelled.clOrdId = source.ordId;
            cancelled.tktId = source.tktId;
            cancelled.origSl = source.origSl;
            cancelled.origTp = source.origTp;
            list.push_back(messageOf(cancelled, ExecutionReportExtend(cancelled, mode).tradeInfoTuple().event, false));
        }
    }
    return list;
}

// Creates an empty list the first time an account is named. Reading goes through getMessages,
// which adds no entry.
TradeMessageManager::Messages &TradeMessageManager::listOf(const QString &account)
{
    return _messages[account];
}

// Appends to the signed-in account's list. The page count and the last reply size stay as they
// are, so the offset of the next load-more does not move.
void TradeMessageManager::addAll(const std::vector<TradeMessagePtr> &list)
{
    Messages &messages = listOf(_env.account());
    messages.insert(messages.end(), list.begin(), list.end());
    _notify(true);
}

// Swaps the signed-in account's rows for the given ones; like addAll, it leaves the paging figures
// alone.
void TradeMessageManager::reset(const std::vector<TradeMessagePtr> &list)
{
    Messages &messages = listOf(_env.account());
    messages.assign(list.begin(), list.end());
    _notify(true);
}

// Puts a live message ahead of the fetched ones, which are requested in descending order. Without
// a login it goes to the signed-in account.
void TradeMessageManager::push(TradeMessagePtr message, const std::optional<QString> &login)
{
    listOf(login ? *login : _env.account()).push_front(std::move(message));
    _notify(true);
}

void TradeMessageManager::pushAll(const std::vector<TradeMessagePtr> &list, const std::optional<QString> &login)
{
    Messages &messages = listOf(login ? *login : _env.account());
    // Inserting the block at once keeps its order: {a, b} put before {c} gives a, b, c, where
    // pushing one by one would give b, a, c.
    messages.insert(messages.begin(), list.begin(), list.end());
    _notify(true);
}

// Returns the live list, not a copy: later pages and pushes change it, and clearing the account
// destroys it, so a caller should not hold the reference across a refresh. An unknown account
// shares one empty list.
const TradeMessageManager::Messages &TradeMessageManager::getMessages(const QString &account) const
{
    static const Messages none;
    const auto found = _messages.find(account);
    return found == _messages.end() ? none : found->second;
}

// True when the last reply was a full page. It is false before the first reply and again after
// clearData, so a fresh load under way does not invite a load-more.
bool TradeMessageManager::canRequestMore(const QString &account) const
{
    const auto found = _lastReplySizes.find(account);
    return found != _lastReplySizes.end() && found->second >= kPageSize;
}

int TradeMessageManager::pageCount(const QString &account) const
{
    const auto found = _pageCounts.find(account);
    return found == _pageCounts.end() ? 0 : found->second;
}

// No value means that no reply is on record, as distinct from 0 for an empty page.
std::optional<int> TradeMessageManager::lastReplySize(const QString &account) const
{
    const auto found = _lastReplySizes.find(account);
    if (found == _lastReplySizes.end())
        return std::nullopt;
    return found->second;
}

// Drops the list, the page count and the reply size together; a page count left behind would make
// the next load-more skip pages. Without an account everything is dropped. Observers are not told.
void TradeMessageManager::clearData(const std::optional<QString> &account)
{
    if (!account) {
        _messages.clear();
        _pageCounts.clear();
        _lastReplySizes.clear();
        return;
    }
    _messages.erase(*account);
    _pageCounts.erase(*account);
    _lastReplySizes.erase(*account);
}

void TradeMessageManager::_cancelRequest()
{
    if (_cancelToken && !_cancelToken->isCancelled())
        _cancelToken->cancel();
}

// Back to the state before setup(). A back-office reply still under way is ignored through its
// token, a trading-service one because its event no longer has a subscriber. The observers are
// dropped without a last call and must be added again.
void TradeMessageManager::clearAll()
{
    _cancelRequest();
    unSubscribe();
    clearData();
    _observers.clear();
}

// Handles a deposit or withdrawal notice; any kind but 1 is ignored.
void TradeMessageManager::dealDepositedWithdrawn(const QString &currency, const QString &txTime,
                                                 const QString &account, int kind, double amount)
{
    if (kind != 1)
        return;
    auto model = std::make_shared<TransactMessageModel>(amount, currency, txTime, decimalsOf(currency));
    const QString signedIn = _env.account();
    // The pop-up is for the signed-in account only and needs the setting. It comes before the push
    // because the push moves the model away.
    if (!signedIn.isEmpty() && account == signedIn && _env.depositPopUp())
        ToastUtilsDesktop::show(tradeEventTypeLabel(model->tradeEventType()) + QLatin1Char(' ') + model->message());
    // The row is also accepted for the sign-in's default account. An empty account name is refused
    // first, since it would equal an empty signed-in name.
    if (!account.isEmpty() && (account == signedIn || account == _env.signInName()))
        push(std::move(model));
}

// Files a live enclosed message under the given login, with the time offset in force on arrival.
// The bulk texts are shared by all such messages, not copied for each.
void TradeMessageManager::pushEnclosed(const EnclosedMsgModel &model, const QString &login)
{
    push(std::make_shared<EnclosedMessageModel>(model, _env.offsetMinutes(), _bulkTexts), login);
}
