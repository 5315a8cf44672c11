#pragma once

#include "business/place_orders/trade_detail_data_manager.h"

class GlobalDataManager;
class MainDataModel;

// The main window's order-ticket view model: it creates the chart panel's MainDataModel,
// registers it under observerTag and, unless told otherwise, restores the chart page's layout.
// Created by the main page at its start and held by GlobalDataManager until sign-out. UI thread.
class MainDataManager final : public TradeDetailDataManager
{
public:
    static inline const QString kModule = QStringLiteral("_mainDataModel");
    // The registry tag of the open main window's MainDataModel, through which the chart page's
    // hooks (language, theme, loading states, buy/sell buttons) find it; empty before.
    static inline QString mainObserverTag;

    // session: the scope the window's chart model reads (panel sizes, market watch).
    MainDataManager(GlobalDataManager *session, const QString &symbol, bool queryChart = true);
    ~MainDataManager() override;

    MainDataModel *dataModel() const;
    void onSymbolChanged(const QString &symbol) override;
    // The base's clear, then the model's clean-up.
    void clear() override;

protected:
    PlaceOrdersObserver *addStateInstance(const QString &symbolName, std::optional<BehaviorType> behavior,
                                          std::optional<mds::OrderType> orderType) override;

private:
    GlobalDataManager *_session;
};
