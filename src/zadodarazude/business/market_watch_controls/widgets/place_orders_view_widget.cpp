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

#include <algorithm>
#include <cmath>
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

// How far glyphs may reach past their advances and their font's ascent and descent.
constexpr double kInkSlack = 4;
// How far a glyph's pixels may reach past its own box (antialiasing, a baseline between pixels).
constexpr double kGlyphSlack = 2;

// A price of figures alone: digits, separators, signs and spaces.
bool figuresOnly(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isDigit() || c == u'.' || c == u',' || c == u'+' || c == u'-' || c == u'%' || c == u' ';
    });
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
    // A new price repaints the band of the old and the new one, a turned arrow its square: the
    // rest stays as it is (the label above them, the fill around them), and what lies over the
    // button's inner side (the size editor) is painted again only where they reach under it.
    // A long price takes larger digits, which move the arrow: that is a whole repaint.
    const bool inPlace = _painted && (price.size() > 10) == (_shownPrice.size() > 10);
    const QString before = _shownPrice;
    const QString iconBefore = _shownIcon;
    const bool arrowTurned = icon != _shownIcon;
    _shownPrice = price;
    _shownIcon = icon;
    if (!inPlace) {
        update();
        return;
    }
    const auto repaint = [this](const QRectF &ink) { update(ink.toAlignedRect().intersected(rect())); };
    if (before != _shownPrice) {
        // Where the parts of both prices stand in the same places (the same widths), only the
        // parts that differ: mostly the last digits.
        const PriceRun &was = priceRun(before);
        const std::array<QString, 3> wasParts{was.small, was.big, was.last};
        const std::array<double, 3> wasPlaces{was.smallWidth, was.bigWidth, was.width};
        const std::array<QRectF, 3> wasInks = partInks(before);
        const PriceRun &now = priceRun(_shownPrice);
        const std::array<QString, 3> nowParts{now.small, now.big, now.last};
        const bool samePlaces = wasPlaces == std::array<double, 3>{now.smallWidth, now.bigWidth, now.width};
        const std::array<QRectF, 3> nowInks = partInks(_shownPrice);
        for (std::size_t part = 0; part < nowParts.size(); ++part)
            if (!samePlaces || wasParts[part] != nowParts[part])
                repaint(wasInks[part].united(nowInks[part]));
    }
    if (arrowTurned) {
        // The pixels either arrow covers inside the outline: the sell button's arrow stands
        // mostly in the notch under the size editor, whose field and labels a repaint of the
        // arrow's whole square repainted.
        const QRectF at = arrowRect(_shownPrice);
        const QRect turned = (arrowInk(iconBefore, at) | arrowInk(_shownIcon, at)).intersected(rect());
        const QRegion inside = _outlineRegion.isEmpty() ? QRegion(turned) : _outlineRegion.intersected(turned);
        if (!inside.isEmpty())
            update(inside);
    }
}

QRect PlaceOrdersButtonWidget::arrowInk(const QString &icon, const QRectF &at)
{
    auto kept = std::find_if(_arrowInks.begin(), _arrowInks.end(), [&](const auto &ink) { return ink.first == icon; });
    if (kept == _arrowInks.end()) {
        const QImage image = icon.isEmpty() ? QImage()
                                            : CustomWlImage::getImageProvider(icon, at.size().toSize())
                                                  .convertToFormat(QImage::Format_ARGB32);
        ArrowInk ink;
        // Drawn at its own size the image's pixels land whole on the rounded position, which
        // the aligned box below covers; scaled, they may bleed a pixel.
        ink.exact = image.size() == at.size().toSize() && at.size() == QSizeF(at.size().toSize());
        // The box of the pixels that are not fully transparent, as a fraction of the image.
        int left = image.width(), top = image.height(), right = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(line[x]) != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        }
        if (right >= 0)
            ink.box = QRectF(double(left) / image.width(), double(top) / image.height(),
                             double(right - left + 1) / image.width(), double(bottom - top + 1) / image.height());
        if (_arrowInks.size() >= 8)
            _arrowInks.erase(_arrowInks.begin());
        _arrowInks.emplace_back(icon, ink);
        kept = std::prev(_arrowInks.end());
    }
    const QRectF &box = kept->second.box;
    if (box.isEmpty())
        return {};
    const double bleed = kept->second.exact ? 0 : kGlyphSlack;
    return QRectF(at.x() + box.x() * at.width(), at.y() + box.y() * at.height(), box.width() * at.width(),
                  box.height() * at.height())
        .adjusted(-bleed, -bleed, bleed, bleed)
        .toAlignedRect();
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
    run.small = items.prefix.value_or(QString()) + items.middle.value_or(QString());
    run.big = items.bigDigits.value_or(QString());
    run.last = items.lastDigit ? QStringLiteral(" ") + *items.lastDigit : QString();
    run.gap = _config.chart ? 0 : 6 * s;
    // The widths come from the glyphs the cache draws the parts with (the same figures as
    // QFontMetricsF::horizontalAdvance gives) instead of shaping each new price to measure it.
    // Outside a paint they are measured on a scratch image: the fonts have pixel sizes, so the
    // device's resolution does not change them. Its painter stays open (a new price is measured
    // at each quote, and opening one cost about 3.5k instructions of the 15k a measure took);
    // neither is ever destroyed, so that no painter outlives its image at exit.
    if (!painter) {
        static QPainter *const scratch = new QPainter(new QImage(1, 1, QImage::Format_ARGB32_Premultiplied));
        painter = scratch;
    }
    const auto advance = [painter](const QFont &font, const QString &part) {
        painter->setFont(font);
        return ShapedTextCache::advance(*painter, part);
    };
    run.smallWidth = advance(run.smallFont, run.small);
    run.bigWidth = advance(run.bigFont, run.big);
    run.width = run.smallWidth + run.gap + run.bigWidth + advance(run.smallFont, run.last);
    run.smallAscent = measure(run.smallFont).ascent;
    const FontMeasure &big = measure(run.bigFont);
    run.bigAscent = big.ascent;
    run.bigDescent = big.descent;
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

std::array<QRectF, 3> PlaceOrdersButtonWidget::partInks(const QString &text)
{
    const QRectF band = priceBand(text);
    const PriceRun &run = priceRun(text);
    const double baseline = band.top() + run.bigAscent;
    const double small = band.left();
    const double big = small + run.smallWidth + run.gap;
    const double last = big + run.bigWidth;
    // A part of figures keeps within its glyphs' own boxes, well inside the big digits' line,
    // so that the side label above it is not repainted with it; any other text within the
    // band widened for glyphs that reach past their advances and their fonts' line.
    const auto ink = [&](const QString &part, const QFont &font, double x, double width, double partBaseline) {
        if (part.isEmpty())
            return QRectF();
        if (!figuresOnly(part))
            return band.adjusted(-kInkSlack, -kInkSlack, kInkSlack, kInkSlack);
        const QRectF glyphs = measure(font).figures;
        return QRectF(x - kInkSlack, partBaseline + glyphs.top() - kGlyphSlack, width + 2 * kInkSlack,
                      glyphs.height() + 2 * kGlyphSlack);
    };
    // Copied: measuring a figure's font may not move the run, but the parts are read after it.
    const QString smallText = run.small, bigText = run.big, lastText = run.last;
    const QFont smallFont = run.smallFont, bigFont = run.bigFont;
    const double smallWidth = run.smallWidth, bigWidth = run.bigWidth, lastWidth = run.width - (last - small);
    // The last digit is raised to the top of the big digits (see paintEvent).
    const double raised = baseline - run.bigAscent + run.smallAscent;
    return {ink(smallText, smallFont, small, smallWidth, baseline), ink(bigText, bigFont, big, bigWidth, baseline),
            ink(lastText, smallFont, last, lastWidth, raised)};
}

const PlaceOrdersButtonWidget::FontMeasure &PlaceOrdersButtonWidget::measure(const QFont &font)
{
    // A price button paints in a few fonts, and a new price is measured at each quote.
    for (const FontMeasure &kept : _fontMeasures)
        if (kept.font == font)
            return kept;
    if (_fontMeasures.size() >= 4)
        _fontMeasures.erase(_fontMeasures.begin());
    const QFontMetricsF metrics(font);
    return _fontMeasures.emplace_back(FontMeasure{font, metrics.ascent(), metrics.descent(),
                                                  metrics.tightBoundingRect(QStringLiteral("0123456789.,+-%"))});
}

QRectF PlaceOrdersButtonWidget::arrowRect(const QString &text)
{
    const QRectF box = contentBox();
    const double iconSize = (_config.chart ? 14 : 20) * scale();
    // On the price's line (kept in step with paintEvent).
    const double baseline = box.bottom() - priceRun(text).bigDescent;
    return QRectF(box.right() - iconSize, baseline - iconSize, iconSize, iconSize);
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

void PlaceOrdersButtonWidget::paintEvent(QPaintEvent *event)
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const RavlenTheme &tokens = theme.tokens;
    const bool left = _config.position == PlaceOrdersButtonPosition::left;
    const double s = scale();
    const double pathScale = ScaleNum::scale(1.0);
    _painted = true;
    // A quote repaints the price's band or the arrow's square alone (see takeFrame): a part
    // wholly outside the region repainted is not drawn at all, which leaves the same pixels.
    const QRegion &dirty = event->region();
    const auto reaches = [&dirty](const QRectF &ink, double slack = kInkSlack) {
        return dirty.intersects(ink.adjusted(-slack, -slack, slack, slack).toAlignedRect());
    };

    QPainter painter(this);
    // A painter starts in the application's direction, not the widget's: in a right-to-left
    // language every part placed at its own left end would be aligned to the far right of its
    // open box, out of sight.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!_config.chart && _setting.isDisabled)
        painter.setOpacity(0.3);
    // The outline's edges are straight and upright; at whole pixels they enclose a region, which
    // the raster engine clips to without rasterising the outline on every paint, in the same
    // pixels. Both are kept for the size they were made at.
    if (_outlineSize != size() || _outlineScale != pathScale) {
        _outlineSize = size();
        _outlineScale = pathScale;
        _outline = marketCustomPath(left, _config.pathMode, width(), height(), pathScale);
        const QPolygonF polygon = _outline.toFillPolygon();
        const bool whole = std::all_of(polygon.begin(), polygon.end(), [](const QPointF &p) {
            return p.x() == std::floor(p.x()) && p.y() == std::floor(p.y());
        });
        _outlineRegion = whole ? QRegion(polygon.toPolygon()) : QRegion();
    }
    const QPainterPath &outline = _outline;
    if (_outlineRegion.isEmpty())
        painter.setClipPath(outline);
    else
        painter.setClipRegion(_outlineRegion);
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
    // The label stays while the price moves with every quote: measured once per font.
    if (labelFont != _labelFont || _labelWidth < 0) {
        const QFontMetricsF labelMetrics(labelFont);
        _labelFont = labelFont;
        _labelWidth = labelMetrics.horizontalAdvance(_config.label);
        _labelAscent = labelMetrics.ascent();
        // Its glyphs' own box: the price's band, repainted with each new price, reaches into the
        // line of the label's font though not into the label's letters.
        _labelInk = labelMetrics.tightBoundingRect(_config.label);
    }
    const double labelX = left ? box.left() : box.right() - _labelWidth;
    const double labelBaseline = box.top() + _labelAscent;
    if (reaches(_labelInk.translated(labelX, labelBaseline), kGlyphSlack)) {
        painter.setFont(labelFont);
        drawOnBaseline(painter, labelX, labelBaseline, _labelAscent, _config.label);
    }

    const PriceRun &run = priceRun(text, &painter);
    const double iconSize = (_config.chart ? 14 : 20) * s;
    const double baseline = box.bottom() - run.bigDescent;
    double x = left ? box.left() : box.right() - iconSize - run.width;
    const std::array<QRectF, 3> inks = partInks(text);
    if (reaches(inks[0], 0)) {
        painter.setFont(run.smallFont);
        drawOnBaseline(painter, x, baseline, run.smallAscent, run.small);
    }
    x += run.smallWidth + run.gap;
    if (reaches(inks[1], 0)) {
        painter.setFont(run.bigFont);
        drawOnBaseline(painter, x, baseline, run.bigAscent, run.big);
    }
    x += run.bigWidth;
    // The last digit is raised to the top of the big digits.
    if (reaches(inks[2], 0)) {
        painter.setFont(run.smallFont);
        drawOnBaseline(painter, x, baseline - run.bigAscent + run.smallAscent, run.smallAscent, run.last);
    }

    // Kept in step with arrowRect.
    const QRectF arrowAt(box.right() - iconSize, baseline - iconSize, iconSize, iconSize);
    if (_cell && reaches(arrowAt, kGlyphSlack)) {
        const QImage arrow = CustomWlImage::getImageProvider(iconName(), QSize(int(iconSize), int(iconSize)));
        if (!arrow.isNull())
            painter.drawImage(arrowAt, arrow);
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
