/*
 * Applies execution reports, order rejects and server errors. A report is split into its parts,
 * each going to the _ams pool before the listener hears of that part. Errors are sorted by code
 * into a new login, a forced logout, a retry or a notice. Token errors share _lastTokErrorMs and
 * _boLoginInFlight, which decide between a plain login and a back-office sign-in. That sign-in is
 * a coroutine and may outlast this object, so it checks _alive after waiting.
 */
#include "ravlen_mds/business/basic_biz_handler.h"

#include "ravlen_mds/business/account_pools.h"
#include "ravlen_mds/business/execution_all_data.h"
#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/business/halvex_err_info.h"
#include "ravlen_mds/business/halvex_ord_rej_info.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/util/clock.h"

namespace mds {

namespace {

// A second token error within this time signs in to the back office instead of logging in again.
constexpr qint64 kTokErrorWindowMs = 15000;

// Gives a null string for a non-object, a missing key or a value that is not text, so callers may
// pass any message without a type error.
QString textAt(const Json &map, const char *key)
{
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Keeps a missing text apart from an empty one in the log.
QString orNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

} // namespace

void BasicBizHandler::_onWsExecRp(const Json &message)
{
    // Reports of other logins on a shared socket are not ours to apply.
    if (const auto login = message.find("Login"); login != message.end() && login->is_string()) {
        // A report that names no login is applied.
        if (QString::fromStdString(login->get<std::string>()) != _account)
            return;
    }
    static const SymbolDict noSymbols;
    const SymbolDict &dict = _symbolDict ? *_symbolDict : noSymbols;
    const ExecutionAllData all = ExecutionAllData::from(message, dict, serverInfo.offsetMinutes);
    // The listener gets the whole report before the pools change, so a pool read from this
    // callback still shows the earlier state.
    if (_appHandler)
        _appHandler->onExecutionData(all);

    // Reads the account's full list from the pool at the time of the call, so it must run after
    // the pool update it is meant to show. No pool or an unknown account gives an empty list.
    const auto ticketsOf = [this](const QString &account) {
        return _ams ? _ams->getAccountTickets(account).value_or(std::vector<Ticket>()) : std::vector<Ticket>();
    };

    // Carries the report's effect over to the order part: onOpenOrder announces a change if either
    // of the two made one.
    bool changed = false;
    QString ordUser;
    if (all.report) {
        ordUser = all.report->ordUser;
        if (_ams)
            changed = _ams->onExecutionReport(*all.report);
        // A rejected stop-loss or take-profit change was undone: the account's tickets are current again.
        if (all.report->execType == ExecType::Rejected && _ams && _ams->onTicketRestore(all.report->clOrdId)) {
            if (_appHandler)
                _appHandler->onTicket(ticketsOf(all.login), true);
        }
    }
    if (all.order) {
        // A copy, so that filling in a missing ordUser from the report leaves the parsed data as
        // it was.
        std::vector<Order> orders{*all.order};
        if (orders.front().ordUser.isEmpty())
            orders.front().ordUser = ordUser;
        const OrderChange result = _ams ? _ams->onOpenOrder(orders, false) : OrderChange{};
        if (_appHandler)
            _appHandler->onOpenOrder(orders, false, changed || result.ordChange, result.ticketModify);
        // The order changed tickets in the pool, so the account's full list is sent again.
        if (result.ticketModify && _appHandler)
            _appHandler->onTicket(ticketsOf(orders.front().account), true);
    }
    if (all.netTickets && _ams)
        _ams->onNetTicket(*all.netTickets);
    if (all.tickets) {
        if (_ams)
            _ams->onTicket(*all.tickets, false);
        if (_appHandler) {
            // Two calls on purpose: first the pushed tickets alone, flagged false, then the full
            // list from the pool, flagged true. The list covers the order's account, or whatever
            // getTicketInfo() returns when the report has no order.
            _appHandler->onTicket(*all.tickets, false);
            _appHandler->onTicket(all.order ? ticketsOf(all.order->account)
                                            : (_ams ? _ams->getTicketInfo() : std::vector<Ticket>()),
                                  true);
        }
    }
    if (all.positions) {
        if (_ams)
            _ams->onNetPosition(*all.positions, false);
        if (_appHandler)
            _appHandler->onNetPosition(*all.positions, false);
    }
    if (all.acctValue)
        _applyAcctValAndNotify(*all.acctValue);
}

// Undoes the ticket change that belongs to the refused request, reports the reject and returns the
// error to the caller. A missing "ErrInfo" is read as a null value.
HalvexErrInfo BasicBizHandler::_onWsOrdCxlRej(const Json &message)
{
    const auto errIt = message.find("ErrInfo");
    const HalvexErrInfo error = HalvexErrInfo::fromHalvex6OrdRej(errIt != message.end() ? *errIt : Json());
    std::optional<HalvexOrdRejInfo> rejInfo;
    if (const auto it = message.find("OrdCxlRej"); it != message.end() && !it->is_null())
        rejInfo = HalvexOrdRejInfo::from(*it);
    // The restore stands before the listener test, so the pool is put back even when nobody
    // listens.
    if (rejInfo && _ams && _ams->onTicketRestore(rejInfo->clOrdId) && _appHandler)
        _appHandler->onTicket(_ams->getAccountTickets(textAt(message, "Login")).value_or(std::vector<Ticket>()), true);
    // The pointer leads to a local and is valid only during the call; null means the message had
    // no reject details.
    if (_appHandler)
        _appHandler->onOrdRejectData(error, rejInfo ? &*rejInfo : nullptr);
    return error;
}

// Without an error there is nothing to report.
void BasicBizHandler::_onReject(const Json &message, const HalvexErrInfo *error)
{
    Q_UNUSED(message);
    // A reject of a message type the server does not support is silent.
    if (error && error->code != code(Halvex6ErrCode::unsupportedMsg) && _appHandler)
        _appHandler->onRejectData(*error);
}

// Logs the error, then acts on its code. The kind and the context tell where it came from, and
// importCert is only handed on with certificate errors.
void BasicBizHandler::dealWithErrInfo(const HalvexErrInfo &error, const Json &context, std::optional<bool> importCert,
                                      const QString &kind)
{
    // Code 0 is logged only for an order reject.
    if (error.code != 0 || error.kind == HalvexErrSubType::halvex6OrdRej)
        _log(QStringLiteral("WebSkt %1 received an ErrInfo(code:%2, hint:%3, des:%4.\r\n%5:%6")
                 .arg(name())
                 .arg(error.code)
                 .arg(orNull(error.hint), orNull(error.desc), kind,
                      QString::fromStdString(context.dump(-1, ' ', false, Json::error_handler_t::replace))),
             true);

    // No new login is started from here while the connection is down.
    const bool linkDown = _status == ConnectionStatus::disconnected;
    // A temporary block or a wrong password forces a logout only when it answers the re-login
    // request; elsewhere these codes are just logged.
    const bool fromReLogin = kind == QLatin1String("restData") && textAt(context, "reqFrom") == QLatin1String("re-login");
    switch (halvex6ErrCodeFrom(error.code)) {
    case Halvex6ErrCode::notReady:
    case Halvex6ErrCode::invalidSessTok:
        if (!linkDown && _api)
            _api->resetDataAndReLogin();
        break;
    case Halvex6ErrCode::wrongValueInMsg:
        // The order of the tests matters: _checkWhetherToLoginBO records the time and may start a
        // sign-in, so it must run only for a token error on a live link. When it returns true, the
        // plain login is left out.
        if (error.hint && *error.hint == QLatin1String("Tok") && !linkDown && !_checkWhetherToLoginBO() && _api)
            _api->resetDataAndReLogin();
        break;
    case Halvex6ErrCode::pwdIsChanged:
    case Halvex6ErrCode::userIsDeleted:
    case Halvex6ErrCode::acctIsDisabled:
        if (_appHandler)
            _appHandler->forceLogout(error);
        break;
    case Halvex6ErrCode::userTempBlocked:
    case Halvex6ErrCode::invalidBraskPwd:
        if (fromReLogin && _appHandler)
            _appHandler->forceLogout(error);
        break;
    case Halvex6ErrCode::E_SVR_DATA_NOT_READY:
        // Only a failed account request is retried; the listener is told in either case.
        if (error.hint && *error.hint == QLatin1String("GetAcctInfo"))
            _retryDailyRefreshAcctInfo(error);
        if (_appHandler)
            _appHandler->onServerDataNotReady(error, context);
        break;
    case Halvex6ErrCode::signatureRequired:
    case Halvex6ErrCode::certificateMissing:
    case Halvex6ErrCode::certificateInvalid:
    case Halvex6ErrCode::certificateExpired:
    case Halvex6ErrCode::signatureInvalid:
    case Halvex6ErrCode::signatureNotSupported: {
        Json ca;  // null unless the reply names its certificate authority
        if (const auto response = context.find("response"); response != context.end() && response->is_object()) {
            if (const auto info = response->find("ca_info"); info != response->end() && info->is_object())
                ca = *info;
        }
        if (_appHandler)
            _appHandler->onCertRejectData(error, importCert, ca);
        break;
    }
    default:
        break;
    }
}

// True when the back office takes over. After an error at 0 ms, one at 10000 ms is recent and goes
// there, while one at 15000 ms is not and gets a plain login. Each error restarts the window.
bool BasicBizHandler::_checkWhetherToLoginBO()
{
    const qint64 now = Clock::instance().nowMs();
    const bool recent = _lastTokErrorMs && now - *_lastTokErrorMs < kTokErrorWindowMs;
    _lastTokErrorMs = now;
    if (!recent)
        return false;
    // Further token errors during a sign-in return true without starting a second one.
    if (!_boLoginInFlight) {
        // Set before the call: the coroutine runs at once up to its first wait and may already
        // clear the flag before returning.
        _boLoginInFlight = true;
        _loginToBO();
    }
    return true;
}

QCoro::Task<> BasicBizHandler::_loginToBO()
{
    // A copy held by the coroutine, still readable if this object is destroyed during the wait. No
    // member may be touched after the wait until it is checked.
    const std::shared_ptr<bool> alive = _alive;
    bool ok = false;
    if (_appHandler) {
        try {
            // An exception leaves ok false and so counts as a failed sign-in.
            ok = co_await _appHandler->onLoginToBO();
        } catch (const std::exception &e) {
            if (*alive)
                _log(QStringLiteral("back-office sign-in failed: ") + QString::fromUtf8(e.what()), true);
        }
    }
    if (!*alive)
        co_return;
    _boLoginInFlight = false;
    // Success forgets the last token error, so the next one counts as a first. Failure, or having
    // no listener, falls back to a plain login.
    if (ok)
        _lastTokErrorMs.reset();
    else if (_api)
        _api->resetDataAndReLogin();
}

} // namespace mds
