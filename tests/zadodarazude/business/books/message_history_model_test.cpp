// The history record's stored form in a real box: what is written reads back value for value,
// with its kinds; a stored record that is not what the form says is left out with a log line;
// the side's titles and its look-up by name.
#include "business/books/message_history_model_adapter.h"
#include "foundation/storage/database/box.h"
#include "support/log_capture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using S = HistoryOrderSide;

// The numbers all differ from one another, so two fields swapped between writing and reading
// cannot go unnoticed: stop loss is 1.09 and take profit 1.07, for example.
MessageHistoryModel fullRecord()
{
    MessageHistoryModel r;
    r.spareInteger = 7;
    r.ticketNumber = QStringLiteral("T-100");
    r.symbol = QStringLiteral("EUR/USD");
    r.lots = 0.5;
    r.openTimeText = QStringLiteral("2024.01.31 10:20:30");
    r.closeTimeText = QStringLiteral("2024.02.01 11:00:00");
    r.side = S::sell;
    r.status = HistoryOrderStatus::closed;
    r.openPL = -1.25;
    r.closePL = 12.5;
    r.openPrice = 1.0812;
    r.closePrice = 1.0799;
    r.quantity = 50000;
    // The qint64 is spelled out to choose the integer kind of Number; the round trip test later
    // asks for exactly that kind.
    r.commission = MessageHistoryModel::Number(qint64(-3));
    r.conversionRate = 1.0;
    r.swap = -0.4;
    r.takeProfit = 1.07;
    r.stopLoss = 1.09;
    r.priceDecimals = 5;
    r.comment = QStringLiteral("so: 20%");
    return r;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own empty directory
// and its own registry, and no record leaks from one test to the next.
class MessageHistoryRecordTest : public ::testing::Test
{
protected:
    // The type must be registered before a test opens a box with this registry; the constructor
    // runs ahead of every test body.
    MessageHistoryRecordTest() { registry.add(MessageHistoryModelAdapter::typeId, QStringLiteral("MessageHistoryModel")); }

    // Directory and box name are the same on each call, which lets a test close the box and find
    // its records again with a second call.
    std::shared_ptr<Box> open() { return Box::open(dir.path(), QStringLiteral("history"), &registry); }

    // The stored values of a record as the form lists them, one writer call per value.
    static Box::StoredRecord raw(const QString &key, const std::vector<std::function<void(BoxWriter &)>> &values)
    {
        // Building the payload by hand goes around the adapter's own write, so it can hold wrong
        // kinds or too few values that no MessageHistoryModel would produce.
        BoxWriter writer;
        for (const auto &value : values)
            value(writer);
        // Key and type id are those of a proper record; only the payload can be off.
        return Box::StoredRecord{key, MessageHistoryModelAdapter::typeId, writer.data()};
    }
    // The 20 values of a good record, each replaceable by a case.
    static std::vector<std::function<void(BoxWriter &)>> goodValues()
    {
        // The writers run after this function has returned, so each lambda captures its value by
        // copy. The text pointers stay valid because they point to string literals.
        const auto text = [](const char *t) { return [t](BoxWriter &w) { w.writeString(QString::fromLatin1(t)); }; };
        const auto real = [](double v) { return [v](BoxWriter &w) { w.writeDouble(v); }; };
        const auto integer = [](qint64 v) { return [v](BoxWriter &w) { w.writeInt(v); }; };
        const auto null = [](BoxWriter &w) { w.writeNull(); };
        // The position here is the number used by Case::index and by the log lines. Value 6 is the
        // side (1, buy), value 7 the status (2, closed) and value 9 the commission. A null is
        // accepted at the positions that hold one here, since this record must read back as good.
        return {null,       text("EUR/USD"), real(1),   text("a"), text("b"), text("T-1"), integer(1),
                integer(2), real(1000),      null,      null,      null,      real(3),     real(1.1),
                real(1.2),  null,            null,      null,      integer(5), null};
    }

    QTemporaryDir dir;
    RecordTypeRegistry registry;
};

TEST_F(MessageHistoryRecordTest, ARecordReadsBackValueForValue)
{
    // Most fields stay unset, to show that absence survives storage as well. The symbol is set all
    // the same, because a null one comes back as an empty text and the records would then differ.
    MessageHistoryModel sparse;
    sparse.ticketNumber = QStringLiteral("T-2");
    sparse.symbol = QStringLiteral("XAU/USD");
    sparse.side = S::soCompensationCredit;
    sparse.status = HistoryOrderStatus::na;
    // The other kind of Number: a real here, against the integer in the full record.
    sparse.commission = MessageHistoryModel::Number(2.75);
    const std::vector<std::pair<QString, MessageHistoryModel>> records{{"full", fullRecord()}, {"sparse", sparse}};

    auto box = open();
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->putAll<MessageHistoryModelAdapter>(records));
    // Closing and opening again makes the reads below go through a newly opened box instead of the
    // one that took the records.
    box->close();
    box = open();
    for (const auto &[key, record] : records) {
        const auto back = box->get<MessageHistoryModelAdapter>(key);
        ASSERT_TRUE(back) << key.toStdString();
        EXPECT_EQ(*back, record) << key.toStdString();
    }
    // The kinds are kept: an integer commission stays one, an absent spare integer stays absent.
    const auto full = box->get<MessageHistoryModelAdapter>(QStringLiteral("full"));
    // Asks for the kind itself, since -3 held as a real would be the same amount.
    EXPECT_TRUE(std::holds_alternative<qint64>(*full->commission));
    EXPECT_FALSE(box->get<MessageHistoryModelAdapter>(QStringLiteral("sparse"))->spareInteger);

    // The stored order: the ticket number fifth, stop loss before take profit.
    BoxWriter writer;
    // Writing and reading through one adapter would also agree if both used a changed order, so
    // the order is checked here against the raw values.
    MessageHistoryModelAdapter::write(writer, fullRecord());
    BoxReader inOrder(writer.data());
    EXPECT_EQ(inOrder.readInt(), 7);
    EXPECT_EQ(inOrder.readString(), QStringLiteral("EUR/USD"));
    inOrder.skipValue();
    inOrder.skipValue();
    inOrder.skipValue();
    EXPECT_EQ(inOrder.readString(), QStringLiteral("T-100"));
    EXPECT_EQ(inOrder.readInt(), qint64(S::sell));
    // Values 7 to 15 are passed over, nine in all, which leaves the reader at value 16, the stop
    // loss, with the take profit at 17.
    for (int i = 7; i < 16; ++i)
        inOrder.skipValue();
    EXPECT_EQ(inOrder.readDouble(), 1.09);
    EXPECT_EQ(inOrder.readDouble(), 1.07);
    EXPECT_TRUE(inOrder.ok());
}

TEST_F(MessageHistoryRecordTest, ANullSymbolReadsAsEmpty)
{
    MessageHistoryModel record = fullRecord();
    record.symbol.reset();
    auto box = open();
    ASSERT_TRUE(box->put<MessageHistoryModelAdapter>(QStringLiteral("k"), record));
    const auto back = box->get<MessageHistoryModelAdapter>(QStringLiteral("k"));
    ASSERT_TRUE(back);
    // The symbol must be present and empty: an optional without a value would not equal a QString.
    EXPECT_EQ(back->symbol, QString());
}

// Records that are not what the form says: each fails alone, with a log line naming the value,
// and the box's list keeps the good ones.
TEST_F(MessageHistoryRecordTest, ABrokenRecordIsSkippedWithALogLine)
{
    // A case either replaces one value of the good record or cuts off its tail, and names the log
    // text expected for it.
    struct Case {
        const char *key;
        // With -1 no value is replaced, and the empty function beside it is never called.
        int index;  // the value replaced, or -1
        std::function<void(BoxWriter &)> value;
        // Must not exceed 20: a longer list would be filled up with empty functions, and calling
        // one throws.
        int keep = 20;  // values kept (truncation)
        // Only the part after the common prefix, and it may stop early: "value 2 of kind" leaves
        // the kind itself open.
        const char *logged;
    };
    // The counts are one past the last valid index. The log texts spell them out as 24 and 4, so
    // adding a side or a status means changing the text here too. Keeping 12 values leaves 0 to
    // 11, hence "value 12 missing".
    const Case cases[] = {
        {"side past the end", 6, [](BoxWriter &w) { w.writeInt(kHistoryOrderSideCount); }, 20, "value 6 index 24"},
        {"negative side", 6, [](BoxWriter &w) { w.writeInt(-1); }, 20, "value 6 index -1"},
        {"status past the end", 7, [](BoxWriter &w) { w.writeInt(kHistoryOrderStatusCount); }, 20, "value 7 index 4"},
        {"side as text", 6, [](BoxWriter &w) { w.writeString(QStringLiteral("buy")); }, 20, "value 6 not an integer"},
        {"null status", 7, [](BoxWriter &w) { w.writeNull(); }, 20, "value 7 not an integer"},
        {"lots as text", 2, [](BoxWriter &w) { w.writeString(QStringLiteral("1")); }, 20, "value 2 of kind"},
        {"ticket as number", 5, [](BoxWriter &w) { w.writeInt(5); }, 20, "value 5 of kind"},
        {"commission as text", 9, [](BoxWriter &w) { w.writeString(QStringLiteral("1")); }, 20,
         "value 9 not a number"},
        {"truncated", -1, {}, 12, "value 12 missing"},
        {"empty", -1, {}, 0, "value 0 missing"},
    };
    // Created before the first read, so that the lines of every skipped record are caught.
    testsupport::LogCapture log;
    std::vector<Box::StoredRecord> stored{raw(QStringLiteral("0 good"), goodValues())};
    for (const Case &c : cases) {
        auto values = goodValues();
        if (c.index >= 0)
            values[std::size_t(c.index)] = c.value;
        // Cutting comes after replacing, while the index still points into the full list of 20.
        values.resize(std::size_t(c.keep));
        stored.push_back(raw(QString::fromLatin1(c.key), values));
        // One at a time: the read answers none and says which value.
        BoxReader reader(stored.back().payload);
        // Read directly, without a box, so a failure here points to the adapter and not to the
        // storage.
        EXPECT_FALSE(MessageHistoryModelAdapter::read(reader)) << c.key;
        EXPECT_FALSE(reader.ok()) << c.key;
    }
    auto box = open();
    // Stored as raw payloads, so the broken records get into the box unchanged and are met only
    // when they are read.
    ASSERT_TRUE(box->putAllRaw(stored));
    const std::vector<MessageHistoryModel> kept = box->values<MessageHistoryModelAdapter>();
    // An ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().ticketNumber, QStringLiteral("T-1"));
    EXPECT_EQ(kept.front().side, S::buy);
    EXPECT_EQ(kept.front().status, HistoryOrderStatus::closed);
    // Taken after both the single reads and the read through the box. The check below asks whether
    // a line is present and not how often, as a broken record can be reported by each read.
    const QString text = log.loggedText();
    for (const Case &c : cases)
        EXPECT_TRUE(text.contains(QStringLiteral("MessageHistoryModelAdapter--read--skipped: ") + QLatin1String(c.logged)))
            << c.key;
}

TEST(HistoryOrderSideTest, FromTitleComparesNamesIgnoringCase)
{
    // The match is on the side's name, not its title: "wallet_value_commission" is a title and
    // gives all, as do an empty text and an unknown one.
    const std::pair<const char *, S> cases[] = {
        {"BUY", S::buy},
        {"sell", S::sell},
        {"all_actions", S::all},
        {"wallet_value_commission", S::all},
        {"commissionDaily", S::commissionDaily},
        {"SOCOMPENSATIONCREDIT", S::soCompensationCredit},
        {"", S::all},
        {"nonsense", S::all},
    };
    for (const auto &[text, side] : cases)
        EXPECT_EQ(historyOrderSideFromTitle(QString::fromLatin1(text)), side) << text;
}

TEST(HistoryOrderSideTest, BridgesTakeTheRegionsCommissionTitles)
{
    struct Case {
        S side;
        int serverKind;
        const char *region;
        const char *language;
        const char *title;
    };
    // The region's ending appears for "tw" with server kind 4 or 5, but not with kind 0. An empty
    // region leaves the commission title plain even with kind 4, and a side that is no commission,
    // such as buy, keeps its title under "tw".
    const Case cases[] = {
        {S::commissionDaily, 0, "tw", "zh_HK", "commission_daily"},
        {S::commissionDaily, 4, "tw", "zh_HK", "commission_daily_tw"},
        {S::commission, 5, "tw", "zh_HK", "wallet_value_commission_tw"},
        {S::commissionMonthly, 4, "", "en", "commission_monthly"},
        {S::buy, 4, "tw", "zh_HK", "buy"},
        {S::all, 0, "", "en", "all_actions"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(historyOrderSideTitle(c.side, c.serverKind, QString::fromLatin1(c.region),
                                        QString::fromLatin1(c.language)),
                  QString::fromLatin1(c.title))
            << c.title;
}

} // namespace
