#include <ravlen_mds/communication/client_journal.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/zelk/connection.h>
#include <ravlen_mds/zelk/message_codec.h>
#include <ravlen_mds/zelk/quote_record.h>

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <limits>

using namespace mds;

namespace {

class ClientJournalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        journal().clear();
    }
    static ClientJournal &journal() { return ClientJournal::instance(); }
    static void add(const QString &json, const QString &type = QStringLiteral("Q"), bool inbound = true,
                    QByteArray wire = {})
    {
        ClientJournal::Message m;
        m.inbound = inbound;
        m.type = type;
        m.bytes = wire.isEmpty() ? json.size() : wire.size();
        m.json = json;
        m.wire = std::move(wire);
        journal().message(m);
    }
    // A frame the journal takes as it is (no decoding), as an unknown binary message is.
    static void addRaw(QByteArray wire)
    {
        ClientJournal::Message m;
        m.inbound = true;
        m.type = QStringLiteral("Raw");
        m.bytes = wire.size();
        m.wire = std::move(wire);
        journal().message(m);
    }
    ManualClock clock;
};

// A server and a terminal speaking the binary protocol over the given symbols: a quote message
// encoded by the one and read back as a typed quote by the other.
struct TypedQuotes
{
    explicit TypedQuotes(const char *symbolList)
    {
        const Json symbols = Json::parse(symbolList);
        server.loadSymbols(symbols);
        terminal.loadSymbols(symbols);
    }
    // The message's wire frame and the record the terminal reads from it.
    std::pair<QByteArray, zelk::QuoteRecord> read(const Json &message)
    {
        std::pair<QByteArray, zelk::QuoteRecord> out;
        out.first = codec.encodeReply(server, message, std::nullopt);
        EXPECT_TRUE(codec.decodeQuote(terminal, out.first, {}, out.second));
        return out;
    }

    std::shared_ptr<const zelk::Spec> spec = zelk::Spec::ofVersion(1);
    zelk::MessageCodec codec{spec};
    zelk::Connection server{spec, "trader1"}, terminal{spec, "trader1"};
};

// A small repeatable generator for the randomised comparisons with the serializer.
struct XorShift {
    std::uint64_t state;
    std::uint64_t operator()()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

} // namespace

TEST_F(ClientJournalTest, KeepsTheNewestEntriesAndThePayloadsOfTheNewest500)
{
    const QString quote = QStringLiteral(R"({"MT":"Q","Q":{"s":"EURUSD","b":1.1}})");
    add(quote);
    const qint64 firstSeq = journal().entries().front().seq;
    for (int i = 1; i < 3001; ++i) {
        if (i == 2800)
            journal().event(JournalKind::note, QStringLiteral("between"));
        else
            add(quote);
    }
    const QList<JournalEntry> entries = journal().entries();
    ASSERT_EQ(entries.size(), 3000);
    EXPECT_EQ(entries.front().seq, firstSeq + 1);  // the first is gone, numbers run on
    EXPECT_EQ(entries.back().seq, firstSeq + 3000);

    int withPayload = 0;
    for (const JournalEntry &e : entries)
        withPayload += e.hasPayload() ? 1 : 0;
    EXPECT_EQ(withPayload, 500);
    // The stripped ones keep everything but their payload; the event is untouched.
    const JournalEntry &stripped = entries.front();
    EXPECT_EQ(stripped.type, "Q");
    EXPECT_EQ(stripped.bytes, quote.size());
    EXPECT_EQ(stripped.jsonBytes, quote.size());
    EXPECT_TRUE(stripped.json.isEmpty());
    EXPECT_FALSE(entries.back().json.isEmpty());
    const auto note = std::find_if(entries.begin(), entries.end(),
                                   [](const JournalEntry &e) { return e.kind == JournalKind::note; });
    ASSERT_NE(note, entries.end());
    EXPECT_EQ(note->detail, "between");
    // Payloads are the newest 500 message entries: 501 entries from the end (one event).
    EXPECT_FALSE(entries[entries.size() - 501].json.isEmpty());
    EXPECT_TRUE(entries[entries.size() - 502].json.isEmpty());
}

TEST_F(ClientJournalTest, CutsLongTextsButCountsThemWhole)
{
    const QString longText = QStringLiteral(R"({"MT":"SymList","x":")") + QString(9000, QLatin1Char('a')) +
                             QStringLiteral("\"}");
    add(longText, QStringLiteral("SymList"));
    const JournalEntry e = journal().entries().back();
    EXPECT_EQ(e.json.size(), 8003);
    EXPECT_TRUE(e.json.endsWith("..."));
    EXPECT_EQ(e.jsonBytes, longText.size());
    EXPECT_EQ(journal().jsonBytesIn, longText.size());

    const QByteArray frame(3000, '\x01');
    add(QStringLiteral(R"({"MT":"Q"})"), QStringLiteral("Q"), true, frame);
    const JournalEntry binary = journal().entries().back();
    EXPECT_EQ(binary.hex.size(), 4096 + 3);
    EXPECT_TRUE(binary.hex.startsWith("0101"));
    EXPECT_TRUE(binary.hex.endsWith("..."));
    EXPECT_EQ(binary.bytes, 3000);
}

TEST_F(ClientJournalTest, MasksEverySecretByStructure)
{
    struct Case {
        const char *name;
        QString json;
        QStringList hidden;  // texts that must not survive
        QStringList kept;    // texts that must survive
    };
    const QString rawLogin =
        QStringLiteral(R"({"MT":"Login","UserInfo":{"login":"u1","password":"p\"w1"},"Tok":"tok-1"})");
    const QString signedReq = QString::fromStdString(
        Json{{"MT", "SignedReq"}, {"signerId", "u1"}, {"rawReq", rawLogin.toStdString()}, {"signature", "sig"},
             {"password", "typed-pw"}, {"idCard", "A1"}, {"idCardPassword", "card-pw"}}
            .dump());
    const Case cases[] = {
        {"changePassword", QStringLiteral(R"({"MT":"ChgPwd","CurPwd":"old-secret","NewPwd":"new-secret","Tok":"t0k"})"),
         {"old-secret", "new-secret", "t0k"}, {"ChgPwd", "<masked>"}},
        {"transferAndSpaces", QStringLiteral(R"({"MT":"Wd","transfer_pwd" :  "tp-secret","n":1})"), {"tp-secret"},
         {"\"n\":1"}},
        {"escapedQuoteInPassword", QStringLiteral(R"({"MT":"Login","UserInfo":{"login":"u1","password":"a\"b-secret"}})"),
         {"b-secret"}, {"u1"}},
        {"numberPassword", QStringLiteral(R"({"MT":"X","password":123456789})"), {"123456789"}, {}},
        {"compactLogin", QStringLiteral(R"({"MT":"Login","txp":["zelk.1","gzip"],"u":["u7","pw-secret",9,0]})"),
         {"pw-secret"}, {"u7", "zelk.1"}},
        {"signedRequest", signedReq, {"w1", "tok-1", "typed-pw", "card-pw"}, {"u1", "sig", "A1"}},
        {"notJson", QStringLiteral(R"({"MT":"Login","password":"cut-secr)"), {"cut-secr"}, {"withheld"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        add(c.json, QStringLiteral("X"), false);
        const QString stored = journal().entries().back().json;
        for (const QString &secret : c.hidden)
            EXPECT_FALSE(stored.contains(secret)) << stored.toStdString();
        for (const QString &visible : c.kept)
            EXPECT_TRUE(stored.contains(visible)) << stored.toStdString();
    }
}

TEST_F(ClientJournalTest, QuotesSkipMaskingAndLoginFramesKeepNoBytes)
{
    const QString quote = QStringLiteral(R"({"MT":"Q","Q":{"s":"EURUSD","b":1.10}})");
    EXPECT_FALSE(ClientJournal::mayHoldSecret(quote));
    add(quote, QStringLiteral("Q"), true, quote.toUtf8());
    EXPECT_EQ(journal().entries().back().json, quote);  // byte for byte, not re-encoded
    EXPECT_FALSE(journal().entries().back().hex.isEmpty());

    const QString login = QStringLiteral(R"({"MT":"Login","Tok":"abc","UserInfo":{"password":"pw"}})");
    add(login, QStringLiteral("Login"), false, login.toUtf8());
    EXPECT_TRUE(journal().entries().back().hex.isEmpty());
    EXPECT_FALSE(journal().entries().back().json.contains("pw\""));
}

TEST_F(ClientJournalTest, LinesRoundTripsAndClear)
{
    journal().login = "u1";
    journal().host = "wss://h/ws";
    journal().protocol = "json";
    ClientJournal::Message out;
    out.type = "QReq";
    out.bytes = 57;
    out.counter = 12;
    journal().message(out);
    ClientJournal::Message in;
    in.inbound = true;
    in.bytes = 57;
    journal().message(in);
    const QList<JournalEntry> entries = journal().entries();
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d"));
    EXPECT_TRUE(time.match(entries[0].asLine()).hasMatch());
    EXPECT_EQ(entries[0].asLine().mid(12), " out QReq bytes=57 counter=12");
    EXPECT_EQ(entries[1].asLine().mid(12), " in  ? bytes=57");
    EXPECT_EQ(journal().inByType.at("?"), 1);

    EXPECT_EQ(journal().avgRttMs(), -1);
    journal().pinged(10);
    journal().pinged(5);
    journal().pinged(-3);
    EXPECT_EQ(journal().avgRttMs(), 8);
    EXPECT_EQ(journal().minRttMs, 5);
    EXPECT_EQ(journal().maxRttMs, 10);

    journal().clear();
    EXPECT_TRUE(journal().entries().isEmpty());
    EXPECT_EQ(journal().pings, 0);
    EXPECT_TRUE(journal().asText().startsWith("# client journal\n# login=u1 host=wss://h/ws protocol=json\n"));
    EXPECT_EQ(journal().snapshot()["avgRttMs"], -1);
}

// A binary session journals the decoded message and writes its text only when the page reads
// it: what the page shows, sizes and masking included, is what the text would have given.
TEST_F(ClientJournalTest, ADecodedMessageReadsAsItsText)
{
    struct Case {
        const char *name;
        const char *type;
        const char *json;
    };
    const Case cases[] = {
        {"quote", "Q", R"({"lastMsg":true,"Q":{"s":"EURUSD","b":1.08512,"a":1.08515,"t":"20241203-10:11:12.345"},"MT":"Q"})"},
        {"quoteOfASymbolNamingAMarker", "Q", R"({"Q":{"s":"TokyoLogin","b":1.5},"MT":"Q"})"},
        {"login", "Login", R"({"MT":"Login","Tok":"abc","UserInfo":{"login":"u1","password":"pw"}})"},
        {"passwordChange", "ChgPwd", R"({"MT":"ChgPwd","CurPwd":"old-secret","NewPwd":"new-secret"})"},
        {"nonAscii", "News", R"({"MT":"News","title":"Zürich 東京 😀"})"},
    };
    const QString longText = QStringLiteral(R"({"MT":"SymListReq","pad":")") + QString(9000, QLatin1Char('x'))
                             + QStringLiteral(R"("})");
    std::vector<std::pair<QString, Json>> all;
    for (const Case &c : cases)
        all.emplace_back(QString::fromLatin1(c.type), Json::parse(c.json));
    all.emplace_back(QStringLiteral("SymListReq"), Json::parse(longText.toStdString()));
    // Long lists, where only the start of the text is kept: a secret past the cut still withholds
    // the bytes; characters of two to four bytes fall on the cut; a text that is no UTF-8.
    const auto rows = [](int n, const Json &row) {
        Json list = Json::array();
        for (int i = 0; i < n; ++i)
            list.push_back(row);
        return list;
    };
    const Json symbol = {{"sym", "B1/USD"}, {"dec", 5}, {"eodBid", 1.08512}, {"secTypeName", "FX"}, {"method", "ADD"}};
    all.emplace_back(QStringLiteral("SymListReq"), Json{{"MT", "SymListReq"}, {"CfgSymAry", rows(3000, symbol)}});
    all.emplace_back(QStringLiteral("SymListReq"), Json{{"MT", "SymListReq"}, {"CfgSymAry", rows(3000, symbol)},
                                                        {"ReferenceMsg", {{"MT", "SymListReq"}, {"Tok", "abc"}}}});
    for (const char *wide : {"é", "東", "😀"}) {
        const Json text = std::string("x") + wide;
        for (int lead = 0; lead < 4; ++lead)
            all.emplace_back(QStringLiteral("News"),
                             Json{{"MT", "News"}, {"lead", std::string(std::size_t(lead), 'x')}, {"t", rows(4000, text)}});
    }
    all.emplace_back(QStringLiteral("News"), Json{{"MT", "News"}, {"t", std::string("bad \xff\xfe bytes")}});
    // Masking by structure: a request inside a message, readable or not; the compact login.
    all.emplace_back(QStringLiteral("Reject"),
                     Json{{"MT", "Reject"}, {"rawReq", R"({"MT":"ChgPwd","CurPwd":"old-secret"})"}});
    all.emplace_back(QStringLiteral("Reject"), Json{{"MT", "Reject"}, {"rawReq", "Tok=abc not json"}});
    all.emplace_back(QStringLiteral("Login"), Json{{"MT", "Login"}, {"u", {"u1", "pw", 3, "1.0"}}, {"txp", 1}});
    all.emplace_back(QStringLiteral("Login"), Json{{"MT", "Login"}, {"u", {"u1"}}});
    // Escapes that write a marker the text does not hold ("\u001a" + "ssword", "\r" + "awReq").
    all.emplace_back(QStringLiteral("News"), Json{{"MT", "News"}, {"t", "\x1assword"}});
    all.emplace_back(QStringLiteral("News"), Json{{"MT", "News"}, {"t", "\rawReq"}});
    // Nested past the reading cap: withheld when a marker asks for masking, kept as it is otherwise.
    for (const bool marked : {false, true}) {
        Json deep = Json::array();
        for (int i = 0; i < 300; ++i)
            deep = Json::array({std::move(deep)});
        all.emplace_back(QStringLiteral("Deep"), Json{{"MT", "Deep"}, {marked ? "Tok" : "t", "abc"}, {"d", deep}});
    }
    for (const auto &[type, message] : all) {
        SCOPED_TRACE(type.toStdString());
        const QString text = QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
        const QByteArray wire = text.toUtf8().left(3000);
        add(text, type, true, wire);
        const JournalEntry fromText = journal().entries().back();
        const qint64 countedBefore = journal().jsonBytesIn;

        ClientJournal::Message m;
        m.inbound = true;
        m.type = type;
        m.bytes = wire.size();
        m.wire = wire;
        m.decoded = std::make_shared<const Json>(message);
        m.raw = true;
        journal().message(m);
        const JournalEntry fromMessage = journal().entries().back();
        EXPECT_EQ(fromMessage.json, fromText.json);
        EXPECT_EQ(fromMessage.hex, fromText.hex);
        EXPECT_EQ(fromMessage.jsonBytes, fromText.jsonBytes);
        EXPECT_EQ(journal().jsonBytesIn - countedBefore, text.size());
        EXPECT_EQ(fromMessage.hasPayload(), fromText.hasPayload());
    }
    // The secrets stay masked, whichever way the message came.
    const QString login = journal().entries()[5].json;  // the decoded login
    EXPECT_TRUE(login.contains("<masked>"));
    EXPECT_FALSE(login.contains("pw\""));
    EXPECT_TRUE(journal().entries()[5].hex.isEmpty());
}

// The journal holds a decoded message until it is read, then keeps its text and lets go of it:
// what is read after the sender let go is the message's text, lengths counted whole, also for
// text the serializer replaces, and for a small message right after a large one.
TEST_F(ClientJournalTest, ADecodedMessageReadsAsItsTextAfterTheSenderLetGo)
{
    std::vector<Json> messages;
    messages.push_back(Json::parse(R"({"MT":"MD","MD":{"s":"EURUSD","b":[[1.08512,3.5],[1.0851,12]],"a":[[1.08515,-0.0]]}})"));
    messages.push_back({{"MT", "News"}, {"title", std::string("Z\xc3\xbcrich \xff\xfe bad bytes \xf0\x9f\x98\x80")}});
    messages.push_back({{"MT", "SymListReq"}, {"pad", std::string(100000, 'x')}});
    messages.push_back(Json::parse(R"({"MT":"Ack"})"));
    messages.push_back(Json::parse(R"([1,null,true,"a\"b",{"k":1e-7}])"));
    qint64 counted = 0;
    for (const Json &message : messages) {
        const QString text = QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
        auto decoded = std::make_shared<const Json>(message);
        ClientJournal::Message m;
        m.inbound = true;
        m.type = QStringLiteral("X");
        m.bytes = 7;
        m.decoded = decoded;
        m.raw = true;
        journal().message(m);
        m.decoded.reset();
        const std::weak_ptr<const Json> held = decoded;
        decoded.reset();
        counted += text.size();
        const QString shown = text.size() > ClientJournal::kMaxJsonChars
                                  ? text.left(ClientJournal::kMaxJsonChars) + QLatin1String("...")
                                  : text;
        for (int read = 0; read < 2; ++read) {
            const JournalEntry entry = journal().entries().back();
            EXPECT_EQ(entry.json, shown) << text.left(60).toStdString();
            EXPECT_EQ(entry.jsonBytes, text.size());
        }
        EXPECT_TRUE(held.expired());
        EXPECT_EQ(journal().jsonBytesIn, counted);
    }
    // Unread until all were journalled: each still reads as its own text.
    for (const Json &message : messages) {
        ClientJournal::Message m;
        m.inbound = true;
        m.type = QStringLiteral("X");
        m.decoded = std::make_shared<const Json>(message);
        journal().message(m);
    }
    const QList<JournalEntry> entries = journal().entries();
    ASSERT_EQ(entries.size(), qsizetype(2 * messages.size()));
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(entries[qsizetype(messages.size() + i)].json, entries[qsizetype(i)].json) << i;
}

// A decoded message's length is added up from its parts, never written: every kind of value
// must come to the length of the text the serializer writes for it.
TEST_F(ClientJournalTest, DecodedLengthsMatchTheWrittenText)
{
    std::vector<Json> values = {
        Json(), Json(true), Json(false), Json::object(), Json::array(), Json(0), Json(-1),
        Json(std::numeric_limits<std::int64_t>::min()), Json(std::numeric_limits<std::uint64_t>::max()),
        Json(0.0), Json(-0.0), Json(1e-7), Json(123456789.125), Json(1e300), Json(5e-324),
        Json(std::numeric_limits<double>::quiet_NaN()), Json(std::numeric_limits<double>::infinity()),
        Json(std::string("\x01\x1f\x7f\b\f\n\r\t\"\\/")), Json(std::string("Z\xc3\xbcrich \xf0\x9f\x98\x80 \xff")),
        Json::binary({1, 2, 3}),
        Json::parse(R"({"MD":{"a":[[1.5,2],[1.25,-3]],"b":[]},"MT":"MD","x":{"":[{}]}})"),
        Json{{"k\xc3\xa9y", {1, "two", nullptr}}},
    };
    for (const Json &value : values) {
        const QString text = QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
        EXPECT_EQ(ClientJournal::jsonLength(value), text.size()) << text.toStdString();
    }
}

// Only the newest 500 payloads are kept; one read in between renders nothing that a later
// message must strip again, and an unread payload past the cap is dropped unrendered.
TEST_F(ClientJournalTest, PayloadCapHoldsForDecodedMessages)
{
    const Json quote = Json::parse(R"({"MT":"Q","Q":{"s":"EURUSD","b":1.1}})");
    const auto send = [&] {
        ClientJournal::Message m;
        m.inbound = true;
        m.type = QStringLiteral("Q");
        m.bytes = 9;
        m.wire = QByteArray("\x0f\x01\x02\x03\x04\x05\x06\x07\x08", 9);
        m.decoded = std::make_shared<const Json>(quote);
        journal().message(m);
    };
    for (int i = 0; i < 300; ++i)
        send();
    EXPECT_TRUE(journal().entries().front().hasPayload());
    for (int i = 0; i < 400; ++i)
        send();
    const QList<JournalEntry> entries = journal().entries();
    ASSERT_EQ(entries.size(), 700);
    int withPayload = 0;
    for (const JournalEntry &e : entries)
        withPayload += e.hasPayload() ? 1 : 0;
    EXPECT_EQ(withPayload, 500);
    EXPECT_FALSE(entries[199].hasPayload());
    EXPECT_EQ(entries[200].json, QString::fromStdString(quote.dump()));
    EXPECT_EQ(entries[200].hex, "0f0102030405060708");
}

// A quote read without a JSON object is journalled as the message it stands for: the same
// text, hex and length as that message's text, however its fields are made up.
TEST_F(ClientJournalTest, TypedQuoteReadsBackAsItsMessage)
{
    TypedQuotes typed(R"([{"sym":"EURUSD","dec":5},{"sym":"JPY","dec":0}])");
    const char *const quotes[] = {
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08512,"a":1.08515,"t":"20241203-10:11:12.345","sTp":"1"},"close":1.08401,"high":1.08733,"low":1.08311,"open":1.08455,"lastMsg":true})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08514,"a":1.08515,"t":"20241203-10:11:12.346","sTp":"1"},"close":1.08401,"high":1.08733,"low":1.08311,"open":1.08455,"lastMsg":false})",
        R"({"MT":"Q","Q":{"s":"JPY","b":150,"a":null,"t":""},"high":151.25,"lastMsg":true})",
        R"({"MT":"Q","Q":{"s":"A\"B\\c\u0001","b":-0.5,"sTp":"1.50"},"close":0,"open":12345678901})",
        R"({"MT":"Q","Q":{"s":"Zürich","b":1e-7,"a":2.5e21}})",
        R"({"MT":"Q","Q":{}})",
        R"({"MT":"Q","Q.s":"EURUSD","Q.b":1.1})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":"1.2"},"extra":[1]})",
    };
    for (const char *text : quotes) {
        SCOPED_TRACE(text);
        const auto [wire, record] = typed.read(Json::parse(text));
        const Json decoded = record.toJson();
        const QString json = QString::fromStdString(decoded.dump(-1, ' ', false, Json::error_handler_t::replace));
        add(json, QStringLiteral("Q"), true, wire);
        const JournalEntry fromText = journal().entries().back();
        const qint64 countedBefore = journal().jsonBytesIn;
        const qint64 bytesBefore = journal().bytesIn;
        const qint64 quotesBefore = journal().inByType["Q"];
        // The second time from the lengths kept in the chain, and through the quote's own entry point.
        for (int again = 0; again < 2; ++again) {
            if (again == 0) {
                ClientJournal::Message m;
                m.inbound = true;
                m.type = QStringLiteral("Q");
                m.bytes = wire.size();
                m.wire = wire;
                m.quote = &record;
                m.raw = true;
                journal().message(m);
            } else {
                journal().quoteReceived(wire, record, clock.nowMs() - 3);  // the time the caller read
            }
            const JournalEntry fromQuote = journal().entries().back();
            EXPECT_EQ(fromQuote.timeMs, clock.nowMs() - 3 * again);
            EXPECT_EQ(fromQuote.json, fromText.json);
            EXPECT_EQ(fromQuote.hex, fromText.hex);
            EXPECT_EQ(fromQuote.jsonBytes, json.size());
            EXPECT_EQ(fromQuote.kind, JournalKind::received);
            EXPECT_EQ(fromQuote.type, QStringLiteral("Q"));
            EXPECT_EQ(fromQuote.bytes, wire.size());
            EXPECT_TRUE(fromQuote.raw);
        }
        EXPECT_EQ(journal().jsonBytesIn - countedBefore, 2 * json.size());
        EXPECT_EQ(journal().bytesIn - bytesBefore, 2 * wire.size());
        EXPECT_EQ(journal().inByType["Q"] - quotesBefore, 2);
    }
    EXPECT_EQ(journal().rawMsgs, 2 * qint64(std::size(quotes)));
}

// A payload place that kept a quote with fields beside the layout, then one without, reads back
// each as its own message, and the other way round.
TEST_F(ClientJournalTest, ReusedQuotePlacesKeepNothingOfTheQuoteBefore)
{
    TypedQuotes typed(R"([{"sym":"EURUSD","dec":5}])");
    const auto [extraWire, extra] = typed.read(Json::parse(R"({"MT":"Q","Q":{"s":"EURUSD","b":1.1},"extra":[1]})"));
    const auto [plainWire, plain] = typed.read(Json::parse(R"({"MT":"Q","Q":{"s":"EURUSD","b":1.2,"a":1.3}})"));
    ASSERT_FALSE(extra.plain());
    ASSERT_TRUE(plain.plain());
    const auto text = [](const zelk::QuoteRecord &r) {
        return QString::fromStdString(r.toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
    };
    for (const bool extraFirst : {true, false}) {
        for (int i = 0; i < 2 * ClientJournal::kMaxPayloads; ++i) {
            const bool useExtra = (i < ClientJournal::kMaxPayloads) == extraFirst;
            journal().quoteReceived(useExtra ? extraWire : plainWire, useExtra ? extra : plain, clock.nowMs());
        }
        const JournalEntry newest = journal().entries().back();
        EXPECT_EQ(newest.json, text(extraFirst ? plain : extra));
        EXPECT_EQ(newest.jsonBytes, text(extraFirst ? plain : extra).size());
    }
}

// A frame sent with its text is recorded through its own entry point as through a message.
TEST_F(ClientJournalTest, SentFrameRecordsAsItsMessage)
{
    const QString ack = QStringLiteral(R"({"MT":"Ack"})");
    const QByteArray wire("\x05\x00\x01", 3);
    ClientJournal::Message m;
    m.type = QStringLiteral("Ack");
    m.bytes = wire.size();
    m.wire = wire;
    m.json = ack;
    m.raw = true;
    journal().message(m);
    journal().frameSent(QStringLiteral("Ack"), wire, ack, clock.nowMs());
    const QList<JournalEntry> entries = journal().entries();
    ASSERT_EQ(entries.size(), 2);
    for (const JournalEntry &e : entries) {
        EXPECT_EQ(e.kind, JournalKind::sent);
        EXPECT_EQ(e.type, QStringLiteral("Ack"));
        EXPECT_EQ(e.bytes, 3);
        EXPECT_EQ(e.jsonBytes, ack.size());
        EXPECT_EQ(e.json, ack);
        EXPECT_EQ(e.hex, QStringLiteral("050001"));
        EXPECT_TRUE(e.raw);
    }
    EXPECT_EQ(journal().messagesOut, 2);
    EXPECT_EQ(journal().bytesOut, 6);
    EXPECT_EQ(journal().jsonBytesOut, 2 * ack.size());
    EXPECT_EQ(journal().outByType, (std::map<QString, qint64>{{"Ack", 2}}));
    EXPECT_EQ(journal().rawMsgs, 2);
}

// Quote after quote of one symbol, each counted from what its chain kept of the ones before:
// fields coming and going, turning null and back, a new source type, time and lastMsg changing,
// each quote counts as long as its own text.
TEST_F(ClientJournalTest, TypedQuoteLengthsFollowTheirSymbolsChain)
{
    TypedQuotes typed(R"([{"sym":"EURUSD","dec":5},{"sym":"GBPUSD","dec":5}])");
    const char *const quotes[] = {
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08512,"a":1.08515,"t":"20241203-10:11:12.345","sTp":"1"},"close":1.08401,"high":1.08733,"low":1.08311,"open":1.08455,"lastMsg":true})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08514,"a":1.08515,"t":"20241203-10:11:12.346","sTp":"1"},"close":1.08401,"high":1.08733,"low":1.08311,"open":1.08455,"lastMsg":false})",
        R"({"MT":"Q","Q":{"s":"GBPUSD","b":1.2,"a":1.21,"t":"20241203-10:11:12.346"}})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08514,"a":1.1,"t":"20241203-10:11:12.347","sTp":"12"},"close":1.08401,"high":1.08733,"low":1.08311,"open":1.08455,"lastMsg":false})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08514,"a":null,"t":"20241203-10:11:12.347","sTp":"12"},"close":1.08401,"high":1.08733,"low":1.08311,"open":1.08455,"lastMsg":true})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08515,"a":1.0852,"t":"","sTp":"12"},"close":1.08401,"high":1.08733,"low":1.08311,"open":1.08455,"lastMsg":true})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08516,"t":"20241203-10:11:12.348","sTp":"3"},"high":1.09,"lastMsg":null})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08516,"t":null,"sTp":"3"},"high":1.09,"low":1.0,"lastMsg":true})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08517,"t":null,"sTp":"3"},"high":1.09,"low":1.0,"lastMsg":false})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08517,"a":1.08519,"t":"20241203-10:11:12.349","sTp":"3"},"high":1.09,"low":1.0,"lastMsg":false})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08517,"a":1.08519,"t":"20241203-10:11:12.349","sTp":"3"},"high":1.09,"low":1.0,"lastMsg":false,"extra":{"k":"v"}})",
        R"({"MT":"Q","Q":{"s":"EURUSD","b":2,"a":1.08519,"t":"20241203-10:11:12.349","sTp":"3"},"high":1.09,"low":1.0,"lastMsg":false})",
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const char *text : quotes) {
            SCOPED_TRACE(text);
            const zelk::QuoteRecord record = typed.read(Json::parse(text)).second;
            const auto expected = qint64(record.toJson().dump(-1, ' ', false, Json::error_handler_t::replace).size());
            ASSERT_EQ(ClientJournal::jsonLength(record), expected);
            ASSERT_EQ(ClientJournal::jsonLength(record), expected) << "measured again";
        }
    }
}

// Numeric symbol names of one value ("5", "5.0") share a chain; each quote still counts as long
// as its own text, whichever of them the chain last counted.
TEST_F(ClientJournalTest, TypedQuoteLengthsHoldForSymbolsSharingAChain)
{
    TypedQuotes typed(R"([{"sym":"5","dec":2},{"sym":"5.0","dec":2},{"sym":"5.00","dec":2}])");
    const char *const quotes[] = {
        R"({"MT":"Q","Q":{"s":"5","b":1.25,"a":1.5}})",
        R"({"MT":"Q","Q":{"s":"5.0","b":1.25,"a":1.5}})",
        R"({"MT":"Q","Q":{"s":"5.00","b":1.5,"a":1.75}})",
        R"({"MT":"Q","Q":{"s":"5","b":1.5,"a":1.75}})",
        R"({"MT":"Q","Q":{"s":"5.00","b":1.25,"a":1.5}})",
    };
    for (const char *text : quotes) {
        SCOPED_TRACE(text);
        const zelk::QuoteRecord record = typed.read(Json::parse(text)).second;
        const auto expected = qint64(record.toJson().dump(-1, ' ', false, Json::error_handler_t::replace).size());
        ASSERT_EQ(ClientJournal::jsonLength(record), expected);
    }
}

// Prices are counted from lengths kept by value: thousands of different prices (more than are
// kept), each then seen again in another order, are each counted as long as their own text.
TEST_F(ClientJournalTest, TypedQuoteLengthsHoldAcrossManyPrices)
{
    TypedQuotes typed(R"([{"sym":"EURUSD","dec":5}])");
    std::vector<double> prices;
    for (int i = 0; i < 6000; ++i) {
        prices.push_back(1.08 + i * 0.00001);       // on the symbol's grid
        prices.push_back((1.08 + i * 0.00001) / 3);  // a full-length double
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < prices.size(); ++k) {
            const double bid = prices[pass == 0 ? k : (k * 7919) % prices.size()];
            const Json message = {{"MT", "Q"}, {"Q", {{"s", "EURUSD"}, {"b", bid}, {"a", bid * 1e6}}}};
            const zelk::QuoteRecord record = typed.read(message).second;
            const auto expected = qint64(record.toJson().dump(-1, ' ', false, Json::error_handler_t::replace).size());
            ASSERT_EQ(ClientJournal::jsonLength(record), expected) << "bid " << bid << " pass " << pass;
        }
    }
}

// A price read as ticks is measured from its ticks where that is certain and from its double
// otherwise: across decimals, magnitudes, signs, trailing zeros, the exponent form, prices right
// at a power of two and ticks that do not match the double, each counts as long as its text.
TEST_F(ClientJournalTest, TickedPriceLengthsMatchTheirText)
{
    using Q = zelk::QuoteRecord;
    std::vector<std::pair<std::int64_t, int>> cases;
    for (int decimals = 0; decimals <= 12; ++decimals) {
        for (const std::int64_t ticks : {std::int64_t(1), std::int64_t(-1), std::int64_t(5), std::int64_t(10),
                                         std::int64_t(100000), std::int64_t(108512), std::int64_t(-108512),
                                         std::int64_t(999999999), std::int64_t(1000000000), std::int64_t(2147483647),
                                         std::int64_t(-2147483647), std::int64_t(2147483648), std::int64_t(1) << 40})
            cases.emplace_back(ticks, decimals);
    }
    XorShift next{88172645463325252ULL};
    for (int i = 0; i < 200000; ++i) {
        const int decimals = int(next() % 11);
        const int width = 1 + int(next() % 10);
        std::int64_t ticks = std::int64_t(next() % 2147483647ULL);
        for (int d = width; d < 10; ++d)
            ticks /= 10;
        cases.emplace_back(next() % 4 == 0 ? -ticks : ticks, decimals);
    }
    const double pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    Q record;
    record.symbol = "EURUSD";
    record.presentMask = (1ull << Q::symbolField) | (1ull << Q::bidField) | (1ull << Q::askField) | (1ull << Q::nestedField);
    for (const auto &[ticks, decimals] : cases) {
        const double exact = double(ticks) / pow10[decimals];
        // The double as decoded, and its neighbours with the same ticks, which must not be taken for it.
        for (const double real : {exact, std::nextafter(exact, 1e300), std::nextafter(exact, -1e300), exact * 1.5}) {
            for (zelk::QuotePrice *price : {&record.values.prices[Q::bid], &record.values.prices[Q::ask]}) {
                price->isInteger = false;
                price->real = real;
                price->ticks = ticks;
                price->ticksDecimals = decimals;
                price->textLength = -1;
            }
            record.values.prices[Q::ask].real = -real;
            record.values.prices[Q::ask].ticks = -ticks;
            const auto expected = qint64(record.toJson().dump(-1, ' ', false, Json::error_handler_t::replace).size());
            ASSERT_EQ(ClientJournal::jsonLength(record), expected) << ticks << " at " << decimals << " as " << real;
        }
    }
    // Doubles nowhere near their ticks, up to where scaling them by the decimals overflows.
    for (const double real : {1e300, 1e303, 1.7e308, 3e9, 5e-300, 4.9e-324}) {
        for (const int decimals : {0, 5, 22}) {
            zelk::QuotePrice &bid = record.values.prices[Q::bid];
            bid = zelk::QuotePrice{false, 0, real, 5, decimals, -1};
            record.values.prices[Q::ask] = bid;
            const auto expected = qint64(record.toJson().dump(-1, ' ', false, Json::error_handler_t::replace).size());
            ASSERT_EQ(ClientJournal::jsonLength(record), expected) << real << " at " << decimals;
        }
    }
    // Powers of two, where the interval below is half as wide as the one above.
    for (int e = -40; e <= 40; ++e) {
        const double real = std::ldexp(1.0, e);
        for (int decimals = 0; decimals <= 12; ++decimals) {
            const double scaled = real * pow10[decimals];
            if (scaled != std::floor(scaled) || scaled >= 2147483648.0)
                continue;
            zelk::QuotePrice &bid = record.values.prices[Q::bid];
            bid = zelk::QuotePrice{false, 0, real, std::int64_t(scaled), decimals, -1};
            record.values.prices[Q::ask] = bid;
            const auto expected = qint64(record.toJson().dump(-1, ' ', false, Json::error_handler_t::replace).size());
            ASSERT_EQ(ClientJournal::jsonLength(record), expected) << real << " at " << decimals;
        }
    }
}

// The same against the serializer for every number of decimals up to where ticks stop being
// read (22), with the double read from the ticks' text as a decoder rounds it and its nearest
// neighbours, down to prices of a single tick at the most decimals.
TEST_F(ClientJournalTest, TickedPriceLengthsMatchTheirTextAtAnyDecimals)
{
    using Q = zelk::QuoteRecord;
    XorShift next{0x9e3779b97f4a7c15ULL};
    Q record;
    record.symbol = "EURUSD";
    record.presentMask = (1ull << Q::symbolField) | (1ull << Q::bidField) | (1ull << Q::nestedField);
    zelk::QuotePrice &bid = record.values.prices[Q::bid];
    for (int i = 0; i < 300000; ++i) {
        const int decimals = int(next() % 23);
        const int width = 1 + int(next() % 10);
        std::int64_t ticks = std::int64_t(next() % 2147483647ULL);
        for (int d = width; d < 10; ++d)
            ticks /= 10;
        if (ticks == 0)
            ticks = 1;
        if (next() % 4 == 0)
            ticks = -ticks;
        const double read = std::strtod((std::to_string(ticks) + "e-" + std::to_string(decimals)).c_str(), nullptr);
        for (const double real : {read, std::nextafter(read, 1e300), std::nextafter(read, -1e300)}) {
            bid = zelk::QuotePrice{false, 0, real, ticks, decimals, -1};
            const auto expected = qint64(record.toJson().dump(-1, ' ', false, Json::error_handler_t::replace).size());
            ASSERT_EQ(ClientJournal::jsonLength(record), expected) << ticks << " at " << decimals << " as " << real;
        }
    }
}

// The kept entries are the newest, oldest first, whatever number has come and gone before (the
// places of old entries are reused), also after a clear; each keeps its own text.
TEST_F(ClientJournalTest, NewestEntriesKeptInOrderAcrossManyTurnovers)
{
    int added = 0;
    const auto addUpTo = [&](int total) {
        for (; added < total; ++added) {
            if (added % 7 == 0)
                journal().event(JournalKind::note, QString::number(added));
            else
                add(QStringLiteral(R"({"MT":"Q","n":%1})").arg(added));
        }
    };
    const auto textOf = [](const JournalEntry &e) { return e.kind == JournalKind::note ? e.detail : e.json; };
    for (const int total : {2999, 3000, 3001, 6500, 9001, 9002}) {
        SCOPED_TRACE(total);
        addUpTo(total);
        const QList<JournalEntry> entries = journal().entries();
        ASSERT_EQ(entries.size(), std::min(total, 3000));
        int payloads = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const int n = total - int(entries.size()) + int(i);
            if (i > 0)
                EXPECT_EQ(entries[i].seq, entries[i - 1].seq + 1);
            if (n % 7 == 0)
                EXPECT_EQ(textOf(entries[i]), QString::number(n));
            else if (entries[i].hasPayload())
                EXPECT_EQ(textOf(entries[i]), QStringLiteral(R"({"MT":"Q","n":%1})").arg(n));
            payloads += entries[i].hasPayload() ? 1 : 0;
        }
        EXPECT_EQ(payloads, std::min(500, total - (total + 6) / 7));
        EXPECT_TRUE(entries.back().kind == JournalKind::note || entries.back().hasPayload());
    }
    journal().clear();
    added = 0;
    addUpTo(10);
    const QList<JournalEntry> entries = journal().entries();
    ASSERT_EQ(entries.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(textOf(entries[i]), i % 7 == 0 ? QString::number(i) : QStringLiteral(R"({"MT":"Q","n":%1})").arg(i));

    // Numbering goes on after a clear: the payloads kept are still those of the newest messages.
    addUpTo(1200);
    const QList<JournalEntry> after = journal().entries();
    ASSERT_EQ(after.size(), 1200);
    int newerMessages = 0;
    for (qsizetype i = after.size() - 1; i >= 0; --i) {
        if (i % 7 == 0)
            continue;
        ++newerMessages;
        EXPECT_EQ(after[i].hasPayload(), newerMessages <= 500) << i;
        if (after[i].hasPayload())
            EXPECT_EQ(after[i].json, QStringLiteral(R"({"MT":"Q","n":%1})").arg(i));
    }
}

// A full journal reuses its oldest places: a message taking an event's place, or an event a
// message's, keeps nothing of what was there; the per-type counts restart with the maps.
TEST_F(ClientJournalTest, ReusedPlacesAndTypeCountsCarryNothingOver)
{
    const auto addRound = [](bool eventsFirst) {
        for (int i = 0; i < ClientJournal::kMaxEntries; ++i) {
            if ((i % 2 == 0) == eventsFirst) {
                journal().event(JournalKind::failed, QStringLiteral("detail %1").arg(i));
            } else {
                ClientJournal::Message m;
                m.inbound = i % 3 != 0;
                m.type = i % 5 == 0 ? QStringLiteral("Ack") : QStringLiteral("Q");
                m.bytes = 40;
                m.counter = 7;
                m.json = QStringLiteral(R"({"MT":"Q"})");
                m.wire = QByteArray("\x01\x02", 2);
                m.raw = true;
                journal().message(m);
            }
        }
        (void)journal().entries();  // renders the newest payloads into the entries
    };
    addRound(true);
    addRound(false);
    const QList<JournalEntry> entries = journal().entries();
    ASSERT_EQ(entries.size(), ClientJournal::kMaxEntries);
    for (const JournalEntry &e : entries) {
        SCOPED_TRACE(e.seq);
        if (e.kind == JournalKind::failed) {
            EXPECT_TRUE(e.type.isEmpty());
            EXPECT_EQ(e.bytes, 0);
            EXPECT_EQ(e.counter, 0);
            EXPECT_EQ(e.jsonBytes, 0);
            EXPECT_FALSE(e.raw);
            EXPECT_FALSE(e.hasPayload());
        } else {
            EXPECT_TRUE(e.detail.isEmpty());
            EXPECT_EQ(e.counter, 7);
        }
    }

    qint64 in = 0, out = 0;
    for (const auto &[type, count] : journal().inByType)
        in += count;
    for (const auto &[type, count] : journal().outByType)
        out += count;
    const qint64 acks = journal().inByType["Ack"] + journal().outByType["Ack"];
    EXPECT_EQ(in, journal().messagesIn);
    EXPECT_EQ(out, journal().messagesOut);
    EXPECT_EQ(in + out, ClientJournal::kMaxEntries);
    EXPECT_EQ(acks, 600);  // every fifth message of both rounds

    for (const bool session : {true, false}) {
        if (session)
            journal().sessionStarted();
        else
            journal().clear();
        const std::vector<std::pair<QString, bool>> sent = {
            {"Q", true}, {"Ack", false}, {"Q", true}, {"News", true}, {"Q", true}};
        for (const auto &[type, inbound] : sent) {
            ClientJournal::Message m;
            m.inbound = inbound;
            m.type = type;
            journal().message(m);
        }
        EXPECT_EQ(journal().inByType, (std::map<QString, qint64>{{"News", 1}, {"Q", 3}}));
        EXPECT_EQ(journal().outByType, (std::map<QString, qint64>{{"Ack", 1}}));
    }
}

// The places of a full journal are reused for frames of every size, larger and smaller than the
// one before, read back now and then: each kept payload is exactly its own frame's bytes.
TEST_F(ClientJournalTest, FramesOfAnySizeReadBackAcrossReusedPlaces)
{
    const qsizetype sizes[] = {1, 40, 0, 63, 64, 65, 200, 255, 256, 257, 3000, 12, 2};
    const auto frameOf = [&](int n) {
        const qsizetype size = sizes[std::size_t(n) % std::size(sizes)];
        QByteArray frame(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            frame[i] = char((n * 31 + i) & 0xff);
        return frame;
    };
    const int total = 2 * ClientJournal::kMaxEntries + 123;
    for (int n = 0; n < total; ++n) {
        addRaw(frameOf(n));
        if (n % 777 == 0)
            (void)journal().entries();  // renders and empties the newest payloads' places
    }
    const QList<JournalEntry> entries = journal().entries();
    ASSERT_EQ(entries.size(), ClientJournal::kMaxEntries);
    int checked = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const int n = total - int(entries.size()) + int(i);
        const QByteArray frame = frameOf(n);
        SCOPED_TRACE(n);
        EXPECT_EQ(entries[i].bytes, frame.size());
        if (!entries[i].hex.isEmpty()) {
            EXPECT_EQ(entries[i].hex, ClientJournal::hexOf(frame));
            ++checked;
        }
    }
    EXPECT_GT(checked, 400);
}

// However the frames' sizes fall, and whether or not the journal is read in between, the
// payloads kept are the newest 500 frames' own bytes and none is overwritten by a newer one,
// also when entries without bytes come in between.
TEST_F(ClientJournalTest, CopiedFramesKeepTheirBytesAcrossTheBytesRingTurningOver)
{
    struct Case {
        const char *name;
        std::vector<qsizetype> sizes;
        int readEvery;  // 0: read only at the end
    };
    const Case cases[] = {
        {"largest copied", {256}, 0},
        {"around the copy limit", {256, 255, 257, 1}, 0},
        {"uneven, read now and then", {97, 256, 3, 180, 256, 64}, 331},
        {"tiny", {1}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        journal().clear();
        const auto frameOf = [&](int n) {
            const qsizetype size = c.sizes[std::size_t(n) % c.sizes.size()];
            QByteArray frame(size, Qt::Uninitialized);
            for (qsizetype i = 0; i < size; ++i)
                frame[i] = char((n * 131 + i * 7) & 0xff);
            return frame;
        };
        const int total = 1700;  // well past the ring of bytes for every size here
        for (int n = 0; n < total; ++n) {
            if (n % 50 == 7)
                journal().event(JournalKind::note, QStringLiteral("between"));
            addRaw(frameOf(n));
            if (c.readEvery > 0 && n % c.readEvery == 0)
                (void)journal().entries();
        }
        const QList<JournalEntry> entries = journal().entries();
        int seen = 0, withHex = 0;
        for (qsizetype i = entries.size() - 1; i >= 0 && seen < total; --i) {
            if (entries[i].kind != JournalKind::received)
                continue;
            const int n = total - 1 - seen++;
            SCOPED_TRACE(n);
            if (seen <= ClientJournal::kMaxPayloads) {
                EXPECT_EQ(entries[i].hex, ClientJournal::hexOf(frameOf(n)));
                ++withHex;
            } else {
                EXPECT_TRUE(entries[i].hex.isEmpty());
            }
        }
        EXPECT_EQ(withHex, ClientJournal::kMaxPayloads);
    }
}
