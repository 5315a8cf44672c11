/*
 * Pins down how announcement data is read, checked and written, from the host text to the key
 * under which a confirmation is kept. Two table-driven suites feed one input per row to the host
 * normaliser and to the single-announcement reader, and compare either the result or the exact
 * error text. The plain tests build on the same entry() helper: a record is read and written back,
 * a list is accepted or refused, and a read announcement is combined with a session into an event
 * or a key. JSON output is compared as dumped text, so the order of the keys counts as well as
 * their values.
 */
#include "business/announcements/announcement_content.h"
#include "business/announcements/announcement_models.h"
#include "business/announcements/announcement_repository.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

struct HostCase {
    // Becomes part of the test's name through the lambda at the end of the suite, so it has to be
    // unique within the table and made of letters and digits, which is what googletest accepts
    // there.
    const char *name;
    const char *input;
    // The meaning of null is the reverse of the one in ReadCase, where a null error marks an
    // accepted row.
    const char *normalized;  // nullptr: rejected
};

class AnnouncementHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(AnnouncementHostTest, NormalisesOrRejects)
{
    const HostCase &c = GetParam();
    if (c.normalized) {
        EXPECT_EQ(normalizeAnnouncementHost(QString::fromUtf8(c.input)), QString::fromUtf8(c.normalized));
        return;
    }
    try {
        normalizeAnnouncementHost(QString::fromUtf8(c.input));
        // FAIL() records the failure and returns from the test without throwing, so an input that
        // was wrongly accepted does not end up in the catch below.
        FAIL() << "accepted " << c.input;
    } catch (const AnnouncementFormatError &error) {
        EXPECT_STREQ(error.what(), "Invalid announcement host");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Announcements, AnnouncementHostTest,
    ::testing::Values(HostCase{"bare", "bo.example.com", "bo.example.com"},
                      HostCase{"capitalsAndBlanks", "  BO.Example.COM \t", "bo.example.com"},
                      HostCase{"schemeAndSlash", "https://BO.example.com/", "bo.example.com"},
                      HostCase{"defaultPort", "bo.example.com:443", "bo.example.com"},
                      HostCase{"everythingAtOnce", " HTTPS://Bo.Example.com:443/ ", "bo.example.com"},
                      HostCase{"otherPortKept", "bo.example.com:8443", "bo.example.com:8443"},
                      HostCase{"ipv6Bracketed", "[2001:DB8::1]", "[2001:db8::1]"},
                      HostCase{"ipv6WithPort", "https://[2001:db8::1]:9443", "[2001:db8::1]:9443"},
                      HostCase{"plainHttp", "http://bo.example.com", nullptr},
                      HostCase{"path", "bo.example.com/BOAPI", nullptr},
                      HostCase{"query", "bo.example.com/?a=1", nullptr},
                      HostCase{"fragment", "bo.example.com#top", nullptr},
                      HostCase{"userInfo", "https://admin@bo.example.com", nullptr},
                      HostCase{"empty", "   ", nullptr},
                      HostCase{"notAnAddress", "bo example com", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Builds one announcement as the server would send it. The id is a Json rather than a string so
// that rows can pass a number, a string or null for it.
Json entry(const char *type, Json id, const char *versionNo, const char *content, bool enabled = true)
{
    return Json{{"type", type}, {"enabled", enabled}, {"announcementVersionId", std::move(id)},
                {"versionNo", versionNo}, {"content", content}};
}

struct ReadCase {
    const char *name;
    Json json;
    // Compared with the exception's text word for word, so rewording a message in the reader
    // breaks these rows.
    const char *error;  // nullptr: accepted
};

class AnnouncementReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(AnnouncementReadTest, ReadsOrRejectsWithTheReason)
{
    const ReadCase &c = GetParam();
    if (!c.error) {
        // The dumped JSON is added to the failure message, as the row's name alone does not show
        // what was read.
        EXPECT_NO_THROW(J7Announcement::fromJson(c.json)) << c.json.dump();
        return;
    }
    try {
        J7Announcement::fromJson(c.json);
        FAIL() << "accepted " << c.json.dump();
    } catch (const AnnouncementFormatError &error) {
        EXPECT_STREQ(error.what(), c.error);
    }
}

// One message serves for a bad id, empty content and an empty version number of an enabled
// announcement.
constexpr const char *kInvalid = "Enabled announcement has invalid content/version";

// The rows come in groups. An enabled entry needs an id of digits without a leading zero, which
// also rules out "0", and needs content and a version number. The same flaws pass in a disabled
// entry. Wrong JSON types are refused even when disabled, as with versionNo 3 or missing content.
// The row without a type also lacks an id and a version, yet expects the type message, so the type
// has to be reported ahead of those.
INSTANTIATE_TEST_SUITE_P(
    Announcements, AnnouncementReadTest,
    ::testing::Values(
        ReadCase{"numericId", entry("POST_LOGIN_NO_LOG", 42, "1.0", "<p>x</p>"), nullptr},
        ReadCase{"zeroId", entry("POST_LOGIN_NO_LOG", "0", "1.0", "x"), kInvalid},
        ReadCase{"leadingZero", entry("POST_LOGIN_NO_LOG", "012", "1.0", "x"), kInvalid},
        ReadCase{"letterInId", entry("POST_LOGIN_NO_LOG", "12a", "1.0", "x"), kInvalid},
        ReadCase{"missingId", entry("POST_LOGIN_NO_LOG", nullptr, "1.0", "x"), kInvalid},
        ReadCase{"emptyContent", entry("POST_LOGIN_NO_LOG", "5", "1.0", ""), kInvalid},
        ReadCase{"emptyVersionNo", entry("POST_LOGIN_NO_LOG", "5", "", "x"), kInvalid},
        ReadCase{"disabledZeroId", entry("POST_LOGIN_NO_LOG", "0", "", "", false), nullptr},
        ReadCase{"disabledLetters", entry("POST_LOGIN_NO_LOG", "12a", "1.0", "", false), nullptr},
        ReadCase{"unknownType", entry("SOMETIMES", "5", "1.0", "x"), "Unknown announcement type"},
        ReadCase{"missingType", Json{{"enabled", true}, {"content", "x"}}, "Unknown announcement type"},
        ReadCase{"enabledNotBool", Json{{"type", "PRE_LOGIN_NO_LOG"}, {"enabled", "true"}, {"content", "x"}},
                 "Malformed announcement"},
        ReadCase{"contentMissing", Json{{"type", "PRE_LOGIN_NO_LOG"}, {"enabled", false}}, "Malformed announcement"},
        ReadCase{"versionNoNumber",
                 Json{{"type", "PRE_LOGIN_NO_LOG"}, {"enabled", false}, {"versionNo", 3}, {"content", ""}},
                 "Malformed announcement"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AnnouncementRecord, ReadsNumbersAsDigitsAndTimesAsUtcAndWritesInOrder)
{
    // The id is 2^53 + 1, which a double cannot hold: read through one it would come out as
    // 9007199254740992. The digits expected below therefore show that it stays an integer on its
    // way to text.
    Json json = entry("POST_LOGIN_WITH_LOG", 9007199254740993LL, "2.1", "<b>Terms</b>");
    // 18:30 at two hours ahead of UTC is 16:30 UTC, the time expected in both checks below.
    // ISODate prints it without milliseconds, while toJson writes ".000Z".
    json["publishedAtUtc"] = "2026-12-14T18:30:00+02:00";
    const J7Announcement read = J7Announcement::fromJson(json);
    EXPECT_EQ(read.announcementVersionId, QStringLiteral("9007199254740993"));
    ASSERT_TRUE(read.publishedAtUtc);
    EXPECT_EQ(read.publishedAtUtc->toString(Qt::ISODate), QStringLiteral("2026-12-14T16:30:00Z"));
    EXPECT_EQ(read.confirmationEventId(), QStringLiteral("j7:confirmed:v1:9007199254740993"));
    EXPECT_EQ(read.toJson().dump(),
              R"({"type":"POST_LOGIN_WITH_LOG","enabled":true,"announcementVersionId":"9007199254740993",)"
              R"("versionNo":"2.1","content":"<b>Terms</b>","publishedAtUtc":"2026-12-14T16:30:00.000Z"})");
    // An unreadable time is no time, not a rejection.
    json["publishedAtUtc"] = "yesterday";
    EXPECT_FALSE(J7Announcement::fromJson(json).publishedAtUtc);
}

TEST(AnnouncementList, OneBadEntryOrARepeatedTypeRejectsTheWholeList)
{
    const Json good = Json::array({entry("POST_LOGIN_NO_LOG", "1", "a", "x"), entry("PRE_LOGIN_NO_LOG", "2", "b", "y")});
    const QList<J7Announcement> list = J7AnnouncementSnapshot::parseList(good);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].type, J7AnnouncementType::postLoginNoLog);  // the server's order is kept

    // The second row is a string whose text looks like a list, which is still not a list. In the
    // last row the repeated type is refused although its second entry is disabled.
    const struct {
        Json data;
        const char *error;
    } bad[] = {
        {Json::object(), "Announcement snapshot must be a list"},
        {Json("[]"), "Announcement snapshot must be a list"},
        {Json::array({entry("PRE_LOGIN_NO_LOG", "1", "a", "x"), 7}), "Invalid announcement entry"},
        {Json::array({entry("PRE_LOGIN_NO_LOG", "1", "a", "x"), entry("PRE_LOGIN_NO_LOG", "2", "b", "y", false)}),
         "Duplicate announcement type"},
    };
    for (const auto &c : bad) {
        try {
            J7AnnouncementSnapshot::parseList(c.data);
            // ADD_FAILURE lets the loop go on to the next row, where FAIL would end the test at
            // the first wrongly accepted list.
            ADD_FAILURE() << "accepted " << c.data.dump();
        } catch (const AnnouncementFormatError &error) {
            EXPECT_STREQ(error.what(), c.error) << c.data.dump();
        }
    }
}

TEST(AnnouncementList, ContentTheDialogCannotShowIsLeftOutAndTheRestKept)
{
    // One character over the length limit. The loop below likewise runs once more than
    // kMaxNesting, so the tags are one level too deep, and both inputs sit just past their limit.
    const std::string oversize(std::size_t(AnnouncementContent::kMaxContentLength) + 1, 'a');
    std::string deep;
    for (int i = 0; i <= AnnouncementContent::kMaxNesting; ++i)
        deep += "<b>";
    const struct {
        const char *name;
        std::string content;
    } refused[] = {{"oversize", oversize}, {"tooDeep", deep + "x"}};
    for (const auto &c : refused) {
        Json notice = entry("POST_LOGIN_WITH_LOG", "7", "1", "");
        notice["content"] = c.content;
        // The refused notice stands between two good entries, so the ids "1" and "2" checked below
        // prove that reading goes on after it and that the order is kept.
        const Json data = Json::array({entry("PRE_LOGIN_NO_LOG", "1", "a", "<p>kept</p>"), notice,
                                       entry("POST_LOGIN_NO_LOG", "2", "b", "also kept")});
        const QList<J7Announcement> list = J7AnnouncementSnapshot::parseList(data);
        ASSERT_EQ(list.size(), 2) << c.name;
        EXPECT_EQ(list[0].announcementVersionId, QStringLiteral("1")) << c.name;
        EXPECT_EQ(list[1].announcementVersionId, QStringLiteral("2")) << c.name;

        // A refused entry still counts for the one-per-type rule.
        const Json twice = Json::array({notice, entry("POST_LOGIN_WITH_LOG", "8", "1", "x")});
        EXPECT_THROW(J7AnnouncementSnapshot::parseList(twice), AnnouncementFormatError) << c.name;
    }
}

TEST(AnnouncementEvent, CarriesTheVersionAndTheSessionIdsInOrder)
{
    const J7Announcement notice = J7Announcement::fromJson(entry("POST_LOGIN_WITH_LOG", "31", "3.0", "x"));
    // The first three values do not appear in the expected text. The last three come out as
    // sessionId, appVersion and deviceId.
    const J7AnnouncementSession session{"1001", "bo.example.com", "bo.example.com:8443", "sid", "4.2.0", "dev"};
    const J7AnnouncementEvent event{notice, "CONFIRMED", notice.confirmationEventId()};
    EXPECT_EQ(event.toJson(session).dump(),
              R"({"announcementVersionId":"31","versionNo":"3.0","eventType":"CONFIRMED",)"
              R"("clientEventId":"j7:confirmed:v1:31","sessionId":"sid","appVersion":"4.2.0","deviceId":"dev"})");
}

TEST(AnnouncementConfirmationKey, CoversEveryAccountOfTheHostButNotANewVersion)
{
    const J7Announcement first = J7Announcement::fromJson(entry("POST_LOGIN_NO_LOG", "7", "1.0", "x"));
    J7AnnouncementSession alice{"alice", "bo.example.com", "", "", "", ""};
    // Differs from alice in account, device and the spelling of the host. "BO.example.com:443"
    // normalises to "bo.example.com", so the key must come out the same.
    J7AnnouncementSession bob{"bob", "BO.example.com:443", "", "", "", "other device"};
    const QString key = AnnouncementRepository::confirmationKey(alice, first);
    // The exact text that is hashed: a JSON list without blanks, holding the normalised host, the
    // type, the id and the version number. A change to its order or spacing gives other keys, and
    // confirmations stored under the old ones would no longer be found.
    const QByteArray text = R"(["bo.example.com","POST_LOGIN_NO_LOG","7","1.0"])";
    EXPECT_EQ(key, QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(AnnouncementRepository::confirmationKey(bob, first), key);

    J7Announcement newVersion = first;
    // The id stays "7", so the version number has to change the key by itself. The copy below does
    // the same for the type.
    newVersion.versionNo = QStringLiteral("1.1");
    EXPECT_NE(AnnouncementRepository::confirmationKey(alice, newVersion), key);
    J7Announcement otherHostKind = first;
    otherHostKind.type = J7AnnouncementType::preLoginNoLog;
    EXPECT_NE(AnnouncementRepository::confirmationKey(alice, otherHostKind), key);
}

}  // namespace
