#include "business/main/main_view_model.h"

#include "business/main/main_data_model.h"

#include "ui/view_model_registry.h"

MainDataManager::MainDataManager(GlobalDataManager *session, const QString &symbol, bool queryChart)
    : TradeDetailDataManager(kModule, symbol), _session(session)
{
    attach(symbol);
    if (queryChart)
        if (MainDataModel *model = dataModel())
            model->initChart(QStringLiteral("MainDataManager(%1)@onMainDataManagerInit").arg(observerTag()));
}

MainDataManager::~MainDataManager() = default;

MainDataModel *MainDataManager::dataModel() const
{
    return qobject_cast<MainDataModel *>(_observer.data());
}

TradeDetailDataModel *MainDataManager::registerInstance(const QString &symbol)
{
    return ViewModelRegistry::instance().put(observerTag(), std::make_unique<MainDataModel>(_session, symbol));
}

void MainDataManager::onSymbolChanged(const QString &symbol)
{
    setTitle(symbol);
    if (MainDataModel *model = dataModel())
        model->initSymbolModel(0, symbol);
}

void MainDataManager::clear()
{
    QPointer<TradeDetailDataModel> model = _observer;
    TradeDetailDataManager::clear();
    if (model)
        model->cleanup();
}
