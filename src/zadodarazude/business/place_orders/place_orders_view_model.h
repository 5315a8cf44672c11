#pragma once

#include "business/place_orders/data/behavior_type.h"
#include "business/place_orders/place_orders_command.h"
#include "business/place_orders/place_orders_observer.h"

#include <ravlen_mds/business/order_enums.h>

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>


// The view model an order form calls: it makes and registers the form's state object under a
// tag of its own, holds back a second press of a side within 500 ms (per symbol and side,
// shared with every other place button), refuses users who may not trade and hands the order
// to the place-order command. Lives exactly as long as its form, which calls clear() when it
// closes. UI thread.
class PlaceOrdersViewModel
{
public:
    static constexpr int kDebounceMs = 500;

    virtual ~PlaceOrdersViewModel();
    PlaceOrdersViewModel(const PlaceOrdersViewModel &) = delete;
    PlaceOrdersViewModel &operator=(const PlaceOrdersViewModel &) = delete;

    // The press debounce's key of a side of a symbol: "placeOrder:EURUSD:buy".
    static QString debounceKey(const QString &symbolName, mds::OrderSide side);

    // module + symbol + the time in microseconds, raised until no registry entry has it.
    const QString &observerTag() const { return _observerTag; }
    // The state object; null once cleared.
    PlaceOrdersObserver *stateObject() const { return _dataManager.data(); }

    void placeOrderAction(mds::OrderSide side, PlaceOrdersCallBack placeOrdersCallBack = {});

    // The symbol the form is titled with, at first the state object's. Setting another one
    // turns the state object to it and tells its listeners. The main window's chart model moves
    // the state's symbol with its panes; the title stays what the window was given.
    const QString &title() const { return _title; }
    void setTitle(const QString &symbolName);

    PlaceOrdersCommand &dataCommand();

    // Stops the state object's listening and deletes it from the registry.
    virtual void clear();

protected:
    PlaceOrdersViewModel(const QString &module, const QString &symbolName);

    // Makes, registers and starts the state object; run by the subclass's constructor, since
    // the making is the subclass's.
    void attach(const QString &symbolName, std::optional<BehaviorType> behavior,
                std::optional<mds::OrderType> orderType);
    // Makes the subclass's state object and registers it under observerTag.
    virtual PlaceOrdersObserver *addStateInstance(const QString &symbolName, std::optional<BehaviorType> behavior,
                                                  std::optional<mds::OrderType> orderType) = 0;
    // Deletes the state object registered under observerTag.
    virtual void removeStateInstance();

    QPointer<PlaceOrdersObserver> _dataManager;

private:
    QString _observerTag;
    QString _title;
    std::unique_ptr<PlaceOrdersCommand> _command;
};
