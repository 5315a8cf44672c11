// The size check of a new order: what it gives back is what is sent, so it judges the size with
// every decimal the order carries; a size between two steps is refused as off the step, never
// passed as its rounded neighbour.
#include "support/spin.h"
#include "zadodarazude/business/market_watch_controls/controls_support.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/place_orders_command.h"
#include "foundation/languages/language_utils.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using controlstest::Environment;
using controlstest::makeSymbol;
using controlstest::SymbolLimits;

// The limits of the demo market's index, metal and currency pair.
const SymbolLimits kIndex{.code = QStringLiteral("US30"), .secType = mds::SecurityType::CFD,
                          .baseCcy = QStringLiteral("USD"), .lotSize = 1, .minimumLot = 0.1, .minQty = 0.1,
                          .maxQty = 500};
// One lot is 100 units, so the 0.01 lot minimum equals the 1 unit minimum (0.01 x 100). That is
// why 1.5 units and 0.015 lots below are the same size, halfway between two steps.
const SymbolLimits kMetal{.code = QStringLiteral("XAU/USD"), .secType = mds::SecurityType::Metals,
                          .baseCcy = QStringLiteral("XAU"), .lotSize = 100, .minimumLot = 0.01, .minQty = 1,
                          .maxQty = 100000};
// Lot size, minimum lot and minimum quantity stay at the defaults of SymbolLimits. The pair rows
// count on 100,000 units a lot and a 0.01 lot step, so changing those defaults breaks them.
const SymbolLimits kPair{.code = QStringLiteral("EUR/USD"), .maxQty = 10000000};

// Input and step come in as display text, since the toast groups thousands ("1,500") and a plain
// number would not match. In lots mode the input is in lots even when the row gives only units:
// 1,500 units read "0.015".
QString offStep(bool byLots, const char *input, const char *step)
{
    return UIUtils::_toastMsgDeal(QStringLiteral("The %1 %2 is not a multiple of %3.")
                                      .arg(byLots ? QStringLiteral("lots") : QStringLiteral("quantity"),
                                           QString::fromLatin1(input), QString::fromLatin1(step)));
}

TEST(PrepareLotsQty, GivesBackTheSizeItCheckedAndRefusesSizesBetweenSteps)
{
    struct Row {
        const char *name;
        SymbolLimits limits;
        bool byLots;
        // A 0 means that size is not given. The expected results show lots mode filling in the
        // missing lots (2,000 units become 0.02), while quantity mode leaves lots at 0.
        double quantity, lots;
        std::optional<_PreparedOrderInput> given;  // none: refused with `toast`
        QString toast;
        // Left empty, it also demands that the minimum callback did not run.
        std::optional<double> minimumOffered = {};
    };
    // 500.04 and 0.05 lots are off the index's 0.1 step as well, so their rows also pin down that
    // a range message wins over the step message.
    const std::vector<Row> rows = {
        // Each of these passed as its neighbour on the editor's decimals and went out as given.
        {"pair: 0.015 lots are 1,500 units of a 1,000 step", kPair, true, 1500, 0.015, {}, offStep(true, "0.015", "0.01")},
        {"pair: 1,500 units alone in lots mode", kPair, true, 1500, 0, {}, offStep(true, "0.015", "0.01")},
        {"pair: 1,500 units in quantity mode", kPair, false, 1500, 0, {}, offStep(false, "1,500", "1,000")},
        {"metal: 1.5 units of a 1-unit step", kMetal, false, 1.5, 0, {}, offStep(false, "1.5", "1")},
        {"metal: 0.015 lots", kMetal, true, 1.5, 0.015, {}, offStep(true, "0.015", "0.01")},
        {"index: 10.05 lots", kIndex, true, 10.05, 10.05, {}, offStep(true, "10.05", "0.1")},
        {"index: 10.05 units", kIndex, false, 10.05, 0, {}, offStep(false, "10.05", "0.1")},
        {"index: above the maximum by a decimal the editor has not", kIndex, true, 500.04, 500.04, {},
         UIUtils::_toastMsgDeal(QStringLiteral("The lots cannot be more than 500."))},
        {"index: below the minimum, the minimum offered", kIndex, true, 0.05, 0.05, {},
         UIUtils::_toastMsgDeal(QStringLiteral("The lots cannot be less than 0.1.")), 0.1},
        // On the step: given back as they came (lots made of a quantity lose only binary noise).
        {"pair: 0.02 lots", kPair, true, 2000, 0.02, _PreparedOrderInput{2000, 0.02}, {}},
        {"pair: 2,000 units alone in lots mode", kPair, true, 2000, 0, _PreparedOrderInput{2000, 0.02}, {}},
        {"pair: 0.29 lots, 28,999.999... x 1e5 noise", kPair, true, 29000, 0.29, _PreparedOrderInput{29000, 0.29}, {}},
        {"pair: 29,000 units alone in lots mode", kPair, true, 29000, 0, _PreparedOrderInput{29000, 0.29}, {}},
        {"pair: 0.02 lots alone in quantity mode", kPair, false, 0, 0.02, _PreparedOrderInput{2000, 0.02}, {}},
        {"pair: 1.5M units", kPair, false, 1500000, 0, _PreparedOrderInput{1500000, 0}, {}},
        {"metal: 2 units", kMetal, false, 2, 0, _PreparedOrderInput{2, 0}, {}},
        {"index: 10.5 lots", kIndex, true, 10.5, 10.5, _PreparedOrderInput{10.5, 10.5}, {}},
        {"index: 500 lots, the maximum", kIndex, true, 500, 500, _PreparedOrderInput{500, 500}, {}},
    };
    QWidget window;
    window.resize(800, 600);
    // The host must exist before the loop: prepareLotsQty is not handed it, yet its toasts are
    // read from here.
    auto *host = new OverlayHost(&window);
    window.show();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Environment env(r.byLots);
        const auto row = SymbolModel::fromSym(makeSymbol(r.limits));
        // All rows share one host, so a toast left by a refused row would fail the next accepted
        // row, which expects none visible.
        host->hideToast();
        std::optional<double> offered;
        const std::optional<_PreparedOrderInput> given =
            prepareLotsQty(*row, r.byLots, [&](double minimum) { offered = minimum; }, r.quantity, r.lots);
        testsupport::drainEvents();
        if (r.given) {
            // ASSERT rather than EXPECT, because the next lines dereference the result; a failure
            // here ends the test and skips the remaining rows.
            ASSERT_TRUE(given) << host->toastText().toStdString();
            // Compares within a few units in the last place, because 0.29 x 1e5 gives
            // 28,999.999... in binary and not exactly 29,000.
            EXPECT_DOUBLE_EQ(given->quantity, r.given->quantity);
            EXPECT_DOUBLE_EQ(given->lots, r.given->lots);
            EXPECT_FALSE(host->toastVisible()) << host->toastText().toStdString();
        } else {
            // The message dereferences the result, which is fine because it is only built when the
            // check fails, that is, when a value is there.
            EXPECT_FALSE(given) << given->quantity << " units, " << given->lots << " lots";
            EXPECT_TRUE(host->toastVisible());
            EXPECT_EQ(host->toastText().toStdString(), r.toast.toStdString());
        }
        EXPECT_EQ(offered, r.minimumOffered);
    }
}

} // namespace
