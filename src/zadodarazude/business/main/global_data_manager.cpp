/*
 * Makes the session's shared objects on demand, hands them out as raw pointers and takes them down
 * in a fixed order. A getter passes its member and that member's maker to made(), which fills the
 * member once and returns the same object until it is released. Setters that replace an object
 * clear the old one before storing the new one. clear() runs the whole teardown, and the
 * destructor calls it too. heldObjects() lists the same members in the same order, so the two
 * sequences have to be changed together.
 */
#include "business/main/global_data_manager.h"

#include "business/books/book_panel_tab_count.h"
#include "business/books/message_page_data_manager.h"
#include "business/books/trade_message_manager.h"
#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/main_view_model.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"
#include "business/settings/modules/menu_settings_view_model.h"
#include "business/market_watch/data/trade_view_model_mobile.h"
#include "business/market_watch/state/trade_view_model_desktop.h"

#include <ravlen_mds/business/event_buses.h>

namespace {

// Cleaned up now, deleted later: an object may be inside its own signal when the sign-out runs,
// and the main window's widgets let go of it through their QPointers.
template <class T>
void release(std::unique_ptr<T> &held)
{
    if (!held)
        return;
    // Cleanup runs while the member still owns the object, so a getter called from inside it
    // returns this object instead of making a second one.
    held->cleanup();
    // Empties the member before the object dies; from here on the event loop owns the deletion.
    held.release()->deleteLater();
}

} // namespace

GlobalDataManager::GlobalDataManager(Makers makers, QObject *parent) : QObject(parent), _makers(std::move(makers))
{
    // Counts published before the book panel exists are shown when it opens.
    _tabCountEvents = mds::businessEventBus().subscribe<Json>(
        this, [this](const Json &event) { mergeBookPanelTabCounts(event, bookPanelTabCounts); });
}

GlobalDataManager::~GlobalDataManager()
{
    // After an earlier clear() the members are null and their release steps do nothing.
    clear();
}

template <class T>
T *GlobalDataManager::made(std::unique_ptr<T> &held, const std::function<std::unique_ptr<T>()> &maker)
{
    // The member is filled only after the maker returns, so a maker must not ask for its own
    // object: that would start it again. A null result is not remembered, and the next call runs
    // the maker once more.
    if (!held && maker)
        held = maker();
    return held.get();
}

ChartAndBooksPanelModel *GlobalDataManager::chartAndBooksPanelModel()
{
    return made(_chartAndBooksPanelModel, _makers.chartAndBooksPanelModel);
}
TradeViewModelDesktop *GlobalDataManager::tradeViewModelDesktop()
{
    return made(_tradeViewModelDesktop, _makers.tradeViewModelDesktop);
}
AccountPageDataManagerStandIn *GlobalDataManager::accountPageDataManager()
{
    return made(_accountPageDataManager, _makers.accountPageDataManager);
}
SharedViewModelStandIn *GlobalDataManager::assetsPageDataManager()
{
    return made(_assetsPageDataManager, _makers.assetsPageDataManager);
}
MenuSettingsViewModel *GlobalDataManager::menuSettingsViewModel()
{
    return made(_menuSettingsViewModel, _makers.menuSettingsViewModel);
}
SharedViewModelStandIn *GlobalDataManager::notificationSettingsViewModel()
{
    return made(_notificationSettingsViewModel, _makers.notificationSettingsViewModel);
}
SharedViewModelStandIn *GlobalDataManager::priceAlertViewModel()
{
    return made(_priceAlertViewModel, _makers.priceAlertViewModel);
}
SharedViewModelStandIn *GlobalDataManager::orderManager() { return made(_orderManager, _makers.orderManager); }
SharedViewModelStandIn *GlobalDataManager::ticketManager() { return made(_ticketManager, _makers.ticketManager); }
SharedViewModelStandIn *GlobalDataManager::positionManager() { return made(_positionManager, _makers.positionManager); }
AccessServerViewModel *GlobalDataManager::accessServerViewModel()
{
    return made(_accessServerViewModel, _makers.accessServerViewModel);
}
TradeMessageManager *GlobalDataManager::tradeMessageManager()
{
    return made(_tradeMessageManager, _makers.tradeMessageManager);
}

void GlobalDataManager::setAccessServerViewModel(std::unique_ptr<AccessServerViewModel> model)
{
    // Two unique_ptrs do not own one object, so a match here means both are null.
    if (_accessServerViewModel == model)
        return;
    // Passing null therefore just drops the held model, and the next accessServerViewModel() makes
    // a fresh one.
    release(_accessServerViewModel);
    _accessServerViewModel = std::move(model);
}

void GlobalDataManager::stopAccessServer()
{
    // Afterwards accessServerViewModel() would make a new model; code that only wants to look uses
    // heldAccessServerViewModel().
    release(_accessServerViewModel);
}

void GlobalDataManager::setMessagePageDataManager(std::unique_ptr<MessagePageDataManager> manager)
{
    if (_messagePageDataManager == manager)
        return;
    dropMessagePageDataManager();
    _messagePageDataManager = std::move(manager);
}

void GlobalDataManager::dropMessagePageDataManager()
{
    // Has its own path because this class is ended with clear(), where release() calls cleanup().
    if (!_messagePageDataManager)
        return;
    // Leaves the store's observers now; deleted later, as a view may still hold it this turn.
    _messagePageDataManager->clear();
    _messagePageDataManager.release()->deleteLater();
}

void GlobalDataManager::setMainDataManager(std::unique_ptr<MainDataManager> manager)
{
    // The old manager is cleared first, then destroyed at once by the assignment below, not
    // through deleteLater().
    if (_mainDataManager && _mainDataManager != manager)
        _mainDataManager->clear();
    _mainDataManager = std::move(manager);
}

std::vector<QObject *> GlobalDataManager::heldObjects() const
{
    std::vector<QObject *> held;
    // Reads the members directly and skips nulls, so listing never makes an object.
    const auto add = [&held](QObject *object) {
        if (object)
            held.push_back(object);
    };
    add(_chartAndBooksPanelModel.get());
    add(_messagePageDataManager.get());
    add(_tradeMessageManager.get());
    add(_accountPageDataManager.get());
    add(_assetsPageDataManager.get());
    add(_orderManager.get());
    add(_ticketManager.get());
    add(_positionManager.get());
    add(_menuSettingsViewModel.get());
    add(_tradeViewModelDesktop.get());
    add(_accessServerViewModel.get());
    add(_priceAlertViewModel.get());
    add(_notificationSettingsViewModel.get());
    return held;
}

void GlobalDataManager::clear()
{
    // Cancelled first, so a late count event cannot refill the map emptied below. Only the
    // constructor subscribes, so counts are not collected again after this.
    _tabCountEvents.cancel();
    if (_mainDataManager) {
        _mainDataManager->clear();
        _mainDataManager.reset();
    }
    release(_chartAndBooksPanelModel);
    dropMessagePageDataManager();
    // After the book panel that observes it; its pending back-office page is cancelled here, so
    // a page of the ended session is filed nowhere.
    release(_tradeMessageManager);
    release(_accountPageDataManager);
    release(_assetsPageDataManager);
    release(_orderManager);
    release(_ticketManager);
    release(_positionManager);
    release(_menuSettingsViewModel);
    release(_tradeViewModelDesktop);
    // A static call: this state lives outside the scope's members and would otherwise outlast the
    // session.
    TradeViewModelMobile::clear();
    bigChartToggled = false;
    bookPanelTabIndex = 0;
    bookPanelTabCounts.clear();
    release(_accessServerViewModel);
    release(_priceAlertViewModel);
    release(_notificationSettingsViewModel);
}
