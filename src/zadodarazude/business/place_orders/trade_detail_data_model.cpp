/*
 * Keeps the ticket's state object current from two event streams beyond the base's own. A symbol
 * list first marks the list as known and then refreshes the price model of the form's symbol,
 * while a chart setting text redraws or removes the ask line. Both subscriptions live between
 * startListenBiz and stopListenBiz, and a repeated start drops the earlier ones first.
 */
#include "business/place_orders/trade_detail_data_model.h"

#include "business/market_watch/models/symbol_model.h"
#include "bridge/business_manager.h"
#include "foundation/storage/sp_utils.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

namespace {

const QString kSettingsChartValueChanged = QStringLiteral("settingsChartValueChanged");

} // namespace

TradeDetailDataModel::TradeDetailDataModel(const QString &name, QObject *parent)
    : PlaceOrdersObserver(name, BehaviorType::marketEnter, std::nullopt, parent)
{
    if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz()) {
        // Either source is enough: a list cached under this account's key, or a dictionary that
        // already holds symbols. Without a client object the flag keeps its initial false.
        const bool cached = SpUtils::instance().getListString(getKey()).has_value();
        const bool known = biz->symbolDict() && biz->symbolDict()->length() > 0;
        hasSymbolList.set(cached || known);
    }
}

TradeDetailDataModel::~TradeDetailDataModel() = default;

QString TradeDetailDataModel::getKey()
{
    return QStringLiteral("tradeCacheSymbol") + Session::instance().userInfo().account;
}

void TradeDetailDataModel::startListenBiz()
{
    // Cancelling first keeps a second start from handling each event twice. The qualified name
    // runs this class's version even if a subclass overrides it.
    TradeDetailDataModel::stopListenBiz();
    PlaceOrdersObserver::startListenBiz();
    _symbolLists = mds::businessEventBus().subscribe<std::vector<mds::SymbolPtr>>(
        this, [this](const std::vector<mds::SymbolPtr> &symbols) {
            // Set before the update, so whoever hears changed() already finds the flag true.
            hasSymbolList.set(true);
            onSymbolDataUpdated(symbols);
        });
    _settings = settingsChangedEventBus().subscribe<QString>(this, [this](const QString &text) { onSettingChanged(text); });
}

void TradeDetailDataModel::stopListenBiz()
{
    _symbolLists.cancel();
    _settings.cancel();
    PlaceOrdersObserver::stopListenBiz();
}

int TradeDetailDataModel::listenerCount() const
{
    return PlaceOrdersObserver::listenerCount() + int(_symbolLists.active()) + int(_settings.active());
}

void TradeDetailDataModel::onSettingChanged(const QString &text)
{
    if (!text.startsWith(kSettingsChartValueChanged))
        return;
    // The text alone, or followed by the current pane's full-screen flag as the page sends it:
    // a change for a chart in the other state is not this one's.
    const std::optional<bool> big = currentChartBig();
    // With a full-screen current pane, the bare text and the text ending in "true" pass and one
    // ending in "false" is dropped. Without a known pane state the suffix is "null".
    const QString flag = big ? (*big ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
    if (text.size() != kSettingsChartValueChanged.size() && text != kSettingsChartValueChanged + flag)
        return;
    onSymbolNameChanged(currentChartIndex());
}

void TradeDetailDataModel::onSymbolNameChanged(std::optional<int> chartIndex, bool removeLine)
{
    // A preference that was never set counts as off.
    if (!SettingsDataManager::instance().showAskPrice.value_or(false) || removeLine) {
        chartRemoveAskPriceLine(chartIndex);
        return;
    }
    if (const SymbolModel *row = symbolMap().find(symbolName()))
        chartAddAskPriceLine(row->ask(), symbolName());
}

void TradeDetailDataModel::onSymbolDataUpdated(const std::vector<mds::SymbolPtr> &symbols)
{
    const QString &name = symbolName();
    for (const mds::SymbolPtr &symbol : symbols) {
        if (symbol && symbol->code == name) {
            updateRxValBy(symbol);
            break;
        }
    }
    // Emitted even when the list does not hold the form's symbol.
    emit changed();
}
