/*
 * Checks small wrapper widgets mostly by what they paint: a test builds a page in a flat colour,
 * lets pending events run, grabs the page as an image and compares single pixels. Colours that may
 * be translucent are first blended by over() and then compared by near(). The loading animation is
 * checked by geometry and opacity instead, with its controller held still and moved by hand. Theme
 * and language belong to the whole process, so the test that switches language ends on a
 * left-to-right one.
 */
#include "ui_test_support.h"

#include "support/spin.h"

#include <foundation/languages/multi_language.h>
#include <ui/custom_scroll_bar_theme.h>
#include <ui/hover_list_item.h>
#include <ui/loading_animation.h>
#include <ui/overlay_host.h>
#include <ui/transform_by_text_direction_widget.h>
#include <themes/qt_theme.h>

#include <QDir>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

// Goes through fromRgba because building a QColor straight from the number would drop its alpha,
// which the blending below needs.
QColor token(ThemeColor color)
{
    return QColor::fromRgba(QtTheme::instance().tokens()[color]);
}

// colour laid over an opaque background, as the screen shows it.
QColor over(QColor colour, QColor background)
{
    // Each channel is colour * a + background * (1 - a): black at alpha 0.25 over white gives
    // 0.75, about 191 of 255. The result is opaque, so it can serve as the background of a further
    // layer, as the thumb over the track does.
    const double a = colour.alphaF();
    return QColor::fromRgbF(colour.redF() * a + background.redF() * (1 - a),
                            colour.greenF() * a + background.greenF() * (1 - a),
                            colour.blueF() * a + background.blueF() * (1 - a));
}

// Compares channel by channel with the limit included: at the default, 100 matches 103 but not
// 104. Alpha is left out. The slack takes up rounding when the painter blends in whole steps.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Keeps a picture for a person to look at; no check depends on it having been written.
void savePicture(const QImage &image, const QString &name)
{
    const QString folder = QDir::temp().filePath(QStringLiteral("ravlen-screens"));
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name);
}

// Red on its left half, blue on its right: an arrow that points along the reading direction.
class HalvesWidget final : public QWidget
{
public:
    HalvesWidget() { setFixedSize(40, 20); }
    // A plain field: after changing it the caller must call update() for the new colour to be
    // painted.
    QColor left = Qt::red;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width() / 2, height()), left);
        // The right half takes what the left one leaves, so an odd width has no gap: 41 would
        // split into 20 and 21.
        p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::blue);
    }
};

TEST(TransformByTextDirectionTest, MirrorsThePictureOnlyRightToLeftAndFollowsRepaints)
{
    uitest::ColourPage page(Qt::white);
    page.resize(60, 30);
    auto *halves = new HalvesWidget;
    auto *turn = new TransformByTextDirectionWidget(halves, &page);
    turn->move(10, 5);
    page.show();
    testsupport::drainEvents();

    const struct {
        Qt::LayoutDirection direction;
        QColor left;   // colour drawn first by the child
        QColor start;  // what the picture shows on its left edge
        QColor end;
    } steps[] = {
        {Qt::LeftToRight, Qt::red, Qt::red, Qt::blue},
        {Qt::RightToLeft, Qt::red, Qt::blue, Qt::red},
        {Qt::RightToLeft, Qt::green, Qt::blue, Qt::green},  // a repaint of the child stays mirrored
        {Qt::LeftToRight, Qt::green, Qt::green, Qt::blue},
    };
    int step = 0;
    for (const auto &s : steps) {
        // The trace gets the number before the increment, so from here on step is one ahead: step
        // == 2 below is the second row, the first one right to left.
        SCOPED_TRACE(step++);
        // Set on the page only; the wrapper has no direction of its own and inherits this one.
        page.setLayoutDirection(s.direction);
        halves->left = s.left;
        halves->update();
        testsupport::drainEvents();
        EXPECT_EQ(turn->isMirrored(), s.direction == Qt::RightToLeft);
        const QImage picture = page.grab().toImage();
        if (step == 2)
            savePicture(picture, QStringLiteral("transform_rtl.png"));
        // The wrapper covers x 10 to 49 and y 5 to 24 of the page, so these two points lie two
        // pixels inside its left and right edges, near mid-height.
        EXPECT_EQ(picture.pixelColor(12, 15), s.start);
        EXPECT_EQ(picture.pixelColor(47, 15), s.end);
        // The child itself keeps its place: only its picture turns.
        EXPECT_EQ(halves->geometry(), QRect(0, 0, 40, 20));
    }
}

TEST(HoverListItemTest, LightsUpWhileThePointerIsOverItAndCentresItsChild)
{
    uitest::ColourPage page(Qt::white);
    page.resize(200, 40);
    auto *child = new QLabel(QStringLiteral("EURUSD"));
    child->setFixedSize(60, 16);
    const QColor hover(0x33, 0x66, 0x99);
    auto *item = new HoverListItem(child, hover, &page);
    item->setGeometry(0, 0, 200, 40);
    page.show();
    testsupport::drainEvents();
    // The 60 by 16 label in the 200 by 40 item lands at (70, 12), and both centres come out as
    // (99, 19) in whole pixels.
    EXPECT_EQ(child->geometry().center(), item->rect().center());

    // The point (2, 2) is clear of the centred label, so it shows the item's own background. Each
    // call grabs the page anew.
    const auto corner = [&] { return page.grab().toImage().pixelColor(2, 2); };
    // The platform's pointer may start over the new window: begin from the pointer outside.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(item, &leave);
    testsupport::drainEvents();
    EXPECT_EQ(corner(), QColor(Qt::white));

    // Sent straight to the item, so the test needs no real pointer movement.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), item->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(item, &enter);
    testsupport::drainEvents();
    EXPECT_TRUE(item->isHovered());
    EXPECT_EQ(corner(), hover);

    QEvent leaveAgain(QEvent::Leave);
    QApplication::sendEvent(item, &leaveAgain);
    testsupport::drainEvents();
    EXPECT_FALSE(item->isHovered());
    EXPECT_EQ(corner(), QColor(Qt::white));
}

TEST(CustomScrollBarThemeTest, ShowsATrackAndTheThemeThumb)
{
    // Two views side by side: the plain one keeps the application's clear track.
    uitest::ColourPage page(token(ThemeColor::scaffoldBg).rgb());
    page.resize(240, 200);
    QScrollArea *views[2];
    for (int i = 0; i < 2; ++i) {
        views[i] = new QScrollArea(&page);
        views[i]->setGeometry(i * 120, 0, 100, 200);
        views[i]->setFrameShape(QFrame::NoFrame);
        auto *tall = new QWidget;
        // Ten times the height of the view, so the thumb is short and, unscrolled, stays at the
        // top, leaving the track bare near the bottom.
        tall->setFixedSize(80, 2000);
        views[i]->setWidget(tall);
        // Nothing of the view paints: the page's colour shows wherever the bar leaves it clear.
        tall->setAutoFillBackground(false);
        views[i]->viewport()->setAutoFillBackground(false);
    }
    views[0]->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    views[1]->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Given to the bar directly, so the comparison does not depend on which style sheet the
    // application holds at this moment.
    views[0]->verticalScrollBar()->setStyleSheet(QtTheme::buildStyleSheet(QtTheme::instance().theme()));
    CustomScrollBarTheme *theme = CustomScrollBarTheme::apply(views[1]);
    ASSERT_TRUE(theme);
    // Applying twice gives the same object back instead of a second one, and of() finds it again;
    // a view that was never given one answers null.
    EXPECT_EQ(CustomScrollBarTheme::apply(views[1]), theme);
    EXPECT_EQ(CustomScrollBarTheme::of(views[1]), theme);
    EXPECT_EQ(CustomScrollBarTheme::of(views[0]), nullptr);
    page.show();
    testsupport::drainEvents();

    const QImage picture = page.grab().toImage();
    savePicture(picture, QStringLiteral("scroll_bar_theme.png"));
    const QColor background = token(ThemeColor::scaffoldBg);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QScrollBar *bar = views[i]->verticalScrollBar();
        const QPoint origin = bar->mapTo(&page, QPoint(0, 0));
        const int x = origin.x() + bar->width() / 2;
        // The track shows near the bottom; the thumb sits at the top, over the track.
        const QColor track = picture.pixelColor(x, origin.y() + bar->height() - 12);
        const QColor expected = i == 1 ? over(token(ThemeColor::dividerLine), background) : background;
        EXPECT_TRUE(near(track, expected)) << track.name().toStdString() << " vs " << expected.name().toStdString();
        const QColor thumb = picture.pixelColor(x, origin.y() + 12);
        // The thumb is blended over the expected track, not over the page, so for the second view
        // two layers add up: page, track, thumb.
        const QColor thumbExpected = over(token(ThemeColor::scrollbarThumb), expected);
        EXPECT_TRUE(near(thumb, thumbExpected)) << thumb.name().toStdString() << " vs "
                                                << thumbExpected.name().toStdString();
    }
}

TEST(LoadingAnimationTest, SlidesOnlyForTopAndBottomCentre)
{
    // The offset is the distance times (1 - t), negative from the top and positive from the
    // bottom: -30 * 0.5 = -15 and 30 * 0.25 = 7.5. Top or bottom with a left or right side does
    // not slide, nor does the plain centre.
    const struct {
        Qt::Alignment alignment;
        double t;
        double offset;
    } cases[] = {
        {Qt::AlignTop | Qt::AlignHCenter, 0.0, -30},   {Qt::AlignTop | Qt::AlignHCenter, 0.5, -15},
        {Qt::AlignTop | Qt::AlignHCenter, 1.0, 0},     {Qt::AlignBottom | Qt::AlignHCenter, 0.0, 30},
        {Qt::AlignBottom | Qt::AlignHCenter, 0.75, 7.5}, {Qt::AlignCenter, 0.0, 0},
        {Qt::AlignTop | Qt::AlignLeft, 0.0, 0},        {Qt::AlignBottom | Qt::AlignRight, 0.0, 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(LoadingAnimation::slideOffset(c.t, 30, c.alignment), c.offset)
            << int(c.alignment) << " at " << c.t;
}

TEST(LoadingAnimationTest, IndicatorFollowsTheControllerAndTurnsRightToLeft)
{
    QWidget mask;
    mask.resize(300, 200);
    mask.setLayoutDirection(Qt::RightToLeft);
    QVariantAnimation controller;
    controller.setStartValue(0.0);
    controller.setEndValue(1.0);
    controller.setDuration(1000);
    auto *indicator = new QLabel(QStringLiteral("..."));
    indicator->setFixedSize(40, 20);
    // The LoadingAnimation is a temporary, gone after this line, so the layer has to work without
    // it.
    QWidget *layer = LoadingAnimation().build(indicator, &controller, Qt::AlignTop | Qt::AlignHCenter, &mask);
    layer->setGeometry(mask.rect());
    mask.show();
    auto *turn = layer->findChild<TransformByTextDirectionWidget *>();
    ASSERT_TRUE(turn);
    EXPECT_TRUE(turn->isMirrored());
    EXPECT_EQ(turn->child(), indicator);
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The cast is unchecked: it takes for granted that the wrapper carries an opacity effect.
    const auto opacity = [&] { return static_cast<QGraphicsOpacityEffect *>(turn->graphicsEffect())->opacity(); };
    controller.start();
    // Paused at once, so that only setCurrentTime below moves the value and the real time passing
    // has no say.
    controller.pause();
    for (const int ms : {0, 500, 1000}) {
        controller.setCurrentTime(ms);
        const double t = ms / 1000.0;
        // Across, (300 - 40) / 2 = 130 centres the indicator. Down, it starts its own height of 20
        // above the edge: -20 at 0 ms, -10 at 500, 0 at 1000. The controller's easing is linear by
        // default, so half the time is the value 0.5.
        EXPECT_EQ(turn->geometry(), QRect(130, qRound(-20 * (1 - t)), 40, 20)) << ms;
        EXPECT_DOUBLE_EQ(opacity(), t) << ms;
    }
}

// The language switch installs the mask's own animation for Arabic only; a window's mask picks
// it up at its next showing.
TEST(LoadingAnimationTest, LanguageSwitchInstallsItForArabicOnly)
{
    QWidget window;
    window.resize(400, 300);
    auto *host = new OverlayHost(&window);
    window.show();
    testsupport::drainEvents();
    // Looked up afresh on each call, because the layer comes and goes with the language.
    const auto layer = [&] { return window.findChild<QWidget *>(QStringLiteral("loadingAnimationLayer")); };

    const struct {
        MultiLanguage language;
        bool custom;
    } steps[] = {{MultiLanguage::arAE, true}, {MultiLanguage::frFR, false}, {MultiLanguage::arAE, true},
                 {MultiLanguage::enUS, false}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.language.code().toStdString());
        // Arabic comes twice, each time followed by another language, so both installing and
        // removing are checked more than once.
        MultiLanguage::updateBy(s.language);
        EXPECT_EQ(OverlayHost::loadingAnimation() != nullptr, s.custom);
        host->setLoadingCount(1);
        testsupport::drainEvents();
        ASSERT_TRUE(host->loadingVisible());
        EXPECT_EQ(layer() != nullptr, s.custom);
        // The entrance runs to its end either way.
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return host->loadingController()->currentValue().toDouble() >= 1.0; }, 3000));
        // Back to zero so that the next round is a new showing of the mask, which is when a
        // changed animation is picked up.
        host->setLoadingCount(0);
        testsupport::drainEvents();
    }
    // The last step was English, so the direction Arabic had set for the whole application must be
    // gone again, for this test and those after it.
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

} // namespace
