/*
 * Table tests for the rules that format or refuse an edit of the size text, and for reading such a
 * text back as a number and a unit. No widget is involved: an edit is a pair of values, before and
 * after the keystroke, and apply returns the value to keep. Two small helpers write the caret as a
 * bar inside the text, so that one string states both the content and the caret position.
 */
#include "business/market_watch_controls/lots_input_formatters.h"

#include <gtest/gtest.h>

namespace {

// "|" marks the caret in the texts of a case.
TextEditValue at(const char *marked)
{
    // Decoded as UTF-8 because one case holds a full-width digit written as three bytes.
    QString text = QString::fromUtf8(marked);
    const int caret = int(text.indexOf(QLatin1Char('|')));
    if (caret < 0)
        return TextEditValue::caretAtEnd(text);
    // Once the bar is gone its index is the caret position: "10|K" becomes 10K with the caret at
    // 2.
    text.remove(caret, 1);
    // Start and end are equal, so nothing is selected.
    return {text, caret, caret};
}

// The reverse of the helper above; only the end of the selection is shown.
QString marked(const TextEditValue &value)
{
    QString text = value.text;
    text.insert(value.selectionEnd, QLatin1Char('|'));
    return text;
}

} // namespace

// The caret keeps its place among the digits, not its index: "1,9|234" has two digits before it
// and becomes "19|,234".
TEST(LotsInputRules, EditsAreFormattedOrRefused)
{
    struct Case {
        const char *name;
        bool isLots;
        qint64 decimals;
        // Separators and the suffix do not count: 1,234,567,890 fits a limit of 10, and 123K a
        // limit of 3.
        qint64 maxLength;
        const char *before;
        // The text as the raw edit would leave it, before the rules run.
        const char *typed;
        const char *kept;
    } cases[] = {
        {"suffixKeepsCaretBeforeIt", false, 0, 10, "10|", "10k|", "10|K"},
        {"digitBeforeSuffix", false, 0, 10, "10|K", "105|K", "105|K"},
        {"nothingBehindSuffix", false, 0, 10, "105K|", "105K5|", "105K|"},
        {"secondSuffixRefused", false, 0, 10, "10|K", "10m|K", "10|K"},
        {"mSuffix", false, 0, 10, "2|", "2m|", "2|M"},
        {"noPointWithoutDecimals", false, 0, 10, "12|", "12.|", "12|"},
        {"lettersRefusedInLots", true, 2, 10, "1|", "1k|", "1|"},
        {"otherCharactersDropped", true, 2, 10, "1|", "1x|", "1|"},
        {"thirdDecimalRefused", true, 2, 10, "1.25|", "1.253|", "1.25|"},
        {"secondPointRefused", true, 2, 10, "1.2|", "1.2.|", "1.2|"},
        {"lonePointBecomesZeroPoint", true, 2, 10, "|", ".|", "0.|"},
        {"groupsAsYouType", false, 0, 10, "123,456|", "123,4567|", "1,234,567|"},
        {"groupsWithDecimals", true, 2, 10, "1234.5|", "12345.5|", "12,345.5|"},
        {"caretStaysAmongDigits", false, 0, 10, "1,|234", "1,9|234", "19|,234"},
        {"lengthLimitIgnoresSeparators", false, 0, 10, "1,234,567,890|", "1,234,567,8901|", "1,234,567,890|"},
        {"lengthLimitIgnoresSuffix", false, 0, 3, "123|", "123k|", "123|K"},
        {"leadingZerosGo", false, 0, 10, "0|", "00|", "0|"},
        {"emptyStaysEmpty", true, 2, 10, "1|", "|", "|"},
        {"fullWidthDigitDropped", false, 0, 10, "1|", "1\xef\xbc\x92|", "1|"},
        // A paste that holds another character is refused whole, not cut down to another size.
        {"pastedExponentRefusedWhole", true, 2, 10, "|", "1e5|", "|"},
        {"pastedMinusRefusedWhole", false, 0, 10, "7|", "-17|", "7|"},
        {"pastedLetterRefusedWhole", true, 2, 10, "2|", "21a|", "2|"},
    };
    for (const Case &c : cases) {
        const LotsInputRules rules(c.isLots, c.decimals, c.maxLength);
        EXPECT_EQ(marked(rules.apply(at(c.before), at(c.typed))), QString::fromUtf8(c.kept)) << c.name;
    }
}

// An empty text and a lone suffix have no value, which differs from zero: "0." reads as 0.
TEST(LotsInputRules, TextReadsBackAsValueAndUnit)
{
    struct Case {
        const char *text;
        std::optional<double> value;
        const char *unit;
    } cases[] = {
        {"1,234", 1234, ""}, {"10K", 10, "K"}, {"2.5M", 2.5, "M"}, {"0.", 0, ""},
        {"", std::nullopt, ""}, {"K", std::nullopt, "K"},
    };
    for (const Case &c : cases) {
        const LotsTextValue read = readLotsText(QString::fromLatin1(c.text));
        // Both sides are optionals, so a missing value equals only a missing value.
        EXPECT_EQ(read.value, c.value) << c.text;
        EXPECT_EQ(read.unit, QString::fromLatin1(c.unit)) << c.text;
    }
}
