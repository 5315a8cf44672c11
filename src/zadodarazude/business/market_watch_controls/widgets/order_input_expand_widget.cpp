#include "order_input_expand_widget.h"
#include "ui/tap_area.h"

#include "business/market_watch_controls/widgets/order_input_expand_model.h"
#include "foundation/extensions/format_utils.h"
#include "foundation/utils/number_text_input_formatter.h"
#include "foundation/utils/string_utils.h"
#include "state/app_images.h"
#include "themes/qt_theme.h"
#include "ui/custom_images.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {

constexpr int kBoxWidth = 120;
constexpr int kHeight = 24;
constexpr int kStartMargin = 8;
constexpr int kArrowSize = 22;
constexpr int kMaxLength = 9;
constexpr int kDecimals = 2;

TextEditValue allowNumberAndDots(const TextEditValue &, const TextEditValue &typed)
{
    static const QRegularExpression allowed = FormatUtils::numberAndDots();
    TextEditValue kept;
    for (int i = 0; i < typed.text.size(); ++i) {
        if (!allowed.match(typed.text.mid(i, 1)).hasMatch())
            continue;
        kept.text += typed.text[i];
        kept.selectionStart += i < typed.selectionStart ? 1 : 0;
        kept.selectionEnd += i < typed.selectionEnd ? 1 : 0;
    }
    return kept;
}

TextEditValue limitLength(const TextEditValue &oldValue, const TextEditValue &typed)
{
    if (typed.text.size() <= kMaxLength)
        return typed;
    // A full field typed into at its caret stays as it was; a longer paste keeps its start.
    if (oldValue.text.size() == kMaxLength && oldValue.selectionStart == oldValue.selectionEnd)
        return oldValue;
    return {typed.text.left(kMaxLength), std::min(typed.selectionStart, kMaxLength),
            std::min(typed.selectionEnd, kMaxLength)};
}

// The arrow and the label: a tap here opens the owner's list, whether the field has the focus
// or not, and leaves the focus where it is.
using ExpandArea = TapArea;

} // namespace

OrderInputExpandWidget::OrderInputExpandWidget(OrderInputExpandModel *model, QWidget *parent)
    : QWidget(parent), _model(model)
{
    setFixedSize(kStartMargin + kBoxWidth, kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kStartMargin, 0, 0, 0);
    row->setSpacing(0);

    const DesktopTheme &theme = QtTheme::instance().theme();
    FilterSearchCommon::Options options;
    TextStyle style = theme.textTheme[int(TextRole::displayMedium)].value_or(TextStyle{}).withSize(16);
    style.height = 1.0;
    style.color.reset();  // the field takes the text colour of the skin in use, also after a switch
    options.textStyle = style;
    options.alignment = FilterSearchCommon::Alignment::end;
    options.hintText = _model->hint;
    options.hintStyle = _model->hintStyle;
    options.inputFormatters = inputFormatters();
    options.onChanged = [this](const QString &text) {
        _model->text.set(text);
        if (_model->onChanged)
            _model->onChanged(text);
    };
    options.onTap = [this] {
        if (_model->onTap)
            _model->onTap();
    };
    _field = new FilterSearchCommon(std::move(options), this);
    _field->setObjectName(QStringLiteral("orderInputField"));
    _field->setFixedHeight(kHeight);
    _field->setMinimumWidth(0);
    _field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    _field->installEventFilter(this);
    row->addWidget(_field, 1);

    auto *area = new ExpandArea(this);
    area->setObjectName(QStringLiteral("orderInputExpand"));
    area->onTap = [this] {
        if (_model->onExpand)
            _model->onExpand();
    };
    area->setFixedHeight(kHeight);
    auto *areaRow = new QHBoxLayout(area);
    areaRow->setContentsMargins(0, 0, 0, 0);
    areaRow->setSpacing(0);
    _label = new QLabel(_model->label, area);
    _label->setFont(theme.textTheme[int(TextRole::titleSmall)]
                        .value_or(TextStyle{})
                        .withFamily(QStringLiteral("Roboto_Regular"))
                        .toFont());
    _label->setVisible(!_model->label.isEmpty());
    areaRow->addWidget(_label);
    auto *arrow = new CustomWlImage(DesktopImages::commonDropdown(), QSize(kArrowSize, kArrowSize), area);
    arrow->setObjectName(QStringLiteral("orderInputArrow"));
    arrow->setTint(theme.tokens.iconAccentTint());
    arrow->setMirrorInRightToLeft(true);
    _arrow = arrow;
    areaRow->addWidget(arrow);
    _expandArea = area;
    row->addWidget(area);

    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this, arrow] {
        arrow->setTint(QtTheme::instance().tokens().iconAccentTint());
        QPalette palette = _label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(QtTheme::instance().tokens()[ThemeColor::primaryText]));
        _label->setPalette(palette);
    });
    connect(&_model->text, &ObservableBase::changed, this, &OrderInputExpandWidget::showModelText);
    showModelText();
}

OrderInputExpandWidget::~OrderInputExpandWidget()
{
    _field->removeEventFilter(this);
}

void OrderInputExpandWidget::showModelText()
{
    if (_field->text() != _model->text())
        _field->setOwnerText(_model->text());
}

double OrderInputExpandWidget::readEditPrice(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1Char(','));
    // A final "K" or "M" scales the number before it, so "1.5K" is 1500 (spelling the letter as
    // zeros would make it 1.5000).
    double scale = 1;
    if (plain.endsWith(QLatin1Char('K'))) {
        scale = 1000;
        plain.chop(1);
    } else if (plain.endsWith(QLatin1Char('M'))) {
        scale = 1000000;
        plain.chop(1);
    }
    const std::optional<double> value = NumberTextInputFormatter::strToFloat(plain);
    return value ? *value * scale : 0;
}

double OrderInputExpandWidget::editPrice() const
{
    return readEditPrice(_field->text());
}

std::vector<TextInputFormatter> OrderInputExpandWidget::inputFormatters()
{
    const NumberTextInputFormatter decimals(kDecimals);
    return {allowNumberAndDots, limitLength,
            [decimals](const TextEditValue &oldValue, const TextEditValue &newValue) {
                return decimals.formatEditUpdate(oldValue, newValue);
            }};
}

void OrderInputExpandWidget::setTextByPrice(double value)
{
    if (value == 0)
        return;
    const QString text = StringUtils::getDecimalPriceWithoutZeroNum(kDecimals, value, !_field->hasFocus());
    _field->setOwnerText(text);
    _model->text.set(text);
}

bool OrderInputExpandWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The field's focus has changed by the time the event arrives.
        setTextByPrice(editPrice());
    }
    return QWidget::eventFilter(watched, event);
}

void OrderInputExpandWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_shownOnce)
        return;
    _shownOnce = true;
    // The field takes the focus on its first display; the input starts without it (also in a
    // window not active yet, which would give the focus to the field when it becomes active).
    if (_field->hasFocus() || window()->focusWidget() == _field)
        _field->clearFocus();
}
