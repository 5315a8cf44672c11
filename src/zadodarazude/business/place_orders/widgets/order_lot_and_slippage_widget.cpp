/*
 * Builds the size and slippage rows of a ticket and keeps the ticket's quantity and slippage items
 * in step with what is typed or picked. Size edits pass through the lots model, whose result is
 * written to the quantity item as text in lots; the margin tip works from that same item. The lots
 * model needs a symbol found in the market watch, so until there is one the size row has only its
 * title. A change of symbol writes the item at once and, after the symbol change event, once more
 * with a delay. Titles, colours and the tip's visibility are settled in redraw.
 */
#include "business/place_orders/widgets/order_lot_and_slippage_widget.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/widgets/book_expand_list_widget.h"
#include "business/market_watch_controls/widgets/lots_editor_common_widget.h"
#include "business/market_watch_controls/widgets/order_input_expand_widget.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/widgets/order_margin_value_tip.h"
#include "business/place_orders/widgets/ticket_popup_layer.h"
#include "foundation/extensions/string_fit_region.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"
#include "state/app_images.h"
#include "state/settings_data_manager.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "ui/custom_images.h"

#include <ravlen_mds/business/event_buses.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kRowHeight = 40;
constexpr int kEditorWidth = 170;
constexpr int kArrowSize = 25;
constexpr double kPresetFontPt = 16;

void setTextColor(QLabel *label, Argb color)
{
    // A style sheet of its own: the application's sheet would win over a palette colour.
    const QString sheet = QStringLiteral("color: %1;").arg(QColor::fromRgba(color).name(QColor::HexArgb));
    // Setting a style sheet makes Qt restyle the label, and redraw runs on every edit, so an
    // unchanged colour is skipped.
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

} // namespace

OrderLotAndSlippageWidget::OrderLotAndSlippageWidget(Options options, PlaceOrdersSession *session, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _session(session)
{
    // The quantity item is required, as the code below uses it without a test. The slippage item
    // may be null, and then there is no slippage row.
    Q_ASSERT(_options.quantityModel);
    _lotPresets = {QStringLiteral("0.1"), QStringLiteral("0.2"), QStringLiteral("0.3")};
    _slippagePresets = {translate(QStringLiteral("at_market")), QStringLiteral("0"), QStringLiteral("0.5"),
                        QStringLiteral("1"), QStringLiteral("2")};
    if (const std::optional<BehaviorType> behavior = _options.behaviorType)
        _showMarginTip = *behavior == BehaviorType::marketEnter || *behavior == BehaviorType::orderModify;

    const mds::SymbolPtr symbol = symbolOf(_options.symbolName);
    if (symbol) {
        makeLotsModel(symbol);
        // Only an item without content takes the model's default size. Content that is already
        // there stays and is passed to the model by applyStoredSize.
        if (!_options.quantityModel->content)
            _options.quantityModel->content = numberText(_lotsModel->inputRealLots());
        changeLotSelectList();
    }
    // Has to come before buildEditor, so that the editor is created over a model that already
    // holds the stored size.
    applyStoredSize();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(_scroll);
    content->setObjectName(QStringLiteral("lotAndSlippageContent"));
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _scroll->setWidget(content);
    outer->addWidget(_scroll);

    buildSizeRow();
    if (symbol)
        buildEditor(symbol);

    OrderMarginValueTip::Options tip;
    tip.symbolName = _options.symbolName;
    tip.side = _options.side.value_or(mds::OrderSide::na);
    tip.quantityModel = _options.quantityModel;
    tip.initialMargin = _options.initialMargin;
    tip.lotSize = _options.lotSize;
    tip.orderType = mds::OrderType::na;
    tip.serverKind = _options.serverKind;
    // The order of these blocks is the order on screen: size, margin tip, slippage, extra rows.
    // Whether the tip is seen is decided later by redraw.
    if (_showMarginTip) {
        _marginTip = new OrderMarginValueTip(tip, _session, content);
        _column->addWidget(_marginTip);
    }

    if (_options.slippageModel) {
        _slippageInput.onExpand = [this] { showSlippageExpandList(); };
        _slippageInput.hint = translate(QStringLiteral("at_market"));
        _slippageInput.onTap = [this] { redraw(); };
        _slippageInput.onChanged = [this](const QString &text) {
            // The item gets the normalised number, while this handler leaves the typed text in the
            // field alone.
            _options.slippageModel->content = slippageTransform(text);
        };
        _slippageInput.text.set(_options.slippageModel->content.value_or(QString()));
        _slippageRow = new QWidget(content);
        _slippageRow->setObjectName(QStringLiteral("slippageRow"));
        _slippageRow->setFixedHeight(kRowHeight);
        auto *row = new QHBoxLayout(_slippageRow);
        row->setContentsMargins(0, 0, 0, 0);
        _slippageTitle = new QLabel(StringFitRegion::trRegion(QStringLiteral("slippage")), _slippageRow);
        row->addWidget(_slippageTitle);
        row->addStretch(1);
        _slippageField = new OrderInputExpandWidget(&_slippageInput, _slippageRow);
        _slippageField->setFixedWidth(kEditorWidth);
        row->addWidget(_slippageField);
        _pips = new QLabel(translate(QStringLiteral("pips")), _slippageRow);
        row->addWidget(_pips);
        _column->addWidget(_slippageRow);
    }
    for (QWidget *extra : std::as_const(_options.extraRows)) {
        // Adding a row to the layout makes it a child of the scrolled content, which then owns it.
        // Null entries are skipped.
        if (extra)
            _column->addWidget(extra);
    }
    // Takes up the spare height, so the rows stay together at the top.
    _column->addStretch(1);

    // Made before the subscription below, whose handler starts it. It writes the item, the presets
    // and the labels again from whatever the lots model holds when the delay ends.
    _symbolChangeTimer = mds::Clock::instance().createTimer(
        [this] {
            if (!_lotsModel)
                return;
            writeQuantityFromModel();
            changeLotSelectList();
            redraw();
        },
        true);
    _businessEvents = mds::businessEventBus().subscribe<QString>(this, [this](const QString &event) {
        if (event != QLatin1String("kPlaceOrderSymbolChange") || !_lotsModel)
            return;
        // The item is written again when the ticket has settled on the new symbol; setSymbol has
        // written it at once already, so no press in between sends the old symbol's size.
        _symbolChangeTimer->start(kSymbolChangeDelayMs);
    });
    _settingsEvents = settingsChangedEventBus().subscribe<QString>(this, [this](const QString &event) {
        if (event == QLatin1String("settingsOrderEntryValueChanged"))
            tradeModeChanged();
    });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &OrderLotAndSlippageWidget::redraw);
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, [this] {
        // chooseSlippagePreset recognises this entry by comparing it with the current translation,
        // so it has to change with the language. A label in the old language would be taken for a
        // slippage value.
        _slippagePresets.front() = translate(QStringLiteral("at_market"));
        _slippageInput.hint = translate(QStringLiteral("at_market"));
        if (_slippageTitle)
            _slippageTitle->setText(StringFitRegion::trRegion(QStringLiteral("slippage")));
        if (_pips)
            _pips->setText(translate(QStringLiteral("pips")));
        redraw();
    });
    redraw();

    // After the first frame: a stored size is usable until an edit says otherwise.
    QTimer::singleShot(0, this, [this] {
        // An item of zero reports nothing here. The widget is the timer's context, so the call is
        // dropped if the widget goes first.
        if (_options.quantityModel->doubleValue() != 0 && _options.onLotValidChanged)
            _options.onLotValidChanged(true);
    });
}

OrderLotAndSlippageWidget::~OrderLotAndSlippageWidget()
{
    // The list's callbacks capture this widget, so it is closed before anything they use is taken
    // down.
    closeDropdown();
    _lotPresets.clear();
    _slippagePresets.clear();
    // The editor holds the model: it goes first.
    delete _editor;
    _editor = nullptr;
    // The field holds the slippage input model, a member that goes before the children.
    delete _slippageField;
    _slippageField = nullptr;
}

// Writes the shortest decimal text that reads back as the same value, with a point in every finite
// number: 1 becomes "1.0", 0.25 stays "0.25", and 0.00001 goes from "1e-05" to "0.00001". Infinity
// and NaN return early, before ".0" could be added to them.
QString OrderLotAndSlippageWidget::numberText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!std::isfinite(value))
        return text;
    // 'g' writes large and small numbers with an exponent; the items hold plain decimals.
    if (text.contains(QLatin1Char('e')))
        text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// Brings typed slippage into the items' number form: commas are dropped and the K or M after a
// whole number becomes zeros, so "2K" turns into "2000" and is written as "2000.0". Text in which
// no number is read gives "0.0".
QString OrderLotAndSlippageWidget::slippageTransform(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1Char(','));
    plain.replace(QLatin1Char('K'), QStringLiteral("000"));
    plain.replace(QLatin1Char('M'), QStringLiteral("000000"));
    return numberText(PlaceOrdersItemModel::readDecimal(plain, false).value_or(0));
}

// Null when the symbol has no market watch row, so callers test the result before they build
// anything from it.
mds::SymbolPtr OrderLotAndSlippageWidget::symbolOf(const QString &name) const
{
    const SymbolModel *row = symbolMap().find(name);
    return row ? row->symbol : nullptr;
}

// The factor between the item, which is in lots, and the number the lots model works with. It is 1
// when trading by lots. With a factor of 100000, a stored 0.1 is entered as 10000, and
// writeQuantityFromModel divides it back to 0.1.
double OrderLotAndSlippageWidget::lotSizeIntegerMultiple() const
{
    if (SettingsDataManager::instance().isTradeByLots())
        return 1;
    const SymbolModel *row = symbolMap().find(_options.symbolName);
    return OrderCommonFunction::handlingLotSize(row ? row->lotSize : std::nullopt);
}

void OrderLotAndSlippageWidget::makeLotsModel(const mds::SymbolPtr &symbol)
{
    _lotsModel = std::make_unique<LotsQtyEditorDataModel>(*symbol);
}

void OrderLotAndSlippageWidget::applyStoredSize()
{
    // Missing or unreadable content counts as 0, and a size that is not above zero leaves the
    // model with its own default.
    const double stored = PlaceOrdersItemModel::readDecimal(_options.quantityModel->content).value_or(0);
    if (!(stored > 0) || !_lotsModel)
        return;
    const double multiple = lotSizeIntegerMultiple();
    const double unrounded = multiple * stored;
    double b = DoubleFit::precision(unrounded, int(_lotsModel->inputDecimals));
    if (_options.serverKind >= 1) {
        // A bridge takes sizes below the platform's steps: a stored size that rounding would
        // bring below the minimum keeps its own decimals.
        const double minimum = _lotsModel->isLots ? _lotsModel->minLots : _lotsModel->minQty;
        // With a minimum of 0.01 and two decimals, a stored 0.004 rounds to 0, which is below both
        // the minimum and the stored size, so 0.004 is kept along with its own number of decimals.
        // A size that rounding did not lower keeps the rounded value.
        if (b < minimum && b < unrounded) {
            _lotsModel->inputDecimals = StringUtils::calculateDecimalPlaces(unrounded);
            b = unrounded;
        }
    }
    _lotsModel->inputValue = b;
    // b is the whole size, so no unit may remain to scale it.
    _lotsModel->unit.clear();
    _lotsModel->updateInput();
}

void OrderLotAndSlippageWidget::buildSizeRow()
{
    _sizeRow = new QWidget(_scroll->widget());
    _sizeRow->setObjectName(QStringLiteral("sizeRow"));
    _sizeRow->setFixedHeight(kRowHeight);
    auto *row = new QHBoxLayout(_sizeRow);
    row->setContentsMargins(0, 0, 0, 0);
    _sizeTitle = new QLabel(_sizeRow);
    _sizeTitle->setObjectName(QStringLiteral("sizeTitle"));
    row->addWidget(_sizeTitle);
    row->addStretch(1);
    _column->addWidget(_sizeRow);
}

void OrderLotAndSlippageWidget::buildEditor(const mds::SymbolPtr &symbol)
{
    // Relies on buildSizeRow having run and given the row this layout. What is added here lands
    // after the stretch, at the row's end edge.
    auto *row = static_cast<QHBoxLayout *>(_sizeRow->layout());
    // A read-only ticket gets plain labels and leaves _editor null, which is why the other methods
    // test _editor before using it.
    if (_options.readOnly) {
        _readOnlyValue = new QLabel(_sizeRow);
        _readOnlyValue->setObjectName(QStringLiteral("readOnlySize"));
        row->addWidget(_readOnlyValue);
        _readOnlyUnit = new QLabel(_sizeRow);
        row->addWidget(_readOnlyUnit);
        auto *arrow = new CustomWlImage(DesktopImages::commonDropdownDisable(), QSize(kArrowSize, kArrowSize), _sizeRow);
        row->addWidget(arrow);
        return;
    }
    LotsEditorCommonWidget::Options look;
    look.mode = LotsEditorMode::order;
    look.height = 32;
    look.maxWidth = kEditorWidth;
    look.dropdownSize = kArrowSize;
    look.onTap = [this] { showLotExpandList(); };
    // _lotInput mirrors the editor's text. It is updated before sizeChanged checks the size and
    // writes the item.
    look.onChanged = [this](const QString &text) {
        _lotInput.text.set(text);
        sizeChanged();
    };
    look.onCommitted = [this] { sizeCommitted(); };
    // The presets depend on the unit mode, so the labels are read again from the model.
    look.onUnitModeChanged = [this] { changeLotSelectList(); };
    _editor = new LotsEditorCommonWidget(_lotsModel.get(), symbol, look, _sizeRow);
    _editor->setObjectName(QStringLiteral("lotsEditor"));
    _editor->setFixedWidth(kEditorWidth);
    _lotInput.text.set(_editor->text());
    row->addWidget(_editor);
}

QString OrderLotAndSlippageWidget::lotText() const
{
    return _editor ? _editor->text() : _lotInput.text();
}

bool OrderLotAndSlippageWidget::lotValueEmptyOrLessThanMin() const
{
    return lotText().isEmpty() || (_lotsModel && _lotsModel->inputLessThanMin());
}

bool OrderLotAndSlippageWidget::lotValueGreaterThanMax() const
{
    // An empty text is not too large; lotValueEmptyOrLessThanMin already reports it.
    if (lotText().isEmpty() || !_options.maxSize || !_lotsModel)
        return false;
    // The limit is compared with lots or with volume according to the model's mode, so maxSize has
    // to be in that same unit. A size equal to the limit passes.
    const double size = _lotsModel->isLots ? _lotsModel->inputRealLots() : _lotsModel->inputRealVolume();
    return size > *_options.maxSize;
}

void OrderLotAndSlippageWidget::reportValid()
{
    if (_options.onLotValidChanged)
        _options.onLotValidChanged(!(lotValueEmptyOrLessThanMin() || lotValueGreaterThanMax()));
}

void OrderLotAndSlippageWidget::sizeChanged()
{
    // The ticket learns through this callback whether the size may be sent. The item is written
    // below either way, so its content alone does not show that the size is valid.
    reportValid();
    if (_lotsModel)
        _options.quantityModel->content = numberText(_lotsModel->inputRealLots());
    redraw();
}

void OrderLotAndSlippageWidget::sizeCommitted()
{
    // The validity is not reported again here; only the item and the display follow the committed
    // value.
    if (_lotsModel)
        _options.quantityModel->content = numberText(_lotsModel->inputRealLots());
    redraw();
}

void OrderLotAndSlippageWidget::writeQuantityFromModel()
{
    // The lots model must exist, which callers make sure of. Dividing by the multiple turns a
    // quantity back into lots.
    _options.quantityModel->content = numberText(_lotsModel->_getInputRealValue() / lotSizeIntegerMultiple());
}

void OrderLotAndSlippageWidget::changeLotSelectList()
{
    _lotPresets.clear();
    if (!_lotsModel)
        return;
    // Only the labels are copied. chooseLotPreset finds the value and unit again by label, so this
    // runs whenever the model's presets may have changed.
    for (const auto &[label, preset] : _lotsModel->selectorList)
        _lotPresets.append(label);
}

void OrderLotAndSlippageWidget::setSymbol(const QString &symbolName)
{
    if (symbolName == _options.symbolName)
        return;
    // An open list shows the previous symbol's presets.
    closeDropdown();
    _options.symbolName = symbolName;
    const mds::SymbolPtr symbol = symbolOf(symbolName);
    // The tip follows the new name even when the symbol has no market watch row, as it needs only
    // the options.
    if (_marginTip) {
        OrderMarginValueTip::Options tip;
        tip.symbolName = symbolName;
        tip.side = _options.side.value_or(mds::OrderSide::na);
        tip.quantityModel = _options.quantityModel;
        tip.initialMargin = _options.initialMargin;
        tip.lotSize = _options.lotSize;
        tip.orderType = mds::OrderType::na;
        tip.serverKind = _options.serverKind;
        _marginTip->setOptions(tip);
    }
    if (!symbol)
        return;
    // The first symbol that is found makes the model and editor the constructor had to leave out.
    if (!_lotsModel) {
        makeLotsModel(symbol);
        buildEditor(symbol);
    } else if (_editor) {
        // The editor reloads the model with the new symbol's last traded size or its default.
        _editor->setSymbol(symbol);
    } else {
        // Without an editor the model is reloaded directly. The old value and unit are cleared
        // first, so that they are not carried over to the new symbol.
        _lotsModel->inputValue.reset();
        _lotsModel->unit.clear();
        _lotsModel->updateLotsQtyEditor(*symbol);
    }
    // The item comes first, because redraw reads it for the tip's visibility and the read-only
    // unit.
    writeQuantityFromModel();
    changeLotSelectList();
    reportValid();
    redraw();
}

void OrderLotAndSlippageWidget::tradeModeChanged()
{
    // The editor is told only when the model's mode differs from the setting. The redraw follows
    // in any case, as the title switches between size and quantity.
    if (_editor && _lotsModel && _lotsModel->isLots != SettingsDataManager::instance().isTradeByLots())
        _editor->tradeByLotsChanged();
    redraw();
}

void OrderLotAndSlippageWidget::marketDataUpdated()
{
    // A hidden tip is not recalculated on market data; redraw refreshes it when it shows it again.
    if (_marginTip && _marginTip->isVisible())
        _marginTip->refresh();
}

void OrderLotAndSlippageWidget::setMarginInputs(std::optional<mds::OrderSide> side, double initialMargin, int lotSize)
{
    // Unchanged inputs end here, which spares the tip a new set of options.
    if (side == _options.side && initialMargin == _options.initialMargin && lotSize == _options.lotSize)
        return;
    _options.side = side;
    _options.initialMargin = initialMargin;
    _options.lotSize = lotSize;
    if (_marginTip) {
        OrderMarginValueTip::Options tip;
        tip.symbolName = _options.symbolName;
        tip.side = side.value_or(mds::OrderSide::na);
        tip.quantityModel = _options.quantityModel;
        tip.initialMargin = initialMargin;
        tip.lotSize = lotSize;
        tip.orderType = mds::OrderType::na;
        tip.serverKind = _options.serverKind;
        _marginTip->setOptions(tip);
    }
    redraw();
}

bool OrderLotAndSlippageWidget::marginTipShown() const
{
    // All three must hold: a ticket kind with a tip, a size other than zero, and server kind 0.
    return _showMarginTip && _options.quantityModel->doubleValue() != 0 && _options.serverKind == 0;
}

void OrderLotAndSlippageWidget::redraw()
{
    const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;
    const bool byLots = SettingsDataManager::instance().isTradeByLots();
    _sizeTitle->setText(translate(byLots ? QStringLiteral("size") : QStringLiteral("quantity")));
    setTextColor(_sizeTitle, tokens[ThemeColor::secondaryText]);
    if (_readOnlyValue && _lotsModel) {
        _readOnlyValue->setText(numberText(_lotsModel->inputValue.value_or(0)));
        _readOnlyUnit->setVisible(byLots);
        // The word follows the item's size in lots: 0.5 and 1 give "lot", 2 gives "lots". It is
        // hidden when trading by quantity.
        _readOnlyUnit->setText(
            translate(_options.quantityModel->doubleValue() > 1 ? QStringLiteral("lots") : QStringLiteral("lot")));
        setTextColor(_readOnlyValue, tokens[ThemeColor::primaryText]);
        setTextColor(_readOnlyUnit, tokens[ThemeColor::primaryText]);
    }
    // _pips is created together with the title, so one test covers both.
    if (_slippageTitle) {
        setTextColor(_slippageTitle, tokens[ThemeColor::secondaryText]);
        setTextColor(_pips, tokens[ThemeColor::secondaryText]);
    }
    if (_marginTip) {
        const bool shown = marginTipShown();
        _marginTip->setVisible(shown);
        if (shown)
            _marginTip->refresh();
    }
}

void OrderLotAndSlippageWidget::openPresets(QWidget *anchor, int topGap, const QStringList &items,
                                            const QString &selected,
                                            std::function<void(int, const QString &)> onSelected)
{
    // One list at a time: a second request is ignored while one is open.
    if (_popup)
        return;
    QPoint corner(0, 0);
    int anchorWidth = 0;
    if (anchor && anchor->isVisible()) {
        // The position is taken in the coordinates of the top-level window. A missing or hidden
        // anchor leaves it at the window's corner with no width.
        corner = anchor->mapTo(window(), QPoint(0, 0));
        anchorWidth = anchor->width();
    }
    // The list hangs from the anchor's start edge: its left edge at the anchor's left in a
    // left-to-right layout, its right edge at the anchor's right otherwise.
    const int x = layoutDirection() == Qt::RightToLeft ? corner.x() + anchorWidth - kPresetListWidth : corner.x();
    BookExpandListWidget::Options list;
    list.items = items;
    TextStyle style;
    style.fontSize = kPresetFontPt;
    list.textStyle = style;
    list.selectedValue = selected;
    list.onSelected = std::move(onSelected);
    list.alignment = BookExpandListWidget::Alignment::end;
    list.width = kPresetListWidth;
    auto *content = new BookExpandListWidget(std::move(list));
    content->setObjectName(QStringLiteral("presetList"));
    content->setFixedSize(kPresetListWidth, BookExpandListWidget::boxHeight(items.size()));
    // Dismissing the list runs closeDropdown, which clears _popup; otherwise the test at the top
    // would refuse the next list.
    _popup = TicketPopupLayer::open(this, content, QPoint(x, corner.y() + topGap), [this] { closeDropdown(); });
}

void OrderLotAndSlippageWidget::showLotExpandList()
{
    // A read-only size has a greyed arrow that offers no presets.
    if (_options.readOnly)
        return;
    QString selected = lotText();
    // The editor's text may have grouping commas, so "1,000" is looked up among the labels as
    // "1000".
    selected.remove(QLatin1Char(','));
    openPresets(_editor, kLotListTop, _lotPresets, selected,
                [this](int index, const QString &) { chooseLotPreset(index); });
}

void OrderLotAndSlippageWidget::showSlippageExpandList()
{
    openPresets(_slippageField, kSlippageListTop, _slippagePresets, _slippageInput.text(),
                [this](int, const QString &label) { chooseSlippagePreset(label); });
}

void OrderLotAndSlippageWidget::closeDropdown()
{
    if (_popup)
        _popup->close();
    _popup = nullptr;
}

void OrderLotAndSlippageWidget::chooseLotPreset(int index)
{
    // The index belongs to the list as it was opened, and a delayed symbol change can refill
    // _lotPresets meanwhile, so it is checked against the present size.
    if (_lotsModel && index >= 0 && index < _lotPresets.size()) {
        const QString label = _lotPresets.at(index);
        for (const auto &[key, preset] : _lotsModel->selectorList) {
            if (key != label)
                continue;
            // The editor applies value and unit itself, and its text is then mirrored. Without one
            // the model is set directly, and its unit label has to be renewed by hand.
            if (_editor) {
                _editor->applyPreset(preset.value, preset.unit);
                _lotInput.text.set(_editor->text());
            } else {
                _lotsModel->inputValue = preset.value;
                _lotsModel->unit = preset.unit;
                _lotsModel->unitLabel.set(_lotsModel->inputUnit());
            }
            // Written before redraw, since a size going from zero to a real one can bring up the
            // margin tip.
            _options.quantityModel->content = numberText(_lotsModel->inputRealLots());
            redraw();
            reportValid();
            break;
        }
    }
    closeDropdown();
}

void OrderLotAndSlippageWidget::chooseSlippagePreset(const QString &label)
{
    // At market is kept as an empty text, so the field falls back to its hint, which reads the
    // same. Any other label is used as it stands, "0.5" for instance.
    const QString text = label == translate(QStringLiteral("at_market")) ? QString() : label;
    _slippageInput.text.set(text);
    if (_slippageField)
        _slippageField->field()->setCursorPosition(int(text.size()));
    // The item takes the label unchanged; slippageTransform is applied to typed text.
    if (_options.slippageModel)
        _options.slippageModel->content = text;
    redraw();
    closeDropdown();
}
