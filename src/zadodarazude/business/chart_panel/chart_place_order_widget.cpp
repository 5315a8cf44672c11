#include "business/chart_panel/chart_place_order_widget.h"

#include "business/chart_panel/chart_strip_orders.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/widgets/chart_lots_editor_widget.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "themes/skin_service.h"

#include <QPainter>

#include <algorithm>

namespace {

const QString kNoPrice = QStringLiteral("--");

QColor tokenColor(ThemeColor color)
{
    return QColor::fromRgba(SkinService::instance().currentTheme().tokens[color]);
}

} // namespace

ChartPlaceOrderWidget::ChartPlaceOrderWidget(SymbolModelPtr symbol, ChartStripOrders &orders, QWidget *parent)
    : QWidget(parent), _orders(orders)
{
    setObjectName(QStringLiteral("chartPlaceOrder"));
    setSymbolModel(std::move(symbol));
}

ChartPlaceOrderWidget::~ChartPlaceOrderWidget()
{
    // The editor and the buttons read the symbol and the size model: they go first.
    delete _editor;
    delete _buttons;
}

QString ChartPlaceOrderWidget::symbolName() const
{
    return _symbol ? _symbol->symbolName.value_or(QString()) : QString();
}

void ChartPlaceOrderWidget::setSymbolModel(SymbolModelPtr symbol)
{
    if (symbol && symbol == _symbol && _buttons)
        return;
    _symbol = symbol ? std::move(symbol) : std::make_shared<SymbolModel>();
    // The size model is made once, from the first symbol that has its trading symbol; the editor
    // rewrites it for every later symbol.
    if (!_sizeModel && _symbol->symbol)
        _sizeModel = std::make_unique<LotsQtyEditorDataModel>(*_symbol->symbol);
    if (!_sizeModel || _sizeModel->symbolName != symbolName())
        _width.reset();
    rebuild();
}

void ChartPlaceOrderWidget::rebuild()
{
    delete _editor;
    _editor = nullptr;
    delete _buttons;
    PlaceOrdersViewWidget::Config config;
    config.pathMode = MarketCustomPathMode::chart;
    config.disableType = PlaceOrderButtonDisableType::na;
    config.onPlaceOrder = [this](SymbolModel *, TradingType side) { onPlaceOrder(side); };
    _buttons = new PlaceOrdersViewWidget(_symbol.get(), config, this);
    _buttons->setObjectName(QStringLiteral("chartStripButtons"));
    _buttons->show();
    if (_sizeModel) {
        _editor = new ChartLotsEditorWidget(_symbol.get(), _sizeModel.get(), this);
        _editor->setObjectName(QStringLiteral("chartStripSize"));
        _editor->show();
    }
    QObject::disconnect(_bidWatch);
    QObject::disconnect(_askWatch);
    _bidWatch = connect(&_symbol->bidPrice.priceText, &ObservableBase::changed, this, [this] { measure(); });
    _askWatch = connect(&_symbol->askPrice.priceText, &ObservableBase::changed, this, [this] { measure(); });
    measure();
}

void ChartPlaceOrderWidget::measure()
{
    if (!_width) {
        const QString sell = _symbol->bidPrice.priceText();
        const QString buy = _symbol->askPrice.priceText();
        if (sell != kNoPrice && buy != kNoPrice)
            _width = 2 * std::max(PlaceOrdersButtonMixed::priceTextWidth(sell),
                                  PlaceOrdersButtonMixed::priceTextWidth(buy));
    }
    const int width = int(std::ceil(_width.value_or(kDefaultWidth)));
    // The editor sits in the buttons' notch at the top middle; its preset list hangs below the
    // strip, so the strip takes the clicks of the box and of the editor's column only.
    const int editorHeight = _editor ? _editor->height() : 0;
    const int height = std::max(kHeight, editorHeight);
    if (size() != QSize(width, height))
        setFixedSize(width, height);
    _buttons->setGeometry(1, 1, width - 2, kHeight - 2);
    QRegion taken(0, 0, width, kHeight);
    if (_editor) {
        _editor->move((width - _editor->width()) / 2, 2);
        _editor->raise();
        taken += _editor->geometry();
    }
    setMask(taken);
}

void ChartPlaceOrderWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF box(0.5, 0.5, width() - 1, kHeight - 1);
    painter.fillRect(box, tokenColor(ThemeColor::cardBg));
    painter.setPen(tokenColor(ThemeColor::dividerLine));
    painter.drawRect(box);
}

void ChartPlaceOrderWidget::onPlaceOrder(TradingType side)
{
    if (_editor)
        _editor->hideLotListStatus();
    // The command decides what a missing editor's size of 0 means.
    const double quantity = _sizeModel && _editor ? _sizeModel->inputRealVolume() : 0;
    const double lots = _sizeModel && _editor ? _sizeModel->inputRealLots() : 0;
    _orders.placeMarketOrder(this, *_symbol, side, quantity, lots, _editor ? _sizeModel.get() : nullptr);
}
