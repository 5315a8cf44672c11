/*
 * Shows a 400 pixel wide line in four pairs of alignment and layout direction, counts its paints
 * through an event filter while runs are set again, then looks in a grabbed picture for the
 * coloured figure. The order of the steps matters: counting starts once the first show has
 * settled, and the grab comes last because it paints the widget too. One colour of the two runs is
 * searched for, so the muted label cannot be taken for the figure.
 */
#include "business/place_orders/widgets/text_runs_line.h"

#include "themes/qt_theme.h"

#include "support/paint_counter.h"
#include "support/spin.h"

#include <QImage>
#include <QTest>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The first and last columns of the image holding a pixel near the colour (glyph edges blend
// with the background, their cores keep the colour).
std::pair<int, int> inkSpan(const QImage &image, QColor color)
{
    // Stays at -1 when no pixel is near the colour, so {-1, -1} means nothing was drawn in it.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (distance(image.pixelColor(x, y), color) < 40) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

} // namespace

// A line repaints only when its runs change, and draws each run in its colour at its edge:
// the start, or the end (mirrored in a right-to-left layout).
TEST(TextRunsLine, RepaintsOnChangeOnlyAndDrawsAtItsEdge)
{
    const QColor down = QColor::fromRgba(QtTheme::instance().tokens()[ThemeColor::trendDown]);
    struct Case {
        const char *name;
        Qt::Alignment alignment;
        Qt::LayoutDirection direction;
        bool atRight;
    };
    const Case cases[] = {
        {"start, left to right", Qt::AlignLeading, Qt::LeftToRight, false},
        {"end, left to right", Qt::AlignTrailing, Qt::LeftToRight, true},
        {"start, right to left", Qt::AlignLeading, Qt::RightToLeft, true},
        {"end, right to left", Qt::AlignTrailing, Qt::RightToLeft, false},
    };
    for (const Case &c : cases) {
        TextRunsLine line(c.alignment);
        QFont font = line.font();
        font.setPixelSize(18);
        line.setFont(font);
        line.setLayoutDirection(c.direction);
        line.resize(400, line.height());
        line.setRuns({{QStringLiteral("Est. loss ≈ "), ThemeColor::textMuted}, {QStringLiteral("-60.00"), ThemeColor::trendDown}});
        line.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
        testsupport::drainEvents();
        EXPECT_EQ(line.text(), QStringLiteral("Est. loss ≈ -60.00")) << c.name;

        // The paints of the first show are already drained here, so equal runs must leave the
        // count at 0 and the change to -61.00 must add exactly one.
        testsupport::PaintCounter counter;
        line.installEventFilter(&counter);
        line.setRuns({{QStringLiteral("Est. loss ≈ "), ThemeColor::textMuted}, {QStringLiteral("-60.00"), ThemeColor::trendDown}});
        testsupport::drainEvents();
        EXPECT_EQ(counter.paints, 0) << c.name;
        line.setRuns({{QStringLiteral("Est. loss ≈ "), ThemeColor::textMuted}, {QStringLiteral("-61.00"), ThemeColor::trendDown}});
        testsupport::drainEvents();
        EXPECT_EQ(counter.paints, 1) << c.name;

        const auto [first, last] = inkSpan(line.grab().toImage(), down);
        // Stops the test when the figure is missing: the -1 of an empty span would otherwise pass
        // the left-edge check, as -1 is below 200, the middle of the line.
        ASSERT_GE(first, 0) << c.name << ": the figure is drawn in its colour";
        if (c.atRight)
            EXPECT_GT(first, 200) << c.name;
        else
            EXPECT_LT(last, 200) << c.name;
        line.removeEventFilter(&counter);
    }
}
