#pragma once

#include "business/market_watch_controls/place_orders_price.h"
#include "business/place_orders/data/place_orders_item_type.h"
#include "business/place_orders/place_orders_session.h"
#include "ui/keep_alive_page_state.h"

#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/util/event_bus.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class OrderLimitStopButton;
class OrderLotAndSlippageWidget;
class OrderOptionsWidget;
class OrderSlTpDoneWidget;
class OrderSymbolSelectorWidget;
class PlaceOrderViewHeightModel;
class PlaceOrdersItemModel;
class PlaceOrdersViewWidget;
class StepperOperateRowWidget;
class SymbolModel;
class TradeDetailDataManager;

// The threshold tab of the order ticket, on servers that trade net positions: an order with an
// upper and a lower bound around the market. The bounds go a price increment of pips outside
// the quote when the ticket's symbol changes; until then they keep what the view model gave
// them when the ticket opened. Both order buttons stay enabled: the command judges the bounds.
// UI thread.
class PlaceOrderThresholdWidget final : public KeepAlivePageState
{
    Q_OBJECT
public:
    struct Options {
        TradeDetailDataManager *viewModel = nullptr;       // the panel's; outlives the page
        PlaceOrderViewHeightModel *heightModel = nullptr;  // this tab's; outlives the page
        std::function<void()> onHeightChanged;
        std::function<void(const QString &)> onSymbolChanged;
        std::function<QStringList()> symbolNames;
        std::function<void()> onOpenSettings;
    };

    explicit PlaceOrderThresholdWidget(Options options, PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                       QWidget *parent = nullptr);
    ~PlaceOrderThresholdWidget() override;

    // The panel's redraw: the ticket's symbol as the view model has it now.
    void refresh();
    // A quote of the ticket's symbol: the stop loss and take profit estimates follow.
    void marketDataUpdated();

    // Both bounds from the current quote; a symbol without a market watch row leaves them.
    void resetLimitOrStopPrice();
    void placeThresholdOrderAction(mds::OrderSide side);

    // The bounds of a quote: ask + pip x increment and bid - pip x increment, with the price
    // decimals.
    static std::pair<QString, QString> boundTexts(double bid, double ask, int priceDecimals, int pipDecimals,
                                                  int priceIncrement);

    PlaceOrdersItemModel *item(PlaceOrdersItemType type) const;
    PlaceOrderButtonDisableType disableType() const { return _disableType; }

    OrderSymbolSelectorWidget *symbolSelector() const { return _selector; }
    PlaceOrdersViewWidget *priceDisplay() const { return _display; }
    OrderLotAndSlippageWidget *lotAndSlippage() const { return _lots; }
    StepperOperateRowWidget *upperRow() const { return _upperRow; }
    StepperOperateRowWidget *lowerRow() const { return _lowerRow; }
    OrderSlTpDoneWidget *slTp() const { return _slTp; }
    OrderOptionsWidget *options() const { return _optionsRow; }
    OrderLimitStopButton *orderButtons() const { return _buttons; }

protected:
    QWidget *buildWidget() override;

private:
    void buildPriceDisplay();
    void setHeightFlag(bool &flag, bool value);

    Options _options;
    PlaceOrdersSession *_session;
    int _serverKind;
    std::map<PlaceOrdersItemType, std::shared_ptr<PlaceOrdersItemModel>> _placeOrderMap;
    PlaceOrderButtonDisableType _disableType = PlaceOrderButtonDisableType::na;
    QString _shownSymbol;
    std::shared_ptr<SymbolModel> _priceModel;
    mds::EventBus::Subscription _symbolChanges;

    OrderSymbolSelectorWidget *_selector = nullptr;
    QWidget *_displayHolder = nullptr;
    PlaceOrdersViewWidget *_display = nullptr;
    OrderLotAndSlippageWidget *_lots = nullptr;
    StepperOperateRowWidget *_upperRow = nullptr;
    StepperOperateRowWidget *_lowerRow = nullptr;
    OrderSlTpDoneWidget *_slTp = nullptr;
    OrderOptionsWidget *_optionsRow = nullptr;
    OrderLimitStopButton *_buttons = nullptr;
};
