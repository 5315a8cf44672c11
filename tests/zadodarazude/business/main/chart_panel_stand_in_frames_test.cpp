/*
 * Checks that a ChartPanelStandIn gathers price updates into one label repaint per frame, and that
 * the result matches a full repaint pixel for pixel. A price goes from quote() into
 * MainDataModel::onMarketDataUpdated; the panel holds the new text back until a frame runs, either
 * by hand through FrameClock::runFrame() or when the test clock reaches it. Posted events have to
 * be sent after that before a paint can be counted. The later tests compare the panel with a label
 * laid out by its own text and with a fresh grab().
 */
#include "business/main/main_data_model.h"
#include "zadodarazude/business/main/shown_market_watch.h"
#include "business/main/widgets/main_stand_in_widgets.h"
#include "business/market_watch_controls/widgets/list_frames.h"
#include "ui/frame_clock.h"

#include "support/paint_counter.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/clock.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QBackingStore>
#include <QLabel>
#include <QPaintEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::PaintCounter;

// The chart panel showing one pane of S0, its prices at frames taken by hand or coming from the
// frame clock, which runs on the test clock.
class ChartPanelFramesTest : public ::testing::Test
{
protected:
    ShownMarketWatch marketWatch{{QStringLiteral("S0")}};
    void SetUp() override
    {
        clock.install();
        model = std::make_unique<MainDataModel>(marketWatch.session, QString());
        model->charts.setChartType(MultiChartType::single);
        model->onSymbolEdited(0, QStringLiteral("S0"));
        symbol = std::make_shared<mds::Symbol>();
        symbol->code = QStringLiteral("S0");
        ChartPaneSymbol pane;
        pane.name = symbol->code;
        pane.decimals = 5;
        // The five decimals set here decide the price text: a bid of 1.1005 shows as 1.10050.
        model->symbolModels[0] = std::make_unique<Observable<ChartPaneSymbol>>(pane);
        panel = std::make_unique<ChartPanelStandIn>();
        panel->setModel(model.get());
        panel->setListFrames(&frames);
        panel->resize(400, 200);
        panel->show();
        // A window that is not exposed is not painted, and the paint counts below would mean
        // nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        // Added once the window is up, so that painting it for the first time is not counted.
        panel->text()->installEventFilter(&labelPaints);
    }
    // The panel goes before the model it points to, and the clock instance is cleared before the
    // fixture's own clock is destroyed.
    void TearDown() override
    {
        panel.reset();
        model.reset();
        mds::Clock::setInstance(nullptr);
    }

    void quote(double bid)
    {
        mds::MarketData data;
        data.symbol = symbol;
        data.bids.push_back({bid, 1, {}});
        data.asks.push_back({bid + 0.0002, 1, {}});
        model->onMarketDataUpdated(data);
    }
    void wait(qint64 ms)
    {
        // Timers that fall due run first, then the repaints they posted are delivered; without the
        // second call the label would not have been painted yet.
        clock.advance(ms);
        QCoreApplication::sendPostedEvents();
    }

    mds::ManualClock clock{1'000'000};
    ListFrames frames;
    mds::SymbolPtr symbol;
    std::unique_ptr<MainDataModel> model;
    std::unique_ptr<ChartPanelStandIn> panel;
    PaintCounter labelPaints;
};

} // namespace

TEST_F(ChartPanelFramesTest, ABurstOfQuotesInOneFrameIsOneRepaintOfTheLastPrices)
{
    const QString before = panel->text()->text();
    // Five waits of 1 ms must stay below FrameClock::kFrameMs, or the clock would run the frame by
    // itself and the label would already be painted.
    for (int i = 1; i <= 5; ++i) {
        quote(1.1 + 0.0001 * i);
        wait(1);
    }
    EXPECT_EQ(panel->text()->text(), before) << "the prices wait for the list's frame";
    EXPECT_EQ(labelPaints.paints, 0);
    FrameClock::instance().runFrame();
    // The frame only changes the text; Qt posts the repaint, and this delivers it.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(labelPaints.paints, 1);
    EXPECT_EQ(panel->text()->text(), QStringLiteral("1  S0  1.10050 / 1.10070"));

    // What it shows is what a panel made now shows.
    ChartPanelStandIn fresh;
    fresh.setModel(model.get());
    EXPECT_EQ(fresh.text()->text(), panel->text()->text());

    // Without a frame taken by hand the prices show at the frame clock's next frame.
    quote(1.2);
    // One millisecond short of the frame nothing is painted; the next one brings it, so the wait
    // is exactly kFrameMs.
    wait(FrameClock::kFrameMs - 1);
    EXPECT_EQ(labelPaints.paints, 1);
    wait(1);
    EXPECT_EQ(labelPaints.paints, 2);
    EXPECT_EQ(panel->text()->text(), QStringLiteral("1  S0  1.20000 / 1.20020"));
}

TEST_F(ChartPanelFramesTest, APanelHiddenOrGoneBeforeTheFrameIsSafe)
{
    quote(1.1);
    panel->hide();
    FrameClock::instance().runFrame();
    EXPECT_EQ(panel->text()->text(), QStringLiteral("1  S0  1.10000 / 1.10020"));
    quote(1.2);
    // Destroyed with the 1.2 quote still waiting for its frame. The clock then reaches that frame
    // with no panel left, and no request may remain.
    panel.reset();
    wait(FrameClock::kFrameMs);
    EXPECT_FALSE(frames.requested());
}

TEST_F(ChartPanelFramesTest, NewPricesRepaintTheLabelWithoutLayingThePanelOutAgain)
{
    struct LayoutRequests final : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::LayoutRequest;
            return false;
        }
    } requests;
    // The first price is shown before the filter is added, so layout work it may cause is not
    // counted; its repaint is the first of the five expected below.
    quote(1.1);
    FrameClock::instance().runFrame();
    QCoreApplication::sendPostedEvents();
    panel->installEventFilter(&requests);
    for (const double bid : {1.2, 1.23456, 9.8, 1.2}) {
        quote(bid);
        FrameClock::instance().runFrame();
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(requests.count, 0) << "a price moves nothing but the label's text";
    EXPECT_EQ(labelPaints.paints, 5);
    EXPECT_EQ(panel->text()->text(), QStringLiteral("1  S0  1.20000 / 1.20020"));
}

TEST_F(ChartPanelFramesTest, ThePanelShowsWhatALabelLaidOutByItsOwnTextShows)
{
    // Against a panel whose label the layout sizes by its text, each inside a window as in the
    // main window, in either direction, in a room wider and narrower than the text and in one
    // lower than its lines.
    QWidget host;
    host.resize(500, 300);
    auto *shown = new ChartPanelStandIn(&host);
    shown->setModel(model.get());
    shown->setListFrames(&frames);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Builds the comparison from the text the panel holds at this moment, so it must run after
    // show() for the same price.
    const auto reference = [&](QSize size, Qt::LayoutDirection direction) {
        QWidget window;
        window.resize(500, 300);
        auto *frame = new QFrame(&window);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setLayoutDirection(direction);
        auto *label = new QLabel(shown->text()->text());
        auto *layout = new QVBoxLayout(frame);
        layout->addWidget(label, 0, Qt::AlignTop | Qt::AlignLeading);
        frame->resize(size);
        window.show();
        // ASSERT_TRUE cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return frame->grab().toImage();
    };
    const auto show = [&](double bid) {
        quote(bid);
        FrameClock::instance().runFrame();
        QCoreApplication::sendPostedEvents();
        return shown->grab().toImage();
    };
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        shown->setLayoutDirection(direction);
        for (const QSize size : {QSize(400, 200), QSize(90, 200), QSize(400, 14), QSize(60, 10)}) {
            shown->resize(size);
            for (const double bid : {1.1, 1.23456, 1234.5, 0.00001}) {
                SCOPED_TRACE(testing::Message() << "direction " << int(direction) << " size " << size.width() << "x"
                                                << size.height() << " bid " << bid);
                // Kept in a variable because the order in which arguments are evaluated is not
                // fixed: reference() might read the text before show() had changed it.
                const QImage shownImage = show(bid);
                EXPECT_EQ(shownImage, reference(size, direction));
            }
        }
    }
    // A second pane adds a line.
    shown->setLayoutDirection(Qt::LeftToRight);
    shown->resize(400, 200);
    model->onSymbolEdited(1, QStringLiteral("S0"));
    QCoreApplication::sendPostedEvents();
    const QImage twoLines = show(1.5);
    EXPECT_EQ(shown->text()->text().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(twoLines, reference(QSize(400, 200), Qt::LeftToRight));
}

TEST_F(ChartPanelFramesTest, ANewPriceRepaintsTheLabelAloneAndThePanelShowsWhatAWholeRepaintShows)
{
    struct Regions final : QObject {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } panelRegions;
    // Copies what the window has really drawn so far, from its backing store, whereas grab()
    // paints the whole panel anew. If the store is not a QImage the result is null and the test
    // stops at the check for it.
    const auto shown = [&] {
        auto *store = dynamic_cast<QImage *>(panel->backingStore()->paintDevice());
        return store ? store->copy(QRect(QPoint(), panel->size() * store->devicePixelRatio()))
                           .convertToFormat(QImage::Format_RGB32)
                     : QImage();
    };
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        panel->setLayoutDirection(direction);
        // Setting the direction may repaint everything; this first price lets that happen before
        // regions are recorded.
        quote(1.1);
        FrameClock::instance().runFrame();
        QCoreApplication::sendPostedEvents();
        panel->installEventFilter(&panelRegions);
        for (const double bid : {1.2, 1.23456, 9.8, 1234.5, 1.2}) {
            SCOPED_TRACE(testing::Message() << "direction " << int(direction) << " bid " << bid);
            // Cleared for each price, since the grab() at the end of the loop also sends paint
            // events through the filter.
            panelRegions.painted = QRegion();
            quote(bid);
            FrameClock::instance().runFrame();
            QCoreApplication::sendPostedEvents();
            // An empty region would pass the check below without proving anything.
            ASSERT_FALSE(panelRegions.painted.isEmpty());
            // Left to right the label keeps its place and size (right to left the layout places
            // it by its text's width, which a new price may move).
            if (direction == Qt::LeftToRight)
                EXPECT_TRUE((panelRegions.painted - panel->text()->geometry()).isEmpty()) << "the frame is left alone";
            ASSERT_FALSE(shown().isNull());
            // Pixels left over from a wider earlier price, as when 1234.5 is followed by 1.2,
            // would differ here.
            EXPECT_EQ(shown(), panel->grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
        panel->removeEventFilter(&panelRegions);
    }
}
