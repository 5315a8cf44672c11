// The trade message store: live messages per account, the history pages' paging and rows, the
// back office's bodies, and what clearAll leaves behind.
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/execution_report.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/util/clock.h>

#include <QObject>

#include <gtest/gtest.h>

namespace {

using T = TradeEventType;

// The members account and offset are plain variables that the store reads through the
// environment's callbacks. A test therefore switches the signed-in account or the server's zone by
// assigning to them, with no call on the store.
class TradeMessageManagerTest : public ::testing::Test
{
protected:
    TradeMessageManagerTest()
    {
        // The lot size of 100,000 is what the lots test divides by, so an order for 150,000 reads
        // as 1.5 lots there.
        auto symbol = std::make_shared<mds::Symbol>();
        symbol->code = QStringLiteral("EURUSD");
        symbol->priceDecimals = 5;
        symbol->lotSize = 100000;
        _dict._add(symbol);
        // The settings object is one instance for the whole process, so the mode is set here
        // rather than assumed. The tests start in units, and the lots test turns lots on for
        // itself.
        SettingsDataManager::instance().tradeByLot(false);
        // The recorded bool is the outcome the store reports: true after a pushed message, false
        // after a back office body it could not use. Keeping the whole sequence lets a test check
        // how often the observers were told as well as what.
        store.addObserver(&observer, [this](bool ok) { told.push_back(ok); });
    }
    // Clearing the shared settings keeps the lots mode of one test from reaching the next.
    ~TradeMessageManagerTest() override { SettingsDataManager::instance().clear(); }

    // The two pointers are kept inside the callbacks and read again on every call, so they must
    // outlive the store that receives this environment.
    static TradeMessageEnvironment environment(QString *account, int *offset)
    {
        TradeMessageEnvironment env;
        env.account = [account] { return *account; };
        env.signInName = [] { return QStringLiteral("user-a"); };
        env.offsetMinutes = [offset] { return *offset; };
        // Without a client no request leaves the store. The tests call _prepareRequest to see what
        // would be asked and pass the reply to _dealMessageData by hand.
        env.client = [] { return nullptr; };
        env.fromBackOffice = [] { return false; };
        env.depositPopUp = [] { return false; };
        env.executionMode = [] { return mds::ExecutionMode::ticket; };
        return env;
    }

    // One "ExecRp" history item on EURUSD at 2024-01-31 10:00:00 UTC.
    mds::ExecutionReport report(const char *execRp, int actionType = 0, const char *comment = nullptr) const
    {
        Json item = Json::object();
        item["ActionType"] = actionType;
        if (comment)
            item["Comment"] = comment;
        // The map is parsed from text so that a test can write only the fields it is about. The
        // symbol and the time are filled in below when the text leaves them out, and a text that
        // names them keeps its own.
        Json map = Json::parse(execRp);
        if (!map.contains("sym"))
            map["sym"] = "EURUSD";
        if (!map.contains("txTime"))
            map["txTime"] = "20240131-10:00:00.000";
        item["ExecRp"] = std::move(map);
        return mds::ExecutionReport::from(item, _dict, 0);
    }

    // The copies are identical, down to the order id 7. The paging tests expect 50 and 100 rows
    // from them, so the store must not merge rows that share an id.
    std::vector<mds::ExecutionReport> filled(int count) const
    {
        return std::vector<mds::ExecutionReport>(
            count, report(R"({"execType": "F", "side": "1", "ordType": "1", "ordQty": 1000, "lastPx": 1.1, "ordId": "7"})"));
    }

    static mds::TradeHistoryRequest request(const QString &account, qint64 offset)
    {
        mds::TradeHistoryRequest r;
        r.acctList = {account};
        // Offsets count from 1, so with 50 to a page the pages start at 1, 51, 101 and so on.
        r.fetchOffset = offset;
        r.fetchCnt = 50;
        r.sorting = QStringLiteral("desc");
        return r;
    }

    // The account and offset must stay declared above the store: members are built in this order
    // and the store is handed their addresses. The observer and the told list also come first, so
    // they are destroyed after the store that refers to them.
    QString account = QStringLiteral("A1");
    int offset = 0;
    QObject observer;
    std::vector<bool> told;
    TradeMessageManager store{environment(&account, &offset), BulkMessageTexts{}};

private:
    mds::SymbolDict _dict;
};

TEST_F(TradeMessageManagerTest, LiveMessagesGoFirstUnderTheirAccount)
{
    auto first = std::make_shared<TradeMessageModel>(TradeMessageModel::Fields{});
    auto second = std::make_shared<TradeMessageModel>(TradeMessageModel::Fields{});
    store.push(first);
    store.push(second);
    // The same message object is filed under a second account. The lists are separate, so A1 still
    // holds two messages and B2 holds one.
    store.push(first, QStringLiteral("B2"));
    ASSERT_EQ(store.getMessages(account).size(), 2u);
    // The message pushed last is at the front.
    EXPECT_EQ(store.getMessages(account)[0], second);
    EXPECT_EQ(store.getMessages(QStringLiteral("B2")).size(), 1u);
    EXPECT_TRUE(store.getMessages(QStringLiteral("none")).empty());
    EXPECT_EQ(told, (std::vector<bool>{true, true, true}));

    EnclosedMsgModel enclosed;
    enclosed.msg.account = QStringLiteral("B2");
    enclosed.msg.id = QStringLiteral("9");
    enclosed.msg.event = QStringLiteral("LOG");
    enclosed.msg.message = QStringLiteral("margin call");
    enclosed.msg.time = QDateTime(QDate(2024, 1, 31), QTime(23, 0), Qt::UTC);
    // With 330 minutes added, 23:00 UTC on 31 January becomes 04:30 on 1 February, so the expected
    // time checks the change of day and month too.
    offset = 330;
    store.pushEnclosed(enclosed, QStringLiteral("B2"));
    const TradeMessagePtr shown = store.getMessages(QStringLiteral("B2")).front();
    EXPECT_EQ(shown->message(), QStringLiteral("LOG margin call [9]"));
    EXPECT_EQ(shown->time(), QStringLiteral("2024.02.01 04:30:00"));
    EXPECT_EQ(shown->fullId(), QStringLiteral("9"));
    EXPECT_EQ(store.getMessages(account).size(), 2u) << "another account's enclosed message shows here";
}

TEST_F(TradeMessageManagerTest, PagesAskTheirOffsetsAndResetOrAppend)
{
    // Two full pages, at offsets 1 and 51, make 100 rows and a page count of 2. The next offset is
    // the page count times 50 plus 1, here 101.
    store._dealMessageData(request(account, 1), filled(50));
    store._dealMessageData(request(account, 51), filled(50));
    EXPECT_EQ(store.pageCount(account), 2);
    EXPECT_EQ(store.getMessages(account).size(), 100u);
    // A full last page of 50 means there may be more. The 49 rows further down are one short of a
    // page, which ends the paging.
    EXPECT_TRUE(store.canRequestMore(account));

    EXPECT_EQ(store._prepareRequest(true, account).fetchOffset, 101);
    EXPECT_EQ(store.getMessages(account).size(), 100u) << "a load-more keeps what is shown";

    // A fresh load empties the list when the request is prepared, before any reply arrives, and it
    // also forgets the size of the last reply.
    const mds::TradeHistoryRequest fresh = store._prepareRequest(false, account);
    EXPECT_EQ(fresh.fetchOffset, 1);
    EXPECT_EQ(fresh.fetchCnt, 50);
    EXPECT_EQ(fresh.sorting, QStringLiteral("desc"));
    EXPECT_EQ(fresh.acctList, QStringList{account});
    EXPECT_TRUE(store.getMessages(account).empty());
    EXPECT_FALSE(store.canRequestMore(account)) << "before any reply";

    // Load-more with no page yet starts over.
    store.push(std::make_shared<TradeMessageModel>(TradeMessageModel::Fields{}));
    EXPECT_EQ(store._prepareRequest(true, account).fetchOffset, 1);
    EXPECT_TRUE(store.getMessages(account).empty());

    // The reply of offset 1 replaces what a live message put there meanwhile.
    store.push(std::make_shared<TradeMessageModel>(TradeMessageModel::Fields{}));
    // The live message is one row and the reply has 49. A count of 49, not 50, shows that the
    // reply replaced the list instead of being added to it.
    store._dealMessageData(request(account, 1), filled(49));
    EXPECT_EQ(store.getMessages(account).size(), 49u);
    EXPECT_FALSE(store.canRequestMore(account));

    // Two fresh loads out at once (the sign-in's and the user's) are one first page: the
    // load-more after them asks the second page, not the third.
    store._prepareRequest(false, account);
    store._dealMessageData(request(account, 1), filled(50));
    store._dealMessageData(request(account, 1), filled(50));
    EXPECT_EQ(store.pageCount(account), 1);
    EXPECT_EQ(store.getMessages(account).size(), 50u);
    EXPECT_EQ(store._prepareRequest(true, account).fetchOffset, 51);
}

TEST_F(TradeMessageManagerTest, AnUnsetRangeIsTheLastThirtyDaysToTheEndOfToday)
{
    const QDateTime now = mds::Clock::instance().nowUtc().toLocalTime();
    const mds::TradeHistoryRequest r = store._prepareRequest(false, account);
    // Thirty days are 2,592,000 seconds. The clock is read once here and again inside the store,
    // so a difference of up to two seconds is accepted.
    EXPECT_LE(std::llabs(r.startTime.secsTo(now) - 2592000), 2);
    EXPECT_EQ(r.endTime, QDateTime(now.date(), QTime(23, 59, 59)));

    // The end of the range is passed first and the start second. The end's 08:00 is moved to
    // 23:59:59 so that its whole day is covered, while the start is kept as given.
    store.setupDate(QDateTime(QDate(2024, 3, 5), QTime(8, 0)), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    const mds::TradeHistoryRequest set = store._prepareRequest(false, account);
    EXPECT_EQ(set.startTime, QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    EXPECT_EQ(set.endTime, QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59)));
    // The map writes the range with the same day and clock time as the local values above.
    const Json map = TradeMessageManager::toMap(set);
    EXPECT_EQ(map["startTime"], "20240301-00:00:00");
    EXPECT_EQ(map["endTime"], "20240305-23:59:59");
    EXPECT_EQ(map["acctList"], Json::array({"A1"}));
}

TEST_F(TradeMessageManagerTest, AnExcludedPageCountsNoPageYetItsSizeIsKept)
{
    // A ticket's cancel by "X" on a market original is left out of the messages.
    const mds::ExecutionReport excluded =
        report(R"({"execType": "4", "ordType": "U", "OrigOrderRef": {"ordType": "1"}})", 1, "X");
    // The reply is full, but none of its 50 reports becomes a message. The page count follows the
    // messages and stays at 0, while the reply size counts what arrived, so the two must be kept
    // apart.
    store._dealMessageData(request(account, 1), std::vector<mds::ExecutionReport>(50, excluded));
    EXPECT_EQ(store.pageCount(account), 0);
    EXPECT_EQ(store.lastReplySize(account), 50);
    EXPECT_TRUE(store.getMessages(account).empty());
}

// A page asked for one account that lands after the switch to another belongs to neither list.
TEST_F(TradeMessageManagerTest, APageOfTheAccountLeftBehindIsDropped)
{
    const mds::TradeHistoryRequest asked = store._prepareRequest(false, account);
    // From here the store's environment answers B2, while the request in hand still names A1. The
    // store can tell the two apart by the request's own account list.
    account = QStringLiteral("B2");
    store._dealMessageData(asked, filled(3));
    EXPECT_TRUE(store.getMessages(QStringLiteral("A1")).empty());
    EXPECT_TRUE(store.getMessages(QStringLiteral("B2")).empty());
    EXPECT_FALSE(store.lastReplySize(QStringLiteral("B2")));
}

TEST_F(TradeMessageManagerTest, ReplacementsGiveTheirRowsInOrder)
{
    const mds::ExecutionReport rejected = report(
        R"({"execType": "8", "side": "1", "ordType": "2", "ordQty": 1000, "px": 1.2, "ordId": "O1",
            "origClOrdId": "C0", "tktId": "T5", "RefEvent": "Replace",
            "OrigOrderRef": {"ordType": "2", "px": 1.1, "ordQty": 1000, "side": "1"},
            "ReplaceOrderRef": {"ordType": "2", "px": 1.3, "ordQty": 2000, "side": "1"}})",
        0, "Reject Cancel");
    const mds::ExecutionReport replaced = report(
        R"({"execType": "5", "side": "1", "ordType": "2", "ordQty": 1000, "px": 1.2, "ordId": "O2",
            "origClOrdId": "C1", "tktId": "T6", "RefEvent": "Replace",
            "OrigOrderRef": {"ordType": "2", "px": 1.1, "ordQty": 1000, "side": "1"}})",
        0, "Replace");
    // Each of the two reports gives two rows, and the reports' order is kept. The refused
    // replacement gives the rejected new order under C0 and then O1. The completed one gives the
    // new order O2 and then the cancel of C1.
    const std::vector<TradeMessagePtr> rows = store._messagesOf({rejected, replaced});
    ASSERT_EQ(rows.size(), 4u);
    // The cast is unchecked, so it may be used only on rows that are known to be trade messages,
    // as the rows of these reports are.
    const auto trade = [&rows](std::size_t i) { return static_cast<const TradeMessageModel *>(rows[i].get()); };
    EXPECT_EQ(rows[0]->tradeEventType(), T::rejectEnter);
    EXPECT_EQ(trade(0)->ticketId(), QStringLiteral("T5"));
    EXPECT_EQ(trade(0)->orderId(), QStringLiteral("C0"));
    // The quantity comes from ReplaceOrderRef, which asked for 2,000, and not from the report's
    // own 1,000.
    EXPECT_EQ(trade(0)->tradeQty(), 2000);
    EXPECT_EQ(trade(1)->ticketId(), QStringLiteral("T5"));
    EXPECT_EQ(trade(1)->orderId(), QStringLiteral("O1"));
    EXPECT_EQ(trade(2)->orderId(), QStringLiteral("O2"));
    EXPECT_EQ(rows[3]->tradeEventType(), T::cancel);
    EXPECT_EQ(trade(3)->orderId(), QStringLiteral("C1"));
    EXPECT_EQ(trade(3)->ticketId(), QStringLiteral("T6"));
}

TEST_F(TradeMessageManagerTest, RowTimesAreInTheServersZone)
{
    struct Case {
        int offset;
        const char *time;
    };
    // The report is stamped 10:00 UTC. Taking off 300 minutes gives 05:00, adding 330 gives 15:30
    // and adding 480 gives 18:00.
    for (const Case c : {Case{-300, "2024.01.31 05:00:00"}, Case{330, "2024.01.31 15:30:00"},
                         Case{480, "2024.01.31 18:00:00"}}) {
        offset = c.offset;
        const std::vector<TradeMessagePtr> rows = store._messagesOf(filled(1));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->time(), QLatin1String(c.time)) << c.offset;
        EXPECT_EQ(rows[0]->tradeEventType(), T::filled);
    }
}

TEST_F(TradeMessageManagerTest, LotsModeWritesTheLotsAndTheirWord)
{
    SettingsDataManager::instance().tradeByLot(true);
    struct Case {
        double quantity;
        const char *start;
    };
    // The word is singular for 1 and for 0.5 and plural for 1.5. The quantity in units follows the
    // lots, with its thousands grouped.
    for (const Case c : {Case{100000, "Bought 1 lot 100,000 "}, Case{50000, "Bought 0.5 lot 50,000 "},
                         Case{150000, "Bought 1.5 lots 150,000 "}}) {
        Json item = Json::parse(R"({"execType": "F", "side": "1", "ordType": "1", "lastPx": 1.1})");
        item["ordQty"] = c.quantity;
        const std::vector<TradeMessagePtr> rows = store._messagesOf({report(item.dump().c_str())});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0]->message().startsWith(QLatin1String(c.start))) << rows[0]->message().toStdString();
    }
}

TEST_F(TradeMessageManagerTest, DepositsOfKindOneAreFiledForTheSignedInAccountOnly)
{
    // The fourth argument is the kind. Kind 2 is ignored even for the signed-in account, and the
    // next call shows kind 1 being ignored for another account.
    store.dealDepositedWithdrawn(QStringLiteral("USD"), QStringLiteral("20240131-10:00:00"), account, 2, 10);
    EXPECT_TRUE(store.getMessages(account).empty());
    store.dealDepositedWithdrawn(QStringLiteral("USD"), QStringLiteral("20240131-10:00:00"), QStringLiteral("B2"), 1, 10);
    EXPECT_TRUE(store.getMessages(QStringLiteral("B2")).empty());
    // The negative amount makes the row a withdrawal, and its text shows the amount without the
    // sign and with six decimals. The date is written with slashes here and must still be read.
    store.dealDepositedWithdrawn(QStringLiteral("USD"), QStringLiteral("2024/01/31-10:00:00"), account, 1, -12.5);
    ASSERT_EQ(store.getMessages(account).size(), 1u);
    const TradeMessagePtr row = store.getMessages(account).front();
    EXPECT_EQ(row->tradeEventType(), T::withdrawal);
    EXPECT_EQ(row->message(), QStringLiteral("USD 12.500000"));
    EXPECT_EQ(row->time(), QStringLiteral("2024.01.31 10:00:00"));
    EXPECT_FALSE(row->fullId());
}

TEST_F(TradeMessageManagerTest, ABadBackOfficeBodyAddsNothingAndTellsTheObservers)
{
    // One message is put in the list first, so that a refused body which emptied or replaced the
    // list would be noticed.
    store.push(std::make_shared<TradeMessageModel>(TradeMessageModel::Fields{}));
    told.clear();
    // A usable body carries the request it answers. This one names offset 1, so an accepted page
    // replaces the list.
    const Json good = Json{{"MT", "TradeHisReq"},
                           {"TradeHisReq", TradeMessageManager::toMap(request(account, 1))}};
    Json wrongEntry = good;
    // A single entry with a quantity that is no number makes the whole page fail.
    wrongEntry["ExecRpAry"] = Json::array({Json{{"ExecRp", Json{{"sym", "EURUSD"}, {"ordQty", "many"}}}}});
    Json notAList = good;
    notAList["ExecRpAry"] = "none";
    for (const Json &body : {Json("<html>"), Json::array(), Json{{"code", 5}}, wrongEntry, notAList}) {
        EXPECT_FALSE(store._dealBackOfficeBody(body)) << body.dump();
        EXPECT_EQ(store.getMessages(account).size(), 1u) << body.dump();
    }
    EXPECT_EQ(told, std::vector<bool>(5, false));

    // An empty list is a valid answer, unlike a missing or malformed one: it is accepted, and as a
    // first page it leaves the account with no messages.
    Json page = good;
    page["ExecRpAry"] = Json::array();
    EXPECT_TRUE(store._dealBackOfficeBody(page));
    EXPECT_TRUE(store.getMessages(account).empty()) << "the first page replaces the list";
}

TEST_F(TradeMessageManagerTest, ClearAllForgetsEverything)
{
    store.setup();
    EXPECT_TRUE(store.subscribed());
    store._dealMessageData(request(account, 1), filled(50));
    store.clearAll();
    EXPECT_FALSE(store.subscribed());
    // The fixture's own observer is dropped along with the subscription, so anyone who wants to be
    // told after clearAll has to register again.
    EXPECT_EQ(store.observerCount(), 0u);
    EXPECT_TRUE(store.getMessages(account).empty());
    EXPECT_FALSE(store.canRequestMore(account));
    told.clear();
    store.refreshData();  // no subscription: nothing is asked, nobody told
    EXPECT_TRUE(told.empty());
}

} // namespace
