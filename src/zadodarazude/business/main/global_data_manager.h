#pragma once

#include "business/books/book_panel_title_type.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class ChartAndBooksPanelModel;
class CleanupController;
class MainDataManager;
class TradeViewModelDesktop;

// The one holder of the view models and data managers that the main window's screens share.
// Screens never construct these: they ask here, the holder creates each on first use (most are
// registered in the view-model registry under a fixed tag, and one already registered there is
// adopted), and clear() releases all of them in a fixed order at sign-out. Reached through
// AppUtils::globalData, which drops it after clear. UI thread.
class GlobalDataManager final
{
public:
    // The signed-in session's one manager, made on first use.
    static GlobalDataManager &shared();
    // Clears and drops it (sign-out); the next shared() makes a new one.
    static void releaseShared();

    static inline const QString kAccountPageTag = QStringLiteral("_accountPageTag");
    static inline const QString kAssetsPageTag = QStringLiteral("_assetsPageDataManager");
    static inline const QString kCommonSettingTag = QStringLiteral("_commonSettingTag");
    static inline const QString kTradeViewModelDesktopTag = QStringLiteral("_tradeViewModelDesktop");
    static inline const QString kNotificationSettingTag = QStringLiteral("_notificationSetting");
    static inline const QString kPriceAlertTag = QStringLiteral("_PriceAlertDataManager");
    // The keys of the factories of the objects that are constructed, not registered.
    static inline const QString kOrderManagerKey = QStringLiteral("orderManager");
    static inline const QString kTicketManagerKey = QStringLiteral("ticketManager");
    static inline const QString kPositionManagerKey = QStringLiteral("positionManager");
    static inline const QString kAccessServerKey = QStringLiteral("accessServerViewModel");

    GlobalDataManager();
    ~GlobalDataManager();
    GlobalDataManager(const GlobalDataManager &) = delete;
    GlobalDataManager &operator=(const GlobalDataManager &) = delete;

    // Find or register; each never returns null and always returns the same object until clear.
    CleanupController *accountPageDataManager();
    CleanupController *assetsPageDataManager();
    CleanupController *menuSettingsViewModel();
    CleanupController *tradeViewModelDesktop();
    // The market watch's view model when one is held or registered; never makes one.
    TradeViewModelDesktop *marketWatch() const;
    ChartAndBooksPanelModel *chartAndBooksPanelModel();
    // Another object than the held one: the held one is cleared first.
    void setChartAndBooksPanelModel(ChartAndBooksPanelModel *model);
    CleanupController *notificationSettingsViewModel();
    CleanupController *priceAlertViewModel();
    // Constructed on first use, not registered.
    CleanupController *orderManager();
    CleanupController *ticketManager();
    CleanupController *positionManager();
    CleanupController *accessServerViewModel();
    // The held latency model is stopped and cleared before the new one is stored.
    void setAccessServerViewModel(std::unique_ptr<CleanupController> model);
    // The sign-out's first step: the latency rounds stop before the service client's successor
    // could be asked; the held model (if any) is stopped and dropped, none is made.
    void stopAccessServer() { clearConstructed(_accessServerViewModel); }

    // The main window's manager, stored by the main page when it starts; the holder owns it.
    MainDataManager *mainDataManager() const { return _mainDataManager.get(); }
    void setMainDataManager(std::unique_ptr<MainDataManager> manager);

    bool bigChartToggled = false;
    int bookPanelTabIndex = 0;
    BookPanelTitleType bookPanelTitleType = BookPanelTitleType::order;
    std::map<QString, int> bookPanelTabCounts;

    // Releases everything in the fixed order of the sign-out.
    void clear();

private:
    CleanupController *findOrRegister(QPointer<CleanupController> &held, const QString &tag);
    CleanupController *construct(std::unique_ptr<CleanupController> &held, const QString &key);
    static void clearRegistered(QPointer<CleanupController> &held, const QString &tag);
    static void clearConstructed(std::unique_ptr<CleanupController> &held);

    QPointer<CleanupController> _accountPageDataManager;
    QPointer<CleanupController> _assetsPageDataManager;
    QPointer<CleanupController> _menuSettingsViewModel;
    QPointer<CleanupController> _tradeViewModelDesktop;
    QPointer<ChartAndBooksPanelModel> _chartAndBooksPanelModel;
    std::unique_ptr<MainDataManager> _mainDataManager;
    std::unique_ptr<CleanupController> _orderManager;
    std::unique_ptr<CleanupController> _ticketManager;
    std::unique_ptr<CleanupController> _positionManager;
    std::unique_ptr<CleanupController> _accessServerViewModel;
    QPointer<CleanupController> _priceAlertViewModel;
    QPointer<CleanupController> _notificationSettingsViewModel;
};
