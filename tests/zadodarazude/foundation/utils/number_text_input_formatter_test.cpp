/*
 * Checks which edits a number input formatter lets through. Each edit is an old and a new text,
 * and the result is the new text, a rewritten one, or the old value when the edit is refused. The
 * table cases put both carets at the end and compare the text; the tests after them cover carets
 * inside the text and the two static helpers that count decimals and read a number.
 */
#include <foundation/utils/number_text_input_formatter.h>

#include <gtest/gtest.h>

namespace {

struct EditCase
{
    const char *name;
    // Highest count of digits after the point. With 0 the text "5." still passes, while "5.1" is
    // refused.
    int limit;
    const char *oldText;
    const char *newText;
    const char *shown;
};

class NumberFormatterTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(NumberFormatterTest, AcceptsOrKeepsTheOldText)
{
    const EditCase &c = GetParam();
    const TextEditValue oldValue = TextEditValue::caretAtEnd(QString::fromUtf8(c.oldText));
    const TextEditValue newValue = TextEditValue::caretAtEnd(QString::fromUtf8(c.newText));
    const TextEditValue out = NumberTextInputFormatter(c.limit).formatEditUpdate(oldValue, newValue);
    EXPECT_EQ(out.text.toStdString(), c.shown);
    // The caret sits collapsed at the end of whichever text is shown.
    EXPECT_EQ(out.selectionStart, out.selectionEnd);
    // An accepted text keeps the caret of the edit. Otherwise the caret must stand at the end of
    // the text shown, which covers a refused edit and also ".", which is rewritten to "0." with
    // the caret at 2.
    EXPECT_EQ(out.selectionEnd, out.text == newValue.text ? newValue.selectionEnd : int(out.text.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, NumberFormatterTest,
    ::testing::Values(EditCase{"pointIntoEmpty", 2, "", ".", "0."}, EditCase{"twoDecimals", 2, "1.2", "1.23", "1.23"},
                      EditCase{"threeDecimalsRefused", 2, "1.23", "1.234", "1.23"},
                      EditCase{"noPoint", 2, "1", "12", "12"}, EditCase{"emptied", 2, "5", "", ""},
                      EditCase{"twoPointsRefused", 2, "1.2", "1.2.3", "1.2"},
                      EditCase{"zeroLimitTrailingPoint", 0, "5", "5.", "5."},
                      EditCase{"zeroLimitDecimalRefused", 0, "5.", "5.1", "5."},
                      EditCase{"loneMinus", 2, "", "-", "-"}, EditCase{"negative", 2, "-", "-5", "-5"},
                      EditCase{"minusPointRefused", 2, "-", "-.", "-"},
                      EditCase{"lettersRefused", 2, "12", "12a", "12"},
                      EditCase{"exponent", 2, "1", "1e5", "1e5"},
                      EditCase{"leadingPointNumber", 2, "", ".5", ".5"},
                      EditCase{"blanksAround", 2, "", " 7 ", " 7 "},
                      EditCase{"sixForCodes", 6, "12345", "123456", "123456"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NumberFormatter, CaretFollowsTheSelectionEndOfTheAcceptedOrOldValue)
{
    const NumberTextInputFormatter f(2);
    // Typed in the middle: caret stays where the edit put it.
    EXPECT_EQ(f.formatEditUpdate({"12", 1, 1}, {"132", 2, 2}), (TextEditValue{"132", 2, 2}));
    // Refused: the old text with the caret at the old selection's end.
    EXPECT_EQ(f.formatEditUpdate({"1.23", 0, 2}, {"1.2x3", 4, 4}), (TextEditValue{"1.23", 2, 2}));
}

TEST(NumberFormatter, DigitsAndReading)
{
    // Without a point the count is -1 and not 0, which tells "12" from "5.".
    EXPECT_EQ(NumberTextInputFormatter::getValueDigit("12"), -1);
    EXPECT_EQ(NumberTextInputFormatter::getValueDigit("5."), 0);
    EXPECT_EQ(NumberTextInputFormatter::getValueDigit("1.234"), 3);
    EXPECT_EQ(NumberTextInputFormatter::getValueDigit("1.2.3"), 1);
    EXPECT_EQ(NumberTextInputFormatter::strToFloat(" -1.5e2 "), -150.0);
    EXPECT_FALSE(NumberTextInputFormatter::strToFloat("."));
    EXPECT_FALSE(NumberTextInputFormatter::strToFloat("1,5"));
    EXPECT_FALSE(NumberTextInputFormatter::strToFloat("Infinity"));
}

} // namespace
