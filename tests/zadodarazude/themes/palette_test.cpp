/*
 * Checks how colour overrides travel from JSON to a theme. hexToColor reads single colours,
 * PaletteOverrides gathers them by token for the light and dark sides, and the decode functions
 * sort such palettes by skin and platform. applyOverrides then lays them over a theme from
 * SkinCatalog, admitting just the keys listed by editableTokens, and the import preview lists its
 * rows in the order of that same list. Bad input is dropped piece by piece instead of failing the
 * whole import.
 */
#include <themes/editable_tokens.h>
#include <themes/palette.h>
#include <themes/skin.h>

#include <gtest/gtest.h>

namespace {

Json parse(const char *text)
{
    return Json::parse(text);
}

TEST(HexToColor, AcceptsSixOrEightDigitsWithOptionalHashAndBlanks)
{
    struct Case { const char *name; Json value; OptArgb expected; };
    // Six digits get the alpha FF; eight are read as alpha, red, green, blue. The rejected rows
    // guard against lax parsing: "#GG1DA2BB" has a valid length but bad digits, "##1DA2BB" still
    // has a hash after one is removed, and "+1DA2BBFF" is a sign before eight valid digits, which
    // common number parsers would accept.
    const Case cases[] = {
        {"lower six with hash", "#1da2bb", 0xFF1DA2BB},
        {"upper six bare", "1DA2BB", 0xFF1DA2BB},
        {"eight with blanks", "  #FF1DA2BB ", 0xFF1DA2BB},
        {"lower eight", "ff1da2bb", 0xFF1DA2BB},
        {"alpha kept", "#0A1DA2BB", 0x0A1DA2BB},
        {"three digits", "#FFF", std::nullopt},
        {"seven digits", "#1DA2BBF", std::nullopt},
        {"number value", 0xFF1DA2BB, std::nullopt},
        {"not hex", "#GG1DA2BB", std::nullopt},
        {"two hashes", "##1DA2BB", std::nullopt},
        {"sign", "+1DA2BBFF", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hexToColor(c.value), c.expected) << c.name;
}

TEST(PaletteOverrides, ToJsonWritesOnlyNonEmptySidesInEightUpperCaseDigits)
{
    // withToken returns a changed copy, so its result must be kept; calling it for its effect
    // alone does nothing.
    const PaletteOverrides one = PaletteOverrides().withToken("brandPrimary", 0xFF1DA2BB, Brightness::light);
    EXPECT_EQ(one.toJson().dump(), R"({"light":{"brandPrimary":"#FF1DA2BB"}})");
    const PaletteOverrides alpha = PaletteOverrides().withToken("error", 0x0A123456, Brightness::dark);
    EXPECT_EQ(alpha.toJson().dump(), R"({"dark":{"error":"#0A123456"}})");
    EXPECT_EQ(PaletteOverrides().toJson().dump(), "{}");
    // Values, not references: the copy changed, the original did not.
    const PaletteOverrides removed = one.withoutToken("brandPrimary", Brightness::light);
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_FALSE(one.isEmpty());
    EXPECT_TRUE(one.clearedFor(Brightness::light).isEmpty());
}

TEST(PaletteOverrides, FromJsonDropsBadEntriesOneByOneAndKeepsUnknownKeys)
{
    // Damage stays local: the unusable dark side becomes empty while the light side is still read,
    // and there "bad" and "num" are dropped without touching their neighbours. An unknown key with
    // a valid colour is kept, so it is not lost when the palette is held and written again.
    const PaletteOverrides p = PaletteOverrides::fromJson(parse(
        R"({"light": {"priceUp": "#00FF00", "bad": "#XYZ", "num": 5, "someFutureToken": "#112233"},
            "dark": "not a map"})"));
    EXPECT_EQ(p.lightTokens.size(), 2);
    EXPECT_EQ(*p.lightTokens.find("priceUp"), 0xFF00FF00u);
    EXPECT_TRUE(p.lightTokens.contains("someFutureToken"));
    EXPECT_TRUE(p.darkTokens.isEmpty());
    // applyOverrides ignores keys that name no editable token, even theme fields.
    TokenMap map;
    // Three kinds of key: one unknown to the theme, one that is a theme field but not editable,
    // and one editable. Just the last may change the result.
    map.set("someFutureToken", 0xFF112233);
    map.set("disabledText", 0xFF112233);
    map.set("priceUp", 0xFF00FF00);
    const RavlenTheme &base = SkinCatalog::family(SkinNames::ravlen).light;
    const RavlenTheme applied = applyOverrides(base, map);
    EXPECT_EQ(applied[ThemeColor::priceUp], 0xFF00FF00u);
    EXPECT_EQ(applied[ThemeColor::disabledText], base[ThemeColor::disabledText]);
}

TEST(PaletteForms, NestedSkinKeyedAndOlderFormsDecode)
{
    struct Case { const char *name; const char *text; const char *encoded; };
    // Each text is decoded and encoded again, and encoded is the normal form expected. Skin ids at
    // the top go under desktop, and six-digit colours gain their alpha. The older form, with light
    // or dark where a skin id belongs, names no skin and so decodes to nothing. A skin left
    // without a valid colour disappears, and so does its platform.
    const Case cases[] = {
        {"nested", R"({"desktop":{"neon":{"dark":{"error":"#FF112233"}}}})",
         R"({"desktop":{"neon":{"dark":{"error":"#FF112233"}}}})"},
        {"skin ids at the top read as desktop", R"({"neon":{"light":{"error":"112233"}}})",
         R"({"desktop":{"neon":{"light":{"error":"#FF112233"}}}})"},
        {"older single palette", R"({"light":{"error":"#FF112233"}})", "{}"},
        {"older form inside a platform", R"({"desktop":{"dark":{"error":"#FF112233"}}})", "{}"},
        {"unrelated top key dropped", R"({"desktop":{"ravlen":{"light":{"error":"#FF112233"}}},"tablet":{}})",
         R"({"desktop":{"ravlen":{"light":{"error":"#FF112233"}}}})"},
        {"mobile kept", R"({"mobile":{"ravlen":{"light":{"error":"#FF112233"}}}})",
         R"({"mobile":{"ravlen":{"light":{"error":"#FF112233"}}}})"},
        {"empty skin dropped", R"({"desktop":{"ravlen":{"light":{"error":"bad"}},"neon":5}})", "{}"},
        {"not a map", R"([1,2])", "{}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(encodePalettesByPlatform(decodePalettesByPlatform(parse(c.text))).dump(), c.encoded) << c.name;
    // The older form is recognised by its key alone, even when the side is empty.
    EXPECT_TRUE(isLegacyPaletteJson(parse(R"({"dark":{}})")));
    EXPECT_FALSE(isLegacyPaletteJson(parse(R"({"neon":{}})")));
    EXPECT_TRUE(decodePalettesBySkin(parse(R"({"light":{"error":"#FF112233"}})")).isEmpty());
}

TEST(EditableTokens, ThirtyInOrderWithLabelsAndReadFallbacks)
{
    const auto &list = editableTokens();
    // An ASSERT, because the fixed index and the front and back reads below would be invalid on a
    // shorter list.
    ASSERT_EQ(list.size(), 30u);
    EXPECT_EQ(list.front().key, "primaryText");
    EXPECT_EQ(list[11].key, "depthBase");
    EXPECT_EQ(list.back().key, "inputBg");
    // Key and label may differ: candleUp shares the label of priceUp, while cardBg has its own.
    EXPECT_EQ(editableTokenByKey(QStringLiteral("candleUp"))->labelKey, "palette_token_priceUp");
    EXPECT_EQ(editableTokenByKey(QStringLiteral("cardBg"))->labelKey, "palette_token_cardBg");
    EXPECT_TRUE(editableTokenByKey(QStringLiteral("appBarBg"))->hidden);
    EXPECT_TRUE(editableTokenByKey(QStringLiteral("brandPrimary"))->basic);
    EXPECT_FALSE(editableTokenByKey(QStringLiteral("hoverBg")));
    int basic = 0;
    for (const EditableToken &t : list)
        basic += t.basic;
    EXPECT_EQ(basic, 8);

    for (SkinNames s : SkinCatalog::skins())
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            // These tokens read another field's colour in the catalog themes: candleUp gives
            // priceUp, and depthBase gives panelBg. Giving a catalog theme its own value for one
            // of them would break this check.
            const RavlenTheme &t = SkinCatalog::family(s).tokensFor(b);
            EXPECT_EQ(editableTokenByKey(QStringLiteral("candleUp"))->read(t), t[ThemeColor::priceUp]);
            EXPECT_EQ(editableTokenByKey(QStringLiteral("candleDown"))->read(t), t[ThemeColor::priceDown]);
            EXPECT_EQ(editableTokenByKey(QStringLiteral("bottomNavBg"))->read(t), t[ThemeColor::cardBg]);
            EXPECT_EQ(editableTokenByKey(QStringLiteral("depthBase"))->read(t), t[ThemeColor::panelBg]);
        }
    const RavlenTheme &ravlenLight = SkinCatalog::family(SkinNames::ravlen).light;
    EXPECT_EQ(editableTokenByKey(QStringLiteral("iconAccentTint"))->read(ravlenLight),
              ravlenLight[ThemeColor::iconDefault]);
    // apply replaces exactly one field.
    const RavlenTheme applied = editableTokenByKey(QStringLiteral("trendUp"))->apply(ravlenLight, 0xFF010203);
    // Puts the old trendUp back and compares whole themes, so a change to another field would show
    // up here.
    EXPECT_EQ(applied.copyWith(ThemeColor::trendUp, ravlenLight.get(ThemeColor::trendUp)), ravlenLight);
}

TEST(PreviewRows, OneRowPerTokenWithMissingOrBadColoursEmpty)
{
    const auto rows = buildImportPreviewRows(
        parse(R"({"light":{"primaryText":"#FF000001","error":"bad"},"dark":{"inputBg":"#000002"}})"));
    // Rows follow editableTokens, which is why primaryText is first, error is at index 25 and
    // inputBg is last. A token absent from the import still has its row, with both sides empty.
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows.front().labelKey, "palette_token_primaryText");
    EXPECT_EQ(rows.front().light, OptArgb(0xFF000001));
    EXPECT_FALSE(rows.front().dark);
    EXPECT_FALSE(rows[25].light);  // error: unparsable
    EXPECT_EQ(rows.back().dark, OptArgb(0xFF000002));
}

TEST(SkinCatalog, LooksUpTrimmedLowerCaseIdsAndFallsBack)
{
    // Unknown ids are treated differently by each lookup: displayNameFor hands the text back,
    // family falls back to ravlen, and skinNamesById returns nothing. Use the last to tell an
    // unknown skin from the default one.
    EXPECT_EQ(SkinCatalog::displayNameFor(QStringLiteral("Electric ")), "Electric");
    EXPECT_EQ(SkinCatalog::displayNameFor(QStringLiteral("ravlen")), "Default");
    EXPECT_EQ(SkinCatalog::displayNameFor(QStringLiteral("Ocean")), "Ocean");
    EXPECT_EQ(SkinCatalog::family(QStringLiteral(" NEON")).id, SkinNames::neon);
    EXPECT_EQ(SkinCatalog::family(QStringLiteral("ocean")).id, SkinNames::ravlen);
    EXPECT_FALSE(skinNamesById(QStringLiteral("ocean")));
}

} // namespace
