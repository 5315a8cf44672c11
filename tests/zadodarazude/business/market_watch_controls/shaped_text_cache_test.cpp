#include "business/market_watch_controls/shaped_text_cache.h"
#include "themes/font_faces.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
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
    for (int i = 0; i < ShapedTextCache::kMaxLayouts + 300; ++i)
        ShapedTextCache::draw(painter, QRectF(0, 0, 60, 20), Qt::AlignRight, QString::number(1.0 + i * 1e-5, 'f', 5));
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
