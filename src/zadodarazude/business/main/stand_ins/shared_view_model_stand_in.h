#pragma once

#include "ui/cleanup_controller.h"

#include <QString>
#include <QStringList>

#include <memory>

class AssetViewModel;

// A clearly minimal stand-in for a shared view model whose screen is not built yet (books,
// market watch, menu settings, notification settings, price alerts, access points, trade
// history): it only knows its tag and whether it was cleaned up, so the session's scope can make
// and release it in the right order. The screen that builds a real one changes the member's type
// in GlobalDataManager and its maker in app/session_scope.cpp. UI thread.
class SharedViewModelStandIn : public CleanupController
{
    Q_OBJECT
public:
    explicit SharedViewModelStandIn(QString tag, QObject *parent = nullptr) : CleanupController(parent), _tag(std::move(tag))
    {
    }
    const QString &tag() const { return _tag; }
    // The books' catch-up calls that the book panel makes when the user picks a tab, recorded
    // in order: the orders, tickets and positions books redraw from their pools, the assets book
    // refreshes (at once when immediate).
    void upgradeDataAndUpdateWidget() { calls << QStringLiteral("upgradeDataAndUpdateWidget"); }
    void refreshData(bool immediate)
    {
        calls << (immediate ? QStringLiteral("refreshData(immediate)") : QStringLiteral("refreshData"));
    }
    QStringList calls;
    // The number of clean-ups run across all stand-ins, for the tests of the clean-up order.
    static inline QStringList cleanedTags;

protected:
    void onCleanup() override { cleanedTags << _tag; }

private:
    QString _tag;
};

// The account page's data manager as far as the main window needs it: on start it creates the
// account figures feed for "USD" and subscribes it; on clean-up it drops the callback first and
// then unsubscribes. The books screen replaces it. UI thread.
class AccountPageDataManagerStandIn final : public SharedViewModelStandIn
{
    Q_OBJECT
public:
    explicit AccountPageDataManagerStandIn(QObject *parent = nullptr);
    ~AccountPageDataManagerStandIn() override;
    AssetViewModel *assets() const { return _assets.get(); }
    // The account book's catch-up when its tab is picked: its figures are written again, then its
    // listeners are told (recorded in calls).
    void updateAccountDataInfo() { calls << QStringLiteral("updateAccountDataInfo"); }
    void notifyListeners() { calls << QStringLiteral("notifyListeners"); }
    int recomputes() const { return _recomputes; }

protected:
    void onCleanup() override;

private:
    std::unique_ptr<AssetViewModel> _assets;
    int _recomputes = 0;
};
