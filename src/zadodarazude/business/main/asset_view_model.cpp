/*
 * Funnels business events into onUpdate, which receives the current account, and into changed()
 * after a trade-setting change. subscribe() attaches the listeners; most of them lead straight to
 * _updateData(), while quotes go through noteQuote() and the frame subscriber, which calls
 * _updateData(true) later. The closed profit summed from a trade history is held in mtClosedPL,
 * because later account events need it written in again. The listeners and the pending frame live
 * until unsubscribe().
 */
#include "business/main/asset_view_model.h"

#include "business/main/asset_account_info.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"

#include "bridge/business_manager.h"
#include "ui/view_model_registry.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/mt_trade_record.h>
#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/ticket.h>

#include <algorithm>

namespace {

const QString kHistoryRequestTag = QStringLiteral("_HistoryRequestViewModel");
const QString kTradeSettingChanged = QStringLiteral("tradeSettingChanged");

} // namespace

AssetViewModel::AssetViewModel(const QString &currency, QObject *parent) : QObject(parent), currency(currency)
{
}

AssetViewModel::~AssetViewModel() = default;

// Looked up afresh on each call instead of being kept. It is null without a business object or its
// ams(), and _updateData() hands it on untested, so onUpdate has to accept null.
mds::AccountInfo *AssetViewModel::currentAccountInfo()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (!biz || !biz->ams())
        return nullptr;
    return biz->ams()->getAccountInfo(Session::instance().userInfo().account);
}

void AssetViewModel::subscribe()
{
    started = false;
    if (AppConfigs::instance().serverKind > 0) {
        // The bridges report closed profit only through the trade history, which this provides.
        ViewModelRegistry &registry = ViewModelRegistry::instance();
        // A repeated subscribe() keeps the entry that is already registered.
        if (!registry.contains(kHistoryRequestTag))
            registry.put(kHistoryRequestTag, std::make_unique<SharedViewModelStandIn>(kHistoryRequestTag));
    }
    // An account that is already loaded is shown at once, without waiting for the next event. The
    // currency is set first, so onUpdate already sees it.
    if (const mds::AccountInfo *info = currentAccountInfo()) {
        currency.set(info->setting.settlCurrency);
        _updateData();
    }
    // Dropping the old subscriptions first keeps a second subscribe() from handling each event
    // twice.
    _subscriptions.clear();
    mds::EventBus &bus = mds::businessEventBus();
    // The payload is ignored here; the handler reads the account again through
    // currentAccountInfo().
    _subscriptions.push_back(bus.subscribe<mds::AccountInfo>(this, [this](const mds::AccountInfo &) { _onAccountInfo(); }));
    _subscriptions.push_back(bus.subscribe<mds::MarketData>(this, [this](const mds::MarketData &) { noteQuote(); }));
    _subscriptions.push_back(bus.subscribe<std::vector<mds::SymbolPtr>>(
        this, [this](const std::vector<mds::SymbolPtr> &symbols) { applySymbolList(symbols); }));
    _subscriptions.push_back(bus.subscribe<std::vector<mds::Order>>(this, [this](const auto &) { _updateData(); }));
    _subscriptions.push_back(bus.subscribe<std::vector<mds::Ticket>>(this, [this](const auto &) { _updateData(); }));
    _subscriptions.push_back(bus.subscribe<std::vector<mds::NetPosition>>(this, [this](const auto &) { _updateData(); }));
    _subscriptions.push_back(bus.subscribe<QString>(this, [this](const QString &text) { _onText(text); }));
    _subscriptions.push_back(bus.subscribe<mds::MtTradeHistory>(
        this, [this](const mds::MtTradeHistory &history) { applyMtTradeHistory(history); }));
}

void AssetViewModel::unsubscribe()
{
    _subscriptions.clear();
    // A frame requested by an earlier quote would otherwise still call onUpdate after the
    // listeners are gone.
    _quoteFrame.cancel();
    AssetAccountInfo::availableSecList().clear();
}

int AssetViewModel::subscriptionCount() const
{
    // Counts the active entries, not the size of the vector, so a subscription that has ended is
    // left out.
    return int(std::count_if(_subscriptions.begin(), _subscriptions.end(), [](const auto &s) { return s.active(); }));
}

void AssetViewModel::noteQuote()
{
    _quoteFrame.request();
}

void AssetViewModel::applySymbolList(const std::vector<mds::SymbolPtr> &symbols)
{
    auto &list = AssetAccountInfo::availableSecList();
    list.clear();
    // Keeps each type once, in order of first appearance, and skips null symbols: types A, B, A
    // give A, B.
    for (const auto &symbol : symbols)
        if (symbol && std::find(list.begin(), list.end(), symbol->secType) == list.end())
            list.push_back(symbol->secType);
    // The one call that passes security types. Elsewhere onUpdate gets nullopt, which differs from
    // the present but empty list that an empty symbol list produces.
    _updateData(false, list);
}

void AssetViewModel::_onAccountInfo()
{
    mds::AccountInfo *info = currentAccountInfo();
    // Writes the held sum back before the recompute, since the account values from a bridge come
    // without it. Without a history so far, mtClosedPL is unset and the account's own figure
    // stays.
    if (mtClosedPL && info)
        info->value.closedPL = *mtClosedPL;
    currency.set(info && !info->setting.settlCurrency.isEmpty() ? info->setting.settlCurrency : QStringLiteral("USD"));
    _updateData();
}

void AssetViewModel::_onText(const QString &text)
{
    // The bus carries plain texts for other purposes too, so anything but this one is ignored.
    if (text != kTradeSettingChanged)
        return;
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    auto *pools = biz ? dynamic_cast<ams::RavlenAMS *>(biz->ams()) : nullptr;
    // The lot setting has to reach the pools before the calculated figures are cleared and
    // onAccountInfo runs again below. This path ends in changed(), not in onUpdate.
    if (pools)
        pools->setShowByLot(SettingsDataManager::instance().isTradeByLots());
    if (mds::AccountInfo *info = currentAccountInfo()) {
        info->calculated.clear();
        if (pools)
            pools->onAccountInfo(*info);
        emit changed();
    }
}

void AssetViewModel::applyMtTradeHistory(const mds::MtTradeHistory &history)
{
    // Each history event carries the account's whole closed history, so its sum replaces the
    // figure held from an earlier one rather than adding to it.
    double sum = 0;
    // Deals with another action add nothing: a buy of 50, a sell of -20 and some other deal of
    // 1000 sum to 30.
    for (const mds::Ticket &deal : history.deals)
        if (deal.mtDealAction == mds::MtDealAction::buy || deal.mtDealAction == mds::MtDealAction::sell)
            sum += deal.closedPL;
    // Stored even when no account is there yet, so _onAccountInfo() can apply it later. An empty
    // history stores 0, which then replaces the account's figure.
    mtClosedPL = sum;
    if (mds::AccountInfo *info = currentAccountInfo()) {
        info->value.closedPL = sum;
        mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
        if (biz && biz->ams())
            biz->ams()->onAccountInfo(*info, false);
    }
    _updateData();
}

void AssetViewModel::_updateData(bool isQuote, const std::optional<std::vector<mds::SecurityType>> &securityTypes)
{
    if (!isQuote)
        _quoteFrame.cancel();  // this recompute already includes the pending quotes
    if (onUpdate)
        onUpdate(currentAccountInfo(), securityTypes, isQuote);
}
