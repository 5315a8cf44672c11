#include "business/market_watch_screen/market_watch_row_delegate.h"

#include "business/market_watch_controls/quote_flash.h"
#include "business/market_watch_controls/shaped_text_cache.h"
#include "business/market_watch_controls/widgets/market_watch_symbol_icon.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "ui/custom_images.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

QColor qc(Argb argb)
{
    return QColor::fromRgba(argb);
}

// Mirrors rect inside row for right-to-left layouts.
QRectF mirrored(const QRectF &rect, const QRectF &row, bool rtl)
{
    if (!rtl)
        return rect;
    return QRectF(row.left() + row.right() - rect.right(), rect.top(), rect.width(), rect.height());
}

struct ElidedKey
{
    QFont font;
    QString text;
    double width;
    bool operator==(const ElidedKey &) const = default;
};

size_t qHash(const ElidedKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.font, k.text, k.width);
}

// Eliding shapes the whole name each time; a row's name and width stay the same for many
// frames while its prices change.
QString elided(const QFont &font, const QString &text, double width)
{
    static QHash<ElidedKey, QString> texts;
    ElidedKey key{font, text, width};
    if (const auto it = texts.constFind(key); it != texts.cend())
        return *it;
    if (texts.size() >= 2048)
        texts.clear();
    QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    texts.insert(std::move(key), shown);
    return shown;
}

// The pixels a part of a row may touch: its rectangle grown by the widest pen drawn on its
// edge (the controls' and the sparkline's) and by the antialiasing beyond it.
QRect reach(const QRectF &part, double scale)
{
    const int margin = int(std::ceil(2 * scale)) + 1;
    return part.toAlignedRect().adjusted(-margin, -margin, margin, margin);
}

// A price cell draws inside its rectangle: the flash's rounded fill has no pen and the price is
// inset from the edges. Every visible cell flashes at nearly every frame of a busy market, so
// the margin of the other parts would be a fifth more pixels of each frame. The name and the
// change are texts of one line centred in boxes taller than their fonts, so they too stay
// inside theirs.
QRect cellReach(const QRectF &cell)
{
    return cell.toAlignedRect();
}

// The painter draws 1:1 onto whole device pixels.
bool onWholePixels(const QPainter &painter)
{
    const QTransform &transform = painter.deviceTransform();
    return transform.type() <= QTransform::TxTranslate && transform.dx() == std::floor(transform.dx())
        && transform.dy() == std::floor(transform.dy());
}

// region & rect. A frame's region holds a hundred or more rectangles, in bands from top to
// bottom, and every painted row takes its part of it: QRegion's general intersection cost about
// 6k instructions a row (40M over the live-quotes benchmark's 176 frames), the walk to the row's
// bands and out about 1.3k (9M). Each band's rectangles, cut to rect, keep their order and stay
// apart, which is all a region's rectangles must be.
QRegion partIn(const QRegion &region, const QRect &rect)
{
    QVarLengthArray<QRect, 16> parts;
    for (const QRect &part : region) {
        if (part.bottom() < rect.top())
            continue;
        if (part.top() > rect.bottom())
            break;
        if (const QRect in = part & rect; !in.isEmpty())
            parts.append(in);
    }
    QRegion result;
    result.setRects(parts.constData(), int(parts.size()));
    return result;
}

// The part of region inside rect when it is one rectangle, else an empty one.
QRect exposedRect(const QRegion &region, const QRect &rect)
{
    QRect bound;
    qint64 area = 0;
    for (const QRect &part : region) {
        const QRect in = part & rect;
        if (in.isEmpty())
            continue;
        bound |= in;
        area += qint64(in.width()) * in.height();
    }
    // The rectangles of a region do not overlap: as many pixels as the bound has fill it.
    return area == qint64(bound.width()) * bound.height() ? bound : QRect();
}

// The row's background; inRow lies inside it. Filled as one rectangle clipped to a frame's cells,
// the raster engine rasterizes the whole row, antialiased, and cuts every line of it against the
// clip; the cells' own rectangles on whole device pixels are plain fills of the same pixels. The
// parts of inRow inside a rectangle of covered are left out: what is painted there later
// writes every pixel of it whole.
void fillRow(QPainter &painter, const QRectF &row, const QRegion &inRow, const QColor &colour,
             const std::array<QRect, 2> &covered = {})
{
    if (!onWholePixels(painter)) {
        painter.fillRect(row, colour);
        return;
    }
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const QRect &part : inRow)
        if (!covered[0].contains(part) && !covered[1].contains(part))
            painter.fillRect(part, colour);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

// The line under the row, on the first line of pixels below it. Filled as an antialiased
// rectangle across the row, it cost about 18k instructions a painted row, while a frame of new
// prices seldom shows it: only the parts exposed are filled, on whole device pixels as plain
// rectangles, which cover the same pixels wholly as the antialiased fill does. Over the live-quotes
// benchmark's 176 frames 123M instructions came to 12M, a frame 1.68 -> 1.63 ms of processor time.
void paintBorder(QPainter &painter, const QRect &row, const QRegion &exposed, const QColor &colour)
{
    const QRect line(row.left(), row.top() + row.height(), row.width(), 1);
    if (!onWholePixels(painter)) {
        painter.fillRect(QRectF(line), colour);
        return;
    }
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (exposed.isEmpty()) {
        painter.fillRect(line, colour);
    } else {
        // The rectangles of a region run top to bottom: a frame's region holds a hundred or more.
        for (const QRect &part : exposed) {
            if (part.bottom() < line.top())
                continue;
            if (part.top() > line.top())
                break;
            const int left = std::max(part.left(), line.left());
            const int right = std::min(part.right(), line.right());
            if (left <= right)
                painter.fillRect(QRect(left, line.top(), right - left + 1, 1), colour);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

} // namespace

MarketWatchRowDelegate::MarketWatchRowDelegate(MarketWatchRowModel *model, QuoteFlashClock *clock, QObject *parent)
    : QStyledItemDelegate(parent), _model(model), _clock(clock)
{
}

bool MarketWatchRowDelegate::showsAdd(const SymbolModel &symbol) const
{
    return !symbol.isUsed && addAllowed;
}

double MarketWatchRowDelegate::rowHeight() const
{
    return std::round(kRowHeight * ScaleNum::scale(1.0));
}

double MarketWatchRowDelegate::headerHeight() const
{
    return std::round(kHeaderHeight * ScaleNum::scale(1.0));
}

double MarketWatchRowDelegate::expandedHeight() const
{
    return std::round(kExpandedHeight * ScaleNum::scale(1.0));
}

MarketWatchRowDelegate::Geometry MarketWatchRowDelegate::geometry(const QRectF &row, bool withDelete, bool withAdd,
                                                                  double scale, bool rtl)
{
    Geometry g;
    const double top = row.top();
    const double h = row.height();
    double start = row.left() + 15 * scale;
    double end = row.right() - 10 * scale;
    if (withDelete || withAdd)
        end -= 5 * scale;
    if (withAdd) {
        g.add = QRectF(end - 18 * scale, top + (h - 18 * scale) / 2, 18 * scale, 18 * scale);
        end -= 18 * scale;
    }
    if (withDelete) {
        g.remove = QRectF(end - 20 * scale, top + (h - 20 * scale) / 2, 20 * scale, 20 * scale);
        end -= 20 * scale;
    }
    g.icon = QRectF(start, top + (h - 20 * scale) / 2, 20 * scale, 20 * scale);
    start += 25 * scale;
    const double fixed = (6 + 48 + 6) * scale;
    const double flexUnit = std::max(0.0, end - start - fixed) / 9;
    g.name = QRectF(start, top + 3 * scale, 3 * flexUnit, h / 2 - 3 * scale);
    g.change = QRectF(start, top + h / 2, 3 * flexUnit, h / 2 - 4 * scale);
    start += 3 * flexUnit + 6 * scale;
    g.sparkline = QRectF(start, top + (h - 22 * scale) / 2, 48 * scale, 22 * scale);
    start += 54 * scale;
    g.bid = QRectF(start, top + 4 * scale, 3 * flexUnit, h - 8 * scale);
    start += 3 * flexUnit;
    g.ask = QRectF(start, top + 4 * scale, 3 * flexUnit, h - 8 * scale);
    if (rtl) {
        for (QRectF *r : {&g.icon, &g.name, &g.change, &g.sparkline, &g.bid, &g.ask, &g.remove, &g.add})
            if (!r->isNull())
                *r = mirrored(*r, row, true);
    }
    return g;
}

QRegion MarketWatchRowDelegate::partsRegion(const QRect &rect, const SymbolModel &symbol, quint8 parts,
                                            Qt::LayoutDirection direction) const
{
    if (parts == MarketWatchRowModel::WholeRow)
        return rect;
    const double s = ScaleNum::scale(1.0);
    const Geometry g = geometry(QRectF(rect), showsDelete(), showsAdd(symbol), s, direction == Qt::RightToLeft);
    QRegion region;
    if (parts & MarketWatchRowModel::BidPart)
        region += cellReach(g.bid);
    if (parts & MarketWatchRowModel::AskPart)
        region += cellReach(g.ask);
    // The change without the margin of a drawn shape: a new change leaves the name above it alone.
    if (parts & (MarketWatchRowModel::ChangePart | ChangeTextPart))
        region += cellReach(g.change);
    if (parts & MarketWatchRowModel::ChangePart)
        region += reach(g.sparkline, s);
    if (parts & MarketWatchRowModel::SparklinePart)
        region += reach(g.sparkline, s);
    return region & rect;
}

QColor MarketWatchRowDelegate::trendColor(PriceType trend) const
{
    return trendColor(SkinService::instance().currentTheme().marketWatch, trend);
}

QColor MarketWatchRowDelegate::trendColor(const RavlenMarketWatchTheme &mw, PriceType trend)
{
    return qc(trend == PriceType::up ? mw.upColor : trend == PriceType::down ? mw.downColor : mw.flatColor);
}

bool MarketWatchRowDelegate::showsTrendOf(int row, const SymbolModel &symbol, PriceType trend) const
{
    if (row < 0 || std::size_t(row) >= _sparklines.size())
        return false;
    const SparklineShown &shown = _sparklines[std::size_t(row)];
    return shown.symbol == &symbol && shown.colour == trendColor(trend).rgba();
}

QSize MarketWatchRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option);
    // The list stretches every row to its width; a row never asks for more.
    const int width = 1;
    if (index.data(MarketWatchRowModel::IsSectionRole).toBool())
        return QSize(width, int(headerHeight()));
    if (!editMode && index.data(MarketWatchRowModel::IsExpandedRole).toBool())
        return QSize(width, int(expandedHeight()));
    return QSize(width, int(rowHeight()));
}

void MarketWatchRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The list paints every row inside the bounding rectangle of what a frame repaints; most of
    // them, the section headers among them, lie between its cells and would be clipped away.
    if (!exposed.isEmpty() && !exposed.intersects(option.rect))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(MarketWatchRowModel::IsSectionRole).toBool()) {
        paintHeader(*painter, option, index);
    } else if (const SymbolModel *symbol = _model->symbolAt(index.row())) {
        if (!editMode && symbol->isExpanded)
            painter->fillRect(option.rect, qc(SkinService::instance().currentTheme().marketWatch.rowBg));
        else
            paintSymbol(*painter, option, index.row(), *symbol);
    }
    painter->restore();
}

void MarketWatchRowDelegate::paintHeader(QPainter &painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const double s = ScaleNum::scale(1.0);
    const QRectF r(option.rect);
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter.fillRect(r, qc(hovered ? theme.hoverColor : theme.scaffoldBg));
    painter.fillRect(QRectF(r.left(), r.bottom(), r.width(), 1), qc(theme.dividerColor));
    const auto *section = _model->sectionAt(index.row());
    QString title = section ? section->title() : QString();
    // The plain group list speaks of "FX" where its key says "Forex".
    if (section && !dynamic_cast<const TradeListModelSymGroup *>(section)
        && !dynamic_cast<const TradeListModelMT *>(section))
        title.replace(QStringLiteral("Forex"), QStringLiteral("FX"));
    title = mds::groupDisplayNameOf(title);
    QFont font = painter.font();
    font.setPixelSize(int(std::round(13 * s)));
    painter.setFont(font);
    painter.setPen(qc(theme.marketWatch.rowText));
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRectF text = r.adjusted(14 * s, 0, -(14 + 26) * s, 0);
    // The start side named absolutely: a painter of a right-to-left list would flip it back.
    ShapedTextCache::draw(painter, mirrored(text, r, rtl),
                          int(Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft)),
                          elided(font, title, text.width()));
    // The open or closed arrow, drawn as the image's chevron in the header icon colour.
    const QRectF arrow = mirrored(QRectF(r.right() - (14 + 22) * s, r.center().y() - 11 * s, 22 * s, 22 * s), r, rtl);
    QPainterPath chevron;
    const double cx = arrow.center().x(), cy = arrow.center().y(), d = 4 * s;
    if (section && section->isExpanded) {
        chevron.moveTo(cx - d, cy + d / 2);
        chevron.lineTo(cx, cy - d / 2);
        chevron.lineTo(cx + d, cy + d / 2);
    } else {
        chevron.moveTo(cx - d, cy - d / 2);
        chevron.lineTo(cx, cy + d / 2);
        chevron.lineTo(cx + d, cy - d / 2);
    }
    painter.setPen(QPen(qc(theme.tokens[ThemeColor::sectionHeaderIcon]), 1.5 * s));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
}

void MarketWatchRowDelegate::paintSymbol(QPainter &painter, const QStyleOptionViewItem &option, int row,
                                         const SymbolModel &symbol) const
{
    ++_painted;
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const RavlenMarketWatchTheme &mw = theme.marketWatch;
    const double s = ScaleNum::scale(1.0);
    const QRectF r(option.rect);
    const bool hovered = option.state & QStyle::State_MouseOver;
    // A frame of new prices repaints only the cells that changed; the rest of the row is
    // clipped away, so it need not be drawn.
    const QRegion inRow = exposed.isEmpty() ? QRegion(option.rect) : partIn(exposed, option.rect);
    const bool rtl = option.direction == Qt::RightToLeft;
    const Geometry g = geometry(r, showsDelete(), showsAdd(symbol), s, rtl);
    const MarketWatchRowModel::Shown &shown = _model->shown(row);
    const auto shows = [&inRow, s](const QRectF &part) { return !part.isNull() && inRow.intersects(reach(part, s)); };
    // A part that draws only inside its box: a frame that repaints its neighbour leaves it alone.
    const auto showsBox = [&inRow](const QRectF &box) { return !box.isNull() && inRow.intersects(cellReach(box)); };

    // A flashing price cell composes its flash over the row's colour itself and writes its pixels
    // whole, so the row is not filled under it first. The ask cell is painted after the bid and
    // may share a column of pixels with it, which the bid's flash already painted over.
    const QColor rowColour = qc(hovered ? mw.rowHoverBg : mw.rowBg);
    const QuoteCellStyle style = QuoteCellStyle::fromTheme(theme);
    const qint64 now = _clock ? _clock->nowMs() : 0;
    const bool animate = _clock && _clock->animationsEnabled();
    const bool bidShown = showsBox(g.bid);
    const bool askShown = showsBox(g.ask);
    const QuoteCellGround bidGround{rowColour, {}};
    const bool bidFlashes = bidShown && shown.bidFlash.opacity(now, style.flashOpacity, animate) > 0;
    const QRect bidCovers =
        bidFlashes ? quoteCellCovers(painter, g.bid, shown.bidFlash, now, style, animate, bidGround) : QRect();
    // A bid flash blended onto the row rather than composed needs the row filled under it, the
    // column it may share with the ask included: then the ask blends as well.
    const bool bidBlends = bidFlashes && bidCovers.isEmpty();
    const QuoteCellGround askGround{bidBlends ? QColor() : rowColour, bidFlashes ? cellReach(g.bid) : QRect()};
    const QRect askCovers =
        askShown ? quoteCellCovers(painter, g.ask, shown.askFlash, now, style, animate, askGround) : QRect();
    // The two cells side by side at the same height cover the rectangle of both.
    std::array<QRect, 2> covered{bidCovers, askCovers};
    if (!bidCovers.isEmpty() && !askCovers.isEmpty() && bidCovers.top() == askCovers.top()
        && bidCovers.bottom() == askCovers.bottom() && bidCovers.left() <= askCovers.right() + 1
        && askCovers.left() <= bidCovers.right() + 1)
        covered = {bidCovers.united(askCovers), QRect()};
    fillRow(painter, r, inRow, rowColour, covered);
    paintBorder(painter, option.rect, exposed, qc(mw.rowBorder));

    // Icon: the cached image of a single icon when the shared cache already holds it, else the
    // asset-class dot the icon widget falls back to. Both stay inside the icon's box, so a frame
    // of a new change beside it (whose margin reaches the box's) leaves it alone.
    if (!g.icon.isNull() && inRow.intersects(g.icon.toAlignedRect())) {
        const std::optional<QImage> image =
            symbol.symbolImage.isSingleIcon && !symbol.symbolImage.firstIconUrl.isEmpty()
                ? ImageCache::instance().network(symbol.symbolImage.firstIconUrl)
                : std::nullopt;
        if (image && !image->isNull()) {
            QPainterPath clip;
            clip.addEllipse(g.icon);
            painter.save();
            painter.setClipPath(clip);
            painter.drawImage(g.icon, *image);
            painter.restore();
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(MarketWatchSymbolIcon::assetColor(symbol, mw));
            const double d = 8 * s;
            painter.drawEllipse(QRectF(g.icon.center().x() - d / 2, g.icon.center().y() - d / 2, d, d));
        }
    }

    // The trend as the row's last frame took it, like the change text it colours: the live one
    // may be ahead of it until the next frame.
    const QColor trendColor = MarketWatchRowDelegate::trendColor(mw, shown.trend);

    // A frame of new prices seldom shows the name: its font and pen are set only for a paint that
    // draws it, and the change's only for one that draws the change.
    const bool nameShown = showsBox(g.name);
    const bool changeShown = showsBox(g.change);
    QFont font;
    if (nameShown || changeShown) {
        font = painter.font();
        font.setPixelSize(int(std::round(12 * s)));
        font.setWeight(QFont::Medium);
    }
    // The start side named absolutely: a painter of a right-to-left list would flip it back.
    const Qt::Alignment start = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    if (nameShown) {
        painter.setFont(font);
        painter.setPen(qc(mw.rowText));
        ShapedTextCache::draw(painter, g.name, int(start),
                              elided(font, mds::displayNameOf(symbol.symbolName), g.name.width()));
    }
    if (changeShown) {
        QFont small = font;
        small.setPixelSize(int(std::round(10 * s)));
        painter.setFont(small);
        painter.setPen(trendColor);
        // A change reads "+0.02%" in every language: laid out as a right-to-left paragraph its
        // sign would move behind the figures ("0.02%+"). Left to right and placed at the start
        // side by absolute alignment.
        const Qt::LayoutDirection direction = painter.layoutDirection();
        painter.setLayoutDirection(Qt::LeftToRight);
        ShapedTextCache::draw(painter, g.change, int(start), shown.changeText);
        painter.setLayoutDirection(direction);
    }

    if (shows(g.sparkline)) {
        if (sparklinePainter)
            sparklinePainter(painter, g.sparkline, symbol, trendColor);
        // What the box shows now: this colour when all of it was painted, or when the part
        // painted joins the rest in the colour it had already; else not known.
        if (std::size_t(row) >= _sparklines.size())
            _sparklines.resize(std::max(std::size_t(row) + 1, std::size_t(_model->rowCount())));
        SparklineShown &kept = _sparklines[std::size_t(row)];
        const SparklineShown now{&symbol, trendColor.rgba()};
        const bool same = kept.symbol == now.symbol && kept.colour == now.colour;
        kept = same || (QRegion(reach(g.sparkline, s)) - inRow).isEmpty() ? now : SparklineShown{};
    }

    // The cells draw inside their boxes. Where the part of them a frame repaints is one rectangle
    // of whole device pixels, they are clipped to it: the same pixels, but the raster engine then
    // copies, blends and draws their texts straight, rather than cutting each line of each against
    // the frame's many cells: with the composed flashes, the cells' 650M instructions over the
    // live-quotes benchmark's 176 frames came to 472M plus 59M for the clip.
    const QRect cells = exposedRect(inRow, cellReach(g.bid).united(cellReach(g.ask)));
    const bool clipped = (bidShown || askShown) && !cells.isEmpty() && onWholePixels(painter);
    if (clipped) {
        painter.save();
        painter.setClipRect(cells, Qt::IntersectClip);
    }
    if (bidShown)
        paintQuoteCell(painter, g.bid, shown.bidText, shown.bidFlash, now, style, animate, 12 * s, bidGround);
    if (askShown)
        paintQuoteCell(painter, g.ask, shown.askText, shown.askFlash, now, style, animate, 12 * s, askGround);
    if (clipped)
        painter.restore();

    // A skin without the accent tint draws the controls in its icon colour.
    const QColor accent = qc(theme.tokens[ThemeColor::iconAccentTint]);
    const QColor controlTint = accent.alpha() == 0 ? qc(theme.iconColor) : accent;
    if (shows(g.remove)) {
        const QColor tint = controlTint;
        if (symbol.isRemoving()) {
            painter.setPen(QPen(tint, 2 * s));
            painter.setBrush(Qt::NoBrush);
            painter.drawArc(g.remove.adjusted(2 * s, 2 * s, -2 * s, -2 * s), 90 * 16, 270 * 16);
        } else {
            // The bin: a lid and a body.
            painter.setPen(QPen(tint, 1.5 * s));
            painter.setBrush(Qt::NoBrush);
            const QRectF b = g.remove.adjusted(5 * s, 6 * s, -5 * s, -3 * s);
            painter.drawLine(QPointF(g.remove.left() + 3 * s, b.top()), QPointF(g.remove.right() - 3 * s, b.top()));
            painter.drawRoundedRect(b, 1.5 * s, 1.5 * s);
        }
    }
    if (shows(g.add)) {
        painter.setPen(QPen(controlTint, 1.5 * s));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(g.add.adjusted(1 * s, 1 * s, -1 * s, -1 * s));
        const QPointF c = g.add.center();
        painter.drawLine(QPointF(c.x() - 4 * s, c.y()), QPointF(c.x() + 4 * s, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 4 * s), QPointF(c.x(), c.y() + 4 * s));
    }
}
