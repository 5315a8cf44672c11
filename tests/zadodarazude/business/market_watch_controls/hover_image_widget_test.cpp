/*
 * Checks which tint an icon widget takes at rest and under the mouse, both as the widget reports
 * it and as it is painted. Enter and leave events are sent by hand, and the painted tint is read
 * from a rendering on a transparent image, so the widget never needs to be shown.
 */
#include "controls_support.h"

#include "business/market_watch_controls/widgets/hover_image_widget.h"
#include "state/app_images.h"
#include "themes/skin_service.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// sendEvent delivers at once, so the tint can be read right after the call, wherever the real
// pointer is.
void hover(QWidget *widget, bool over)
{
    if (over) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// The colour of the most opaque pixel: the tint the icon is drawn in.
QColor inkOf(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    return best;
}

} // namespace

TEST(HoverImageWidget, TintFollowsTheMouse)
{
    controlstest::Environment env;
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    // A skin without its own accent tint uses its icon colour: never an invisible icon.
    const QColor accent = QColor::fromRgba(theme.tokens.iconAccentTint());
    ASSERT_EQ(accent.alpha(), 255);
    const QColor scheme = QColor::fromRgba(theme.scheme.onTertiaryContainer);
    // The rows set out the order of precedence: a fixed colour wins in both states, then comes the
    // widget's own hover tint, then the theme's.
    struct Case {
        const char *name;
        std::optional<QColor> fixed;
        std::optional<QColor> hoverTint;
        QColor rest, over;
    } cases[] = {
        {"themeTints", std::nullopt, std::nullopt, accent, scheme},
        {"ownHoverTint", std::nullopt, QColor(0x12, 0x34, 0x56), accent, QColor(0x12, 0x34, 0x56)},
        {"fixedColourEverywhere", QColor(0xAA, 0x22, 0x33), QColor(0x12, 0x34, 0x56), QColor(0xAA, 0x22, 0x33),
         QColor(0xAA, 0x22, 0x33)},
    };
    for (const Case &c : cases) {
        int taps = 0;
        HoverImageWidget widget({DesktopImages::marketSearch(), QSize(20, 20), false, c.fixed, c.hoverTint,
                                 [&taps] { ++taps; }});
        EXPECT_FALSE(widget.isHovered());
        EXPECT_EQ(widget.currentTint(), c.rest) << c.name;
        hover(&widget, true);
        EXPECT_EQ(widget.currentTint(), c.over) << c.name;
        // Only a fully opaque tint can be compared with painted pixels; a translucent one is
        // checked through currentTint alone.
        if (c.over.alpha() == 255) {
            const QColor ink = inkOf(widget);
            EXPECT_GT(ink.alpha(), 128) << c.name;
            // A few steps of difference are allowed for rounding when the icon is tinted and
            // blended.
            EXPECT_NEAR(ink.red(), c.over.red(), 3) << c.name;
            EXPECT_NEAR(ink.green(), c.over.green(), 3) << c.name;
            EXPECT_NEAR(ink.blue(), c.over.blue(), 3) << c.name;
        }
        hover(&widget, false);
        EXPECT_EQ(widget.currentTint(), c.rest) << c.name;
        QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(taps, 1);
    }
}
