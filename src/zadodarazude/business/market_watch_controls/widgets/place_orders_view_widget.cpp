#include "place_orders_view_widget.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/shaped_text_cache.h"
#include "foundation/languages/message_tables.h"
#include "ui/custom_images.h"
#include "themes/font_faces.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <optional>

namespace {

// Fonts of the price parts by their pixel size; a button paints at most a few sizes.
QFont face(const QString &logical, double pixelSize)
{
    QFont font = FontFaces::font(logical);
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return font;
}

// Draws text with its baseline's left end at (x, baseline), as QPainter::drawText(QPointF, text)
// does, from the glyphs the text cache keeps: the price parts change with every quote and the
// side label never, and drawText shapes them on every paint. ascent is the font's.
void drawOnBaseline(QPainter &painter, double x, double baseline, double ascent, const QString &text)
{
    // Room enough that the line is never clipped to the box (which would only cost a clip).
    constexpr double kRoom = 1 << 14;
    ShapedTextCache::draw(painter, QRectF(x, baseline - ascent, kRoom, kRoom),
                          int(Qt::AlignLeft | Qt::AlignTop) | Qt::TextSingleLine, text);
}

} // namespace

PlaceOrdersButtonWidget::PlaceOrdersButtonWidget(SymbolPrice *priceCell, Config config, std::function<void()> onTap,
                                                 QWidget *parent)
    : QWidget(parent), _cell(priceCell), _config(std::move(config)), _onTap(std::move(onTap))
{
    setAttribute(Qt::WA_Hover);
    if (_cell && _config.atFrames) {
        _shownPrice = _cell->priceText();
        _shownIcon = _cell->iconName();
    } else if (_cell) {
        connect(&_cell->priceText, &ObservableBase::changed, this, qOverload<>(&QWidget::update));
        connect(&_cell->iconName, &ObservableBase::changed, this, qOverload<>(&QWidget::update));
    }
}

void PlaceOrdersButtonWidget::setSetting(const PlaceOrderButtonSettingModel &setting)
{
    _setting = setting;
    if (!_setting.canHover && !_config.chart)
        _hovered = false;
    update();
}

bool PlaceOrdersButtonWidget::canClick() const
{
    return _config.chart || (_setting.canClick && !_setting.isDisabled);
}

QString PlaceOrdersButtonWidget::priceText() const
{
    if (!_cell)
        return QStringLiteral("--");
    return _config.atFrames ? _shownPrice : _cell->priceText();
}

QString PlaceOrdersButtonWidget::iconName() const
{
    return _config.atFrames ? _shownIcon : _cell->iconName();
}

void PlaceOrdersButtonWidget::takeFrame()
{
    if (!_cell || !_config.atFrames)
        return;
    const QString &price = _cell->priceText();
    const QString &icon = _cell->iconName();
    if (price == _shownPrice && icon == _shownIcon)
        return;
    // A new price alone repaints the band of the old and the new one: the rest stays as it is
    // (the label above it, the fill below), and what lies over the button's inner side (the
    // size editor) is not painted again.
    // A long price takes larger digits, which move the arrow: that is a whole repaint.
    const bool priceAlone = icon == _shownIcon && _painted && (price.size() > 10) == (_shownPrice.size() > 10);
    const QRectF before = priceAlone ? priceBand(_shownPrice) : QRectF();
    _shownPrice = price;
    _shownIcon = icon;
    if (!priceAlone) {
        update();
        return;
    }
    // Glyphs may reach a little past their advances and their font's ascent and descent.
    const double slack = 4;
    update(before.united(priceBand(_shownPrice)).adjusted(-slack, -slack, slack, slack).toAlignedRect().intersected(rect()));
}

double PlaceOrdersButtonWidget::scale() const
{
    return _config.scaled && !_config.chart ? ScaleNum::scale(1.0) : 1.0;
}

QRectF PlaceOrdersButtonWidget::contentBox() const
{
    const bool left = _config.position == PlaceOrdersButtonPosition::left;
    const double s = scale();
    const double outer = (_config.chart ? 8 : 12) * s;
    const double inner = (_config.chart ? 20 : 24) * s;
    const double top = 5 * s;
    const double bottom = _config.chart ? 10 : _config.bottomPadding * s;
    return QRectF(rect()).adjusted(left ? outer : inner, top, left ? -inner : -outer, -bottom);
}

const PlaceOrdersButtonWidget::PriceRun &PlaceOrdersButtonWidget::priceRun(const QString &text, QPainter *painter)
{
    // The price shown is measured when it is taken and drawn from the same measures.
    const double s = scale();
    for (const PriceRun &run : _runs)
        if (run.text == text && run.scale == s && !run.text.isNull())
            return run;
    PriceRun &run = _runs[_nextRun];
    _nextRun = (_nextRun + 1) % _runs.size();
    run.text = text;
    run.scale = s;
    // Kept in step with the long price test of takeFrame().
    const bool longText = text.size() > 10;
    const double smallSize = _config.chart ? 12 : (longText ? 14 : 16) * s;
    const double bigSize = _config.chart ? 30 : (longText ? 35 : 28) * s;
    const PriceItems items = PlaceOrdersButtonMixed::priceItems(text);
    const QString regular = _config.chart ? QStringLiteral("Roboto_Regular") : QStringLiteral("Roboto_Medium");
    run.smallFont = face(regular, smallSize);
    run.bigFont = face(regular, bigSize);
    const QFontMetricsF smallMetrics(run.smallFont);
    const QFontMetricsF bigMetrics(run.bigFont);
    run.small = items.prefix.value_or(QString()) + items.middle.value_or(QString());
    run.big = items.bigDigits.value_or(QString());
    run.last = items.lastDigit ? QStringLiteral(" ") + *items.lastDigit : QString();
    run.gap = _config.chart ? 0 : 6 * s;
    // The widths come from the glyphs the cache draws the parts with (the same figures as
    // QFontMetricsF::horizontalAdvance gives) instead of shaping each new price to measure it.
    // Outside a paint they are measured on a scratch image: the fonts have pixel sizes, so the
    // device's resolution does not change them.
    std::optional<QPainter> scratch;
    if (!painter) {
        static QImage scratchImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        painter = &scratch.emplace(&scratchImage);
    }
    const auto advance = [painter](const QFont &font, const QString &part) {
        painter->setFont(font);
        return ShapedTextCache::advance(*painter, part);
    };
    run.smallWidth = advance(run.smallFont, run.small);
    run.bigWidth = advance(run.bigFont, run.big);
    run.width = run.smallWidth + run.gap + run.bigWidth + advance(run.smallFont, run.last);
    run.smallAscent = smallMetrics.ascent();
    run.bigAscent = bigMetrics.ascent();
    run.bigDescent = bigMetrics.descent();
    return run;
}

QRectF PlaceOrdersButtonWidget::priceBand(const QString &text)
{
    const bool left = _config.position == PlaceOrdersButtonPosition::left;
    const QRectF box = contentBox();
    const double iconSize = (_config.chart ? 14 : 20) * scale();
    const PriceRun &run = priceRun(text);
    const double x = left ? box.left() : box.right() - iconSize - run.width;
    // The line of the big digits, which the small ones and the raised last digit stay within
    // (kept in step with paintEvent's baseline).
    const double baseline = box.bottom() - run.bigDescent;
    return QRectF(x, baseline - run.bigAscent, run.width, run.bigAscent + run.bigDescent);
}

void PlaceOrdersButtonWidget::enterEvent(QEnterEvent *event)
{
    if (_config.chart || _setting.canHover) {
        _hovered = true;
        update();
    }
    QWidget::enterEvent(event);
}

void PlaceOrdersButtonWidget::leaveEvent(QEvent *event)
{
    if (_hovered) {
        _hovered = false;
        update();
    }
    QWidget::leaveEvent(event);
}

void PlaceOrdersButtonWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();  // the release of the same press is the tap
}

void PlaceOrdersButtonWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && canClick() && _onTap)
        _onTap();
    QWidget::mouseReleaseEvent(event);
}

void PlaceOrdersButtonWidget::paintEvent(QPaintEvent *)
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const RavlenTheme &tokens = theme.tokens;
    const bool left = _config.position == PlaceOrdersButtonPosition::left;
    const double s = scale();
    const double pathScale = ScaleNum::scale(1.0);
    _painted = true;

    QPainter painter(this);
    // A painter starts in the application's direction, not the widget's: in a right-to-left
    // language every part placed at its own left end would be aligned to the far right of its
    // open box, out of sight.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!_config.chart && _setting.isDisabled)
        painter.setOpacity(0.3);
    const QPainterPath outline = marketCustomPath(left, _config.pathMode, width(), height(), pathScale);
    painter.setClipPath(outline);
    QColor fill;
    if (_config.chart)
        fill = _hovered ? QColor::fromRgba(theme.hoverColor) : QColor::fromRgba(theme.scaffoldBg);
    else
        fill = _hovered ? _setting.hoverColor : _setting.backgroundColor;
    painter.fillPath(outline, fill);

    // Content, aligned to the outer side.
    const QRectF box = contentBox();
    const QColor textColor = QColor::fromRgba(tokens[ThemeColor::primaryText]);
    painter.setPen(textColor);

    const QString text = priceText();
    const QFont labelFont = face(_config.chart ? QStringLiteral("Roboto_Medium") : QStringLiteral("Trebuchet_MS_Bold"),
                                 (_config.chart ? 12 : 14) * s);
    painter.setFont(labelFont);
    // The label stays while the price moves with every quote: measured once per font.
    if (labelFont != _labelFont || _labelWidth < 0) {
        const QFontMetricsF labelMetrics(labelFont);
        _labelFont = labelFont;
        _labelWidth = labelMetrics.horizontalAdvance(_config.label);
        _labelAscent = labelMetrics.ascent();
    }
    const double labelX = left ? box.left() : box.right() - _labelWidth;
    drawOnBaseline(painter, labelX, box.top() + _labelAscent, _labelAscent, _config.label);

    const PriceRun &run = priceRun(text, &painter);
    const double iconSize = (_config.chart ? 14 : 20) * s;
    const double baseline = box.bottom() - run.bigDescent;
    double x = left ? box.left() : box.right() - iconSize - run.width;
    painter.setFont(run.smallFont);
    drawOnBaseline(painter, x, baseline, run.smallAscent, run.small);
    x += run.smallWidth + run.gap;
    painter.setFont(run.bigFont);
    drawOnBaseline(painter, x, baseline, run.bigAscent, run.big);
    x += run.bigWidth;
    painter.setFont(run.smallFont);
    // The last digit is raised to the top of the big digits.
    drawOnBaseline(painter, x, baseline - run.bigAscent + run.smallAscent, run.smallAscent, run.last);

    if (_cell) {
        const QImage arrow = CustomWlImage::getImageProvider(iconName(), QSize(int(iconSize), int(iconSize)));
        if (!arrow.isNull()) {
            const double ix = left ? box.right() - iconSize : box.right() - iconSize;
            painter.drawImage(QRectF(ix, baseline - iconSize, iconSize, iconSize), arrow);
        }
    }
}

PlaceOrdersViewWidget::PlaceOrdersViewWidget(SymbolModel *symbolModel, Config config, QWidget *parent)
    : QWidget(parent), _symbolModel(symbolModel), _config(std::move(config))
{
    // Sell stays on the left in right-to-left languages too.
    setLayoutDirection(Qt::LeftToRight);
    const bool chart = _config.pathMode == MarketCustomPathMode::chart;
    auto makeButton = [&](PlaceOrdersButtonPosition position) {
        const bool left = position == PlaceOrdersButtonPosition::left;
        PlaceOrdersButtonWidget::Config c;
        c.position = position;
        c.pathMode = _config.pathMode;
        c.label = _config.useSideLabels ? tradingTypeLabel(left ? TradingType::sell : TradingType::buy)
                                        : translate(left ? QStringLiteral("bid") : QStringLiteral("ask"));
        c.bottomPadding = _config.bottomPadding;
        c.scaled = _config.scaled;
        c.chart = chart;
        c.atFrames = _config.atFrames;
        SymbolPrice *cell = _symbolModel ? (left ? &_symbolModel->bidPrice : &_symbolModel->askPrice) : nullptr;
        const TradingType side = left ? TradingType::sell : TradingType::buy;
        return new PlaceOrdersButtonWidget(cell, c, [this, side] {
            if (_config.onPlaceOrder)
                _config.onPlaceOrder(_symbolModel, side);
        }, this);
    };
    _left = makeButton(PlaceOrdersButtonPosition::left);
    _right = makeButton(PlaceOrdersButtonPosition::right);
    if (_config.showSpread) {
        _spread = new QLabel(this);
        const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;
        _spread->setAlignment(Qt::AlignCenter);
        _spread->setFont(face(QStringLiteral("Roboto_Regular"), 14));
        _spread->setAutoFillBackground(true);
        QPalette palette = _spread->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(tokens[ThemeColor::cardBg]));
        palette.setColor(QPalette::WindowText, QColor::fromRgba(tokens[ThemeColor::brandPrimary]));
        _spread->setPalette(palette);
        _spread->setText(_symbolModel ? _symbolModel->priceDifference() : QString());
        _spread->setContentsMargins(10, 0, 10, 0);
    }
    applySettings();
}

void PlaceOrdersButtonWidget::setLabel(const QString &label)
{
    if (label == _config.label)
        return;
    _config.label = label;
    _labelWidth = -1;
    update();
}

QRectF PlaceOrdersButtonWidget::labelRect()
{
    const QRectF box = contentBox();
    const double s = scale();
    const QFont font = face(_config.chart ? QStringLiteral("Roboto_Medium") : QStringLiteral("Trebuchet_MS_Bold"),
                            (_config.chart ? 12 : 14) * s);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(_config.label);
    const bool left = _config.position == PlaceOrdersButtonPosition::left;
    return QRectF(left ? box.left() : box.right() - width, box.top(), width, metrics.height());
}

void PlaceOrdersViewWidget::retranslate()
{
    const auto label = [this](bool left) {
        return _config.useSideLabels ? tradingTypeLabel(left ? TradingType::sell : TradingType::buy)
                                     : translate(left ? QStringLiteral("bid") : QStringLiteral("ask"));
    };
    _left->setLabel(label(true));
    _right->setLabel(label(false));
}

PlaceOrderButtonColors PlaceOrdersViewWidget::colors()
{
    const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;
    return {QColor::fromRgba(tokens[ThemeColor::listSelectedBg]), QColor::fromRgba(tokens[ThemeColor::cardBgElevated])};
}

void PlaceOrdersViewWidget::setDisableType(PlaceOrderButtonDisableType type)
{
    _config.disableType = type;
    applySettings();
}

void PlaceOrdersViewWidget::takeFrame()
{
    _left->takeFrame();
    _right->takeFrame();
}

void PlaceOrdersViewWidget::applySettings()
{
    const QColor hover = QColor::fromRgba(SkinService::instance().currentTheme().hoverColor);
    if (_applied != PlaceOrderButtonDisableType::left && _applied != PlaceOrderButtonDisableType::right) {
        _leftSet.hoverColor = hover;
        _rightSet.hoverColor = hover;
    }
    if (_config.disableType != _applied) {
        changeSetting(_config.disableType, _leftSet, _rightSet, colors());
        _applied = _config.disableType;
    }
    _left->setSetting(_leftSet);
    _right->setSetting(_rightSet);
    update();
}

void PlaceOrdersViewWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int half = width() / 2;
    _left->setGeometry(0, 0, half, height());
    _right->setGeometry(half, 0, width() - half, height());
    if (_spread) {
        _spread->adjustSize();
        _spread->setGeometry((width() - _spread->width()) / 2, 0, _spread->width(), 24);
        _spread->raise();
    }
}

void PlaceOrdersViewWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (_config.showSpread || _config.showDivider) {
        if (_config.showDivider)
            painter.fillRect(QRect(width() / 2, 0, 1, height()),
                             QColor::fromRgba(SkinService::instance().currentTheme().scaffoldBg));
    } else if (_config.disableType == PlaceOrderButtonDisableType::noClickAndHover && _config.backgroundColor) {
        painter.fillRect(rect(), *_config.backgroundColor);
    }
}
