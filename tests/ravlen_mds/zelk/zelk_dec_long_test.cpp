// Decimals whose mantissas pass 128 bits: every step stays exact. Expected values come from
// schoolbook arithmetic on the digit strings here, not from the decimal type under test.
#include <ravlen_mds/zelk/dec.h>
#include <ravlen_mds/zelk/values.h>
#include <ravlen_mds/zelk/zelk_exception.h>
#include <ravlen_mds/zelk/zelk_io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace zelk;

namespace {

// n digits, the first not zero, the last not zero (so a point before it prints back as given).
std::string digitsOf(std::size_t n, unsigned seed)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        out.push_back(char('0' + (seed >> 16) % 10));
    }
    if (out.front() == '0') out.front() = '7';
    if (out.back() == '0') out.back() = '3';
    return out;
}

// The digits with a point before the last `fraction` of them.
std::string pointed(const std::string &digits, std::size_t fraction)
{
    if (fraction >= digits.size()) return "0." + std::string(fraction - digits.size(), '0') + digits;
    return digits.substr(0, digits.size() - fraction) + "." + digits.substr(digits.size() - fraction);
}

// ---- the reference: a plain decimal text as sign, digits and the count of digits after the point

struct Ref {
    bool negative = false;
    std::string digits;
    std::size_t scale = 0;
};

Ref refOf(const std::string &text)
{
    Ref r;
    std::size_t i = 0;
    if (text[0] == '-') {
        r.negative = true;
        i = 1;
    }
    bool afterPoint = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '.') {
            afterPoint = true;
            continue;
        }
        r.digits.push_back(text[i]);
        if (afterPoint) ++r.scale;
    }
    return r;
}

std::string withoutLeadingZeros(const std::string &s)
{
    const auto first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

int compareMagnitudes(std::string a, std::string b)
{
    a = withoutLeadingZeros(a);
    b = withoutLeadingZeros(b);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::string addMagnitudes(const std::string &a, const std::string &b)
{
    std::string out;
    int carry = 0;
    for (std::size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
        const int d = carry + (i < a.size() ? a[a.size() - 1 - i] - '0' : 0) + (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        out.insert(out.begin(), char('0' + d % 10));
        carry = d / 10;
    }
    return out;
}

std::string subMagnitudes(const std::string &a, const std::string &b)  // a >= b
{
    std::string out;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int d = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = d < 0;
        out.insert(out.begin(), char('0' + (d + 10) % 10));
    }
    return out;
}

std::string plainOf(const Ref &r)
{
    std::string digits = r.digits;
    if (digits.size() <= r.scale) digits.insert(0, r.scale + 1 - digits.size(), '0');
    std::string whole = withoutLeadingZeros(digits.substr(0, digits.size() - r.scale));
    std::string fraction = digits.substr(digits.size() - r.scale);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string out = whole + (fraction.empty() ? "" : "." + fraction);
    return out == "0" || !r.negative ? out : "-" + out;
}

std::string refSum(const std::string &x, const std::string &y, bool subtract)
{
    Ref a = refOf(x), b = refOf(y);
    if (subtract) b.negative = !b.negative;
    const std::size_t scale = std::max(a.scale, b.scale);
    a.digits.append(scale - a.scale, '0');
    b.digits.append(scale - b.scale, '0');
    Ref out;
    out.scale = scale;
    if (a.negative == b.negative) {
        out.negative = a.negative;
        out.digits = addMagnitudes(a.digits, b.digits);
    } else if (compareMagnitudes(a.digits, b.digits) >= 0) {
        out.negative = a.negative;
        out.digits = subMagnitudes(a.digits, b.digits);
    } else {
        out.negative = b.negative;
        out.digits = subMagnitudes(b.digits, a.digits);
    }
    return plainOf(out);
}

int refCompare(const std::string &a, const std::string &b)
{
    const std::string difference = refSum(a, b, true);
    return difference == "0" ? 0 : (difference[0] == '-' ? -1 : 1);
}

std::string refRoundHalfEven(const std::string &text)
{
    const Ref r = refOf(text);
    const std::string whole = r.digits.substr(0, r.digits.size() - r.scale);
    const std::string fraction = r.digits.substr(r.digits.size() - r.scale);
    const bool restZero = fraction.size() < 2 || fraction.find_first_not_of('0', 1) == std::string::npos;
    const bool odd = (whole.back() - '0') % 2 == 1;
    const bool up = !fraction.empty() && (fraction[0] > '5' || (fraction[0] == '5' && (!restZero || odd)));
    return plainOf(Ref{r.negative, up ? addMagnitudes(whole, "1") : whole, 0});
}

std::string errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ZelkException &e) {
        return e.message();
    }
    return "<no exception>";
}

const std::string d40 = digitsOf(40, 1), d80 = digitsOf(80, 2), d300 = digitsOf(300, 3);

TEST(ZelkDecLongTest, ParsePrintCompareAddAndSubtract)
{
    struct Case {
        std::string a, b;
    };
    const std::string d80LastUp = d80.substr(0, 79) + char(d80.back() == '9' ? '1' : d80.back() + 1);
    const Case cases[] = {
        {d40, digitsOf(40, 4)},                                  // a sum that carries past 40 digits
        {"-" + d40, "-" + digitsOf(40, 9)},                      // both negative
        {pointed(d40, 12), "-" + pointed(d80, 35)},              // different exponents and signs
        {d80, d80LastUp},                                        // apart in the last digit only
        {"-" + pointed(d80, 80), pointed(d80LastUp, 80)},        // the same below one
        {"-" + pointed(d300, 150), pointed(d300, 150)},          // a sum of zero
        {pointed(d300, 299), "-" + d40},
        {pointed(d300, 305), d80},                               // exponent -305 against 0
        {d300 + "000", "-" + pointed(d300, 7)},                  // whole zeros against a fraction
        {"-" + d40, "0.5"},                                      // wide against a small number
        {"170141183460469231731687303715884105727", "1"},      // the largest 128-bit value plus one
        {"-170141183460469231731687303715884105727", "1"},     // and its negative, both ways
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        const Dec a = Dec::parse(c.a), b = Dec::parse(c.b);
        EXPECT_EQ(a.toPlainString(), c.a);
        EXPECT_EQ(b.toPlainString(), c.b);
        EXPECT_EQ(a.compareTo(b), refCompare(c.a, c.b));
        EXPECT_EQ(b.compareTo(a), refCompare(c.b, c.a));
        EXPECT_EQ(a == b, c.a == c.b);
        EXPECT_EQ(Dec::add(a, b).toPlainString(), refSum(c.a, c.b, false));
        EXPECT_EQ(Dec::sub(a, b).toPlainString(), refSum(c.a, c.b, true));
        EXPECT_EQ(Dec::sub(b, a).toPlainString(), refSum(c.b, c.a, true));
        EXPECT_EQ((-a).toPlainString(), refSum("0", c.a, true));
        Ref thousandth = refOf(c.a);
        thousandth.scale += 3;
        EXPECT_EQ(Dec::shift(a, -3).toPlainString(), plainOf(thousandth));
        // One value, one form: the same number written with more zeros is equal and hashes alike.
        const Dec padded = Dec::parse(c.a + (c.a.find('.') == std::string::npos ? ".000" : "000"));
        EXPECT_EQ(padded, a);
        EXPECT_EQ(padded.hash(), a.hash());
    }
}

TEST(ZelkDecLongTest, RoundsHalfEvenAtTheBoundary)
{
    // Whole parts ending in an even and an odd digit; fractions a hair below, at and above one
    // half, the longer ones past 38 digits themselves.
    const std::string below = "4" + std::string(40, '9'), above = "5" + std::string(40, '0') + "1";
    std::vector<std::string> texts = {"0." + below, "0.5", "0." + above, "0.5" + std::string(44, '0')};
    for (const std::string &digits : {d40, d80, d300}) {
        for (const char last : {'4', '7'}) {
            const std::string whole = digits.substr(0, digits.size() - 1) + last;
            for (const std::string &fraction : {below, std::string("5"), above}) texts.push_back(whole + "." + fraction);
        }
    }
    for (const std::string &text : texts) {
        for (const std::string &signed_ : {text, "-" + text}) {
            EXPECT_EQ(Dec::roundHalfEven(Dec::parse(signed_)).toPlainString(), refRoundHalfEven(signed_)) << signed_;
        }
    }
    // Whole values round to themselves, at any length.
    EXPECT_EQ(Dec::roundHalfEven(Dec::parse(d300)).toPlainString(), d300);
    EXPECT_EQ(Dec::roundHalfEven(Dec::parse(d40 + "e5")).toPlainString(), d40 + "00000");
}

TEST(ZelkDecLongTest, FixedTextBeyondThirtyEightDecimals)
{
    struct Case {
        std::string text;
        int decimals;
        std::optional<std::string> fixed;
    };
    const Case cases[] = {
        {"1.5", 50, "1.5" + std::string(49, '0')},
        {"-0.5", 39, "-0.5" + std::string(38, '0')},
        {"0", 45, "0." + std::string(45, '0')},
        {pointed(d80, 45), 60, pointed(d80, 45) + std::string(15, '0')},
        {pointed(d80, 45), 45, pointed(d80, 45)},
        {pointed(d80, 45), 44, std::nullopt},
        {"-" + d300, 40, "-" + d300 + "." + std::string(40, '0')},
        {pointed(d300, 310), 310, pointed(d300, 310)},
        {d40 + "e3", 0, d40 + "000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Dec::toFixedString(Dec::parse(c.text), c.decimals), c.fixed) << c.text << " at " << c.decimals;
    }
}

// Through the number form of the wire: what fits once normalised travels and reads back exactly;
// a mantissa past the form's 66 bits is refused when written, and a head longer than ten bytes
// when read.
TEST(ZelkDecLongTest, ThroughTheWireNumberForm)
{
    const char *const fits[] = {
        "1000000000000000000000000000000000000000",  // 40 digits: mantissa 1, exponent 39
        "36893488147419103231",                      // 2^65 - 1, the widest mantissa the form holds
        "-36893488147419103232",                     // -2^65
        "-0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000015",
    };
    for (const char *text : fits) {
        const Dec value = Dec::add(Dec::parse(text), Dec::parse("0." + std::string(60, '0')));
        ZelkWriter w;
        Values::putNum(w, value);
        ZelkReader r(w.buffer());
        const Dec read = Values::getNum(r);
        EXPECT_TRUE(r.atEnd()) << text;
        EXPECT_EQ(read, value) << text;
        EXPECT_EQ(read.toPlainString(), text);
    }
    for (const std::string &text : {std::string("36893488147419103232"), d40, "-" + pointed(d300, 100)}) {
        ZelkWriter w;
        EXPECT_EQ(errorOf([&] { Values::putNum(w, Dec::parse(text)); }), "number too wide for the wire: " + text);
    }
    const std::string elevenBytes = hexToBytes("ffffffffffffffffff8001");
    ZelkReader r(elevenBytes);
    EXPECT_EQ(errorOf([&] { Values::getNum(r); }), "varint longer than 64 bits at byte 10");
}

} // namespace
