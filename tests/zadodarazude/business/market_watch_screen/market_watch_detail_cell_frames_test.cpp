#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/widgets/list_frames.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/market_watch_row_delegate.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"
#include "themes/theme_settings.h"

#include "support/paint_counter.h"

#include <ravlen_mds/util/clock.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QBackingStore>
#include <QPaintEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using testsupport::PaintCounter;

using ViewportPaints = testsupport::PaintTimes;

// A shown list of twelve rows in a styled window on a test clock moved a millisecond at a time,
// Qt's posted repaints delivered after each step; its frames lent to its expanded row as the
// main window lends them.
class ExpandedRowFramesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
        window = std::make_unique<QWidget>();
        window->setStyleSheet(QtTheme::buildStyleSheet(SkinService::instance().currentTheme()));
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        view = new MarketWatchRowsView(window.get());
        column->addWidget(view);
        for (int i = 0; i < 12; ++i) {
            auto symbol = std::make_shared<SymbolModel>();
            symbol->symbolName = QStringLiteral("S%1").arg(i);
            symbols.push_back(symbol);
            items.push_back(symbol);
        }
        view->rowModel()->setItems(items);
        window->resize(400, int(view->rowDelegate()->rowHeight()) * 6 + 20);
        window->show();
        QCoreApplication::processEvents();
        view->expandedRowFactory = [](const SymbolModelPtr &symbol, QWidget *parent) {
            return new MarketWatchSymbolDetailCell(symbol, {}, false, true, parent);
        };
        followListFrames(*view, frames);
    }
    void TearDown() override
    {
        window.reset();
        mds::Clock::setInstance(nullptr);
    }

    MarketWatchSymbolDetailCell *expand()
    {
        symbols[1]->isExpanded = true;
        view->rowModel()->setItems(items);
        view->relayoutExpanded();
        step(MarketWatchRowModel::kFrameMs);
        return qobject_cast<MarketWatchSymbolDetailCell *>(view->expandedRow());
    }
    void step(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            clock.advance(1);
            QCoreApplication::sendPostedEvents();
        }
    }
    void quoteExpanded(double price)
    {
        SymbolModel &s = *symbols[1];
        s.setBid(price);
        s.setAsk(price + 0.0002);
        s.bidPrice.priceText.set(QString::number(price, 'f', 5));
        s.askPrice.priceText.set(QString::number(price + 0.0002, 'f', 5));
    }

    mds::ManualClock clock{1'000'000};
    ListFrames frames;
    std::unique_ptr<QWidget> window;
    MarketWatchRowsView *view = nullptr;
    std::vector<SymbolModelPtr> symbols;
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
};

} // namespace

TEST_F(ExpandedRowFramesTest, TheExpandedRowPaintsWithTheListAtItsFramesWhatAFreshRowShows)
{
    MarketWatchSymbolDetailCell *cell = expand();
    ASSERT_NE(cell, nullptr);
    auto *trend = cell->findChild<QLabel *>(QStringLiteral("expandedTrend"));
    ASSERT_NE(trend, nullptr);
    ViewportPaints listAt, bidAt, askAt, trendAt;
    for (ViewportPaints *paints : {&listAt, &bidAt, &askAt, &trendAt})
        paints->clock = &clock;

    // Texts and pictures compared right after a frame painted the row, against a row made now.
    const int height = int(std::round((MarketWatchSymbolDetailCell::kInfoHeight
                                       + MarketWatchSymbolDetailCell::kPriceHeight) * ScaleNum::scale(1.0)));
    const auto picture = [height](QWidget *row) {
        return row->grab(QRect(0, 0, row->width(), height)).toImage().convertToFormat(QImage::Format_RGB32);
    };
    int compared = 0;
    const std::vector<std::pair<QWidget *, ViewportPaints *>> watched{
        {view->viewport(), &listAt},
        {cell->priceButtons()->leftButton(), &bidAt},
        {cell->priceButtons()->rightButton(), &askAt},
        {trend, &trendAt}};
    const auto compareWithFreshRow = [&] {
        // Grabbing paints too: those paints are not the frame's.
        for (auto [widget, paints] : watched)
            widget->removeEventFilter(paints);
        // Styled as the window styles the row, but out of the window and of the list: a row
        // that shows every change at once.
        QWidget host;
        host.setStyleSheet(window->styleSheet());
        MarketWatchSymbolDetailCell fresh(symbols[1], {}, false, true, &host);
        fresh.setGeometry(cell->geometry());
        fresh.ensurePolished();
        EXPECT_EQ(picture(cell), picture(&fresh)) << "at " << clock.nowMs();
        ++compared;
        for (auto [widget, paints] : watched)
            widget->installEventFilter(paints);
    };
    for (auto [widget, paints] : watched)
        widget->installEventFilter(paints);

    // The expanded symbol quoted every 3 ms (prices, arrows and the day's change), the other
    // rows every 4 ms, always to a new price, so that the list paints at each of its frames.
    double price = 1.1;
    double others = 1.2;
    for (int ms = 0; ms < 300; ++ms) {
        if (ms % 3 == 0) {
            SymbolModel &s = *symbols[1];
            price += ms % 2 ? 0.0003 : -0.0002;
            s.setBid(price);
            s.setAsk(price + 0.0002);
            for (auto [side, value] : {std::pair{&s.bidPrice, price}, std::pair{&s.askPrice, price + 0.0002}}) {
                side->priceType = ms % 2 ? PriceType::up : PriceType::down;
                side->price = QString::number(value, 'f', 5);
                side->update();
            }
            s.trendText.set(QStringLiteral("%1 (0.%2%)").arg(price, 0, 'f', 5).arg(ms));
        }
        if (ms % 4 == 0) {
            others += 0.0001;
            for (std::size_t row : {0u, 2u, 3u}) {
                symbols[row]->setBid(others + double(row));
                symbols[row]->bidPrice.priceText.set(QString::number(others + double(row), 'f', 5));
            }
        }
        const std::size_t bidPaints = bidAt.atMs.size();
        step(1);
        // The row shows the prices the list took at its last frame, never a newer quote.
        ASSERT_EQ(cell->priceButtons()->leftButton()->priceText(), view->rowModel()->shown(1).bidText);
        ASSERT_EQ(cell->priceButtons()->rightButton()->priceText(), view->rowModel()->shown(1).askText);
        if (bidAt.atMs.size() > bidPaints)
            compareWithFreshRow();
    }
    EXPECT_GE(compared, 15);

    for (const ViewportPaints *paints : {&bidAt, &askAt, &trendAt}) {
        ASSERT_GE(paints->atMs.size(), 15u);
        for (std::size_t i = 0; i < paints->atMs.size(); ++i) {
            EXPECT_TRUE(std::count(listAt.atMs.begin(), listAt.atMs.end(), paints->atMs[i]))
                << "painted without the list at " << paints->atMs[i];
            if (i > 0) {
                EXPECT_GE(paints->atMs[i] - paints->atMs[i - 1], MarketWatchRowModel::kFrameMs);
            }
        }
    }

    // A change the list takes no frame for is shown a frame later all the same. The day's range
    // is compared as text: its labels take their width from the text they held when the row was
    // laid out.
    struct Case {
        const char *name;
        std::function<void()> change;
        const char *label;  // null: the whole picture
        const SymbolText *text;
    };
    SymbolModel &s = *symbols[1];
    const std::vector<Case> alone{
        {"arrow", [&] {
             s.askPrice.priceType = PriceType::none;
             s.askPrice.update();
         }, nullptr, nullptr},
        {"day's change", [&] { s.trendText.set(QStringLiteral("-0.00010 (-0.01%)")); }, nullptr, nullptr},
        {"day's low", [&] { s.lowText.set(QStringLiteral("L: 1.00001")); }, "expandedLow", &s.lowText},
        {"day's high", [&] { s.highText.set(QStringLiteral("H: 1.20002")); }, "expandedHigh", &s.highText},
    };
    for (const Case &c : alone) {
        SCOPED_TRACE(c.name);
        c.change();
        step(MarketWatchRowModel::kFrameMs);
        if (c.label) {
            EXPECT_EQ(cell->findChild<QLabel *>(QLatin1String(c.label))->text(), (*c.text)());
        } else {
            compareWithFreshRow();
        }
    }
}

TEST_F(ExpandedRowFramesTest, ABurstOfQuotesInOneFrameRepaintsEachButtonOnceWithTheLastPrice)
{
    MarketWatchSymbolDetailCell *cell = expand();
    ASSERT_NE(cell, nullptr);
    PaintCounter bidPaints, askPaints;
    cell->priceButtons()->leftButton()->installEventFilter(&bidPaints);
    cell->priceButtons()->rightButton()->installEventFilter(&askPaints);
    const int framesBefore = frames.frames();
    // Ten quotes of the expanded symbol a millisecond apart: one frame of the list.
    double price = 1.1;
    for (int quote = 0; quote < 10; ++quote) {
        price += 0.0001;
        quoteExpanded(price);
        step(1);
    }
    EXPECT_EQ(bidPaints.paints, 0);
    step(MarketWatchRowModel::kFrameMs - 10);
    EXPECT_EQ(frames.frames(), framesBefore + 1);
    EXPECT_EQ(bidPaints.paints, 1);
    EXPECT_EQ(askPaints.paints, 1);
    EXPECT_EQ(cell->priceButtons()->leftButton()->priceText(), QString::number(price, 'f', 5));
    EXPECT_EQ(cell->priceButtons()->rightButton()->priceText(), QString::number(price + 0.0002, 'f', 5));
    step(100);
    EXPECT_EQ(bidPaints.paints, 1) << "nothing more once the quotes stop";
}

TEST_F(ExpandedRowFramesTest, ARowCollapsedOrAWindowGoneBeforeTheFrameIsSafe)
{
    QPointer<MarketWatchSymbolDetailCell> cell = expand();
    ASSERT_FALSE(cell.isNull());
    quoteExpanded(1.2);
    symbols[1]->trendText.set(QStringLiteral("+0.00100 (0.10%)"));
    // The row collapses before the frame that would show the quote.
    symbols[1]->isExpanded = false;
    view->rowModel()->setItems(items);
    view->relayoutExpanded();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    step(MarketWatchRowModel::kFrameMs + 2);
    EXPECT_TRUE(cell.isNull());

    cell = expand();
    ASSERT_FALSE(cell.isNull());
    quoteExpanded(1.3);
    window.reset();
    step(2 * MarketWatchRowModel::kFrameMs);
    EXPECT_FALSE(frames.requested());
}

TEST_F(ExpandedRowFramesTest, ANewPriceRepaintsItsBandAndTheButtonsShowWhatAWholeRepaintShows)
{
    MarketWatchSymbolDetailCell *cell = expand();
    ASSERT_NE(cell, nullptr);
    struct Regions final : QObject {
        std::vector<QRegion> painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted.push_back(static_cast<QPaintEvent *>(event)->region());
            return false;
        }
    } bidRegions;
    PlaceOrdersButtonWidget *bid = cell->priceButtons()->leftButton();
    PlaceOrdersButtonWidget *ask = cell->priceButtons()->rightButton();
    bid->installEventFilter(&bidRegions);
    // What the window holds for the buttons now, against the buttons painted whole.
    const auto shown = [&] {
        auto *store = dynamic_cast<QImage *>(window->backingStore()->paintDevice());
        const QRect at(cell->priceButtons()->mapTo(window.get(), QPoint(0, 0)), cell->priceButtons()->size());
        return store ? store->copy(QRect(at.topLeft() * store->devicePixelRatio(), at.size() * store->devicePixelRatio()))
                           .convertToFormat(QImage::Format_RGB32)
                     : QImage();
    };
    // The same part of the row painted whole, its background included.
    const auto whole = [&] {
        return cell->grab(cell->priceButtons()->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    ASSERT_FALSE(shown().isNull());
    // Prices growing and shrinking, long enough to switch to the long text's fonts, and the
    // arrows turning now and then.
    const QString prices[] = {QStringLiteral("1.10000"), QStringLiteral("1.1"), QStringLiteral("1.10001"),
                              QStringLiteral("12345.678901"), QStringLiteral("9.9"), QStringLiteral("1.10002"),
                              QStringLiteral("--"), QStringLiteral("123.45"), QStringLiteral("123.46")};
    int partial = 0;
    for (int round = 0; round < 3; ++round)
        for (const QString &price : prices) {
            SCOPED_TRACE(price.toStdString() + " round " + std::to_string(round));
            SymbolModel &s = *symbols[1];
            if (round == 1) {
                s.bidPrice.price = price;
                s.bidPrice.priceType = price.size() % 2 ? PriceType::up : PriceType::down;
                s.bidPrice.update();
            } else {
                s.bidPrice.priceText.set(price);
            }
            s.askPrice.priceText.set(price + QStringLiteral("1"));
            bidRegions.painted.clear();
            step(MarketWatchRowModel::kFrameMs + 1);
            ASSERT_FALSE(bidRegions.painted.empty());
            if (bidRegions.painted.back().boundingRect() != bid->rect()) {
                ++partial;
                // The band is not the button's whole height: the upper part of the side label stays.
                EXPECT_FALSE(bidRegions.painted.back().intersects(QRect(0, 0, bid->width(), 12)));
            }
            EXPECT_EQ(bid->priceText(), s.bidPrice.priceText());
            EXPECT_EQ(ask->priceText(), s.askPrice.priceText());
            EXPECT_EQ(shown(), whole());
        }
    EXPECT_GE(partial, 10) << "a new price alone repaints its band only";

    // The arrow turning under a price that stays, and a price moving its last digit alone: the
    // arrow's square or the digits' own box, and never the side label above them.
    SymbolModel &s = *symbols[1];
    s.bidPrice.price = QStringLiteral("1.23456");
    s.bidPrice.priceType = PriceType::up;
    s.bidPrice.update();
    step(MarketWatchRowModel::kFrameMs + 1);
    const QRect label = bid->labelRect().toAlignedRect();
    struct Turn {
        const char *price;
        PriceType type;
    };
    for (const Turn &turn : {Turn{"1.23456", PriceType::down}, Turn{"1.23456", PriceType::up},
                             Turn{"1.23457", PriceType::up}, Turn{"1.23467", PriceType::down},
                             Turn{"1.23467", PriceType::none}}) {
        SCOPED_TRACE(std::string(turn.price) + " " + std::to_string(int(turn.type)));
        s.bidPrice.price = QLatin1String(turn.price);
        s.bidPrice.priceType = turn.type;
        s.bidPrice.update();
        bidRegions.painted.clear();
        step(MarketWatchRowModel::kFrameMs + 1);
        ASSERT_EQ(bidRegions.painted.size(), 1u);
        EXPECT_FALSE(bidRegions.painted.back().intersects(label));
        int area = 0;
        for (const QRect &r : bidRegions.painted.back())
            area += r.width() * r.height();
        EXPECT_LT(area * 4, bid->width() * bid->height());
        EXPECT_EQ(shown(), whole());
    }
}

TEST_F(ExpandedRowFramesTest, TheDailyChangeLooksAsAPlainLabelShowsIt)
{
    // The change is drawn from kept glyphs; a plain label beside it, styled and placed alike,
    // shapes the same text on each paint. Rising, falling and flat changes, in either direction.
    MarketWatchSymbolDetailCell *cell = expand();
    ASSERT_NE(cell, nullptr);
    auto *trend = cell->findChild<QLabel *>(QStringLiteral("expandedTrend"));
    ASSERT_NE(trend, nullptr);
    auto *plain = new QLabel(trend->parentWidget());
    plain->setFont(trend->font());
    plain->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString changes[] = {QStringLiteral("+0.12%"), QStringLiteral("-1.50%"), QStringLiteral("0.00%"),
                               QStringLiteral("--"), QStringLiteral("+12,345.6789%"), QStringLiteral("n/a")};
    int compared = 0;
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        cell->setLayoutDirection(direction);
        for (const QString &change : changes) {
            SCOPED_TRACE(change.toStdString() + (direction == Qt::RightToLeft ? " right to left" : ""));
            symbols[1]->trendText.set(change);
            step(MarketWatchRowModel::kFrameMs + 1);
            ASSERT_EQ(trend->text(), change);
            plain->setStyleSheet(trend->styleSheet());
            plain->setText(trend->text());
            plain->setGeometry(trend->geometry());
            EXPECT_EQ(trend->grab().toImage(), plain->grab().toImage());
            ++compared;
        }
    }
    EXPECT_EQ(compared, 12);
}
