#include "app/app_context.h"

#include "app/app_state_utils.h"
#include "app/global.h"
#include "app/market_watch_links.h"
#include "app/session_scope.h"
#include "app/start_up.h"
#include "business/book_views/book_panel_main_view.h"
#include "business/chart/chart_command.h"
#include "business/chart/chart_session.h"
#include "business/chart/server/local_web_server.h"
#include "business/chart_panel/chart_panel_widget.h"
#include "business/chart_panel/chart_strip_orders.h"
#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/chart_page_server.h"
#include "business/main/global_data_manager.h"
#include "business/main/status_bar/account_preferences.h"
#include "business/main/title_bar/widgets/title_bar_stand_ins.h"
#include "business/main/widgets/book_panel_factory.h"
#include "business/main/widgets/chart_panel_factory.h"
#include "platform/app_activity.h"
#include "business/market_watch_screen/order_entry_screen.h"
#include "business/market_watch_screen/settings_screen.h"
#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/ticket_operate_panel_screen.h"
#include "business/place_orders/widgets/place_order_entry_widget.h"
#include "business/settings/modules/menu_settings_view_model.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch/models/trade_list_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "ui/overlay_host.h"
#include "bridge/business_manager.h"
#include "ui/trading_guard.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "foundation/languages/message_tables.h"

#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/business/login_info.h>
#include <ravlen_mds/business/symbol_display_names.h>
#include <ravlen_mds/business/ticket.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Every order action of the main window and the market watch goes through the application's guard.
class TradingGuardImpl final : public TradingGuard
{
public:
    bool refused() override { return Global::globalPermissionIfViewOnly(); }
};

// The signed-in session the place-order command captures at its check, and the account's order
// preferences.
class PlaceOrdersSessionImpl final : public PlaceOrdersSession
{
public:
    PlaceOrdersSessionImpl(Session &session, BusinessManager &business) : _session(session), _business(business) {}

    OrderSessionSnapshot current() const override
    {
        OrderSessionSnapshot now;
        mds::RavlenClientBiz *biz = _business.biz();
        now.client = biz;
        now.account = _session.userInfo().account;
        if (biz && biz->api())
            now.token = biz->api()->loginInfo().token;
        return now;
    }
    bool isOrderConfirm() override { return SettingsDataManager::instance().isOrderConfirm(); }
    bool isTradeByLots() override { return SettingsDataManager::instance().isTradeByLots(); }
    bool canUpdate() const override { return _session.canUpdate(); }
    bool signInComplete() const override { return _session.loginDone; }
    mds::ExecutionMode executionMode() const override { return _session.executionMode(); }
    mds::SymbolPtr symbolByName(const QString &name) const override { return _business.findSymByName(name); }
    mds::SymbolPtr symbolByFullName(const QString &fullName) const override
    {
        return _business.findSymByFullName(fullName);
    }
    int priceIncrement() const override { return SettingsDataManager::instance().priceIncrementOrDefault(); }
    bool retailMarginMode() const override { return _session.retailMarginMode; }
    bool guardMarketableOrder() const override { return _session.guardMarketableOrder; }
    std::optional<bool> backOfficeSignedIn() const override { return _session.userInfo().boLoggedIn; }

private:
    Session &_session;
    BusinessManager &_business;
};

// What the chart reads of the signed-in session.
class ChartSessionImpl final : public ChartSession
{
public:
    ChartSessionImpl(Session &session, BusinessManager &business) : _session(session), _business(business) {}

    bool canUpdate() const override { return _session.canUpdate(); }
    bool canUpdateAtForeground() const override { return _connectionAtForeground() == std::optional<bool>(true); }
    bool canUpdateAtBackground() const override { return _connectionAtForeground() == std::optional<bool>(false); }
    bool canExecuteCommands() const override { return _business.canExecuteCommands(); }
    bool hasService() const override { return _business.biz() != nullptr; }
    bool isViewOnly() const override { return _session.isViewOnly(); }
    bool supportBarUpdate() const override { return _session.supportBarUpdate; }
    mds::SymbolPtr symbolByName(const QString &name) const override { return _business.findSymByName(name); }
    QString userKey() const override { return _session.userInfo().distinguish(); }

private:
    // None while the session may not update or has no connection.
    std::optional<bool> _connectionAtForeground() const
    {
        mds::RavlenClientBiz *client = _business.biz();
        if (!_session.canUpdate() || !client || !client->comm())
            return std::nullopt;
        return client->comm()->atForeground();
    }

    Session &_session;
    BusinessManager &_business;
};

// Order entry: the floating ticket in the window's overlay, over a barrier that lets nothing
// through to the window but shows it unchanged. Its view model is a main-window model of its
// own that leaves the chart page alone; the window's quote pass for that model's symbol drives
// the ticket's margin tip and estimates.
class OrderEntryScreenImpl final : public OrderEntryScreen
{
public:
    explicit OrderEntryScreenImpl(SessionScopeHolder &scope) : _scope(scope) {}

    void openOrderEntry(QWidget *context, const QString &symbol) override
    {
        OverlayHost *host = context ? OverlayHost::of(context) : nullptr;
        if (!host)
            host = OverlayHost::current();
        GlobalDataManager *session = _scope.current();
        if (!host || !session)
            return;
        QPointer<GlobalDataManager> scope(session);
        QPointer<QWidget> window(host->window());
        PlaceOrderEntryWidget::Options options;
        options.symbolName = symbol;
        options.makeViewModel = [scope](const QString &name) -> std::unique_ptr<TradeDetailDataManager> {
            return std::make_unique<MainDataManager>(scope.data(), name, false);
        };
        options.symbolNames = [scope] {
            QStringList names;
            TradeViewModelDesktop *marketWatch = scope ? scope->marketWatch() : nullptr;
            if (!marketWatch)
                return names;
            for (const TradeListModelPtr &section : marketWatch->usedTradeList())
                for (const SymbolModelPtr &row : section->symbolModels)
                    if (row && row->symbolName)
                        names << *row->symbolName;
            return names;
        };
        options.onOpenSettings = [window] {
            if (SettingsScreen *settings = SettingsScreen::filled())
                settings->openSettings(window);
        };
        auto *panel = new PlaceOrderEntryWidget(std::move(options));
        OverlayDialog *dialog = host->openDialog(panel, false);
        dialog->setPlacement(OverlayDialog::Placement::fill);
        dialog->setBarrierColor(Qt::transparent);
        QPointer<OverlayDialog> shown(dialog);
        panel->setOnClose([shown] {
            if (shown)
                shown->done(0);
        });
        if (auto *manager = dynamic_cast<MainDataManager *>(panel->viewModel()))
            if (MainDataModel *model = manager->dataModel())
                QObject::connect(model, &MainDataModel::chartPanelMarketDataUpdated, panel,
                                 &PlaceOrderEntryWidget::marketDataUpdated);
    }

private:
    SessionScopeHolder &_scope;
};

// Until the settings dialog exists: the title bar's settings entry and the market watch's
// settings control open the same card.
class SettingsScreenStandIn final : public SettingsScreen
{
public:
    void openSettings(QWidget *context) override
    {
        TitleBarStandIns::open(context ? context->window() : nullptr, QStringLiteral("main_tab_settings"), QString(),
                               QStringLiteral("settingsStandIn"));
    }
};

// The chart page of the main window with its buy/sell strips, whose presses take the market
// watch's one-click road.
class ChartPanelFactoryImpl final : public ChartPanelFactory
{
public:
    ChartPanelView *makeChartPanel(GlobalDataManager &session, QWidget *parent) override
    {
        return new ChartPanelWidget(session, std::make_unique<OneClickStripOrders>(), parent);
    }
};

// The book panel below the chart, of the signed-in session.
class BookPanelFactoryImpl final : public BookPanelFactory
{
public:
    QWidget *makeBookPanel(GlobalDataManager &session, double height, QWidget *parent) override
    {
        return new BookPanelMainView(session, height, parent);
    }
};

// The account's preferences are saved through the signed-in session's settings view model, in
// its one serial save queue; with no session open nothing is saved.
class AccountPreferencesImpl final : public AccountPreferences
{
public:
    explicit AccountPreferencesImpl(SessionScopeHolder &scope) : _scope(scope) {}

    void save(const SettingsPreEntity &record, std::function<void(bool)> done) override
    {
        MenuSettingsViewModel *settings = _settings();
        if (!settings) {
            if (done)
                done(false);
            return;
        }
        auto told = std::make_shared<std::function<void(bool)>>(std::move(done));
        MenuSettingsViewModel::SaveOptions options;
        options.onFailure = [told] {
            if (*told)
                (*told)(false);
        };
        settings->saveAccountPreferenceChanges(
            record,
            [told] {
                if (*told)
                    (*told)(true);
            },
            std::move(options));
    }
    void saveChartExpansion(int chartIndex, bool expanded, std::function<void()> done) override
    {
        if (MenuSettingsViewModel *settings = _settings())
            settings->changeChartExpansion(chartIndex, expanded, std::move(done));
    }

private:
    MenuSettingsViewModel *_settings() const
    {
        GlobalDataManager *session = _scope.current();
        return session ? session->menuSettingsViewModel() : nullptr;
    }

    SessionScopeHolder &_scope;
};

// The application's foreground watch, for the depth view's renewal of stale depth and the
// access points' latency rounds, which pause in the background.
class AppActivityImpl final : public AppActivity
{
public:
    void listen(const QString &id, std::function<void(int)> onActive, std::function<void()> onBackground) override
    {
        if (onActive)
            AppStateUtils::instance().addOnActiveListener(std::move(onActive), id);
        if (onBackground)
            AppStateUtils::instance().addOnBackgroundListener(std::move(onBackground), id);
    }
    void stopListening(const QString &id) override
    {
        AppStateUtils::instance().removeOnActiveListener(id);
        AppStateUtils::instance().removeOnBackgroundListener(id);
    }
    void forgetAll() override { AppStateUtils::instance().clear(); }
};

// The chart page's loopback server and the layout the chart page stored.
class ChartPageServerImpl final : public ChartPageServer
{
public:
    std::optional<MultiChartDataModel::SavedLayout> savedLayout() override
    {
        return MultiChartDataModel::storedLayout();
    }
    QCoro::Task<QString> start() override
    {
        QCoro::Task<QString> starting = LocalWebServerManager::_instance().start();
        co_return co_await std::move(starting);
    }
    QCoro::Task<> check(QString reason) override
    {
        QCoro::Task<bool> checking = LocalWebServerManager::_instance().checkWebServer(std::move(reason));
        co_await std::move(checking);
    }
    // The sign-out: the server, its address and the native runner's handler go.
    void stop() override { LocalWebServerManager::_instance().stopServer(true); }
};

// The native runner's focus and blur move the application's foreground state.
class AppForegroundSinkImpl final : public AppForegroundSink
{
public:
    void onAppForegroundChanged(bool foreground) override { AppStateUtils::instance().onAppForegroundChanged(foreground); }
};

// No account page yet, so no indicator to turn off.
class AccountPageIndicatorStandIn final : public AccountPageIndicator
{
public:
    void setTradingDisabled(bool) override {}
};

// Until the books' ticket operate panel exists: the ticket and the page asked for in a small panel.
class TicketOperatePanelScreenStandIn final : public TicketOperatePanelScreen
{
public:
    void openTicketOperatePanel(QWidget *context, const mds::Ticket &ticket, Page page) override
    {
        auto *dialog = new QDialog(context ? context->window() : nullptr);
        dialog->setObjectName(QStringLiteral("ticketOperatePanelStandIn"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(dialog);
        layout->addWidget(new QLabel(QStringLiteral("Ticket#") + ticket.tktId, dialog));
        if (page == closePage)
            layout->addWidget(new QLabel(translate(QStringLiteral("close_table")), dialog));
        dialog->setProperty("ticketId", ticket.tktId);
        dialog->setProperty("page", int(page));
        dialog->show();
    }
};

// The process ends with the event loop.
class ProcessExitImpl final : public ProcessExit
{
public:
    void exit(int code) override { QCoreApplication::exit(code); }
};

} // namespace

// The main window, its frame and the market watch.
void AppContext::composeMain()
{
    fill<SessionScope>("SessionScope", *_sessionScope);
    fill<TradingGuard>("TradingGuard", own<TradingGuardImpl>());
    // The session and the service client live for the process; what they hold is the signed-in
    // session's, which both slots read at each call.
    Session &session = Session::instance();
    BusinessManager &business = BusinessManager::instance();
    fill<PlaceOrdersSession>("PlaceOrdersSession", own<PlaceOrdersSessionImpl>(session, business));
    fill<ChartSession>("ChartSession", own<ChartSessionImpl>(session, business));
    fill<OrderEntryScreen>("OrderEntryScreen", own<OrderEntryScreenImpl>(*_sessionScope));
    fillStandIn<SettingsScreen>("SettingsScreen", own<SettingsScreenStandIn>());
    fill<ChartPanelFactory>("ChartPanelFactory", own<ChartPanelFactoryImpl>());
    fill<BookPanelFactory>("BookPanelFactory", own<BookPanelFactoryImpl>());
    fill<AccountPreferences>("AccountPreferences", own<AccountPreferencesImpl>(*_sessionScope));
    fill<ProcessExit>("ProcessExit", own<ProcessExitImpl>());
    fillStandIn<AccountPageIndicator>("AccountPageIndicator", own<AccountPageIndicatorStandIn>());
    fill<AppActivity>("AppActivity", own<AppActivityImpl>());
    fill<ChartPageServer>("ChartPageServer", own<ChartPageServerImpl>());
    fill<AppForegroundSink>("AppForegroundSink", own<AppForegroundSinkImpl>());
    fillStandIn<TicketOperatePanelScreen>("TicketOperatePanelScreen", own<TicketOperatePanelScreenStandIn>());
}

void AppContext::composeMarketWatch()
{
    fill<ChartPanel>("ChartPanel", own<MainWindowChartPanel>(*_sessionScope));
}
