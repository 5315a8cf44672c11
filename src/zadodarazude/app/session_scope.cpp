/*
 * Supplies the factories for a session's objects and controls the lifetime of the one scope that
 * uses them. Opening builds the factory table and the scope if none exists, and later calls return
 * that same scope until it is ended. Stopping the access server and ending the session do nothing
 * when no scope is open.
 */
#include "app/session_scope.h"

#include "business/books/trade_message_manager.h"
#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"
#include "business/market_watch/data/depth_subscription.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "business/place_orders/order_notice.h"
#include "business/settings/modules/menu_settings_view_model.h"
#include "state/app_configs.h"
#include "state/session.h"

namespace {

// Returns a factory, not an object: the tag is copied into the lambda, so the factory stays valid
// after the caller's string is gone.
std::function<std::unique_ptr<SharedViewModelStandIn>()> standIn(const QString &tag)
{
    return [tag] { return std::make_unique<SharedViewModelStandIn>(tag); };
}

// The bulk close and cancel texts are order entry's; the store, below it, gets them handed in.
BulkMessageTexts bulkMessageTexts()
{
    BulkMessageTexts texts;
    texts.bulkClose = [](const QString &scope, const QStringList &tickets,
                         const BulkMessageTexts::DisplaySymbol &display) {
        return OrderNoticeRenderer::bulkCloseMessage(scope, tickets, display);
    };
    // The list comes first here and the scope second, the reverse of bulkClose above; keep each
    // order when changing either callback.
    texts.bulkCancel = [](const QStringList &orders, const QString &scope,
                          const BulkMessageTexts::DisplaySymbol &display) {
        return OrderNoticeRenderer::bulkCancelMessage(orders, scope, display);
    };
    return texts;
}

} // namespace

SessionScopeHolder::SessionScopeHolder() = default;

SessionScopeHolder::~SessionScopeHolder() = default;

// Static and free of captured holder state, so the table can be built without an open session.
GlobalDataManager::Makers SessionScopeHolder::makers()
{
    GlobalDataManager::Makers makers;
    makers.chartAndBooksPanelModel = [] { return std::make_unique<ChartAndBooksPanelModel>(); };
    makers.tradeViewModelDesktop = [] {
        auto viewModel = std::make_unique<TradeViewModelDesktop>();
        // Initialised before it is handed over, so the scope receives a view model whose onInit
        // has already run.
        viewModel->onInit();
        return viewModel;
    };
    makers.accountPageDataManager = [] { return std::make_unique<AccountPageDataManagerStandIn>(); };
    makers.assetsPageDataManager = standIn(GlobalDataManager::kAssetsPageTag);
    makers.menuSettingsViewModel = [] {
        MenuSettingsViewModel::Environment environment = MenuSettingsViewModel::Environment::terminal();
        environment.marketDepthChanged = [] {
            // The controller is looked up on each call and not captured, so a depth view opened or
            // replaced later is still found; with none present the change is skipped.
            if (const std::unique_ptr<MarketController> &depth = DesktopDepthSubscription::instance().marketController) {
                // Recompute first, then notify, so that listeners read metrics that already match
                // the new setting.
                depth->refreshComputedMetrics();
                depth->market.notify();
            }
        };
        return std::make_unique<MenuSettingsViewModel>(std::move(environment));
    };
    makers.notificationSettingsViewModel = standIn(GlobalDataManager::kNotificationSettingTag);
    makers.priceAlertViewModel = standIn(GlobalDataManager::kPriceAlertTag);
    makers.orderManager = standIn(GlobalDataManager::kOrderManagerKey);
    makers.ticketManager = standIn(GlobalDataManager::kTicketManagerKey);
    makers.positionManager = standIn(GlobalDataManager::kPositionManagerKey);
    makers.accessServerViewModel = [] { return std::make_unique<AccessServerViewModel>(); };
    makers.tradeMessageManager = [] {
        return std::make_unique<TradeMessageManager>(TradeMessageEnvironment::terminal(), bulkMessageTexts());
    };
    // A function instead of stored values: server kind, execution mode and asset display are read
    // at the time of each call.
    makers.accountFacts = [] {
        const AppConfigs &configs = AppConfigs::instance();
        return GlobalDataManager::AccountFacts{configs.serverKind, Session::instance().executionMode(), configs.showAssets};
    };
    return makers;
}

GlobalDataManager &SessionScopeHolder::open()
{
    // A second open during a session keeps the existing objects; fresh ones need end() first.
    if (!_current)
        _current = std::make_unique<GlobalDataManager>(makers());
    return *_current;
}

void SessionScopeHolder::stopAccessServer()
{
    // The scope stays open afterwards, with its other objects still owned here; only end()
    // releases it.
    if (_current)
        _current->stopAccessServer();
}

void SessionScopeHolder::end()
{
    // Released in the scope's order first; the scope itself goes at once, so a late reply or a
    // widget waiting for its deletion reaches nothing of it (their QPointers are null).
    if (_current)
        _current->clear();
    _current.reset();
}
