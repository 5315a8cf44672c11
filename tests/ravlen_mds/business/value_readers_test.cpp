/*
 * Checks the small readers that fetch one key from a JSON map as text, integer, real or bool. An
 * absent key, a null value or a message that is no map gives the caller's default, while a value
 * of an unsuitable kind may throw ReadError, depending on the reader.
 */
#include "ravlen_mds/business/value_readers.h"

#include <gtest/gtest.h>

using namespace mds;

TEST(ValueReaders, MissingKeysGiveDefaults)
{
    const Json map = {{"nul", nullptr}};
    for (const char *key : {"absent", "nul"}) {
        EXPECT_EQ(getStr(map, key), "0");
        // The built-in default for text is "0", so callers who want empty text must ask for it.
        EXPECT_EQ(getStr(map, key, {}), "");
        EXPECT_EQ(getInt(map, key), 0);
        EXPECT_EQ(getInt(map, key, -1), -1);
        EXPECT_EQ(getDbl(map, key), 0.0);
        EXPECT_TRUE(getBool(map, key, true));
        EXPECT_FALSE(getBool(map, key, false));
    }
    // A message whose value is not a map holds no keys.
    EXPECT_EQ(getInt(Json::array({1}), "a", 5), 5);
    EXPECT_EQ(getStr(Json("x"), "a"), "0");
}

TEST(ValueReaders, ReadPresentValues)
{
    const Json map = {{"n", 12},    {"r", 1.9},       {"t", "12"},  {"tr", "1.5"}, {"b", true},
                      {"T", "TRUE"}, {"one", 1},      {"s", "abc"}, {"neg", -1.9}, {"hex", "0x10"}};
    EXPECT_EQ(getStr(map, "n"), "12");
    EXPECT_EQ(getStr(map, "s"), "abc");
    EXPECT_EQ(getStr(map, "b"), "true");
    EXPECT_EQ(getInt(map, "t"), 12);
    // Text has to be a whole integer: "1.5" gives the default 7, not 1. Reals are cut towards zero
    // instead, so -1.9 gives -1.
    EXPECT_EQ(getInt(map, "tr", 7), 7);
    EXPECT_EQ(getInt(map, "r"), 1);
    EXPECT_EQ(getInt(map, "neg"), -1);
    EXPECT_EQ(getInt(map, "hex"), 16);
    EXPECT_DOUBLE_EQ(getDbl(map, "r"), 1.9);
    EXPECT_DOUBLE_EQ(getDbl(map, "n"), 12.0);
    EXPECT_TRUE(getBool(map, "b", false));
    EXPECT_TRUE(getBool(map, "T", false));
    // The default serves absent values; a present 1 or "abc" reads as false even when the default
    // is true.
    EXPECT_FALSE(getBool(map, "one", true));
    EXPECT_FALSE(getBool(map, "s", true));
}

TEST(ValueReaders, WrongKindsFailTheRead)
{
    const Json map = {{"b", true}, {"l", Json::array()}, {"m", Json::object()}, {"t", "1.5"}};
    for (const char *key : {"b", "l", "m"})
        EXPECT_THROW(getInt(map, key), ReadError) << key;
    // Unlike getInt, getDbl refuses text altogether, even "1.5".
    for (const char *key : {"b", "l", "m", "t"})
        EXPECT_THROW(getDbl(map, key), ReadError) << key;
}

TEST(ValueReaders, OptionalPrevClose)
{
    // This reader is the lenient one: it trims and parses text, and answers bool or unreadable
    // text with no value where getDbl would throw.
    EXPECT_EQ(_getOptionalDbl(Json{{"prevClose", 1}}), 1.0);
    EXPECT_EQ(_getOptionalDbl(Json{{"prevClose", " 2.5 "}}), 2.5);
    EXPECT_EQ(_getOptionalDbl(Json{{"prevClose", "abc"}}), std::nullopt);
    EXPECT_EQ(_getOptionalDbl(Json{{"prevClose", true}}), std::nullopt);
    EXPECT_EQ(_getOptionalDbl(Json::object()), std::nullopt);
}
