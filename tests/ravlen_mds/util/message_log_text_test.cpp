/*
 * Checks the text kept for logging a JSON message: its length must equal that of the compact dump,
 * and the text itself is kept only below a size limit. One helper dumps the whole message as the
 * reference, the other repeats a row to make long lists, and objects made from JSON and from ready
 * text are both tried.
 */
#include <gtest/gtest.h>

#include <ravlen_mds/util/message_log_text.h>

#include <cstdint>
#include <limits>
#include <string>

using mds::MessageLogText;

namespace {

QString wholeText(const Json &message)
{
    // The replace handler puts U+FFFD where UTF-8 is malformed; the default handler would throw.
    // QString counts UTF-16 units, so a four-byte emoji adds 2 to the expected length.
    return QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json rows(int count, const Json &row)
{
    // Starting from an array makes a count of 0 dump as [] and not as null.
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(row);
    return list;
}

} // namespace

// The length a long message is logged with is measured piece by piece; it must be the length of
// the text the message would be written as, whatever the text needs escaped or replaced.
TEST(MessageLogText, LengthIsThatOfTheCompactTextAndShortTextsAreWhole)
{
    const Json row = {{"sym", "EUR/USD"}, {"dec", 5}, {"bid", 1.08512}, {"big", 1.7976931348623157e308},
                      {"neg", -1},        {"on", true}, {"none", nullptr}, {"tiny", 5e-324},
                      {"u", std::uint64_t(18446744073709551615ull)}, {"min", std::numeric_limits<std::int64_t>::min()},
                      {"zero", 0}, {"minus", -10}, {"del", "\x7f"}, {"", ""}};
    // The malformed value ends in \xc3, which opens a two-byte sequence that never completes, so a
    // cut-off character is tried beside bytes that UTF-8 never uses.
    const Json unusual = {{"quote\"back\\slash", "tab\t line\n bell\x07"},
                          {"accents", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
                          {"outside", "\xf0\x9f\x98\x80 clef \xf0\x9d\x84\x9e"},
                          {"malformed", std::string("a\xff\xfe b \xc3", 7)},
                          {"control\x01key", std::string("nul \x00 inside", 14)},
                          {"nested", {{"empty", Json::array()}, {"obj", Json::object()}, {"list", {1, 2.5, "x"}}}}};
    const struct
    {
        const char *what;
        Json message;
    } cases[] = {
        {"a short message", {{"MT", "Calendar"}}},
        {"an empty object", Json::object()},
        {"a scalar", 42},
        {"a long list of plain rows", {{"MT", "SymListReq"}, {"CfgSymAry", rows(2000, row)}}},
        {"a long list of rows with escapes, non-ASCII and malformed UTF-8",
         {{"MT", "GetTickets"}, {"Login", "1001"}, {"TicketAry", rows(300, unusual)}}},
        {"lists within lists", {{"MT", "X"}, {"a", rows(40, rows(40, row))}, {"b", rows(0, row)}}},
        {"a list at the top", rows(500, unusual)},
        {"a key that needs escaping over a long value", {{"k\"\xf0\x9f\x98\x80", rows(300, row)}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = wholeText(c.message);
        const MessageLogText shown = MessageLogText::of(c.message);
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.length(), text.size());
        EXPECT_EQ(shown.isWhole(), text.size() < MessageLogText::kWholeTextBelow);
        if (shown.isWhole())
            EXPECT_EQ(shown.text(), text);
    }
}

TEST(MessageLogText, FromTextKeepsOnlyShortTexts)
{
    EXPECT_TRUE(MessageLogText::ofText(QString()).isNull());
    EXPECT_TRUE(MessageLogText().isNull());
    // The two lengths sit on either side of the limit: 599 is kept whole, while 600 loses its text
    // but still reports its length.
    const QString short599(599, QLatin1Char('x'));
    const QString long600(600, QLatin1Char('x'));
    EXPECT_EQ(MessageLogText::ofText(short599).text(), short599);
    EXPECT_FALSE(MessageLogText::ofText(long600).isWhole());
    EXPECT_EQ(MessageLogText::ofText(long600).length(), 600);
}
