/*
 * Builds a size field, a spread label and a hidden preset list as children of one fixed-size
 * widget, all measured by the given Look. A tap on the field toggles the list and focus closes it,
 * while a tap on a row goes through pick, which closes the list and hands the preset to the
 * editor. The data model must be non-null, since its presets are read during construction to make
 * the rows; the symbol model may be null.
 */
#include "lots_preset_editor_host.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/widgets/shaped_label.h"
#include "ui/custom_scroll_bar_theme.h"
#include "ui/hover_color_widget.h"
#include "themes/skin_service.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

LotsPresetEditorHost::LotsPresetEditorHost(SymbolModel *symbolModel, LotsQtyEditorDataModel *dataModel,
                                           const Look &look, QWidget *parent)
    : QWidget(parent), _symbolModel(symbolModel), _dataModel(dataModel), _look(look)
{
    setFixedSize(_look.hostWidth, _look.hostHeight);
    const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;

    LotsEditorCommonWidget::Options options;
    options.mode = _look.mode;
    options.height = _look.fieldHeight;
    options.maxWidth = _look.fieldMaxWidth;
    options.textFont = _look.textFont;
    options.unitFont = _look.unitFont;
    options.dropdownSize = _look.dropdownSize;
    options.onTap = [this] { setLotListVisible(!_lotListVisible); };
    options.onFocused = [this] { setLotListVisible(false); };
    _editor = new LotsEditorCommonWidget(_dataModel, _symbolModel ? _symbolModel->symbol : nullptr, options, this);

    // Over the sell button's arrow, which turns with the quotes (see ShapedLabel).
    _spread = new ShapedLabel(this);
    _spread->setObjectName(QStringLiteral("lotsEditorSpread"));
    _spread->setFont(_look.spreadFont);
    _spread->setAlignment(Qt::AlignCenter);
    QPalette palette = _spread->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(tokens[ThemeColor::brandPrimary]));
    _spread->setPalette(palette);
    // Without a symbol model the label stays empty. The label is the connection's context object,
    // so the updates end when it is destroyed.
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
    _scroll = new QScrollArea(_list);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (_look.visibleScrollBar) {
        _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        CustomScrollBarTheme::apply(_scroll);
    }
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Rows are made once, in the model's order. Each captures only its index, and pick looks the
    // preset up again at the time of the tap.
    for (int i = 0; i < int(_dataModel->selectorList.size()); ++i) {
        auto *label = new QLabel(_dataModel->selectorList[std::size_t(i)].first);
        label->setFont(_look.keyFont);
        QPalette keyPalette = label->palette();
        keyPalette.setColor(QPalette::WindowText, QColor::fromRgba(tokens[ThemeColor::primaryText]));
        label->setPalette(keyPalette);
        label->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        HoverColorWidget::Options row;
        row.color = Qt::transparent;
        row.hoverColor = QColor::fromRgba(tokens[ThemeColor::hoverBg]);
        row.onTap = [this, i] { pick(i); };
        row.child = label;
        row.padding = QMargins(0, 0, _look.rowEndInset, 0);
        row.height = _look.rowHeight;
        auto *widget = new HoverColorWidget(row, content);
        _rows << widget;
        column->addWidget(widget);
    }
    // The stretch takes any spare height, so a short list keeps its rows packed at the top.
    column->addStretch(1);
    _scroll->setWidget(content);
    _list->hide();
    // A widget that has not been shown gets no resize event yet, so the first placement is made
    // directly.
    placeList();
}

void LotsPresetEditorHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeList();
}

void LotsPresetEditorHost::placeList()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // QRect::right() is left + width - 1, hence the extra 1. In a 96 wide host, a list at 8 and 88
    // wide has right() 95 and moves to 96 - 95 - 1 = 0.
    const auto mirrored = [&](QRect r) {
        if (rtl)
            r.moveLeft(width() - r.right() - 1);
        return r;
    };
    _editor->setGeometry(mirrored(QRect(0, 0, std::min(width(), _look.fieldMaxWidth), _look.fieldHeight)));
    _spread->setGeometry(0, _look.fieldHeight + _look.spreadTop, width(), _look.spreadHeight);
    QRect list = _look.list;
    // At the end edge the rectangle's left value acts as an inset from that edge: left 0 and width
    // 88 in a 96 wide host give 8. This runs before mirroring, so in right-to-left layouts the end
    // edge becomes the left one.
    if (_look.listAtEnd)
        list.moveLeft(width() - list.width() - list.left());
    _list->setGeometry(mirrored(list));
    _scroll->setGeometry(_list->rect());
}

void LotsPresetEditorHost::hideLotListStatus()
{
    setLotListVisible(false);
}

void LotsPresetEditorHost::setLotListVisible(bool visible)
{
    // The flag is kept besides the widget's own state because isVisible() is also false while the
    // host is hidden; the tap toggle reads the flag.
    _lotListVisible = visible;
    _list->setVisible(visible);
    if (visible)
        _list->raise();
}

void LotsPresetEditorHost::pick(int index)
{
    // The index was fixed when the row was made, so it is checked against the list as it is now; a
    // stale one is ignored and the list stays open.
    if (index < 0 || index >= int(_dataModel->selectorList.size()))
        return;
    const UnitSelector preset = _dataModel->selectorList[std::size_t(index)].second;
    setLotListVisible(false);
    _editor->applyPreset(preset.value, preset.unit);
}
