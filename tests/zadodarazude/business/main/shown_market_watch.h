#pragma once

#include "app/app_context.h"
#include "app/session_scope.h"
#include "business/main/global_data_manager.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/models/trade_list_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"

#include <QStringList>

#include <memory>

// The sign-in's market watch showing the named rows in one list, as the main window holds it;
// the session's scope ends when this goes.
class ShownMarketWatch final
{
public:
    explicit ShownMarketWatch(const QStringList &names)
    {
        session = &AppContext::current()->sessionScope().open();
        viewModel = session->tradeViewModelDesktop();
        list = std::make_shared<TradeListModel>();
        for (const QString &name : names) {
            auto row = std::make_shared<SymbolModel>();
            row->symbolName = name;
            list->symbolModels.push_back(row);
        }
        viewModel->tradeListViewModel->usedTradeList = {list};
    }
    ~ShownMarketWatch() { AppContext::current()->sessionScope().end(); }
    ShownMarketWatch(const ShownMarketWatch &) = delete;
    ShownMarketWatch &operator=(const ShownMarketWatch &) = delete;

    // The session's scope the market watch lives in, which a chart model of the test reads.
    GlobalDataManager *session = nullptr;
    TradeViewModelDesktop *viewModel = nullptr;
    TradeListModelPtr list;
};
