#include <ravlen_mds/zelk/list_pack.h>

#include <gtest/gtest.h>

using namespace zelk;

// A packed list reads back as the very list: every value of the same kind (an integer stays an
// integer beside an equal real, -0.0 stays -0.0), keys in their order, nested values whole;
// lists whose records differ in their keys or hold more than one mask word of them, and lists
// of other values, go the plain way and read back the same.
TEST(ListPackTest, ReadsBackTheSameListOfEveryShape)
{
    Json wide = Json::object();
    // CBOR, like the JSON text, does not tell a signed non-negative integer from an unsigned one.
    for (int i = 0; i < 65; ++i) wide["k" + std::to_string(i)] = std::uint64_t(i);
    const struct {
        const char *name;
        Json list;
    } cases[] = {
        {"recordsOfTheSameKeys",
         Json::parse(R"([{"sym":"A","dec":5,"px":1.0,"q":1,"g":"X","n":null,"t":true,"o":{"a":1},"l":[1,2]},
                         {"sym":"B","dec":5,"px":1,"q":1.0,"g":"X","n":null,"t":false,"o":{"a":1},"l":[1,2]},
                         {"sym":"B","dec":5,"px":-0.0,"q":1.0,"g":"X","n":null,"t":false,"o":{"a":2},"l":[]},
                         {"sym":"B","dec":5,"px":0.0,"q":18446744073709551615,"g":"Y","n":0,"t":false,"o":{},"l":[]}])")},
        {"keysInAnotherOrder", Json::parse(R"([{"a":1,"b":2},{"b":2,"a":1}])")},
        {"keysMissing", Json::parse(R"([{"a":1,"b":2},{"a":1}])")},
        {"notRecords", Json::parse(R"([1,"x",[1],{"a":1}])")},
        {"empty", Json::array()},
        {"moreKeysThanAMask", Json::array({wide, wide})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json back = unpackList(packList(c.list));
        EXPECT_EQ(back.dump(), c.list.dump());
        ASSERT_EQ(back.size(), c.list.size());
        for (std::size_t i = 0; i < back.size(); ++i)
            if (back[i].is_object())
                for (auto it = back[i].begin(); it != back[i].end(); ++it)
                    EXPECT_EQ(it->type(), c.list[i].at(it.key()).type()) << i << " " << it.key();
    }
}
