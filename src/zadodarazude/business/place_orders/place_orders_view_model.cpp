/*
 * Gives an order form its state object and carries its presses to the place-order command. The
 * constructor settles on a tag that is free in the registry, attach has the subclass create the
 * state under it and starts its listening, and clear stops and removes it. The state is held by a
 * QPointer, so presses and title changes find null once it has been deleted.
 */
#include "business/place_orders/place_orders_view_model.h"

#include "business/place_orders/place_orders_observer.h"
#include "platform/system_utils.h"
#include "ui/trading_guard.h"
#include "ui/view_model_registry.h"

#include <ravlen_mds/util/clock.h>

PlaceOrdersViewModel::PlaceOrdersViewModel(const QString &module, const QString &symbolName) : _title(symbolName)
{
    const QString base = module + symbolName;
    // Milliseconds times 1000 leave the last three digits at zero: 5 ms gives 5000, and the next
    // form in that millisecond takes 5001.
    qint64 micros = mds::Clock::instance().nowMs() * 1000;
    // Two forms opened within the same microsecond (or on a test clock that stands still) still
    // get their own state objects.
    while (ViewModelRegistry::instance().contains(base + QString::number(micros)))
        ++micros;
    _observerTag = base + QString::number(micros);
}

PlaceOrdersViewModel::~PlaceOrdersViewModel() = default;

QString PlaceOrdersViewModel::debounceKey(const QString &symbolName, mds::OrderSide side)
{
    return QStringLiteral("placeOrder:") + symbolName + QLatin1Char(':')
           + (side == mds::OrderSide::buy ? QStringLiteral("buy") : QStringLiteral("sell"));
}

void PlaceOrdersViewModel::attach(const QString &symbolName, std::optional<BehaviorType> behavior,
                                  std::optional<mds::OrderType> orderType)
{
    _dataManager = addStateInstance(symbolName, behavior, orderType);
    if (_dataManager)
        _dataManager->startListenBiz();
}

void PlaceOrdersViewModel::placeOrderAction(mds::OrderSide side, PlaceOrdersCallBack placeOrdersCallBack)
{
    if (!_dataManager)
        return;
    const QString symbolName = _dataManager->symbolName();
    if (SystemUtils::isDuplicatedClick(kDebounceMs, debounceKey(symbolName, side)))
        return;
    // A slot with no guard in it refuses nothing, and the press goes on.
    if (TradingGuard *guard = TradingGuard::filled(); guard && guard->refused())
        return;
    dataCommand().placeOrderByDataModel(_dataManager->dataModel, symbolName, side, std::move(placeOrdersCallBack));
}

void PlaceOrdersViewModel::setTitle(const QString &symbolName)
{
    // Compared with the title, not with the state's symbol: repeating the title does not undo a
    // symbol the chart has moved.
    if (_title == symbolName)
        return;
    _title = symbolName;
    if (!_dataManager)
        return;
    // The name is set before the signal, so listeners that rebuild on changed read the new symbol.
    _dataManager->symbolName.set(symbolName);
    emit _dataManager->changed();
}

PlaceOrdersCommand &PlaceOrdersViewModel::dataCommand()
{
    if (!_command)
        _command = std::make_unique<PlaceOrdersCommand>();
    return *_command;
}

void PlaceOrdersViewModel::clear()
{
    if (_dataManager)
        _dataManager->stopListenBiz();
    removeStateInstance();
}

void PlaceOrdersViewModel::removeStateInstance()
{
    ViewModelRegistry &registry = ViewModelRegistry::instance();
    // The tag alone is not enough: an object other than this state under the same tag is left in
    // place. After a first clear has deleted the state, a second finds null and does nothing.
    if (_dataManager && registry.findObject(_observerTag) == _dataManager.data())
        registry.remove(_observerTag);
}
