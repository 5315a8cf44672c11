/*
 * Creates the trade lists for a signed-in account, counts their finished builds and empties them
 * at clean-up. Without a login the lists stay null, so shownSymbols and onCleanup check for them
 * first.
 */
#include "business/main/stand_ins/market_watch_stand_in.h"

#include "business/main/global_data_manager.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "state/session.h"

#include <QSet>

MarketWatchViewModelStandIn::MarketWatchViewModelStandIn(QObject *parent)
    : SharedViewModelStandIn(GlobalDataManager::kTradeViewModelDesktopTag, parent)
{
    // Held without a signed-in account (the holder's own tests) it has nothing to list.
    if (!Session::instance().userInfo().isLogin())
        return;
    _lists = std::make_unique<TradeListViewModel>([this](bool) {
        ++_builds;
        emit listReady();
    });
}

MarketWatchViewModelStandIn::~MarketWatchViewModelStandIn() = default;

QStringList MarketWatchViewModelStandIn::shownSymbols() const
{
    QStringList names;
    if (!_lists)
        return names;
    // The set only answers whether a name was seen; the list keeps the order. Rows A, B in one
    // section and B, C in the next give A, B, C.
    QSet<QString> seen;
    for (const TradeListModelPtr &list : _lists->usedTradeList) {
        if (!list)
            continue;
        for (const SymbolModelPtr &row : list->symbolModels) {
            const QString name = row ? row->name() : QString();
            if (!name.isEmpty() && !seen.contains(name)) {
                seen.insert(name);
                names << name;
            }
        }
    }
    return names;
}

void MarketWatchViewModelStandIn::onCleanup()
{
    if (_lists) {
        // The callback goes before the clear, so nothing the clear sets off can call it.
        _lists->onListReady = {};
        _lists->clear();
    }
    SharedViewModelStandIn::onCleanup();
}
