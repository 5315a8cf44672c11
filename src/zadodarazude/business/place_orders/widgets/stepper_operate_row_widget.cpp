/*
 * Turns symbol data, the price increment and the item's content into options for a stepper, and
 * turns the stepper's numbers back into item text. fieldOptions() derives the options and
 * rebuild() hands them on; the constructor, setSymbol(), a tap on the check box and a changed
 * increment all go through rebuild(). A symbol change takes two steps: the event marks or clears
 * the row at once, and the owner's later setSymbol() brings the new symbol's decimals, step and
 * origin. _selectedContent keeps the value to restore when the box is ticked again.
 */
#include "business/place_orders/widgets/stepper_operate_row_widget.h"
#include "ui/tap_area.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "foundation/utils/string_utils.h"
#include "state/settings_data_manager.h"
#include "themes/qt_theme.h"
#include "ui/desktop_controls.h"

#include <ravlen_mds/business/event_buses.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include <cmath>

namespace {

constexpr int kCheckCell = 24;
constexpr int kCheckSize = 18;

// The check box's cell: a tap inside it is the box's tap.
using CheckCell = TapArea;

// Kinds that answer false get no origin price, so their first tap on an empty field counts from 0.
bool isPriceKind(PlaceOrdersItemType type)
{
    switch (type) {
    case PlaceOrdersItemType::stopPrice:
    case PlaceOrdersItemType::limitPrice:
    case PlaceOrdersItemType::sl:
    case PlaceOrdersItemType::tp:
    case PlaceOrdersItemType::upperBound:
    case PlaceOrdersItemType::lowerBound:
    case PlaceOrdersItemType::openPrice:
        return true;
    default:
        return false;
    }
}

// The number of a content: "," separators dropped; none without content or a number.
std::optional<double> contentNumber(const std::optional<QString> &content)
{
    if (!content || content->isEmpty())
        return std::nullopt;
    return PlaceOrdersItemModel::readDecimal(content);
}

} // namespace

StepperOperateRowWidget::StepperOperateRowWidget(Options options, PlaceOrdersSession *session, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _session(session)
{
    Q_ASSERT(_options.itemModel);
    PlaceOrdersItemModel &item = *_options.itemModel;
    // Missing content, unreadable content and a zero all start the row unticked; only a nonzero
    // number ticks it.
    _isSelected = PlaceOrdersItemModel::readDecimal(item.content.value_or(QStringLiteral("0"))).value_or(0) != 0;
    // In check-box mode the tick decides the stepper's style and the styleType option has no say
    // in it.
    _innerStyleType = _options.isRadio
                          ? (_isSelected ? StepperOperateStyleType::enable : StepperOperateStyleType::normal)
                          : _options.styleType;
    _selectedContent = item.content;
    _initialContent = _options.initialContent;
    // Kept as the value to compare with when the settings event arrives.
    _priceInc = _session ? _session->priceIncrement() : 1;

    setFixedSize(kWidth, kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *cell = new CheckCell(this);
    cell->setObjectName(QStringLiteral("stepperRowCheck"));
    cell->setFixedSize(kCheckCell, kCheckCell);
    cell->onTap = [this] { tapCheckBox(); };
    auto *cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    _checkIcon = new DesktopCheckboxIcon(_isSelected, kCheckSize, cell);
    _checkIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    cellLayout->addWidget(_checkIcon, 0, Qt::AlignCenter);
    _checkCell = cell;
    row->addWidget(cell);
    _title = new QLabel(_options.title, this);
    _title->setObjectName(QStringLiteral("stepperRowTitle"));
    row->addWidget(_title);
    row->addStretch(1);
    // fieldOptions() reads _innerStyleType and _initialContent, so both have to be set before the
    // stepper is made.
    _stepper = new StepperOperateWidgetDesktop(fieldOptions(), this);
    row->addWidget(_stepper);

    _settingsChanges = settingsChangedEventBus().subscribe<QString>(this, [this](const QString &change) {
        if (change != QLatin1String("settingsOrderEntryValueChanged") || !_session)
            return;
        // The event carries no number, so the increment is read again, and an unchanged one costs
        // no rebuild.
        const int now = _session->priceIncrement();
        if (now == _priceInc)
            return;
        _priceInc = now;
        rebuild();
    });
    _symbolChanges = mds::businessEventBus().subscribe<QString>(this, [this](const QString &event) {
        if (event != QLatin1String("kPlaceOrderSymbolChange"))
            return;
        // Outside check-box mode resetRadioStepper() returns at once and the flag stays set until
        // the next rebuild(), which then applies the initial content. A check-box row clears the
        // flag right away.
        _symbolChanged = true;
        resetRadioStepper();
    });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &StepperOperateRowWidget::applyTitleLook);
    rebuild();
}

QString StepperOperateRowWidget::itemText(double value)
{
    // The 'f' format avoids exponents, so 0.00001 is written out in full; 2 becomes "2.0" and 1.25
    // stays "1.25". The isfinite test keeps ".0" off infinity and NaN.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && std::isfinite(value))
        text += QStringLiteral(".0");
    return text;
}

// The new initial content reaches the field only while _symbolChanged is set; otherwise
// fieldOptions() goes on using the _initialContent it already has.
void StepperOperateRowWidget::setSymbol(const QString &symbolName, std::optional<QString> initialContent)
{
    _options.symbolName = symbolName;
    _options.initialContent = std::move(initialContent);
    rebuild();
}

void StepperOperateRowWidget::setTitle(const QString &title)
{
    _options.title = title;
    _title->setText(title);
}

// Forgets the price everywhere it is held: the item, both initial contents, the saved value and
// the field. One left behind could seed the new symbol's line with the old symbol's price.
void StepperOperateRowWidget::resetRadioStepper()
{
    if (!_options.isRadio)
        return;
    _symbolChanged = false;
    _isSelected = false;
    _selectedContent.reset();
    // The content the row was opened with was a price of the other symbol too.
    _initialContent.reset();
    _options.initialContent.reset();
    _options.itemModel->content.reset();
    _stepper->setOwnerText(QString());
    _innerStyleType = StepperOperateStyleType::normal;
    // Only the look: the ticket sets the new symbol and the line follows then.
    _checkIcon->setTicked(false);
    StepperOperateWidgetDesktop::Options options = _stepper->options();
    options.styleType = _innerStyleType;
    // setOptions() fills an empty field from initialPrice, so a price left here would bring back
    // the text just removed.
    options.initialPrice.reset();
    _stepper->setOptions(std::move(options));
}

void StepperOperateRowWidget::tapCheckBox()
{
    if (!_options.isRadio)
        return;
    _isSelected = !_isSelected;
    _innerStyleType = _isSelected ? StepperOperateStyleType::enable : StepperOperateStyleType::normal;
    // Unticking empties the item while _selectedContent keeps the value, and ticking again copies
    // it back. The field's text is not touched by either.
    _options.itemModel->content = _isSelected ? _selectedContent : std::nullopt;
    // With false the saved value is left alone; otherwise unticking would overwrite it with the
    // emptied content and nothing could be restored.
    callBackModel(false);
    rebuild();
}

void StepperOperateRowWidget::callBackModel(bool changeSelect)
{
    if (changeSelect)
        _selectedContent = _options.itemModel->content;
    if (_options.onItemChanged)
        _options.onItemChanged(*_options.itemModel);
}

StepperOperateWidgetDesktop::Options StepperOperateRowWidget::fieldOptions()
{
    PlaceOrdersItemModel &item = *_options.itemModel;
    const SymbolModel *model = symbolMap().find(_options.symbolName);
    StepperOperateWidgetDesktop::Options options;
    options.styleType = _innerStyleType;
    options.hintText = QString();
    // A symbol without a row gets 6 decimals, a pip exponent of 0 and no origin price.
    options.decimal = model ? model->dec : 6;
    const int increment = _session ? _session->priceIncrement() : 1;
    // With pip 4 and an increment of 5 the step is 0.0001 * 5 = 0.0005.
    const double step = std::pow(10.0, -(model ? model->pip : 0)) * increment;
    options.gapValue = step;
    if (model && isPriceKind(item.type)) {
        // With a step of 0.0005, upperBound at an ask of 1.1000 gets the origin 1.1005, and
        // lowerBound at a bid of 1.0998 gets 1.0993.
        const bool fromAsk = item.type == PlaceOrdersItemType::sl || item.type == PlaceOrdersItemType::upperBound;
        double origin = fromAsk ? model->ask() : model->bid();
        // An empty bound starts one step outside the market, so its first tap lands two out.
        if (item.type == PlaceOrdersItemType::upperBound)
            origin += step;
        else if (item.type == PlaceOrdersItemType::lowerBound)
            origin -= step;
        options.originPrice = origin;
    }
    // After a symbol change the row starts from its initial content alone: what the item held
    // was a price of the other symbol.
    if (_symbolChanged)
        _initialContent = _options.initialContent;
    // The initial content goes before the item's own. The stepper uses this seed only while its
    // field is empty, so a rebuild does not replace a price already entered.
    const std::optional<QString> seeded = _initialContent || _symbolChanged ? _initialContent : item.content;
    options.initialPrice = contentNumber(seeded);
    // The item is written before callBackModel(), which saves its content for a later tick and
    // passes the item to the owner.
    options.onValueChanged = [this](double value) {
        _options.itemModel->content = itemText(value);
        callBackModel();
    };
    return options;
}

void StepperOperateRowWidget::rebuild()
{
    _checkCell->setVisible(_options.isRadio);
    _checkIcon->setTicked(_isSelected);
    _title->setText(_options.title);
    applyTitleLook();
    StepperOperateWidgetDesktop::Options options = fieldOptions();
    // Copied out now because the options are moved into the stepper on the next line and the
    // symbol-change branch still needs the price.
    const std::optional<double> seeded = options.initialPrice;
    _stepper->setOptions(std::move(options));
    // setOptions() leaves a filled field as it is, so after a symbol change the old price has to
    // be replaced explicitly. The flag is cleared only here, after fieldOptions() has read it.
    if (_symbolChanged) {
        _symbolChanged = false;
        // A price row without initial content shows "0" after a symbol change, and its item is
        // cleared.
        _stepper->setOwnerText(
            StringUtils::getDecimalPriceWithoutZeroNum(_stepper->options().decimal, seeded.value_or(0), true));
        // setOwnerText() reports nothing, so the item has to be set by hand to match.
        _options.itemModel->content = _initialContent;
    }
}

void StepperOperateRowWidget::applyTitleLook()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    TextStyle style;
    if (_options.titleStyle) {
        style = *_options.titleStyle;
    } else {
        // Follows the row's own styleType, not _innerStyleType, so ticking the box does not change
        // the title's look.
        const TextRole role =
            _options.styleType == StepperOperateStyleType::disable ? TextRole::labelMedium : TextRole::titleSmall;
        style = theme.textTheme[int(role)].value_or(TextStyle{});
        style.weight = 400;
    }
    _title->setFont(style.toFont());
    // A sheet of its own: the application's sheet would win over a palette colour.
    const QString sheet = QStringLiteral("color: %1;").arg(
        QColor::fromRgba(style.color.value_or(theme.tokens[ThemeColor::primaryText])).name(QColor::HexArgb));
    // Setting a style sheet makes Qt restyle the widget, so an equal one is skipped.
    if (_title->styleSheet() != sheet)
        _title->setStyleSheet(sheet);
}
