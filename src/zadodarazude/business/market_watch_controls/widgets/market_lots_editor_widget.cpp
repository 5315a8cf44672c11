/*
 * Supplies the market row's measurements to the shared preset editor, which does all the building
 * and layout, then announces the finished widget through an optional callback.
 */
#include "market_lots_editor_widget.h"

#include "themes/font_faces.h"
#include "themes/text_styles.h"

namespace {

LotsPresetEditorHost::Look marketLook()
{
    const double s = ScaleNum::scale(1.0);
    // Pixel sizes are cut to whole numbers, while font sizes keep their fraction: at a scale of
    // 1.25, 25 gives 31 and a 14 font gives 17.5.
    const auto scaled = [s](double v) { return int(v * s); };
    LotsPresetEditorHost::Look look;
    look.mode = LotsEditorMode::market;
    look.hostWidth = scaled(96);
    look.hostHeight = scaled(224);
    look.fieldHeight = scaled(32);
    look.fieldMaxWidth = scaled(96);
    look.textFont = FontFaces::font(QStringLiteral("Trebuchet_MS"), 16 * s);
    look.unitFont = FontFaces::font(QStringLiteral("Roboto_Regular"), 14 * s);
    look.dropdownSize = scaled(25);
    look.spreadFont = FontFaces::font(QStringLiteral("Trebuchet_MS"), 14 * s);
    look.spreadTop = 0;
    look.spreadHeight = scaled(20);
    look.list = QRect(0, scaled(26), scaled(88), scaled(200));
    look.listAtEnd = true;
    look.keyFont = FontFaces::font(QStringLiteral("Trebuchet_MS"), 16 * s);
    look.rowHeight = scaled(24);
    look.rowEndInset = scaled(8);
    return look;
}

} // namespace

MarketLotsEditorWidget::MarketLotsEditorWidget(SymbolModel *symbolModel, LotsQtyEditorDataModel *dataModel,
                                               QWidget *parent,
                                               const std::function<void(MarketLotsEditorWidget *)> &onStateCreated)
    : LotsPresetEditorHost(symbolModel, dataModel, marketLook(), parent)
{
    // Runs after the base constructor, so the editor and preset rows already exist, but before the
    // caller has received the pointer from its own new expression.
    if (onStateCreated)
        onStateCreated(this);
}
