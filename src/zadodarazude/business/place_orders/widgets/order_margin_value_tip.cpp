/*
 * Turns the size, price and side of an unsent order into rough value and margin figures and writes
 * them into four text lines in two columns. The work centres on refresh: it reads the size item,
 * hides the tip or finds the symbol, has compute ask the estimate helpers for the figures, then
 * words and places them. New options and a language change both run through refresh, while a theme
 * change only swaps the font. The currency text is read once at construction and is part of every
 * figure line.
 */
#include "business/place_orders/widgets/order_margin_value_tip.h"

#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/order_estimate_figures.h"
#include "business/place_orders/order_margin_value_tip_mixed.h"
#include "business/place_orders/widgets/text_runs_line.h"
#include "foundation/languages/message_tables.h"
#include "themes/qt_theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>


OrderMarginValueTip::OrderMarginValueTip(Options options, PlaceOrdersSession *session, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _session(session)
{
    _accountCurrency = OrderEstimateFigures::accountCurrency(_session);
    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(8);
    auto *firstColumn = new QWidget(this);
    auto *first = new QVBoxLayout(firstColumn);
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(2);
    _firstValue = new TextRunsLine(Qt::AlignLeading, firstColumn);
    _firstValue->setObjectName(QStringLiteral("tipFirstValue"));
    _firstMargin = new TextRunsLine(Qt::AlignLeading, firstColumn);
    _firstMargin->setObjectName(QStringLiteral("tipFirstMargin"));
    first->addWidget(_firstValue);
    first->addWidget(_firstMargin);
    columns->addWidget(firstColumn, 1);
    _secondColumn = new QWidget(this);
    auto *second = new QVBoxLayout(_secondColumn);
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(2);
    _secondValue = new TextRunsLine(Qt::AlignTrailing, _secondColumn);
    _secondValue->setObjectName(QStringLiteral("tipSecondValue"));
    _secondMargin = new TextRunsLine(Qt::AlignTrailing, _secondColumn);
    _secondMargin->setObjectName(QStringLiteral("tipSecondMargin"));
    second->addWidget(_secondValue);
    second->addWidget(_secondMargin);
    columns->addWidget(_secondColumn, 1);
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &OrderMarginValueTip::applyLook);
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, &OrderMarginValueTip::refresh);
    applyLook();
    refresh();
}

// The options are replaced as a whole, so a caller has to fill in every field again. A field left
// out falls back to its default: without quantityModel, for example, the size reads as 0 and the
// tip hides.
void OrderMarginValueTip::setOptions(Options options)
{
    _options = std::move(options);
    refresh();
}

// Works from its arguments alone and touches no member, so the figures can be had without building
// a widget.
OrderMarginValueTip::Figures OrderMarginValueTip::compute(const Options &options, const PlaceOrdersSession *session,
                                                          const mds::SymbolPtr &symbol)
{
    Figures figures;
    // An empty orderType equals neither value, so it gives one column. This is set before the
    // symbol check, so the layout is right even when the symbol is unknown and the figures stay 0.
    figures.twoColumns = options.orderType == mds::OrderType::limit || options.orderType == mds::OrderType::stop;
    if (!symbol)
        return figures;
    const double lots = options.quantityModel ? options.quantityModel->doubleValue() : 0;
    const double quantity = OrderEstimateFigures::quantityOf(lots, *symbol);
    // An own price wins. Without one, an order with no side is priced at the middle of the quote:
    // bid 1.1000 and ask 1.1002 give 1.1001. With a side given, 0 is passed on.
    if (options.price)
        figures.price = *options.price;
    else
        figures.price = options.side == mds::OrderSide::na ? (symbol->bid + symbol->ask) / 2 : 0;
    figures.first = OrderMarginValueTipMixed::getOrderTupleMarginValue(session, true, options.side, options.orderType,
                                                                       *symbol, figures.price, lots, quantity,
                                                                       options.initialMargin, options.lotSize);
    // In a one-column tip the second pair keeps its zeros.
    if (figures.twoColumns)
        figures.second = OrderMarginValueTipMixed::getOrderTupleMarginValue(
            session, false, options.side, options.orderType, *symbol, figures.price, lots, quantity,
            options.initialMargin, options.lotSize);
    return figures;
}

void OrderMarginValueTip::refresh()
{
    const double lots = _options.quantityModel ? _options.quantityModel->doubleValue() : 0;
    // While the tip is hidden nothing is computed, so figures() keeps the result of the last build
    // that was shown.
    const bool shown = _options.serverKind == 0 && lots != 0;
    setVisible(shown);
    if (!shown)
        return;
    // A symbol renamed while the tip is shown is looked up again.
    if (!_symbol || _symbol->code != _options.symbolName)
        _symbol = _session ? _session->symbolByName(_options.symbolName) : nullptr;
    // A symbol that was not found is passed on as null: the tip stays visible with a value of 0,
    // and the zero margin hides the margin text.
    _figures = compute(_options, _session, _symbol);

    const QString approx = QStringLiteral(" ≈ ");
    const QString currency = QLatin1Char(' ') + _accountCurrency;
    const QString valueWord = translate(QStringLiteral("wallet_value_value")) + approx;
    const QString marginWord = translate(QStringLiteral("wallet_subtitle_margin")) + approx;
    const QString firstMargin = marginWord + OrderEstimateFigures::figureText(_figures.first.second) + currency;
    showText(_firstValue, valueWord + OrderEstimateFigures::figureText(_figures.first.first) + currency);
    showText(_firstMargin, firstMargin);
    // The first pair alone decides for both columns: a margin of 0 there also hides the margin
    // line of the second.
    const bool marginShown = _figures.first.second != 0;
    if (_figures.twoColumns) {
        // The start column holds the first pair (value over margin), the end column the second.
        showText(_secondValue, valueWord + OrderEstimateFigures::figureText(_figures.second.first) + currency);
        showText(_secondMargin, marginWord + OrderEstimateFigures::figureText(_figures.second.second) + currency);
        // Each branch sets the visibility of the same three lines, because setOptions can switch a
        // living tip between the two layouts.
        _firstMargin->setVisible(marginShown);
        _secondMargin->setVisible(marginShown);
        _secondValue->setVisible(true);
    } else {
        // One line: the value at the start, the margin at the end.
        showText(_secondValue, firstMargin);
        _firstMargin->setVisible(false);
        _secondMargin->setVisible(false);
        _secondValue->setVisible(marginShown);
    }
}

void OrderMarginValueTip::showText(TextRunsLine *line, const QString &text)
{
    line->setRuns({{text, ThemeColor::textMuted}});
}

void OrderMarginValueTip::applyLook()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    // A theme that defines no bodySmall style gives the font of an empty TextStyle.
    const QFont font = theme.textTheme[int(TextRole::bodySmall)].value_or(TextStyle{}).toFont();
    for (TextRunsLine *line : {_firstValue, _firstMargin, _secondValue, _secondMargin})
        line->setFont(font);
}
