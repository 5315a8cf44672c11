/*
 * Checks how the symbol list is kept in the local database and how the market watch starts from
 * it. Symbols are turned into CacheSymbolModel records, handed to
 * TradeCacheDataManager::replaceAll() and read back with readAll(). A save is written later, from
 * the event loop, so a test has to drain events before it reads. The last test feeds the stored
 * list to a TradeListViewModel and sets it against the server's list. Much of the state lives in
 * singletons, which the fixture resets before and after each test.
 */
#include "market_watch_support.h"

#include "business/market_watch/data/trade_cache_data_manager.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/data/trade_symbol_storage.h"
#include "foundation/storage/database/box.h"
#include "foundation/storage/sp_utils.h"
#include "bridge/business_manager.h"

#include "support/spin.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using mwtest::makeSymbol;

namespace {

// Fills nearly every field with a value of its own, so one lost on the way to the box and back
// shows up. prevClose and secSubType are set too, although the cache drops them, so that a test
// can prove the drop.
mds::SymbolPtr fullSymbol(const QString &code, qint64 index, std::optional<QString> symbolGroup)
{
    auto s = std::make_shared<mds::Symbol>();
    s->index = index;
    s->secType = mds::SecurityType::Metals;
    s->secSubType = 3;
    s->middleName = "Spot";
    s->code = code;
    s->baseCcy = "XAU";
    s->termCcy = "USD";
    s->marginCcy = "USD";
    s->bidChange = mds::SymbolQuoteChangeType::down;
    s->askChange = mds::SymbolQuoteChangeType::up;
    s->bid = 2331.42;
    s->ask = 2331.88;
    s->contractSize = 100;
    s->lotSize = 100;
    s->minimumLot = 0.01;
    s->minQty = 1;
    s->maxQty = 10000;
    s->qtyDecimals = 1;
    s->priceDecimals = 2;
    s->pip = 1;
    s->openingBid = 2330.5;
    s->prevClose = 2325.1;
    s->path = "Metals\\Spot\\" + code;
    s->profitMode = 1;
    s->group = "Spot";
    s->symbolGroup = std::move(symbolGroup);
    return s;
}

// Keeps the order of the records, so comparisons with its result check the sorting as well as the
// content.
QStringList namesOf(const std::vector<CacheSymbolModel> &records)
{
    QStringList names;
    for (const CacheSymbolModel &r : records)
        names << r.sym;
    return names;
}

// The signed-in user's symbol-list box in a real SQLite file under a temporary folder.
class SymbolCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // init() is a coroutine; waitFor() runs it to its end, so storage is ready before the
        // database opens.
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(dir.path())));
        ASSERT_TRUE(DatabaseManager::initDatabase(dir.path(), {}, {}));
        TradeSymbolStorageV2Manager::instance().reset();
        BusinessManager::instance().clear();  // a client another test left would be asked
        Session::instance().newLoginProcess = true;
    }
    void TearDown() override
    {
        // Events go first because they start the pending saves; the database is drained next,
        // while the temporary folder still exists. Clearing the shared maps comes last, when no
        // queued work can refill them.
        testsupport::drainEvents();
        DatabaseManager::drain();
        symbolMap().clear();
        TradeManager::instance().clear();
        TradeSymbolStorageV2Manager::instance().reset();
        Session::instance().newLoginProcess = false;
    }

    static void save(const std::vector<mds::SymbolPtr> &symbols)
    {
        std::vector<CacheSymbolModel> records;
        for (const auto &s : symbols)
            records.push_back(CacheSymbolModel::fromSymbol(*s));
        // Only queues the write: until events are drained, readAll() may still give the earlier
        // content.
        TradeCacheDataManager::instance().replaceAll(std::move(records));
    }

    mwtest::Environment env;
    QTemporaryDir dir;
};

} // namespace

TEST_F(SymbolCacheTest, ARecordKeepsItsFieldsAcrossARestart)
{
    save({fullSymbol("XAUUSD", 7, "Metals"), fullSymbol("XAGUSD", 3, std::nullopt)});
    testsupport::drainEvents();
    DatabaseManager::drain();
    // Opening the same folder again stands for the restart, so the records below come from disk.
    ASSERT_TRUE(DatabaseManager::initDatabase(dir.path(), {}, {}));

    const std::vector<CacheSymbolModel> records = TradeCacheDataManager::readAll();
    // They were saved the other way round, so this order comes from the keys.
    ASSERT_EQ(namesOf(records), QStringList({"XAGUSD", "XAUUSD"}));  // key order
    const mds::SymbolPtr back = records[1].toSymbol();
    const mds::SymbolPtr want = fullSymbol("XAUUSD", 7, "Metals");
    EXPECT_EQ(back->index, want->index);
    EXPECT_EQ(back->secType, want->secType);
    EXPECT_EQ(back->middleName, want->middleName);
    EXPECT_EQ(back->baseCcy, want->baseCcy);
    EXPECT_EQ(back->termCcy, want->termCcy);
    EXPECT_EQ(back->marginCcy, want->marginCcy);
    EXPECT_EQ(back->bidChange, want->bidChange);
    EXPECT_EQ(back->askChange, want->askChange);
    // Pointers to members let one loop compare all the fields of this type; a new numeric field
    // that the cache keeps can be added to the list.
    for (auto field : {&mds::Symbol::bid, &mds::Symbol::ask, &mds::Symbol::contractSize, &mds::Symbol::lotSize,
                       &mds::Symbol::minimumLot, &mds::Symbol::minQty, &mds::Symbol::maxQty, &mds::Symbol::openingBid})
        EXPECT_EQ((*back).*field, (*want).*field);
    EXPECT_EQ(back->qtyDecimals, 1);
    EXPECT_EQ(back->priceDecimals, 2);
    EXPECT_EQ(back->pip, 1);
    EXPECT_EQ(back->path, want->path);
    EXPECT_EQ(back->profitMode, 1);
    EXPECT_EQ(back->group, "Spot");
    EXPECT_EQ(back->symbolGroup, "Metals");
    // A missing group must come back as missing, not as an empty string.
    EXPECT_EQ(records[0].toSymbol()->symbolGroup, std::nullopt);
    // What the cache does not keep comes back as the defaults.
    EXPECT_EQ(back->prevClose, std::nullopt);
    // fullSymbol() had set 3 here and 2325.1 as prevClose, so both values were really dropped.
    EXPECT_EQ(back->secSubType, -1);
    EXPECT_EQ(back->lotMultiplier, 1);
}

TEST_F(SymbolCacheTest, OlderAndDamagedRecordsAreReadOrSkippedOneByOne)
{
    const std::shared_ptr<Box> box = TradeCacheDataManager::box();
    ASSERT_TRUE(box);
    // Gives the bytes the adapter itself writes, so a test can damage a well-formed record at a
    // chosen place and store it with putRaw(), past the normal save.
    const auto encoded = [](const mds::SymbolPtr &s) {
        BoxWriter writer;
        CacheSymbolModelAdapter::write(writer, CacheSymbolModel::fromSymbol(*s));
        return writer.data();
    };
    // Written before the symbol group existed: the trailing null is simply not there.
    QByteArray older = encoded(fullSymbol("OLD", 1, std::nullopt));
    older.chop(1);
    // A last value of another kind means no group.
    BoxWriter foreign;
    QByteArray withNumber = encoded(fullSymbol("NUM", 2, std::nullopt));
    // Takes off the trailing null, so the number added below stands exactly where the group is
    // read.
    withNumber.chop(1);
    foreign.writeInt(5);
    withNumber += foreign.data();
    const int type = CacheSymbolModelAdapter::typeId;
    ASSERT_TRUE(box->putRaw({"OLD", type, older}));
    ASSERT_TRUE(box->putRaw({"NUM", type, withNumber}));
    ASSERT_TRUE(box->putRaw({"BAD", type, QByteArray("\x02\x01garbage", 9)}));
    QByteArray cut = encoded(fullSymbol("CUT", 3, QString("G")));
    // Cuts deeper than the optional last value, so required fields are lost and the record cannot
    // be read as an older one.
    cut.chop(12);
    ASSERT_TRUE(box->putRaw({"CUT", type, cut}));
    ASSERT_TRUE(box->putRaw({"NEW", type, encoded(fullSymbol("NEW", 4, QString("G")))}));

    const std::vector<CacheSymbolModel> records = TradeCacheDataManager::readAll();
    // BAD and CUT are missing while the others survive, so one unreadable record does not cost the
    // rest of the list. The order is by key again.
    EXPECT_EQ(namesOf(records), QStringList({"NEW", "NUM", "OLD"}));
    for (const CacheSymbolModel &r : records)
        EXPECT_EQ(r.symbolGroup.has_value(), r.sym == "NEW") << r.sym.toStdString();
}

TEST_F(SymbolCacheTest, SavesAreOneTransactionEachAndTheNewestWins)
{
    // The manager is a singleton and its counter may include earlier tests, so the check is on the
    // difference.
    const int before = TradeCacheDataManager::instance().savesWritten();
    save({makeSymbol({.code = "A"}), makeSymbol({.code = "B"})});
    // Replaces the save above before it ran: A and B never reach the box, and the count rises by
    // 1, not 2.
    save({makeSymbol({.code = "C"})});
    EXPECT_TRUE(TradeCacheDataManager::instance().savePending());
    testsupport::drainEvents();
    EXPECT_EQ(namesOf(TradeCacheDataManager::readAll()), QStringList({"C"}));
    EXPECT_EQ(TradeCacheDataManager::instance().savesWritten(), before + 1);

    // A save asked for by one account is written to that account's box, even when another
    // account saves before it ran.
    save({makeSymbol({.code = "FIRST"})});
    // Switched while FIRST is still pending, so the box has to be settled when the save is
    // requested, not when it is written.
    Session::instance().userInfo().account = "demo2002";
    save({makeSymbol({.code = "SECOND"})});
    testsupport::drainEvents();
    EXPECT_EQ(namesOf(TradeCacheDataManager::readAll()), QStringList({"SECOND"}));
    // readAll() follows the signed-in account, so going back to the first one shows that its box
    // was left alone by the second save.
    Session::instance().userInfo().account = "demo1001";
    EXPECT_EQ(namesOf(TradeCacheDataManager::readAll()), QStringList({"FIRST"}));
}

TEST_F(SymbolCacheTest, TheMarketWatchShowsTheCacheUntilTheServerListCame)
{
    // The indexes give the dictionary order XAUUSD, XAGUSD, EURUSD, which differs from both the
    // save order and the key order.
    save({fullSymbol("XAGUSD", 1, std::nullopt), fullSymbol("XAUUSD", 0, std::nullopt),
          makeSymbol({.code = "EURUSD", .index = 2})});
    testsupport::drainEvents();
    // XAUUSD is a favourite but not in the default list, so it is expected among the favourites
    // and also in an unused group.
    TradeSymbolStorageV2Manager::instance().setSymbolJson(
        Json::parse(R"({"default_symbol_list": ["XAGUSD", "EURUSD"], "fav_symbol_list": ["XAUUSD"]})"));

    {
        SCOPED_TRACE("a cache that answers first is built, in dictionary order, with no previous close");
        int ready = 0;
        TradeListViewModel vm([&](bool) { ++ready; });
        vm._loadCacheData();
        // The cache is read asynchronously, so the test runs the event loop until the callback has
        // fired.
        ASSERT_TRUE(testsupport::spinUntil([&] { return ready == 1; }));
        EXPECT_FALSE(vm.isLoadedFromServer);
        ASSERT_EQ(vm.usedTradeList.size(), 3u);
        EXPECT_EQ(vm.usedTradeList[0]->symbolModels.size(), 1u);  // the favourite
        EXPECT_EQ(vm.usedTradeList[1]->title(), "Forex");
        const auto &metals = vm.usedTradeList[2]->symbolModels;
        ASSERT_EQ(metals.size(), 1u);
        EXPECT_EQ(metals[0]->name(), "XAGUSD");
        // The saved symbol had a previous close; it is absent here because the cache does not
        // store it.
        EXPECT_FALSE(metals[0]->symbol->prevClose.has_value());
        ASSERT_EQ(vm.unusedTradeList.size(), 2u);
        ASSERT_EQ(vm.unusedTradeList[1]->symbolModels.size(), 1u);
        EXPECT_EQ(vm.unusedTradeList[1]->symbolModels.front()->name(), "XAUUSD");
        vm.clear();
        // The symbol map is shared by the whole process; left filled, it would spoil the size
        // check in the next block.
        symbolMap().clear();
    }
    {
        SCOPED_TRACE("a cache that answers after the server's list changes nothing");
        int ready = 0;
        TradeListViewModel vm([&](bool) { ++ready; });
        vm._loadCacheData();
        // No events run between the two calls, so the server's list arrives while the cache read
        // is still open.
        vm.onSymbolList({makeSymbol({.code = "SERVER", .index = 0})});
        testsupport::drainEvents();
        // One callback, from the server's list; a second would mean that the late cache was
        // applied too.
        EXPECT_EQ(ready, 1);
        EXPECT_TRUE(vm.isLoadedFromServer);
        EXPECT_EQ(symbolMap().size(), 1);
        EXPECT_NE(symbolMap().find("SERVER"), nullptr);
        vm.clear();
    }
    {
        SCOPED_TRACE("without stored favourites the cache is not used");
        // The three saved symbols are still in the box, so no callback below means that the
        // missing lists stopped the load, not an empty cache.
        TradeSymbolStorageV2Manager::instance().setSymbolJson(Json::object());
        symbolMap().clear();
        int ready = 0;
        TradeListViewModel vm([&](bool) { ++ready; });
        vm._loadCacheData();
        testsupport::drainEvents();
        EXPECT_EQ(ready, 0);
        EXPECT_TRUE(symbolMap().isEmpty());
        vm.clear();
    }
}
