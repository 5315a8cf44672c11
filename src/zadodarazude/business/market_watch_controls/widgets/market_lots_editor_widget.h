#pragma once

#include "business/market_watch_controls/widgets/lots_editor_common_widget.h"

#include <QWidget>

class HoverColorWidget;
class LotsQtyEditorDataModel;
class QLabel;
class SymbolModel;

// The size editor of an expanded market watch row: the field, the row's spread under it and
// the preset list over both, opened by a tap on the field. The row owns the model. UI thread.
class MarketLotsEditorWidget final : public QWidget
{
    Q_OBJECT
public:
    MarketLotsEditorWidget(SymbolModel *symbolModel, LotsQtyEditorDataModel *dataModel, QWidget *parent = nullptr);

    LotsEditorCommonWidget *editor() const { return _editor; }
    bool lotListVisible() const { return _lotListVisible; }
    // The row closes the list before it places an order.
    void hideLotListStatus();
    // The preset rows, in the model's order.
    QList<HoverColorWidget *> presetRows() const { return _rows; }

private:
    void setLotListVisible(bool visible);
    void pick(int index);

    SymbolModel *_symbolModel;
    LotsQtyEditorDataModel *_dataModel;
    LotsEditorCommonWidget *_editor = nullptr;
    QLabel *_spread = nullptr;
    QWidget *_list = nullptr;
    QList<HoverColorWidget *> _rows;
    bool _lotListVisible = false;
};
