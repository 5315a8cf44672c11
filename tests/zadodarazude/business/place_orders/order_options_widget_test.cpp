/*
 * Checks the order options block against the item models it is given. A test puts pointers to
 * local PlaceOrdersItemModel objects into an Options, builds the widget from it and compares the
 * shown state with the models' content strings, in both directions: content set beforehand must
 * show, and taps must write the expected codes back. The models are declared ahead of the widget,
 * so they outlive the block that works on them. Events are drained after showing or tapping,
 * before visibility and pictures are read.
 */
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/widgets/order_options_widget.h"
#include "foundation/languages/message_tables.h"
#include "themes/skin_service.h"
#include "ui/custom_images.h"
#include "ui/desktop_controls.h"

#include "support/spin.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// Keeps two kinds of emptiness apart: a null pointer gives no content at all, while "" gives
// content that is an empty string.
std::optional<QString> text(const char *content)
{
    return content ? std::optional<QString>(QString::fromLatin1(content)) : std::nullopt;
}

// Clicks 4 pixels from the left edge at half height, so the row itself has to react, wherever its
// label or mark sits.
void tap(QWidget *line)
{
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(4, line->height() / 2));
    testsupport::drainEvents();
}

} // namespace

// An unset time in force goes out as na: showing IOC selected for it would claim a duration the
// order does not carry, so neither choice is marked; GTC and IOC show as such.
TEST(OrderOptionsWidget, DurationShownIsTheOneTheItemHolds)
{
    struct Case {
        const char *content;
        bool gtc;
        bool ioc;
    };
    // "13" has to read as GTC just like "1", while "2", "4" and "x" mark neither choice. No case
    // expects both marks at once.
    const Case cases[] = {{"1", true, false}, {"3", false, true},  {"0", false, false}, {"2", false, false},
                          {"", false, false}, {nullptr, false, false}, {"4", false, false}, {"x", false, false},
                          {"13", true, false}};
    for (const Case &c : cases) {
        // Adding a null pointer to a std::string is undefined, hence the test first. The quotes
        // tell empty content from none in a failure message.
        const std::string name = c.content ? std::string("\"") + c.content + "\"" : std::string("none");
        PlaceOrdersItemModel tif(PlaceOrdersItemType::tif);
        tif.content = text(c.content);
        OrderOptionsWidget::Options options;
        options.tifModel = &tif;
        OrderOptionsWidget block(options);
        block.toggleExpanded();
        block.show();
        testsupport::drainEvents();
        EXPECT_EQ(block.gtcShown(), c.gtc) << name;
        EXPECT_EQ(block.iocShown(), c.ioc) << name;
        // The picture: a selected mark is drawn from another image than an unselected one.
        ASSERT_TRUE(block.gtcMark()->hasImage()) << name;
        const QImage gtc = block.gtcMark()->grab().toImage();
        const QImage ioc = block.iocMark()->grab().toImage();
        // For "1" the flags differ, so the two pictures must differ; for "0" both are unselected
        // and the pictures must be identical.
        EXPECT_EQ(gtc == ioc, c.gtc == c.ioc) << name;
        // A marked choice has the accent's dot in its middle; an unmarked one nothing there.
        const QColor accent = QColor::fromRgba(SkinService::instance().currentTheme().tokens.iconAccentTint());
        // Alpha above 200 rules out a see-through middle. The colour distance is summed over three
        // channels: 9 off in each gives 27 and passes, 10 off in each gives 30 and fails.
        const auto dotted = [&accent](const QImage &image) {
            const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
            return middle.alpha() > 200 && std::abs(middle.red() - accent.red()) + std::abs(middle.green() - accent.green())
                                                   + std::abs(middle.blue() - accent.blue())
                                               < 30;
        };
        EXPECT_EQ(dotted(gtc), c.gtc) << name;
        EXPECT_EQ(dotted(ioc), c.ioc) << name;
        EXPECT_EQ(tif.content, text(c.content)) << name << ": showing writes nothing";
    }
}

TEST(OrderOptionsWidget, TapsWriteTheWireCodes)
{
    PlaceOrdersItemModel tif(PlaceOrdersItemType::tif);
    PlaceOrdersItemModel partial(PlaceOrdersItemType::partialFills);
    // Filled through a reference captured by the callback, so it is declared before the block.
    std::vector<bool> expands;
    OrderOptionsWidget::Options options;
    options.tifModel = &tif;
    options.partialFillsModel = &partial;
    options.onExpandChanged = [&expands](bool expanded) { expands.push_back(expanded); };
    OrderOptionsWidget block(options);
    block.resize(390, 200);
    block.show();
    testsupport::drainEvents();
    EXPECT_FALSE(block.isExpanded()) << "starts folded";
    EXPECT_FALSE(block.body()->isVisible());
    tap(block.header());
    EXPECT_TRUE(block.body()->isVisible());

    tap(block.gtcRow());
    EXPECT_EQ(tif.content, QStringLiteral("1"));
    EXPECT_TRUE(block.gtcShown());
    tap(block.iocRow());
    EXPECT_EQ(tif.content, QStringLiteral("3"));
    EXPECT_TRUE(block.iocShown());
    EXPECT_FALSE(block.gtcShown());

    EXPECT_FALSE(block.partialFillsShown()) << "no content reads as \"0\"";
    tap(block.partialFillsRow());
    EXPECT_EQ(partial.content, QStringLiteral("1"));
    EXPECT_TRUE(block.partialFillsBox()->isTicked());
    // The second tap writes "0" and does not go back to missing content.
    tap(block.partialFillsRow());
    EXPECT_EQ(partial.content, QStringLiteral("0"));

    EXPECT_EQ(block.destinationText()->text(), QStringLiteral("ZOZE"));
    tap(block.header());
    // Two header taps give two reports; the folded state at the start is not reported.
    EXPECT_EQ(expands, std::vector<bool>({true, false}));

    // The choices live in the items: a new block shows them.
    OrderOptionsWidget again(options);
    EXPECT_TRUE(again.iocShown());
    EXPECT_FALSE(again.partialFillsShown());
}

TEST(OrderOptionsWidget, PartialFillsAndMissingItems)
{
    struct Case {
        const char *content;
        bool ticked;
    };
    // Blanks around the "1" are tolerated, but another number such as "2" does not count as
    // ticked.
    for (const Case &c : {Case{"1", true}, Case{"0", false}, Case{nullptr, false}, Case{" 1 ", true}, Case{"2", false}}) {
        PlaceOrdersItemModel partial(PlaceOrdersItemType::partialFills);
        partial.content = text(c.content);
        OrderOptionsWidget::Options options;
        options.partialFillsModel = &partial;
        OrderOptionsWidget block(options);
        EXPECT_EQ(block.partialFillsShown(), c.ticked) << (c.content ? c.content : "none");
    }
    // No items at all: the taps still show their choice and write nowhere.
    OrderOptionsWidget bare(OrderOptionsWidget::Options{});
    bare.chooseGtc();
    EXPECT_TRUE(bare.gtcShown());
    bare.togglePartialFills();
    EXPECT_TRUE(bare.partialFillsShown());
}
