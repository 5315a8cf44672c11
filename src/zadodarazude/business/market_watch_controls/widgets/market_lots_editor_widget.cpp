#include "market_lots_editor_widget.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "common/ui/hover_color_widget.h"
#include "themes/font_faces.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kHostWidth = 96;
constexpr int kHostHeight = 224;
constexpr int kListWidth = 88;
constexpr int kListHeight = 200;
constexpr int kListTop = 26;
constexpr int kRowHeight = 24;

} // namespace

MarketLotsEditorWidget::MarketLotsEditorWidget(SymbolModel *symbolModel, LotsQtyEditorDataModel *dataModel,
                                               QWidget *parent)
    : QWidget(parent), _symbolModel(symbolModel), _dataModel(dataModel)
{
    const double s = ScaleNum::scale(1.0);
    setFixedSize(int(kHostWidth * s), int(kHostHeight * s));
    const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;

    LotsEditorCommonWidget::Options options;
    options.mode = LotsEditorMode::market;
    options.height = int(32 * s);
    options.maxWidth = int(kHostWidth * s);
    options.textFont = FontFaces::font(QStringLiteral("Trebuchet_MS"), 16 * s);
    options.unitFont = FontFaces::font(QStringLiteral("Roboto_Regular"), 14 * s);
    options.dropdownSize = int(25 * s);
    options.onTap = [this] { setLotListVisible(!_lotListVisible); };
    options.onFocused = [this] { setLotListVisible(false); };
    _editor = new LotsEditorCommonWidget(_dataModel, _symbolModel ? _symbolModel->symbol : nullptr, options, this);
    _editor->setGeometry(0, 0, width(), options.height);

    _spread = new QLabel(this);
    _spread->setFont(FontFaces::font(QStringLiteral("Trebuchet_MS"), 14 * s));
    _spread->setAlignment(Qt::AlignCenter);
    QPalette palette = _spread->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(tokens[ThemeColor::brandPrimary]));
    _spread->setPalette(palette);
    _spread->setGeometry(0, options.height, width(), int(20 * s));
    if (_symbolModel) {
        _spread->setText(_symbolModel->priceDifferenceText());
        connect(&_symbolModel->priceDifferenceText, &ObservableBase::changed, _spread,
                [this] { _spread->setText(_symbolModel->priceDifferenceText()); });
    }

    _list = new QWidget(this);
    _list->setObjectName(QStringLiteral("lotsPresetList"));
    _list->setAutoFillBackground(true);
    QPalette listPalette = _list->palette();
    listPalette.setColor(QPalette::Window, QColor::fromRgba(tokens[ThemeColor::cardBg]));
    _list->setPalette(listPalette);
    _list->setGeometry(width() - int(kListWidth * s), int(kListTop * s), int(kListWidth * s), int(kListHeight * s));
    auto *scroll = new QScrollArea(_list);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setGeometry(_list->rect());
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QFont keyFont = FontFaces::font(QStringLiteral("Trebuchet_MS"), 16 * s);
    for (int i = 0; i < int(_dataModel->selectorList.size()); ++i) {
        auto *label = new QLabel(_dataModel->selectorList[std::size_t(i)].first);
        label->setFont(keyFont);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        HoverColorWidget::Options row;
        row.color = Qt::transparent;
        row.hoverColor = QColor::fromRgba(tokens[ThemeColor::hoverBg]);
        row.onTap = [this, i] { pick(i); };
        row.child = label;
        row.padding = QMargins(0, 0, int(8 * s), 0);
        row.height = int(kRowHeight * s);
        auto *widget = new HoverColorWidget(row, content);
        _rows << widget;
        column->addWidget(widget);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    _list->hide();
    _list->raise();
}

void MarketLotsEditorWidget::hideLotListStatus()
{
    setLotListVisible(false);
}

void MarketLotsEditorWidget::setLotListVisible(bool visible)
{
    _lotListVisible = visible;
    _list->setVisible(visible);
    if (visible)
        _list->raise();
}

void MarketLotsEditorWidget::pick(int index)
{
    if (index < 0 || index >= int(_dataModel->selectorList.size()))
        return;
    const UnitSelector preset = _dataModel->selectorList[std::size_t(index)].second;
    setLotListVisible(false);
    _editor->applyPreset(preset.value, preset.unit);
}
