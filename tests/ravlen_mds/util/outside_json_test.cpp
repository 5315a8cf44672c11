#include "support/hostile_json.h"

#include <ravlen_mds/util/outside_json.h>

#include <gtest/gtest.h>

#include <string>

using mds::JsonReading;
using testsupport::nestedInObject;
using testsupport::QtLogCapture;

namespace {

std::string arrays(int depth)
{
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

struct ReadCase {
    const char *name;
    std::string text;
    JsonReading::Fault fault;
    bool logged;  // a refusal line naming what was read
};

class OutsideJsonCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(OutsideJsonCases, RefusesDeepNestingAsMalformed)
{
    const ReadCase &c = GetParam();
    const JsonReading reading = mds::readJson(c.text);
    EXPECT_EQ(reading.fault, c.fault);
    EXPECT_EQ(reading.ok(), !reading.value.is_discarded());

    QtLogCapture log;
    const Json value = mds::parseOutsideJson(c.text, "the test document");
    EXPECT_EQ(value.is_discarded(), c.fault != JsonReading::Fault::none);
    EXPECT_EQ(log.holds(QStringLiteral("the test document refused: it nests deeper than 256 levels")), c.logged)
        << log.lines().join('\n').toStdString();

    if (c.fault == JsonReading::Fault::none)
        EXPECT_NO_THROW(mds::parseOutsideJsonOrThrow(c.text, "the test document"));
    else
        EXPECT_THROW(mds::parseOutsideJsonOrThrow(c.text, "the test document"), Json::exception);
}

INSTANTIATE_TEST_SUITE_P(
    OutsideJson, OutsideJsonCases,
    ::testing::Values(
        ReadCase{"flatMessage", R"({"MT":"Q","Q":{"s":"EURUSD","b":1.1}})", JsonReading::Fault::none, false},
        ReadCase{"atTheCap", arrays(256), JsonReading::Fault::none, false},
        ReadCase{"oneBeyondTheCap", arrays(257), JsonReading::Fault::tooDeep, true},
        ReadCase{"objectsBeyondTheCap",
                 [] {
                     std::string t;
                     for (int i = 0; i < 300; ++i) t += R"({"a":)";
                     t += "1";
                     t.append(300, '}');
                     return t;
                 }(),
                 JsonReading::Fault::tooDeep, true},
        ReadCase{"sixtyThousandInAnObject", nestedInObject(60000), JsonReading::Fault::tooDeep, true},
        ReadCase{"hundredThousandInAnObject", nestedInObject(100000), JsonReading::Fault::tooDeep, true},
        // Cut short: never closes, still refused for its depth before the end is seen.
        ReadCase{"hundredThousandUnclosed", std::string(100000, '['), JsonReading::Fault::tooDeep, true},
        ReadCase{"bracketsInsideAStringDoNotCount", "{\"a\":\"" + std::string(100000, '[') + "\"}",
                 JsonReading::Fault::none, false},
        ReadCase{"notJson", "{\"a\":", JsonReading::Fault::malformed, false},
        ReadCase{"trailingText", "{} x", JsonReading::Fault::malformed, false},
        ReadCase{"empty", "", JsonReading::Fault::malformed, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OutsideJson, RefusalNamesTheByteOfTheBracketBeyondTheCap)
{
    const std::string text = R"({"a":"[[",)" + std::string("\"b\":") + arrays(300) + "}";
    const JsonReading reading = mds::readJson(text);
    ASSERT_EQ(reading.fault, JsonReading::Fault::tooDeep);
    // The object is the first level, so the 256th bracket is one too many; the two inside the
    // string do not count. Bytes count from 1.
    EXPECT_EQ(reading.byte, text.find('[', text.find("\"b\":")) + 256);
}

TEST(OutsideJson, MalformedTextKeepsTheParsersOwnException)
{
    // Callers that told a parse error from a number out of range keep doing so.
    EXPECT_THROW(mds::parseOutsideJsonOrThrow("{\"a\":", "x"), Json::parse_error);
    EXPECT_THROW(mds::parseOutsideJsonOrThrow("{\"a\":1e999}", "x"), Json::out_of_range);
    EXPECT_THROW(mds::parseOutsideJsonOrThrow(arrays(300), "x"), Json::parse_error);
}

// The tree is built member by member at each container's end: it must be the tree the library's
// own parser makes, key order, kinds of numbers and repeated keys included.
TEST(OutsideJson, ReadsTheSameTreeAsTheLibrarysParser)
{
    std::string list = R"({"MT":"GetTickets","TicketAry":[)";
    for (int i = 0; i < 50; ++i)
        list += std::string(i ? "," : "") + R"({"tktId":")" + std::to_string(i) + R"(","opPx":1.5,"n":[],"o":{}})";
    list += R"(],"Login":"1001"})";
    const std::string texts[] = {
        list,
        R"({"b":1,"a":2,"b":3,"c":{"x":[1,-2,18446744073709551615,2.50,1e2,true,false,null]}})",
        R"([{"k":"\u00e9\ud83d\ude00\n"},[[[]]],{},"",0])",
        R"("a text")",
        "-0",
        R"({"":{"":{"":null}}})",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        const JsonReading reading = mds::readJson(text);
        ASSERT_TRUE(reading.ok()) << reading.error;
        EXPECT_EQ(reading.value.dump(), Json::parse(text).dump());
        EXPECT_EQ(reading.value, Json::parse(text));
    }
}

} // namespace
