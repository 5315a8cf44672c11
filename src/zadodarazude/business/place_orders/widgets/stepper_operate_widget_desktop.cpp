/*
 * Keeps a price as the text of a line edit and reads the number back from that text whenever it is
 * needed, so there is no second copy to keep in step. Typing reports through textEdited, and the
 * buttons go through stepperTap() and toSetValue(); text set by the owner or by a focus change
 * passes through setOwnerText() and is not reported. setOptions() applies new parameters around
 * the existing text. The focus decides whether the text is grouped, so a focus change writes it
 * anew.
 */
#include "business/place_orders/widgets/stepper_operate_widget_desktop.h"

#include "business/place_orders/widgets/stepper_input_validator.h"
#include "foundation/utils/string_utils.h"
#include "platform/system_utils.h"
#include "themes/qt_theme.h"
#include "ui/desktop_controls.h"

#include <QEvent>
#include <cmath>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr int kButtonCell = 28;
constexpr int kButtonSize = 20;
constexpr double kFontSize = 16;

// A cell that centres its stepper button.
QWidget *buttonCell(DesktopStepperIconButton *button, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    cell->setFixedSize(kButtonCell, kButtonCell);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button, 0, Qt::AlignCenter);
    return cell;
}

} // namespace

StepperOperateWidgetDesktop::StepperOperateWidgetDesktop(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options))
{
    // Distinct per live field, so that taps on two fields never share a window.
    _tapKey = QStringLiteral("stepper:") + QString::number(quintptr(this), 16);
    setObjectName(QStringLiteral("stepperOperate"));
    auto *row = new QHBoxLayout(this);
    // One pixel on each side stays free for the border drawn in paintEvent().
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);

    _minus = new DesktopStepperIconButton(false, true, [this] { stepperTap(false); }, kButtonSize, 12, this);
    _minus->setObjectName(QStringLiteral("stepperMinus"));
    row->addWidget(buttonCell(_minus, this));

    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("stepperField"));
    _field->setFrame(false);
    _field->setAlignment(Qt::AlignCenter);
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText);
    _validator = new StepperInputValidator(_options.decimal, _field);
    _field->setValidator(_validator);
    _field->installEventFilter(this);
    row->addWidget(_field, 1);

    _plus = new DesktopStepperIconButton(true, true, [this] { stepperTap(true); }, kButtonSize, 12, this);
    _plus->setObjectName(QStringLiteral("stepperPlus"));
    row->addWidget(buttonCell(_plus, this));

    // textEdited fires for the user's edits but not for setText(), so a price set by the owner
    // does not come back to it as a change.
    connect(_field, &QLineEdit::textEdited, this, [this] {
        if (_options.onValueChanged)
            _options.onValueChanged(editPrice());
    });
    // The "done" key only ends the edit.
    connect(_field, &QLineEdit::returnPressed, _field, [field = _field] { field->clearFocus(); });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &StepperOperateWidgetDesktop::applyLook);

    if (_options.initialPrice && *_options.initialPrice != 0)
        setTextByPrice(*_options.initialPrice);
    // The parameter is taken by value, so setOptions() moves from a copy and not from _options
    // onto itself.
    setOptions(_options);
}

StepperOperateWidgetDesktop::~StepperOperateWidgetDesktop()
{
    // The field is a child and is deleted in the base destructor, after this class's members are
    // gone, so its events must stop coming here first.
    _field->removeEventFilter(this);
}

void StepperOperateWidgetDesktop::setOptions(Options options)
{
    _options = std::move(options);
    // The decimals are updated before any text is set, so that the typing rule and the displayed
    // price agree.
    _validator->setDecimals(_options.decimal);
    if (_field->text().isEmpty() && _options.initialPrice && *_options.initialPrice != 0)
        setTextByPrice(*_options.initialPrice);
    setFixedSize(_options.width.value_or(kDefaultWidth), kHeight);
    _field->setPlaceholderText(_options.hintText);
    // Both `normal` and `disable` switch off the field and its buttons; they differ in the
    // background paintEvent() picks.
    const bool enabled = _options.styleType == StepperOperateStyleType::enable;
    _field->setEnabled(enabled);
    _minus->setEnabled(enabled);
    _plus->setEnabled(enabled);
    applyLook();
}

double StepperOperateWidgetDesktop::readEditPrice(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1Char(','));
    bool ok = false;
    const double value = plain.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

double StepperOperateWidgetDesktop::editPrice() const
{
    return readEditPrice(_field->text());
}

void StepperOperateWidgetDesktop::setOwnerText(const QString &text)
{
    // Setting an equal text again would still move the caret to the end.
    if (_field->text() == text)
        return;
    // The validator has to know the text before setText(), because the line edit validates during
    // that call.
    _validator->setOwnerText(text);
    _field->setText(text);
}

void StepperOperateWidgetDesktop::setTextByPrice(double x)
{
    // With enough decimals, 1234.5 shows as "1,234.5" in a field without focus and as "1234.5"
    // while it is being edited.
    setOwnerText(x == 0 ? QString()
                        : StringUtils::getDecimalPriceWithoutZeroNum(_options.decimal, x, !_field->hasFocus()));
}

void StepperOperateWidgetDesktop::toSetValue(double x)
{
    setTextByPrice(x);
    // Reports the number read back from the field, not x, so the owner gets the price as shown at
    // the field's decimals.
    if (_options.onValueChanged)
        _options.onValueChanged(editPrice());
}

void StepperOperateWidgetDesktop::stepperTap(bool plus)
{
    // The buttons are disabled in the other styles, but this method is public and can be called
    // directly.
    if (_options.styleType != StepperOperateStyleType::enable)
        return;
    if (SystemUtils::isDuplicatedClick(kTapWindowMs, _tapKey))
        return;
    // With an origin of 1.1005 and a gap of 0.0005, a plus on an empty field gives 1.1010 and a
    // minus gives 1.1000.
    double x = editPrice();
    if (x == 0)
        x = _options.originPrice.value_or(0);
    if (plus) {
        x += _options.gapValue;
    } else {
        x -= _options.gapValue;
        // Prices stop at 0, which shows as an empty field, so the tap after that counts from the
        // origin again.
        if (x <= 0)
            x = 0;
    }
    toSetValue(x);
    // If the field had the focus, losing it runs eventFilter(), which puts the thousands
    // separators back.
    _field->clearFocus();
}

bool StepperOperateWidgetDesktop::eventFilter(QObject *watched, QEvent *event)
{
    // The focus has changed by the time the event arrives: the separators go while typing and
    // come back when the field is left.
    if (watched == _field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        setTextByPrice(editPrice());
    // The field still needs the event for its own focus handling, so it is passed on and not
    // consumed here.
    return QWidget::eventFilter(watched, event);
}

void StepperOperateWidgetDesktop::applyLook()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    TextStyle style;
    Argb color = 0;
    if (_options.styleType == StepperOperateStyleType::enable) {
        style = theme.textTheme[int(TextRole::titleMedium)].value_or(TextStyle{}).withSize(kFontSize);
        style.weight = 600;
        color = theme.tokens[ThemeColor::primaryText];
    } else {
        style = theme.textTheme[int(TextRole::labelLarge)]
                    .value_or(TextStyle{})
                    .withSize(kFontSize)
                    .withFamily(QStringLiteral("Trebuchet_MS"));
        color = theme.tokens[ThemeColor::secondaryText];
    }
    _field->setFont(style.toFont());
    const QString name = QColor::fromRgba(color).name(QColor::HexArgb);
    // The disabled rule repeats the same colour, so a field that takes no input keeps the colour
    // chosen above.
    const QString sheet = QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; color: %1; }"
                                         "QLineEdit:disabled { color: %1; }")
                              .arg(name);
    if (_field->styleSheet() != sheet)
        _field->setStyleSheet(sheet);
    // The placeholder has a colour of its own, set through the palette because the sheet names
    // only the text colour.
    QPalette palette = _field->palette();
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(theme.tokens[ThemeColor::textMuted]));
    _field->setPalette(palette);
    update();
}

void StepperOperateWidgetDesktop::paintEvent(QPaintEvent *)
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    const Argb background = _options.styleType == StepperOperateStyleType::disable
                                ? theme.tokens[ThemeColor::scaffoldBg]
                                : theme.controls[ControlColor::fieldBg];
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(theme.tokens[ThemeColor::borderDefault]), 1));
    painter.setBrush(QColor::fromRgba(background));
    // The half-pixel inset puts the centre of the 1-pixel pen inside the edge, so the border is
    // not cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}
