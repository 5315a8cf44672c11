/*
 * Exercises the desktop widgets from the outside: it builds them with chosen options, feeds them
 * calls, clicks or pointer events, and compares their reported state or painted pixels with fixed
 * numbers. Pending events are handled before results that depend on layout or the network are
 * read, since ImageServer answers from the same event loop. The image tests share one ImageCache
 * and clear it, so that request and decode counts start from zero. The version label test puts in
 * a manual clock and a recording Pages, and takes the clock out again at the end.
 */
#include "ui_test_support.h"

#include "support/spin.h"
#include "tls_image_server.h"

#include <app/app_context.h>

#include <ui/common_hover_button.h>
#include <ui/custom_images.h>
#include <ui/desktop_controls.h>
#include <ui/pages.h>
#include <ui/hover_color_widget.h>
#include <ui/keep_alive_page_state.h>
#include <ui/position_changeable_by_dragging_widget.h>
#include <ui/rect_with_triangle_indicator_painter.h>
#include <themes/qt_theme.h>

#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A draggable panel in a window of the given size, the panel filling the window.
struct DraggableFixture {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PositionChangeableByDraggingWidget *panel = nullptr;
    std::vector<bool> outsideTaps;

    // The child is always 100 high and starts at top 50, so a test chooses the window, the child's
    // width, its start and the direction. The tap callback captures this, so a fixture has to stay
    // at the address where it was constructed.
    DraggableFixture(QSize windowSize, int childWidth, double start, Qt::LayoutDirection direction = Qt::LeftToRight)
    {
        window->setLayoutDirection(direction);
        window->resize(windowSize);
        PositionChangeableByDraggingWidget::Options options;
        options.child = new QWidget;
        options.childWidth = childWidth;
        options.childHeight = 100;
        options.initialStart = start;
        options.initialTop = 50;
        options.onOutsideTap = [this](bool inside) { outsideTaps.push_back(inside); };
        panel = new PositionChangeableByDraggingWidget(std::move(options), window.get());
        // The window has no layout, so the panel is sized by hand to fill it, here and after each
        // resize.
        panel->setGeometry(window->rect());
        window->show();
        testsupport::drainEvents();
    }
    void resize(QSize size)
    {
        window->resize(size);
        panel->setGeometry(window->rect());
        testsupport::drainEvents();
    }
};

// The start offset may not exceed the area's width less 120. At a width of 900 that is 780, so a
// panel at 1000 is pulled back to 780, while one at 500 stays where it was.
TEST(DraggablePanelTest, StaysInsideAndKeeps120PixelsInReachWhenTheWindowShrinks)
{
    {
        DraggableFixture wide(QSize(400, 300), 500, 30);
        // The initial 30 is kept although the child, 500 wide, does not fit in 400; the first drag
        // brings it to 0.
        EXPECT_EQ(wide.panel->startOffset(), 30);
        for (const QPointF delta : {QPointF(80, 0), QPointF(-200, 0), QPointF(1000, 0)}) {
            wide.panel->dragBy(delta);
            EXPECT_EQ(wide.panel->startOffset(), 0) << "a panel wider than its area stays at 0";
        }
    }
    const struct {
        double start;
        double after;
    } shrink[] = {{1000, 780}, {500, 500}};
    for (const auto &c : shrink) {
        DraggableFixture fixture(QSize(1600, 800), 300, c.start);
        EXPECT_EQ(fixture.panel->startOffset(), c.start);
        fixture.resize(QSize(900, 800));
        EXPECT_EQ(fixture.panel->startOffset(), c.after) << "from " << c.start;
        // From left to right the start offset is the child's x, so this shows that the child moved
        // along with the number.
        EXPECT_EQ(fixture.panel->child()->x(), int(c.after));
    }
    DraggableFixture negative(QSize(800, 600), 100, -40);
    EXPECT_EQ(negative.panel->startOffset(), 0);
}

// From right to left the start offset counts from the right edge. An offset of 100 with a child
// 200 wide puts its left side at 800 - 100 - 200 = 500.
TEST(DraggablePanelTest, RightToLeftMirrorsTheDragAndTheOutsideTap)
{
    DraggableFixture fixture(QSize(800, 600), 200, 100, Qt::RightToLeft);
    EXPECT_EQ(fixture.panel->childRect(), QRect(800 - 100 - 200, 50, 200, 100));
    // Dragging 30 right brings the child nearer the right edge, so the start falls from 100 to 70;
    // the top is not mirrored and grows from 50 to 60.
    fixture.panel->dragBy(QPointF(30, 10));
    EXPECT_EQ(fixture.panel->startOffset(), 70) << "dragging right moves towards the start edge";
    EXPECT_EQ(fixture.panel->topOffset(), 60);

    // Read again after the drag, which moved the child's left side to 530. The panel lies at the
    // window's origin, so the rectangle also serves as window coordinates for the clicks.
    const QRect child = fixture.panel->childRect();
    // The child takes no presses of its own here, so presses on it reach the outside layer too.
    fixture.panel->child()->setAttribute(Qt::WA_TransparentForMouseEvents);
    uitest::clickAt(fixture.window.get(), child.center());
    uitest::clickAt(fixture.window.get(), QPoint(5, 5));
    EXPECT_EQ(fixture.outsideTaps, std::vector<bool>({true, false}));
}

// Records the routes opened by name, in place of the pages the terminal would push.
class RouteRecorder final : public Pages
{
public:
    QStringList opened;
    QWidget *signInPage() override { return nullptr; }
    QWidget *signInPageAfterSignOut(bool) override { return nullptr; }
    QWidget *mainIndexPage() override { return nullptr; }
    bool openNamedRoute(const QString &name) override
    {
        opened << name;
        return true;
    }
};

// The first run taps every 500 ms, so the eighth tap comes 3500 ms after the first, inside the
// five seconds.
TEST(AppVersionLabelTest, EightTapsWithinFiveSecondsOpenTheDiagnosticsOnce)
{
    mds::ManualClock clock;
    clock.install();
    clock.advance(1'000'000);
    RouteRecorder routes;
    const auto guard = AppContext::replaceForTest<Pages>(routes);
    QStringList &opened = routes.opened;
    {
        AppVersionLabel label;
        EXPECT_TRUE(label.text().startsWith(QLatin1Char('v')));
        for (int i = 0; i < 8; ++i) {
            label.tap();
            clock.advance(500);
        }
        EXPECT_EQ(opened, QStringList({QStringLiteral("/j7diag")}));
        // Opening the route sets the count back to 0, so a further tap starts a new series instead
        // of opening the route again.
        EXPECT_EQ(label.tapCount(), 0);
    }
    opened.clear();
    {
        AppVersionLabel label;
        // Seven taps at one and the same time stay one short; the pause of 6000 ms then makes the
        // next tap the first of a new series.
        for (int i = 0; i < 7; ++i)
            label.tap();
        clock.advance(6000);
        label.tap();
        EXPECT_EQ(label.tapCount(), 1) << "a pause of more than 5 s starts the count again";
        EXPECT_TRUE(opened.isEmpty());
        label.show();
        // Real clicks count too.
        for (int i = 0; i < 7; ++i)
            QTest::mouseClick(&label, Qt::LeftButton, {}, label.rect().center());
        // The tap after the pause and these seven clicks make eight. The manual clock stands still
        // meanwhile, so the time limit does not come into play.
        EXPECT_EQ(opened, QStringList({QStringLiteral("/j7diag")}));
    }
    mds::Clock::setInstance(nullptr);
}

// Serves a PNG, an undecodable body and a missing path over plain HTTP on 127.0.0.1, counting
// the requests per path.
class ImageServer final : public QTcpServer
{
public:
    // Encodes a 400 by 200 picture into png once and listens on a free port chosen by the system,
    // which url() reads back from serverPort().
    ImageServer()
    {
        QImage image(400, 200, QImage::Format_ARGB32);
        image.fill(QColor(200, 30, 30));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(QString::number(serverPort()), QLatin1String(path)); }
    QMap<QString, int> hits;

private:
    // Takes the second word of the request line as the path: "GET /logo.png HTTP/1.1" gives
    // /logo.png. Every other path gets a body that is no picture but is still declared as
    // image/png, so the content type does not give it away.
    void answer(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        ++hits[path];
        QByteArray body = path == QLatin1String("/logo.png") ? png : QByteArray("not an image at all");
        // Only /missing.png answers 404; /broken.png arrives with 200, so there the body alone
        // makes it fail.
        const QByteArray status = path == QLatin1String("/missing.png") ? "404 Not Found" : "200 OK";
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // The socket closes only after the written data has been sent, so the answer is not cut
        // short.
        socket->disconnectFromHost();
    }
    QByteArray png;
};

// The shown length times the pixel ratio gives the decode length, and 0 in the result leaves a
// side open.
TEST(CustomNetworkImageTest, DecodeSizeFollowsTheShownSize)
{
    EXPECT_EQ(CustomNetworkImage::decodeSize(100, 50, 2), QSize(200, 0)) << "the width decides when given";
    EXPECT_EQ(CustomNetworkImage::decodeSize(std::nullopt, 50, 1.5), QSize(0, 75));
    // 33.3 at a ratio of 1.25 is 41.625, which becomes 42, so the decoded picture is not narrower
    // than the pixels it fills.
    EXPECT_EQ(CustomNetworkImage::decodeSize(33.3, std::nullopt, 1.25), QSize(42, 0)) << "rounded up";
    EXPECT_EQ(CustomNetworkImage::decodeSize(0, std::nullopt, 2), QSize(0, 0)) << "width 0: natural size";
    EXPECT_EQ(CustomNetworkImage::decodeSize(100, std::nullopt, 0), QSize(100, 0)) << "no ratio counts as 1";
}

TEST(CustomNetworkImageTest, PlaceholderForBadAddressesAndCachedDisplaySizedImages)
{
    ImageCache::instance().clear();
    ImageServer server;
    ASSERT_TRUE(server.isListening());
    auto make = [](const QString &address, std::optional<double> width, QWidget *substitute = nullptr) {
        CustomNetworkImage::Options options;
        options.address = address;
        options.width = width;
        options.height = 40;
        options.placeholderPath = QStringLiteral("assets/images/app_images/no_data.png");
        options.substitute = substitute;
        return std::make_unique<CustomNetworkImage>(std::move(options));
    };
    // The state is read straight after construction, without running the event loop: an address
    // that can't be loaded is settled at once.
    EXPECT_EQ(make(QString(), 80)->showing(), CustomNetworkImage::Showing::placeholder);
    EXPECT_EQ(make(QStringLiteral("ftp://example/logo.png"), 80, new QLabel)->showing(),
              CustomNetworkImage::Showing::substitute);

    auto first = make(server.url("/logo.png"), 100);
    EXPECT_EQ(first->showing(), CustomNetworkImage::Showing::placeholder) << "the placeholder shows while loading";
    ASSERT_TRUE(testsupport::spinUntil([&] { return first->showing() == CustomNetworkImage::Showing::image; }));
    EXPECT_EQ(first->image().width(), qCeil(100 * first->devicePixelRatioF())) << "decoded at the shown width";
    // The 2:1 shape is kept: at a pixel ratio of 1 the picture is 100 by 50, although the widget
    // is given a height of 40.
    EXPECT_EQ(first->image().height(), first->image().width() / 2);
    auto second = make(server.url("/logo.png"), 100);
    EXPECT_EQ(second->showing(), CustomNetworkImage::Showing::image) << "the second one comes from the cache";
    EXPECT_EQ(server.hits.value(QStringLiteral("/logo.png")), 1);
    EXPECT_EQ(ImageCache::instance().networkDecodeCount(), 1);

    auto natural = make(server.url("/logo.png"), 0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return natural->showing() == CustomNetworkImage::Showing::image; }));
    EXPECT_EQ(natural->image().size(), QSize(400, 200)) << "width 0 decodes at the natural size";

    for (const char *path : {"/broken.png", "/missing.png"}) {
        auto bad = make(server.url(path), 100);
        // The placeholder also shows during loading, so checking for it means something only once
        // the request has reached the server and the answer has been processed.
        ASSERT_TRUE(testsupport::spinUntil([&] { return server.hits.value(QLatin1String(path)) == 1; }));
        testsupport::drainEvents();
        EXPECT_EQ(bad->showing(), CustomNetworkImage::Showing::placeholder) << path;
    }
}

TEST(CustomNetworkImageTest, BodiesAreCheckedBeforeTheyAreDecoded)
{
    const int side = CustomNetworkImage::kMaxImageSide;
    // Its first 40 bytes hold the whole PNG header, so the truncated case below has a readable
    // size but no pixels that can be decoded.
    const QByteArray logo = testimages::png(QSize(400, 200), Qt::red);
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="50000">)"
                           R"(<rect width="100000" height="50000" fill="red"/></svg>)";
    const struct {
        const char *name;
        QByteArray body;
        // The box to fit into, where 1 << 20 stands for an open side. The 10 by 4000 picture would
        // become 100 by 40000 at width 100; held to 4096 high, it comes out 10 wide.
        QSize decodeAt;
        QSize decoded;        // empty: refused
        const char *refusal;  // the start of the logged reason
    } cases[] = {
        {"imageAtItsShownWidth", logo, QSize(100, 1 << 20), QSize(100, 50), nullptr},
        {"imageAtItsNaturalSize", logo, QSize(), QSize(400, 200), nullptr},
        {"tallImageOnAnOpenSideIsFittedInTheLimit", testimages::png(QSize(10, 4000), Qt::red), QSize(100, 1 << 20),
         QSize(10, 4096), nullptr},
        {"vectorOfAHugeNominalSizeIsFittedInTheLimit", svg, QSize(), QSize(side, side / 2), nullptr},
        {"htmlPage", "<!DOCTYPE html><html><body>sign in again</body></html>", QSize(100, 100), QSize(),
         "not an image"},
        {"script", "alert(document.cookie)", QSize(100, 100), QSize(), "not an image"},
        {"empty", QByteArray(), QSize(100, 100), QSize(), "not an image"},
        {"headerClaimsAHugeRaster", testimages::pngClaiming(QSize(30000, 30000)), QSize(100, 100), QSize(),
         "30000x30000 pixels"},
        {"headerClaimsOneLongSide", testimages::pngClaiming(QSize(side + 1, 1)), QSize(), QSize(), "4097x1 pixels"},
        {"truncatedAfterTheHeader", logo.left(40), QSize(100, 100), QSize(), "undecodable"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString refusal;
        const QImage image = CustomNetworkImage::decodeBody(c.body, c.decodeAt, &refusal);
        if (c.refusal) {
            EXPECT_TRUE(image.isNull());
            EXPECT_TRUE(refusal.startsWith(QLatin1String(c.refusal))) << refusal.toStdString();
        } else {
            EXPECT_EQ(image.size(), c.decoded) << refusal.toStdString();
        }
    }
}

TEST(CustomNetworkImageTest, HostileBodiesOverHttpsAreRefusedAndIpAddressesKeepTheHostsName)
{
    // The server's certificate comes from the test authority, which has to be trusted before the
    // first connection.
    mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert);
    ImageCache::instance().clear();
    testimages::TlsImageServer server;
    ASSERT_TRUE(server.isListening());
    server.serve("/logo.png", testimages::png(QSize(400, 200), QColor(200, 30, 30)));
    server.serve("/page.png", "<html><body>Please sign in</body></html>", "text/html");
    server.serve("/huge.png", testimages::pngClaiming(QSize(40000, 40000)));
    // A valid small picture padded with zeros past the limit, so its length is the only ground for
    // refusing it.
    QByteArray oversize = testimages::png(QSize(8, 8), Qt::red);
    oversize.append(QByteArray(CustomNetworkImage::kMaxBodyBytes, '\0'));
    server.serve("/oversize.png", oversize);
    auto make = [](const QString &address, const QString &verifyName = {}) {
        CustomNetworkImage::Options options;
        options.address = address;
        options.peerVerifyName = verifyName;
        options.width = 100;
        options.height = 40;
        options.placeholderPath = QStringLiteral("assets/images/app_images/no_data.png");
        return std::make_unique<CustomNetworkImage>(std::move(options));
    };
    // The placeholder shows both while loading and after a failure, so waiting for the end needs
    // hasFailed() as well.
    const auto settled = [](CustomNetworkImage &image) {
        return testsupport::spinUntil(
            [&] { return image.hasFailed() || image.showing() == CustomNetworkImage::Showing::image; }, 20000);
    };

    const struct {
        const char *name;
        QString address;
        // The name the certificate is checked against when the address is an IP; without it the
        // case by IP fails before a body arrives.
        QString verifyName;
        bool shown;
        bool readWhole;  // the body arrived whole and went to the header check
    } cases[] = {
        {"imageByName", server.url("/logo.png"), {}, true, true},
        {"imageByIpCheckedAgainstTheName", server.url("/logo.png", "127.0.0.1"), "localhost", true, true},
        {"imageByIpWithoutTheName", server.url("/logo.png", "127.0.0.1"), {}, false, false},
        {"pageInsteadOfAnImage", server.url("/page.png"), {}, false, true},
        {"hugeRaster", server.url("/huge.png"), {}, false, true},
        {"bodyOverTheLimitWithItsLength", server.url("/oversize.png"), {}, false, false},
        {"endlessBodyWithoutALength", server.url("/stream"), {}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty cache and a decode count of 0, so the figures below
        // belong to it alone.
        ImageCache::instance().clear();
        auto image = make(c.address, c.verifyName);
        ASSERT_TRUE(settled(*image));
        EXPECT_EQ(image->showing() == CustomNetworkImage::Showing::image, c.shown);
        EXPECT_EQ(image->hasFailed(), !c.shown);
        // The page and the huge raster count as a decode too, though refused: the count covers
        // bodies handed to the check, not pictures shown.
        EXPECT_EQ(ImageCache::instance().networkDecodeCount(), c.readWhole ? 1 : 0);
    }
    // Cut off while it arrived: far less than the server would have sent, and never decoded.
    ASSERT_TRUE(testsupport::spinUntil([&] { return server.streamEnded; }, 20000));
    // The bound is several times the limit because data already on its way when the client stops
    // counts as sent.
    EXPECT_LT(server.streamed, 8 * CustomNetworkImage::kMaxBodyBytes);
    EXPECT_EQ(server.hits.value("/stream"), 1);
    ImageCache::instance().clear();
}

TEST(HoverColorWidgetTest, HoverColourChildAndTaps)
{
    int taps = 0, doubleTaps = 0;
    HoverColorWidget::Options options;
    options.color = QColor(10, 10, 10);
    options.hoverColor = QColor(200, 0, 0);
    options.onTap = [&taps] { ++taps; };
    options.onDoubleTap = [&doubleTaps] { ++doubleTaps; };
    options.child = new QLabel(QStringLiteral("a"));
    options.bottomDivider = true;
    options.width = 80;
    options.height = 30;
    HoverColorWidget box(std::move(options));
    box.show();
    testsupport::drainEvents();
    // The pointer of the offscreen screen may rest on the new window: start from outside.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&box, &leave);
    EXPECT_FALSE(box.isHovered());
    EXPECT_EQ(box.grab().toImage().pixelColor(40, 5), QColor(10, 10, 10));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&box, &enter);
    EXPECT_EQ(box.grab().toImage().pixelColor(40, 5), QColor(200, 0, 0));
    EXPECT_FALSE(box.child()->isHidden()) << "without a hover child the content stays";
    EXPECT_EQ(box.grab().toImage().pixelColor(40, 29), QColor::fromRgba(QtTheme::instance().theme().dividerColor))
        << "the bottom divider";
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(doubleTaps, 0);
    // How many single taps a double click adds is left open: only doubleTaps is compared.
    QTest::mouseDClick(&box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(doubleTaps, 1);

    HoverColorWidget::Options bordered;
    bordered.color = QColor(10, 10, 10);
    bordered.bottomDivider = true;
    bordered.border = HoverColorWidget::Border{QColor(0, 0, 250), 1};
    bordered.width = 80;
    bordered.height = 30;
    HoverColorWidget framed(std::move(bordered));
    // grab() renders the widget even though it was not shown.
    const QImage picture = framed.grab().toImage();
    EXPECT_EQ(picture.pixelColor(40, 29), QColor(0, 0, 250)) << "a border replaces the divider";
}

TEST(CommonHoverButtonTest, DisabledIgnoresTapsAndHoverAndTitleColourFollowsTheBackground)
{
    int taps = 0;
    CommonHoverButton::Options options;
    options.title = QStringLiteral("BUY");
    options.onTap = [&taps] { ++taps; };
    options.normalColor = QColor(250, 250, 250);
    options.hoverColor = QColor(20, 20, 20);
    CommonHoverButton button(options);
    button.show();
    EXPECT_EQ(button.titleColor(), QColor::fromRgba(QtTheme::instance().tokens()[ThemeColor::primaryText]))
        << "a light background takes the primary text colour";
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.backgroundColor(), QColor(20, 20, 20));
    EXPECT_EQ(button.titleColor(), QColor(Qt::white)) << "a dark background takes white";
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    // The same options and the same counter serve the second button, so its differences come from
    // enabled alone and taps has to stay at 1.
    options.enabled = false;
    CommonHoverButton disabled(options);
    disabled.show();
    QApplication::sendEvent(&disabled, &enter);
    EXPECT_EQ(disabled.backgroundColor(), QColor(250, 250, 250)) << "no hover colour while disabled";
    EXPECT_DOUBLE_EQ(disabled.paintOpacity(), 0.3);
    QTest::mouseClick(&disabled, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(SmallControlsTest, DisabledStepperAndRadioIgnoreInput)
{
    int steps = 0;
    DesktopStepperIconButton enabled(true, true, [&steps] { ++steps; });
    DesktopStepperIconButton disabled(false, false, [&steps] { ++steps; });
    for (auto *stepper : {&enabled, &disabled}) {
        stepper->show();
        QTest::mouseClick(stepper, Qt::LeftButton);
    }
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(disabled.glyphColor(), QColor::fromRgba(QtTheme::instance().theme().controls[ControlColor::stepperGlyphDisabled]));

    std::vector<bool> changes;
    CommonRadioWidget on(QStringLiteral("Market"), true, [&changes](bool v) { changes.push_back(v); });
    // The last argument disables this radio; if enabled, its value false would be reported as
    // true.
    CommonRadioWidget off(QStringLiteral("Limit"), false, [&changes](bool v) { changes.push_back(v); }, false);
    for (auto *radio : {&on, &off}) {
        radio->show();
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(4, radio->height() / 2));
    }
    EXPECT_EQ(changes, std::vector<bool>({false})) << "a tap reports the negation; a disabled radio nothing";
    EXPECT_DOUBLE_EQ(off.paintOpacity(), 0.6);
}

// The box takes rows 0 to 39 of an image 60 high, leaving room for the pointer. Centred and 16
// wide, the pointer spans x 42 to 58 and 8 rows, so (50, 44) is inside it and (20, 44) is outside.
TEST(RectWithTriangleIndicatorPainterTest, PaintsTheBoxAndAPointerUnderItsEdge)
{
    QImage image(100, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    RectWithTriangleIndicatorPainter frame;
    frame.color = QColor(0, 0, 200);
    frame.triangleWidth = 16;
    frame.triangleHeight = 8;
    {
        // The inner scope ends the painter before the image is read or filled again.
        QPainter painter(&image);
        frame.paint(painter, QSizeF(100, 40));
    }
    EXPECT_EQ(image.pixelColor(50, 20), QColor(0, 0, 200));
    EXPECT_EQ(image.pixelColor(50, 44), QColor(0, 0, 200)) << "the pointer hangs below the centre";
    EXPECT_EQ(image.pixelColor(20, 44), QColor(Qt::white));

    image.fill(Qt::white);
    frame.centered = false;
    // From 4 with a width of 16 the pointer reaches to 20, so its tip lies at 12.
    frame.triangleStartX = 4;
    {
        QPainter painter(&image);
        frame.paint(painter, QSizeF(100, 40));
    }
    EXPECT_EQ(image.pixelColor(12, 44), QColor(0, 0, 200)) << "the pointer starts where it is told";
    EXPECT_EQ(image.pixelColor(50, 44), QColor(Qt::white));
}

// Counts how often its body is built; the label's parent is the page, which deletes it.
class CountingPage final : public KeepAlivePageState
{
public:
    int builds = 0;

protected:
    QWidget *buildWidget() override
    {
        ++builds;
        return new QLabel(QStringLiteral("page"), this);
    }
};

TEST(KeepAlivePageStateTest, BodyIsBuiltOnceAndSurvivesTabSwitches)
{
    QTabWidget tabs;
    // Made without a parent; addTab() hands both pages to the tab widget, which deletes them.
    auto *first = new CountingPage;
    auto *second = new CountingPage;
    tabs.addTab(first, QStringLiteral("Orders"));
    tabs.addTab(second, QStringLiteral("Positions"));
    tabs.show();
    testsupport::drainEvents();
    QWidget *body = first->body();
    ASSERT_TRUE(body);
    for (int i = 0; i < 3; ++i) {
        tabs.setCurrentIndex(1);
        tabs.setCurrentIndex(0);
    }
    // The same pointer and a count of 1 after three round trips show that the body was kept, not
    // built again.
    EXPECT_EQ(first->body(), body);
    EXPECT_EQ(first->builds, 1);
    EXPECT_EQ(second->builds, 1);
}

TEST(NoDataWidgetTest, DefaultMessageIsTheTranslation)
{
    // The default text is only checked to be non-empty, so the test does not depend on the
    // language in use.
    EXPECT_FALSE(NoDataWidget().message().isEmpty());
    EXPECT_EQ(NoDataWidget(QStringLiteral("No orders")).message(), QStringLiteral("No orders"));
}

} // namespace
