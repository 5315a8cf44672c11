/*
 * Checks a table that maps symbol objects to values, using the symbol's index as a place but the
 * object itself as the key. Entries are made through at(), which takes the shared pointer, and
 * read through find(), which gives null for a symbol not held. Several symbols may therefore share
 * an index without seeing each other's values.
 */
#include "ravlen_mds/business/symbol_table.h"

#include <gtest/gtest.h>

using namespace mds;

namespace {

// Creates a new object on each call, so two symbols with the same index are still different keys.
SymbolPtr symbolAt(qint64 index)
{
    auto symbol = std::make_shared<Symbol>();
    symbol->index = index;
    return symbol;
}

} // namespace

TEST(SymbolTableTest, FindsEachHeldSymbolAndNoOtherObject)
{
    struct Case {
        const char *name;
        qint64 index;
    };
    // A place in the slots, none, one far beyond the symbols held.
    const Case cases[] = {{"placed", 3}, {"without a place", -1}, {"far place", 1'000'000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SymbolTable<int> table;
        const SymbolPtr held = symbolAt(c.index);
        // at() creates the entry on first use; the later call for the same symbol must return that
        // entry and leave the size at 1.
        table.at(held) = 7;
        ASSERT_NE(table.find(*held), nullptr);
        EXPECT_EQ(*table.find(*held), 7);
        EXPECT_EQ(table.find(*symbolAt(c.index)), nullptr) << "another list's symbol at the same place";
        EXPECT_EQ(&table.at(held), table.find(*held)) << "at() of a held symbol is its value";
        EXPECT_EQ(table.size(), 1u);
    }
}

TEST(SymbolTableTest, SymbolsSharingAPlaceKeepTheirOwnValues)
{
    SymbolTable<int> table;
    const SymbolPtr earlier = symbolAt(0);
    const SymbolPtr later = symbolAt(0);
    // Both symbols claim place 0, so the second write must neither replace nor move the first
    // value out of reach.
    table.at(earlier) = 1;
    table.at(later) = 2;
    EXPECT_EQ(*table.find(*earlier), 1);
    EXPECT_EQ(*table.find(*later), 2);

    int seen = 0;
    table.forEach([&](const SymbolPtr &, int value) { seen += value; });
    // 1 + 2 = 3 shows that the symbol in the slot and the one that shares its place were both
    // visited.
    EXPECT_EQ(seen, 3);

    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(*earlier), nullptr);
    EXPECT_EQ(table.find(*later), nullptr);
}
