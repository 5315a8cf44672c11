/*
 * Checks how funding rates and countdowns are turned into text, then follows one countdown widget
 * through its life. The widget gets its rate from a replaceable look-up function, which RateBook
 * points at a map, and its time from a manual clock. Changing the map alone tells the widget
 * nothing: it looks again when its symbol is set, or when an event for it arrives on the bus and
 * the event loop is drained.
 */
#include "controls_support.h"

#include "business/market_watch_controls/funding_rate_format.h"
#include "business/market_watch_controls/widgets/funding_rate_countdown.h"
#include "bridge/business_events.h"

#include "support/spin.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/util/clock.h>

#include "themes/skin_service.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>
#include <map>

TEST(FundingRateFormat, RateTextAndSign)
{
    // Rates are fractions shown as percentages, so 0.000125 becomes 0.0125%. The sign follows the
    // rounded text: -0.0000001 is -0.00001%, which rounds to 0.0000%, so it loses its minus and
    // has sign 0.
    struct Case {
        double rate;
        const char *text;
        int sign;
    } cases[] = {
        {0.000125, "0.0125%", 1},   {0.0001, "0.0100%", 1},     {-0.000125, "-0.0125%", -1},
        {-0.00000004, "0.0000%", 0}, {-0.0000001, "0.0000%", 0}, {0, "0.0000%", 0},
        {0.5, "50.0000%", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FundingRateFormat::formatRate(c.rate), QString::fromLatin1(c.text)) << c.rate;
        EXPECT_EQ(FundingRateFormat::displaySign(c.rate), c.sign) << c.rate;
    }
    // NaN compares false with everything, so its result is pinned down here: it counts as
    // positive.
    EXPECT_EQ(FundingRateFormat::displaySign(std::numeric_limits<double>::quiet_NaN()), 1);
}

TEST(FundingRateFormat, CountdownText)
{
    // Part seconds are dropped, so 999 ms still reads zero, and hours run on past a day and past
    // two digits. A missing time gives dashes, unlike a time of zero.
    struct Case {
        std::optional<qint64> ms;
        const char *text;
    } cases[] = {
        {(3600 + 2 * 60 + 3) * 1000LL, "01:02:03"}, {27 * 3600 * 1000LL, "27:00:00"},
        {100 * 3600 * 1000LL, "100:00:00"},         {0, "00:00:00"},
        {999, "00:00:00"},                          {std::nullopt, "--:--:--"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FundingRateFormat::formatCountdown(c.ms), QString::fromLatin1(c.text));
}

namespace {

// The rates the view finds, per symbol, instead of a service client's store.
struct RateBook
{
    // The look-up is shared by the whole process, so the earlier one is kept and put back at the
    // end. The lambda holds this object's address, so the book must not be moved or copied and has
    // to outlive the views that use it.
    RateBook()
    {
        saved = FundingRateCountdown::lookup();
        FundingRateCountdown::lookup() = [this](const QString &symbol) -> std::optional<mds::FundingRateItem> {
            ++lookups;
            const auto it = items.find(symbol);
            return it == items.end() ? std::nullopt : std::optional(it->second);
        };
    }
    ~RateBook() { FundingRateCountdown::lookup() = saved; }

    std::map<QString, mds::FundingRateItem> items;
    FundingRateCountdown::Lookup saved;
    // Counts every call, found or not, so a test can prove that no look-up took place.
    int lookups = 0;
};

// Without a next time the field stays as the item was built, which the view shows as dashes.
mds::FundingRateItem item(const QString &symbol, double rate, std::optional<qint64> nextMs, qint64 intervalMin)
{
    mds::FundingRateItem i;
    i.symbol = symbol;
    i.rate = rate;
    if (nextMs)
        i.nextFundingTime = QDateTime::fromMSecsSinceEpoch(*nextMs, Qt::UTC);
    i.intervalMin = intervalMin;
    return i;
}

} // namespace

TEST(FundingRateCountdown, TicksWhileARateIsShownAndCollapsesWithout)
{
    controlstest::Environment env;
    // Clock and book are in place before the view is built, and being declared first they are also
    // destroyed after it.
    mds::ManualClock clock;
    clock.install();
    RateBook book;
    const qint64 now = clock.nowMs();
    // Ten minutes past, every 480 minutes: the next one is 7 h 50 min away.
    book.items[QStringLiteral("BTCUSD")] = item(QStringLiteral("BTCUSD"), 0.000125, now - 10 * 60000, 480);

    QWidget host;
    auto *column = new QVBoxLayout(&host);
    auto *view = new FundingRateCountdown(QStringLiteral("BTCUSD"), {}, &host);
    column->addWidget(view);
    host.show();
    EXPECT_TRUE(view->hasItem());
    EXPECT_TRUE(view->isTicking());
    EXPECT_EQ(view->rateText(), QStringLiteral("0.0125%"));
    // The given time lies 10 minutes back, so one interval is added: 480 - 10 = 470 minutes, or 7
    // h 50 min.
    EXPECT_EQ(view->countdownText(), QStringLiteral("07:50:00"));
    EXPECT_EQ(view->rateColor(),
              QColor::fromRgba(SkinService::instance().currentTheme().tokens[ThemeColor::priceUp]));
    // Found by position, as the third label among the view's children, so a change in the order in
    // which the labels are created breaks this line.
    const QLabel *countdown = view->findChildren<QLabel *>().at(2);
    clock.advance(1000);
    // Reads the label itself rather than countdownText, which proves that the tick rewrote the
    // text on screen.
    EXPECT_EQ(countdown->text(), QStringLiteral("07:49:59"));
    controlstest::saveShot(host.grab().toImage(), QStringLiteral("funding_countdown"));

    // Another symbol's rates: no look-up.
    const int lookups = book.lookups;
    // The count is taken just before the event and compared after draining, when the view has had
    // its chance to react.
    mds::businessEventBus().fire(FundingRateEvent{{item(QStringLiteral("ETHUSD"), 0.1, now, 60)}});
    testsupport::drainEvents();
    EXPECT_EQ(book.lookups, lookups);

    // Its own: looked up again.
    book.items[QStringLiteral("BTCUSD")] = item(QStringLiteral("BTCUSD"), -0.00000004, std::nullopt, 0);
    // The map was changed first, because the view takes the new rate from the look-up. This rate
    // rounds to zero, so the neutral text colour replaces the rising one.
    mds::businessEventBus().fire(FundingRateEvent{{book.items[QStringLiteral("BTCUSD")]}});
    testsupport::drainEvents();
    EXPECT_EQ(view->rateText(), QStringLiteral("0.0000%"));
    EXPECT_EQ(view->countdownText(), QStringLiteral("--:--:--"));
    EXPECT_EQ(view->rateColor(),
              QColor::fromRgba(SkinService::instance().currentTheme().tokens[ThemeColor::primaryText]));

    // A symbol without rates: nothing shown, no timer.
    view->setSymbol(QStringLiteral("XAUUSD"));
    EXPECT_FALSE(view->hasItem());
    EXPECT_FALSE(view->isTicking());
    EXPECT_FALSE(view->isVisible());
    // The clock has no timer left at all, so the view's own has been stopped and not merely
    // ignored.
    EXPECT_EQ(clock.activeTimers(), 0);

    // Sign-out and sign-in look the item up again.
    book.items[QStringLiteral("XAUUSD")] = item(QStringLiteral("XAUUSD"), -0.0002, now + 3600000, 480);
    // The rate was put into the map after setSymbol had found nothing, so this event is what makes
    // the view look again and reappear.
    mds::businessEventBus().fire(WSMsgType::login);
    testsupport::drainEvents();
    EXPECT_TRUE(view->isTicking());
    EXPECT_EQ(view->rateText(), QStringLiteral("-0.0200%"));
    EXPECT_TRUE(view->isVisible());
}
