#pragma once

#include "business/market_watch_controls/place_orders_price.h"
#include "business/place_orders/data/place_orders_item_type.h"
#include "business/place_orders/place_orders_session.h"
#include "ui/keep_alive_page_state.h"

#include <ravlen_mds/business/order_enums.h>

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class OrderLotAndSlippageWidget;
class OrderOptionsWidget;
class OrderSlTpDoneWidget;
class OrderSymbolSelectorWidget;
class PlaceOrderViewHeightModel;
class PlaceOrdersItemModel;
class PlaceOrdersViewWidget;
class SymbolModel;
class TradeDetailDataManager;

// The market tab of the order ticket: the symbol, the size and slippage with the margin tip,
// the stop loss and take profit, the options on the platform's own server, and the live sell
// and buy price buttons, which send at once. What it shows lives in the ticket data model's
// items of a market order; a press goes to the view model, which debounces, guards and sends,
// so the page adds no check of its own. Its body is built once and kept while other tabs show.
// UI thread.
class PlaceOrderMarketWidget final : public KeepAlivePageState
{
    Q_OBJECT
public:
    struct Options {
        TradeDetailDataManager *viewModel = nullptr;     // the panel's; outlives the page
        PlaceOrderViewHeightModel *heightModel = nullptr;  // this tab's; outlives the page
        std::function<void()> onHeightChanged;
        std::function<void(const QString &)> onSymbolChanged;
        double initialMargin = 0;
        int lotSize = 0;
        // The market watch's names for the symbol list, and the settings' order section.
        std::function<QStringList()> symbolNames;
        std::function<void()> onOpenSettings;
    };

    // session: the pools and symbols the controls read; the composition's when none.
    explicit PlaceOrderMarketWidget(Options options, PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                    QWidget *parent = nullptr);
    ~PlaceOrderMarketWidget() override;

    // The panel's redraw: the ticket's symbol as the view model has it now and the symbol's
    // margin setting. Nothing is built again for an unchanged symbol.
    void refresh(double initialMargin, int lotSize);
    // The main window's quote pass for the chart: the margin tip and the estimates follow.
    void marketDataUpdated();

    // The item types of a market page on a server of serverKind.
    static std::vector<PlaceOrdersItemType> itemTypes(int serverKind);

    const std::map<PlaceOrdersItemType, std::shared_ptr<PlaceOrdersItemModel>> &placeOrderMap() const
    {
        return _placeOrderMap;
    }
    mds::OrderSide side() const { return _side; }
    PlaceOrderButtonDisableType disableType() const { return _disableType; }
    QString shownSymbol() const { return _shownSymbol; }

    OrderSymbolSelectorWidget *symbolSelector() const { return _selector; }
    OrderLotAndSlippageWidget *lotAndSlippage() const { return _lots; }
    OrderSlTpDoneWidget *slTp() const { return _slTp; }
    OrderOptionsWidget *options() const { return _optionsRow; }
    PlaceOrdersViewWidget *priceButtons() const { return _buttons; }
    SymbolModel *priceModel() const { return _priceModel.get(); }

protected:
    QWidget *buildWidget() override;

private:
    PlaceOrdersItemModel *item(PlaceOrdersItemType type) const;
    void buildPriceButtons();
    void onSlTpExpandChanged(bool expanded);
    void onSlTpChanged(double stopLoss, double takeProfit);
    void onButtonDisableChanged(PlaceOrderButtonDisableType type);
    void onSideChanged(mds::OrderSide side);
    void onOptionsExpandChanged(bool expanded);
    void onLotValidChanged(bool valid);

    Options _options;
    PlaceOrdersSession *_session;
    int _serverKind;
    std::map<PlaceOrdersItemType, std::shared_ptr<PlaceOrdersItemModel>> _placeOrderMap;
    mds::OrderSide _side = mds::OrderSide::na;
    PlaceOrderButtonDisableType _disableType = PlaceOrderButtonDisableType::na;
    QString _shownSymbol;
    std::shared_ptr<SymbolModel> _priceModel;

    OrderSymbolSelectorWidget *_selector = nullptr;
    OrderLotAndSlippageWidget *_lots = nullptr;
    OrderSlTpDoneWidget *_slTp = nullptr;
    OrderOptionsWidget *_optionsRow = nullptr;
    QWidget *_buttonsHolder = nullptr;
    PlaceOrdersViewWidget *_buttons = nullptr;
};
