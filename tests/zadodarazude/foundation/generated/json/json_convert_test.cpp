/*
 * Checks the converter that turns JSON values into a requested type: text, numbers, booleans,
 * dates, maps, registered entities and lists of them. A conversion that fails gives an empty
 * optional, and the tests also pin which failures write a debug line and which stay silent. To see
 * those lines, a test holds a DebugLines object that takes over Qt's message handler for its
 * scope. The last test fixes the order and names of the registry that entity lookups depend on.
 */
#include "foundation/generated/json/base/json_convert.h"
#include "foundation/generated/json/bo_users_entity.h"
#include "foundation/generated/json/security_2fa_check_entity.h"
#include "foundation/generated/json/security_2fa_enable_entity.h"

#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

// Captures Qt messages while it lives and puts the earlier handler back on destruction, also when
// an ASSERT leaves the test early. The list is shared by all instances, so two must not be alive
// at once: the second would clear the lines of the first.
class DebugLines
{
public:
    DebugLines()
    {
        // The list outlives each object, so lines left by an earlier test are removed before the
        // new handler starts to append.
        lines().clear();
        _previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            lines().append(m);
        });
    }
    ~DebugLines() { qInstallMessageHandler(_previous); }
    // The handler has to be a lambda without captures and so has no object to write to; a static
    // list gives it and the tests the same place.
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler _previous = nullptr;
};

// Stands for an entity type that never joined the registry.
struct UnregisteredEntity {
    static constexpr const char *kTypeName = "UnregisteredEntity";
    static std::optional<UnregisteredEntity> fromJson(const Json &, QString * = nullptr)
    {
        // Reading succeeds for any input, so an empty result in the tests can only come from the
        // missing registration, not from the JSON.
        return UnregisteredEntity{};
    }
    Json toJson() const { return Json::object(); }
};

TEST(JsonConvertTest, ToText)
{
    DebugLines debug;
    const auto &c = jsonConvert();
    EXPECT_EQ(c.convert<QString>(Json(12)), "12");
    EXPECT_EQ(c.convert<QString>(Json(1.5)), "1.5");
    EXPECT_EQ(c.convert<QString>(Json(1.0)), "1.0");
    // The exponent makes this a floating-point value, so it prints as "1000.0" and not "1000",
    // just as 1.0 above keeps its ".0".
    EXPECT_EQ(c.convert<QString>(Json::parse("1e3")), "1000.0");
    EXPECT_EQ(c.convert<QString>(Json(true)), "true");
    EXPECT_EQ(c.convert<QString>(Json("x")), "x");
    EXPECT_EQ(c.convert<QString>(Json::parse(R"({"a":[1]})")), R"({"a":[1]})");
    // Null counts as no value, not as a failure: the result is empty and no line is written.
    EXPECT_EQ(c.convert<QString>(Json()), std::nullopt);
    EXPECT_TRUE(DebugLines::lines().isEmpty());
}

TEST(JsonConvertTest, ToIntegerRealAndBoolean)
{
    DebugLines debug;
    const auto &c = jsonConvert();
    EXPECT_EQ(c.convert<qint64>(Json("12")), 12);
    EXPECT_EQ(c.convert<qint64>(Json(12.7)), 12);
    // Fractions are cut towards zero: 12.7 gives 12 and -3.9 gives -3, where rounding down would
    // give -4.
    EXPECT_EQ(c.convert<int>(Json(-3.9)), -3);
    EXPECT_EQ(c.convert<qint64>(Json("abc")), std::nullopt);
    EXPECT_TRUE(DebugLines::lines().isEmpty());  // no line for a text that is no integer
    EXPECT_EQ(c.convert<int>(Json(5000000000)), std::nullopt);  // never wrapped
    EXPECT_EQ(c.convert<qint64>(Json(5000000000)), 5000000000);
    // Starts the count afresh, so the size check below sees only lines from the conversions to
    // double.
    DebugLines::lines().clear();

    EXPECT_EQ(c.convert<double>(Json("2.5")), 2.5);
    EXPECT_EQ(c.convert<double>(Json(3)), 3.0);
    EXPECT_EQ(c.convert<double>(Json("abc")), std::nullopt);
    ASSERT_EQ(DebugLines::lines().size(), 1);
    EXPECT_TRUE(DebugLines::lines().first().startsWith("asT<double> "));

    struct BoolCase {
        Json value;
        bool expected;
    };
    // Only the texts "1" and "true", the number 1 and true itself count as true. Case matters, so
    // "TRUE" is false, and 2 is false although it is not zero. Unknown texts give false, not an
    // empty result.
    const BoolCase bools[] = {{Json("1"), true},  {Json("0"), false}, {Json("true"), true},
                              {Json("TRUE"), false}, {Json("yes"), false}, {Json(1), true},
                              {Json(2), false},   {Json(true), true}, {Json(false), false}};
    for (const auto &b : bools)
        EXPECT_EQ(c.convert<bool>(b.value), b.expected) << b.value.dump();
}

TEST(JsonConvertTest, ToDateTimeAndMap)
{
    DebugLines debug;
    const auto &c = jsonConvert();
    EXPECT_EQ(c.convert<QDateTime>(Json("2024-05-07T10:00:00Z")),
              QDateTime(QDate(2024, 5, 7), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(c.convert<QDateTime>(Json("soon")), std::nullopt);
    const Json object = Json::parse(R"({"k": 1})");
    EXPECT_EQ(c.convert<Json>(object), object);
    // A list is not a map, even when empty. This is the second failure of the test, so its line
    // comes after the one for "soon".
    EXPECT_EQ(c.convert<Json>(Json::array()), std::nullopt);
    ASSERT_EQ(DebugLines::lines().size(), 2);
    EXPECT_TRUE(DebugLines::lines().at(0).startsWith("asT<DateTime> "));
    EXPECT_TRUE(DebugLines::lines().at(1).startsWith("asT<Map<String, dynamic>> "));
}

TEST(JsonConvertTest, ToEntities)
{
    DebugLines debug;
    const auto &c = jsonConvert();
    // The JSON key is "Enabled" with a capital while the member is lower case; the lookup follows
    // the key.
    EXPECT_EQ(c.convert<Security2faEnableEntity>(Json::parse(R"({"Enabled": true})"))->enabled, "true");
    EXPECT_EQ(c.convert<Security2faEnableEntity>(Json::parse(R"({"Enabled": null})"))->enabled,
              std::nullopt);
    EXPECT_EQ(c.convert<Security2faCheckEntity>(Json::parse(R"({"Result": "true"})"))->result, "true");
    EXPECT_EQ(c.convert<Security2faEnableEntity>(Json::array()), std::nullopt);
    EXPECT_EQ(c.convert<UnregisteredEntity>(Json::object()), std::nullopt);
    // One line for the list given in place of an object and one for the type that is not
    // registered; the null field above wrote none.
    ASSERT_EQ(DebugLines::lines().size(), 2);
    EXPECT_TRUE(DebugLines::lines().at(0).startsWith("asT<Security2faEnableEntity> "));
    EXPECT_EQ(DebugLines::lines().at(1), "asT<UnregisteredEntity> UnregisteredEntity unimplemented");

    EXPECT_EQ(Security2faEnableEntityToJson({}), Json::parse(R"({"Enabled": null})"));
}

TEST(JsonConvertTest, ListsOfRegisteredEntities)
{
    DebugLines debug;
    const auto &c = jsonConvert();
    // Elements are converted one by one: the number 7 becomes the text "7", and the 3, which is no
    // object, becomes an empty entry without a debug line.
    const auto list = c.fromJsonAsT<QList<BoUsersStockAccountInfos>>(
        Json::parse(R"([{"account": "A1"}, {"account": 7}, 3])"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->at(0).account, "A1");
    EXPECT_EQ(list->at(1).account, "7");
    EXPECT_EQ(list->at(2), BoUsersStockAccountInfos{});
    EXPECT_TRUE(DebugLines::lines().isEmpty());

    // The element itself would be readable, but with an unregistered element type the whole list
    // is refused and one line is written.
    EXPECT_EQ(c.fromJsonAsT<QList<UnregisteredEntity>>(Json::parse("[{}]")), std::nullopt);
    ASSERT_EQ(DebugLines::lines().size(), 1);
    EXPECT_TRUE(DebugLines::lines().first().endsWith(" not found"));

    // not a list: plain conversion
    EXPECT_EQ(c.fromJsonAsT<QString>(Json(5)), "5");
}

TEST(JsonConvertTest, RegistryOrder)
{
    QStringList names;
    // Starting from 0 requires the first position to be at least 1. The strict comparison then
    // rejects duplicates and steps backwards but allows gaps.
    int last = 0;
    for (const auto &entry : jsonConvert().convertFuncMap()) {
        EXPECT_GT(entry.position, last);
        last = entry.position;
        names.append(entry.typeName);
    }
    EXPECT_EQ(names, QStringList({"KycBankInfoSaveEntity",     "KycContactInfoSaveEntity", "KycAddressEntity",
                                  "KycImageHistoryDataEntity", "KycImageHistoryEntity",    "KycPersonalCertTypeEntity",
                                  "KycPersonalCertTypePhotos", "KycPersonalInfoSaveEntity", "RiskQuestionEntity",
                                  "RiskQuestionAnswers",       "UploadImgEntity",          "Security2faCheckEntity",
                                  "Security2faEnableEntity",   "SettingsPreEntity",        "CountryAndRegionsEntity",
                                  "SignInPinCodeEntity",       "SignUpReqEntity",          "BoUsersEntity",
                                  "BoUsersStockAccountInfos"}));
    const auto *entry = jsonConvert().find("Security2faCheckEntity");
    ASSERT_NE(entry, nullptr);
    // The registry hides the entity type behind std::any, so the cast must name exactly the
    // registered type; any other would throw.
    const std::any made = entry->convert(Json::parse(R"({"Result": 1})"));
    EXPECT_EQ(std::any_cast<Security2faCheckEntity>(made).result, "1");
}

} // namespace
