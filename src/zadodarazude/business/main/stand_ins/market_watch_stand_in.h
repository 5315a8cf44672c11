#pragma once

#include "business/main/stand_ins/shared_view_model_stand_in.h"

#include <QStringList>

#include <memory>

class TradeListViewModel;

// The desktop market watch's view model as far as the main window needs it until the market
// watch screen lands: it starts the symbol lists (TradeListViewModel: the rows, their quotes and
// level-1 subscriptions, the back office's list document and the cache) when the main window
// asks for it, tells when a build finished, and stops them at sign-out. The market watch screen
// replaces it. UI thread.
class MarketWatchViewModelStandIn final : public SharedViewModelStandIn
{
    Q_OBJECT
public:
    explicit MarketWatchViewModelStandIn(QObject *parent = nullptr);
    ~MarketWatchViewModelStandIn() override;

    TradeListViewModel *lists() const { return _lists.get(); }
    // The names of the rows shown in the sections in use, each once, in section order.
    QStringList shownSymbols() const;
    int builds() const { return _builds; }

signals:
    // A build of the sections finished (from the server's list, the back office or the cache).
    void listReady();

protected:
    void onCleanup() override;

private:
    std::unique_ptr<TradeListViewModel> _lists;
    int _builds = 0;
};
