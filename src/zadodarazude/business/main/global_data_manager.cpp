#include "business/main/global_data_manager.h"

#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/main_view_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"
#include "business/market_watch/data/trade_view_model_mobile.h"

#include "ui/view_model_registry.h"
#include "foundation/utils/app_utils.h"

namespace {

std::shared_ptr<GlobalDataManager> &sharedHolder()
{
    static std::shared_ptr<GlobalDataManager> holder;
    return holder;
}

} // namespace

GlobalDataManager &GlobalDataManager::shared()
{
    std::shared_ptr<GlobalDataManager> &holder = sharedHolder();
    if (!holder)
        holder = std::make_shared<GlobalDataManager>();
    return *holder;
}

void GlobalDataManager::releaseShared()
{
    std::shared_ptr<GlobalDataManager> &holder = sharedHolder();
    if (holder)
        holder->clear();
    holder.reset();
}

namespace {

std::unique_ptr<CleanupController> make(const QString &key)
{
    if (key == GlobalDataManager::kAccessServerKey)
        return std::make_unique<AccessServerViewModel>();
    if (key == GlobalDataManager::kAccountPageTag)
        return std::make_unique<AccountPageDataManagerStandIn>();
    if (key == GlobalDataManager::kTradeViewModelDesktopTag) {
        auto viewModel = std::make_unique<TradeViewModelDesktop>();
        viewModel->onInit();
        return viewModel;
    }
    return std::make_unique<SharedViewModelStandIn>(key);
}

} // namespace

GlobalDataManager::GlobalDataManager() = default;

GlobalDataManager::~GlobalDataManager() = default;

CleanupController *GlobalDataManager::findOrRegister(QPointer<CleanupController> &held, const QString &tag)
{
    if (held)
        return held;
    ViewModelRegistry &registry = ViewModelRegistry::instance();
    if (auto *found = registry.find<CleanupController>(tag))
        held = found;
    else
        held = registry.put(tag, make(tag));
    return held;
}

CleanupController *GlobalDataManager::construct(std::unique_ptr<CleanupController> &held, const QString &key)
{
    if (!held)
        held = make(key);
    return held.get();
}

CleanupController *GlobalDataManager::accountPageDataManager() { return findOrRegister(_accountPageDataManager, kAccountPageTag); }
CleanupController *GlobalDataManager::assetsPageDataManager() { return findOrRegister(_assetsPageDataManager, kAssetsPageTag); }
CleanupController *GlobalDataManager::menuSettingsViewModel() { return findOrRegister(_menuSettingsViewModel, kCommonSettingTag); }
CleanupController *GlobalDataManager::tradeViewModelDesktop()
{
    return findOrRegister(_tradeViewModelDesktop, kTradeViewModelDesktopTag);
}
TradeViewModelDesktop *GlobalDataManager::marketWatch() const
{
    if (_tradeViewModelDesktop)
        return qobject_cast<TradeViewModelDesktop *>(_tradeViewModelDesktop.data());
    return ViewModelRegistry::instance().find<TradeViewModelDesktop>(kTradeViewModelDesktopTag);
}

CleanupController *GlobalDataManager::notificationSettingsViewModel()
{
    return findOrRegister(_notificationSettingsViewModel, kNotificationSettingTag);
}
CleanupController *GlobalDataManager::priceAlertViewModel() { return findOrRegister(_priceAlertViewModel, kPriceAlertTag); }
CleanupController *GlobalDataManager::orderManager() { return construct(_orderManager, kOrderManagerKey); }
CleanupController *GlobalDataManager::ticketManager() { return construct(_ticketManager, kTicketManagerKey); }
CleanupController *GlobalDataManager::positionManager() { return construct(_positionManager, kPositionManagerKey); }
CleanupController *GlobalDataManager::accessServerViewModel() { return construct(_accessServerViewModel, kAccessServerKey); }

ChartAndBooksPanelModel *GlobalDataManager::chartAndBooksPanelModel()
{
    if (_chartAndBooksPanelModel)
        return _chartAndBooksPanelModel;
    ViewModelRegistry &registry = ViewModelRegistry::instance();
    ChartAndBooksPanelModel *model = registry.find<ChartAndBooksPanelModel>(ChartAndBooksPanelModel::kTag);
    if (!model)
        model = registry.put(ChartAndBooksPanelModel::kTag, std::make_unique<ChartAndBooksPanelModel>());
    setChartAndBooksPanelModel(model);
    return model;
}

void GlobalDataManager::setChartAndBooksPanelModel(ChartAndBooksPanelModel *model)
{
    if (_chartAndBooksPanelModel == model)
        return;
    if (_chartAndBooksPanelModel)
        _chartAndBooksPanelModel->clear();
    _chartAndBooksPanelModel = model;
}

void GlobalDataManager::setAccessServerViewModel(std::unique_ptr<CleanupController> model)
{
    if (_accessServerViewModel && _accessServerViewModel != model)
        _accessServerViewModel->cleanup();
    _accessServerViewModel = std::move(model);
}

void GlobalDataManager::setMainDataManager(std::unique_ptr<MainDataManager> manager)
{
    _mainDataManager = std::move(manager);
}

void GlobalDataManager::clearRegistered(QPointer<CleanupController> &held, const QString &tag)
{
    if (!held)
        return;
    held->cleanup();
    ViewModelRegistry &registry = ViewModelRegistry::instance();
    if (registry.findObject(tag) == held.data())
        registry.remove(tag);
    held = nullptr;
}

void GlobalDataManager::clearConstructed(std::unique_ptr<CleanupController> &held)
{
    if (!held)
        return;
    held->cleanup();
    // Deleted later: a manager may be inside its own signal when the sign-out runs.
    held.release()->deleteLater();
}

void GlobalDataManager::clear()
{
    if (_mainDataManager) {
        _mainDataManager->clear();
        _mainDataManager.reset();
    }
    if (_chartAndBooksPanelModel) {
        _chartAndBooksPanelModel->clear();
        _chartAndBooksPanelModel = nullptr;
    }
    clearRegistered(_accountPageDataManager, kAccountPageTag);
    clearRegistered(_assetsPageDataManager, kAssetsPageTag);
    clearConstructed(_orderManager);
    clearConstructed(_ticketManager);
    clearConstructed(_positionManager);
    clearRegistered(_menuSettingsViewModel, kCommonSettingTag);
    clearRegistered(_tradeViewModelDesktop, kTradeViewModelDesktopTag);
    TradeViewModelMobile::clear();
    bigChartToggled = false;
    bookPanelTabIndex = 0;
    bookPanelTabCounts.clear();
    clearConstructed(_accessServerViewModel);
    clearRegistered(_priceAlertViewModel, kPriceAlertTag);
    clearRegistered(_notificationSettingsViewModel, kNotificationSettingTag);
}
