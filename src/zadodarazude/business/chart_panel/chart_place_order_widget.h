#pragma once

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/place_orders_price.h"

#include <QWidget>

#include <memory>
#include <optional>

class ChartLotsEditorWidget;
class ChartStripOrders;
class LotsQtyEditorDataModel;
class PlaceOrdersViewWidget;

// The buy/sell strip over one chart pane: the pane symbol's sell and buy price buttons with a
// size editor under them; a press places a market order of the size shown. Its width follows
// the longer price once both are known and stays until the symbol changes, so the buttons do not
// move with every quote. UI thread.
class ChartPlaceOrderWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 236;
    static constexpr int kHeight = 74;

    // symbol: the pane's symbol (null: none yet); orders: where a press goes.
    ChartPlaceOrderWidget(SymbolModelPtr symbol, ChartStripOrders &orders, QWidget *parent = nullptr);
    ~ChartPlaceOrderWidget() override;

    // The pane shows another symbol, or its row was made anew.
    void setSymbolModel(SymbolModelPtr symbol);
    const SymbolModelPtr &symbolModel() const { return _symbol; }

    // The width kept since both prices were first known; none while either is "--".
    std::optional<double> keptWidth() const { return _width; }
    PlaceOrdersViewWidget *buttons() const { return _buttons; }
    ChartLotsEditorWidget *sizeEditor() const { return _editor; }
    LotsQtyEditorDataModel *sizeModel() const { return _sizeModel.get(); }

    // A press of a side's button (what the buttons call).
    void onPlaceOrder(TradingType side);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void measure();
    QString symbolName() const;

    SymbolModelPtr _symbol;
    ChartStripOrders &_orders;
    std::unique_ptr<LotsQtyEditorDataModel> _sizeModel;
    PlaceOrdersViewWidget *_buttons = nullptr;
    ChartLotsEditorWidget *_editor = nullptr;
    std::optional<double> _width;
    QMetaObject::Connection _bidWatch;
    QMetaObject::Connection _askWatch;
};
