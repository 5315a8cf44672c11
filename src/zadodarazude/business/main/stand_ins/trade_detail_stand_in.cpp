/*
 * Ties an order ticket's observer to the business event bus and to a registry tag. The manager
 * picks a free tag when it is built, attach registers the observer and starts its listening, and
 * clear stops the listening before the registration goes. The manager holds the observer weakly,
 * so the steps after attach check that it still exists.
 */
#include "business/main/stand_ins/trade_detail_stand_in.h"

#include "ui/view_model_registry.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/util/clock.h>

#include <algorithm>

TradeDetailDataModel::TradeDetailDataModel(const QString &initialSymbol, QObject *parent)
    : CleanupController(parent), symbol(initialSymbol)
{
}

TradeDetailDataModel::~TradeDetailDataModel() = default;

void TradeDetailDataModel::startListenBiz()
{
    // Dropping the earlier subscriptions first means that a second start does not deliver each
    // quote twice.
    _subscriptions.clear();
    mds::EventBus &bus = mds::businessEventBus();
    _subscriptions.push_back(bus.subscribe<mds::MarketData>(
        this, [this](const mds::MarketData &quote) { onMarketDataUpdated(quote); }));
    _subscriptions.push_back(bus.subscribe<std::vector<mds::SymbolPtr>>(
        this, [this](const std::vector<mds::SymbolPtr> &symbols) { onSymbolDataUpdated(symbols); }));
}

void TradeDetailDataModel::stopListenBiz()
{
    _subscriptions.clear();
}

int TradeDetailDataModel::listenerCount() const
{
    return int(std::count_if(_subscriptions.begin(), _subscriptions.end(), [](const auto &s) { return s.active(); }));
}

TradeDetailDataManager::TradeDetailDataManager(const QString &module, const QString &symbol) : _title(symbol)
{
    const QString base = module + symbol;
    // The clock counts milliseconds, so the start value ends in 000: at 5 ms it is 5000, and a
    // second ticket for the same module and symbol takes 5001 if 5000 is registered.
    qint64 micros = mds::Clock::instance().nowMs() * 1000;
    // Two tickets opened within the same microsecond (or on a test clock) still get their own tag.
    while (ViewModelRegistry::instance().contains(base + QString::number(micros)))
        ++micros;
    _observerTag = base + QString::number(micros);
}

TradeDetailDataManager::~TradeDetailDataManager() = default;

void TradeDetailDataManager::attach(const QString &symbol)
{
    _observer = registerInstance(symbol);
    if (_observer)
        _observer->startListenBiz();
}

void TradeDetailDataManager::setTitle(const QString &symbol)
{
    if (_title == symbol)
        return;
    _title = symbol;
    if (_observer)
        emit _observer->changed();
}

void TradeDetailDataManager::clear()
{
    if (_observer)
        _observer->stopListenBiz();
    removeInstance();
}

void TradeDetailDataManager::removeInstance()
{
    ViewModelRegistry &registry = ViewModelRegistry::instance();
    // The entry is removed only while it still holds this observer; another object registered
    // under the tag stays.
    if (_observer && registry.findObject(_observerTag) == _observer.data())
        registry.remove(_observerTag);
}
