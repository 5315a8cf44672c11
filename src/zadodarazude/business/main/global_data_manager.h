#pragma once

#include "business/books/book_panel_title_type.h"
#include "foundation/utils/context_slot.h"

#include <ravlen_mds/business/server_info.h>
#include <ravlen_mds/util/event_bus.h>

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class AccessServerViewModel;
class AccountPageDataManagerStandIn;
class ChartAndBooksPanelModel;
class MainDataManager;
class MenuSettingsViewModel;
class MessagePageDataManager;
class SharedViewModelStandIn;
class TradeMessageManager;
class TradeViewModelDesktop;

// The session scope: the view models and data managers that the main window's screens share,
// from the sign-in to the sign-out. One typed member per object, each made by the maker the
// composition root (app/) hands in when it opens the session: the real class where its screen
// is built, else the stand-in app/screen_slots.h lists. A getter makes its object on first use
// and keeps it; clear() releases all of them in one fixed order (the sign-out's, and an account
// switch's, which signs out first). Screens get the scope through their constructors and hold
// it weakly (QPointer): the composition deletes it at the sign-out while the main window may
// still wait for its own deletion. UI thread.
class GlobalDataManager final : public QObject
{
    Q_OBJECT
public:
    // What the signed-in account is, for the screens that shape themselves by it.
    struct AccountFacts {
        int serverKind = 0;  // 0 the own server, 4 or 5 a MetaTrader bridge
        mds::ExecutionMode executionMode = mds::ExecutionMode::na;
        bool showAssets = false;  // the edition's "SHOWASSETS" switch
    };

    // The makers of the members; a maker left empty means the session has no such object and
    // its getter answers null (tests that need only a few of them).
    struct Makers {
        std::function<std::unique_ptr<ChartAndBooksPanelModel>()> chartAndBooksPanelModel;
        std::function<std::unique_ptr<TradeViewModelDesktop>()> tradeViewModelDesktop;
        std::function<std::unique_ptr<AccountPageDataManagerStandIn>()> accountPageDataManager;
        std::function<std::unique_ptr<SharedViewModelStandIn>()> assetsPageDataManager;
        std::function<std::unique_ptr<MenuSettingsViewModel>()> menuSettingsViewModel;
        std::function<std::unique_ptr<SharedViewModelStandIn>()> notificationSettingsViewModel;
        std::function<std::unique_ptr<SharedViewModelStandIn>()> priceAlertViewModel;
        std::function<std::unique_ptr<SharedViewModelStandIn>()> orderManager;
        std::function<std::unique_ptr<SharedViewModelStandIn>()> ticketManager;
        std::function<std::unique_ptr<SharedViewModelStandIn>()> positionManager;
        std::function<std::unique_ptr<AccessServerViewModel>()> accessServerViewModel;
        std::function<std::unique_ptr<TradeMessageManager>()> tradeMessageManager;
        // Read when asked: the execution mode is known only once the account's first answers
        // are in, after the scope opened.
        std::function<AccountFacts()> accountFacts;
    };

    // The tags the stand-ins carry, so the clean-up order reads by name.
    static inline const QString kAccountPageTag = QStringLiteral("_accountPageTag");
    static inline const QString kAssetsPageTag = QStringLiteral("_assetsPageDataManager");
    static inline const QString kCommonSettingTag = QStringLiteral("_commonSettingTag");
    static inline const QString kNotificationSettingTag = QStringLiteral("_notificationSetting");
    static inline const QString kPriceAlertTag = QStringLiteral("_PriceAlertDataManager");
    static inline const QString kOrderManagerKey = QStringLiteral("orderManager");
    static inline const QString kTicketManagerKey = QStringLiteral("ticketManager");
    static inline const QString kPositionManagerKey = QStringLiteral("positionManager");

    explicit GlobalDataManager(Makers makers, QObject *parent = nullptr);
    ~GlobalDataManager() override;
    GlobalDataManager(const GlobalDataManager &) = delete;
    GlobalDataManager &operator=(const GlobalDataManager &) = delete;

    // Made on first use, then the same object until clear; null only where no maker was given
    // or after clear.
    ChartAndBooksPanelModel *chartAndBooksPanelModel();
    TradeViewModelDesktop *tradeViewModelDesktop();
    AccountPageDataManagerStandIn *accountPageDataManager();
    SharedViewModelStandIn *assetsPageDataManager();
    // The account's preferences on the back office and their one serial save queue.
    MenuSettingsViewModel *menuSettingsViewModel();
    SharedViewModelStandIn *notificationSettingsViewModel();
    SharedViewModelStandIn *priceAlertViewModel();
    SharedViewModelStandIn *orderManager();
    SharedViewModelStandIn *ticketManager();
    SharedViewModelStandIn *positionManager();
    AccessServerViewModel *accessServerViewModel();
    // The account's trade messages: the order feedback, the bridge's notices and the messages
    // book file into and read this one store while the session lasts.
    TradeMessageManager *tradeMessageManager();
    // The messages tab's data, made and registered by the tab's view; it outlives a panel
    // rebuilt once the big chart was used, so the tab reopens with its filters and rows.
    MessagePageDataManager *messagePageDataManager() const { return _messagePageDataManager.get(); }
    void setMessagePageDataManager(std::unique_ptr<MessagePageDataManager> manager);
    // Clears the held one and lets it go.
    void dropMessagePageDataManager();
    // The account as it stands now; the defaults where no reader was given.
    AccountFacts accountFacts() const { return _makers.accountFacts ? _makers.accountFacts() : AccountFacts{}; }

    // The market watch's view model when one was made; never makes one.
    TradeViewModelDesktop *marketWatch() const { return _tradeViewModelDesktop.get(); }
    // The latency model when one was made; never makes one.
    AccessServerViewModel *heldAccessServerViewModel() const { return _accessServerViewModel.get(); }
    // The held latency model is stopped and cleared before the new one is stored.
    void setAccessServerViewModel(std::unique_ptr<AccessServerViewModel> model);
    // The sign-out's first step: the latency rounds stop before the service client's successor
    // could be asked; the held model (if any) is stopped and dropped, none is made.
    void stopAccessServer();

    // The main window's manager, stored by the main page when it starts; the scope owns it.
    MainDataManager *mainDataManager() const { return _mainDataManager.get(); }
    void setMainDataManager(std::unique_ptr<MainDataManager> manager);

    // The book panel's state that outlives the panel: the chart was switched to or from the big
    // chart at least once (then a new panel opens on the stored tab), the selected tab as index
    // and type, and the tabs' row counts, kept from the count events of the business bus from
    // the session's start on.
    bool bigChartToggled = false;
    int bookPanelTabIndex = 0;
    BookPanelTitleType bookPanelTitleType = BookPanelTitleType::order;
    std::map<QString, int> bookPanelTabCounts;

    // Every view model the scope holds now, in the order clear() releases them (the main
    // window's manager, released first, apart).
    std::vector<QObject *> heldObjects() const;
    bool empty() const { return !_mainDataManager && heldObjects().empty(); }

    // Releases everything in the fixed order of the sign-out; the makers stay, so a getter
    // after clear makes a new object (only tests do that: the sign-out drops the whole scope).
    void clear();

private:
    template <class T>
    T *made(std::unique_ptr<T> &held, const std::function<std::unique_ptr<T>()> &maker);

    Makers _makers;
    mds::EventBus::Subscription _tabCountEvents;
    std::unique_ptr<MainDataManager> _mainDataManager;
    std::unique_ptr<ChartAndBooksPanelModel> _chartAndBooksPanelModel;
    std::unique_ptr<MessagePageDataManager> _messagePageDataManager;
    std::unique_ptr<TradeMessageManager> _tradeMessageManager;
    std::unique_ptr<AccountPageDataManagerStandIn> _accountPageDataManager;
    std::unique_ptr<SharedViewModelStandIn> _assetsPageDataManager;
    std::unique_ptr<SharedViewModelStandIn> _orderManager;
    std::unique_ptr<SharedViewModelStandIn> _ticketManager;
    std::unique_ptr<SharedViewModelStandIn> _positionManager;
    std::unique_ptr<MenuSettingsViewModel> _menuSettingsViewModel;
    std::unique_ptr<TradeViewModelDesktop> _tradeViewModelDesktop;
    std::unique_ptr<AccessServerViewModel> _accessServerViewModel;
    std::unique_ptr<SharedViewModelStandIn> _priceAlertViewModel;
    std::unique_ptr<SharedViewModelStandIn> _notificationSettingsViewModel;
};

// The session's lifetime, which the composition root owns: the sign-out stops the latency rounds
// first and ends the session once the route has left the main window.
class SessionScope : public ContextSlot<SessionScope>
{
public:
    virtual ~SessionScope() = default;
    virtual void stopAccessServer() = 0;
    // Clears the session's objects in their order and drops the scope; the next sign-in opens a
    // new one.
    virtual void end() = 0;
};
