/*
 * Fills the order ticket's tabs with starting values for one symbol. Set-up attaches a state
 * object shared by the tabs, sets its order type to market and then writes the items of each tab.
 * Quantity comes from the last traded size, prices from the symbol's market watch row. A price
 * that cannot be used leaves its item as it was, so the ticket also opens before any quote has
 * come.
 */
#include "business/place_orders/trade_detail_data_manager.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/trade_detail_data_model.h"
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/view_model_registry.h"

#include <cmath>

namespace {

// The threshold tab exists only in position mode. The constructor stores the result, so a later
// change of mode does not alter a list already built.
std::vector<BehaviorType> ticketTabs()
{
    std::vector<BehaviorType> tabs{BehaviorType::marketEnter, BehaviorType::limitEnter, BehaviorType::stopEnter};
    if (Session::instance().executionMode() == mds::ExecutionMode::position)
        tabs.push_back(BehaviorType::threshold);
    return tabs;
}

std::map<BehaviorType, TradeButtonStatusModel> allEnabled(const std::vector<BehaviorType> &tabs)
{
    std::map<BehaviorType, TradeButtonStatusModel> status;
    for (const BehaviorType tab : tabs)
        status[tab] = TradeButtonStatusModel{};
    return status;
}

// A price the ticket may start from: a quote that never came leaves 0, and a broken one a value
// that is no number; neither may reach an item.
bool usablePrice(double price)
{
    return std::isfinite(price) && price > 0;
}

// Negative decimals count as 0. The 'f' format keeps trailing zeros: 1.1 with 5 decimals becomes
// "1.10000".
QString priceText(double price, int decimals)
{
    const int places = std::max(0, decimals);
    return QString::number(DoubleFit::precision(price, places), 'f', places);
}

} // namespace

// Delegates first and calls setUp afterwards, when the members are complete and virtual calls
// reach this class's overrides.
TradeDetailDataManager::TradeDetailDataManager(const QString &symbolName, const QString &module)
    : TradeDetailDataManager(symbolName, module, DeferredSetUp{})
{
    setUp(symbolName);
}

// Leaves setUp to the caller, so a derived class can run it from its own constructor, where its
// own overrides are in effect. buttonStatus is built from behaviorTypes, which must therefore be
// declared before it.
TradeDetailDataManager::TradeDetailDataManager(const QString &symbolName, const QString &module, DeferredSetUp)
    : PlaceOrdersViewModel(module, symbolName), behaviorTypes(ticketTabs()), buttonStatus(allEnabled(behaviorTypes))
{
}

TradeDetailDataManager::~TradeDetailDataManager() = default;

// The order matters: attach provides the state object that the next two steps write to. The order
// type is set here because addStateInstance ignores the one it is given.
void TradeDetailDataManager::setUp(const QString &symbolName)
{
    attach(symbolName, BehaviorType::marketEnter, std::nullopt);
    if (_dataManager)
        _dataManager->dataModel.orderType = mds::OrderType::market;
    initPlaceOrdersItems(symbolName);
}

TradeDetailDataModel *TradeDetailDataManager::tradeDetailDataModel() const
{
    return qobject_cast<TradeDetailDataModel *>(_dataManager.data());
}

// Behaviour and order type are dropped because one TradeDetailDataModel, built from the symbol
// alone, serves all tabs. The registry owns it.
PlaceOrdersObserver *TradeDetailDataManager::addStateInstance(const QString &symbolName,
                                                              std::optional<BehaviorType> behavior,
                                                              std::optional<mds::OrderType> orderType)
{
    Q_UNUSED(behavior);
    Q_UNUSED(orderType);
    return ViewModelRegistry::instance().put(observerTag(), std::make_unique<TradeDetailDataModel>(symbolName));
}

// Works out each value once, then writes it to the matching items of every tab. Without a market
// watch row the quantity and the other fixed values are still set, but no prices.
void TradeDetailDataManager::initPlaceOrdersItems(const QString &symbolName)
{
    if (!_dataManager)
        return;
    const SymbolModel *row = symbolMap().find(symbolName);
    const std::optional<TradedSize> &last = LocalSettings::instance().lastTradedSize();
    // Without a remembered trade the ticket starts at 1 lot.
    const QString quantity = last ? StringUtils::getThousandthStyle(last->lots) : QStringLiteral("1");
    std::optional<QString> mid;
    std::optional<QString> upper;
    std::optional<QString> lower;
    if (row) {
        const double ask = row->ask();
        const double bid = row->bid();
        // Converts the increment from pips to a price distance. With pip 4 and an increment of 5,
        // step is 0.0005; ask 1.1002 then gives an upper bound of 1.1007, and bid 1.1000 a lower
        // bound of 1.0995.
        const double step = std::pow(10.0, -row->pip) * SettingsDataManager::instance().priceIncrementOrDefault();
        // The middle needs both sides, while each bound needs only its own: with a usable ask but
        // no bid, only upper is set.
        if (usablePrice(ask) && usablePrice(bid))
            mid = priceText((ask + bid) / 2, row->dec);
        if (usablePrice(ask))
            upper = priceText(ask + step, row->dec);
        if (usablePrice(bid))
            lower = priceText(bid - step, row->dec);
    }
    for (const BehaviorType tab : behaviorTypes) {
        // Items are looked up under the market type for every tab, the limit and stop tabs
        // included.
        for (const std::shared_ptr<PlaceOrdersItemModel> &item :
             _dataManager->dataModel.getItemsByBehaviorAndOrderType(tab, mds::OrderType::market)) {
            switch (item->type) {
            case PlaceOrdersItemType::quantity: item->content = quantity; break;
            case PlaceOrdersItemType::tif:
            case PlaceOrdersItemType::partialFills: item->content = QStringLiteral("1"); break;
            case PlaceOrdersItemType::sl:
            // Stop loss and take profit start with no content rather than with a zero.
            case PlaceOrdersItemType::tp: item->content.reset(); break;
            case PlaceOrdersItemType::stopPrice:
            case PlaceOrdersItemType::limitPrice:
                // Tested so that a missing price does not erase what the item already holds; the
                // two bounds below do the same.
                if (mid)
                    item->content = mid;
                break;
            case PlaceOrdersItemType::upperBound:
                if (upper)
                    item->content = upper;
                break;
            case PlaceOrdersItemType::lowerBound:
                if (lower)
                    item->content = lower;
                break;
            default: break;
            }
        }
    }
}
