/*
 * Builds the main window's chart model and passes symbol changes and clean-up on to it.
 * Construction runs setUp first, because initChart needs the model that addStateInstance puts in
 * the registry.
 */
#include "business/main/main_view_model.h"

#include "business/main/main_data_model.h"

#include "ui/view_model_registry.h"

MainDataManager::MainDataManager(GlobalDataManager *session, const QString &symbol, bool queryChart)
    : TradeDetailDataManager(symbol, kModule, DeferredSetUp{}), _session(session)
{
    // Run from this body, not the base constructor, where virtual calls would miss this class's
    // addStateInstance and _session would still be unset.
    setUp(symbol);
    if (queryChart)
        if (MainDataModel *model = dataModel())
            model->initChart(QStringLiteral("MainDataManager(%1)@onMainDataManagerInit").arg(observerTag()));
}

MainDataManager::~MainDataManager() = default;

MainDataModel *MainDataManager::dataModel() const
{
    return qobject_cast<MainDataModel *>(_dataManager.data());
}

PlaceOrdersObserver *MainDataManager::addStateInstance(const QString &symbolName, std::optional<BehaviorType> behavior,
                                                       std::optional<mds::OrderType> orderType)
{
    Q_UNUSED(behavior);
    Q_UNUSED(orderType);
    return ViewModelRegistry::instance().put(observerTag(), std::make_unique<MainDataModel>(_session, symbolName));
}

void MainDataManager::onSymbolChanged(const QString &symbol)
{
    setTitle(symbol);
    if (MainDataModel *model = dataModel())
        model->initSymbolModel(0, symbol);
}

void MainDataManager::clear()
{
    // Taken before the base's clear, which may reset _dataManager; the QPointer turns null if the
    // model is destroyed meanwhile.
    QPointer<PlaceOrdersObserver> model = _dataManager;
    TradeDetailDataManager::clear();
    if (model)
        model->cleanup();
}
