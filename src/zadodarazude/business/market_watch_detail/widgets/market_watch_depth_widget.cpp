/*
 * Shows one symbol's order book as bars growing outward from the middle, with the texts over them,
 * the totals and a mode switch below. The shared market controller signals a new book, and
 * rebuild() feeds it to the depth state and then hands it to the canvas, footer and toggle. The
 * canvas compares the book's texts with its kept copies and redraws only changed cells of a cached
 * text layer, while the bars are painted afresh. Repaints and animation follow the list's frames
 * when these are set. The parts refer to the widget's style and state, which must outlive their
 * painting.
 */
#include "business/market_watch_detail/widgets/market_watch_depth_widget.h"
#include "platform/app_activity.h"

#include "business/market_watch/data/depth_subscription.h"
#include "business/market_watch_controls/shaped_text_cache.h"
#include "business/market_watch_controls/widgets/list_frames.h"
#include "foundation/languages/message_tables.h"
#include "state/session.h"
#include "themes/font_faces.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

QColor colorOf(OptArgb color, Argb fallback)
{
    return QColor::fromRgba(color.value_or(fallback));
}

QColor withAlphaF(QColor color, double opacity)
{
    // Scales the alpha the colour already has: 0.5 with an opacity of 0.4 gives 0.2.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Draws text in rect, its font shrunk until it fits (never enlarged).
// The expanded row's background under a depth part, painted in the row's coordinates so that
// the part can be opaque.
void paintBackdrop(QPainter &painter, const QWidget &part, const std::function<void(QPainter &)> &backdrop)
{
    if (!backdrop)
        return;
    painter.save();
    // A part at (0, 150) shifts the painter by (0, -150), so the backdrop's point (0, 150) lands
    // in the part's own corner. The save and restore keep this shift away from what is drawn next.
    painter.translate(-part.pos());
    backdrop(painter);
    painter.restore();
}

// A repaint for a new book: at the next frame when there are frames to keep step with.
void repaintFor(ListFrames *frames, QWidget *widget)
{
    if (frames)
        frames->update(widget);
    else
        widget->update();
}

// Returns the width the text takes (the rect's when it had to shrink; 0 when nothing is drawn).
double drawFitted(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, Qt::Alignment align)
{
    if (text.isEmpty() || rect.width() <= 0)
        return 0;
    // The levels' prices and sizes come back again and again as the book moves: their layouts
    // are kept instead of shaping each text for its width and again for drawing.
    painter.setFont(font);
    const double width = ShapedTextCache::advance(painter, text);
    if (width > rect.width()) {
        QFont fitted = font;
        // The size shrinks in proportion and is rounded down: 12 pixels for a text of 100 in a
        // rect of 80 gives 9.6 and so 9. One pixel is the floor, because a font needs a positive
        // pixel size.
        const double size = std::max(1.0, std::floor(font.pixelSize() * rect.width() / width));
        fitted.setPixelSize(int(size));
        painter.setFont(fitted);
    }
    ShapedTextCache::draw(painter, rect, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, text);
    // The callers use this width to centre the label and to know which pixels a cell covers.
    return std::min(width, rect.width());
}

// The footer's centre: the mode label and its arrow; a tap opens or closes the mode list.
class DepthModeToggle final : public QWidget
{
public:
    DepthModeToggle(const DepthViewStyle &style, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _style(style), _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("depth-mode-toggle"));
        setCursor(Qt::PointingHandCursor);
        // An expandable button for assistive tools.
        setAccessibleDescription(QStringLiteral("expandable"));
        setProperty("expandable", true);
    }
    void setState(const QString &label, bool open)
    {
        // The null test lets the very first call through even when it brings an empty label and
        // the closed state.
        if (label == _label && open == _open && !_label.isNull())
            return;  // every book update sets it again
        _label = label;
        _open = open;
        setAccessibleName(label);
        repaintFor(frames, this);
    }
    QPointer<ListFrames> frames;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release, and only inside the widget, so dragging away before letting go cancels
        // the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double arrow = ScaleNum::scale(14);
        const double gap = ScaleNum::scale(2);
        QFont font = _style.footerFont;
        const double textWidth = QFontMetricsF(font).horizontalAdvance(_label);
        const double available = std::max(0.0, width() - arrow - gap);
        // Label, gap and arrow are centred as one group. At scale 1, a width of 100 and a text of
        // 40 put the label at (100 - 40 - 2 - 14) / 2 = 22 and the arrow's centre at 71.
        const double drawn = std::min(textWidth, available);
        const double left = (width() - drawn - gap - arrow) / 2;
        p.setPen(_style.muted);
        drawFitted(p, QRectF(left, 0, drawn, height()), _label, font, Qt::AlignHCenter);
        // The arrow points down while the list is open, up while it is closed.
        const double cx = left + drawn + gap + arrow / 2;
        const double cy = height() / 2.0;
        const double w = arrow * 0.3;
        const double h = arrow * 0.18;
        QPainterPath path;
        if (_open) {
            path.moveTo(cx - w, cy - h);
            path.lineTo(cx, cy + h);
            path.lineTo(cx + w, cy - h);
        } else {
            path.moveTo(cx - w, cy + h);
            path.lineTo(cx, cy - h);
            path.lineTo(cx + w, cy + h);
        }
        p.setPen(QPen(_style.muted, std::max(1.0, ScaleNum::scale(1.4)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }

private:
    // Refers to the depth widget's own style, which restyle() overwrites in place, so new colours
    // and fonts need no call here.
    const DepthViewStyle &_style;
    std::function<void()> _onTap;
    QString _label;
    bool _open = false;
};

// The divider and the two totals; the toggle sits in its middle.
class DepthFooter final : public QWidget
{
public:
    DepthFooter(const DepthViewStyle &style, QWidget *parent) : QWidget(parent), _style(style) {}
    // As the bars canvas: the totals change with nearly every book.
    void setBackdrop(std::function<void(QPainter &)> paint)
    {
        _backdrop = std::move(paint);
        // A widget declared opaque must fill all its pixels itself. That holds only while there is
        // a backdrop; without one the parent has to show through.
        setAttribute(Qt::WA_OpaquePaintEvent, bool(_backdrop));
    }
    void setTotals(QString bids, QString asks)
    {
        // Equal totals cost no repaint, which matters because rebuild() sets them for every book.
        if (bids == _bids && asks == _asks)
            return;
        _bids = std::move(bids);
        _asks = std::move(asks);
        repaintFor(frames, this);
    }
    QPointer<ListFrames> frames;
    QRectF sideRect(bool asks, double toggleWidth) const
    {
        const double pad = ScaleNum::scale(8);
        // Each side gets what the centred toggle leaves, less the padding. At scale 1, a width of
        // 300 and a toggle of 100 give 92 per side, so the bids span 8 to 100 and the asks 200 to
        // 292.
        const double side = std::max(0.0, (width() - toggleWidth) / 2 - pad);
        return asks ? QRectF(width() - pad - side, 0, side, height()) : QRectF(pad, 0, side, height());
    }
    // Set by layoutParts() together with the toggle's geometry, so that long totals shrink before
    // they run under the label.
    double toggleWidth = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintBackdrop(p, *this, _backdrop);
        p.setPen(QPen(_style.divider, 1));
        // The half pixel centres the line on the first pixel row, which keeps a one pixel pen
        // sharp.
        p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
        p.setPen(_style.bidTotal);
        drawFitted(p, sideRect(false, toggleWidth), _bids, _style.footerFont, Qt::AlignLeft);
        p.setPen(_style.askTotal);
        drawFitted(p, sideRect(true, toggleWidth), _asks, _style.footerFont, Qt::AlignRight);
    }

private:
    const DepthViewStyle &_style;
    std::function<void(QPainter &)> _backdrop;
    QString _bids;
    QString _asks;
};

// One entry of the mode list: a check mark for the current mode, then its label.
class DepthModeEntry final : public QWidget
{
public:
    DepthModeEntry(const DepthViewStyle &style, QString key, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _style(style), _key(std::move(key)), _onTap(std::move(onTap))
    {
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the entry when the pointer enters or leaves; the hover fill in
        // paintEvent() depends on it.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    void setChecked(bool checked)
    {
        _checked = checked;
        update();
    }
    bool checked() const { return _checked; }
    // Translated on each call, not stored, so a language change shows with the next paint.
    QString label() const { return translate(_key); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // The keys that press a button do the same as a tap here. Other keys go to the base class,
        // which leaves them for the parent.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _onTap) {
            _onTap();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus())
            p.fillRect(rect(), _style.hover);
        const double pad = ScaleNum::scale(8);
        const double mark = ScaleNum::scale(14);
        if (_checked) {
            QPainterPath path;
            const double x = pad;
            const double y = height() / 2.0;
            path.moveTo(x + mark * 0.15, y);
            path.lineTo(x + mark * 0.4, y + mark * 0.25);
            path.lineTo(x + mark * 0.85, y - mark * 0.3);
            p.setPen(QPen(_style.text, std::max(1.0, ScaleNum::scale(1.6)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(path);
        }
        p.setPen(_style.text);
        // The label starts after the mark's column whether or not a mark is drawn, so both labels
        // line up. At scale 1 and a width of 112 it spans 26 to 104.
        drawFitted(p, QRectF(pad * 1.5 + mark, 0, width() - pad * 2.5 - mark, height()), label(), _style.footerFont,
                   Qt::AlignLeft);
    }

private:
    const DepthViewStyle &_style;
    QString _key;
    std::function<void()> _onTap;
    bool _checked = false;
};

} // namespace

// --- DepthViewStyle ---

DepthViewStyle DepthViewStyle::fromSkin()
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const RavlenMarketDepthTheme &depth = theme.depth;
    const RavlenTheme &tokens = theme.tokens;
    DepthViewStyle style;
    // A skin with its own depth text colour counts as styled, and this one value also selects the
    // taller row and the monospaced font. The colours fall back to the theme one by one.
    style.styled = depth.text.has_value();
    style.rowHeight = ScaleNum::scale(style.styled ? 29.2 : 26);
    style.footerHeight = ScaleNum::scale(30);
    style.emptyHeight = ScaleNum::scale(200);
    style.text = colorOf(depth.text, tokens[ThemeColor::primaryText]);
    style.muted = colorOf(depth.mutedText, tokens[ThemeColor::textMuted]);
    style.divider = colorOf(depth.divider, theme.dividerColor);
    style.hover = colorOf(depth.divider, theme.hoverColor);
    style.card = QColor::fromRgba(theme.cardColor);
    const QColor bid = colorOf(depth.bidColor, tokens[ThemeColor::trendUp]);
    const QColor ask = colorOf(depth.askColor, tokens[ThemeColor::trendDown]);
    style.bidTotal = colorOf(depth.footerBidColor, tokens[ThemeColor::trendUp]);
    style.askTotal = colorOf(depth.footerAskColor, tokens[ThemeColor::trendDown]);
    // The same base colour gives the plain and the highlighted bar; only the opacity differs.
    style.bidFill = withAlphaF(bid, depth.barAlpha);
    style.askFill = withAlphaF(ask, depth.barAlpha);
    style.bidStrong = withAlphaF(bid, depth.barAlphaStrong);
    style.askStrong = withAlphaF(ask, depth.barAlphaStrong);
    if (style.styled) {
        style.rowFont = FontFaces::font(QStringLiteral("RobotoMono"));
        style.rowFont.setWeight(QFont::Medium);
        style.rowFont.setPixelSize(std::max(1, int(std::lround(ScaleNum::scale(12)))));
    } else {
        const auto &display = theme.primaryTextTheme[size_t(TextRole::displaySmall)];
        style.rowFont = display ? ScaleTextStyle::scale(*display).toFont() : QApplication::font();
        style.rowFont.setWeight(QFont::Medium);
        // The display style's own size is far too large for a level row: the row size rules.
        style.rowFont.setPixelSize(std::max(1, int(std::lround(ScaleNum::scale(12)))));
    }
    style.rowFont.setStyleStrategy(QFont::PreferAntialias);
    // A copy of the finished row font, so weight, family and antialiasing carry over and only the
    // size changes.
    style.footerFont = style.rowFont;
    style.footerFont.setPixelSize(std::max(1, int(std::lround(ScaleNum::scale(11)))));
    return style;
}

// --- DepthBarsCanvas ---

DepthBarsCanvas::DepthBarsCanvas(const MarketWatchDepthState &state, QWidget *parent) : QWidget(parent), _state(state)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void DepthBarsCanvas::setBook(const Market *market, const DepthViewStyle *style)
{
    // Comes first and runs for every book: it both refreshes the kept texts and marks the cells
    // that differ. Its result is true only when the number of levels changed.
    const bool levelsChanged = takeRowTexts(market);
    // A scale that is not whole blurs the bands' edges: the layer is drawn again whole there.
    const qreal dpr = devicePixelRatioF();
    // Any of these makes the cached text layer useless as a whole. At a device scale of 1.5, for
    // example, the edge of a cell's band can fall inside a pixel, so clearing a single cell would
    // not be exact.
    const bool whole = levelsChanged || !_hasBook || market != _market || style != _style || dpr != std::floor(dpr);
    const bool barsChanged = _state.revision() != _stateRevision;
    _hasBook = true;
    _market = market;
    _style = style;
    // Remembers which state the requested repaint covers, so the next call can tell whether the
    // bars have moved since.
    _stateRevision = _state.revision();
    if (whole) {
        _rowsDirty = true;
        repaintFor(_frames, this);
    } else if (barsChanged) {
        repaintFor(_frames, this);  // the bars over the texts laid out already; its paint redraws the stale texts
    } else if (_anyStale) {
        repaintStaleCells();
    }
}

bool DepthBarsCanvas::takeRowTexts(const Market *market)
{
    // The deeper side sets the count. Each level owns four cells in the order bid size, bid price,
    // ask price, ask size, so five bids and three asks make 20 cells, and the last two levels have
    // empty ask cells.
    const size_t levels = market ? std::max(market->bids.size(), market->asks.size()) : 0;
    const bool resized = _rowTexts.size() != 4 * levels;
    _rowTexts.resize(4 * levels);
    _staleCells.resize(4 * levels);
    _cellInk.resize(4 * levels);
    // A side without a level draws what a level with empty texts draws: nothing.
    const auto take = [&](size_t cell, const QString *text) {
        QString &kept = _rowTexts[cell];
        const QStringView now = text ? QStringView(*text) : QStringView();
        if (QStringView(kept) == now)
            return;
        // Marks add up over several books until a paint redraws the cells, so a change is not lost
        // when two books arrive between frames.
        _staleCells[cell] = 1;
        _anyStale = true;
        // Copies the characters into the kept string, whose buffer can serve again when the new
        // text fits.
        kept.resize(now.size());
        std::copy(now.begin(), now.end(), kept.begin());
    };
    for (size_t k = 0; k < levels; ++k) {
        const DepthModel *bid = k < market->bids.size() ? &market->bids[k] : nullptr;
        const DepthModel *ask = k < market->asks.size() ? &market->asks[k] : nullptr;
        take(4 * k, bid ? &bid->sizeText : nullptr);
        take(4 * k + 1, bid ? &bid->priceText : nullptr);
        take(4 * k + 2, ask ? &ask->priceText : nullptr);
        take(4 * k + 3, ask ? &ask->sizeText : nullptr);
    }
    return resized;
}

void DepthBarsCanvas::setListFrames(ListFrames *frames)
{
    if (_frames == frames)
        return;
    // Drops the connection to the old frames first, or their signal would go on flushing the
    // pending area.
    if (_frames)
        disconnect(_frames, nullptr, this, nullptr);
    _frames = frames;
    if (_frames)
        connect(_frames, &ListFrames::framed, this, [this] {
            // A frame that was requested for something else finds nothing pending and causes no
            // repaint.
            if (_pendingRepaint.isEmpty())
                return;
            update(_pendingRepaint);
            _pendingRepaint = QRect();
        });
    // An area still waiting for the old frames must not be lost. It is repainted now when no
    // frames follow, or handed to the new ones.
    if (!_pendingRepaint.isEmpty() && !_frames) {
        update(_pendingRepaint);
        _pendingRepaint = QRect();
    } else if (!_pendingRepaint.isEmpty()) {
        _frames->request();
    }
}

QRect DepthBarsCanvas::cellBand(size_t cell) const
{
    // Antialiased glyphs reach a little past their advance on either side.
    constexpr double kOverhang = 4;
    // The columns here must match the boxes in drawCell(), because clearing and redrawing a cell
    // rely on both. At scale 1 with a width of 300 and rows of 26, cell 5 is the bid price of
    // level 1: columns 50 to 144 widen to 46 to 148, and the rows run from 26 to 52.
    const double half = width() / 2.0;
    const double pad = ScaleNum::scale(6);
    const double rowHeight = _style->rowHeight;
    const double sizeWidth = half / 3;
    const double priceWidth = half * 2 / 3;
    double left = 0;
    double right = 0;
    switch (cell % 4) {
    case 0: left = pad; right = sizeWidth; break;
    case 1: left = sizeWidth; right = half - pad; break;
    case 2: left = half + pad; right = half + priceWidth; break;
    default: left = half + priceWidth; right = width() - pad; break;
    }
    const double top = double(cell / 4) * rowHeight;
    const int x0 = int(std::floor(left - kOverhang));
    const int x1 = int(std::ceil(right + kOverhang));
    // Both edges are rounded from the same kind of product, so the bottom of one row meets the top
    // of the next even when the row height is fractional.
    const int y0 = int(std::lround(top));
    const int y1 = int(std::lround(top + rowHeight));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void DepthBarsCanvas::repaintStaleCells()
{
    // One rect over all the stale bands: a region of a rect per text made each repaint of the
    // backdrop and the bars crawl through its many rects.
    QRect bands;
    for (size_t cell = 0; cell < _staleCells.size(); ++cell)
        if (_staleCells[cell])
            bands |= cellBand(cell);
    if (_frames) {
        // Joined with whatever earlier books left waiting, so one frame repaints them all
        // together.
        _pendingRepaint |= bands;
        _frames->request();
    } else {
        update(bands);
    }
}

void DepthBarsCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The columns and the layer's size depend on the widget's size, so no cell can be kept.
    _rowsDirty = true;
}

void DepthBarsCanvas::buildRowLayer()
{
    // Only empties the layer and forgets what was on it. The texts follow in drawRows(), which
    // paintEvent() calls for the rows it shows.
    _rowsDirty = false;
    _drawnFrom = _drawnTo = 0;
    const qreal dpr = devicePixelRatioF();
    // The pixmap counts device pixels: 300 by 130 at a scale of 1.5 needs 450 by 195. It is
    // allocated again only when that size changes.
    if (_rowLayer.size() != size() * dpr) {
        _rowLayer = QPixmap(size() * dpr);
        _rowLayer.setDevicePixelRatio(dpr);
    }
    _rowLayer.fill(Qt::transparent);
    std::fill(_staleCells.begin(), _staleCells.end(), 0);
    std::fill(_cellInk.begin(), _cellInk.end(), QRect());
    _anyStale = false;
    if (!_market || !_style)
        return;
    ++_rowLayerBuilds;
}

void DepthBarsCanvas::drawCell(QPainter &painter, size_t cell)
{
    // Draws one cell at its place on the row layer and records the pixels it may have touched. A
    // side that has no such level draws nothing.
    const size_t k = cell / 4;
    const double half = width() / 2.0;
    const double pad = ScaleNum::scale(6);
    const double rowHeight = _style->rowHeight;
    const double top = double(k) * rowHeight;
    const double sizeWidth = half / 3;
    const double priceWidth = half * 2 / 3;
    const QFont &font = _style->rowFont;
    QRectF box;
    double drawn = 0;
    bool alignLeft = true;
    switch (cell % 4) {
    case 0:
        if (k < _market->bids.size()) {
            box = QRectF(pad, top, sizeWidth - pad, rowHeight);
            drawn = drawFitted(painter, box, _market->bids[k].sizeText, font, Qt::AlignLeft);
        }
        break;
    case 1:
        if (k < _market->bids.size()) {
            box = QRectF(sizeWidth, top, half - sizeWidth - pad, rowHeight);
            drawn = drawFitted(painter, box, _market->bids[k].priceText, font, Qt::AlignRight);
            alignLeft = false;
        }
        break;
    case 2:
        if (k < _market->asks.size()) {
            box = QRectF(half + pad, top, priceWidth - pad, rowHeight);
            drawn = drawFitted(painter, box, _market->asks[k].priceText, font, Qt::AlignLeft);
        }
        break;
    default:
        if (k < _market->asks.size()) {
            box = QRectF(half + priceWidth, top, half - priceWidth - pad, rowHeight);
            drawn = drawFitted(painter, box, _market->asks[k].sizeText, font, Qt::AlignRight);
            alignLeft = false;
        }
        break;
    }
    // An empty ink rect intersects nothing, so redrawStaleCells() will not redraw this cell for a
    // neighbour's sake.
    if (drawn <= 0) {
        _cellInk[cell] = QRect();
        return;
    }
    // Within the cell's band: the text is never wider than its box.
    const QRect band = cellBand(cell);
    constexpr double kOverhang = 4;
    // The ink starts at the side the text is aligned to. A bid size 30 wide in a box from 6 to 50
    // covers 6 to 36, which becomes 2 to 40 with the overhang.
    const double from = alignLeft ? box.left() : box.right() - drawn;
    const double to = alignLeft ? box.left() + drawn : box.right();
    const int x0 = std::max(band.left(), int(std::floor(from - kOverhang)));
    // QRect::right() is the last column inside the rect, hence the added 1 for an end that lies
    // just outside.
    const int x1 = std::min(band.right() + 1, int(std::ceil(to + kOverhang)));
    _cellInk[cell] = QRect(x0, band.top(), std::max(0, x1 - x0), band.height());
}

void DepthBarsCanvas::redrawStaleCells()
{
    _anyStale = false;
    // Rows outside the drawn run hold no pixels yet. They need no repair, since drawRows() will
    // draw them from the current texts.
    if (_market && _style && _drawnFrom < _drawnTo) {
        QPainter p(&_rowLayer);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(_style->text);
        const size_t drawnTo = std::min(_drawnTo, _staleCells.size() / 4);
        for (size_t k = _drawnFrom; k < drawnTo; ++k) {
            // One rect over the row's stale bands: a clip of several rects takes text drawing
            // off its fast path.
            QRect cleared;
            for (size_t cell = 4 * k; cell < 4 * k + 4; ++cell)
                if (_staleCells[cell])
                    cleared |= cellBand(cell);
            if (cleared.isEmpty())
                continue;
            // Every text with pixels in the cleared rect is drawn again there, in the order a
            // whole row draws them, so overlapping edges blend as they did.
            p.setClipRect(cleared);
            // Painting transparent in the normal mode would leave the old glyphs in place; Source
            // mode replaces the pixels and so erases them. The normal mode has to be back before
            // the texts are drawn.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(cleared, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            for (size_t cell = 4 * k; cell < 4 * k + 4; ++cell) {
                // An unchanged neighbour is drawn again when its ink reaches into the cleared
                // rect, or it would lose those pixels. The clip protects its pixels outside.
                if (_staleCells[cell] || cleared.intersects(_cellInk[cell])) {
                    drawCell(p, cell);
                    ++_cellRedraws;
                }
            }
        }
    }
    // Cleared for the undrawn rows as well, as their first drawing uses the new texts anyway.
    std::fill(_staleCells.begin(), _staleCells.end(), 0);
}

void DepthBarsCanvas::drawRows(size_t from, size_t to)
{
    if (!_market || !_style || from >= to)
        return;
    QPainter p(&_rowLayer);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(_style->text);
    for (size_t k = from; k < to; ++k) {
        // Drawing a text a second time over itself would thicken its antialiased edges, so rows
        // already on the layer are skipped.
        if (k >= _drawnFrom && k < _drawnTo)
            continue;
        for (size_t cell = 4 * k; cell < 4 * k + 4 && cell < _cellInk.size(); ++cell)
            drawCell(p, cell);
    }
    // Equal ends mean that nothing is drawn yet. Otherwise the run grows to the outer ends, which
    // is correct only because paintEvent() passes a range that leaves no gap.
    if (_drawnFrom == _drawnTo) {
        _drawnFrom = from;
        _drawnTo = to;
    } else {
        _drawnFrom = std::min(_drawnFrom, from);
        _drawnTo = std::max(_drawnTo, to);
    }
}

void DepthBarsCanvas::setBackdrop(std::function<void(QPainter &)> paint)
{
    _backdrop = std::move(paint);
    setAttribute(Qt::WA_OpaquePaintEvent, bool(_backdrop));
    update();
}

void DepthBarsCanvas::paintEvent(QPaintEvent *event)
{
    ++_paints;
    QPainter p(this);
    paintBackdrop(p, *this, _backdrop);
    // Before the first setBook() there is no style to take a row height from, so only the backdrop
    // shows.
    if (!_style)
        return;
    // The ratios are taken for the present moment, so repeated paints during an animation show it
    // moving without a new book.
    _state.ratiosAt(mds::Clock::instance().nowMs(), _ratios);
    const double half = width() / 2.0;
    const double rowHeight = _style->rowHeight;
    p.setPen(Qt::NoPen);
    // A deep book's rows below the canvas (the expanded row cuts it off at 200 pixels, about
    // eight of twenty rows) and the rows outside the part repainted are not drawn at all.
    const QRectF repainted(event->rect());
    for (size_t i = 0; i < _ratios.size(); ++i) {
        // Limited to half the width, so that no bar crosses into the other side or past the edge.
        const double length = std::clamp(_ratios[i] * half, 0.0, half);
        if (length <= 0)
            continue;
        // Ratios alternate bid and ask within each level, so index 5 is the ask of level 2.
        const bool ask = i % 2 == 1;
        const double top = double(i / 2) * rowHeight;
        // Bars grow from the centre line. With a half width of 150, a bid ratio of 0.4 gives a
        // length of 60 and spans 90 to 150.
        const QRectF bar = ask ? QRectF(half, top, length, rowHeight) : QRectF(half - length, top, length, rowHeight);
        if (!bar.intersects(repainted))
            continue;
        const bool strong = _state.isHighlighted(i);
        p.setBrush(ask ? (strong ? _style->askStrong : _style->askFill) : (strong ? _style->bidStrong : _style->bidFill));
        p.drawRect(bar);
    }
    // The layer must be up to date before it is drawn below. A rebuild also clears the stale
    // marks, so one of the two branches is enough.
    if (_rowsDirty)
        buildRowLayer();
    else if (_anyStale)
        redrawStaleCells();
    // Only the rows this paint shows are laid out: the expanded row cuts a deep book off at its
    // bottom, and the texts are what a book change costs. A row shown later is added then.
    const QRect shown = event->rect();
    const size_t rows = size_t(std::max(0, _state.rows()));
    // Rounded down at the top and up at the bottom, so rows that show only in part are included.
    // With rows of 26, a rect from 30 to 99 gives from 1 and to 4, which is rows 1 to 3.
    const size_t from = std::min(rows, size_t(std::max(0.0, std::floor(shown.top() / rowHeight))));
    const size_t to = std::min(rows, size_t(std::max(0.0, std::ceil((shown.bottom() + 1) / rowHeight))));
    // The rows drawn stay one run, so rows between two shown parts are drawn too.
    const size_t runFrom = _drawnFrom == _drawnTo ? from : std::min(from, _drawnFrom);
    // With rows 0 to 2 on the layer and rows 5 to 7 shown, the run becomes 0 to 8 (end excluded),
    // and drawRows() fills in rows 3 and 4 too.
    const size_t runTo = _drawnFrom == _drawnTo ? to : std::max(to, _drawnTo);
    if (from < to && (from < _drawnFrom || to > _drawnTo || _drawnFrom == _drawnTo))
        drawRows(runFrom, runTo);
    // Drawn last, so the texts lie over the bars. The layer is transparent elsewhere and bar
    // changes never touch it.
    p.drawPixmap(0, 0, _rowLayer);
}

// --- DepthModeList ---

DepthModeList::DepthModeList(const DepthViewStyle &style, QWidget *parent) : QFrame(parent), _style(style)
{
    setObjectName(QStringLiteral("depth-mode-list"));
    _amount = new DepthModeEntry(style, QStringLiteral("depth_amount"), [this] { emit chosen(false); }, this);
    _cumulative = new DepthModeEntry(style, QStringLiteral("depth_cumulative"), [this] { emit chosen(true); }, this);
    _amount->setObjectName(QStringLiteral("depth-mode-amount"));
    _cumulative->setObjectName(QStringLiteral("depth-mode-cumulative"));
    // Escape goes to the focused entry, not to the list, so the list watches its entries for it.
    _amount->installEventFilter(this);
    _cumulative->installEventFilter(this);
    hide();
}

QWidget *DepthModeList::entry(bool cumulative) const
{
    return cumulative ? _cumulative : _amount;
}

void DepthModeList::showFor(bool cumulative, QWidget *toggle)
{
    // Kept for eventFilter(), which must not treat a press on the toggle as a press outside.
    _toggle = toggle;
    static_cast<DepthModeEntry *>(_amount)->setChecked(!cumulative);
    static_cast<DepthModeEntry *>(_cumulative)->setChecked(cumulative);
    const double pad = ScaleNum::scale(8);
    const double entryHeight = ScaleNum::scale(28);
    const QFontMetricsF metrics(_style.footerFont);
    const double textWidth = std::max(metrics.horizontalAdvance(static_cast<DepthModeEntry *>(_amount)->label()),
                                      metrics.horizontalAdvance(static_cast<DepthModeEntry *>(_cumulative)->label()));
    // Both labels are measured, so the width does not depend on which one is chosen. At scale 1 a
    // text of 60 needs 60 + 14 + 24 = 98 and gets the minimum of 112.
    const double width = std::clamp(textWidth + ScaleNum::scale(14) + pad * 3, ScaleNum::scale(112), ScaleNum::scale(196));
    const double maxHeight = parentWidget() ? parentWidget()->height() : 2 * entryHeight + pad;
    // Never taller than the parent; the entries then share what is left after the padding.
    const double height = std::min(2 * entryHeight + pad, maxHeight);
    resize(int(std::ceil(width)), int(std::ceil(height)));
    const double each = (height - pad) / 2;
    _amount->setGeometry(QRectF(0, pad / 2, width, each).toRect());
    _cumulative->setGeometry(QRectF(0, pad / 2 + each, width, each).toRect());
    show();
    raise();
    // Puts the keyboard on the current mode, so Enter, Space and Escape work at once.
    entry(cumulative)->setFocus(Qt::OtherFocusReason);
    // Presses elsewhere in the application go to other widgets, so they can only be seen from the
    // application object. dismiss() takes the filter off again.
    qApp->installEventFilter(this);
}

void DepthModeList::dismiss()
{
    // Can be called when the list is not open: removing a filter that is not installed does
    // nothing.
    qApp->removeEventFilter(this);
    if (isVisible())
        hide();
}

bool DepthModeList::eventFilter(QObject *watched, QEvent *event)
{
    // While the list is open this filter sees the whole application's events, so the receiver is
    // checked: Escape in another widget is left alone.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && (watched == _amount || watched == _cumulative || watched == this)) {
        emit dismissed();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        // The list and the toggle are one tap group: a press anywhere else closes the list and
        // still reaches what it hit.
        const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
        const bool inList = rect().contains(mapFromGlobal(global).toPoint());
        const bool onToggle = _toggle && _toggle->rect().contains(_toggle->mapFromGlobal(global).toPoint());
        // A press on the toggle is left out because its release toggles the list anyway. Closing
        // on the press would make that release open it again.
        if (!inList && !onToggle)
            emit dismissed();
    }
    return QFrame::eventFilter(watched, event);
}

void DepthModeList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        emit dismissed();
        return;
    }
    QFrame::keyPressEvent(event);
}

void DepthModeList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_style.divider, 1));
    p.setBrush(_style.card);
    const double radius = ScaleNum::scale(4);
    // Inset by half a pixel, so the one pixel border lies wholly inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// --- MarketWatchDepthWidget ---

MarketWatchDepthWidget::MarketWatchDepthWidget(SymbolModelPtr row, QWidget *parent)
    : QWidget(parent), _style(DepthViewStyle::fromSkin())
{
    setObjectName(QStringLiteral("market-watch-depth"));
    // Bids stay left and asks right in every language.
    setLayoutDirection(Qt::LeftToRight);
    // The canvas reads the bars directly from _state, while the texts reach it through setBook().
    _canvas = new DepthBarsCanvas(_state, this);
    _footer = new DepthFooter(_style, this);
    _toggle = new DepthModeToggle(_style, [this] { setModeListOpen(!_modeListOpen); }, _footer);
    _modeList = new DepthModeList(_style, this);
    connect(_modeList, &DepthModeList::chosen, this, [this](bool cumulative) { chooseMode(cumulative); });
    connect(_modeList, &DepthModeList::dismissed, this, [this] { setModeListOpen(false); });
    // Tells the state whether the controller it was bound to still serves this row; it may have
    // been refilled for another symbol meanwhile.
    _state.stillBound = [this] { return currentMarketController() == _boundController.data(); };
    // The label, the hint and the toggle's width depend on the scale, so a switch needs a full
    // rebuild and not just a repaint.
    connect(&_state, &MarketWatchDepthState::scaleSwitched, this, [this] { rebuild(); });
    // Only one clock drives the animation: the list's frames when they are set, the widget's own
    // ticker otherwise.
    connect(&_state, &MarketWatchDepthState::animationStarted, this, [this] {
        if (_frames) {
            _animating = true;
            _frames->request();
            return;
        }
        _ticker.request();
    });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] { restyle(); });
    // The whole minutes spent in the background tell whether the shown depth went stale.
    if (AppActivity *activity = AppActivity::filled())
        activity->listen(
            listenerId(),
            [self = QPointer<MarketWatchDepthWidget>(this)](int minutes) {
                // The callback is held outside the widget, so it checks that the widget still
                // exists.
                if (self)
                    self->onReturnFromBackground(minutes);
            },
            {});
    // Comes last because it ends in rebuild(), which uses the canvas, footer, toggle and mode
    // list.
    setSymbol(std::move(row));
}

MarketWatchDepthWidget::~MarketWatchDepthWidget()
{
    // Takes the list's filter off the application before the widget comes apart.
    _modeList->dismiss();
    if (AppActivity *activity = AppActivity::filled())
        activity->stopListening(listenerId());
    // The subscription stays: the depth service keeps one and replaces it for the next view.
}

QString MarketWatchDepthWidget::listenerId() const
{
    // Built from the address, so two living widgets never share an id and the destructor can form
    // the same one again.
    return QString::number(quintptr(this), 16);
}

void MarketWatchDepthWidget::setSymbol(SymbolModelPtr row)
{
    _row = std::move(row);
    // The row model's identity: a view made again for a rebuilt row subscribes again, while
    // the same view asking twice does not.
    _timeStamp = qint64(qHash(quintptr(_row.get())) & 0x7fffffffffffffffULL);
    // Without a row nothing is subscribed, but the rebuild still runs and clears the previous
    // symbol's book.
    if (_row)
        subscribeMarketData();
    rebuild();
}

void MarketWatchDepthWidget::subscribeMarketData(bool force)
{
    DesktopDepthSubscription::instance().startSubscribe(_row ? _row->name() : QString(), _timeStamp, force);
}

MarketController *MarketWatchDepthWidget::currentMarketController() const
{
    MarketController *controller = DesktopDepthSubscription::instance().marketController.get();
    // The controller is shared and may be serving another symbol, so it counts as this row's only
    // when the names match. Callers treat null as having no book.
    if (!controller || !_row || controller->symbolName.value_or(QString()) != _row->name())
        return nullptr;
    return controller;
}

void MarketWatchDepthWidget::listenTo(MarketController *controller)
{
    // rebuild() calls this each time; an unchanged controller keeps its connections.
    if (controller == _listened.data())
        return;
    disconnect(_bookConnection);
    _listened = controller;
    // The one controller is refilled for every symbol it serves: its changes tell this view
    // also when the book becomes (or stops being) this row's.
    disconnect(_destroyedConnection);
    if (controller) {
        // Leads to markBook() and not straight to rebuild(), so the work is not done inside each
        // change signal.
        _bookConnection = connect(&controller->market, &ObservableBase::changed, this, [this] { markBook(); });
        // A controller released at sign-out takes its book with it: stop drawing it at once.
        _destroyedConnection = connect(controller, &QObject::destroyed, this, [this] {
            _listened = nullptr;
            // The canvas holds a plain pointer to the controller's market, which would dangle from
            // here on.
            _canvas->setBook(nullptr, &_style);
            // Queued, because the controller is still being destroyed at this point; the rebuild
            // looks it up again once that is over.
            QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
        });
    }
}

void MarketWatchDepthWidget::markBook()
{
    // Only asks for a frame. rebuild() cancels a request still open, since it takes the newest
    // book itself.
    _bookFrame.request();
}

void MarketWatchDepthWidget::rebuild()
{
    _bookFrame.cancel();  // the book marked is taken now
    listenTo(DesktopDepthSubscription::instance().marketController.get());
    MarketController *controller = currentMarketController();
    const QString symbol = _row ? _row->name() : QString();
    // The state is rebound only when the source changes, so further books of the same symbol go to
    // apply() without a fresh start.
    if (!_bound || controller != _boundController.data() || symbol != _boundSymbol) {
        _bound = true;
        _boundController = controller;
        _boundSymbol = symbol;
        _state.rebind();
    }
    const Market *market = controller ? &controller->market() : nullptr;
    if (market)
        _state.apply(*market);
    // Without a book of its own the widget counts zero rows, whatever the state still holds, and
    // so takes the empty height.
    const int rows = market ? _state.rows() : 0;
    const bool shapeChanged = rows != _rows;
    _rows = rows;
    if (_rows == 0 && _modeListOpen)
        setModeListOpen(false);
    // Follows apply(), because the canvas compares the state's revision to decide whether the bars
    // need a repaint.
    _canvas->setBook(market, &_style);
    const int qtyDecimals = _row && _row->symbol ? _row->symbol->qtyDecimals : 2;
    static_cast<DepthFooter *>(_footer)->setTotals(
        translate(QStringLiteral("depth_bids")) + QLatin1Char(' ') + DepthModel::formatSize(qtyDecimals, _state.bidTotal()),
        translate(QStringLiteral("depth_asks")) + QLatin1Char(' ') + DepthModel::formatSize(qtyDecimals, _state.askTotal()));
    static_cast<DepthModeToggle *>(_toggle)->setState(modeLabel(), _modeListOpen);
    const QString hint = _state.cumulative()   ? translate(QStringLiteral("depth_cumulative_hint"))
                         : _state.logScale() ? translate(QStringLiteral("depth_scale_log_hint"))
                                               : translate(QStringLiteral("depth_amount_hint"));
    if (_toggle->toolTip() != hint)
        _toggle->setToolTip(hint);
    // The height changes only with the number of rows, so most books leave the surrounding layout
    // alone.
    if (shapeChanged) {
        updateGeometry();
        setFixedHeight(sizeHint().height());
    }
    // Needed even for an unchanged shape, since the toggle's width follows the mode and the scale.
    layoutParts();
}

QString MarketWatchDepthWidget::modeLabel() const
{
    if (_state.cumulative())
        return translate(QStringLiteral("depth_cumulative"));
    return translate(_state.logScale() ? QStringLiteral("depth_amount_logarithmic") : QStringLiteral("depth_amount"));
}

QString MarketWatchDepthWidget::totalsText(bool asks) const
{
    const int qtyDecimals = _row && _row->symbol ? _row->symbol->qtyDecimals : 2;
    return translate(asks ? QStringLiteral("depth_asks") : QStringLiteral("depth_bids")) + QLatin1Char(' ')
           + DepthModel::formatSize(qtyDecimals, asks ? _state.askTotal() : _state.bidTotal());
}

QSize MarketWatchDepthWidget::sizeHint() const
{
    if (_rows <= 0)
        return QSize(300, int(std::lround(_style.emptyHeight)));
    // Room for at least five rows keeps a thin book from making the panel jump. At scale 1, three
    // rows of 26 take 5 * 26 + 30 = 160.
    const double bars = _style.rowHeight * std::max(_rows, 5);
    return QSize(300, int(std::lround(bars + _style.footerHeight)));
}

void MarketWatchDepthWidget::layoutParts()
{
    const bool hasRows = _rows > 0;
    _canvas->setVisible(hasRows);
    _footer->setVisible(hasRows);
    if (!hasRows)
        return;
    const int barsHeight = int(std::lround(_style.rowHeight * std::max(_rows, 5)));
    const int footerHeight = int(std::lround(_style.footerHeight));
    _canvas->setGeometry(0, 0, width(), barsHeight);
    // Placed from the bottom edge, so it stays there even when the widget's height differs from
    // the size hint.
    _footer->setGeometry(0, height() - footerHeight, width(), footerHeight);
    // The toggle takes a third of the footer, two fifths while the longer label shows.
    const double share = !_state.cumulative() && _state.logScale() ? 2.0 / 4.0 : 1.0 / 3.0;
    const int toggleWidth = int(width() * share);
    static_cast<DepthFooter *>(_footer)->toggleWidth = toggleWidth;
    _toggle->setGeometry((width() - toggleWidth) / 2, 0, toggleWidth, footerHeight);
    if (_modeListOpen) {
        // Centred and directly above the footer. The list's size must be known by now, which
        // showFor() sees to.
        _modeList->move((width() - _modeList->width()) / 2, height() - footerHeight - _modeList->height());
        _modeList->raise();
    }
}

void MarketWatchDepthWidget::setModeListOpen(bool open)
{
    // There is nothing to switch without rows, so a request to open is turned into one to close.
    if (open && _rows == 0)
        open = false;
    if (open == _modeListOpen)
        return;
    _modeListOpen = open;
    if (open)
        _modeList->showFor(_state.cumulative(), _toggle);
    else
        _modeList->dismiss();
    static_cast<DepthModeToggle *>(_toggle)->setState(modeLabel(), _modeListOpen);
    // Runs after showFor() has sized the list and moves it to its place.
    layoutParts();
}

void MarketWatchDepthWidget::chooseMode(bool cumulative)
{
    setModeListOpen(false);
    // Choosing the current mode again only closes the list.
    if (_state.setCumulative(cumulative))
        rebuild();
}

void MarketWatchDepthWidget::onFrame()
{
    _canvas->update();
    // Asked after the update is requested, so the paint that shows the final positions still
    // happens when no further frame is wanted.
    const bool animating = _state.isAnimating(mds::Clock::instance().nowMs());
    if (_frames) {
        // This frame's repaint draws the end.
        _animating = animating;
        if (animating)
            _frames->request();
    } else if (animating) {
        _ticker.request();  // otherwise this frame's repaint draws the end
    }
}

void MarketWatchDepthWidget::setListFrames(ListFrames *frames)
{
    if (_frames == frames)
        return;
    if (_frames)
        disconnect(_frames, nullptr, this, nullptr);
    // Taken before both clocks are stopped, so an animation under way continues on the new one.
    const bool animating = _animating || frameTickerRunning();
    _animating = false;
    _ticker.cancel();
    _frames = frames;
    _canvas->setListFrames(frames);
    static_cast<DepthFooter *>(_footer)->frames = frames;
    static_cast<DepthModeToggle *>(_toggle)->frames = frames;
    if (_frames)
        connect(_frames, &ListFrames::framed, this, [this] {
            if (_animating)
                onFrame();
        });
    if (animating) {
        if (_frames) {
            _animating = true;
            _frames->request();
        } else {
            _ticker.request();
        }
    }
}

void MarketWatchDepthWidget::onReturnFromBackground(int minutes)
{
    // Absences of less than a whole minute are ignored, and so is any return while the session may
    // not update.
    if (!Session::instance().canUpdate() || minutes < 1)
        return;
    MarketController *controller = DesktopDepthSubscription::instance().marketController.get();
    if (controller && controller->market().time) {
        // Milliseconds are divided down to whole seconds, so an age just past the limit waits for
        // the next full second to count as stale. A book without a time is not judged.
        const qint64 ageSeconds = (mds::Clock::instance().nowMs() - controller->market().time->toMSecsSinceEpoch()) / 1000;
        // Forced, because the symbol and time stamp are the same as in the earlier subscription.
        if (ageSeconds > kStaleSeconds)
            subscribeMarketData(true);
    }
    rebuild();
}

void MarketWatchDepthWidget::setBackdrop(std::function<void(QPainter &)> paint, std::function<bool()> covers)
{
    _backdrop = std::move(paint);
    _backdropCovers = std::move(covers);
    applyBackdrop();
}

void MarketWatchDepthWidget::applyBackdrop()
{
    // Without a covers function the backdrop is taken to fill the parts. When it does not, the
    // parts get none and stay transparent.
    const bool covers = _backdrop && (!_backdropCovers || _backdropCovers());
    const std::function<void(QPainter &)> paint = covers ? _backdrop : nullptr;
    _canvas->setBackdrop(paint);
    static_cast<DepthFooter *>(_footer)->setBackdrop(paint);
    // The footer's setter does not ask for a repaint itself, unlike the canvas's.
    _footer->update();
}

void MarketWatchDepthWidget::restyle()
{
    applyBackdrop();  // the host's colours may let something show through now
    _style = DepthViewStyle::fromSkin();
    // No book has -1 rows, so the next rebuild always sees a changed shape and sets the height
    // again.
    _rows = -1;  // the row height may have changed
    rebuild();
    // setBook() compares the style by its address, which stays the same when _style is
    // overwritten, so the canvas has to be told separately.
    _canvas->booksChanged();  // the same book in the new fonts and colours
    update();
}

void MarketWatchDepthWidget::paintEvent(QPaintEvent *)
{
    // The box is transparent: the row's background shows through.
}

void MarketWatchDepthWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void MarketWatchDepthWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Totals, label and hint are stored as translated texts, so they have to be made again.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}
