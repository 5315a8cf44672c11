#include "business/market_watch_controls/shaped_text_cache.h"

#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

struct LayoutKey
{
    QString text;
    quint64 font;  // fontNumber()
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

struct FontFigures;
std::vector<std::unique_ptr<FontFigures>> &figureFonts();

QCache<LayoutKey, Shaped> &layouts()
{
    static QCache<LayoutKey, Shaped> cache(ShapedTextCache::kMaxLayouts);
    static const bool watching = [] {
        // A font added to or removed from the database can change what a font resolves to.
        if (qGuiApp)
            QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] {
                cache.clear();
                figureFonts().clear();
            });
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

// The characters price and change texts are written with.
constexpr char16_t kFigureChars[] = u"0123456789.,+-%";
constexpr int kFigureCount = int(std::size(kFigureChars)) - 1;
constexpr int kMaxFigureText = 64;
constexpr std::size_t kMaxFigureFonts = 16;

// A font's glyphs for the figure characters, each shaped alone, usable only once this font's
// shaping has been shown to be context-free over them: every pair, and a text holding every run
// of three, shape to the glyphs and advances of their characters side by side (no kerning,
// ligatures, alternates or offsets), on one line of the same height. A text of figures is then
// drawn from these glyphs without being shaped, which is most of what a new price cost.
struct FontFigures
{
    QFont font;
    int dpiX = 0;
    int dpiY = 0;
    bool usable = false;
    QRawFont raw;
    std::array<qint8, 128> index{};  // character -> figure, -1 for the others
    std::array<quint32, kFigureCount> glyph{};
    // In 1/64 px, the unit the layout adds advances in, so sums are exact.
    std::array<int, kFigureCount> advance{};
    // How far the natural width of a line ending in the figure reaches past its advance.
    std::array<int, kFigureCount> overhang{};
    int ascent = 0;
    double height = 0;
    // Handed each composed text's glyphs and places in turn, so a draw allocates nothing.
    QGlyphRun run;
};

std::vector<std::unique_ptr<FontFigures>> &figureFonts()
{
    static std::vector<std::unique_ptr<FontFigures>> fonts;
    return fonts;
}

struct Composed
{
    int count = 0;
    int advance = 0;       // 1/64 px
    int naturalWidth = 0;  // 1/64 px
    std::array<quint32, kMaxFigureText> glyphs;
    std::array<int, kMaxFigureText> x;  // 1/64 px from the line's start
};

// Whether text is written in figures alone and short enough to be composed: the only texts for
// which a font's figures are looked up, and proved on first use.
bool figuresOnly(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaxFigureText)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u',' || u == u'+' || u == u'-' || u == u'%'))
            return false;
    }
    return true;
}

bool compose(const FontFigures &figures, const QString &text, Composed &out)
{
    const qsizetype n = text.size();
    if (n == 0 || n > kMaxFigureText)
        return false;
    int x = 0;
    int last = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 128 || figures.index[u] < 0)
            return false;
        last = figures.index[u];
        out.glyphs[std::size_t(i)] = figures.glyph[std::size_t(last)];
        out.x[std::size_t(i)] = x;
        x += figures.advance[std::size_t(last)];
    }
    out.count = int(n);
    out.advance = x;
    out.naturalWidth = x + figures.overhang[std::size_t(last)];
    return true;
}

// What laying out a text as the kept layouts do gives: its glyphs from the line's runs.
struct Shaping
{
    bool oneFont = false;
    QRawFont raw;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    double advance = 0;
    double naturalWidth = 0;
    double height = 0;
};

Shaping shapingOf(const QString &text, const QFont &font)
{
    const std::unique_ptr<Shaped> shaped = shape(text, font, Qt::LeftToRight);
    Shaping s;
    s.advance = shaped->advance;
    s.naturalWidth = shaped->naturalWidth;
    s.height = shaped->height;
    if (shaped->layout.lineCount() != 1)
        return s;
    const QList<QGlyphRun> runs = shaped->layout.lineAt(0).glyphRuns();
    if (runs.isEmpty())
        return s;
    s.oneFont = true;
    s.raw = runs.front().rawFont();
    for (const QGlyphRun &run : runs) {
        if (run.rawFont() != s.raw || run.overline() || run.underline() || run.strikeOut())
            s.oneFont = false;
        s.glyphs += run.glyphIndexes();
        s.positions += run.positions();
    }
    return s;
}

bool in64ths(double v, int *out)
{
    const double scaled = v * 64;
    if (!(std::abs(scaled) < double(1 << 30)) || scaled != std::floor(scaled))
        return false;
    *out = int(scaled);
    return true;
}

// Every text over k symbols of which each run of three symbols occurs once (de Bruijn).
QString everyRunOfThree()
{
    const int k = kFigureCount;
    std::vector<int> a(std::size_t(k) * 3 + 1, 0);
    QString out;
    const auto db = [&](auto &&self, int t, int p) -> void {
        if (t > 3) {
            if (3 % p == 0)
                for (int j = 1; j <= p; ++j)
                    out += QChar(kFigureChars[a[std::size_t(j)]]);
            return;
        }
        a[std::size_t(t)] = a[std::size_t(t - p)];
        self(self, t + 1, p);
        for (int j = a[std::size_t(t - p)] + 1; j < k; ++j) {
            a[std::size_t(t)] = j;
            self(self, t + 1, t);
        }
    };
    db(db, 1, 1);
    out += out.left(2);  // the runs that wrap around
    return out;
}

// Whether the text's own shaping gives exactly what composing its figures gives.
bool composesAsShaped(const FontFigures &figures, const QString &text)
{
    const Shaping s = shapingOf(text, figures.font);
    Composed c;
    if (!s.oneFont || s.raw != figures.raw || !compose(figures, text, c) || s.glyphs.size() != c.count
        || s.positions.size() != c.count || s.height != figures.height || s.advance != c.advance / 64.0
        || s.naturalWidth != c.naturalWidth / 64.0)
        return false;
    for (int i = 0; i < c.count; ++i) {
        if (s.glyphs[i] != c.glyphs[std::size_t(i)]
            || s.positions[i] != QPointF(c.x[std::size_t(i)] / 64.0, figures.ascent / 64.0))
            return false;
    }
    return true;
}

std::unique_ptr<FontFigures> proveFigures(const QFont &font, int dpiX, int dpiY)
{
    auto figures = std::make_unique<FontFigures>();
    figures->font = font;
    figures->dpiX = dpiX;
    figures->dpiY = dpiY;
    figures->index.fill(-1);
    if (font.letterSpacing() != 0 || font.wordSpacing() != 0 || font.capitalization() != QFont::MixedCase)
        return figures;
    for (int k = 0; k < kFigureCount; ++k) {
        const Shaping s = shapingOf(QString(QChar(kFigureChars[k])), font);
        int ascent = 0;
        int advance = 0;
        int naturalWidth = 0;
        if (!s.oneFont || s.glyphs.size() != 1 || s.positions.size() != 1 || s.positions[0].x() != 0
            || !in64ths(s.positions[0].y(), &ascent) || !in64ths(s.advance, &advance)
            || !in64ths(s.naturalWidth, &naturalWidth))
            return figures;
        if (k == 0) {
            figures->raw = s.raw;
            figures->ascent = ascent;
            figures->height = s.height;
        } else if (s.raw != figures->raw || ascent != figures->ascent || s.height != figures->height) {
            return figures;
        }
        figures->index[kFigureChars[k]] = qint8(k);
        figures->glyph[std::size_t(k)] = s.glyphs[0];
        figures->advance[std::size_t(k)] = advance;
        figures->overhang[std::size_t(k)] = naturalWidth - advance;
    }
    for (int a = 0; a < kFigureCount; ++a) {
        for (int b = 0; b < kFigureCount; ++b) {
            if (!composesAsShaped(*figures, QString(QChar(kFigureChars[a])) + QChar(kFigureChars[b])))
                return figures;
        }
    }
    // In windows a drawn text may be as long as, overlapping so that each run of three is in one.
    const QString runs = everyRunOfThree();
    for (qsizetype from = 0; from + 2 < runs.size(); from += kMaxFigureText - 2) {
        if (!composesAsShaped(*figures, runs.mid(from, kMaxFigureText)))
            return figures;
    }
    figures->run.setRawFont(figures->raw);
    figures->usable = true;
    return figures;
}

// The figures of the painter's font, proved on first use; null when texts must be shaped.
FontFigures *figuresFor(QPainter &painter)
{
    // An automatic direction lays a text without strong characters, as figures are, out left
    // to right.
    if (!cacheEnabled || !painter.isActive() || painter.layoutDirection() == Qt::RightToLeft
        || painter.backgroundMode() == Qt::OpaqueMode)
        return nullptr;
    QPaintDevice *device = painter.device();
    const QPaintEngine *engine = painter.paintEngine();
    const QFont &font = painter.font();
    if (!device || !engine || engine->type() != QPaintEngine::Raster || font.underline() || font.overline()
        || font.strikeOut())
        return nullptr;
    layouts();  // so that a font database change also drops the figures
    const int dpiX = device->logicalDpiX();
    const int dpiY = device->logicalDpiY();
    std::vector<std::unique_ptr<FontFigures>> &fonts = figureFonts();
    // A handful of fonts: comparing them is far cheaper than hashing one.
    for (const std::unique_ptr<FontFigures> &f : fonts) {
        if (f->dpiX == dpiX && f->dpiY == dpiY && f->font == font)
            return f->usable ? f.get() : nullptr;
    }
    if (fonts.size() >= kMaxFigureFonts)
        fonts.erase(fonts.begin());
    fonts.push_back(proveFigures(font, dpiX, dpiY));
    return fonts.back()->usable ? fonts.back().get() : nullptr;
}

bool onGrid(double v)
{
    const double scaled = v * 64;
    return std::abs(v) < double(1 << 20) && scaled == std::floor(scaled);
}

// Glyph places are computed from the line's position in 1/64 px; they come out the same bits as
// the layout's only while every term is exact, which holds for a translation and scale on that
// grid. Larger glyphs are drawn as paths by a different route, so they are left to the layout.
bool drawsLikeTheLayout(QPainter &painter, const FontFigures &figures)
{
    const QTransform &t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || !(t.m11() > 0) || !(t.m22() > 0) || !onGrid(t.m11()) || !onGrid(t.m22())
        || !onGrid(t.dx()) || !onGrid(t.dy()))
        return false;
    static const double maxCachedGlyph = [] {
        const int env = qEnvironmentVariableIntValue("QT_MAX_CACHED_GLYPH_SIZE");
        return 0.9 * (env > 0 ? env : 64);
    }();
    const double pixelSize = figures.raw.pixelSize();
    return pixelSize * pixelSize * t.m11() * t.m22() < maxCachedGlyph * maxCachedGlyph;
}

// A number per font layouts are kept for, so that a lookup hashes a number instead of a font:
// a handful of fonts are compared, each once, and a font forgotten comes back under a new
// number while its old layouts age out of the cache.
quint64 fontNumber(const QFont &font)
{
    struct Numbered
    {
        QFont font;
        quint64 number;
    };
    static std::vector<Numbered> fonts;
    static quint64 last = 0;
    for (const Numbered &n : fonts) {
        if (n.font == font)
            return n.number;
    }
    if (fonts.size() >= 32)
        fonts.erase(fonts.begin());
    fonts.push_back({font, ++last});
    return last;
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
    LayoutKey key{text, fontNumber(font), device->logicalDpiX(), device->logicalDpiY(), direction == Qt::RightToLeft};
    if (Shaped *shaped = cache.object(key))
        return shaped;
    std::unique_ptr<Shaped> made = shape(text, font, direction);
    Shaped *shaped = made.get();
    cache.insert(std::move(key), made.release());
    return shaped;
}

// Where a line goes, by the same rules and arithmetic as drawText's, then drawn at its top left.
template <typename DrawLine>
void placeLine(QPainter &painter, const QRectF &rect, int flags, double height, double naturalWidth, double advance,
               DrawLine &&drawLine)
{
    int tf = flags;
    if (!(tf & Qt::AlignHorizontal_Mask))
        tf |= Qt::AlignLeft;
    if (!(tf & Qt::AlignAbsolute) && (tf & (Qt::AlignLeft | Qt::AlignRight))
        && painter.layoutDirection() == Qt::RightToLeft)
        tf ^= Qt::AlignLeft | Qt::AlignRight;

    double yoff = 0;
    if (tf & Qt::AlignBottom)
        yoff = rect.height() - height;
    else if (tf & Qt::AlignVCenter)
        yoff = (rect.height() - height) / 2;
    double xoff = 0;
    if (tf & Qt::AlignRight)
        xoff = rect.width() - naturalWidth;
    else if (tf & Qt::AlignHCenter)
        xoff = (rect.width() - naturalWidth) / 2;
    const QRectF bounds(rect.x() + xoff, rect.y() + yoff, naturalWidth, height);
    const bool clip = !rect.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    xoff = 0;
    if (tf & Qt::AlignRight)
        xoff = rect.width() - advance;
    else if (tf & Qt::AlignHCenter)
        xoff = (rect.width() - advance) / 2;
    drawLine(QPointF(rect.x() + xoff, rect.y() + yoff));
    if (clip)
        painter.restore();
}

void drawFigures(QPainter &painter, const QRectF &rect, int flags, FontFigures &figures,
                 const Composed &composed)
{
    placeLine(painter, rect, flags, figures.height, composed.naturalWidth / 64.0, composed.advance / 64.0,
              [&](const QPointF &at) {
                  // As QTextLine::draw: the line's start and baseline truncated to 1/64 px, each glyph
                  // at its sum of advances from there.
                  const int x0 = int(at.x() * 64);
                  const int baseline = int(at.y() * 64) + figures.ascent;
                  thread_local std::array<QPointF, kMaxFigureText> positions;
                  for (int i = 0; i < composed.count; ++i)
                      positions[std::size_t(i)] = QPointF((x0 + composed.x[std::size_t(i)]) / 64.0, baseline / 64.0);
                  figures.run.setRawData(composed.glyphs.data(), positions.data(), composed.count);
                  painter.drawGlyphRun(QPointF(0, 0), figures.run);
              });
}

} // namespace

double ShapedTextCache::advance(QPainter &painter, const QString &text)
{
    if (const FontFigures *figures = figuresOnly(text) ? figuresFor(painter) : nullptr) {
        Composed composed;
        if (compose(*figures, text, composed))
            return composed.advance / 64.0;
    }
    if (const Shaped *shaped = keptFor(painter, text))
        return shaped->advance;
    return QFontMetricsF(painter.font()).horizontalAdvance(text);
}

void ShapedTextCache::draw(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen)
        return;
    if (flags & ~kHandledFlags) {
        painter.drawText(rect, flags, text);
        return;
    }
    constexpr double kNear = 1 << 19;
    if (std::abs(rect.x()) + std::abs(rect.width()) < kNear && std::abs(rect.y()) + std::abs(rect.height()) < kNear) {
        FontFigures *figures = figuresOnly(text) ? figuresFor(painter) : nullptr;
        if (figures && drawsLikeTheLayout(painter, *figures)) {
            thread_local Composed composed;
            if (compose(*figures, text, composed)) {
                drawFigures(painter, rect, flags, *figures, composed);
                return;
            }
        }
    }
    Shaped *shaped = keptFor(painter, text);
    if (!shaped) {
        painter.drawText(rect, flags, text);
        return;
    }
    placeLine(painter, rect, flags, shaped->height, shaped->naturalWidth, shaped->advance,
              [&](const QPointF &at) { shaped->layout.lineAt(0).draw(&painter, at); });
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
    figureFonts().clear();
}

bool ShapedTextCache::drawsFigures(QPainter &painter)
{
    return figuresFor(painter) != nullptr;
}
