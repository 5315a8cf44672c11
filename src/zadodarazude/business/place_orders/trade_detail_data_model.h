#pragma once

#include "business/place_orders/place_orders_observer.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/symbol.h>

#include <optional>
#include <vector>

// The live state of the order ticket of the main window and of its floating panel: the base
// state, plus whether a symbol list is known, the symbol lists that renew its price model and
// the chart setting changes that draw or remove its ask line. UI thread.
class TradeDetailDataModel : public PlaceOrdersObserver
{
    Q_OBJECT
public:
    explicit TradeDetailDataModel(const QString &symbolName, QObject *parent = nullptr);
    ~TradeDetailDataModel() override;

    Observable<bool> hasSymbolList{false};

    // The preference store's key of the signed-in account's cached symbol list.
    static QString getKey();

    void startListenBiz() override;
    void stopListenBiz() override;
    int listenerCount() const override;

    // Draws the ask line of the pane at the ask of the symbol's market watch row, or removes it
    // when the preference is off or removeLine.
    virtual void onSymbolNameChanged(std::optional<int> chartIndex, bool removeLine = false);
    // A symbol list arrived: the form's symbol in it renews the current pane's price model.
    virtual void onSymbolDataUpdated(const std::vector<mds::SymbolPtr> &symbols);

private:
    void onSettingChanged(const QString &text);

    mds::EventBus::Subscription _symbolLists;
    mds::EventBus::Subscription _settings;
};
