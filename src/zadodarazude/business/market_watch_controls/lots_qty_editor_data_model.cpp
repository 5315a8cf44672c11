/*
 * Holds the state of one symbol's size input and answers whether the entered size is acceptable.
 * updateLotsQtyEditor loads the settings through _init, then derives the limits, the allowed
 * decimals and a default input from the symbol; the constructor runs it, so the other methods find
 * these filled. The input is a number plus a unit, which _getInputRealValue multiplies out.
 * inputRealLots and inputRealVolume convert that amount, and the limit checks and their tips build
 * on them. isLots decides throughout whether the number means lots or volume.
 */
#include "lots_qty_editor_data_model.h"

#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <algorithm>
#include <cmath>

namespace {

// Fills the "%s" markers left to right; a value is never searched again, so a "%s" inside
// it stays as it is.
QString fillMarkers(const QString &text, const QStringList &values)
{
    QString out;
    qsizetype from = 0;
    for (const QString &value : values) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        // When the text has fewer markers than values, the remaining values are dropped; surplus
        // markers stay in the text.
        if (at < 0)
            break;
        out += text.mid(from, at - from);
        out += value;
        from = at + 2;
    }
    out += text.mid(from);
    return out;
}

} // namespace

LotsQtyEditorDataModel::LotsQtyEditorDataModel(const mds::Symbol &symbol)
{
    unit.clear();
    unitLabel.set(translate(QStringLiteral("lot")));
    updateLotsQtyEditor(symbol);
}

// Fallback for a symbol whose own lot size is 0. The Metals type also carries XTI and XBR, so the
// base currency is checked before the general 100.
double LotsQtyEditorDataModel::getLotSizeByAssetType(mds::SecurityType type, const QString &baseCcy)
{
    switch (type) {
    case mds::SecurityType::FOR:
        return 100000;
    case mds::SecurityType::Metals:
        if (baseCcy == QLatin1String("XAG"))
            return 5000;
        if (baseCcy == QLatin1String("XTI") || baseCcy == QLatin1String("XBR"))
            return 1000;
        return 100;
    default:
        return 1;
    }
}

qint64 LotsQtyEditorDataModel::lotSizeDigits(double lotSize)
{
    const double whole = lotSize > 0 ? std::trunc(lotSize) : 0;
    // The logarithm of 0 is minus infinity, and its ceiling does not fit an integer.
    if (whole < 1)
        return 0;
    // A lot size of 5000 gives a logarithm of about 3.7 and so 4 digits; a lot size of 1 gives 0.
    return qint64(std::ceil(std::log(whole) / std::log(10.0)));
}

// Matches upper-case suffixes only; an empty or other unit counts as 1.
double LotsQtyEditorDataModel::unitMultiplier(const QString &unit)
{
    if (unit == QLatin1String("K"))
        return 1000;
    if (unit == QLatin1String("M"))
        return 1000000;
    return 1;
}

void LotsQtyEditorDataModel::_init()
{
    isLots = SettingsDataManager::instance().isTradeByLots();
    minQty = Session::instance().currentAccountMinQty();
    // Reset on every update, because updateLotsQtyEditor adds to it; without this the limit would
    // grow with each call.
    maxInputLength = 10;
    inputDecimals = 3;
    inputValue = LocalSettings::instance().lastTradedInput();
    // The last traded size is a raw amount: a suffix left from an earlier input would scale
    // it a thousand or a million times.
    if (inputValue)
        unit.clear();
}

void LotsQtyEditorDataModel::updateLotsQtyEditor(const mds::Symbol &symbol)
{
    _init();
    symbolName = symbol.code;
    // The stricter of the account's and the symbol's minimum applies.
    if (minQty < symbol.minQty)
        minQty = symbol.minQty;
    const int qtyDec = symbol.qtyDecimals;
    // Two quantity decimals give a step of 0.01, and the minimum is raised to at least that.
    // Without decimals the step is 0 and raises nothing.
    const double step = qtyDec >= 1 ? 1.0 / std::pow(10.0, qtyDec) : 0;
    if (minQty < step)
        minQty = DoubleFit::deBurring(step, qtyDec);
    if (minQty < symbol.minQty)
        minQty = symbol.minQty;

    // The fallback is at least 1, so a symbol without a lot size does not cause a division by zero
    // below.
    lotSize = symbol.lotSize != 0 ? symbol.lotSize : getLotSizeByAssetType(symbol.secType, symbol.baseCcy);
    maxQty = symbol.maxQty;
    maxLots = maxQty / lotSize;
    // The list depends on isLots, so it has to be built after _init.
    selectorList = getSelectorListByAssetType(symbol.secType);

    double defaultValue = 1;
    QString defaultUnit;
    if (isLots) {
        minLots = symbol.minimumLot;
        // The two minimums are brought into line, the larger one winning. With a lot size of
        // 100000 and a minimum lot of 0.01, a minQty of 5000 raises minLots to 0.05, while a
        // minQty of 1 is raised to 1000.
        const double r = minQty / lotSize;
        if (r > minLots)
            minLots = DoubleFit::deBurring(r);
        else if (r < minLots)
            minQty = DoubleFit::deBurring(minLots * lotSize);
        // Without a minimum, the decimals must reach the smallest quantity expressed in lots: 2
        // quantity decimals and a lot size of 100 need 2 + 2 = 4, as 0.01 / 100 is 0.0001.
        if (minLots == 0)
            inputDecimals = qtyDec + lotSizeDigits(lotSize);
        else if (minLots >= 1)
            inputDecimals = 0;
        else
            inputDecimals = StringUtils::calculateDecimalPlaces(minLots);
        defaultValue = minLots > 1 ? minLots : 1;
    } else {
        minLots = minQty / lotSize;
        if (minLots < symbol.minimumLot) {
            minLots = symbol.minimumLot;
            minQty = DoubleFit::deBurring(symbol.minimumLot * lotSize);
        }
        if (minQty == 0)
            inputDecimals = qtyDec;
        else if (minQty >= 1)
            inputDecimals = 0;
        else
            inputDecimals = StringUtils::calculateDecimalPlaces(minQty);
        // One lot, or the minimum if larger, shortened with a suffix: 100000 becomes 100 with "K".
        defaultValue = std::max(lotSize, minQty);
        if (defaultValue >= 1000000) {
            defaultValue /= 1000000;
            defaultUnit = QStringLiteral("M");
        } else if (defaultValue >= 1000) {
            defaultValue /= 1000;
            defaultUnit = QStringLiteral("K");
        }
    }
    // Extra decimals get extra room: 5 decimals allow a length of 12.
    if (inputDecimals > 3)
        maxInputLength += inputDecimals - 3;
    // A last traded size loaded by _init takes precedence over the default.
    if (!inputValue) {
        inputValue = defaultValue;
        unit = defaultUnit;
    }
}

// Expects a raw amount: from 1000 up the new suffix replaces the one in unit and does not multiply
// with it. Below 1000 the value and unit stay as they are, as they do in lots mode at any size.
void LotsQtyEditorDataModel::updateInput()
{
    if (!inputValue) {
        inputValue = 0;
        unit.clear();
    }
    if (isLots)
        return;
    if (*inputValue >= 1000000) {
        inputValue = *inputValue / 1000000;
        unit = QStringLiteral("M");
    } else if (*inputValue >= 1000) {
        inputValue = *inputValue / 1000;
        unit = QStringLiteral("K");
    }
}

// With "K" and "M" available, 250000 becomes 250 with "K". No amount becomes 0.
void LotsQtyEditorDataModel::updateInputBy(std::optional<double> rawAmount)
{
    inputValue = rawAmount;
    // A raw amount carries no suffix of its own.
    unit.clear();
    updateInput();
}

double LotsQtyEditorDataModel::_getInputRealValue() const
{
    // The decimals apply to the multiplied amount, not to the typed number, so 1.25 with "K" is
    // still 1250 when inputDecimals is 0.
    return DoubleFit::precision(inputValue.value_or(0) * unitMultiplier(unit), int(inputDecimals));
}

double LotsQtyEditorDataModel::inputRealLots() const
{
    return isLots ? _getInputRealValue() : _getInputRealValue() / lotSize;
}

double LotsQtyEditorDataModel::inputRealVolume() const
{
    return isLots ? DoubleFit::precision(_getInputRealValue() * lotSize, int(inputDecimals)) : _getInputRealValue();
}

QString LotsQtyEditorDataModel::inputUnit() const
{
    if (!isLots)
        return unit;
    // Exactly 1 and fractions such as 0.5 take the singular.
    return translate(inputRealLots() > 1 ? QStringLiteral("lots") : QStringLiteral("lot"));
}

QString LotsQtyEditorDataModel::quantityStr() const
{
    return translate(isLots ? QStringLiteral("trading_lot") : QStringLiteral("trading_quantity"));
}

bool LotsQtyEditorDataModel::inputLessThanMin() const
{
    // Compared in the unit the user types in; a size equal to the minimum passes.
    return isLots ? inputRealLots() < minLots : inputRealVolume() < minQty;
}

bool LotsQtyEditorDataModel::inputMoreThanMax() const
{
    // A maximum of 0 means no upper limit; maxLots is derived from maxQty and is then 0 as well.
    return isLots ? (maxLots > 0 && inputRealLots() > maxLots) : (maxQty > 0 && inputRealVolume() > maxQty);
}

bool LotsQtyEditorDataModel::inputNotMultipleOf() const
{
    // Checked on the volume in both modes: 5500 with a minQty of 1000 leaves 500 and is reported.
    return !isMultipleOf(DoubleFit::precision(inputRealVolume(), int(inputDecimals)), minQty);
}

std::optional<QString> LotsQtyEditorDataModel::lessThanMinInputTip() const
{
    if (!inputLessThanMin())
        return std::nullopt;
    return fillMarkers(translate(QStringLiteral("trading_reminder_content_too_less")),
                       {quantityStr().toLower(), StringUtils::getThousandthStyle(isLots ? minLots : minQty)});
}

std::optional<QString> LotsQtyEditorDataModel::moreThanMaxInputTip() const
{
    if (!inputMoreThanMax())
        return std::nullopt;
    return fillMarkers(translate(QStringLiteral("trading_reminder_content_too_more")),
                       {quantityStr().toLower(), StringUtils::getThousandthStyle(isLots ? maxLots : maxQty)});
}

std::optional<QString> LotsQtyEditorDataModel::inputNotMultipleOfTip() const
{
    if (!inputNotMultipleOf())
        return std::nullopt;
    // The texts show the entered value and the minimum in the current mode's unit, although the
    // check itself compares volumes.
    return LanguageUtils::formatString(
        translate(QStringLiteral("invalid_quantity_multiple")),
        {{QStringLiteral("quantity"), quantityStr().toLower()},
         {QStringLiteral("inputQTY"), StringUtils::getThousandthStyle(_getInputRealValue())},
         {QStringLiteral("minQTY"), StringUtils::getThousandthStyle(isLots ? minLots : minQty)}});
}

// The order matters, since one size can fail several checks: 500 with a minimum of 1000 is both
// too small and no multiple, and the minimum is what gets reported.
std::optional<QString> LotsQtyEditorDataModel::firstError() const
{
    if (auto tip = lessThanMinInputTip())
        return tip;
    if (auto tip = moreThanMaxInputTip())
        return tip;
    return inputNotMultipleOfTip();
}

bool LotsQtyEditorDataModel::isMultipleOf(double amount, double step) const
{
    // Written this way so that a NaN step also counts as no step.
    if (!(step > 0))
        return true;
    const double m = std::pow(10.0, double(inputDecimals));
    // Rounded, not cut: 0.58 x 100 is 57.999..., which cut would refuse 0.58 on a step of 0.02.
    const double a = std::round(amount * m);
    // With 2 decimals, 0.58 on a step of 0.02 becomes 58 and 2 with remainder 0 and passes; 0.59
    // becomes 59, leaves 1 and is refused.
    const double s = std::round(step * m);
    // A step finer than the input's decimals cannot be missed by any size the input can hold.
    if (s == 0)
        return true;
    double remainder = std::fmod(a, s);
    // fmod keeps the sign of the amount, so -5 on a step of 3 gives -2, moved here to 1.
    if (remainder < 0)
        remainder += std::fabs(s);
    return DoubleFit::isZero(DoubleFit::deBurring(remainder));
}

std::vector<std::pair<QString, UnitSelector>>
LotsQtyEditorDataModel::getSelectorListByAssetType(mds::SecurityType type) const
{
    std::vector<std::pair<QString, UnitSelector>> list;
    auto add = [&list](const char *key, double value, const char *unit) {
        list.emplace_back(QString::fromLatin1(key), UnitSelector{value, QString::fromLatin1(unit)});
    };
    if (isLots) {
        for (const char *key : {"0.01", "0.05", "0.1", "0.5", "1", "2", "5", "10", "20"})
            add(key, QString::fromLatin1(key).toDouble(), "");
    } else if (type == mds::SecurityType::FOR) {
        // The value is stored in units of the suffix: "10K" holds 10 and "K", not 10000, so it
        // needs unitMultiplier to become an amount.
        for (int value : {10, 20, 30, 50, 100, 200, 300, 500})
            list.emplace_back(QStringLiteral("%1K").arg(value), UnitSelector{double(value), QStringLiteral("K")});
        for (int value : {1, 2, 3, 5, 10})
            list.emplace_back(QStringLiteral("%1M").arg(value), UnitSelector{double(value), QStringLiteral("M")});
    } else {
        for (int value : {1, 2, 3, 5, 10, 20, 100})
            list.emplace_back(QString::number(value), UnitSelector{double(value), QString()});
        add("1K", 1, "K");
    }
    return list;
}
