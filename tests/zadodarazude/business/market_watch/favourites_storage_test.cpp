/*
 * Checks how favourites are brought to one normal form, changed, and kept in a preference file
 * under a key made from host and account, and how TradeManager holds recent order messages, number
 * formats and its cancel token. The favourites tests change the store, then call reset() or switch
 * the session, so that the next read has to go back to the stored text. Store, preferences,
 * session and TradeManager are singletons shared by the tests, so each test that changes them
 * clears them itself or through its fixture.
 */
#include "market_watch_support.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/data/trade_symbol_storage.h"
#include "business/market_watch/models/decimal_formats.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/string_utils.h"

#include "support/hostile_json.h"
#include "support/spin.h"

#include <ravlen_mds/communication/http_requester.h>
#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

Json parse(const char *text)
{
    return Json::parse(text);
}

// A real preference file in a temporary folder and the favourites store on it.
class FavouritesTest : public ::testing::Test
{
protected:
    // A failed ASSERT here skips the test body. The preference file is opened before the store is
    // reset, so the first read of the test finds the new folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(dir.path())));
        store().reset();
        TradeManager::instance().needUpload = false;
    }
    // Runs before the members are destroyed, so events drained here still find the temporary
    // folder and the test session in place.
    void TearDown() override
    {
        store().reset();
        TradeManager::instance().clear();
        TradeManager::instance().needUpload = false;
        testsupport::drainEvents();
    }

    static TradeSymbolStorageV2Manager &store() { return TradeSymbolStorageV2Manager::instance(); }
    static QString stored(const QString &key) { return SpUtils::instance().getString(key); }
    static void put(const QString &key, const QString &text)
    {
        // A failed ASSERT returns from this helper alone; the calling test goes on with its next
        // line.
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().setString(key, text)));
    }

    // Declared first, so the account and host that enter the storage keys are set before SetUp and
    // put back last.
    mwtest::Environment env;
    QTemporaryDir dir;
};

} // namespace

TEST(FavouritesNormalForm, EveryReadAndWriteGoesThroughIt)
{
    struct Case
    {
        const char *what;
        const char *input;
        const char *normal;
    };
    // In the first case Forex gives A and B, Metals adds C, the second A is a repeat and "x" is no
    // list, which leaves A, B, C. A repeat keeps its first place. Both lists are present in every
    // result, even when the input lacks them, while the user order appears just when a group with
    // content is left.
    const Case cases[] = {
        {"a grouped default list is flattened in group order without repeats",
         R"({"default_symbol_list": {"Forex": ["A", "B"], "Metals": ["C", "A"], "x": 5}})",
         R"({"default_symbol_list": ["A", "B", "C"], "fav_symbol_list": []})"},
        {"favourites become texts, repeats dropped",
         R"({"fav_symbol_list": ["A", 5, "A", 2.5], "default_symbol_list": ["B"]})",
         R"({"default_symbol_list": ["B"], "fav_symbol_list": ["A", "5", "2.5"]})"},
        {"empty groups and keys of the user order are dropped",
         R"({"user_symbol_order": {"": ["A"], "Forex": [], "Metals": ["C", "C"], "Stocks": "D"}})",
         R"({"default_symbol_list": [], "fav_symbol_list": [], "user_symbol_order": {"Metals": ["C"]}})"},
        {"an empty user order leaves no key; unknown keys are dropped",
         R"({"user_symbol_order": {"Forex": []}, "other": 1, "fav_symbol_list": "A"})",
         R"({"default_symbol_list": [], "fav_symbol_list": []})"},
        {"not an object", R"([1, 2])", R"({"default_symbol_list": [], "fav_symbol_list": []})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TradeSymbolStorageV2Manager::normalize(parse(c.input)), parse(c.normal));
    }
}

TEST_F(FavouritesTest, TogglesPutNewNamesInFrontAndTakeKnownOnesOut)
{
    store().setSymbolJson(parse(R"({"fav_symbol_list": ["B"]})"));
    // The toggle works name by name: A is unknown and goes in front of B, and the same call again
    // takes it out. C given twice is added by the first and removed by the second.
    store().addFavoritesArr({"A"}, false);
    EXPECT_EQ(store().favoritesArr(), QStringList({"A", "B"}));
    store().addFavoritesArr({"A"}, false);
    EXPECT_EQ(store().favoritesArr(), QStringList({"B"}));
    store().addFavoritesArr({"C", "C"}, false);  // given twice: left as it was
    EXPECT_EQ(store().favoritesArr(), QStringList({"B"}));

    // The second text of each pair is the name that is stored. Adding puts each name in front, so
    // A then B ends as B, A; updating replaces the whole list in the given order and drops the
    // second X.
    store().addSymbolArr({{"1", "A"}, {"1", "B"}});
    EXPECT_EQ(store().defaultSymbolArr(), QStringList({"B", "A"}));
    store().updateSymbolArr({{"1", "X"}, {"1", "Y"}, {"1", "X"}});
    EXPECT_EQ(store().defaultSymbolArr(), QStringList({"X", "Y"}));
    const Json withoutY = store().symbolDictAfterDeleteSymbolArr({{"1", "Y"}});
    EXPECT_EQ(withoutY["default_symbol_list"], parse(R"(["X"])"));
    EXPECT_EQ(store().defaultSymbolArr(), QStringList({"X", "Y"}));  // a copy only
    store().deleteSymbolArr({{"1", "X"}});
    EXPECT_EQ(store().defaultSymbolArr(), QStringList({"Y"}));
    // SetUp cleared the flag, so one of the edits above must have raised it.
    EXPECT_TRUE(TradeManager::instance().needUpload);

    // What is kept under the key reads back as the same document after a restart.
    const Json now = store().symbolJson();
    // Lets queued work run before reset() drops what is in memory; the comparison then rests on
    // the stored text instead of the cache.
    testsupport::drainEvents();
    store().reset();
    EXPECT_EQ(store().symbolJson(), now);
    EXPECT_EQ(Json::parse(stored(TradeSymbolStorageV2Manager::currentKey()).toStdString()), now);
}

TEST_F(FavouritesTest, SavedOrdersReplaceTheFavouritesOrOneGroup)
{
    store().setSymbolJson(parse(R"({"fav_symbol_list": ["A", "B", "C"], "user_symbol_order": {"Metals": ["Z"]}})"));
    // The key "0" stands for the favourites and replaces that list whole. Another key replaces one
    // group of the user order and leaves the rest, which is why Metals keeps Z below.
    store().setEditSortJson(parse(R"({"0": ["C", "A", "B"]})"));
    EXPECT_EQ(store().favoritesArr(), QStringList({"C", "A", "B"}));

    store().setEditSortJson(parse(R"({"Forex": ["E", "F"]})"));
    QMap<QString, QStringList> expected{{"Metals", {"Z"}}, {"Forex", {"E", "F"}}};
    EXPECT_EQ(store().userSymbolOrder(), expected);

    // An empty list or an empty object changes nothing, so a group cannot be emptied this way.
    store().setEditSortJson(parse(R"({"Forex": []})"));
    store().setEditSortJson(Json::object());
    EXPECT_EQ(store().userSymbolOrder(), expected);

    TradeListModelMT favourites;
    favourites.type = 0;
    // The group names are static, hence the clearing here and at the end. With Forex as the one
    // name added, type 1 leads to the group "Forex", while type 0 leads to the favourites.
    TradeListModelMT::clear();
    TradeListModelMT::addSecTypeStr("Forex");
    TradeListModelMT::configData();
    TradeManager::instance().editGroupSort(favourites, {"B", "C", "A"});
    EXPECT_EQ(store().favoritesArr(), QStringList({"B", "C", "A"}));
    TradeListModelMT forex;
    forex.type = 1;
    TradeManager::instance().editGroupSort(forex, {"F", "E"});
    EXPECT_EQ(store().userSymbolOrder().value("Forex"), QStringList({"F", "E"}));
    TradeListModelMT::clear();
}

TEST_F(FavouritesTest, TheOlderKeyIsCopiedOnceAndThenRemoved)
{
    const QString old = TradeSymbolStorageV2Manager::oldKey();
    // Pinned literally, because a changed key would leave favourites saved earlier unfound. The
    // older key joins account, host and version in the clear; the current one hashes the host
    // followed by the account.
    EXPECT_EQ(old, "tradeStorageJsondemo1001trade.examplev2.0");
    EXPECT_EQ(TradeSymbolStorageV2Manager::currentKey(),
              "tradeStorageJson." + StringUtils::generateMD5("trade.exampledemo1001"));
    put(old, R"({"fav_symbol_list": ["OLD"]})");

    // This read starts the move to the current key. The old text is cleared later, so the test has
    // to spin until it is gone.
    EXPECT_EQ(store().favoritesArr(), QStringList({"OLD"}));
    ASSERT_TRUE(testsupport::spinUntil([&] { return stored(old).isEmpty(); }));
    EXPECT_EQ(Json::parse(stored(TradeSymbolStorageV2Manager::currentKey()).toStdString())["fav_symbol_list"],
              parse(R"(["OLD"])"));

    // The current key wins from now on, even over a stray older copy.
    put(old, R"({"fav_symbol_list": ["STRAY"]})");
    // Without the reset the cached document would answer and the choice between the two keys would
    // not be tested.
    store().reset();
    EXPECT_EQ(store().favoritesArr(), QStringList({"OLD"}));
}

TEST_F(FavouritesTest, AStoredTextThatIsNoObjectReadsAsAnEmptyDocument)
{
    for (const char *text : {"[\"A\"]", "not json", "\"text\"", "42"}) {
        SCOPED_TRACE(text);
        put(TradeSymbolStorageV2Manager::currentKey(), text);
        // Forces a new read; otherwise the result of the previous text would be seen again.
        store().reset();
        EXPECT_EQ(store().symbolJson(), parse(R"({"default_symbol_list": [], "fav_symbol_list": []})"));
        EXPECT_TRUE(store().favoritesArr().isEmpty());
    }
}

// A favourites document nested deeper than any real one (hostile or corrupted) is refused before
// it is built: it reads as empty, nothing of it is kept, and the refusal is logged.
TEST_F(FavouritesTest, ADeeplyNestedStoredDocumentIsRefused)
{
    for (int depth : {60000, 100000}) {
        SCOPED_TRACE(depth);
        // The nested text loses its opening brace and so becomes a third member of the same
        // object. The two KEPT entries stand before the deep part, so a reader that kept what it
        // had parsed so far would show them.
        put(TradeSymbolStorageV2Manager::currentKey(),
            QString::fromStdString(R"({"default_symbol_list":["KEPT"],"fav_symbol_list":["KEPT"],)"
                                   + testsupport::nestedInObject(depth, "groups").substr(1)));
        store().reset();
        // Has to exist before symbolJson(), as the refusal is logged during that read.
        testsupport::QtLogCapture log;
        EXPECT_EQ(store().symbolJson(), parse(R"({"default_symbol_list": [], "fav_symbol_list": []})"));
        EXPECT_TRUE(store().favoritesArr().isEmpty());
        EXPECT_TRUE(log.holds(QStringLiteral("the stored favourites refused: it nests deeper than")));
    }
}

// The caches belong to the account and host they were read for: another account never sees,
// stores or uploads the previous one's favourites.
TEST_F(FavouritesTest, AnotherAccountReadsItsOwnDocument)
{
    store().setSymbolJson(parse(R"({"fav_symbol_list": ["FIRST"]})"));
    EXPECT_EQ(store().favoritesArr(), QStringList({"FIRST"}));

    // Just the session changes here; no reset() is called, so the store itself has to notice that
    // its cache belongs to someone else.
    Session::instance().userInfo().account = "demo2002";
    EXPECT_TRUE(store().favoritesArr().isEmpty());
    store().addFavoritesArr({"SECOND"}, false);
    testsupport::drainEvents();

    Session::instance().userInfo().account = "demo1001";
    EXPECT_EQ(store().favoritesArr(), QStringList({"FIRST"}));
    Session::instance().userInfo().displayHost = "other.example";
    EXPECT_TRUE(store().favoritesArr().isEmpty());
    // The second account saved its list under this host, so the host must be back before SECOND
    // can be found.
    Session::instance().userInfo().displayHost = "trade.example";
    Session::instance().userInfo().account = "demo2002";
    EXPECT_EQ(store().favoritesArr(), QStringList({"SECOND"}));
}

TEST(TradeManager, RecentOrderMessagesKeepTheLastFiveForSixSeconds)
{
    mds::ManualClock clock;
    clock.install();
    TradeManager &manager = TradeManager::instance();
    manager.clear();
    // Six messages go into a list of five, so "filled 1" is pushed out. A match needs the same
    // text and equal extra data, as the lookups with another id or an added qty show.
    for (int i = 1; i <= 6; ++i)
        manager.orderLatestMessageAdd(QString("filled %1").arg(i), Json{{"id", i}});
    EXPECT_FALSE(manager.orderLatestMessageContain("filled 1", Json{{"id", 1}}));
    EXPECT_TRUE(manager.orderLatestMessageContain("filled 6", Json{{"id", 6}}));
    EXPECT_FALSE(manager.orderLatestMessageContain("filled 6", Json{{"id", 6}, {"qty", 2}}));
    EXPECT_FALSE(manager.orderLatestMessageContain("filled 6", Json{{"id", 2}}));

    clock.advance(5999);
    EXPECT_TRUE(manager.orderLatestMessageContain("filled 2", Json{{"id", 2}}));
    manager.orderLatestMessageAdd("no extra", std::nullopt);
    EXPECT_FALSE(manager.orderLatestMessageContain("no extra", std::nullopt));
    // Each addition restarts the six seconds for the whole list. The last one came at 5999 ms, so
    // at 11998 ms the messages from time 0 are still held, and at 11999 ms all are gone.
    clock.advance(5999);
    EXPECT_TRUE(manager.orderLatestMessageContain("filled 6", Json{{"id", 6}}));
    clock.advance(1);
    EXPECT_TRUE(manager.orderLatestMessages.empty());
    EXPECT_FALSE(manager.orderLatestMessageContain("filled 6", Json{{"id", 6}}));

    // The comparison is not symmetric: a missing first map equals nothing here, yet an empty first
    // map equals a missing second one. This fits the failed lookup of "no extra" above.
    EXPECT_FALSE(TradeManager::areMapsEqual(std::nullopt, Json::object()));
    EXPECT_TRUE(TradeManager::areMapsEqual(Json::object(), std::nullopt));
    manager.clear();
}

TEST(TradeManager, DecimalFormatsAreMadeOncePerCountUntilSignOut)
{
    TradeManager &manager = TradeManager::instance();
    manager.clear();
    const DecimalFormatter &two = manager.getDecimalFormat(2);
    EXPECT_EQ(two.format(1234.5), "1,234.50");
    EXPECT_EQ(&manager.getDecimalFormat(2), &two);
    // A half is rounded up here; rounding half to even would give 1,234.
    EXPECT_EQ(manager.getDecimalFormat(0).format(1234.5), "1,235");
    EXPECT_EQ(manager.getDecimalFormat(40).decimals(), 40);
    EXPECT_EQ(DecimalFormats::instance().size(), 3);
    // Taken before clear(), which cancels this token and puts a fresh one in the manager. After
    // that call the reference "two" must not be used, since the formats are dropped.
    const auto token = manager.cancelToken;
    manager.clear();
    EXPECT_EQ(DecimalFormats::instance().size(), 0);
    EXPECT_TRUE(token->isCancelled());
    EXPECT_FALSE(manager.cancelToken->isCancelled());
}
