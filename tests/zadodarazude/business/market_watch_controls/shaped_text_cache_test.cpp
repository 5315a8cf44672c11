#include "business/market_watch_controls/shaped_text_cache.h"
#include "themes/font_faces.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

const QString kTexts[] = {
    QStringLiteral("1.23456"),
    QStringLiteral("35791.2"),
    QStringLiteral("0.000012"),
    QStringLiteral("+0.35%"),
    QStringLiteral("-12.50%"),
    QStringLiteral("EUR/USD"),
    QStringLiteral("Gold Spot London Fixing Afternoon"),
    QStringLiteral("A  B"),
    QStringLiteral(" lead"),
    QStringLiteral("x"),
    QStringLiteral("Ünïcödé ﬁne…"),
    QStringLiteral("دولار أمريكي 1.25"),
    QStringLiteral("黄金现货 XAU"),
    // Left to drawText itself: a trailing space, a line break, a tab.
    QStringLiteral("trail "),
    QStringLiteral("two\nlines"),
    QStringLiteral("tab\there"),
};

// Whole and fractional places, one too narrow and too short for its text (drawText clips it).
const QRectF kRects[] = {
    QRectF(3, 2, 150, 20),
    QRectF(10.5, 4.25, 120.3, 16.6),
    QRectF(2, 1, 22, 8),
    QRectF(5.75, 3.1, 160, 30),
};

constexpr int kCellHeight = 36;

QImage makeCanvas(double dpr)
{
    const int rows = int(std::size(kTexts) * std::size(kRects));
    QImage image(int(180 * dpr), int(rows * kCellHeight * dpr), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 3) % 256, ((x + y) * 5) % 256));
    image.setDevicePixelRatio(dpr);
    return image;
}

// A patterned background, so that every blended pixel of a glyph shows.
QImage canvas(double dpr)
{
    static const QImage one = makeCanvas(1);
    static const QImage two = makeCanvas(2);
    QImage image = dpr == 1 ? one : two;
    image.detach();
    return image;
}

using Draw = std::function<void(QPainter &, const QRectF &, int, const QString &)>;

// Every text in every rectangle, one below the other, in alternating pen colours.
QImage paintCells(const QFont &font, int flags, Qt::LayoutDirection direction, double dpr, const Draw &draw)
{
    QImage image = canvas(dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setLayoutDirection(direction);
    painter.setFont(font);
    int cell = 0;
    for (const QString &text : kTexts) {
        for (const QRectF &rect : kRects) {
            painter.setPen(cell % 2 ? QColor(255, 255, 255) : QColor(38, 166, 154, 200));
            draw(painter, rect.translated(0, cell * kCellHeight), flags, text);
            ++cell;
        }
    }
    return image;
}

void plainDraw(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    painter.drawText(rect, flags, text);
}

void keptDraw(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    ShapedTextCache::draw(painter, rect, flags, text);
}

QFont sized(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    return font;
}

std::vector<QFont> fonts()
{
    QFont bold = FontFaces::font(QStringLiteral("Roboto_Regular"), 11);
    bold.setWeight(QFont::Bold);
    QFont italic = FontFaces::font(QStringLiteral("Roboto_Regular"), 13);
    italic.setItalic(true);
    return {FontFaces::font(QStringLiteral("RobotoMono"), 12), FontFaces::font(QStringLiteral("RobotoMono"), 17),
            FontFaces::font(QStringLiteral("Roboto_Medium"), 12), sized(FontFaces::font(QStringLiteral("Roboto_Medium")), 10),
            bold, italic, FontFaces::font(QStringLiteral("RobotoMono"), 24), FontFaces::font(QStringLiteral("RobotoMono"), 40)};
}

} // namespace

// A kept layout must be drawn exactly where and how drawText draws the text: every alignment
// the lists use and a few they don't, both directions, sub-pixel places, clipped texts, both
// device pixel ratios; first when the layout is made, then from the cache.
TEST(ShapedTextCacheTest, DrawsTheVeryPixelsOfDrawText)
{
    ShapedTextCache::clear();
    const int flagsCases[] = {
        int(Qt::AlignRight | Qt::AlignVCenter) | Qt::TextSingleLine,
        int(Qt::AlignLeft | Qt::AlignVCenter),
        int(Qt::AlignHCenter | Qt::AlignBottom),
        int(Qt::AlignTop),
        int(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter),
    };
    int compared = 0;
    for (const QFont &font : fonts()) {
        for (const int flags : flagsCases) {
            ShapedTextCache::clear();
            for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
                for (const double dpr : {1.0, 2.0}) {
                    const QImage plain = paintCells(font, flags, direction, dpr, plainDraw);
                    for (int round = 0; round < 2; ++round) {
                        const QImage kept = paintCells(font, flags, direction, dpr, keptDraw);
                        EXPECT_TRUE(kept == plain)
                            << font.family().toStdString() << " " << font.pixelSize() << "px flags " << flags
                            << (direction == Qt::RightToLeft ? " rtl" : " ltr") << " dpr " << dpr << " round "
                            << round;
                        ++compared;
                    }
                }
            }
            // These texts were drawn from kept layouts, not handed to drawText.
            EXPECT_GT(ShapedTextCache::size(), 0) << "flags " << flags;
        }
    }
    EXPECT_EQ(compared, 8 * 5 * 2 * 2 * 2);
}

// The same text kept for one font, size, weight, direction or device must not be drawn for
// another: each change right after the first draw gives what drawText gives.
TEST(ShapedTextCacheTest, AKeptLayoutServesOnlyItsOwnFontDirectionAndDevice)
{
    ShapedTextCache::clear();
    const QString text = QStringLiteral("1.23456");
    const QFont mono = FontFaces::font(QStringLiteral("RobotoMono"), 12);
    QFont spaced = mono;
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    QFont heavy = mono;
    heavy.setWeight(QFont::Bold);
    struct Case {
        const char *name;
        QFont font;
        Qt::LayoutDirection direction;
        double dpr;
    };
    const Case cases[] = {
        {"first", mono, Qt::LeftToRight, 1},
        {"larger", sized(mono, 13), Qt::LeftToRight, 1},
        {"other family", FontFaces::font(QStringLiteral("Roboto_Medium"), 12), Qt::LeftToRight, 1},
        {"bold", heavy, Qt::LeftToRight, 1},
        {"letter spacing", spaced, Qt::LeftToRight, 1},
        {"right to left", mono, Qt::RightToLeft, 1},
        {"high dpi", mono, Qt::LeftToRight, 2},
        {"first again", mono, Qt::LeftToRight, 1},
    };
    for (const Case &c : cases) {
        const auto paint = [&](const Draw &draw) {
            QImage image(int(120 * c.dpr), int(30 * c.dpr), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            image.setDevicePixelRatio(c.dpr);
            QPainter painter(&image);
            painter.setLayoutDirection(c.direction);
            painter.setFont(c.font);
            painter.setPen(Qt::white);
            draw(painter, QRectF(4, 4, 110, 22), int(Qt::AlignRight | Qt::AlignVCenter), text);
            return image;
        };
        EXPECT_EQ(paint(keptDraw), paint(plainDraw)) << c.name;
    }
}

TEST(ShapedTextCacheTest, KeepsABoundedNumberOfLayoutsAndForgetsThemWhenFontsChange)
{
    ShapedTextCache::clear();
    QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setFont(FontFaces::font(QStringLiteral("RobotoMono"), 12));
    painter.setPen(Qt::white);
    // Names: prices are drawn from their figures' glyphs and keep no layout.
    for (int i = 0; i < ShapedTextCache::kMaxLayouts + 300; ++i)
        ShapedTextCache::draw(painter, QRectF(0, 0, 60, 20), Qt::AlignRight, QStringLiteral("N%1").arg(i));
    EXPECT_EQ(ShapedTextCache::size(), ShapedTextCache::kMaxLayouts);

    const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    ASSERT_GE(id, 0);
    EXPECT_EQ(ShapedTextCache::size(), 0);
    QFontDatabase::removeApplicationFont(id);
}

// Price cells decide whether a price must shrink from this width, so it must be the font
// metrics' width to the last bit, on either pixel ratio.
TEST(ShapedTextCacheTest, MeasuresAsTheFontMetricsDo)
{
    ShapedTextCache::clear();
    for (const QFont &font : fonts()) {
        for (const double dpr : {1.0, 2.0}) {
            QImage image(int(40 * dpr), int(20 * dpr), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            QPainter painter(&image);
            painter.setFont(font);
            for (const QString &text : kTexts) {
                EXPECT_EQ(ShapedTextCache::advance(painter, text), QFontMetricsF(font).horizontalAdvance(text))
                    << text.toStdString() << " " << font.pixelSize() << "px dpr " << dpr;
            }
        }
    }
}

namespace {

// Texts of figures as prices and changes are written, every figure character, the longest text
// drawn from glyphs and one longer; and a name, which is always laid out.
const QString kFigureTexts[] = {
    QStringLiteral("0123456789.,+-%"),
    QStringLiteral("1.23456"),
    QStringLiteral("35,791.25"),
    QStringLiteral("0.000012"),
    QStringLiteral("+0.35%"),
    QStringLiteral("-12.50%"),
    QStringLiteral("--"),
    QStringLiteral("7"),
    QStringLiteral("%"),
    QStringLiteral("1,234,567,890.0987654321+-%,.,.0077"),
    QString(64, u'8'),
    QString(65, u'1'),
    QStringLiteral("EUR/USD 1.1"),
};

// Whole and fractional places, one too narrow for its text (drawText clips it).
const QRectF kFigureRects[] = {
    QRectF(2, 2, 200, 22),
    QRectF(6.3, 3.7, 180.55, 17.2),
    QRectF(4.5, 1.25, 23, 12),
};

constexpr int kFigureCell = 26;

struct Canvas
{
    QImage::Format format;
    double dpr;
    QPointF translation;
};

QImage figureCanvas(QImage::Format format, double dpr)
{
    static std::map<std::pair<int, double>, QImage> made;
    QImage &image = made[{int(format), dpr}];
    if (image.isNull()) {
        const int cells = int(std::size(kFigureTexts) * std::size(kFigureRects));
        image = QImage(int(240 * dpr), int((cells * kFigureCell + 10) * dpr), format);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 5) % 256, (y * 7) % 256, ((x + y) * 3) % 256));
        image.setDevicePixelRatio(dpr);
    }
    QImage copy = image;
    copy.detach();
    return copy;
}

QImage paintFigureCells(const QFont &font, int flags, Qt::LayoutDirection direction, const Canvas &c)
{
    QImage image = figureCanvas(c.format, c.dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setLayoutDirection(direction);
    painter.translate(c.translation);
    painter.setFont(font);
    int cell = 0;
    for (const QString &text : kFigureTexts) {
        for (const QRectF &rect : kFigureRects) {
            painter.setPen(cell % 2 ? QColor(255, 255, 255) : QColor(239, 83, 80, 180));
            ShapedTextCache::draw(painter, rect.translated(0, cell * kFigureCell), flags, text);
            ++cell;
        }
    }
    return image;
}

bool drawsFigures(const QFont &font, Qt::LayoutDirection direction = Qt::LeftToRight)
{
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setLayoutDirection(direction);
    painter.setFont(font);
    return ShapedTextCache::drawsFigures(painter);
}

} // namespace

// Texts of figures drawn from glyphs shaped once per font must be the very pixels of drawText:
// in the price and change fonts and a few others, at every alignment the lists use, clipped, at
// sub-pixel places, both pixel ratios, both image formats of the lists' surfaces, under whole
// and fractional translations; right to left (which is laid out) alike.
TEST(ShapedTextCacheTest, FiguresDrawnFromGlyphsShapedOnceAreThePixelsOfDrawText)
{
    QFont medium = FontFaces::font(QStringLiteral("Roboto_Medium"), 10);
    const std::vector<QFont> fonts = {FontFaces::font(QStringLiteral("RobotoMono"), 12),
                                      FontFaces::font(QStringLiteral("RobotoMono"), 9),
                                      FontFaces::font(QStringLiteral("RobotoMono"), 17),
                                      medium,
                                      FontFaces::font(QStringLiteral("Roboto_Regular"), 13),
                                      sized(QFont(QStringLiteral("DejaVu Sans")), 11)};
    const int flagsCases[] = {
        int(Qt::AlignRight | Qt::AlignVCenter) | Qt::TextSingleLine,
        int(Qt::AlignLeft | Qt::AlignVCenter),
        int(Qt::AlignHCenter | Qt::AlignBottom),
        int(Qt::AlignTop),
    };
    const Canvas canvases[] = {
        {QImage::Format_ARGB32_Premultiplied, 1, QPointF(0, 0)},
        {QImage::Format_RGB32, 1, QPointF(3, 7)},
        {QImage::Format_ARGB32_Premultiplied, 1, QPointF(0.5, 0.25)},
        // Off the 1/64 px grid: glyph places would round differently, so the text is laid out.
        {QImage::Format_RGB32, 1, QPointF(0.3, 0.1)},
        {QImage::Format_ARGB32_Premultiplied, 2, QPointF(0, 0)},
        {QImage::Format_RGB32, 2, QPointF(1.5, 2)},
    };
    for (const QFont &font : fonts) {
        EXPECT_TRUE(drawsFigures(font)) << font.family().toStdString() << " " << font.pixelSize();
        for (const int flags : flagsCases) {
            for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::LayoutDirectionAuto, Qt::RightToLeft}) {
                for (const Canvas &canvas : canvases) {
                    ShapedTextCache::clear();
                    ShapedTextCache::setEnabled(false);
                    const QImage plain = paintFigureCells(font, flags, direction, canvas);
                    ShapedTextCache::setEnabled(true);
                    for (int round = 0; round < 2; ++round) {
                        EXPECT_TRUE(paintFigureCells(font, flags, direction, canvas) == plain)
                            << font.family().toStdString() << " " << font.pixelSize() << "px flags " << flags
                            << " direction " << int(direction) << " format " << int(canvas.format) << " dpr "
                            << canvas.dpr << " at " << canvas.translation.x() << "," << canvas.translation.y()
                            << " round " << round;
                    }
                    // Drawn from glyphs, only the name and the text too long keep a layout.
                    const bool composed = direction != Qt::RightToLeft && canvas.translation.x() != 0.3;
                    EXPECT_EQ(ShapedTextCache::size(), composed ? 2 : int(std::size(kFigureTexts)))
                        << font.family().toStdString() << " " << font.pixelSize() << "px direction "
                        << int(direction) << " dpr " << canvas.dpr;
                }
            }
        }
    }
}

// A font that kerns or substitutes between figures (Inter kerns "07"), or spaces its letters,
// must not have its texts composed from single glyphs: they keep their layouts and pixels.
TEST(ShapedTextCacheTest, FontsShapingFiguresInContextKeepTheirLayouts)
{
    ShapedTextCache::clear();
    const QFont inter = sized(QFont(QStringLiteral("Inter")), 12);
    QFont spaced = FontFaces::font(QStringLiteral("RobotoMono"), 12);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.75);
    QFont fixed = FontFaces::font(QStringLiteral("RobotoMono"), 12);
    ASSERT_TRUE(drawsFigures(fixed));
    EXPECT_FALSE(drawsFigures(fixed, Qt::RightToLeft));
    for (const QFont &font : {inter, spaced}) {
        EXPECT_FALSE(drawsFigures(font)) << font.family().toStdString();
        for (const Canvas &canvas : {Canvas{QImage::Format_ARGB32_Premultiplied, 1, QPointF(0, 0)},
                                     Canvas{QImage::Format_RGB32, 2, QPointF(0, 0)}}) {
            ShapedTextCache::setEnabled(false);
            const QImage plain =
                paintFigureCells(font, int(Qt::AlignRight | Qt::AlignVCenter), Qt::LeftToRight, canvas);
            ShapedTextCache::setEnabled(true);
            EXPECT_TRUE(paintFigureCells(font, int(Qt::AlignRight | Qt::AlignVCenter), Qt::LeftToRight, canvas)
                        == plain)
                << font.family().toStdString() << " dpr " << canvas.dpr;
        }
    }
    // The same texts of figures shaped whole do differ from their glyphs side by side.
    EXPECT_NE(QFontMetricsF(inter).horizontalAdvance(QStringLiteral("07")),
              QFontMetricsF(inter).horizontalAdvance(QStringLiteral("0"))
                  + QFontMetricsF(inter).horizontalAdvance(QStringLiteral("7")));
}
