/*
 * Builds the JSON request texts for quotes, news, charts, symbols, orders and account data and
 * passes them to _postRequest, whose result goes back to the awaiting caller. Level-2
 * subscriptions take a longer path: subscribeMarketData counts users, _subscribeL2 joins or queues
 * a request, and settleL2 runs _sendL2Subscription and wakes everyone waiting. They share the
 * entries of _l2States, each tied to one generation, token and dial stamp, so an entry must be
 * checked again after every suspension.
 */
#include "ravlen_mds/business/halvex_client_api.h"

#include "ravlen_mds/business/basic_biz_handler.h"
#include "ravlen_mds/business/chart/chart_request.h"
#include "ravlen_mds/business/json_literal.h"
#include "ravlen_mds/business/market_data_service.h"
#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/trade_history_request.h"
#include "ravlen_mds/util/clock.h"

#include <coroutine>

namespace mds {

namespace {

// Each value goes to getFingerprint in one request method below. The text that comes back is
// placed in "fpi" without quoting, so it has to be valid JSON by itself.
constexpr int kChartBarUpdateSite = 831;
constexpr int kChartHistorySite = 820;
constexpr int kSymbolListSite = 624;
constexpr int kOpenOrdersSite = 763;
constexpr int kNetPositionSite = 756;
constexpr int kTicketsSite = 782;
constexpr int kTradeHistorySite = 812;
constexpr int kAccountInfoSite = 595;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Batch requests pass quote type 1 and level-2 requests pass 2. Subscribing A and B with type 1
// gives "sym":["A","B"], "sub_type":1 and "quote_type":1; unsubscribing changes only "sub_type",
// to 2.
QString quoteRequestText(const QStringList &symbols, bool toUnsubscribe, int quoteType, const QString &token)
{
    QString names;
    for (const QString &name : symbols) {
        // Testing the joined text works as a first-item check because jsonQuoted returns at least
        // the two quotes, even for an empty name.
        if (!names.isEmpty())
            names += QLatin1Char(',');
        names += jsonQuoted(name);
    }
    // The four values go in through one arg call, which replaces all markers in a single pass.
    // With chained calls, a symbol containing "%2" would have that part replaced by a later value.
    return QStringLiteral("{\"MT\":\"QReq\",\"QReq\":{\"sym\":[%1],\"sub_type\":%2,\"quote_type\":%3},\"Tok\":%4}")
        .arg(names, QString::number(toUnsubscribe ? 2 : 1), QString::number(quoteType), jsonQuoted(token));
}

// The text starts with a comma, so it must follow another member of the object being built.
QString userInfoField(const QString &account)
{
    return QStringLiteral(",\"UserInfo\":{\"login\":") + jsonQuoted(account) + QLatin1Char('}');
}

} // namespace

// A level-2 request in flight that later callers in the same direction join.
struct HalvexClientAPI::_L2Pending : std::enable_shared_from_this<_L2Pending>
{
    bool done = false;
    RequestResult result;
    // Coroutines suspended in wait(), resumed in the order in which they arrived.
    std::vector<std::coroutine_handle<>> waiters;

    // The shared pointer keeps the pending request alive while a waiter is suspended, even after
    // settleL2 has freed the state's slot. Each waiter gets its own copy of the result.
    struct Awaiter {
        std::shared_ptr<_L2Pending> pending;
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> handle) { pending->waiters.push_back(handle); }
        RequestResult await_resume() const { return pending->result; }
    };
    Awaiter wait() { return Awaiter{shared_from_this()}; }
    // Resumes the waiters directly, inside this call. The result and done must be set first, since
    // a resumed waiter reads the result at once and a later wait() must pass without suspending.
    void complete(RequestResult value)
    {
        result = std::move(value);
        done = true;
        // The list is moved out before the loop, so code run by a resumed waiter cannot change the
        // container being walked.
        for (const auto handle : std::exchange(waiters, {}))
            handle.resume();
    }
};

// What is known about one symbol's level-2 subscription under one generation, token and dial
// stamp. When any of the three changes, _subscribeL2 puts a new state in the map instead of
// updating this one, and requests still holding the old one see that it is no longer current.
struct HalvexClientAPI::_L2SubscriptionState
{
    std::optional<MarketDataService::L2Token> generation;  // none for a symbol outside the list
    QString token;
    QString dialStamp;
    // True only after a subscribe request succeeded while this state was still current.
    bool subscribed = false;
    std::shared_ptr<_L2Pending> pending;
    // Direction of the pending request; set and reset together with it.
    std::optional<bool> pendingUnsubscribe;
};

QString HalvexClientAPI::_tokenField() const
{
    return QStringLiteral(",\"Tok\":") + jsonQuoted(_loginInfo.token);
}

// Sends all symbols in one request and leaves the level-2 states and subscription counts alone.
// The list is taken by value so that the coroutine owns it across the suspension.
QCoro::Task<RequestResult> HalvexClientAPI::subscribeMarketDataBatchRequest(QStringList symbols, bool toUnsubscribe)
{
    if (symbols.isEmpty())
        co_return RequestResult{false, QStringLiteral("Symbols is empty"), Json::object()};
    co_return co_await _postRequest(quoteRequestText(symbols, toUnsubscribe, 1, _loginInfo.token));
}

void HalvexClientAPI::reSubscribeSym()
{
    if (!_symDict)
        return;
    QStringList codes;
    for (const SymbolPtr &symbol : _symDict->allSymbols())
        codes << symbol->code;
    if (codes.isEmpty())
        return;
    // A QCoro task starts when it is called and runs on after its handle is dropped, so the
    // request still goes out.
    subscribeMarketDataBatchRequest(codes);  // its result is not awaited
}

// Counts level-2 users per symbol so that only the last one to leave causes an unsubscribe
// request. With two users, the first unsubscribe brings the count to 1 and returns success without
// sending; the second brings it to 0 and goes on to _subscribeL2. Without _mds the count is 0, so
// every unsubscribe goes on.
QCoro::Task<RequestResult> HalvexClientAPI::subscribeMarketData(std::shared_ptr<Symbol> symbol, bool toUnsubscribe)
{
    if (!symbol || symbol->code.trimmed().isEmpty())
        co_return RequestResult{false, QStringLiteral("Symbol name is empty"), Json::object()};
    const int count = _mds ? _mds->updateSubscriptionCnt(*symbol, MarketDataType::L2, toUnsubscribe ? -1 : 1) : 0;
    if (toUnsubscribe && count >= 1)
        co_return RequestResult{true, QStringLiteral("There are still %1 subscriptions for L2").arg(count),
                                Json::object()};
    co_return co_await _subscribeL2(std::move(symbol), toUnsubscribe);
}

// Tells whether a request may still act on this state. The map must hold this very object, not
// just an equal one, its three stamps must match the present ones, and the connection must be
// logged in. Both _sendL2Subscription checks rely on it.
bool HalvexClientAPI::_l2StateCurrent(const Symbol &symbol, const std::shared_ptr<_L2SubscriptionState> &state) const
{
    const auto it = _l2States.find(symbol.code);
    if (it == _l2States.end() || it->second != state)
        return false;
    const std::optional<MarketDataService::L2Token> generation =
        _mds ? _mds->l2Token(symbol) : std::optional<MarketDataService::L2Token>();
    // A missing _comm or _mds is read here just as in _subscribeL2, so the stored and present
    // values stay comparable.
    return state->generation == generation && state->token == _loginInfo.token
           && state->dialStamp == (_comm ? _comm->dialStamp() : QString()) && _basicBiz && !_basicBiz->stopped()
           && _basicBiz->status() == ConnectionStatus::loginDone;
}

namespace {

// Completes the joinable result when the request ends and frees the state's slot if it still
// holds this request.
template <class State, class Pending>
QCoro::Task<> settleL2(QCoro::Task<RequestResult> request, std::shared_ptr<Pending> pending,
                       std::shared_ptr<State> state)
{
    RequestResult result;
    // An exception becomes a failed result. If it escaped, complete would not run and the waiters
    // would stay suspended.
    try {
        result = co_await std::move(request);
    } catch (const std::exception &e) {
        result = RequestResult{false, QString::fromUtf8(e.what()), Json::object()};
    }
    // A request in the other direction may have taken the slot in the meantime; its entry must
    // stay. The slot is freed before complete, so a waiter that subscribes again as it resumes
    // does not join this finished request.
    if (state->pending == pending) {
        state->pending.reset();
        state->pendingUnsubscribe.reset();
    }
    pending->complete(std::move(result));
}

} // namespace

// Keeps level-2 requests for one symbol in order. While a subscribe is in flight, a second
// subscribe joins it, whereas an unsubscribe queues behind it and becomes the pending request; a
// further subscribe then queues behind that unsubscribe.
QCoro::Task<RequestResult> HalvexClientAPI::_subscribeL2(std::shared_ptr<Symbol> symbol, bool toUnsubscribe)
{
    const QString name = symbol->code;
    const std::optional<MarketDataService::L2Token> generation =
        _mds ? _mds->l2Token(*symbol) : std::optional<MarketDataService::L2Token>();
    const QString dialStamp = _comm ? _comm->dialStamp() : QString();
    // This is a reference into the map, so it is used only up to the first suspension; the shared
    // pointer copied below carries the state from there.
    std::shared_ptr<_L2SubscriptionState> &slot = _l2States[name];
    if (!slot || slot->generation != generation || slot->token != _loginInfo.token || slot->dialStamp != dialStamp) {
        slot = std::make_shared<_L2SubscriptionState>();
        slot->generation = generation;
        slot->token = _loginInfo.token;
        slot->dialStamp = dialStamp;
    }
    const std::shared_ptr<_L2SubscriptionState> state = slot;

    // The pending pointer is copied because settleL2 resets the state's own one before the waiters
    // resume.
    if (state->pending && state->pendingUnsubscribe == toUnsubscribe) {
        const std::shared_ptr<_L2Pending> joined = state->pending;
        co_return co_await joined->wait();
    }
    // A subscribe is answered locally only if nothing is pending; a queued unsubscribe would make
    // the flag out of date.
    if (!state->pending && !toUnsubscribe && state->subscribed && _l2StateCurrent(*symbol, state))
        co_return RequestResult{true, QStringLiteral("L2 for %1 is already subscribed").arg(symbol->fullName()),
                                Json::object()};

    const std::shared_ptr<_L2Pending> before = state->pending;
    auto pending = std::make_shared<_L2Pending>();
    // The slot is filled before settleL2 is called, because the tasks start at once and may finish
    // without suspending; settleL2 then has to find its own request here to free it.
    state->pending = pending;
    state->pendingUnsubscribe = toUnsubscribe;
    settleL2(_sendL2Subscription(symbol, state, before, toUnsubscribe), pending, state);
    // The task from settleL2 is dropped, and the first caller gets its result through the pending
    // object like those who join later.
    co_return co_await pending->wait();
}

QCoro::Task<RequestResult> HalvexClientAPI::_sendL2Subscription(std::shared_ptr<Symbol> symbol,
                                                                std::shared_ptr<_L2SubscriptionState> state,
                                                                std::shared_ptr<_L2Pending> before, bool toUnsubscribe)
{
    // A copy of the shared flag can be read after a suspension without touching this object, so it
    // is tested before any member is used.
    const std::shared_ptr<bool> alive = _alive;
    if (before)
        co_await before->wait();  // its outcome does not matter, only its order
    if (!*alive)
        co_return RequestResult{false, QStringLiteral("The user has logged out."), Json::object()};
    // Waiting for the earlier request may have taken long enough for the login or connection to
    // change, so the state is checked before sending.
    if (!_l2StateCurrent(*symbol, state))
        co_return RequestResult{false, QStringLiteral("L2 subscription state changed before the request could be sent."),
                                Json::object()};
    // Cleared before sending, so a failed request or an exception leaves the symbol unsubscribed
    // here and the next subscribe sends a new request.
    state->subscribed = false;
    const QStringList names(symbol->code);
    const QString text = quoteRequestText(names, toUnsubscribe, 2, state->token);
    const RequestResult result = co_await _postRequest(text);
    // The plain result is returned at this point because the check below reads members of this
    // object.
    if (!*alive)
        co_return result;
    if (!_l2StateCurrent(*symbol, state))
        co_return RequestResult{false, QStringLiteral("L2 subscription state changed while the request was pending."),
                                Json::object()};
    // After an unsubscribe the flag is false whatever the server answered, so a later subscribe is
    // sent and not answered locally.
    state->subscribed = toUnsubscribe ? false : result.ok;
    co_return result;
}

QCoro::Task<RequestResult> HalvexClientAPI::subscribeChartBarUpdate(QString symbol, bool subscribe)
{
    const QString text = QStringLiteral("{\"MT\":\"SubscribeChartBarUpdate\"") + _tokenField()
                         + QStringLiteral(",\"symbol\":") + jsonQuoted(symbol) + QStringLiteral(",\"subscribe\":")
                         + boolText(subscribe) + QStringLiteral(",\"fpi\":") + getFingerprint(kChartBarUpdateSite)
                         + QLatin1Char('}');
    co_return co_await _postRequest(text);
}

QCoro::Task<RequestResult> HalvexClientAPI::subscribeNews()
{
    co_return co_await _postRequest(QStringLiteral("{\"MT\":\"SubsNews\"") + _tokenField()
                                    + QStringLiteral(",\"Subscribe\":true}"));
}

QCoro::Task<RequestResult> HalvexClientAPI::subscribeEconomicCalendar()
{
    // Unlike the news subscription, which uses the default options, this request turns the socket
    // route off.
    PostOptions options;
    options.viaSocket = false;
    co_return co_await _postRequest(QStringLiteral("{\"MT\":\"SubsCalendar\"") + _tokenField()
                                        + QStringLiteral(",\"Subscribe\":true}"),
                                    options);
}

// A missing start time and an empty one both send an empty "query_param" map. The request id is
// the clock's millisecond value, written as a bare number.
QCoro::Task<RequestResult> HalvexClientAPI::corpActionSchedReq(std::optional<QString> startTime)
{
    const QString query = startTime && !startTime->isEmpty()
                              ? QStringLiteral("{\"start_time\":") + jsonQuoted(*startTime) + QLatin1Char('}')
                              : QStringLiteral("{}");
    co_return co_await _postRequest(QStringLiteral("{\"MT\":\"CorpActionSchedReq\"") + _tokenField()
                                    + QStringLiteral(",\"reqId\":") + QString::number(Clock::instance().nowMs())
                                    + QStringLiteral(",\"query_param\":") + query + QLatin1Char('}'));
}

QCoro::Task<RequestResult> HalvexClientAPI::changePricingDomain(QString domain)
{
    const QString login = _loginInfo.login;
    // The domain is checked against the account's list before anything is sent; without _basicBiz
    // every domain is refused.
    if (!_basicBiz || !_basicBiz->getAvailableDomainsForAccount(login).contains(domain))
        co_return RequestResult{
            false, QStringLiteral("Permission violation, user %1 does not allowed to access domain %2").arg(login, domain),
            Json::object()};
    co_return co_await _postRequest(QStringLiteral("{\"MT\":\"SubscribeToDomain\"") + _tokenField()
                                    + QStringLiteral(",\"domain\":") + jsonQuoted(domain) + QLatin1Char('}'));
}

// The chart request's own text is inserted unquoted, so its toString must return a complete JSON
// value.
QCoro::Task<RequestResult> HalvexClientAPI::queryChart(ChartRequest request, bool printRestLog, QString frm,
                                                       bool loadMore)
{
    Q_UNUSED(loadMore);  // only the MetaTrader form pages back
    PostOptions options;
    options.printRestLog = printRestLog;
    options.frm = frm + QStringLiteral(", RavlenMode-ChartHisReq");
    co_return co_await _postRequest(QStringLiteral("{\"MT\":\"ChartHisReq\"") + _tokenField()
                                        + QStringLiteral(",\"ChartHisReq\":") + request.toString()
                                        + QStringLiteral(",\"fpi\":") + getFingerprint(kChartHistorySite)
                                        + QLatin1Char('}'),
                                    options);
}

QCoro::Task<RequestResult> HalvexClientAPI::querySymbolList(QString frm)
{
    // Recorded before the post, so the request counts even if it fails.
    if (_basicBiz)
        _basicBiz->recordSymbolListRequest();
    PostOptions options;
    options.frm = frm;
    options.printRestLog = true;
    co_return co_await _postRequest(QStringLiteral("{\"MT\":\"SymListReq\"") + _tokenField()
                                        + QStringLiteral(",\"fpi\":") + getFingerprint(kSymbolListSite)
                                        + QLatin1Char('}'),
                                    options);
}

QCoro::Task<RequestResult> HalvexClientAPI::queryOpenOrders(QString account)
{
    co_return co_await _postRequest(QStringLiteral("{\"MT\":\"OpenOrdReq\"") + _tokenField() + userInfoField(account)
                                    + QStringLiteral(",\"fpi\":") + getFingerprint(kOpenOrdersSite)
                                    + QLatin1Char('}'));
}

QCoro::Task<RequestResult> HalvexClientAPI::queryNetPosition(QString account)
{
    co_return co_await _postRequest(QStringLiteral("{\"MT\":\"NetPosReq\"") + _tokenField() + userInfoField(account)
                                    + QStringLiteral(",\"fpi\":") + getFingerprint(kNetPositionSite)
                                    + QLatin1Char('}'));
}

// The server date is the end of a range whose start is fixed at 1970/01/01.
QCoro::Task<RequestResult> HalvexClientAPI::queryTickets(QString account, QString serverDate)
{
    co_return co_await _postRequest(
        QStringLiteral("{\"MT\":\"GetTickets\"") + _tokenField() + userInfoField(account)
        + QStringLiteral(",\"GetTickets\":{\"inclOp\":true,\"inclCls\":false,\"clsFrom\":\"1970/01/01\",\"clsTo\":")
        + jsonQuoted(serverDate) + QStringLiteral("},\"fpi\":") + getFingerprint(kTicketsSite) + QLatin1Char('}'));
}

// The account is the login of the current session, whereas the order, position and ticket queries
// take it from the caller.
QCoro::Task<RequestResult> HalvexClientAPI::queryTradeHistory(TradeHistoryRequest request)
{
    co_return co_await _postRequest(QStringLiteral("{\"MT\":\"TradeHisReq\"") + _tokenField()
                                    + userInfoField(_loginInfo.login) + QStringLiteral(",\"TradeHisReq\":")
                                    + request.toString() + QStringLiteral(",\"fpi\":")
                                    + getFingerprint(kTradeHistorySite) + QLatin1Char('}'));
}

QCoro::Task<RequestResult> HalvexClientAPI::queryAccountInfo(QString account)
{
    // Cleared before the request is posted, so the flag is already false while the answer is
    // awaited.
    if (_basicBiz)
        _basicBiz->setAcctInfoSettled(false);
    co_return co_await _postRequest(QStringLiteral("{\"read_profile_from_bo_tbl\":true,\"MT\":\"GetAcctInfo\"")
                                    + _tokenField() + userInfoField(account) + QStringLiteral(",\"fpi\":")
                                    + getFingerprint(kAccountInfoSite) + QLatin1Char('}'));
}

} // namespace mds
