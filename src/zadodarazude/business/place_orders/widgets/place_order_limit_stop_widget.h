#pragma once

#include "business/market_watch_controls/place_orders_price.h"
#include "business/place_orders/data/place_orders_item_type.h"
#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/widgets/order_limit_stop_type.h"
#include "ui/keep_alive_page_state.h"

#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/event_bus.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class OrderLimitStopButton;
class OrderLotAndSlippageWidget;
class OrderMarginValueTip;
class OrderOptionsWidget;
class OrderSlTpDoneWidget;
class OrderSymbolSelectorWidget;
class PlaceOrderViewHeightModel;
class PlaceOrdersItemModel;
class PlaceOrdersViewWidget;
class StepperOperateRowWidget;
class SymbolModel;
class TradeDetailDataManager;
struct CheckedOrder;

// The limit tab and, as a second instance, the stop tab of the order ticket: the symbol, the
// live quote for reference, the size, the order's price with its margin tip, the stop loss and
// take profit, the options on the platform's own server, and the sell and buy order buttons.
// The price starts at the middle of the quote and goes back there on every symbol change of
// the ticket. Where the server guards against marketable orders, a side whose order would
// execute at once at the current quote cannot be pressed; the press decides on the quote of
// its moment, not on the last paint. UI thread.
class PlaceOrderLimitStopWidget final : public KeepAlivePageState
{
    Q_OBJECT
public:
    struct Options {
        TradeDetailDataManager *viewModel = nullptr;       // the panel's; outlives the page
        PlaceOrderViewHeightModel *heightModel = nullptr;  // this tab's; outlives the page
        std::function<void()> onHeightChanged;
        std::function<void(const QString &)> onSymbolChanged;
        OrderLimitStopType limitStopType = OrderLimitStopType::limit;
        double initialMargin = 0;
        int lotSize = 0;
        std::function<QStringList()> symbolNames;
        std::function<void()> onOpenSettings;
    };

    // session: the guard flag, the pools and symbols the controls read; the composition's when
    // none.
    explicit PlaceOrderLimitStopWidget(Options options, PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                       QWidget *parent = nullptr);
    ~PlaceOrderLimitStopWidget() override;

    // The panel's redraw: the ticket's symbol as the view model has it now and the symbol's
    // margin setting.
    void refresh(double initialMargin, int lotSize);
    // A quote of the ticket's symbol: the guard decides again and the tip follows.
    void marketDataUpdated();

    // The price goes to the middle of the quote, with the symbol's price decimals; a symbol
    // without a market watch row leaves it as it was.
    void resetLimitOrStopPrice();
    // Which order buttons may not be pressed now.
    PlaceOrderButtonDisableType effectiveDisableType() const;
    // The press of an order button: decided again on the quote of this moment.
    void placeLimitOrStopOrderAction(mds::OrderSide side);

    // The guard's decision. base: what the stop loss and take profit allow; symbol: null when
    // the service core has none; pools: whether the signed-in client has account pools.
    static PlaceOrderButtonDisableType decide(PlaceOrderButtonDisableType base, bool guard,
                                              const mds::Symbol *symbol, bool pools, mds::OrderType orderType,
                                              double price);
    // The same guard on an order about to be sent, for the confirmation's "yes": orders of
    // other types pass.
    static bool allowedAtConfirm(const CheckedOrder &order, PlaceOrdersSession *session);

    // The mid text of a quote with decimals, rounded.
    static QString midText(double bid, double ask, int decimals);

    mds::OrderType orderType() const;
    double price() const { return _price; }
    PlaceOrderButtonDisableType disableType() const { return _disableType; }
    PlaceOrderButtonDisableType shownDisableType() const { return _shownDisableType; }
    mds::OrderSide side() const { return _side; }
    PlaceOrdersItemModel *priceItem() const;
    PlaceOrdersItemModel *item(PlaceOrdersItemType type) const;

    OrderSymbolSelectorWidget *symbolSelector() const { return _selector; }
    PlaceOrdersViewWidget *priceDisplay() const { return _display; }
    OrderLotAndSlippageWidget *lotAndSlippage() const { return _lots; }
    StepperOperateRowWidget *priceRow() const { return _priceRow; }
    OrderMarginValueTip *marginTip() const { return _tip; }
    OrderSlTpDoneWidget *slTp() const { return _slTp; }
    OrderOptionsWidget *options() const { return _optionsRow; }
    OrderLimitStopButton *orderButtons() const { return _buttons; }

protected:
    QWidget *buildWidget() override;

private:
    void buildPriceDisplay();
    void buildOrderButtons(PlaceOrderButtonDisableType type);
    void updateOrderButtons();
    void updateMarginTip();
    const mds::Symbol *guardSymbol(mds::SymbolPtr &holder) const;
    bool hasPools() const;
    void onButtonDisableChanged(PlaceOrderButtonDisableType type);
    void onSideChanged(mds::OrderSide side);
    void onLotValidChanged(bool valid);
    void setHeightFlag(bool &flag, bool value);

    Options _options;
    PlaceOrdersSession *_session;
    int _serverKind;
    std::map<PlaceOrdersItemType, std::shared_ptr<PlaceOrdersItemModel>> _placeOrderMap;
    mds::OrderSide _side = mds::OrderSide::na;
    PlaceOrderButtonDisableType _disableType = PlaceOrderButtonDisableType::na;
    PlaceOrderButtonDisableType _shownDisableType = PlaceOrderButtonDisableType::na;
    double _price = 0;
    QString _shownSymbol;
    std::shared_ptr<SymbolModel> _priceModel;
    mds::EventBus::Subscription _symbolChanges;

    OrderSymbolSelectorWidget *_selector = nullptr;
    QWidget *_displayHolder = nullptr;
    PlaceOrdersViewWidget *_display = nullptr;
    OrderLotAndSlippageWidget *_lots = nullptr;
    StepperOperateRowWidget *_priceRow = nullptr;
    QWidget *_tipHolder = nullptr;
    OrderMarginValueTip *_tip = nullptr;
    OrderSlTpDoneWidget *_slTp = nullptr;
    OrderOptionsWidget *_optionsRow = nullptr;
    QWidget *_buttonsHolder = nullptr;
    OrderLimitStopButton *_buttons = nullptr;
};
