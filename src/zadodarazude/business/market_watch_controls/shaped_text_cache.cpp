#include "business/market_watch_controls/shaped_text_cache.h"

#include <QCache>
#include <QFont>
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

constexpr int kHandledFlags = int(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask | Qt::TextSingleLine)
                            & ~int(Qt::AlignJustify | Qt::AlignBaseline);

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

} // namespace

void ShapedTextCache::draw(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen || !painter.isActive())
        return;
    const QFont &font = painter.font();
    QPaintDevice *device = painter.device();
    const QPaintEngine *engine = painter.paintEngine();
    if (!cacheEnabled || (flags & ~kHandledFlags) || !device || !engine || engine->type() != QPaintEngine::Raster
        || font.underline() || font.overline() || font.strikeOut() || !plainSingleLine(text)) {
        painter.drawText(rect, flags, text);
        return;
    }
    const Qt::LayoutDirection direction = painter.layoutDirection();
    // Where the line goes, by the same rules and arithmetic as drawText's.
    int tf = flags;
    if (!(tf & Qt::AlignHorizontal_Mask))
        tf |= Qt::AlignLeft;
    if (!(tf & Qt::AlignAbsolute) && (tf & (Qt::AlignLeft | Qt::AlignRight)) && direction == Qt::RightToLeft)
        tf ^= Qt::AlignLeft | Qt::AlignRight;

    QCache<LayoutKey, Shaped> &cache = layouts();
    LayoutKey key{text, font, device->logicalDpiX(), device->logicalDpiY(), direction == Qt::RightToLeft};
    Shaped *shaped = cache.object(key);
    if (!shaped) {
        std::unique_ptr<Shaped> made = shape(text, font, direction);
        shaped = made.get();
        cache.insert(std::move(key), made.release());
    }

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
