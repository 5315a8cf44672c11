/*
 * Builds an order page whose fields live in item models picked from the ticket's data model, with
 * the widgets as views over them. The constructor fills the model map and listens for symbol
 * changes; buildWidget() later creates the rows from whatever the models hold by then. A symbol
 * change reaches the page by two paths: the bus event rewrites the bound prices, and refresh()
 * moves the widgets and the price display to the new symbol. Both paths read the symbol from the
 * view model's title. A press on an order button goes straight to the view model.
 */
#include "business/place_orders/widgets/place_order_threshold_widget.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/place_orders/data/item_model_map.h"
#include "business/place_orders/data/place_order_view_height_model.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/place_orders_observer.h"
#include "business/place_orders/trade_detail_data_manager.h"
#include "business/place_orders/widgets/order_limit_stop_button.h"
#include "business/place_orders/widgets/order_lot_and_slippage_widget.h"
#include "business/place_orders/widgets/order_options_widget.h"
#include "business/place_orders/widgets/order_sl_tp_done_widget.h"
#include "business/place_orders/widgets/order_symbol_selector_widget.h"
#include "business/place_orders/widgets/stepper_operate_row_widget.h"
#include "business/place_orders/widgets/stepper_operate_widget_desktop.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"

#include <ravlen_mds/business/event_buses.h>

#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace {

constexpr int kDisplayHeight = 56;
// The buttons' holder spends 8 pixels of this on its top margin, which leaves 46 for the buttons.
constexpr int kButtonsHeight = 54;

} // namespace

// The server kind is read once, here, so the choice of rows in buildWidget() stays that of the
// server the page was created for.
PlaceOrderThresholdWidget::PlaceOrderThresholdWidget(Options options, PlaceOrdersSession *session, QWidget *parent)
    : KeepAlivePageState(parent), _options(std::move(options)), _session(session),
      _serverKind(AppConfigs::instance().serverKind)
{
    setObjectName(QStringLiteral("placeOrderThresholdPage"));
    Q_ASSERT(_options.viewModel && _options.heightModel);
    // Without a state object the map stays empty and item() answers null for every type. The page
    // then builds without bound rows and hands null models to the other widgets.
    if (PlaceOrdersObserver *state = _options.viewModel->stateObject()) {
        const PlaceOrdersDataModel &data = state->dataModel;
        // The threshold form has no slippage item: asking for it finds none.
        const std::set<PlaceOrdersItemType> types{
            PlaceOrdersItemType::quantity,   PlaceOrdersItemType::slippage,   PlaceOrdersItemType::sl,
            PlaceOrdersItemType::tp,         PlaceOrdersItemType::upperBound, PlaceOrdersItemType::lowerBound,
            PlaceOrdersItemType::tif,        PlaceOrdersItemType::partialFills};
        // A ticket with no behavior set is read as a threshold ticket; the order type is taken as
        // the data model has it now and is not looked up again later.
        _placeOrderMap = itemModelMap(
            data.getItemsByBehaviorAndOrderType(data.behaviorType().value_or(BehaviorType::threshold), data.orderType),
            types);
    }
    if (PlaceOrdersItemModel *quantity = item(PlaceOrdersItemType::quantity))
        quantity->content.reset();
    // No reset at start: the bounds keep what the view model gave them as the ticket opened.
    _symbolChanges = mds::businessEventBus().subscribe<QString>(this, [this](const QString &event) {
        // The bus carries plain strings, so the event is told apart by its text and other strings
        // are ignored. The handler reads the view model's title, so the title must already name
        // the new symbol when this event is sent.
        if (event == QLatin1String("kPlaceOrderSymbolChange"))
            resetLimitOrStopPrice();
    });
}

PlaceOrderThresholdWidget::~PlaceOrderThresholdWidget() = default;

// Null means the ticket has no such item. The pointer is borrowed: the shared pointer in
// _placeOrderMap is what keeps the model alive for the rows built on it.
PlaceOrdersItemModel *PlaceOrderThresholdWidget::item(PlaceOrdersItemType type) const
{
    const auto it = _placeOrderMap.find(type);
    return it == _placeOrderMap.end() ? nullptr : it->second.get();
}

std::pair<QString, QString> PlaceOrderThresholdWidget::boundTexts(double bid, double ask, int priceDecimals,
                                                                  int pipDecimals, int priceIncrement)
{
    // With bid 1.10000, ask 1.10020, 5 price decimals, 4 pip decimals and an increment of 2, the
    // pip is 0.0001 and the gap 0.0002, giving "1.10040" and "1.09980". Negative decimals count as
    // 0, and an increment of 0 or less counts as 1, so the gap stays above zero.
    const double pip = std::pow(0.1, std::max(0, pipDecimals));
    const double gap = pip * (priceIncrement > 0 ? priceIncrement : 1);
    const int decimals = std::max(0, priceDecimals);
    return {QString::number(ask + gap, 'f', decimals), QString::number(bid - gap, 'f', decimals)};
}

// Writes the item models first and the rows only if they exist. Before the page is built the new
// bounds therefore wait in the models, and buildWidget() shows them as the rows' initial content.
void PlaceOrderThresholdWidget::resetLimitOrStopPrice()
{
    const QString symbol = _options.viewModel->title();
    const SymbolModel *model = symbolMap().find(symbol);
    if (!model)
        return;
    const int increment = _session ? _session->priceIncrement() : 1;
    const auto [upper, lower] = boundTexts(model->bid(), model->ask(), model->dec, model->pip, increment);
    if (PlaceOrdersItemModel *bound = item(PlaceOrdersItemType::upperBound)) {
        bound->content = upper;
        if (_upperRow) {
            _upperRow->setSymbol(symbol, upper);
            // The row gets its symbol before its price; the number comes back out of the model, so
            // the stepper shows the same rounded value that the model holds as text.
            _upperRow->stepper()->setTextByPrice(bound->doubleValue());
        }
    }
    if (PlaceOrdersItemModel *bound = item(PlaceOrdersItemType::lowerBound)) {
        bound->content = lower;
        if (_lowerRow) {
            _lowerRow->setSymbol(symbol, lower);
            _lowerRow->stepper()->setTextByPrice(bound->doubleValue());
        }
    }
}

void PlaceOrderThresholdWidget::placeThresholdOrderAction(mds::OrderSide side)
{
    _options.viewModel->placeOrderAction(side);
}

// Creates the rows from top to bottom, but the lot widget last: it takes the bounds, stop loss and
// take profit, options and buttons as its extra rows, so that list has to be complete before its
// constructor runs.
QWidget *PlaceOrderThresholdWidget::buildWidget()
{
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("placeOrderThresholdBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 8, 12, 0);
    column->setSpacing(8);

    // Set before any row is made, since the rows and buildPriceDisplay() read the symbol from this
    // member.
    _shownSymbol = _options.viewModel->title();
    QPointer<PlaceOrderThresholdWidget> self(this);

    OrderSymbolSelectorWidget::Options selector;
    selector.symbolName = _shownSymbol;
    selector.canSelect = true;
    selector.onSymbolChanged = [self](const QString &symbol) {
        if (self && self->_options.onSymbolChanged)
            self->_options.onSymbolChanged(symbol);
    };
    selector.symbolNames = _options.symbolNames;
    selector.onOpenSettings = _options.onOpenSettings;
    _selector = new OrderSymbolSelectorWidget(std::move(selector), body);
    column->addWidget(_selector);

    _displayHolder = new QWidget(body);
    _displayHolder->setObjectName(QStringLiteral("thresholdPriceDisplay"));
    // The holder stays in the column with a fixed height while the display inside it is replaced,
    // so a symbol change does not shift the rows below.
    _displayHolder->setFixedHeight(kDisplayHeight);
    auto *displayLayout = new QVBoxLayout(_displayHolder);
    displayLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_displayHolder);

    QList<QWidget *> extraRows;
    // Returns null when the ticket lacks the bound. The row member then stays null too, which is
    // what the later checks of _upperRow and _lowerRow rely on.
    const auto boundRow = [this](PlaceOrdersItemType type, const QString &titleKey) -> StepperOperateRowWidget * {
        PlaceOrdersItemModel *bound = item(type);
        if (!bound)
            return nullptr;
        StepperOperateRowWidget::Options row;
        row.title = translate(titleKey);
        row.symbolName = _shownSymbol;
        row.itemModel = bound;
        row.initialContent = bound->content;
        row.styleType = StepperOperateStyleType::enable;
        return new StepperOperateRowWidget(std::move(row), _session);
    };
    if ((_upperRow = boundRow(PlaceOrdersItemType::upperBound, QStringLiteral("upper_bound"))))
        extraRows << _upperRow;
    if ((_lowerRow = boundRow(PlaceOrdersItemType::lowerBound, QStringLiteral("lower_bound"))))
        extraRows << _lowerRow;

    OrderSlTpDoneWidget::Options slTp;
    slTp.symbolName = _shownSymbol;
    slTp.slModel = item(PlaceOrdersItemType::sl);
    slTp.tpModel = item(PlaceOrdersItemType::tp);
    slTp.showIfDoneHeader = true;
    slTp.onExpandChanged = [this](bool expanded) { setHeightFlag(_options.heightModel->slTpOpen, expanded); };
    _slTp = new OrderSlTpDoneWidget(std::move(slTp), _session);
    extraRows << _slTp;

    // On other server kinds _optionsRow stays null, and options() returns null with it.
    if (_serverKind == 0) {
        OrderOptionsWidget::Options options;
        options.tifModel = item(PlaceOrdersItemType::tif);
        options.partialFillsModel = item(PlaceOrdersItemType::partialFills);
        options.onExpandChanged = [this](bool expanded) { setHeightFlag(_options.heightModel->optionsOpen, expanded); };
        _optionsRow = new OrderOptionsWidget(std::move(options));
        extraRows << _optionsRow;
    }

    auto *buttonsHolder = new QWidget;
    buttonsHolder->setObjectName(QStringLiteral("thresholdOrderButtons"));
    buttonsHolder->setFixedHeight(kButtonsHeight);
    auto *holderLayout = new QVBoxLayout(buttonsHolder);
    holderLayout->setContentsMargins(0, 8, 0, 0);
    OrderLimitStopButton::Options buttons;
    buttons.disableType = _disableType;
    buttons.limitStopType = OrderLimitStopType::threshold;
    buttons.width = 390;
    buttons.onSideTap = [self](mds::OrderSide side) {
        if (self)
            self->placeThresholdOrderAction(side);
    };
    _buttons = new OrderLimitStopButton(std::move(buttons), buttonsHolder);
    holderLayout->addWidget(_buttons);
    extraRows << buttonsHolder;

    OrderLotAndSlippageWidget::Options lots;
    lots.symbolName = _shownSymbol;
    // The list is copied here, so a row appended to extraRows after this point would not reach the
    // lot widget.
    lots.extraRows = extraRows;
    lots.onLotValidChanged = [](bool) {};
    lots.quantityModel = item(PlaceOrdersItemType::quantity);
    lots.serverKind = _serverKind;
    _lots = new OrderLotAndSlippageWidget(std::move(lots), _session, body);
    column->addWidget(_lots, 1);

    buildPriceDisplay();
    return body;
}

// Replaces the display instead of updating it, because a display is tied to one symbol model
// through a raw pointer. _priceModel shares ownership of that model for as long as the display
// uses it.
void PlaceOrderThresholdWidget::buildPriceDisplay()
{
    if (!_displayHolder)
        return;
    // The old display goes first, while _priceModel still holds the model it points to. On the
    // first call the pointer is null and the delete does nothing.
    delete _display;
    _priceModel = symbolMap().value(_shownSymbol);
    // A symbol without a market watch entry gets a blank model, so the display still has an object
    // to read.
    if (!_priceModel)
        _priceModel = std::make_shared<SymbolModel>();
    PlaceOrdersViewWidget::Config config;
    config.disableType = PlaceOrderButtonDisableType::noClickAndHover;
    config.pathMode = MarketCustomPathMode::placeOrder;
    config.showSpread = true;
    _display = new PlaceOrdersViewWidget(_priceModel.get(), std::move(config), _displayHolder);
    _display->setObjectName(QStringLiteral("thresholdPlaceOrdersView"));
    _displayHolder->layout()->addWidget(_display);
}

void PlaceOrderThresholdWidget::refresh()
{
    // Nothing is lost by returning before the page is built: buildWidget() reads the title itself.
    if (!body())
        return;
    const QString symbol = _options.viewModel->title();
    // The bus handler leaves _shownSymbol alone, so after a symbol change this test still sees a
    // difference and the remaining widgets get updated.
    if (symbol == _shownSymbol)
        return;
    _shownSymbol = symbol;
    _selector->setSymbolName(symbol);
    _lots->setSymbol(symbol);
    _slTp->setSymbol(symbol);
    // Passes on the model's present text without computing a price. If the symbol event has
    // already reset the bound, this is the new price; for a symbol missing from the market watch
    // it is the earlier one.
    if (PlaceOrdersItemModel *bound = item(PlaceOrdersItemType::upperBound); bound && _upperRow)
        _upperRow->setSymbol(symbol, bound->content);
    if (PlaceOrdersItemModel *bound = item(PlaceOrdersItemType::lowerBound); bound && _lowerRow)
        _lowerRow->setSymbol(symbol, bound->content);
    buildPriceDisplay();
}

void PlaceOrderThresholdWidget::marketDataUpdated()
{
    // Quotes can arrive before the page is built, when there is no such widget yet.
    if (_slTp)
        _slTp->marketDataUpdated();
}

// The flag is a reference into the height model, so the assignment changes the model itself.
void PlaceOrderThresholdWidget::setHeightFlag(bool &flag, bool value)
{
    if (flag == value)
        return;
    // Stored before the callback, so a listener that works out the height from the model sees the
    // new state. An unchanged value returns above and causes no callback.
    flag = value;
    if (_options.onHeightChanged)
        _options.onHeightChanged();
}
