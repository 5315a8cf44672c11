/*
 * Builds, replaces and tears down the service client of the signed-in state, and answers symbol
 * look-ups through it. setupBiz and clear both stop the running client and then pass it to
 * retireBiz, which leaves the deletion to the event loop. Between sign-ins _biz is null, so the
 * methods that use it check it first.
 */
#include "bridge/business_manager.h"

#include "state/app_configs.h"
#include "state/session.h"
#include "bridge/bridge_handoffs.h"
#include "bridge/mt_business_msg_handler.h"
#include "bridge/http_utils_mds.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/models/client_info_utils.h"
#include "foundation/utils/app_utils.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/chart/chart_bar_subscribe.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/symbol_display_names.h>
#include <ravlen_mds/util/clock.h>

BusinessManager &BusinessManager::instance()
{
    static BusinessManager manager;
    return manager;
}

BusinessManager::BusinessManager()
{
    // Every quote and every order ticket reaches the tracker through a service client of this
    // manager, so the edition's switch is in place before its first read.
    mds::QuoteFreshnessTracker::setWarningSwitchSource(
        [] { return AppConfigs::instance().whiteLabelConfigs.staleQuoteWarningOnOrderEnter(); });
}

BusinessManager::~BusinessManager() = default;

// Protocol 4 gets the Mt4 handler, anything below 1 the plain one, and every other number, 1 to 3
// included, the MT one.
std::unique_ptr<BusinessMsgHandler> BusinessManager::_newAppBizHandler(int protocol)
{
    if (protocol == 4)
        return std::make_unique<Mt4BusinessMsgHandler>();
    if (protocol < 1)
        return std::make_unique<BusinessMsgHandler>();
    return std::make_unique<MTBusinessMsgHandler>();
}

void BusinessManager::setupBiz(const QString &account, std::shared_ptr<mds::MsgEncryptor> signer,
                               const QString &serverAddress, SymbolLookup symbolLookup)
{
    _symbolLookup = std::move(symbolLookup);
    const AppConfigs &configs = AppConfigs::instance();
    // An existing statistics object is kept, so set-ups without a clear() in between share one.
    // With log saving off from the start the client gets null.
    if (configs.saveLogs() && !_statistics)
        _statistics = std::make_unique<mds::Statistics>(mds::Clock::instance().nowMs());
    // The old client is stopped and retired before any member is refilled: assigning a new handler
    // or signer first would destroy objects the old client still points to.
    if (_biz)
        _biz->stop();
    retireBiz();

    const int protocol = serverVersionNumber(configs.protocol());
    if (OrderMessageHandoff *orders = OrderMessageHandoff::filled())
        orders->clientSetUp(protocol);
    _appBizHandler = _newAppBizHandler(protocol);

    const bool accountReady = Session::instance().executionMode() != mds::ExecutionMode::na;
    const bool devMode = SpUtils::instance().getBool(QStringLiteral("GLOBAL_DEV_MODE"));

    _biz = std::make_unique<mds::RavlenClientBiz>(
        _appBizHandler.get(), mds::ClientAppType::ravlen7Win, devMode, configs.level2Enabled, signer.get(),
        std::make_shared<HttpUtilsMds>(), accountReady, protocol, configs.quoteThrottleMs, _statistics.get(),
        serverAddress, account,
        [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
    // Moving the shared pointer leaves the signer at the same address, so the raw pointer lent to
    // the client above stays valid.
    _signer = std::move(signer);
    _biz->api()->setClientInfo(ClientInfoUtils::current().toJson());
    _biz->basicBiz()->setStopped(false);
    _biz->chartBarSubscribe()->setSendEnabled(true);
}

// Works without a client too: the display names, the order notice and the link code are reset
// either way.
void BusinessManager::clear()
{
    mds::DisplayNameLoader::instance().reset();
    _statistics.reset();
    if (OrderMessageHandoff *orders = OrderMessageHandoff::filled())
        orders->clientCleared();
    if (_biz)
        _biz->stop();
    retireBiz();
    // The link state described the client just dropped: the next one starts from the state a
    // fresh start has, not from the last account's broken or half-open link.
    connectedStatusCode().setValue(ConnectedStatusCode::linked);
}

void BusinessManager::retireBiz()
{
    if (!_biz)
        return;
    // The caller may be running inside the old client's own call chain: delete it from the
    // event loop, and keep its callback handler alive exactly as long as it.
    mds::RavlenClientBiz *old = _biz.release();
    // Becomes a shared_ptr so that the lambda holding it stays copyable. After this function _biz,
    // _appBizHandler and _signer are all empty.
    std::shared_ptr<BusinessMsgHandler> handler(std::move(_appBizHandler));
    // The empty lambda exists for its captures: the connection owns them and goes away with the
    // client, which releases the handler and this share of the signer.
    QObject::connect(old, &QObject::destroyed, [handler, signer = std::move(_signer)] {});
    old->deleteLater();
}

void BusinessManager::setSigner(std::shared_ptr<mds::MsgEncryptor> signer)
{
    if (!_biz)
        return;
    // The client is switched over before the assignment drops the old share; the other way round
    // it could briefly point at a deleted signer.
    _biz->api()->setSigner(signer.get());
    _signer = std::move(signer);
}

// Two states must agree: the client's own login is done, and the shared link code, which
// onWebsocketStatus sets, is 0.
bool BusinessManager::canExecuteCommands() const
{
    return _biz && _biz->basicBiz()->status() == mds::ConnectionStatus::loginDone && connectedStatusCode().value() == 0;
}

// Only a null code is turned away; an empty but non-null one is still looked up. The client's
// dictionary comes first, the look-up given to setupBiz second.
mds::SymbolPtr BusinessManager::findSymByName(const QString &code, bool seekCache) const
{
    if (code.isNull())
        return nullptr;
    if (_biz)
        if (auto symbol = _biz->symbolDict()->findSymByName(code))
            return symbol;
    // clear() leaves _symbolLookup in place, so this path can still answer while there is no
    // client.
    if (seekCache && _symbolLookup)
        return _symbolLookup(code);
    return nullptr;
}

mds::SymbolPtr BusinessManager::findSymByFullName(const QString &fullName) const
{
    if (fullName.isNull())
        return nullptr;
    if (_biz)
        if (auto symbol = _biz->symbolDict()->findSymByFullName(fullName))
            return symbol;
    // Unlike findSymByName, the fallback can't be switched off here, and the same look-up receives
    // the full name instead of the code.
    return _symbolLookup ? _symbolLookup(fullName) : nullptr;
}
