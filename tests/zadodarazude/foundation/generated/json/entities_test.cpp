/*
 * Checks how two JSON records are read into entities and written back. Scalar values of various
 * kinds end up as text, missing and null ones stay empty, and writing follows a fixed key order
 * that the tests pin by index. The tests also separate bad input that only empties a field from
 * bad input that fails the whole record. Where jsonConvert() is used, a failed record comes back
 * as an empty optional, and one test captures the log line that goes with it.
 */
#include "foundation/generated/json/bo_users_entity.h"
#include "foundation/generated/json/settings_pre_entity.h"

#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

// Returns the keys in the order the object iterates them. The index checks rely on Json keeping
// insertion order; a sorted object would not put "rtsToken" first.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

TEST(BoUsersEntityTest, EmptyRecordWritesAllKeysAsNullInOrder)
{
    const auto entity = BoUsersEntity::fromJson(Json::object());
    ASSERT_TRUE(entity);
    EXPECT_EQ(*entity, BoUsersEntity{});
    const Json json = entity->toJson();
    // With 109 keys the indexes run from 0 to 108. The positions checked below are spot checks,
    // several of them on neighbouring keys, so a key inserted, dropped or moved before one of them
    // shifts it and fails the test.
    ASSERT_EQ(json.size(), 109u);
    for (const auto &[key, value] : json.items())
        EXPECT_TRUE(value.is_null()) << key;
    const auto keys = keysOf(json);
    EXPECT_EQ(keys.front(), "rtsToken");
    EXPECT_EQ(keys[36], "fx");
    EXPECT_EQ(keys[37], "fxinitmargin");
    EXPECT_EQ(keys[73], "country");
    EXPECT_EQ(keys[74], "invitationcode");
    EXPECT_EQ(keys[98], "stockAccountInfos");
    EXPECT_EQ(keys[99], "loginCryptoSubTypeRights");
    EXPECT_EQ(keys[103], "loginFutureSubTypeRights");
    EXPECT_EQ(keys.back(), "in_regulatory_report");
}

TEST(BoUsersEntityTest, ValuesBecomeTextsAndRoundTrip)
{
    // Mixes the kinds of value a field may arrive as. Texts are kept as they are ("0.50" keeps its
    // last zero), numbers and booleans are turned into text (7.0 gives "7.0"), and the unknown key
    // does not disturb the reading.
    const Json in = Json::parse(R"({
        "login": "1001", "maxdailydrawdown": 0.5, "tier2marginmultiplier": "0.50",
        "throttle_ms": 250, "enable": true, "id": 7.0, "unknown": "ignored",
        "stockAccountInfos": [{"account": "A1", "smaenabled": false}, 3],
        "loginCryptoSubTypeRights": [1, "x", null], "loginFutureSubTypeRights": []
    })");
    const auto e = BoUsersEntity::fromJson(in);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->login, "1001");
    EXPECT_EQ(e->maxdailydrawdown, "0.5");
    EXPECT_EQ(e->tier2marginmultiplier, "0.50");
    EXPECT_EQ(e->throttle_ms, "250");
    EXPECT_EQ(e->enable, "true");
    EXPECT_EQ(e->id, "7.0");
    ASSERT_TRUE(e->stockAccountInfos);
    // The stray 3 is not dropped: it becomes an entry with all fields empty, so the list keeps its
    // length and the positions of its elements.
    ASSERT_EQ(e->stockAccountInfos->size(), 2);
    EXPECT_EQ(e->stockAccountInfos->at(0).account, "A1");
    EXPECT_EQ(e->stockAccountInfos->at(0).smaenabled, "false");
    EXPECT_EQ(e->stockAccountInfos->at(1), BoUsersStockAccountInfos{});
    // This list is kept as raw JSON, with its mixed element types and the null intact.
    EXPECT_EQ(e->loginCryptoSubTypeRights, Json::parse(R"([1, "x", null])"));

    // The output is not the same JSON as the input, since 250 is now written as "250". What must
    // hold is that reading it again gives an equal entity.
    const Json out = e->toJson();
    EXPECT_EQ(out["throttle_ms"], "250");
    EXPECT_EQ(out["stockAccountInfos"][1], Json::parse(
        R"({"account":null,"countrycode":null,"initmargin":null,"maintmargin":null,"regtmargin":null,"smaenabled":null})"));
    EXPECT_EQ(BoUsersEntity::fromJson(out), e);
    EXPECT_EQ(e->stockAccountInfos->at(0).toString(),
              R"({"account":"A1","countrycode":null,"initmargin":null,"maintmargin":null,"regtmargin":null,"smaenabled":"false"})");
}

TEST(BoUsersEntityTest, ListKeyHoldingSomethingElseFailsTheRecord)
{
    // Each list key is tried alone, so every one of them must fail the record by itself and be
    // named in the error.
    for (const char *key : {"stockAccountInfos", "loginCryptoSubTypeRights", "loginFutureSubTypeRights"}) {
        Json in = Json::object();
        in[key] = "oops";
        QString error;
        EXPECT_EQ(BoUsersEntity::fromJson(in, &error), std::nullopt) << key;
        EXPECT_TRUE(error.contains(QLatin1String(key)));
    }
    QStringList lines;
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture the local
    // list and reaches it through this static pointer.
    static QStringList *sink = nullptr;
    sink = &lines;
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &m) { sink->append(m); });
    EXPECT_EQ(jsonConvert().convert<BoUsersEntity>(Json::parse(R"({"stockAccountInfos": 1})")),
              std::nullopt);
    // Put back before the ASSERT below, which may return early; otherwise the handler would go on
    // appending to a list that no longer exists.
    qInstallMessageHandler(previous);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("asT<BoUsersEntity> "));
}

TEST(SettingsPreEntityTest, ReadsEveryValueAsText)
{
    const auto e = SettingsPreEntity::fromJson(Json::parse(R"({
        "sound": 1, "night_mode": true, "language": "en_US", "number_days": 30, "skin": null
    })"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->sound, "1");
    EXPECT_EQ(e->night_mode, "true");
    EXPECT_EQ(e->language, "en_US");
    EXPECT_EQ(e->number_days, "30");
    EXPECT_EQ(e->skin, std::nullopt);
}

TEST(SettingsPreEntityTest, PaletteTakesTextsAndObjectsOnly)
{
    struct Case {
        const char *json;
        std::optional<QString> palette;
    };
    // An object is stored as its compact JSON text and a text as it is. A number, a list or null
    // leaves the palette empty, yet the record itself is still read, as the arrow on the result
    // requires.
    const Case cases[] = {
        {R"({"palette": {"dark": {"a": "#000000"}}})", QStringLiteral(R"({"dark":{"a":"#000000"}})")},
        {R"({"palette": "light"})", QStringLiteral("light")},
        {R"({"palette": 5})", std::nullopt},
        {R"({"palette": [1]})", std::nullopt},
        {R"({"palette": null})", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsPreEntity::fromJson(Json::parse(c.json))->palette, c.palette) << c.json;
}

TEST(SettingsPreEntityTest, ButtonsMapMustHoldTexts)
{
    const auto one = SettingsPreEntity::fromJson(Json::parse(R"({"expand_buy_sell_buttons": {"2": "1"}})"));
    ASSERT_TRUE(one && one->expand_buy_sell_buttons);
    EXPECT_EQ(*one->expand_buy_sell_buttons, (QMap<QString, QString>{{"2", "1"}}));
    // A plain text instead of a map only empties the field. A map with a value that is not text,
    // such as {"2": 1}, fails the whole record, both directly and through jsonConvert().
    const auto text = SettingsPreEntity::fromJson(Json::parse(R"({"expand_buy_sell_buttons": "1"})"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->expand_buy_sell_buttons, std::nullopt);
    EXPECT_EQ(SettingsPreEntity::fromJson(Json::parse(R"({"expand_buy_sell_buttons": {"2": 1}})")),
              std::nullopt);
    EXPECT_EQ(jsonConvert().convert<SettingsPreEntity>(
                  Json::parse(R"({"expand_buy_sell_buttons": {"2": 1}})")),
              std::nullopt);
}

TEST(SettingsPreEntityTest, WritesKeysInOrderAndRoundTrips)
{
    const Json empty = SettingsPreEntity{}.toJson();
    // Empty fields are written as null, but palette is left out when empty, so it is not among
    // these 26 keys.
    EXPECT_EQ(empty.size(), 26u);
    EXPECT_FALSE(empty.contains("palette"));
    for (const auto &[key, value] : empty.items())
        EXPECT_TRUE(value.is_null()) << key;
    const auto keys = keysOf(empty);
    EXPECT_EQ(keys.front(), "order_refresh");
    EXPECT_EQ(keys[11], "notification_settings");
    EXPECT_EQ(keys.back(), "showSummaryHeader");

    SettingsPreEntity full;
    full.order_refresh = "1";
    full.palette = R"({"dark":{}})";
    full.expand_buy_sell_buttons = QMap<QString, QString>{{"2", "1"}, {"5", "0"}};
    full.timeZone = "-240";
    const Json written = full.toJson();
    // A palette that is set takes index 11, where notification_settings stood in the empty record,
    // and pushes the later keys back by one.
    EXPECT_EQ(keysOf(written)[11], "palette");
    EXPECT_EQ(written["expand_buy_sell_buttons"], Json::parse(R"({"2": "1", "5": "0"})"));
    EXPECT_EQ(SettingsPreEntity::fromJson(written), full);
}

} // namespace
