/*
 * Checks the quick readers for JSON records against two standards. The time reader must give what
 * the general parser gives, and the keyed readers must refuse a value of the wrong kind with
 * ReadError while a missing key or a null falls back to the default.
 */
#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/util/read_error.h"
#include "ravlen_mds/util/util.h"

#include <gtest/gtest.h>

using namespace mds;

// The quote road's fast time reader must agree with Util::parseTime on every text.
TEST(RecordReaders, UtcTimeAgreesWithTheGeneralParser)
{
    // The texts vary the fraction (none, an empty one, 1, 3 and 5 digits), go out of range (month
    // 13, 30 February, hour 25, year 0) and break the layout. No expected values are listed; the
    // general parser's answer is the measure, even for bad text.
    const char *texts[] = {
        "20240102-03:04:05", "20240102-03:04:05.678", "20240102-03:04:05.", "20240102-03:04:05.5",
        "20240102-03:04:05.12345", "20241301-03:04:05", "20240230-03:04:05", "20240102-25:04:05",
        "00000101-00:00:00", "20240102 03:04:05.1", "2024010-03:04:05", "20240102-03:04:0", "",
        "20240102-03:04:05.x", "20240102-03:04:05. 7",
    };
    for (const char *text : texts) {
        const Json value(text);
        EXPECT_EQ(records::utcTime(&value), Util::parseTime(value, true)) << text;
    }
    // A value that is not text, or no value at all, gives the fallback time without throwing.
    const Json number(5);
    EXPECT_EQ(records::utcTime(&number), Util::utc0());
    EXPECT_EQ(records::utcTime(nullptr), Util::utc0());
    // This text has the right length but a letter where a digit belongs, and that throws instead
    // of giving the fallback.
    const Json bad("2024x102-03:04:05");
    EXPECT_THROW(records::utcTime(&bad), ReadError);
}

TEST(RecordReaders, KindsAreStrict)
{
    // One key for each JSON kind, so every reader can be tried on a kind it must refuse.
    const Json map = Json::parse(R"({"t":"x","n":1,"r":1.5,"f":true,"m":{},"l":[],"z":null})");
    EXPECT_EQ(records::text(map, "t"), "x");
    EXPECT_EQ(records::text(map, "z", "d"), "d");
    EXPECT_EQ(records::text(map, "missing", "d"), "d");
    EXPECT_THROW(records::text(map, "n"), ReadError);
    EXPECT_EQ(records::integer(map, "n"), 1);
    // 1.5 is refused, not cut to 1.
    EXPECT_THROW(records::integer(map, "r"), ReadError);
    EXPECT_EQ(records::optionalFlag(map, "f"), true);
    EXPECT_THROW(records::optionalFlag(map, "t"), ReadError);
    // An empty map is still a map, so the result is not null and can be told from a missing key.
    EXPECT_NE(records::optionalMap(map, "m"), nullptr);
    EXPECT_THROW(records::optionalMap(map, "l"), ReadError);
    EXPECT_THROW(records::optionalList(map, "m"), ReadError);
    // A code may be written as a number, which text() refuses for the same key.
    EXPECT_EQ(records::codeText(map, "n"), "1");
    EXPECT_EQ(records::text(Json::array(), "t"), "");  // a non-map holds no keys
}
