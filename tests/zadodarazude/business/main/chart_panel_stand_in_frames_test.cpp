#include "business/main/main_data_model.h"
#include "business/main/widgets/main_stand_in_widgets.h"
#include "business/market_watch_controls/widgets/list_frames.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"

#include "support/paint_counter.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/clock.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::PaintCounter;

// The chart panel showing one pane of S0, its prices at the frames of a list called by hand;
// the fallback frame runs on the test clock.
class ChartPanelFramesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        ChartPanelSymbols::listedSymbols = [] { return QStringList{QStringLiteral("S0")}; };
        model = std::make_unique<MainDataModel>(QString());
        model->charts.type = MultiChartType::single;
        model->onSymbolEdited(0, QStringLiteral("S0"));
        symbol = std::make_shared<mds::Symbol>();
        symbol->code = QStringLiteral("S0");
        ChartPaneSymbol pane;
        pane.name = symbol->code;
        pane.decimals = 5;
        model->symbolModels[0] = std::make_unique<Observable<ChartPaneSymbol>>(pane);
        panel = std::make_unique<ChartPanelStandIn>();
        panel->setModel(model.get());
        panel->setListFrames(&frames);
        panel->resize(400, 200);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        panel->text()->installEventFilter(&labelPaints);
    }
    void TearDown() override
    {
        panel.reset();
        model.reset();
        ChartPanelSymbols::listedSymbols = {};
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
    for (int i = 1; i <= 5; ++i) {
        quote(1.1 + 0.0001 * i);
        wait(1);
    }
    EXPECT_EQ(panel->text()->text(), before) << "the prices wait for the list's frame";
    EXPECT_EQ(labelPaints.paints, 0);
    frames.frame();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(labelPaints.paints, 1);
    EXPECT_EQ(panel->text()->text(), QStringLiteral("1  S0  1.10050 / 1.10070"));

    // What it shows is what a panel made now shows.
    ChartPanelStandIn fresh;
    fresh.setModel(model.get());
    EXPECT_EQ(fresh.text()->text(), panel->text()->text());

    // Without a frame of the list the prices show one fallback frame later.
    quote(1.2);
    wait(ListFrames::kFallbackMs - 1);
    EXPECT_EQ(labelPaints.paints, 1);
    wait(1);
    EXPECT_EQ(labelPaints.paints, 2);
    EXPECT_EQ(panel->text()->text(), QStringLiteral("1  S0  1.20000 / 1.20020"));
}

TEST_F(ChartPanelFramesTest, APanelHiddenOrGoneBeforeTheFrameIsSafe)
{
    quote(1.1);
    panel->hide();
    frames.frame();
    EXPECT_EQ(panel->text()->text(), QStringLiteral("1  S0  1.10000 / 1.10020"));
    quote(1.2);
    panel.reset();
    wait(ListFrames::kFallbackMs);
    EXPECT_FALSE(frames.requested());
}

TEST_F(ChartPanelFramesTest, ThePricesShowWhereALayoutPutsThemForEachDirectionStyleAndSize)
{
    // The panel as it was laid out: the label in a layout of the frame, at its top leading corner.
    const auto laidOut = [](QWidget *parent) {
        auto *frame = new QFrame(parent);
        frame->setObjectName(QStringLiteral("chartPanelStandIn"));
        frame->setFrameShape(QFrame::StyledPanel);
        auto *layout = new QVBoxLayout(frame);
        auto *label = new QLabel(frame);
        layout->addWidget(label, 0, Qt::AlignTop | Qt::AlignLeading);
        return std::pair{frame, label};
    };
    // Four panes, all quoted.
    ChartPanelSymbols::listedSymbols = [] {
        return QStringList{QStringLiteral("S0"), QStringLiteral("LONGER.NAME"), QStringLiteral("S2"), QStringLiteral("S3")};
    };
    MainDataModel four{QString()};
    four.charts.type = MultiChartType::quad;
    for (int i = 0; i < 4; ++i) {
        const QString name = ChartPanelSymbols::listedSymbols().at(i);
        four.onSymbolEdited(i, name);
        ChartPaneSymbol pane;
        pane.name = name;
        pane.decimals = 3 + i;
        four.symbolModels[i] = std::make_unique<Observable<ChartPaneSymbol>>(pane);
        mds::MarketData data;
        data.symbol = std::make_shared<mds::Symbol>();
        data.symbol->code = name;
        data.bids.push_back({123.456 + i, 1, {}});
        data.asks.push_back({123.458 + i, 1, {}});
        four.onMarketDataUpdated(data);
    }
    MainDataModel none{QString()};
    SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
    for (const QString &sheet : {QString(), QtTheme::buildStyleSheet(SkinService::instance().currentTheme())})
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft})
            for (const int height : {240, 60, 20})
                for (const int shown : {0, 1, 2, 3}) {
                    if (shown == 2)
                        quote(1.1005);
                    MainDataModel *m = shown == 0 ? &none : shown == 3 ? &four : model.get();
                    QWidget host;
                    host.setStyleSheet(sheet);
                    host.setLayoutDirection(direction);
                    host.resize(660, height);
                    auto [frame, label] = laidOut(&host);
                    frame->setGeometry(0, 0, 320, height);
                    auto *panel = new ChartPanelStandIn(&host);
                    panel->setGeometry(330, 0, 320, height);
                    panel->setModel(m);
                    label->setText(panel->text()->text());
                    if (shown == 3)
                        ASSERT_EQ(label->text().count(QLatin1Char('\n')), 3) << label->text().toStdString();
                    SCOPED_TRACE(label->text().toStdString() + (direction == Qt::RightToLeft ? " rtl" : " ltr")
                                 + (sheet.isEmpty() ? "" : " styled") + " " + std::to_string(height));
                    host.show();
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
                    EXPECT_EQ(frame->grab().toImage(), panel->grab().toImage());
                }
}
