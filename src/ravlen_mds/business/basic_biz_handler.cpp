#include "ravlen_mds/business/basic_biz_handler.h"

#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/business/halvex_err_info.h"
#include "ravlen_mds/communication/halvex_client_comm.h"

#include <QHash>

#include <stdexcept>

namespace mds {

BasicBizHandler::BasicBizHandler(AccountPools *ams, BizMsgHandler *appHandler, bool accountReady,
                                 MarketDataService *mds, int quoteThrottleMs, Statistics *statistics,
                                 SymbolDict *symbolDict)
    : _ams(ams), _appHandler(appHandler), _accountReady(accountReady), _mds(mds), _quoteThrottleMs(quoteThrottleMs),
      _statistics(statistics), _symbolDict(symbolDict)
{
}

void BasicBizHandler::clear()
{
    _status = ConnectionStatus::disconnected;
    _wsLoginKey.clear();
}

void BasicBizHandler::updateInitSeq(LoginInitSequences step)
{
    if (step == LoginInitSequences::LoginToREST)
        _initSeqDone = false;
    if (!_initSeqDone && _appHandler)
        _appHandler->onLoginInitSequence(step);
}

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
        if (_stopped) {
            _api->comm()->disconnect(1000, QStringLiteral("Logout(shouldStopped)"));
            onWsLogout(ConnectionStatus::disconnected);
        } else if (!_api->loginInfo().token.isEmpty()) {
            if (claimWsLogin()) {
                _status = ConnectionStatus::loginInProgress;
                if (!_api->loginToWebsocket().ok)
                    _wsLoginKey.clear();
            } else if (_appHandler) {
                _appHandler->onPrintDbgMsg(
                    QStringLiteral("WebSkt login skipped: duplicate `connected` broadcast, this socket already carries "
                                   "a Login with this token. ")
                        + reason,
                    true, &_api->loginInfo());
            }
        } else {
            _api->resetDataAndReLogin();
        }
    } else if (current == ConnectionStatus::disconnected || current == ConnectionStatus::multipleReconnectFail) {
        _status = current;
    }
    if (_appHandler)
        _appHandler->onWebsocketStatus(previous, _status, reason);
}

void BasicBizHandler::onWebsocketData(const QString &text)
{
    if (_stopped)
        return;
    const Json message = Json::parse(text.toStdString(), nullptr, false);
    if (message.is_discarded() || !message.is_object())
        throw std::runtime_error("the message is not a JSON object");
    // Any dispatched message answers the heartbeat.
    if (_api)
        _api->wsCallbackHaveReceivePongMsg();
    dispatch(message);
}

void BasicBizHandler::dispatch(const Json &message)
{
    const auto mt = message.find("MT");
    if (mt != message.end() && mt->is_string() && mt->get<std::string>() == "Login")
        onWsLogin(message);
}

void BasicBizHandler::onWsLogin(const Json &message)
{
    _status = ConnectionStatus::loginDone;
    _initSeqDone = false;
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
}

void BasicBizHandler::dealWithErrInfo(const HalvexErrInfo &error, const Json &context, std::optional<bool> importCert,
                                      const QString &kind)
{
    Q_UNUSED(error);
    Q_UNUSED(context);
    Q_UNUSED(importCert);
    Q_UNUSED(kind);
}

void BasicBizHandler::onWsLogout(ConnectionStatus status)
{
    _status = status;
    _initSeqDone = false;
    if (_appHandler)
        _appHandler->onWebsocketLogout();
}

} // namespace mds
