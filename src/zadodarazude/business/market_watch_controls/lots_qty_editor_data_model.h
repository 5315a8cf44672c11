#pragma once

#include "foundation/utils/observable.h"

#include <ravlen_mds/business/symbol.h>

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// One preset of a size editor's drop-down: value times the unit's multiplier.
struct UnitSelector
{
    double value = 0;
    QString unit;  // "", "K" or "M"
    friend bool operator==(const UnitSelector &, const UnitSelector &) = default;
};

// One order size as it is being entered for one symbol, in lots or in quantity, with the
// symbol's limits, the decimals and length the input may have, the presets, and the
// below-minimum, above-maximum and off-step checks with their messages. Owned by the size
// editor (or the order command) that created it; UI thread.
class LotsQtyEditorDataModel final
{
public:
    // Empties the unit, then takes the symbol's limits and a default size.
    explicit LotsQtyEditorDataModel(const mds::Symbol &symbol);
    LotsQtyEditorDataModel(const LotsQtyEditorDataModel &) = delete;
    LotsQtyEditorDataModel &operator=(const LotsQtyEditorDataModel &) = delete;

    bool isLots = true;
    QString symbolName = QStringLiteral("--");
    double lotSize = 0;
    double minLots = 0;
    double minQty = 0;
    double maxLots = 0;  // 0 or below: no maximum
    double maxQty = 0;
    // The number as displayed, before its suffix; none for an empty or unreadable input.
    std::optional<double> inputValue;
    QString unit;  // quantity mode only: "", "K" or "M"
    qint64 maxInputLength = 10;  // separators and the suffix not counted
    qint64 inputDecimals = 3;
    std::vector<std::pair<QString, UnitSelector>> selectorList;
    Observable<QString> unitLabel;

    // Re-reads the mode, the limits, the decimals, the length and the presets; the last
    // traded size, when there is one, replaces the held size, and a default fills an empty one.
    void updateLotsQtyEditor(const mds::Symbol &symbol);
    // inputValue as a raw amount: none becomes 0; in quantity mode large amounts move into
    // the "K" or "M" suffix.
    void updateInput();
    void updateInputBy(std::optional<double> rawAmount);

    double inputRealLots() const;
    double inputRealVolume() const;
    double _getInputRealValue() const;
    QString inputUnit() const;
    QString quantityStr() const;

    bool inputLessThanMin() const;
    bool inputMoreThanMax() const;
    bool inputNotMultipleOf() const;
    // The message of a failing check, none when it passes.
    std::optional<QString> lessThanMinInputTip() const;
    std::optional<QString> moreThanMaxInputTip() const;
    std::optional<QString> inputNotMultipleOfTip() const;
    // The first failing message in the order callers show them.
    std::optional<QString> firstError() const;

    bool isMultipleOf(double amount, double step) const;
    std::vector<std::pair<QString, UnitSelector>> getSelectorListByAssetType(mds::SecurityType type) const;
    static double getLotSizeByAssetType(mds::SecurityType type, const QString &baseCcy);
    // Digits of a lot size as the decimals of a lots input with no minimum: the ceiling of
    // its decimal logarithm; 0 for sizes below 1.
    static qint64 lotSizeDigits(double lotSize);
    static double unitMultiplier(const QString &unit);

private:
    void _init();
};
