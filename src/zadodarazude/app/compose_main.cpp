#include "app/app_context.h"

#include "app/app_state_utils.h"
#include "app/global.h"
#include "app/market_watch_links.h"
#include "business/announcements/announcement_runtime.h"
#include "business/chart/chart_command.h"
#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/main_sign_out.h"
#include "business/main/main_state.h"
#include "business/main/title_bar/widgets/top_title_bar_widget.h"
#include "business/main/widgets/main_index_page.h"
#include "business/market_watch_detail/widgets/market_watch_depth_widget.h"
#include "business/market_watch_screen/one_click_order.h"
#include "state/session.h"

// The main window, its frame and the market watch.
void AppContext::composeMain()
{
    MainSignOut::Hooks::clearChartCommands = [] { ChartCommand::clear(); };
    // The depth view renews stale depth when the window comes back from the background.
    MarketWatchDepthWidget::addOnActiveListener = [](const QString &id, std::function<void(int)> listener) {
        AppStateUtils::instance().addOnActiveListener(std::move(listener), id);
    };
    MarketWatchDepthWidget::removeOnActiveListener = [](const QString &id) { AppStateUtils::instance().removeOnActiveListener(id); };
    MainIndexPage::registerPage();
    // The title bar's advance order goes through the application's trading guard.
    TopTitleBarWidget::permissionRefused = [] { return Global::globalPermissionIfViewOnly(); };
    OneClickOrder::tradingBlocked = [] { return Global::globalPermissionIfViewOnly(); };
    MainSignOut::Hooks::clearAppState = [] { AppStateUtils::instance().clear(); };
    // Announcements wait for the main window's first frame.
    MainState::onHomeReady = [] { AnnouncementRuntime::onHomeReady(); };
    // The access points' latency rounds pause in the background and resume in the foreground.
    AccessServerViewModel::appState.add = [](const QString &id, std::function<void()> onBackground,
                                             std::function<void()> onForeground) {
        AppStateUtils::instance().addOnBackgroundListener(std::move(onBackground), id);
        AppStateUtils::instance().addOnActiveListener([onForeground = std::move(onForeground)](int) { onForeground(); }, id);
    };
    AccessServerViewModel::appState.remove = [](const QString &id) {
        AppStateUtils::instance().removeOnBackgroundListener(id);
        AppStateUtils::instance().removeOnActiveListener(id);
    };
    AccessServerViewModel::install();
}

void AppContext::composeMarketWatch()
{
    installMarketWatchLinks();
}
