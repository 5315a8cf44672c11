#pragma once

#include "business/market_watch_controls/widgets/lots_preset_editor_host.h"

#include <functional>

// The size editor of an expanded market watch row: a 32 high field with 16 point figures, the
// spread under it and 13 presets in a list 88 wide at the end edge.
class MarketLotsEditorWidget final : public LotsPresetEditorHost
{
    Q_OBJECT
public:
    MarketLotsEditorWidget(SymbolModel *symbolModel, LotsQtyEditorDataModel *dataModel, QWidget *parent = nullptr,
                           const std::function<void(MarketLotsEditorWidget *)> &onStateCreated = {});
};
