/*
 * Lets the trader set a stop loss and a take profit, estimates what each would bring, and works
 * out from them which order sides are still possible. A change in a row, a quote or a new symbol
 * leads to refresh; on the way SlTpSideRule judges the two values against the price, and the form
 * hears the side and which buttons to disable. The side is kept in _tpSlSide, which the estimates
 * use, so judging has to come before estimating. Folding deletes the two rows, while their ticked
 * values live on in the items, from which unfolding builds new rows.
 */
#include "business/place_orders/widgets/order_sl_tp_done_widget.h"
#include "ui/tap_area.h"

#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/order_estimate_figures.h"
#include "business/place_orders/sl_tp_side_rule.h"
#include "business/place_orders/widgets/stepper_operate_row_widget.h"
#include "business/place_orders/widgets/text_runs_line.h"
#include "foundation/languages/message_tables.h"
#include "state/app_images.h"
#include "themes/qt_theme.h"
#include "ui/custom_images.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/symbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

using mds::OrderSide;

namespace {

constexpr int kHeaderHeight = 32;
constexpr int kIconSize = 20;
constexpr int kRowGap = 16;
constexpr int kEndGap = 14;

// The header line: a tap anywhere on it folds or unfolds the block.
using HeaderLine = TapArea;

// The gap is a real widget and takes up a place in the layout, which the insert positions in
// buildRows count on.
QWidget *gap(int height, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setFixedHeight(height);
    return widget;
}

void setTextColor(QLabel *label, Argb color)
{
    // A style sheet of its own: the application's sheet would win over a palette colour.
    const QString sheet = QStringLiteral("color: %1;").arg(QColor::fromRgba(color).name(QColor::HexArgb));
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

} // namespace

OrderSlTpDoneWidget::OrderSlTpDoneWidget(Options options, PlaceOrdersSession *session, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _session(session)
{
    // Both items are used without a null check from here on. The price and quantity items, by
    // contrast, may be missing.
    Q_ASSERT(_options.slModel && _options.tpModel);
    // Until the values point to a side, this is the fixed side or na.
    _tpSlSide = _options.fixedSide.value_or(OrderSide::na);
    if (const std::optional<BehaviorType> behavior = _options.behaviorType) {
        // With any other behaviour the estimates stay hidden, but the values are still judged and
        // the buttons still follow them.
        _showProfitTip = *behavior == BehaviorType::marketEnter || *behavior == BehaviorType::limitEnter
                         || *behavior == BehaviorType::stopEnter || *behavior == BehaviorType::orderModify
                         || *behavior == BehaviorType::ticketModify;
    }
    _accountCurrency = OrderEstimateFigures::accountCurrency(_session);

    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);

    auto *header = new HeaderLine(this);
    header->setObjectName(QStringLiteral("ifDoneHeader"));
    header->setFixedHeight(kHeaderHeight);
    header->onTap = [this] { toggleExpanded(); };
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    _headerLabel = new QLabel(translate(QStringLiteral("if_done")), header);
    headerRow->addWidget(_headerLabel);
    headerRow->addStretch(1);
    _headerIcon = new CustomWlImage(DesktopImages::commonExpandUp(), QSize(kIconSize, kIconSize), header);
    headerRow->addWidget(_headerIcon);
    header->setVisible(_options.showIfDoneHeader);
    _header = header;
    _layout->addWidget(header);

    _body = new QWidget(this);
    _bodyLayout = new QVBoxLayout(_body);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    _bodyLayout->setSpacing(0);
    // The body first gets only its lasting parts, in the order estimate, gap, estimate, gap.
    // buildRows puts the rows between them.
    _slTip = makeEstimateLine(QStringLiteral("stopLossEstimate"));
    _bodyLayout->addWidget(_slTip.line);
    _slGap = gap(kRowGap, _body);
    _bodyLayout->addWidget(_slGap);
    _tpTip = makeEstimateLine(QStringLiteral("takeProfitEstimate"));
    _bodyLayout->addWidget(_tpTip.line);
    _tpGap = gap(kEndGap, _body);
    _bodyLayout->addWidget(_tpGap);
    _layout->addWidget(_body);

    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &OrderSlTpDoneWidget::applyLook);
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, [this] {
        _headerLabel->setText(translate(QStringLiteral("if_done")));
        // The rows do not exist while the block is folded; the next buildRows gives them titles in
        // the new language.
        if (_slRow)
            _slRow->setTitle(translate(QStringLiteral("stop_loss")));
        if (_tpRow)
            _tpRow->setTitle(translate(QStringLiteral("take_profit")));
        refresh();
    });
    buildRows();
    applyLook();
    // This already judges the values, so onButtonDisableChanged, and possibly onSideChanged, run
    // before the constructor returns. The form's callbacks must not rely on its pointer to this
    // block yet.
    refresh();
}

// The line starts hidden and empty; refresh shows it once there is a value to estimate.
OrderSlTpDoneWidget::EstimateLine OrderSlTpDoneWidget::makeEstimateLine(const QString &name)
{
    EstimateLine line;
    line.line = new TextRunsLine(Qt::AlignLeading, _body);
    line.line->setObjectName(name);
    line.line->hide();
    return line;
}

// Does nothing when the rows are already there, so a repeated call cannot add a second pair.
void OrderSlTpDoneWidget::buildRows()
{
    if (_slRow)
        return;
    StepperOperateRowWidget::Options sl;
    sl.title = translate(QStringLiteral("stop_loss"));
    sl.symbolName = _options.symbolName;
    // Reading the item here is what brings a ticked value back after a fold.
    sl.initialContent = _options.slModel->content;
    sl.itemModel = _options.slModel;
    sl.isRadio = true;
    sl.styleType = StepperOperateStyleType::enable;
    sl.onItemChanged = [this](PlaceOrdersItemModel &) { onStopLossChanged(); };
    _slRow = new StepperOperateRowWidget(std::move(sl), _session, _body);
    _slRow->setObjectName(QStringLiteral("stopLossRow"));
    _bodyLayout->insertWidget(0, _slRow);

    StepperOperateRowWidget::Options tp;
    tp.title = translate(QStringLiteral("take_profit"));
    tp.symbolName = _options.symbolName;
    tp.initialContent = _options.tpModel->content;
    tp.itemModel = _options.tpModel;
    tp.isRadio = true;
    tp.styleType = StepperOperateStyleType::enable;
    tp.onItemChanged = [this](PlaceOrdersItemModel &) { onTakeProfitChanged(); };
    _tpRow = new StepperOperateRowWidget(std::move(tp), _session, _body);
    _tpRow->setObjectName(QStringLiteral("takeProfitRow"));
    // With the stop loss row at 0, its estimate at 1 and its gap at 2, position 3 lies just above
    // the take profit estimate. The stop loss row therefore has to be inserted first.
    _bodyLayout->insertWidget(3, _tpRow);
}

void OrderSlTpDoneWidget::dropRows()
{
    // A row's remembered (unticked) value goes with it; ticked values stay in the items.
    delete _slRow;
    delete _tpRow;
    // The pointers are cleared because buildRows, setSymbol and the language handler take a
    // non-null one for a living row. Deleting a widget also takes it out of its layout, so
    // positions 0 and 3 are right again for the next build.
    _slRow = nullptr;
    _tpRow = nullptr;
}

void OrderSlTpDoneWidget::toggleExpanded()
{
    _innerShow = !_innerShow;
    // The fold flag is already switched at this point, as refresh reads it below. Folding hides
    // the estimates, yet the values still count and the buttons are judged as before.
    if (_innerShow)
        buildRows();
    else
        dropRows();
    _body->setVisible(_innerShow);
    _headerIcon->setPath(_innerShow ? DesktopImages::commonExpandUp() : DesktopImages::commonExpandDown());
    refresh();
    if (_options.onExpandChanged)
        _options.onExpandChanged(_innerShow);
}

// Living rows get the new symbol with the content the item holds now. While folded only the name
// is stored, and the next buildRows passes it on.
void OrderSlTpDoneWidget::setSymbol(const QString &symbolName)
{
    _options.symbolName = symbolName;
    if (_slRow)
        _slRow->setSymbol(symbolName, _options.slModel->content);
    if (_tpRow)
        _tpRow->setSymbol(symbolName, _options.tpModel->content);
    refresh();
}

// The form hears the side and the buttons first, then the two values. The take profit handler
// tells the values first.
void OrderSlTpDoneWidget::onStopLossChanged()
{
    updateButtonState();
    if (_options.onSlTpChanged)
        _options.onSlTpChanged(_options.slModel->doubleValue(), _options.tpModel->doubleValue());
    refresh();
}

void OrderSlTpDoneWidget::onTakeProfitChanged()
{
    if (_options.onSlTpChanged)
        _options.onSlTpChanged(_options.slModel->doubleValue(), _options.tpModel->doubleValue());
    updateButtonState();
    refresh();
}

void OrderSlTpDoneWidget::marketDataUpdated()
{
    // An empty behaviour compares unequal, so quotes are ignored for it as well.
    if (_options.behaviorType == BehaviorType::marketEnter)
        refresh();
}

void OrderSlTpDoneWidget::refresh()
{
    // A value of exactly 0 means that none is set.
    const bool slShown = _showProfitTip && _innerShow && _options.slModel->doubleValue() != 0;
    const bool tpShown = _showProfitTip && _innerShow && _options.tpModel->doubleValue() != 0;
    // Each drawn estimate refreshes the side and the buttons first, so a quote that moves the
    // market past a value turns the button off at once.
    if (slShown)
        updateEstimate(_slTip, true);
    if (tpShown)
        updateEstimate(_tpTip, false);
    // With no estimate to draw, nothing above has judged the values, so it is done here. Every
    // refresh thus tells the form its button state at least once.
    if (!slShown && !tpShown)
        updateButtonState();
    _slTip.line->setVisible(slShown);
    _tpTip.line->setVisible(tpShown);
}

double OrderSlTpDoneWidget::askBidOrSpecifyPrice(bool isAsk) const
{
    if (_options.limitPriceModel)
        return _options.limitPriceModel->doubleValue();
    if (_options.stopPriceModel)
        return _options.stopPriceModel->doubleValue();
    const mds::SymbolPtr symbol = _session ? _session->symbolByName(_options.symbolName) : nullptr;
    if (!symbol)
        return 0;
    return isAsk ? symbol->ask : symbol->bid;
}

void OrderSlTpDoneWidget::updateButtonState()
{
    const double sl = _options.slModel->doubleValue();
    const double tp = _options.tpModel->doubleValue();
    const SlTpSideJudgement judged = SlTpSideRule::judge(sl, tp, askBidOrSpecifyPrice(true), askBidOrSpecifyPrice(false));
    // Without a judged side the last one stays in force and onSideChanged is not called.
    if (judged.side) {
        // With both values set the side is told only when it moves; a lone value tells it each
        // time.
        const bool both = sl != 0 && tp != 0;
        // Example: with a lone stop loss that points to buy, each call reports buy. Once a take
        // profit is added and both still point to buy, the calls are silent until the judgement
        // turns to sell. Under a fixed side the comparison is with that side, so a differing
        // judgement is reported each time.
        if (!both || *judged.side != _tpSlSide)
            updateTpSlSide(*judged.side);
    }
    updateListViewAndButtonState(judged.sellEnabled, judged.buyEnabled);
}

// The form is told the judged side even when a fixed side is set; only the side used for the
// estimates stays fixed.
void OrderSlTpDoneWidget::updateTpSlSide(OrderSide side)
{
    _tpSlSide = _options.fixedSide.value_or(side);
    if (_options.onSideChanged)
        _options.onSideChanged(side);
}

// Called on each judgement, changed or not, so the callback has to accept the same state many
// times over.
void OrderSlTpDoneWidget::updateListViewAndButtonState(bool sellEnabled, bool buyEnabled)
{
    const PlaceOrderButtonDisableType type = SlTpSideRule::disableType(sellEnabled, buyEnabled, _options.fixedSide);
    if (_options.onButtonDisableChanged)
        _options.onButtonDisableChanged(type);
}

// Gives the result in the account's currency if the order closed at one of the two values, or 0
// when it cannot be worked out.
double OrderSlTpDoneWidget::estimateValue(bool stopLoss) const
{
    const mds::SymbolPtr symbol = _session ? _session->symbolByName(_options.symbolName) : nullptr;
    ams::RavlenAMS *ams = OrderEstimateFigures::pools(_session);
    // An account the pools do not hold cannot be valued: its currency is unknown.
    if (!symbol || !ams || !ams->getAccountInfo(_session->current().account))
        return 0;
    const double lots = _options.quantityModel ? _options.quantityModel->doubleValue() : 0;
    const double quantity = OrderEstimateFigures::quantityOf(lots, *symbol);
    // The order's own price comes first, limit before stop, then the open price of an existing
    // position. When none is given, 0 is passed as the entry.
    double entry = 0;
    if (_options.limitPriceModel)
        entry = _options.limitPriceModel->doubleValue();
    else if (_options.stopPriceModel)
        entry = _options.stopPriceModel->doubleValue();
    else if (_options.openPrice)
        entry = *_options.openPrice;
    // Only one of the two values is passed and the other is left empty, so each line shows the
    // result of its own exit alone.
    const std::optional<double> sl = stopLoss ? std::optional(_options.slModel->doubleValue()) : std::nullopt;
    const std::optional<double> tp = stopLoss ? std::nullopt : std::optional(_options.tpModel->doubleValue());
    return ams->getProfitForOrder(_session->current().account, *symbol, _tpSlSide, sl, tp, quantity, entry);
}

void OrderSlTpDoneWidget::updateEstimate(EstimateLine &line, bool stopLoss)
{
    // Has to run before estimateValue, which uses the side this may change.
    updateButtonState();
    double value = estimateValue(stopLoss);
    // A result that is not a number or is infinite is shown as 0 in the muted colour.
    if (!std::isfinite(value))
        value = 0;
    // The colour follows the sign of the figure, not the kind of line: 12.5 is drawn as up and -3
    // as down, even where a stop loss would close with a gain.
    line.trend = value > 0 ? 1 : (value < 0 ? -1 : 0);
    const ThemeColor figure = line.trend > 0   ? ThemeColor::trendUp
                              : line.trend < 0 ? ThemeColor::trendDown
                                               : ThemeColor::textMuted;
    line.line->setRuns({{translate(stopLoss ? QStringLiteral("est_loss") : QStringLiteral("est_profit"))
                             + QStringLiteral(" ≈ "),
                         ThemeColor::textMuted},
                        {OrderEstimateFigures::figureText(value), figure},
                        {QLatin1Char(' ') + _accountCurrency, ThemeColor::textMuted}});
}

// Hiding a line does not clear it, so this can return the text of an estimate no longer shown.
QString OrderSlTpDoneWidget::estimateText(bool stopLoss) const
{
    return (stopLoss ? _slTip : _tpTip).line->text();
}

// Sets only the header and the fonts of the estimates. Their colours are given as theme roles with
// each text, and the rows are not touched from here.
void OrderSlTpDoneWidget::applyLook()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    const QFont font = theme.textTheme[int(TextRole::bodySmall)].value_or(TextStyle{}).toFont();
    _headerLabel->setFont(font);
    setTextColor(_headerLabel, theme.tokens[ThemeColor::textMuted]);
    _headerIcon->setTint(theme.tokens.iconAccentTint());
    _slTip.line->setFont(font);
    _tpTip.line->setFont(font);
}
