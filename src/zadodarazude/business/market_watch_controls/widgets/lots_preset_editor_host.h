#pragma once

#include "business/market_watch_controls/widgets/lots_editor_common_widget.h"

#include <QWidget>

class HoverColorWidget;
class LotsQtyEditorDataModel;
class QLabel;
class QScrollArea;
class SymbolModel;

// A size editor with the row's spread under it and the preset list over both, opened by a tap
// on the field. The market row and the chart's buy/sell bar differ only in sizes and places,
// which their hosts give here. The host owns the model. UI thread.
class LotsPresetEditorHost : public QWidget
{
    Q_OBJECT
public:
    struct Look {
        LotsEditorMode mode = LotsEditorMode::market;
        int hostWidth = 96;
        int hostHeight = 224;
        int fieldHeight = 32;
        int fieldMaxWidth = 96;
        QFont textFont;
        QFont unitFont;
        int dropdownSize = 25;
        QFont spreadFont;
        int spreadTop = 0;       // below the field
        int spreadHeight = 20;
        QRect list;              // in left-to-right coordinates; mirrored in right-to-left layouts
        bool listAtEnd = true;   // the list hugs the end edge (else the start edge)
        QFont keyFont;
        int rowHeight = 24;
        int rowEndInset = 8;
        bool visibleScrollBar = false;
    };

    LotsEditorCommonWidget *editor() const { return _editor; }
    bool lotListVisible() const { return _lotListVisible; }
    // The host closes the list before it places an order.
    void hideLotListStatus();
    // The preset rows, in the model's order.
    QList<HoverColorWidget *> presetRows() const { return _rows; }
    QWidget *presetList() const { return _list; }
    QScrollArea *presetScroll() const { return _scroll; }
    QLabel *spreadLabel() const { return _spread; }

protected:
    LotsPresetEditorHost(SymbolModel *symbolModel, LotsQtyEditorDataModel *dataModel, const Look &look,
                         QWidget *parent);
    void resizeEvent(QResizeEvent *event) override;

private:
    void setLotListVisible(bool visible);
    void pick(int index);
    void placeList();

    SymbolModel *_symbolModel;
    LotsQtyEditorDataModel *_dataModel;
    Look _look;
    LotsEditorCommonWidget *_editor = nullptr;
    QLabel *_spread = nullptr;
    QWidget *_list = nullptr;
    QScrollArea *_scroll = nullptr;
    QList<HoverColorWidget *> _rows;
    bool _lotListVisible = false;
};
