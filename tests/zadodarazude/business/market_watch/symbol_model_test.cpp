/*
 * Checks the row model of the market watch, its depth levels, icon addresses, size decimals and
 * the symbol map that finds rows. A row is made from a symbol, takes a quote either through
 * update() followed by updateMarketData() or through applyQuote() alone, and offers its texts as
 * observables that views read or follow. Many tests are tables of steps run on one row, where each
 * step starts from what the one before left, so the order of the steps is part of the test. Others
 * compare the fast text paths with a slower general version, over edge values and a fixed series
 * of pseudo-random numbers. The environment, session, language tables and symbol map are shared by
 * the process.
 */
#include "market_watch_support.h"
#include "zadodarazude/state/local_settings_guard.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/models/short_text.h"
#include "business/market_watch/models/symbol_model.h"
#include "foundation/utils/number_text.h"
#include "foundation/utils/string_utils.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/chart/engine/chart_bar_upd.h>

#include <QUrl>

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

using mwtest::Environment;
using mwtest::makeSymbol;

namespace {

// What a test puts in a quote. An empty field means the figure is not sent at all, which the row
// treats differently from a figure of 0.0: a missing bid leaves the bid's mark alone, while a zero
// bid clears it.
struct Quote
{
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> high;
    std::optional<double> low;
    std::optional<double> open;
    std::optional<double> close;
};

// A missing side leaves its list of levels empty rather than adding a level at zero, so the
// difference between not sent and zero reaches the row. The four day figures are passed on as
// optionals for the same reason.
mds::MarketData toMarketData(const Quote &q)
{
    mds::MarketData data;
    data.type = mds::MarketDataType::L1;
    if (q.bid)
        data.bids.push_back({*q.bid, 0, {}});
    if (q.ask)
        data.asks.push_back({*q.ask, 0, {}});
    data.dayHigh = q.high;
    data.dayLow = q.low;
    data.dayOpen = q.open;
    data.dayClose = q.close;
    return data;
}

struct Shown
{
    QString bid;
    PriceType bidType;
    QString ask;
    PriceType askType;
    QString spread;
    QString high;
    QString low;
    QString trend;
};

// The symbol's daily bar, closed at close.
mds::ChartBarUpd dailyBar(double close)
{
    mds::ChartBarUpd update;
    update.symbol = "EURUSD";
    mds::ChartBarUpdItem item;
    item.type = QStringLiteral("d");
    item.time = QDateTime(QDate(2026, 12, 14), QTime(0, 0), Qt::UTC);
    item.close = close;
    update.items = {item};
    return update;
}

// Compares the texts character by character, so the number of decimals, the grouping commas and
// the signs are checked too. A failure is reported at these lines, which is why callers in a loop
// name their step with SCOPED_TRACE first.
void expectShown(const SymbolModel &row, const Shown &want)
{
    EXPECT_EQ(row.bidPrice.priceText(), want.bid);
    EXPECT_EQ(row.bidPrice.priceType, want.bidType);
    EXPECT_EQ(row.askPrice.priceText(), want.ask);
    EXPECT_EQ(row.askPrice.priceType, want.askType);
    EXPECT_EQ(row.priceDifferenceText(), want.spread);
    EXPECT_EQ(row.highText(), want.high);
    EXPECT_EQ(row.lowText(), want.low);
    EXPECT_EQ(row.trendText(), want.trend);
}

} // namespace

// One row through a day of quotes: each step shows the exact texts and marks the views draw.
TEST(SymbolModel, QuotesDriveTheCellsMarksSpreadHighLowAndTrend)
{
    Environment env;
    // The marks checked below are the dark skin's; a terminal started earlier in the process
    // may have loaded another.
    LocalSettingsGuard settings;
    settings.settings().setIsDarkMode(true);
    auto row = SymbolModel::fromSym(
        makeSymbol({.code = "EURUSD", .dec = 5, .pip = 4, .bid = 1.1001, .ask = 1.1003, .prevClose = 1.1}));
    using enum PriceType;
    // Before the first quote the cells already show the symbol's own bid and ask, without marks.
    // The spread is counted in pips: 1.1003 - 1.1001 is 0.0002, and with pip 4 that is 2.0. High,
    // low and trend wait for a quote although a previous close is known.
    expectShown(*row, {"1.10010", none, "1.10030", none, "2.0", "--", "--", "--"});

    struct Step
    {
        const char *what;
        Quote quote;
        Shown shown;
    };
    // All steps run on one row. The trend is bid less previous close: 1.1012 - 1.1 is 0.00120, or
    // 0.11% of 1.1. With the ask alone, the spread uses the bid kept from before, 1.1013 - 1.1012
    // being 1.0, but the trend needs a bid in the quote itself. A high that comes without a low
    // changes neither text. After the zero bid, 1.0990 is marked as a rise although the text last
    // showed 1.10120. Prices and spread are grouped in thousands, the trend is not.
    const Step steps[] = {
        {"both sides rise", {1.1012, 1.1014, 1.1020, 1.0990, {}, {}},
         {"1.10120", up, "1.10140", up, "2.0", "H:1.10200", "L:1.09900", "+0.00120 (+0.11%)"}},
        {"ask only, high without low", {{}, 1.1013, 1.2, {}, {}, {}},
         {"1.10120", up, "1.10130", down, "1.0", "H:1.10200", "L:1.09900", "--"}},
        {"same prices keep their marks", {1.1012, 1.1013, {}, {}, {}, {}},
         {"1.10120", up, "1.10130", down, "1.0", "H:1.10200", "L:1.09900", "+0.00120 (+0.11%)"}},
        {"zero bid clears the mark, keeps the text", {0.0, 1.1013, {}, {}, {}, {}},
         {"1.10120", none, "1.10130", down, "", "H:1.10200", "L:1.09900", "--"}},
        {"after a zero any price is a rise", {1.0990, 1.0992, {}, {}, {}, {}},
         {"1.09900", up, "1.09920", down, "2.0", "H:1.10200", "L:1.09900", "-0.00100 (-0.09%)"}},
        {"thousands are grouped", {1234.5, 1234.6, {}, {}, {}, {}},
         {"1,234.50000", up, "1,234.60000", up, "1,000.0", "H:1.10200", "L:1.09900",
          "+1233.40000 (+112127.27%)"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // The two calls belong together and in this order; applyQuote() does the same in one step,
        // as a later test proves.
        row->update(toMarketData(step.quote));
        row->updateMarketData();
        expectShown(*row, step.shown);
    }
    // The last step marks both sides as rising, so both cells name the rising icon of the dark
    // skin.
    EXPECT_TRUE(row->bidPrice.iconName().endsWith("symbol_price_up_dark.png"));
    EXPECT_TRUE(row->askPrice.iconName().endsWith("symbol_price_up_dark.png"));
}

TEST(SymbolModel, TheChangeFallsBackToTheOpenAndCloseWithoutAPreviousClose)
{
    Environment env;
    struct Case
    {
        const char *what;
        std::optional<double> prevClose;
        Quote quote;
        QString trend;
        QString rate;
        PriceType rateType;
    };
    // Without a previous close the change is bid less open: 1.2 - 1.19 is 0.01000, or 0.84% of
    // 1.19. With no bid the close stands in for it: 1.2 - 1.21 gives -0.01000. A reference of zero
    // still gives a change and a mark, but no percentage, since that would divide by zero. In the
    // last case the change of 0.0000001 shows as 0.00000 without a sign, while its percentage
    // keeps the plus of the unrounded value.
    const Case cases[] = {
        {"cached symbol: the open is the reference", {}, {1.2, 1.2002, {}, {}, 1.19, {}}, "+0.01000 (+0.84%)",
         "+0.84%", PriceType::up},
        {"no bid: the close is the change price", {}, {{}, 1.2002, {}, {}, 1.21, 1.2}, "-0.01000 (-0.83%)", "-0.83%",
         PriceType::down},
        {"no open either: no reference", {}, {1.2, 1.2002, {}, {}, {}, {}}, "--", "--", PriceType::none},
        {"a previous close of zero has no percentage", 0.0, {1.1012, 1.1014, {}, {}, {}, {}}, "+1.10120 (--)", "--",
         PriceType::up},
        {"a change that rounds to zero keeps its sign in the percentage", 1.1, {1.1000001, 1.1003, {}, {}, {}, {}},
         "0.00000 (+0.00%)", "+0.00%", PriceType::up},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a row of its own, because a row keeps figures from one quote to the next
        // and a missing bid would otherwise meet an older one.
        auto row = SymbolModel::fromSym(makeSymbol({.code = "GBPUSD", .prevClose = c.prevClose}));
        row->update(toMarketData(c.quote));
        row->updateMarketData();
        EXPECT_EQ(row->trendText(), c.trend);
        EXPECT_EQ(row->rateModel.priceText(), c.rate);
        EXPECT_EQ(row->rateModel.priceType, c.rateType);
    }
}

// A row keeps the high, low, spread, trend and percentage texts while the figures they are made
// from repeat. Each step changes one thing those texts also depend on and sends the same quote
// again: the texts must follow, and each observable tells its views when, and only when, its
// text changed.
TEST(SymbolModelKeptTexts, TextsFollowEveryInputWhileQuotesRepeat)
{
    Environment env;
    auto symbol = makeSymbol({.code = "EURUSD", .dec = 5, .pip = 4, .bid = 1.1001, .ask = 1.1003});
    auto row = SymbolModel::fromSym(symbol);
    // The symbol starts without a previous close, so this open of 1.1 is the first reference. One
    // step later sets the previous close, which then takes over from the open.
    const Quote steady{1.1012, 1.1014, 1.1020, 1.0990, 1.1, {}};
    MessageTables &tables = MessageTables::instance();

    struct Texts
    {
        QString high;
        QString low;
        QString spread;
        QString trend;
        QString rate;
    };
    // The change runs first and the quote follows, so shown holds the texts after both. The quote
    // is nearly the same in every step; what differs in the texts comes from the change.
    struct Step
    {
        const char *what;
        std::function<void()> change;
        Quote quote;
        Texts shown;
    };
    // The same prices as steady, with a high and low of zero; these take both texts back to dashes
    // instead of being ignored like missing ones.
    const Quote noLimits{1.1012, 1.1014, 0.0, 0.0, 1.1, {}};
    // Each change stays in force for the steps below it. With three decimals and a previous close
    // of 1.2 the trend is 1.1012 - 1.2, shown as -0.099 and -8.23%. The daily bar's close then
    // replaces the bid: 1.26 - 1.2 is 0.060, or 5.00%. Clearing the bar brings the bid's figure
    // back. With pip 5 the same spread of 0.0002 counts as 20.0 instead of 2.0, while the trend
    // stays as it was.
    const Step steps[] = {
        {"first quote, the open is the reference", [] {}, steady,
         {"H:1.10200", "L:1.09900", "2.0", "+0.00120 (+0.11%)", "+0.11%"}},
        {"the same quote again", [] {}, steady, {"H:1.10200", "L:1.09900", "2.0", "+0.00120 (+0.11%)", "+0.11%"}},
        {"another language",
         [&] {
             tables.add("es_ES", {{"trading_h", "Máx:"}, {"trading_l", "Mín:"}});
             tables.setLocale("es_ES");
         },
         steady, {"Máx:1.10200", "Mín:1.09900", "2.0", "+0.00120 (+0.11%)", "+0.11%"}},
        {"a language without its table yet falls back to English", [&] { tables.setLocale("fr_FR"); }, steady,
         {"H:1.10200", "L:1.09900", "2.0", "+0.00120 (+0.11%)", "+0.11%"}},
        {"its table arrives later", [&] { tables.add("fr_FR", {{"trading_h", "Ht:"}, {"trading_l", "Bs:"}}); },
         steady, {"Ht:1.10200", "Bs:1.09900", "2.0", "+0.00120 (+0.11%)", "+0.11%"}},
        {"fewer decimals", [&] { row->dec = 3; }, steady,
         {"Ht:1.102", "Bs:1.099", "2.0", "+0.001 (+0.11%)", "+0.11%"}},
        {"high and low reset", [] {}, noLimits, {"--", "--", "2.0", "+0.001 (+0.11%)", "+0.11%"}},
        {"high and low back as before", [] {}, steady, {"Ht:1.102", "Bs:1.099", "2.0", "+0.001 (+0.11%)", "+0.11%"}},
        {"the previous close arrives", [&] { symbol->prevClose = 1.2; }, steady,
         {"Ht:1.102", "Bs:1.099", "2.0", "-0.099 (-8.23%)", "-8.23%"}},
        {"a daily bar closes higher",
         [&] {
             // The flag has to be on before the bar is handed over, since a row ignores daily bars
             // while it is off.
             Session::instance().supportBarUpdate = true;
             row->updateDailyChange(dailyBar(1.26));
         },
         steady, {"Ht:1.102", "Bs:1.099", "2.0", "+0.060 (+5.00%)", "+5.00%"}},
        {"the daily bar is cleared", [&] { row->clearDailyChange(); }, steady,
         {"Ht:1.102", "Bs:1.099", "2.0", "-0.099 (-8.23%)", "-8.23%"}},
        {"a finer pip", [&] { row->pip = 5; }, steady, {"Ht:1.102", "Bs:1.099", "20.0", "-0.099 (-8.23%)", "-8.23%"}},
        {"back to English", [&] { tables.setLocale("en_US"); }, steady,
         {"H:1.102", "L:1.099", "20.0", "-0.099 (-8.23%)", "-8.23%"}},
    };

    const auto texts = [&] {
        return Texts{row->highText(), row->lowText(), row->priceDifferenceText(), row->trendText(),
                     row->rateModel.priceText()};
    };
    int heard[5] = {};
    // Declared after the counters and the row, so it is destroyed before them and its connections
    // end while both still exist.
    QObject receiver;
    // The order here must match that of the changed array in the loop below, because counter i is
    // compared with change i.
    const ObservableBase *observed[5] = {&row->highText, &row->lowText, &row->priceDifferenceText, &row->trendText,
                                         &row->rateModel.priceText};
    for (int i = 0; i < 5; ++i)
        QObject::connect(observed[i], &ObservableBase::changed, &receiver, [&heard, i] { ++heard[i]; });

    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Read before the counters are zeroed, so nothing that happens during this read is counted
        // as news of the step.
        const Texts before = texts();
        std::fill(std::begin(heard), std::end(heard), 0);
        step.change();
        row->update(toMarketData(step.quote));
        row->updateMarketData();
        const Texts after = texts();
        EXPECT_EQ(after.high, step.shown.high);
        EXPECT_EQ(after.low, step.shown.low);
        EXPECT_EQ(after.spread, step.shown.spread);
        EXPECT_EQ(after.trend, step.shown.trend);
        EXPECT_EQ(after.rate, step.shown.rate);
        // A text that stays the same is never told; a changed one is.
        const bool changed[5] = {after.high != before.high, after.low != before.low, after.spread != before.spread,
                                 after.trend != before.trend, after.rate != before.rate};
        // Only whether a text was told is compared, not how often: two calls apply the quote, and
        // this test does not limit how many notices they send.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(heard[i] > 0, changed[i]) << "text " << i;
    }
}

// The market watch applies a quote in one step; two rows fed the same quotes, one that way and
// one through update() and updateMarketData(), must show the same texts and be heard the same
// number of times. The texts are written into buffers the row reuses: a copy a view took before a
// quote must keep its characters.
TEST(SymbolModelKeptTexts, AQuoteInOneStepShowsWhatTheTwoStepsShow)
{
    Environment env;
    auto symbol = makeSymbol({.code = "EURUSD", .dec = 5, .pip = 4, .bid = 1.1001, .ask = 1.1003, .prevClose = 1.1});
    // Both rows share one symbol object, which nothing here changes, so a difference between them
    // can only come from the way the quote is applied.
    auto stepped = SymbolModel::fromSym(symbol);
    auto oneStep = SymbolModel::fromSym(symbol);
    // Lists the observables in the same order as shown() lists their texts. The final check names
    // a text by its number, so a new text belongs at the same place in both lists and in the array
    // sizes.
    const auto observed = [](SymbolModel &row) {
        return std::array<ObservableBase *, 9>{&row.bidPrice.priceText, &row.askPrice.priceText,
                                               &row.rateModel.priceText, &row.bidPrice.iconName,
                                               &row.askPrice.iconName, &row.trendText,
                                               &row.priceDifferenceText, &row.highText, &row.lowText};
    };
    const auto shown = [](const SymbolModel &row) {
        return QStringList{row.bidPrice.priceText(), row.askPrice.priceText(), row.rateModel.priceText(),
                           row.bidPrice.iconName(), row.askPrice.iconName(), row.trendText(),
                           row.priceDifferenceText(), row.highText(), row.lowText()};
    };
    std::array<int, 9> heardStepped{};
    std::array<int, 9> heardOneStep{};
    QObject receiver;
    for (int i = 0; i < 9; ++i) {
        QObject::connect(observed(*stepped)[i], &ObservableBase::changed, &receiver, [&, i] { ++heardStepped[i]; });
        QObject::connect(observed(*oneStep)[i], &ObservableBase::changed, &receiver, [&, i] { ++heardOneStep[i]; });
    }

    // The series repeats a quote, moves the bid and ask apart, drops the bid, widens the high and
    // low, and then jumps to prices whose texts are longer. The last quote returns to short texts,
    // so reused buffers have to grow and shrink again.
    const Quote quotes[] = {
        {1.1012, 1.1014, 1.1020, 1.0990, {}, {}}, {1.1012, 1.1014, 1.1020, 1.0990, {}, {}},
        {1.1009, 1.1015, {}, {}, {}, {}},         {0.0, 1.1015, {}, {}, {}, {}},
        {1.1013, 1.1016, 1.1030, 1.0980, {}, {}}, {12345.6, 12345.9, {}, {}, {}, {}},
        {1.1013, 1.1016, {}, {}, {}, {}},
    };
    // Deep copies: a write into a shared buffer would change a shallow one along with the view's.
    const auto deepCopy = [](const QStringList &texts) {
        // Building the string from its characters and size forces a new buffer; a plain assignment
        // would only share the old one.
        QStringList copies;
        for (const QString &text : texts)
            copies << QString(text.constData(), text.size());
        return copies;
    };
    QStringList before = deepCopy(shown(*oneStep));
    for (const Quote &quote : quotes) {
        SCOPED_TRACE(shown(*oneStep).join(u'|').toStdString());
        // These are the plain copies a view would take, which may still share the row's buffers.
        // After the quote they must equal the deep copies in before, which were made at the same
        // state and share nothing.
        const QStringList held = shown(*oneStep);
        stepped->update(toMarketData(quote));
        stepped->updateMarketData();
        oneStep->applyQuote(toMarketData(quote));
        EXPECT_EQ(shown(*oneStep), shown(*stepped));
        // The counters are not reset between quotes, so they compare the running totals; a notice
        // too many in an early step would show in every later one.
        EXPECT_EQ(heardOneStep, heardStepped);
        EXPECT_EQ(held, before);
        before = deepCopy(shown(*oneStep));
    }
    // Every text moved at least once, so each path above was taken.
    for (int i = 0; i < 9; ++i)
        EXPECT_GT(heardOneStep[i], 0) << "text " << i;
}

// The change and spread texts of a row nothing follows are made only when read, from the
// figures of the last quote. Rows fed the same quotes must read the same texts whether they are
// followed from the start, read after every step, read only between quotes, followed (unread)
// from the middle, or read once at the end: inputs that change between quotes (decimals, pip,
// previous close) must not show before the next quote, as they would not in a followed row, and
// a late follower is told of each change from then on, and only of a change.
TEST(SymbolModelKeptTexts, TextsNothingFollowsReadAsFollowedOnes)
{
    Environment env;
    auto symbol = makeSymbol({.code = "EURUSD", .dec = 5, .pip = 4, .bid = 1.1001, .ask = 1.1003});
    auto followed = SymbolModel::fromSym(symbol);
    auto eachStep = SymbolModel::fromSym(symbol);
    auto betweenQuotes = SymbolModel::fromSym(symbol);
    auto late = SymbolModel::fromSym(symbol);
    auto atEnd = SymbolModel::fromSym(symbol);
    // Each row is read in its own way, though all get the same changes and quotes: followed has
    // listeners from the start, eachStep is read after every step, betweenQuotes only in steps
    // without a quote, late gets listeners partway through, and atEnd is first read when the table
    // is done.
    const std::array<SymbolModel *, 5> rows{followed.get(), eachStep.get(), betweenQuotes.get(), late.get(),
                                            atEnd.get()};
    // Reads the texts in the order in which deferred() lists their observables: trend, spread,
    // low, high. The checks on the late follower pair the two by position.
    const auto texts = [](const SymbolModel &row) {
        return QStringList{row.trendText(), row.priceDifferenceText(), row.lowText(), row.highText()};
    };
    const auto deferred = [](SymbolModel &row) {
        return std::array<ObservableBase *, 4>{&row.trendText, &row.priceDifferenceText, &row.lowText, &row.highText};
    };
    MessageTables &tables = MessageTables::instance();
    QObject receiver;
    // Connecting these listeners is what makes the row a followed one; the count itself is only
    // checked to be above zero at the end.
    int heardFollowed = 0;
    for (ObservableBase *text : deferred(*followed))
        QObject::connect(text, &ObservableBase::changed, &receiver, [&] { ++heardFollowed; });
    int heardLate[4] = {};
    bool lateFollows = false;

    // A step without a quote shows what may and may not change between quotes. The change is
    // called once for each row, so changes to shared things, such as the symbol or the language,
    // simply repeat with the same value.
    struct Step
    {
        const char *what;
        std::function<void(SymbolModel &)> change;  // per row
        std::optional<Quote> quote;
        QStringList shown;
    };
    const Quote steady{1.1012, 1.1014, 1.1020, 1.0990, 1.1, {}};
    const Quote noLimits{1.1012, 1.1014, 0.0, 0.0, 1.1, {}};
    // After the first quote the decimals, pip, previous close and language change, yet the texts
    // stay. The next quote brings them all in at once: 1.1012 - 1.2 as -0.099, the spread of
    // 0.0002 as 20.0 with pip 5, and the Spanish labels. A daily bar is different: setting or
    // clearing it moves the trend without a quote. While it is set, a quote with a spread of
    // 0.0003 changes the spread to 30.0 but leaves the trend at +0.060. A trend text set by hand
    // stays until a quote replaces it.
    const Step steps[] = {
        {"a quote", [](SymbolModel &) {}, steady, {"+0.00120 (+0.11%)", "2.0", "L:1.09900", "H:1.10200"}},
        {"decimals, pip and previous close change between quotes",
         [&](SymbolModel &row) {
             row.dec = 3;
             row.pip = 5;
         },
         std::nullopt, {"+0.00120 (+0.11%)", "2.0", "L:1.09900", "H:1.10200"}},
        {"the previous close arrives between quotes", [&](SymbolModel &) { symbol->prevClose = 1.2; }, std::nullopt,
         {"+0.00120 (+0.11%)", "2.0", "L:1.09900", "H:1.10200"}},
        {"another language between quotes",
         [&](SymbolModel &) {
             tables.add("es_ES", {{"trading_h", "Máx:"}, {"trading_l", "Mín:"}});
             tables.setLocale("es_ES");
         },
         std::nullopt, {"+0.00120 (+0.11%)", "2.0", "L:1.09900", "H:1.10200"}},
        {"the next quote shows them", [](SymbolModel &) {}, steady,
         {"-0.099 (-8.23%)", "20.0", "Mín:1.099", "Máx:1.102"}},
        {"a daily bar closes higher",
         [&](SymbolModel &row) {
             Session::instance().supportBarUpdate = true;
             row.updateDailyChange(dailyBar(1.26));
         },
         std::nullopt, {"+0.060 (+5.00%)", "20.0", "Mín:1.099", "Máx:1.102"}},
        {"followed from here on", [](SymbolModel &) {}, Quote{1.1013, 1.1016, {}, {}, 1.1, {}},
         {"+0.060 (+5.00%)", "30.0", "Mín:1.099", "Máx:1.102"}},
        {"the daily bar is cleared", [](SymbolModel &row) { row.clearDailyChange(); }, std::nullopt,
         {"-0.099 (-8.23%)", "30.0", "Mín:1.099", "Máx:1.102"}},
        {"no bid, no change", [](SymbolModel &) {}, Quote{0.0, 1.1016, {}, {}, 1.1, {}},
         {"--", "", "Mín:1.099", "Máx:1.102"}},
        {"a text set from outside", [](SymbolModel &row) { row.trendText.set(QStringLiteral("set")); },
         std::nullopt, {"set", "", "Mín:1.099", "Máx:1.102"}},
        {"back to English between quotes", [&](SymbolModel &) { tables.setLocale("en_US"); }, std::nullopt,
         {"set", "", "Mín:1.099", "Máx:1.102"}},
        {"high and low reset", [](SymbolModel &) {}, noLimits, {"-0.099 (-8.23%)", "20.0", "--", "--"}},
        {"the next quote replaces them", [](SymbolModel &) {}, steady,
         {"-0.099 (-8.23%)", "20.0", "L:1.099", "H:1.102"}},
    };
    QStringList lateBefore;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // The step is found by its label, so changing that text in the table without changing it
        // here would leave the late row without listeners and skip its checks silently.
        if (std::string_view(step.what) == "followed from here on") {
            // Not read first: what it is told is measured against what a followed row showed.
            lateFollows = true;
            // Through the array: GCC's object-size check takes a step from the reference as one
            // object and reports the one before it as out of bounds.
            lateBefore = steps[&step - steps - 1].shown;
            for (int i = 0; i < 4; ++i)
                QObject::connect(deferred(*late)[std::size_t(i)], &ObservableBase::changed, &receiver,
                                 [&heardLate, i] { ++heardLate[i]; });
        } else if (lateFollows) {
            // Once the row is followed it may be read before each step. This has to happen before
            // the counters are zeroed and the change runs.
            lateBefore = texts(*late);
        }
        std::fill(std::begin(heardLate), std::end(heardLate), 0);
        for (SymbolModel *row : rows) {
            step.change(*row);
            if (step.quote)
                row->applyQuote(toMarketData(*step.quote));
        }
        EXPECT_EQ(texts(*followed), step.shown);
        EXPECT_EQ(texts(*eachStep), step.shown);
        // In a step with a quote this row is left unread, so its next read comes after further
        // changes and must still show the figures as the quote found them.
        if (!step.quote)
            EXPECT_EQ(texts(*betweenQuotes), step.shown);
        if (lateFollows) {
            const QStringList now = texts(*late);
            EXPECT_EQ(now, step.shown);
            // Stricter than the check in the earlier test: exactly one notice for a text that
            // changed and none for one that did not. In the step where following begins, a spread
            // going from 20.0 to 30.0 gives one notice, while the unchanged trend gives none.
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(heardLate[i], now[i] != lateBefore[i] ? 1 : 0) << "text " << i;
        }
    }
    EXPECT_GT(heardFollowed, 0);
    // The first read this row gets; every quote and change before it was taken in without a text
    // being asked for.
    EXPECT_EQ(texts(*atEnd), steps[std::size(steps) - 1].shown);
    // The flag and the language belong to the process, so they are put back for the tests that
    // follow.
    Session::instance().supportBarUpdate = false;
    tables.setLocale("en_US");
    symbol->prevClose.reset();
}

// A quote stores a price cell's figure and marks its text; the text is made when read. A
// follower is told at each new figure and reads the last one's text however many came before,
// a row nobody reads shows the same when read at last, and what changes between quotes (the
// decimals, a text set by hand) behaves as when every quote made its text at once.
TEST(SymbolModelKeptTexts, PriceTextsAreMadeWhenReadFromTheLastFigure)
{
    Environment env;
    auto symbol = makeSymbol({.code = "EURUSD", .dec = 5, .pip = 4, .bid = 1.1001, .ask = 1.1003});
    auto followed = SymbolModel::fromSym(symbol);
    auto unread = SymbolModel::fromSym(symbol);
    int told = 0;
    // A lighter follower than a connected signal: a plain function and a context pointer, here the
    // counter to raise.
    ObservableWatch watch;
    watch.changed = [](void *count, int) { ++*static_cast<int *>(count); };
    watch.context = &told;
    // Only the bid's text of one row is watched, so a step that moves the ask alone expects no
    // notices.
    followed->bidPrice.priceText.watch(watch);
    const auto quote = [&](double bid, double ask) {
        for (SymbolModel *row : {followed.get(), unread.get()})
            row->applyQuote(toMarketData({bid, ask, {}, {}, {}, {}}));
    };
    const auto prices = [](const SymbolModel &row) {
        return QStringList{row.bidPrice.priceText(), row.askPrice.priceText()};
    };

    struct Step
    {
        const char *what;
        std::function<void()> act;
        QStringList shown;
        int tells;
    };
    // In the burst the bid takes three new figures, which gives three notices though nobody reads
    // in between, and the read afterwards shows the last one. Setting fewer decimals tells nobody;
    // the next quote gives one notice although its bid is still 1.1004, because the text becomes
    // 1.100. The text set by hand gives a notice of its own, and the same bid quoted again gives
    // another as it replaces that text.
    const Step steps[] = {
        {"a burst of quotes before a read",
         [&] {
             quote(1.1002, 1.1004);
             quote(1.1003, 1.1005);
             quote(1.1004, 1.1006);
         },
         {"1.10040", "1.10060"}, 3},
        {"the same figures again", [&] { quote(1.1004, 1.1006); }, {"1.10040", "1.10060"}, 0},
        {"no bid keeps the bid's text", [&] { quote(0.0, 1.1007); }, {"1.10040", "1.10070"}, 0},
        {"fewer decimals wait for the next quote",
         [&] {
             followed->dec = 3;
             unread->dec = 3;
         },
         {"1.10040", "1.10070"}, 0},
        {"the next quote shows them", [&] { quote(1.1004, 1.1007); }, {"1.100", "1.101"}, 1},
        {"a text set by hand",
         [&] {
             followed->bidPrice.priceText.set(QStringLiteral("set"));
             unread->bidPrice.priceText.set(QStringLiteral("set"));
         },
         {"set", "1.101"}, 1},
        {"the same figure's quote replaces it", [&] { quote(1.1004, 1.1007); }, {"1.100", "1.101"}, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        told = 0;
        step.act();
        // Checked before the texts are read, so the count covers the step alone and not anything
        // the read might cause.
        EXPECT_EQ(told, step.tells);
        EXPECT_EQ(prices(*followed), step.shown);
    }
    EXPECT_EQ(prices(*unread), steps[std::size(steps) - 1].shown);
    // The watch and its counter are declared after the row and so are destroyed before it; the
    // watch is taken off while all of them still exist.
    ObservableBase::unwatch(watch);
}

TEST(SymbolModel, NumberTextHelpers)
{
    // At two decimals -0.001 rounds to zero. The last argument decides whether the minus of the
    // unrounded value is kept or dropped with it.
    EXPECT_EQ(SymbolModel::_signedChangeText(2, -0.001, true), "-0.00");
    EXPECT_EQ(SymbolModel::_signedChangeText(2, -0.001, false), "0.00");
    EXPECT_EQ(SymbolModel::_signedChangeText(5, 0.0012), "+0.00120");
    EXPECT_EQ(SymbolModel::_signedChangeText(0, -0.0), "0");
    EXPECT_EQ(SymbolModel::_percentText(std::nullopt, 1), "--");
    EXPECT_EQ(SymbolModel::_percentText(1e-320, 1), "--");  // the percentage overflows

    struct SizeCase
    {
        int decimals;
        double size;
        const char *text;
    };
    // The largest unit that is not above the size is used, and the decimals apply after the
    // division: 1500 becomes 1.50 and then 1.5K. 999.5 stays below the first unit. Halves round
    // away from zero, so 1500000 without decimals gives 2M and -2500 gives -3K, while
    // 0.4999999999999999 must not be pushed up to 1.
    const SizeCase sizes[] = {{2, 1500, "1.5K"},       {0, 1000, "1K"},   {2, 999.5, "999.5"},
                              {2, -2500000, "-2.5M"}, {2, 1e18, "1E"},   {2, 2e9, "2G"},
                              {3, 0.125, "0.125"},    {2, 100, "100"},   {1, 1234567e6, "1.2T"},
                              {0, 1500000, "2M"},     {0, -2500, "-3K"}, {0, 0.4999999999999999, "0"}};
    for (const SizeCase &c : sizes)
        EXPECT_EQ(DepthModel::formatSize(c.decimals, c.size), c.text) << c.size;
    EXPECT_EQ(DepthModel::trimTrailingZeros("1.50"), "1.5");
    EXPECT_EQ(DepthModel::trimTrailingZeros("2.00"), "2");
    // Zeros are cut only after a decimal point; those of a whole number count.
    EXPECT_EQ(DepthModel::trimTrailingZeros("100"), "100");

    DepthModel level;
    // Without price decimals the price shows two. The text form joins price text, size text, maker
    // and the raw size without separators, which gives the 2500.0 at the end.
    level._applyFromSym({1234.5, 2500, "mk"}, std::nullopt, 1);
    EXPECT_EQ(level.priceText, "1,234.50");
    EXPECT_EQ(level.sizeText, "2.5K");
    EXPECT_EQ(level.toString(), "1,234.502.5Kmk2500.0");
}

// The short-text comparison agrees with QString's == for every length around its four-character
// steps and a difference at every place, shared and null buffers included.
TEST(SymbolModel, ShortTextsCompareAsQStrings)
{
    EXPECT_TRUE(sameShortText(QString(), QString()));
    // A null string and an empty one count as equal, as they do for QString.
    EXPECT_TRUE(sameShortText(QString(), QStringLiteral("")));
    EXPECT_FALSE(sameShortText(QString(), QStringLiteral("1")));
    // Lengths 1 to 13 go past 4, 8 and 12, so each possible remainder after whole groups of four
    // characters occurs more than once.
    for (int length = 1; length <= 13; ++length) {
        QString a;
        for (int i = 0; i < length; ++i)
            a.append(QChar(u'0' + i % 10));
        const QString shared = a;
        EXPECT_TRUE(sameShortText(a, shared));
        // The same characters in a buffer of its own, so equality cannot be found from a shared
        // pointer alone.
        EXPECT_TRUE(sameShortText(a, QString(a.constData(), a.size())));
        EXPECT_FALSE(sameShortText(a, a.left(length - 1)));
        for (int at = 0; at < length; ++at) {
            // A fresh buffer for each place, so only one character differs at a time and a itself
            // is left untouched.
            QString b(a.constData(), a.size());
            b[at] = QChar(u'x');
            EXPECT_FALSE(sameShortText(a, b)) << length << " " << at;
            // Only the high byte of a character differs.
            b[at] = QChar(char16_t(a[at].unicode() + 0x100));
            EXPECT_FALSE(sameShortText(a, b)) << length << " " << at;
        }
    }
}

// A held level is written only where a figure changed, and its texts are those of the shared
// price formatter and of formatSize, ties and values past the quick path's range included.
// Change and percentage texts agree with the general fixed text: the figure rounded by its text,
// signed by that rounded figure (or by the value itself for percentages), across decimals, zeros,
// exact ties and magnitudes past the quick path's range.
TEST(SymbolModelKeptTexts, SignedTextsAgreeWithTheGeneralFixedText)
{
    // The slow reference: round by making the text, read that text back as a number, and take the
    // sign from it or from the original value. For -0.001 at two decimals the text reads back as
    // minus zero, which is neither above nor below zero, so no sign is written; with preserveSign
    // the original value gives -0.00.
    const auto general = [](int decimals, double value, bool preserveSign) {
        const std::string fixed = NumberText::toFixed(value, decimals);
        double rounded = 0;
        std::from_chars(fixed.data(), fixed.data() + fixed.size(), rounded);
        const double signOf = preserveSign ? value : rounded;
        const QString magnitude = QString::fromStdString(NumberText::toFixed(std::fabs(rounded), decimals));
        return (signOf > 0 ? QStringLiteral("+") : signOf < 0 ? QStringLiteral("-") : QString()) + magnitude;
    };
    // The change cell keeps its percentage text, written in place, from one change to the next.
    SymbolModel row;
    // An ASSERT inside this lambda leaves only the lambda, so the loops below go on and one run
    // can report several values.
    const auto check = [&](int decimals, double value) {
        for (const bool preserveSign : {false, true})
            ASSERT_EQ(SymbolModel::_signedChangeText(decimals, value, preserveSign), general(decimals, value, preserveSign))
                << value << " " << decimals << " " << preserveSign;
        // Dividing and multiplying again need not give back exactly the same double, so the
        // reference does this arithmetic as well instead of using the value directly.
        const double percent = value / 100.0 * 100;  // the percentage of value against 100
        if (std::isfinite(percent))
            ASSERT_EQ(SymbolModel::_percentText(100.0, value), general(2, percent, true) + QLatin1Char('%')) << value;
        // The change cell gets two prices, so what it sees is the rounded sum less 100. The
        // smallest denormal vanishes when added to 100 and its change is zero. The expected text
        // therefore uses (100.0 + value) - 100.0 and not value.
        if (std::isfinite(value)) {
            row.openClosePrice(100.0, 100.0 + value);
            ASSERT_EQ(row.rateModel.price, SymbolModel::_percentText(100.0, (100.0 + value) - 100.0)) << value;
        }
    };
    // Zeros of both signs, exact halves such as 0.125 at two decimals, values that round to
    // nothing, and very large and very small magnitudes.
    for (const double value : {0.0, -0.0, 0.005, -0.005, 0.125, -0.125, 2.5, -2.5, 1e-9, -1e-9, 1099511627776.0,
                               -1099511627776.5, 1e15, 1e300, std::numeric_limits<double>::denorm_min()}) {
        for (const int decimals : {0, 1, 2, 3, 5, 8, 15, 16})
            check(decimals, value);
    }
    // A shift-and-xor generator with a fixed start, so each run tests the same numbers and a
    // failure can be repeated. The start must not be zero, as the shifts would then give only
    // zeros.
    quint64 seed = 2463534242ull;
    for (int i = 0; i < 20000; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        const int decimals = int(seed % 9);
        // The upper 53 bits make a fraction from 0 up to 1; less a half and scaled by a power of
        // ten from -4 to 8, the values have both signs and stay within 50 million.
        const double value = (double(seed >> 11) / double(1ull << 53) - 0.5) * std::pow(10.0, double(seed % 13) - 4);
        check(decimals, value);
    }
}

TEST(SymbolModel, ADepthLevelFollowsEachChangedFigure)
{
    // One level goes through all the steps, so each begins with the texts of the one before and a
    // figure wrongly taken as unchanged would leave an old text standing.
    DepthModel level;
    struct Step {
        double price;
        double size;
        const char *maker;
        std::optional<int> priceDecimals;
        std::optional<int> qtyDecimals;
        const char *priceText;
        const char *sizeText;
    };
    // Trailing zeros go from sizes but not from prices: 250000 with two decimals is still 250K,
    // while 9.87654321e12 keeps its five zeros. A price of -0.004 keeps its minus as -0.00, but a
    // size of minus zero shows a plain 0. Missing quantity decimals still give 12 for a whole
    // size.
    const Step steps[] = {
        {1.08410, 100000, "LP1", 5, 0, "1.08410", "100K"},
        {1.08410, 250000, "LP1", 5, 0, "1.08410", "250K"},   // size only
        {1.08410, 250000, "LP2", 4, 0, "1.0841", "250K"},    // decimals only
        {1.08410, 250000, "LP2", 4, 2, "1.0841", "250K"},
        {1.08410, 1234, "LP2", 4, 2, "1.0841", "1.23K"},
        {1.125, 999.125, "LP2", 2, 2, "1.13", "999.13"},      // exact ties round away from zero
        {-0.004, -0.0, "LP2", 2, 2, "-0.00", "0"},
        {2.5, 0.5, "LP2", 0, 0, "3", "1"},
        {1234567.891, 12, "LP2", 2, std::nullopt, "1,234,567.89", "12"},
        {9.87654321e12, 12, "LP2", 5, 2, "9,876,543,210,000.00000", "12"},
    };
    for (const Step &step : steps) {
        level._applyFromSym({step.price, step.size, QString::fromLatin1(step.maker)}, step.priceDecimals,
                            step.qtyDecimals);
        EXPECT_EQ(level.priceText, QString::fromLatin1(step.priceText)) << step.price;
        EXPECT_EQ(level.sizeText, QString::fromLatin1(step.sizeText)) << step.size;
        EXPECT_EQ(level.maker, QString::fromLatin1(step.maker));
        EXPECT_EQ(level.size, step.size);
    }

    // A text handed out keeps its value when the level moves on.
    const QString shown = level.priceText;
    level._applyFromSym({2.0, 12, "LP2"}, 2, 2);
    EXPECT_EQ(shown, "9,876,543,210,000.00000");
    EXPECT_EQ(level.priceText, "2.00");

    // Prices across the decimals a book uses agree with the formatter, and sizes (many of them
    // exact halves of a unit) with the general fixed text, trimmed, after the unit's letter.
    const auto generalSize = [](int decimals, double size) {
        // The units run from the largest down and the first that fits is taken, so 1500000 is
        // counted in M and not in K. The choice is made before rounding: 999999 without decimals
        // is 999.999 thousands and becomes 1000K, not 1M.
        static const std::pair<double, const char *> units[] = {{1e18, "E"}, {1e15, "P"}, {1e12, "T"},
                                                                {1e9, "G"},  {1e6, "M"},  {1e3, "K"}};
        for (const auto &[value, letter] : units) {
            if (value <= std::fabs(size))
                return DepthModel::trimTrailingZeros(QString::fromStdString(NumberText::toFixed(size / value, decimals)))
                       + QLatin1String(letter);
        }
        return DepthModel::trimTrailingZeros(QString::fromStdString(NumberText::toFixed(size, decimals)));
    };
    // The texts' lengths are worked out before their digits: whole numbers on either side of each
    // power of ten, where a digit or a "," comes or goes, with and without decimals.
    for (int power = 0; power <= 13; ++power) {
        const double ten = std::pow(10.0, double(power));
        // Around 1000, for example, these are 999, 1000 and -1000: the second has one digit and a
        // comma more than the first, and the third adds the minus.
        for (const double figure : {ten - 1, ten, -ten}) {
            for (const int decimals : {0, 2, 5}) {
                level._applyFromSym({figure, figure, "LP"}, decimals, decimals);
                ASSERT_EQ(level.priceText, DecimalFormatter(decimals).format(figure)) << figure << " " << decimals;
                ASSERT_EQ(level.sizeText, generalSize(decimals, figure)) << figure << " " << decimals;
            }
        }
    }

    quint64 seed = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        const int decimals = int(seed % 9);
        // A fraction from 0 up to 1 times a power of ten from 0 to 6, less 5, so some prices are
        // negative and most of the larger ones need grouping commas.
        const double price = double(seed >> 11) / double(1ull << 53) * std::pow(10.0, double(seed % 7)) - 5;
        const int qtyDecimals = int((seed >> 8) % 5);
        // Odd seeds give a whole number times a power of ten, divided by two: 3 with power 0 is
        // 1.5, an exact tie when no decimals are shown. Even seeds stretch the price by up to
        // eight powers of ten, so sizes of either sign reach several of the units.
        const double size = (seed & 1) ? double((seed >> 20) % 40000) * std::pow(10.0, double((seed >> 4) % 7)) / 2
                                       : price * std::pow(10.0, double((seed >> 4) % 9));
        level._applyFromSym({price, size, "LP"}, decimals, qtyDecimals);
        ASSERT_EQ(level.priceText, DecimalFormatter(decimals).format(price)) << price << " " << decimals;
        ASSERT_EQ(level.sizeText, generalSize(qtyDecimals, size)) << size << " " << qtyDecimals;
    }
}

TEST(SymbolModel, TrendValueSlippageAndSpreadRounding)
{
    Environment env;
    auto row = SymbolModel::fromSym(
        makeSymbol({.code = "EURUSD", .dec = 5, .pip = 4, .bid = 1.10010, .ask = 1.10025, .prevClose = 1.1}));
    // The spread is 1.10025 - 1.10010, or 0.00015; at pip 4 that is 1.5, so a fraction of a pip is
    // kept.
    EXPECT_EQ(row->priceDifference(), "1.5");
    // Slippage is given in pips: 30 at pip 4 is 0.0030. A buy adds it to the ask, 1.10025 +
    // 0.0030, and a sell takes it from the bid, 1.1001 - 0.0030.
    EXPECT_DOUBLE_EQ(row->getBodLimitPriceBySlippage(mds::OrderSide::buy, 30), 1.10325);
    EXPECT_DOUBLE_EQ(row->getBodLimitPriceBySlippage(mds::OrderSide::sell, 30), 1.0971);

    // The change is -0.000001, which rounds to zero at five decimals. Minus zero compares equal to
    // zero, so the sign bit is checked on its own as well.
    row->update(toMarketData({1.099999, 1.1002, {}, {}, {}, {}}));
    const std::optional<double> value = row->trendValue();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 0.0);
    EXPECT_FALSE(std::signbit(*value));

    // A negative pip exponent counts tenths.
    auto coarse = SymbolModel::fromSym(makeSymbol({.code = "IDX", .dec = 1, .pip = -1, .bid = 100, .ask = 103}));
    // The factor is ten to the power of -1, so the difference of 3 shows as 0.3.
    EXPECT_EQ(coarse->priceDifference(), "0.3");
}

TEST(SymbolModel, DailyBarsTakeTheNewestValidCloseOfTheRowsSymbol)
{
    Environment env;
    auto row = SymbolModel::fromSym(makeSymbol({.code = "EURUSD", .bid = 1.1, .ask = 1.1002, .prevClose = 1.1}));
    const QDateTime day = QDateTime(QDate(2026, 12, 14), QTime(0, 0), Qt::UTC);
    const auto bar = [](const char *type, QDateTime time, double close) {
        mds::ChartBarUpdItem item;
        item.type = QString::fromLatin1(type);
        item.time = time;
        item.close = close;
        return item;
    };
    mds::ChartBarUpd update;
    update.symbol = "EURUSD";
    // The first daily bar is taken at 1.2. The monthly one is newer but of the wrong type, and the
    // daily one after it has no usable close; neither may move the stored time on, or the last
    // item would look old. That item has the same time as the first and replaces its close with
    // 1.21, so an equal time counts as an update.
    update.items = {bar("d", day, 1.2), bar("m", day.addDays(1), 9.9),
                    bar("d", day.addDays(1), std::numeric_limits<double>::quiet_NaN()),
                    bar("d", QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), 7.7), bar("d", day, 1.21)};

    row->updateDailyChange(update);  // the flag is off
    EXPECT_FALSE(row->dailyBarClose.has_value());

    Session::instance().supportBarUpdate = true;
    mds::ChartBarUpd other = update;
    // The items are the same and valid; only the symbol's name keeps the row from taking them.
    other.symbol = "GBPUSD";
    row->updateDailyChange(other);
    EXPECT_FALSE(row->dailyBarClose.has_value());

    row->updateDailyChange(update);
    EXPECT_EQ(row->dailyBarClose, 1.21);
    // The bar's close stands in for the bid: 1.21 - 1.1 is 0.11, or 10% of the previous close.
    EXPECT_EQ(row->trendText(), "+0.11000 (+10.00%)");

    mds::ChartBarUpd older;
    older.symbol = "EURUSD";
    older.items = {bar("d", day.addDays(-1), 1.05)};
    // A bar from the day before must not undo the newer close already held.
    row->updateDailyChange(older);
    EXPECT_EQ(row->dailyBarClose, 1.21);

    row->clearDailyChange();
    EXPECT_FALSE(row->dailyBarTime.has_value());
    EXPECT_EQ(row->trendText(), "--");  // no bid quote yet and the bar is gone
}

TEST(SymbolModel, IconAddressesPerServerKind)
{
    struct Case
    {
        int serverKind;
        mwtest::SymbolFields fields;
        qint64 subType;
        QString base;
        QString term;
        int profitMode;
        bool single;
        QString first;
        QString second;
    };
    const QString at = "https://trade.example:8443/webtrader/symbol_icons/";
    // On kind 0 a stock and a CFD of subtype 1 use the code for a single icon, while forex and a
    // CFD of subtype 2 use their two currencies in upper case. On kinds 4 and 5 the pair comes
    // from the code: EURUSD.pro is cut into EUR and USD, and BTCUSDT loses its term currency USDT
    // to leave BTC. A profitMode of 1 or 2 gives one icon named after the code, in the letter case
    // it came in.
    const Case cases[] = {
        {0, {.code = "AAPL", .secType = mds::SecurityType::Stock}, -1, "USD", "", 0, true, at + "AAPL.png", ""},
        {0, {.code = "EUR/USD", .secType = mds::SecurityType::FOR}, -1, "eur", "usd", 0, false, at + "EUR.png",
         at + "USD.png"},
        {0, {.code = "BTC/USD", .secType = mds::SecurityType::CFD}, 2, "btc", "usd", 0, false, at + "BTC.png",
         at + "USD.png"},
        {0, {.code = "US30", .secType = mds::SecurityType::CFD}, 1, "USD", "", 0, true, at + "US30.png", ""},
        {4, {.code = "EURUSD.pro"}, -1, "", "", 0, false, at + "EUR.png", at + "USD.png"},
        {5, {.code = "US30"}, -1, "", "", 2, true, at + "US30.png", ""},
        {5, {.code = "xauusd"}, -1, "", "usd", 1, true, at + "xauusd.png", ""},
        {5, {.code = "BTCUSDT"}, -1, "", "USDT", 0, false, at + "BTC.png", at + "USDT.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields.code.toStdString());
        // The server kind is fixed when the environment is made, so each case gets its own.
        Environment env(c.serverKind);
        mds::SymbolPtr symbol = makeSymbol(c.fields);
        // These fields have to be in place before the row is made, since the icon addresses are
        // read from the finished row without any further call.
        symbol->secSubType = c.subType;
        symbol->baseCcy = c.base;
        symbol->termCcy = c.term;
        symbol->profitMode = c.profitMode;
        auto row = SymbolModel::fromSym(symbol);
        EXPECT_EQ(row->symbolImage.isSingleIcon, c.single);
        EXPECT_EQ(row->symbolImage.firstIconUrl, c.first);
        EXPECT_EQ(row->symbolImage.secondIconUrl, c.second);
    }
    Environment env;
    Session::instance().userInfo().connectIp = QStringLiteral("10.1.2.3");
    // With a connect address set, it takes the place of the host, and the port 8443 is gone from
    // the address too.
    EXPECT_EQ(SymbolImage::iconBase(), "https://10.1.2.3/webtrader/symbol_icons/");
}

TEST(SymbolModel, IconNamesStayOneFileNameUnderTheIconFolder)
{
    Environment env;
    const QString folder = QStringLiteral("/webtrader/symbol_icons/");
    // Slashes, question marks, hashes and backslashes in a name must reach the server as escapes.
    // A percent sign is escaped as well, so x%2Fy is sent as x%252Fy and is not mistaken for an
    // escaped slash. A name of two dots becomes harmless as a segment once the file ending is
    // added.
    const struct {
        const char *name;
        const char *sent;  // the last path segment as it goes on the wire
    } cases[] = {
        {"US30", "US30.png"},          {"US30#", "US30%23.png"},          {"a?b", "a%3Fb.png"},
        {"../x", "..%2Fx.png"},        {"..", "...png"},                  {"a/../../b", "a%2F..%2F..%2Fb.png"},
        {"GER 40", "GER%2040.png"},    {"x%2Fy", "x%252Fy.png"},          {"a\\b", "a%5Cb.png"},
        {"日経225", "%E6%97%A5%E7%B5%8C225.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString address = SymbolImage::iconAddress(QString::fromUtf8(c.name));
        const QUrl url(address);
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.host(), "trade.example");
        // An unescaped question mark or hash in the name would end the path early, and the rest
        // would turn up here as a query or fragment.
        EXPECT_FALSE(url.hasQuery());
        EXPECT_FALSE(url.hasFragment());
        EXPECT_EQ(url.path(QUrl::FullyEncoded), folder + QString::fromLatin1(c.sent));
        EXPECT_EQ(url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded), url.path(QUrl::FullyEncoded))
            << "nothing in the name climbs out of the folder";
    }
    // A stock named with a "#" keeps its icon address whole through the row model.
    mds::SymbolPtr symbol = makeSymbol({.code = "US30#", .secType = mds::SecurityType::Stock});
    EXPECT_EQ(SymbolModel::fromSym(symbol)->symbolImage.firstIconUrl,
              "https://trade.example:8443/webtrader/symbol_icons/US30%23.png");

    // Fetched by the resolved IP address, the icon's certificate is still checked for the host.
    EXPECT_EQ(SymbolImage::iconVerifyName(SymbolImage::iconAddress("X")), QString()) << "by name: nothing to add";
    // The address is built again after this line, so it now holds the IP and the check needs the
    // host name given separately. The same call before it returned nothing, because the address
    // still held the name.
    Session::instance().userInfo().connectIp = QStringLiteral("10.1.2.3");
    EXPECT_EQ(SymbolImage::iconVerifyName(SymbolImage::iconAddress("X")), "trade.example");
    EXPECT_EQ(SymbolImage::iconVerifyName("https://10.9.9.9/webtrader/symbol_icons/X.png"), QString())
        << "another address is not the resolved one";
}

TEST(SymbolUtils, SizeDecimalsByLotsAndByQuantity)
{
    Environment env;
    EXPECT_EQ(SymbolUtils::calSizeMaxDecimalBySymbol(nullptr), 6);
    struct Case
    {
        const char *what;
        bool byLots;
        int qtyDec;
        double minQty;
        double lotSize;
        double minimumLot;
        int decimals;
    };
    // By lots, the step is the quantity step divided by the lot size: a minimum of 1000 in lots of
    // 100000 is 0.01, two decimals. Without a minimum, one quantity decimal gives 0.1 / 1000, or
    // 0.0001, four decimals; with none it is 1 / 1000, three. A lot of 0.5 adds no digits. By
    // quantity, a minimum of 0.001 cannot ask for more than the two decimals the symbol allows.
    const Case cases[] = {
        {"quantity, whole minimum", false, 0, 1000, 100000, 0.01, 0},
        {"lots, a hundredth of a lot", true, 0, 1000, 100000, 0.01, 2},
        {"quantity, minimum below one step", false, 2, 0.001, 1, 0.01, 2},
        {"lots, the step of one quantity decimal", true, 1, 0, 1000, 0, 4},
        {"lots, nothing set: the lot size adds digits", true, 0, 0, 1000, 0, 3},
        {"lots, nothing set and a lot below one: the quantity decimals", true, 0, 0, 0.5, 0, 0},
        {"quantity, no minimum at all", false, 3, 0, 0, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The mode is a setting of the whole process and not a property of the symbol, so it is
        // set before each case and put back to lots after the loop.
        SettingsDataManager::instance().tradeByLot(c.byLots);
        mds::Symbol symbol;
        symbol.qtyDecimals = c.qtyDec;
        symbol.minQty = c.minQty;
        symbol.lotSize = c.lotSize;
        symbol.minimumLot = c.minimumLot;
        EXPECT_EQ(SymbolUtils::calSizeMaxDecimalBySymbol(&symbol), c.decimals);
    }
    SettingsDataManager::instance().tradeByLot(true);
}

TEST(SymbolMap, WritingAnEntryTellsListenersOnceAndClearEmptiesIt)
{
    Environment env;
    SymbolMap &map = symbolMap();
    // The map is shared by all tests and is emptied before the listener is connected, so heard
    // starts with the first entry written here.
    map.clear();
    QStringList heard;
    QObject receiver;
    QObject::connect(&map, &SymbolMap::entryChanged, &receiver, [&](const QString &name) { heard << name; });
    map.set("A", SymbolModel::fromSym(makeSymbol({.code = "A"})));
    map.set("B", SymbolModel::fromSym(makeSymbol({.code = "B"})));
    EXPECT_EQ(heard, QStringList({"A", "B"}));
    EXPECT_NE(map.find("A"), nullptr);
    EXPECT_EQ(map.find("C"), nullptr);
    map.clear();
    EXPECT_TRUE(map.isEmpty());
}

// A quote finds its row by the symbol object it carries; whatever the map went through, that
// must be the row its name finds.
TEST(SymbolMap, ASymbolObjectFindsTheRowItsNameFinds)
{
    Environment env;
    SymbolMap &map = symbolMap();
    map.clear();
    // eur and cachedEur are two objects with the same code, so a lookup by object and one by name
    // can only agree if the code decides and not the object's identity.
    mds::SymbolPtr eur = makeSymbol({.code = "EURUSD"});
    mds::SymbolPtr gbp = makeSymbol({.code = "GBPUSD"});
    mds::SymbolPtr cachedEur = makeSymbol({.code = "EURUSD"});
    map.set("EURUSD", SymbolModel::fromSym(eur));
    map.set("GBPUSD", SymbolModel::fromSym(gbp));

    struct Step
    {
        const char *what;
        std::function<void()> change;
    };
    // Each change could make a remembered link from object to row wrong: the row is replaced, its
    // symbol pointer is swapped, a code is rewritten in place, or the rows go away. The second
    // step changes nothing, so that a repeated lookup is tested too. After the rename gbp must
    // find the EURUSD row, although the row made from it is still stored under GBPUSD.
    const Step steps[] = {
        {"as built", [] {}},
        {"found again", [] {}},
        {"the row is replaced by one built from the cache",
         [&] { map.set("EURUSD", SymbolModel::fromSym(cachedEur)); }},
        {"and by one of the dictionary again", [&] { map.set("EURUSD", SymbolModel::fromSym(eur)); }},
        {"the row is given another symbol object", [&] { map.find("EURUSD")->symbol = cachedEur; }},
        {"and its own back", [&] { map.find("EURUSD")->symbol = eur; }},
        {"a symbol is renamed", [&] { gbp->code = QStringLiteral("EURUSD"); }},
        {"and named back", [&] { gbp->code = QStringLiteral("GBPUSD"); }},
        {"a row is added", [&] { map.set("USDJPY", SymbolModel::fromSym(makeSymbol({.code = "USDJPY"}))); }},
        {"the map is cleared", [&] { map.clear(); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // All three objects are looked up after each step, including those the step did not touch
        // and the one that no row may hold at the time.
        for (const mds::SymbolPtr &symbol : {eur, gbp, cachedEur})
            EXPECT_EQ(map.find(*symbol), map.find(symbol->code)) << symbol->code.toStdString();
    }
    // In the loop two null results also count as equal, so this makes sure that the cleared map
    // really finds nothing.
    EXPECT_EQ(map.find(*eur), nullptr);
}
