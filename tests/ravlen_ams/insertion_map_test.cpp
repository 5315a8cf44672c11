// The pools' insertion-ordered map, against a plain list of pairs searched from the front:
// random puts, front puts and removals that carry maps back and forth across the size at which
// the map starts and stops keeping a hashed index.
#include <ravlen_ams/amsInf/insertion_map.h>

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace ams;

namespace {

using Model = std::vector<std::pair<QString, int>>;

Model::iterator findIn(Model &model, const QString &key)
{
    return std::find_if(model.begin(), model.end(), [&](const auto &entry) { return entry.first == key; });
}

void expectSame(const InsertionMap<int> &map, const Model &model, int keys)
{
    ASSERT_EQ(map.size(), model.size());
    ASSERT_TRUE(std::equal(map.begin(), map.end(), model.begin(), model.end()));
    for (int k = 0; k < keys; ++k) {
        const QString key = QString::number(k);
        const auto held = std::find_if(model.begin(), model.end(), [&](const auto &e) { return e.first == key; });
        const int *found = map.find(key);
        ASSERT_EQ(found != nullptr, held != model.end()) << key.toStdString();
        if (found) {
            EXPECT_EQ(*found, held->second);
        }
        EXPECT_EQ(map.contains(key), found != nullptr);
    }
}

} // namespace

TEST(InsertionMapTest, MatchesAnOrderedListAcrossEverySize)
{
    // Key ranges small enough to stay under the hashed size, around it, well above it, and large
    // enough for the index to grow and shrink several times.
    for (const int keys : {4, 12, 40, 300}) {
        std::mt19937 rng{unsigned(keys)};
        InsertionMap<int> map;
        Model model;
        for (int step = 0; step < 3000; ++step) {
            const QString key = QString::number(int(rng() % unsigned(keys)));
            const int value = step;
            switch (rng() % 4) {
            case 0:
            case 1:
                map.put(key, value);
                if (const auto it = findIn(model, key); it != model.end())
                    it->second = value;
                else
                    model.emplace_back(key, value);
                break;
            case 2:
                if (findIn(model, key) == model.end()) {
                    map.putFirst(key, value);
                    model.emplace(model.begin(), key, value);
                }
                break;
            default: {
                const auto it = findIn(model, key);
                // The map's own key text: removal must not read it after the entry went.
                const QString &own = it == model.end() ? key : map.begin()[it - model.begin()].first;
                EXPECT_EQ(map.erase(own), it != model.end());
                if (it != model.end())
                    model.erase(it);
            }
            }
            expectSame(map, model, keys);
            if (HasFatalFailure())
                return;
        }
        map.clear();
        model.clear();
        expectSame(map, model, keys);
    }
}
