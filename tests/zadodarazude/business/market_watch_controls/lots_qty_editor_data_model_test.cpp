/*
 * Exercises the size model without any widget: the limits and defaults it derives from a symbol,
 * its presets, conversions between lots and units, and its validation messages. The mode, the
 * account minimum and the last traded size come from shared application state, so each test sets
 * up an Environment before it builds a model. Most tests then write inputValue and unit directly,
 * as an editor would after parsing its text, and read the derived sizes or the first error. A unit
 * of K or M multiplies the value, so the two fields always have to be set together.
 */
#include "controls_support.h"

#include "business/market_watch_controls/lots_qty_editor_data_model.h"

#include <gtest/gtest.h>

using controlstest::Environment;
using controlstest::makeSymbol;
using controlstest::SymbolLimits;

// Without a lot size from the symbol, the type decides, and among metals the base currency as
// well: 5000 for XAG, 1000 for XTI and XBR, 100 for XAU.
TEST(LotsQtyEditorDataModel, LotSizeFallsBackByAssetType)
{
    struct Case {
        mds::SecurityType type;
        const char *base;
        double lotSize;
    } cases[] = {
        {mds::SecurityType::FOR, "EUR", 100000}, {mds::SecurityType::Metals, "XAG", 5000},
        {mds::SecurityType::Metals, "XTI", 1000}, {mds::SecurityType::Metals, "XBR", 1000},
        {mds::SecurityType::Metals, "XAU", 100},  {mds::SecurityType::CFD, "US30", 1},
        {mds::SecurityType::Crypto, "BTC", 1},
    };
    Environment env;
    for (const Case &c : cases) {
        SymbolLimits limits;
        limits.secType = c.type;
        limits.baseCcy = QString::fromLatin1(c.base);
        limits.lotSize = 0;  // the symbol gives none
        limits.minimumLot = 0.01;
        limits.minQty = 0;
        // The pointer from makeSymbol is not kept; the check below reads the model alone.
        LotsQtyEditorDataModel model(*makeSymbol(limits));
        EXPECT_EQ(model.lotSize, c.lotSize) << c.base;
    }
}

// Each row changes only the limits it names, and the rest keep the defaults of SymbolLimits.
TEST(LotsQtyEditorDataModel, InitialisationTakesLimitsDecimalsLengthAndDefault)
{
    struct Case {
        const char *name;
        bool byLots;
        SymbolLimits limits;
        // Zero means that no account is set up for the row.
        double accountMinQty;
        // The stricter minimum wins and the two are kept in step through the lot size: 5000 units
        // of a 100,000 lot raise 0.01 lots to 0.05, and 0.1 lots raise 1000 units to 10,000.
        double minLots, minQty;
        // In lots the decimals follow the minimum, 0.01 giving 2; with no minimum they follow the
        // zeros of the lot size, 100,000 giving 5. The length is 10 until the decimals need more:
        // 11 for 4 and 12 for 5.
        qint64 inputDecimals, maxInputLength;
        // The starting size is one lot, or the minimum if that is larger. In quantity mode it is
        // written with a suffix, so 5,000,000 units are 5 and M.
        double value;
        const char *unit;
    } cases[] = {
        {"lotsStandardFx", true, {}, 0, 0.01, 1000, 2, 10, 1, ""},
        {"lotsNoMinimumCountsLotDigits", true, {.minimumLot = 0, .minQty = 0}, 0, 0, 0, 5, 12, 1, ""},
        // A lot size below 1 has no digits to count (its logarithm would be minus infinity).
        {"lotsFractionalLotSize",
         true,
         {.secType = mds::SecurityType::CFD, .lotSize = 0.5, .minimumLot = 0, .minQty = 0, .qtyDecimals = 0},
         0, 0, 0, 0, 10, 1, ""},
        {"lotsMinQtyAboveMinimumLot", true, {.minQty = 5000}, 0, 0.05, 5000, 2, 10, 1, ""},
        {"lotsWholeMinimum", true, {.minimumLot = 2, .minQty = 0}, 0, 2, 200000, 0, 10, 2, ""},
        {"lotsFourDecimalsLengthens", true, {.minimumLot = 0.0001, .minQty = 0}, 0, 0.0001, 10, 4, 11, 1, ""},
        {"quantityFxDefaultIs100K", false, {}, 0, 0.01, 1000, 0, 10, 100, "K"},
        {"quantityBigLotIsM", false, {.lotSize = 5000000, .minimumLot = 0, .minQty = 0}, 0, 0, 0, 0, 10, 5, "M"},
        {"quantityStepBecomesMinimum",
         false,
         {.secType = mds::SecurityType::CFD, .lotSize = 1, .minimumLot = 0.1, .minQty = 0, .qtyDecimals = 1},
         0, 0.1, 0.1, 1, 10, 1, ""},
        {"quantityAccountMinimumWins", false, {}, 5000, 0.05, 5000, 0, 10, 100, "K"},
        {"quantityMinimumLotRaisesMinQty", false, {.minimumLot = 0.1, .minQty = 1000}, 0, 0.1, 10000, 0, 10, 100, "K"},
    };
    for (const Case &c : cases) {
        Environment env(c.byLots);
        // The account has to be in the session before the model is built, since the limits are
        // worked out in the constructor.
        if (c.accountMinQty > 0) {
            Session::instance().currentAccountInfo = mds::AccountInfo();
            Session::instance().currentAccountInfo->setting.minQtyOnOrdEntry = c.accountMinQty;
        }
        LotsQtyEditorDataModel model(*makeSymbol(c.limits));
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.isLots, c.byLots);
        EXPECT_EQ(model.symbolName, QStringLiteral("EURUSD"));
        EXPECT_DOUBLE_EQ(model.minLots, c.minLots);
        EXPECT_DOUBLE_EQ(model.minQty, c.minQty);
        EXPECT_EQ(model.inputDecimals, c.inputDecimals);
        EXPECT_EQ(model.maxInputLength, c.maxInputLength);
        // The value is optional, so its presence is checked before it is dereferenced.
        ASSERT_TRUE(model.inputValue);
        EXPECT_DOUBLE_EQ(*model.inputValue, c.value);
        EXPECT_EQ(model.unit, QString::fromLatin1(c.unit));
        // Cleared so that the next row does not inherit this account minimum.
        Session::instance().currentAccountInfo.reset();
    }
}

// A saved trade holds the size both in units and in lots, and the update takes the one that fits
// the current mode.
TEST(LotsQtyEditorDataModel, LastTradedSizeReplacesTheHeldSizeAsARawAmount)
{
    Environment env(false);
    auto symbol = makeSymbol({});
    LotsQtyEditorDataModel model(*symbol);
    EXPECT_EQ(model.unit, QStringLiteral("K"));  // the default 100K

    LocalSettings::instance().setLastTradedSize(TradedSize{25000, 0.25});
    model.updateLotsQtyEditor(*symbol);
    // 25,000 units, not 25,000 thousands.
    EXPECT_DOUBLE_EQ(*model.inputValue, 25000);
    // The old K must go along with the old value, or 25,000 would be read as 25 million.
    EXPECT_EQ(model.unit, QString());
    EXPECT_DOUBLE_EQ(model.inputRealVolume(), 25000);

    // The same model follows the changed mode on its next update; no new one is built.
    SettingsDataManager::instance().tradeByLot(true);
    model.updateLotsQtyEditor(*symbol);
    EXPECT_DOUBLE_EQ(*model.inputValue, 0.25);
}

// The list comparison is ordered, so this fixes the sequence in which the presets are offered as
// well as their sizes.
TEST(LotsQtyEditorDataModel, PresetsFollowModeAndAssetType)
{
    struct Case {
        bool byLots;
        mds::SecurityType type;
        QStringList keys;
    } cases[] = {
        {true, mds::SecurityType::CFD, {"0.01", "0.05", "0.1", "0.5", "1", "2", "5", "10", "20"}},
        {false,
         mds::SecurityType::FOR,
         {"10K", "20K", "30K", "50K", "100K", "200K", "300K", "500K", "1M", "2M", "3M", "5M", "10M"}},
        {false, mds::SecurityType::Stock, {"1", "2", "3", "5", "10", "20", "100", "1K"}},
    };
    for (const Case &c : cases) {
        Environment env(c.byLots);
        LotsQtyEditorDataModel model(*makeSymbol({.secType = c.type}));
        QStringList keys;
        for (const auto &[key, preset] : model.selectorList) {
            keys << key;
            // The key is what the preset's value and unit write.
            EXPECT_EQ(QString::number(preset.value) + preset.unit, key);
        }
        EXPECT_EQ(keys, c.keys);
    }
}

// The suffix starts at exactly 1000, so 999 stays plain, and 2,500,000 becomes 2.5 and M. In lots
// mode no suffix is used and 5000 stays 5000; a missing amount counts as 0.
TEST(LotsQtyEditorDataModel, UpdateInputMovesLargeQuantitiesIntoTheSuffix)
{
    struct Case {
        bool byLots;
        std::optional<double> raw;
        double value;
        const char *unit;
    } cases[] = {
        {false, 2500000, 2.5, "M"}, {false, 999, 999, ""},      {false, 1000, 1, "K"},
        {false, std::nullopt, 0, ""}, {true, 5000, 5000, ""},
    };
    for (const Case &c : cases) {
        Environment env(c.byLots);
        LotsQtyEditorDataModel model(*makeSymbol({}));
        model.updateInputBy(c.raw);
        EXPECT_DOUBLE_EQ(*model.inputValue, c.value);
        EXPECT_EQ(model.unit, QString::fromLatin1(c.unit));
    }
}

// Both directions use a lot of 100,000 units.
TEST(LotsQtyEditorDataModel, RealSizesInLotsAndUnits)
{
    Environment env(false);
    LotsQtyEditorDataModel quantity(*makeSymbol({}));
    quantity.inputValue = 1.5;
    quantity.unit = QStringLiteral("K");
    EXPECT_DOUBLE_EQ(quantity.inputRealVolume(), 1500);
    // 1.5K is 1500 units, and 1500 / 100,000 is 0.015 lots.
    EXPECT_DOUBLE_EQ(quantity.inputRealLots(), 0.015);
    EXPECT_EQ(quantity.inputUnit(), QStringLiteral("K"));

    // Switched before the second model is built, so that one starts in lots mode while the first
    // was made for quantities.
    SettingsDataManager::instance().tradeByLot(true);
    LotsQtyEditorDataModel lots(*makeSymbol({}));
    lots.inputValue = 1.25;
    EXPECT_DOUBLE_EQ(lots.inputRealVolume(), 125000);
    EXPECT_EQ(lots.inputUnit(), QStringLiteral("lots"));
    // Exactly 1 takes the singular label.
    lots.inputValue = 1;
    EXPECT_EQ(lots.inputUnit(), QStringLiteral("lot"));
}

// Sizes are tested against the minimum, the maximum and the step, and the message is worded in the
// current mode, so a maximum of 5,000,000 units reads as 50 lots.
TEST(LotsQtyEditorDataModel, ChecksGiveTheFirstFailingMessage)
{
    struct Case {
        const char *name;
        bool byLots;
        // The minimum doubles as the step: a minQty of 5000 gives steps of 0.05 lots, which 0.07
        // misses. A maxQty of 0 means no upper limit.
        SymbolLimits limits;
        std::optional<double> value;
        const char *unit;
        // No value means that the size passes every check.
        std::optional<QString> error;
    } cases[] = {
        {"belowMinimum", false, {}, 500, "", QStringLiteral("The quantity cannot be less than 1,000.")},
        {"emptyCountsAsZero", false, {}, std::nullopt, "", QStringLiteral("The quantity cannot be less than 1,000.")},
        {"aboveMaximum", false, {.maxQty = 1000000}, 2, "M", QStringLiteral("The quantity cannot be more than 1,000,000.")},
        {"noMaximum", false, {.maxQty = 0}, 900, "M", std::nullopt},
        {"offStep", false, {}, 1500, "", QStringLiteral("The quantity 1,500 is not a multiple of 1,000.")},
        {"onStep", false, {}, 2000, "", std::nullopt},
        {"onStepWithSuffix", false, {}, 2, "K", std::nullopt},
        {"lotsBelowMinimum", true, {}, 0.005, "", QStringLiteral("The lots cannot be less than 0.01.")},
        {"lotsAboveMaximum", true, {.maxQty = 5000000}, 60, "", QStringLiteral("The lots cannot be more than 50.")},
        {"lotsOffStep", true, {.minQty = 5000}, 0.07, "", QStringLiteral("The lots 0.07 is not a multiple of 0.05.")},
        // 0.58 x 100 is 57.999... in binary: cut to 57 it would be refused on a step of 0.02.
        {"roundedNotCut",
         false,
         {.secType = mds::SecurityType::CFD, .lotSize = 1, .minimumLot = 0, .minQty = 0.02, .qtyDecimals = 2},
         0.58, "", std::nullopt},
        {"offFractionalStep",
         false,
         {.secType = mds::SecurityType::CFD, .lotSize = 1, .minimumLot = 0, .minQty = 0.02, .qtyDecimals = 2},
         0.57, "", QStringLiteral("The quantity 0.57 is not a multiple of 0.02.")},
    };
    for (const Case &c : cases) {
        Environment env(c.byLots);
        LotsQtyEditorDataModel model(*makeSymbol(c.limits));
        model.inputValue = c.value;
        // Set even when empty, because the model starts with the unit K in quantity mode and 500
        // would otherwise mean 500,000.
        model.unit = QString::fromLatin1(c.unit);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.firstError(), c.error);
    }
}

// The label itself contains a marker. If the message were filled in by repeated searching, the
// number would land inside the label instead of in the second place of the sentence.
TEST(LotsQtyEditorDataModel, MessageValuesAreNotSearchedForMarkers)
{
    Environment env(false);
    // Emptied first, so that the two texts added next are the ones in use.
    MessageTables::instance().reset();
    MessageTables::instance().add(QStringLiteral("en_US"),
                                  {{"trading_quantity", "Q%s"},
                                   {"trading_reminder_content_too_less", "The %s cannot be less than %s."}});
    LotsQtyEditorDataModel model(*makeSymbol({}));
    model.inputValue = 10;
    model.unit.clear();
    // The label appears in lower case with its marker intact, and 1,000 takes the template's own
    // second marker.
    EXPECT_EQ(model.lessThanMinInputTip(), QStringLiteral("The q%s cannot be less than 1,000."));
}

TEST(LotsQtyEditorDataModel, StepTest)
{
    struct Case {
        // A step that is zero, negative or not a number sets no restriction, so any amount passes.
        double amount, step;
        qint64 decimals;
        bool multiple;
    } cases[] = {
        {0.58, 0.02, 2, true}, {0.57, 0.02, 2, false}, {1.15, 0.05, 2, true}, {0.3, 0.1, 1, true},
        {7, 0, 0, true},       {7, -1, 0, true},       {7, std::nan(""), 0, true},
        // A step finer than the decimals: no size the input can hold misses it (no division by 0).
        {5, 0.001, 0, true},   {300000, 100000, 0, true}, {250000, 100000, 0, false},
    };
    Environment env;
    LotsQtyEditorDataModel model(*makeSymbol({}));
    for (const Case &c : cases) {
        // Overwritten directly, so one model serves every row whatever decimals its symbol gave
        // it.
        model.inputDecimals = c.decimals;
        EXPECT_EQ(model.isMultipleOf(c.amount, c.step), c.multiple) << c.amount << " / " << c.step;
    }
}
