#pragma once

#include "business/market_watch_controls/place_orders_price.h"
#include "business/place_orders/data/behavior_type.h"
#include "business/place_orders/place_orders_session.h"

#include <ravlen_mds/business/order_enums.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class CustomWlImage;
class PlaceOrdersItemModel;
class QLabel;
class QVBoxLayout;
class StepperOperateRowWidget;
class TextRunsLine;

// The stop-loss and take-profit block of an order form: two optional prices, each switched on
// by a check box, with the estimated loss or profit under each value that is set. From the two
// values it works out which side of the order they fit and tells the form which of its sell and
// buy buttons stay enabled, so no order leaves with a stop on the wrong side of its entry.
// Collapsing the block drops its rows; ticked values live on in the items. The items outlive
// the block. UI thread.
class OrderSlTpDoneWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString symbolName;
        PlaceOrdersItemModel *slModel = nullptr;
        PlaceOrdersItemModel *tpModel = nullptr;
        PlaceOrdersItemModel *quantityModel = nullptr;    // size in lots, for the estimates
        PlaceOrdersItemModel *limitPriceModel = nullptr;  // a limit order judges against its price
        PlaceOrdersItemModel *stopPriceModel = nullptr;   // a stop order likewise
        std::optional<BehaviorType> behaviorType;         // none: no estimates
        std::optional<mds::OrderSide> fixedSide;          // the side of an order or ticket modified
        std::optional<double> openPrice;                  // the entry of a ticket modified
        bool showIfDoneHeader = false;
        std::function<void(bool)> onExpandChanged;
        std::function<void(PlaceOrderButtonDisableType)> onButtonDisableChanged;
        std::function<void(double stopLoss, double takeProfit)> onSlTpChanged;
        std::function<void(mds::OrderSide)> onSideChanged;
    };

    // session: the pools, the symbols and the account currency; the composition's when none.
    explicit OrderSlTpDoneWidget(Options options, PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                 QWidget *parent = nullptr);

    // The form's rebuild: the side, the buttons and the estimates from the items and prices as
    // they stand now. Labels change in place; nothing is made again.
    void refresh();
    // The form's symbol changed (the rows clear themselves on the symbol-change event).
    void setSymbol(const QString &symbolName);
    // Connected by a market form to the main window's chart-panel quote update: the estimates
    // follow the live quote. Other forms' estimates follow their own rebuilds.
    void marketDataUpdated();
    // A tap on the header.
    void toggleExpanded();

    bool isExpanded() const { return _innerShow; }
    mds::OrderSide tpSlSide() const { return _tpSlSide; }
    QString accountCurrency() const { return _accountCurrency; }
    StepperOperateRowWidget *stopLossRow() const { return _slRow; }
    StepperOperateRowWidget *takeProfitRow() const { return _tpRow; }
    // The estimate lines; hidden while their value is not set.
    TextRunsLine *stopLossEstimate() const { return _slTip.line; }
    TextRunsLine *takeProfitEstimate() const { return _tpTip.line; }
    QWidget *header() const { return _header; }
    // The texts of an estimate line, as shown.
    QString estimateText(bool stopLoss) const;
    // The figure's colour role: 1 rising, -1 falling, 0 muted.
    int estimateTrend(bool stopLoss) const { return stopLoss ? _slTip.trend : _tpTip.trend; }

    // The reference price the values are judged against: the limit or stop price when the
    // form has one, else the live ask (isAsk) or bid; 0 without a symbol.
    double askBidOrSpecifyPrice(bool isAsk = true) const;
    // The estimated result in the account currency of the stop loss or the take profit alone.
    double estimateValue(bool stopLoss) const;

private:
    struct EstimateLine {
        TextRunsLine *line = nullptr;
        int trend = 0;
    };

    void buildRows();
    void dropRows();
    EstimateLine makeEstimateLine(const QString &name);
    void updateButtonState();
    void updateTpSlSide(mds::OrderSide side);
    void updateListViewAndButtonState(bool sellEnabled, bool buyEnabled);
    void updateEstimate(EstimateLine &line, bool stopLoss);
    void applyLook();
    void onStopLossChanged();
    void onTakeProfitChanged();

    Options _options;
    PlaceOrdersSession *_session;
    mds::OrderSide _tpSlSide;
    bool _innerShow = true;
    bool _showProfitTip = false;
    QString _accountCurrency;
    QVBoxLayout *_layout = nullptr;
    QWidget *_header = nullptr;
    QLabel *_headerLabel = nullptr;
    CustomWlImage *_headerIcon = nullptr;
    QWidget *_body = nullptr;
    QVBoxLayout *_bodyLayout = nullptr;
    StepperOperateRowWidget *_slRow = nullptr;
    StepperOperateRowWidget *_tpRow = nullptr;
    QWidget *_slGap = nullptr;
    QWidget *_tpGap = nullptr;
    EstimateLine _slTip;
    EstimateLine _tpTip;
};
