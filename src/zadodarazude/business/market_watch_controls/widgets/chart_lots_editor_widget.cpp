/*
 * Fills in the fixed measures and fonts of the chart's size editor and hands them to the shared
 * host, which gets them once, at construction.
 */
#include "chart_lots_editor_widget.h"

#include "themes/font_faces.h"

namespace {

LotsPresetEditorHost::Look chartLook()
{
    LotsPresetEditorHost::Look look;
    look.mode = LotsEditorMode::chart;
    look.hostWidth = 70;
    look.hostHeight = 118;
    look.fieldHeight = 20;
    look.fieldMaxWidth = 70;
    look.textFont = FontFaces::font(QStringLiteral("Roboto_Regular"), 11);
    look.unitFont = FontFaces::font(QStringLiteral("Trebuchet_MS"), 10);
    look.dropdownSize = 14;
    look.spreadFont = FontFaces::font(QStringLiteral("Trebuchet_MS"), 10);
    look.spreadTop = 3;
    look.spreadHeight = 14;
    // Ends at the host's lower edge, 18 + 100 = 118, and leaves 5 of its 70 width free on the
    // right; a change of either size must keep the two in step.
    look.list = QRect(10, 18, 55, 100);
    look.listAtEnd = false;
    look.keyFont = FontFaces::font(QStringLiteral("Roboto_Regular"), 10);
    look.rowHeight = 18;
    look.rowEndInset = 6;
    look.visibleScrollBar = true;
    return look;
}

} // namespace

ChartLotsEditorWidget::ChartLotsEditorWidget(SymbolModel *symbolModel, LotsQtyEditorDataModel *dataModel,
                                             QWidget *parent,
                                             const std::function<void(ChartLotsEditorWidget *)> &onStateCreated)
    : LotsPresetEditorHost(symbolModel, dataModel, chartLook(), parent)
{
    // Runs inside the constructor, before the creator has the pointer from new; an empty function
    // is skipped.
    if (onStateCreated)
        onStateCreated(this);
}
