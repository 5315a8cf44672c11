#pragma once

#include "business/market_watch_controls/widgets/lots_preset_editor_host.h"

#include <functional>

// The size editor of the chart's buy/sell bar: a small field (20 high, 11 point figures) that
// never shows the minimum bubble, the spread 3 below it, and the presets in a list 55 wide at
// the start edge with a visible scroll bar.
class ChartLotsEditorWidget final : public LotsPresetEditorHost
{
    Q_OBJECT
public:
    ChartLotsEditorWidget(SymbolModel *symbolModel, LotsQtyEditorDataModel *dataModel, QWidget *parent = nullptr,
                          const std::function<void(ChartLotsEditorWidget *)> &onStateCreated = {});
};
