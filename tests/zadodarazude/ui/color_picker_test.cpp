/*
 * Checks hex parsing and the HSV conversion on their own, then the colour picker widget driven by
 * synthetic mouse and key events. The widget fixture opens a picker whose callback appends each
 * reported colour to a list; the tests act on the picker's parts and compare that list with the
 * picker's own state. A start colour may be half transparent, but the reports are expected to be
 * opaque.
 */
#include "support/spin.h"

#include <ui/color_picker_widget.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct HexCase {
    const char *name;
    QString text;
    // Unset means the parser has to refuse the text. Accepted colours are written with alpha FF,
    // as the parsed result must be opaque.
    std::optional<QRgb> rgb;
};

class HexParseTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexParseTest, ParsesOrRefuses)
{
    const auto parsed = ColorPickerWidget::_parseHex(GetParam().text);
    ASSERT_EQ(parsed.has_value(), GetParam().rgb.has_value());
    if (parsed) {
        EXPECT_EQ(parsed->rgba(), *GetParam().rgb);
        EXPECT_EQ(parsed->alpha(), 255);
    }
}

// The short form doubles each digit, so abc becomes AABBCC. The last argument makes the case's
// name part of the test name, so names must be unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ColorPicker, HexParseTest,
                         ::testing::Values(HexCase{"shortForm", "#abc", 0xFFAABBCC},
                                           HexCase{"longFormWithoutHash", "1a2B3c", 0xFF1A2B3C},
                                           HexCase{"blanksTrimmed", "  #FF8000 ", 0xFFFF8000},
                                           HexCase{"fiveDigits", "#12345", {}},
                                           HexCase{"notHex", "#GGHHII", {}},
                                           HexCase{"twoHashes", "##abc", {}},
                                           HexCase{"empty", "", {}}),
                         [](const auto &info) { return std::string(info.param.name); });

// Checked in both directions. The HSV side is compared with a tolerance, while the way back has to
// hit the exact colour; grey 128 gives a value of 128 / 255, about 0.502.
TEST(HsvColorTest, ConvertsByTheHexconeModel)
{
    struct Case {
        QColor color;
        HsvColor hsv;
    };
    const std::vector<Case> cases = {{QColor(255, 0, 0), {0, 1, 1, 1}},
                                     {QColor(0, 255, 0), {120, 1, 1, 1}},
                                     {QColor(0, 0, 255), {240, 1, 1, 1}},
                                     {QColor(128, 128, 128), {0, 0, 128 / 255.0, 1}},  // grey: hue 0
                                     {QColor(0, 0, 0), {0, 0, 0, 1}}};
    for (const Case &c : cases) {
        const HsvColor hsv = HsvColor::fromColor(c.color);
        EXPECT_NEAR(hsv.hue, c.hsv.hue, 1e-4) << c.color.name().toStdString();
        EXPECT_NEAR(hsv.saturation, c.hsv.saturation, 1e-6);
        EXPECT_NEAR(hsv.value, c.hsv.value, 1e-6);  // QColor keeps 16 bits a channel
        EXPECT_EQ(hsv.toColor(), c.color);
    }
    EXPECT_EQ((HsvColor{360, 1, 1, 1}.toColor()), QColor(255, 0, 0)) << "hue 360 is hue 0";
    EXPECT_EQ((HsvColor{300, 1, 1, 1}.toColor()), QColor(255, 0, 255));
}

class ColorPickerTest : public ::testing::Test
{
protected:
    void open(QColor initial)
    {
        picker = std::make_unique<ColorPickerWidget>(initial, [this](const QColor &c) { reports.push_back(c); });
        picker->resize(240, 260);
        picker->show();
        // Pending events are handled first so that the layout has settled before a test reads
        // widget sizes or clicks.
        testsupport::drainEvents();
    }
    void enterHex(const QString &text)
    {
        QLineEdit *field = picker->hexField();
        field->setFocus();
        // Selecting all makes the typed text replace the old content; Return then commits it.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Declared before the picker, so it is destroyed after it and stays valid for the callback.
    std::vector<QColor> reports;
    std::unique_ptr<ColorPickerWidget> picker;
};

TEST_F(ColorPickerTest, HalfTransparentStartIsOpaqueAndSoIsEveryReport)
{
    open(QColor(10, 200, 30, 128));
    EXPECT_EQ(picker->hsv().alpha, 1);
    EXPECT_EQ(picker->hexField()->text(), QStringLiteral("#0AC81E"));
    QTest::mouseClick(picker->hueSlider(), Qt::LeftButton, {}, QPoint(picker->hueSlider()->width() / 2, 8));
    // Press and release together give a single report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].alpha(), 255);
}

TEST_F(ColorPickerTest, HexEntryExpandsKeepsTheTextOrResets)
{
    open(QColor(0x11, 0x22, 0x33));
    enterHex(QStringLiteral("#abc"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), QColor(0xAA, 0xBB, 0xCC));
    EXPECT_EQ(picker->hexField()->text(), QStringLiteral("#abc")) << "the field keeps the text as typed";

    enterHex(QStringLiteral("12345"));
    EXPECT_EQ(reports.size(), 1u) << "five digits report nothing";
    // A refused text is replaced by the current colour in its full upper-case form, although the
    // field showed #abc before.
    EXPECT_EQ(picker->hexField()->text(), QStringLiteral("#AABBCC"));
    EXPECT_EQ(picker->color(), QColor(0xAA, 0xBB, 0xCC));
}

TEST_F(ColorPickerTest, SquareCornersAndStripEnds)
{
    open(QColor(0, 0, 255));  // hue 240
    QWidget *square = picker->saturationValueBox();
    const int w = square->width();
    // Positions outside the square are clamped to its edge, so this counts as full saturation and
    // full value.
    QTest::mouseClick(square, Qt::LeftButton, {}, QPoint(w - 1 + 20, -10));  // beyond the top-right corner
    EXPECT_EQ(reports.back(), QColor(0, 0, 255)) << "the top-right corner is the pure hue";
    for (const int x : {0, w / 3, w - 1}) {
        QTest::mouseClick(square, Qt::LeftButton, {}, QPoint(x, 150));
        EXPECT_EQ(reports.back(), QColor(0, 0, 0)) << "the bottom edge is black at x " << x;
    }
    // (QTest takes a null point for the centre, so press just outside the corner.)
    QTest::mouseClick(square, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_EQ(reports.back(), QColor(255, 255, 255)) << "the top-left corner is white";

    QWidget *strip = picker->hueSlider();
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(strip->width() / 2, 8));
    // Built by hand to control both button fields: the move itself is caused by no button, while
    // the left one is reported as held, which makes it a drag.
    QMouseEvent past(QEvent::MouseMove, QPointF(strip->width() + 50, 8), strip->mapToGlobal(QPointF(strip->width() + 50, 8)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &past);
    // The right end keeps 360 instead of wrapping to 0, although both give red.
    EXPECT_EQ(picker->hsv().hue, 360);
    QMouseEvent before(QEvent::MouseMove, QPointF(-40, 8), strip->mapToGlobal(QPointF(-40, 8)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &before);
    EXPECT_EQ(picker->hsv().hue, 0);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(0, 8));
}

TEST_F(ColorPickerTest, GreyStartsAtHueZeroAndThePictureShowsTheHue)
{
    open(QColor(128, 128, 128));
    EXPECT_EQ(picker->hsv().hue, 0);
    EXPECT_EQ(picker->hsv().saturation, 0);
    // Hue 0 is red: the square's top-right pixel (inside the rounded corner) is close to red.
    const QImage square = picker->saturationValueBox()->grab().toImage();
    // This pixel lies slightly inside the corner, where saturation and value are just below full,
    // so the checks use limits instead of pure red.
    const QColor topRight = square.pixelColor(square.width() - 8, 3);
    EXPECT_GT(topRight.red(), 200);
    EXPECT_LT(topRight.green(), 60);
    EXPECT_LT(topRight.blue(), 60);
    const QColor bottom = square.pixelColor(square.width() / 2, square.height() - 3);
    EXPECT_LT(bottom.value(), 20) << "the bottom row is black";
}

} // namespace
