#include "business/market_watch_controls/shaped_text_cache.h"

#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <memory>

namespace {

struct LayoutKey
{
    QString text;
    QFont font;
    int dpiX;
    int dpiY;
    bool rightToLeft;
    bool operator==(const LayoutKey &) const = default;
};

size_t qHash(const LayoutKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.text, k.font, k.dpiX, k.dpiY, k.rightToLeft);
}

// One laid out line and the two widths drawText places it by.
struct Shaped
{
    Shaped(const QString &text, const QFont &font) : layout(text, font) {}
    QTextLayout layout;
    double height = 0;
    double naturalWidth = 0;
    double advance = 0;
};

QCache<LayoutKey, Shaped> &layouts()
{
    static QCache<LayoutKey, Shaped> cache(ShapedTextCache::kMaxLayouts);
    static const bool watching = [] {
        // A font added to or removed from the database can change what a font resolves to.
        if (qGuiApp)
            QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { cache.clear(); });
        return true;
    }();
    Q_UNUSED(watching);
    return cache;
}

bool cacheEnabled = true;

// Qt::AlignBaseline shares its bit with Qt::TextSingleLine, so the flags are named one by one.
constexpr int kHandledFlags = int(Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignAbsolute | Qt::AlignTop
                                  | Qt::AlignBottom | Qt::AlignVCenter)
                            | Qt::TextSingleLine;

// Texts drawText would break into lines, expand, split into length variants or pad.
bool plainSingleLine(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x9c || u == QChar::LineSeparator || u == QChar::ParagraphSeparator)
            return false;
    }
    return !text.back().isSpace();
}

std::unique_ptr<Shaped> shape(const QString &text, const QFont &font, Qt::LayoutDirection direction)
{
    auto shaped = std::make_unique<Shaped>(text, font);
    QTextLayout &layout = shaped->layout;
    QTextOption option;
    option.setTextDirection(direction);
    // Alignment is applied when placing the line, as drawText does, not by the layout.
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    // Without it the glyphs are dropped at the end of the layout and shaped again per draw.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    shaped->height = line.ascent() + line.descent();
    shaped->naturalWidth = line.naturalTextWidth();
    shaped->advance = line.horizontalAdvance();
    return shaped;
}

// The kept layout of text in the painter's font and direction; null where drawText must draw it.
Shaped *keptFor(QPainter &painter, const QString &text)
{
    if (!cacheEnabled || text.isEmpty() || !painter.isActive())
        return nullptr;
    const QFont &font = painter.font();
    QPaintDevice *device = painter.device();
    const QPaintEngine *engine = painter.paintEngine();
    if (!device || !engine || engine->type() != QPaintEngine::Raster || font.underline() || font.overline()
        || font.strikeOut() || !plainSingleLine(text))
        return nullptr;
    const Qt::LayoutDirection direction = painter.layoutDirection();
    QCache<LayoutKey, Shaped> &cache = layouts();
    LayoutKey key{text, font, device->logicalDpiX(), device->logicalDpiY(), direction == Qt::RightToLeft};
    if (Shaped *shaped = cache.object(key))
        return shaped;
    std::unique_ptr<Shaped> made = shape(text, font, direction);
    Shaped *shaped = made.get();
    cache.insert(std::move(key), made.release());
    return shaped;
}

} // namespace

double ShapedTextCache::advance(QPainter &painter, const QString &text)
{
    if (const Shaped *shaped = keptFor(painter, text))
        return shaped->advance;
    return QFontMetricsF(painter.font()).horizontalAdvance(text);
}

void ShapedTextCache::draw(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen)
        return;
    Shaped *shaped = (flags & ~kHandledFlags) ? nullptr : keptFor(painter, text);
    if (!shaped) {
        painter.drawText(rect, flags, text);
        return;
    }
    // Where the line goes, by the same rules and arithmetic as drawText's.
    int tf = flags;
    if (!(tf & Qt::AlignHorizontal_Mask))
        tf |= Qt::AlignLeft;
    if (!(tf & Qt::AlignAbsolute) && (tf & (Qt::AlignLeft | Qt::AlignRight))
        && painter.layoutDirection() == Qt::RightToLeft)
        tf ^= Qt::AlignLeft | Qt::AlignRight;

    double yoff = 0;
    if (tf & Qt::AlignBottom)
        yoff = rect.height() - shaped->height;
    else if (tf & Qt::AlignVCenter)
        yoff = (rect.height() - shaped->height) / 2;
    double xoff = 0;
    if (tf & Qt::AlignRight)
        xoff = rect.width() - shaped->naturalWidth;
    else if (tf & Qt::AlignHCenter)
        xoff = (rect.width() - shaped->naturalWidth) / 2;
    const QRectF bounds(rect.x() + xoff, rect.y() + yoff, shaped->naturalWidth, shaped->height);
    const bool clip = !rect.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    xoff = 0;
    if (tf & Qt::AlignRight)
        xoff = rect.width() - shaped->advance;
    else if (tf & Qt::AlignHCenter)
        xoff = (rect.width() - shaped->advance) / 2;
    shaped->layout.lineAt(0).draw(&painter, QPointF(rect.x() + xoff, rect.y() + yoff));
    if (clip)
        painter.restore();
}

void ShapedTextCache::setEnabled(bool enabled)
{
    cacheEnabled = enabled;
}

int ShapedTextCache::size()
{
    return int(layouts().size());
}

void ShapedTextCache::clear()
{
    layouts().clear();
}
