#include "lots_editor_common_widget.h"

#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/widgets/shaped_label.h"
#include "foundation/languages/message_tables.h"
#include "ui/custom_images.h"
#include "foundation/utils/number_text.h"
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"
#include "state/app_configs.h"
#include "state/app_images.h"
#include "state/local_settings.h"
#include "state/settings_data_manager.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kLastTradedChanged = QStringLiteral("lastTradedLotsChangedNotification");

Qt::LayoutDirection interfaceDirection()
{
    return AppConfigs::instance().textDirection == DirectionMode::dRTL ? Qt::RightToLeft : Qt::LeftToRight;
}

// The field's own direction and its end edge, named absolutely: the text of a field whose
// parent row runs the other way would otherwise keep to the row's end.
void followInterfaceDirection(QLineEdit *field)
{
    const Qt::LayoutDirection direction = interfaceDirection();
    field->setLayoutDirection(direction);
    field->setAlignment((direction == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute
                        | Qt::AlignVCenter);
}

QString withoutSeparators(QString text)
{
    text.remove(QLatin1Char(','));
    return text;
}

// The bubble above the field; it paints its own outline and holds one label.
class LotsAlertBubble final : public QWidget
{
public:
    explicit LotsAlertBubble(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(tokens[ThemeColor::dividerLine]));
        painter.drawPath(lotsAlertPath(width(), height()));
    }
};

// No native caret: the field draws its own, 15 high in the theme's primary colour.
class NoCaretStyle final : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The size text field: frameless and transparent, with the caret the editor's look asks for,
// blinking at the platform's rate and shown at once after every move or edit.
class LotsEditorField final : public QLineEdit
{
public:
    explicit LotsEditorField(QWidget *parent) : QLineEdit(parent)
    {
        auto *style = new NoCaretStyle;
        style->setParent(this);
        setStyle(style);
        setFrame(false);
        applyTheme();
        // Its own sheet names a colour, which a new skin or brightness must replace.
        connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &LotsEditorField::applyTheme);
        // The field takes the width its box leaves: the unit word and the arrow keep theirs.
        setMinimumWidth(0);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        _blink.setInterval(std::max(100, QGuiApplication::styleHints()->cursorFlashTime() / 2));
        connect(&_blink, &QTimer::timeout, this, [this] {
            _caretOn = !_caretOn;
            update();
        });
        connect(this, &QLineEdit::cursorPositionChanged, this, &LotsEditorField::restartBlink);
        connect(this, &QLineEdit::textChanged, this, &LotsEditorField::restartBlink);
        connect(this, &QLineEdit::textChanged, this, &LotsEditorField::fitText);
    }

    void applyTheme()
    {
        // Over the application's field rule; the caret style above stays underneath it. No
        // padding either: the number has little room beside the unit word and the arrow.
        const QColor text = QColor::fromRgba(SkinService::instance().currentTheme().tokens[ThemeColor::primaryText]);
        const QString sheet = QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; color: %1; }")
                                  .arg(text.name(QColor::HexArgb));
        if (styleSheet() != sheet)
            setStyleSheet(sheet);
    }

    // The number's own face and size; the field shows it smaller only when the whole number
    // would not fit at that size.
    void setBaseFont(const QFont &font)
    {
        _baseFont = font;
        fitText();
    }

    // A size of 99,999 lots or more is wider than the field at the editor's size: the field
    // would scroll and show ",999". The number is shown whole instead, the face made smaller
    // until it fits.
    void fitText()
    {
        QFont fitted = _baseFont;
        const QString &shown = text();
        // The line QLineEdit lays its text on: the style's contents (the application's sheet
        // pads fields), the text margins, 2 pixels free at either side and one for the caret.
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QMargins margins = textMargins();
        const double room = style()->subElementRect(QStyle::SE_LineEditContents, &option, this).width() - margins.left()
                            - margins.right() - 2 * 2 - 1;
        const bool pixels = fitted.pixelSize() > 0;
        const auto sizeOf = [pixels](const QFont &f) { return pixels ? double(f.pixelSize()) : f.pointSizeF(); };
        const auto resized = [pixels](QFont f, double size) {
            if (pixels)
                f.setPixelSize(std::max(1, int(size)));
            else
                f.setPointSizeF(std::max(1.0, size));
            return f;
        };
        if (!shown.isEmpty() && room > 0) {
            double advance = QFontMetricsF(fitted).horizontalAdvance(shown);
            if (advance > room) {
                fitted = resized(fitted, sizeOf(fitted) * room / advance);
                // Hinting does not scale quite linearly: step down until it fits.
                while ((advance = QFontMetricsF(fitted).horizontalAdvance(shown)) > room && sizeOf(fitted) > 1)
                    fitted = resized(fitted, sizeOf(fitted) - (pixels ? 1 : 0.5));
            }
        }
        if (fitted != font())
            setFont(fitted);
    }

    // Where the caret is drawn, in field coordinates (empty while it is not shown).
    QRect caretRect() const
    {
        if (!hasFocus() || !_caretOn || hasSelectedText())
            return {};
        const QRect at = cursorRect();
        const int x = std::clamp(at.center().x(), 0, width() - kCaretWidth);
        return {x, (height() - kCaretHeight) / 2, kCaretWidth, kCaretHeight};
    }

    // Where the shown text may put pixels: the whole field unless it is a text (no placeholder)
    // that fits, laid at either end.
    QRect textReach()
    {
        const QString &shown = displayText();
        const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
        if (shown.isEmpty() || !(horizontal & (Qt::AlignLeft | Qt::AlignRight)))
            return rect();
        if (_advance < 0 || _measured != shown || _measuredFont != font()) {
            _measured = shown;
            _measuredFont = font();
            _advance = QFontMetricsF(font()).horizontalAdvance(shown);
        }
        // QLineEdit lays a text that fits within its line's margins (2 a side) and a pixel of
        // the caret's room; a glyph may reach a few pixels past its advance.
        constexpr int kReach = 10;
        const int w = int(std::ceil(_advance)) + kReach;
        if (w >= width())
            return rect();
        return horizontal & Qt::AlignRight ? QRect(width() - w, 0, w, height()) : QRect(0, 0, w, height());
    }

    static constexpr int kCaretHeight = 15;
    static constexpr int kCaretWidth = 2;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The field lies over the sell button's arrow, whose turns with the quotes repaint a
        // column under the field's start; its number stands at the other end. A repaint that
        // misses the columns the text (and the caret in it) may reach paints nothing of the
        // field's own (its sheet gives it no background or border in any state) while nothing
        // is selected: about 30k instructions a turn.
        if (!hasSelectedText() && !event->region().intersects(textReach()))
            return;
        QLineEdit::paintEvent(event);
        const QRect caret = caretRect();
        if (caret.isEmpty())
            return;
        QPainter painter(this);
        painter.fillRect(caret, QColor::fromRgba(SkinService::instance().currentTheme().primaryColor));
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QLineEdit::resizeEvent(event);
        fitText();
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        restartBlink();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        _blink.stop();
        update();
    }

private:
    void restartBlink()
    {
        _caretOn = true;
        if (hasFocus())
            _blink.start();
        update();
    }

    QTimer _blink;
    bool _caretOn = true;
    QFont _baseFont;
    // The text measured last and its advance in the font measured with.
    QString _measured;
    QFont _measuredFont;
    double _advance = -1;
};

} // namespace

QPainterPath lotsAlertPath(double w, double h)
{
    QPainterPath path;
    path.moveTo(w / 2 - 10, h - 10);
    path.lineTo(w / 2, h);
    path.lineTo(w / 2 + 10, h - 10);
    path.lineTo(w, h - 10);
    path.lineTo(w, 0);
    path.lineTo(0, 0);
    path.lineTo(0, h - 10);
    path.closeSubpath();
    return path;
}

LotsEditorCommonWidget::LotsEditorCommonWidget(LotsQtyEditorDataModel *model, mds::SymbolPtr symbol,
                                               Options options, QWidget *parent)
    : QWidget(parent), _model(model), _symbol(std::move(symbol)), _options(std::move(options))
{
    setFixedHeight(_options.height);
    setMaximumWidth(_options.maxWidth);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *field = new LotsEditorField(this);
    _field = field;
    _field->setObjectName(QStringLiteral("lotsEditorField"));
    // The number stands at the end of the field in the interface language's direction, also
    // where a host lays its own row out left to right.
    followInterfaceDirection(_field);
    field->setBaseFont(_options.textFont);
    _field->installEventFilter(this);
    row->addWidget(_field, 1);

    const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;
    if (SettingsDataManager::instance().isTradeByLots()) {
        // Over the sell button's arrow, which turns with the quotes (see ShapedLabel).
        _unitLabel = new ShapedLabel(_model->unitLabel(), this);
        _unitLabel->setFont(_options.unitFont);
        QPalette unitPalette = _unitLabel->palette();
        unitPalette.setColor(QPalette::WindowText, QColor::fromRgba(tokens[ThemeColor::primaryText]));
        _unitLabel->setPalette(unitPalette);
        // The word is shown whole in every language ("ロット" is wider than "lot").
        _unitLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addSpacing(0);
        row->addWidget(_unitLabel);
        row->addSpacing(3);
        connect(&_model->unitLabel, &ObservableBase::changed, _unitLabel,
                [this] { _unitLabel->setText(_model->unitLabel()); });
    }
    auto *arrow = new CustomWlImage(DesktopImages::commonDropdown(),
                                    QSize(_options.dropdownSize, _options.dropdownSize), this);
    arrow->setObjectName(QStringLiteral("lotsEditorArrow"));
    arrow->setTint(tokens.iconAccentTint());
    connect(&QtTheme::instance(), &QtTheme::themeChanged, arrow,
            [arrow] { arrow->setTint(SkinService::instance().currentTheme().tokens.iconAccentTint()); });
    _arrow = arrow;
    auto *arrowColumn = new QVBoxLayout;
    arrowColumn->setContentsMargins(0, std::max(0, std::min(5, _options.height - _options.dropdownSize)), 0, 0);
    arrowColumn->addWidget(_arrow);
    arrowColumn->addStretch(1);
    row->addLayout(arrowColumn);

    connect(_field, &QLineEdit::textEdited, this, &LotsEditorCommonWidget::_onEdited);
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, [this] {
        _model->unitLabel.set(_model->inputUnit());
        followInterfaceDirection(_field);
    });
    _accountSub = accountChangedEventBus().subscribe<QString>(this, [this](const QString &event) {
        if (event != kLastTradedChanged)
            return;
        _model->updateInputBy(LocalSettings::instance().lastTradedInput());
        updateLotsQtyEditor(false);
    });

    if (_symbol)
        _updateLots(_model->unit, _model->inputValue);
    _model->unitLabel.set(_model->inputUnit());
}

LotsEditorCommonWidget::~LotsEditorCommonWidget()
{
    _field->removeEventFilter(this);
    delete _bubble.data();  // parented to the window, not to us
}

QString LotsEditorCommonWidget::text() const
{
    return _field->text();
}

void LotsEditorCommonWidget::setSymbol(mds::SymbolPtr symbol)
{
    _symbol = std::move(symbol);
    if (_symbol && _symbol->code != _model->symbolName) {
        _model->inputValue.reset();
        _model->unit.clear();
        updateLotsQtyEditor(true, true);
    }
}

std::pair<std::optional<double>, QString> LotsEditorCommonWidget::_defaultLotValue() const
{
    if (_model->inputValue)
        return {_model->inputValue, _model->unit};
    return {_model->isLots ? _model->minLots : _model->minQty, QString()};
}

void LotsEditorCommonWidget::updateLotsQtyEditor(bool keepEmpty, bool setMin)
{
    if (_symbol
        && (_symbol->code != _model->symbolName || _model->isLots != SettingsDataManager::instance().isTradeByLots()))
        _model->updateLotsQtyEditor(*_symbol);
    std::pair<std::optional<double>, QString> shown;
    if (setMin && _symbol) {
        shown = {_model->inputValue, _model->unit};
    } else {
        if (_model->inputValue
            && StringUtils::calculateDecimalPlaces(*_model->inputValue) > _model->inputDecimals) {
            _model->inputValue = DoubleFit::precision(*_model->inputValue, int(_model->inputDecimals));
            _model->updateInput();
            if (_options.onCommitted)
                _options.onCommitted();
        }
        shown = _defaultLotValue();
        if (keepEmpty && _field->text().isEmpty())
            shown = {std::nullopt, QString()};
    }
    _updateLots(shown.second, shown.first);
}

void LotsEditorCommonWidget::tradeByLotsChanged()
{
    if (!_symbol || _model->isLots == SettingsDataManager::instance().isTradeByLots())
        return;
    // The size as it stood, in lots, read before the model switches its unit.
    const std::optional<double> previousLots =
        _model->inputValue ? std::optional<double>(_model->inputRealLots()) : std::nullopt;
    _model->updateLotsQtyEditor(*_symbol);
    if (previousLots) {
        _model->unit.clear();
        _model->inputValue =
            _model->isLots ? *previousLots : DoubleFit::deBurring(*previousLots * _model->lotSize);
        _model->updateInput();
    }
    updateLotsQtyEditor(false);
    if (_options.onUnitModeChanged)
        _options.onUnitModeChanged();
}

void LotsEditorCommonWidget::applyPreset(double value, const QString &unit)
{
    _model->inputValue = value;
    _model->unit = unit;
    _setFieldText(StringUtils::getThousandthStyle(value) + (_model->isLots ? QString() : unit));
    _model->unitLabel.set(_model->inputUnit());
}

void LotsEditorCommonWidget::_updateLots(const QString &unit, std::optional<double> value)
{
    QString text;
    if (value)
        text = StringUtils::getThousandthStyle(*value) + (_model->isLots ? QString() : unit);
    _model->inputValue = value;
    _model->unit = unit;
    _model->unitLabel.set(_model->inputUnit());
    _setFieldText(text);
}

void LotsEditorCommonWidget::_setFieldText(const QString &text)
{
    _value = TextEditValue::caretAtEnd(text);
    const QSignalBlocker block(_field);
    _field->setText(text);
    static_cast<LotsEditorField *>(_field)->fitText();
    _field->setCursorPosition(int(text.size()));
    update();
}

void LotsEditorCommonWidget::_onEdited(const QString &text)
{
    const TextEditValue typed{text, _field->cursorPosition(), _field->cursorPosition()};
    const LotsInputRules rules(_model->isLots, _model->inputDecimals, _model->maxInputLength);
    const TextEditValue kept = rules.apply(_value, typed);
    const bool changed = kept.text != _value.text;
    if (kept != typed) {
        const QSignalBlocker block(_field);
        _field->setText(kept.text);
        static_cast<LotsEditorField *>(_field)->fitText();
        _field->setCursorPosition(kept.selectionEnd);
    }
    _value = kept;
    if (changed)
        _valueChanged(kept.text);
}

void LotsEditorCommonWidget::_valueChanged(const QString &text)
{
    if (!text.isEmpty()) {
        const LotsTextValue read = readLotsText(text);
        _model->unit = read.unit;
        _model->inputValue = read.value;
        _model->unitLabel.set(_model->inputUnit());
    } else {
        _model->unit.clear();
        _model->inputValue.reset();
    }
    if (_options.onChanged)
        _options.onChanged(withoutSeparators(text));
    _setShowMinHint(!(_model->inputValue && !_model->inputLessThanMin()));
}

bool LotsEditorCommonWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field) {
        if (event->type() == QEvent::FocusIn) {
            if (_options.onFocused)
                _options.onFocused();
        } else if (event->type() == QEvent::FocusOut) {
            const QString plain = withoutSeparators(_field->text());
            if (plain.endsWith(QLatin1Char('.')))
                _setFieldText(plain.chopped(1));
            if (_options.onCommitted)
                _options.onCommitted();
            _setShowMinHint(false);
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            _field->setFocus(Qt::MouseFocusReason);
            _field->selectAll();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LotsEditorCommonWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();  // so that the release comes here and counts as a tap
}

void LotsEditorCommonWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && _options.onTap)
        _options.onTap();
    QWidget::mouseReleaseEvent(event);
}

bool LotsEditorCommonWidget::isMinHintVisible() const
{
    return _options.mode == LotsEditorMode::market && SettingsDataManager::instance().isTradeByLots() && _showMinHint;
}

void LotsEditorCommonWidget::_setShowMinHint(bool show)
{
    _showMinHint = show;
    if (!isMinHintVisible()) {
        if (_bubble)
            _bubble->hide();
        return;
    }
    if (!_bubble) {
        // Above the field and its neighbours, so the window is its parent.
        _bubble = new LotsAlertBubble(window());
        auto *layout = new QHBoxLayout(_bubble);
        layout->setContentsMargins(10, 5, 10, 15);
        _bubbleText = new QLabel(_bubble);
        layout->addWidget(_bubbleText);
    }
    const double minimum = _model->isLots ? _model->minLots : _model->minQty;
    QString text = translate(QStringLiteral("lots_less_hint"));
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    // The shortest text of the double, keeping ".0" on whole numbers.
    QString number = NumberText::toQString(NumberText::shortest(minimum));
    if (!number.contains(QLatin1Char('.')) && !number.contains(QLatin1Char('e')))
        number += QStringLiteral(".0");
    if (at >= 0)
        text.replace(at, 2, number);
    _bubbleText->setText(text);
    _bubble->adjustSize();
    _placeBubble();
    _bubble->show();
    _bubble->raise();
}

void LotsEditorCommonWidget::_placeBubble()
{
    if (!_bubble || _bubble->parentWidget() != window())
        return;
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? origin.x() + width() + 30 - _bubble->width() : origin.x() - 30;
    _bubble->move(x, origin.y() - 35);
}

void LotsEditorCommonWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeBubble();
}

void LotsEditorCommonWidget::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    _placeBubble();
}
