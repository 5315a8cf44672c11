/*
 * Checks how the active skin is chosen, how colour overrides are stored and resolved, and what the
 * chart payload and loading style take from them. The fixture puts recorded preferences in place
 * of the settings, starts a service through init(), and counts announcements of the active skin
 * and the palette revision. The tests then compare stored JSON, resolved tokens and those counts
 * after each group of calls. Brightness and price colour mode are switched by writing the
 * preference fields directly, so the service gets no signal and must read the new value itself.
 * Loops whose cases change a service's state build a new one per case.
 */
#include "zadodarazude/themes/recorded_theme_preferences.h"

#include <themes/editable_tokens.h>
#include <themes/skin_service.h>

#include <gtest/gtest.h>

namespace {

// More than one skin is needed wherever a test edits colours, because an edition with a single
// skin refuses palettes. The order matters too: allowedSkinNames() is compared with this list as a
// whole.
const QStringList kAll = {"ravlen", "electric", "neon"};

// Holds one service wired to two counters, so a test can assert how often something was announced
// as well as the final state.
class SkinServiceTest : public ::testing::Test
{
protected:
    // Only the fixture's own _service feeds the counters. Services built inside a test are not
    // counted here, which is why those tests read paletteRevision() instead.
    void SetUp() override
    {
        QObject::connect(&_service.activeSkinName, &ObservableBase::changed, [this] { ++_skinChanges; });
        QObject::connect(&_service.paletteRevision, &ObservableBase::changed, [this] { ++_revisionChanges; });
    }

    // Zeroes both counters after starting the service, so a test counts only what its own calls
    // announce. It may be called again within a test to restart the same service with another
    // edition.
    void init(QStringList allowed, QString defaultSkin, QString saved = {}, QString palette = "{}")
    {
        _service.initFromWhiteLabel({allowed, defaultSkin}, {saved, palette});
        _skinChanges = 0;
        _revisionChanges = 0;
    }

    // Declared before _service on purpose: members are built in order and destroyed in reverse, so
    // the replaced preferences are in place before the service exists and outlast it.
    RecordedThemePreferences _preferences;
    SkinService _service;
    int _skinChanges = 0;
    int _revisionChanges = 0;
};

TEST_F(SkinServiceTest, InitTakesTheSavedSkinWhenAllowedElseTheEditionsDefault)
{
    struct Case { const char *name; QStringList allowed; QString defaultSkin; QString saved; QString active; };
    // The saved id wins if the edition allows it, then the edition's default. When neither is
    // allowed, the first allowed skin is taken: with neon and electric allowed and ocean as
    // default, neon becomes active. An empty list does not let the saved neon through.
    const Case cases[] = {
        {"saved and allowed", kAll, "electric", "neon", "neon"},
        {"saved no longer allowed", {"ravlen", "electric"}, "electric", "neon", "electric"},
        {"nothing saved", kAll, "neon", "", "neon"},
        {"saved id unknown", kAll, "electric", "ocean", "electric"},
        {"default unknown too", {"neon", "electric"}, "ocean", "", "neon"},
        {"empty edition list", {}, "ravlen", "neon", "ravlen"},
    };
    for (const Case &c : cases) {
        // A new service per case keeps the skin chosen by one row from influencing the next. It
        // still writes to the fixture's preferences, so the check after the loop covers all the
        // rows.
        SkinService service;
        service.initFromWhiteLabel({c.allowed, c.defaultSkin}, {c.saved, "{}"});
        EXPECT_EQ(service.activeSkinName(), c.active) << c.name;
    }
    // The saved id itself is not rewritten at start-up.
    EXPECT_TRUE(_preferences.storedSkins.isEmpty());
}

TEST_F(SkinServiceTest, SelectNormalisesStoresAndRefuses)
{
    init(kAll, "ravlen");
    EXPECT_EQ(_service.allowedSkinNames(), kAll);
    // Surrounding spaces and letter case are ignored when an id is looked up, and the normalised
    // form is what gets stored: \" Neon \" is recorded as neon.
    EXPECT_TRUE(_service.canSelectSkin(" Neon "));
    _service.selectSkin(" Neon ");
    EXPECT_EQ(_service.activeSkinName(), "neon");
    EXPECT_EQ(_service.activeSkin().id, SkinNames::neon);
    EXPECT_EQ(_preferences.storedSkins, QStringList{"neon"});
    EXPECT_EQ(_skinChanges, 1);
    _service.selectSkin("neon");   // same: nothing
    _service.selectSkin("ocean");  // not allowed: nothing
    EXPECT_EQ(_skinChanges, 1);
    EXPECT_EQ(_preferences.storedSkins.size(), 1);

    // The restart passes no saved id, so the neon chosen above gives way to the default ravlen,
    // and the narrower list now refuses neon.
    init({"ravlen", "electric"}, "ravlen");
    EXPECT_FALSE(_service.canSelectSkin("neon"));
    _service.selectSkin("neon");
    EXPECT_EQ(_service.activeSkinName(), "ravlen");
}

TEST_F(SkinServiceTest, SavedPaletteLoadsOnlyWithTwoSkinsAndGoodJson)
{
    // The stored form nests platform, skin, brightness and token, with the colour as #AARRGGBB.
    // Loading and saving use the same text, so the string can be compared unchanged.
    const QString saved = R"({"desktop":{"ravlen":{"dark":{"priceUp":"#FF010203"}}}})";
    init(kAll, "ravlen", "", saved);
    EXPECT_EQ(_service.storedPaletteJson(), saved);
    // The recorded preferences start in dark, so desktopTokens() picks up the dark override, while
    // baseDesktopTokens() still gives the skin's own colour.
    EXPECT_EQ(_service.desktopTokens()[ThemeColor::priceUp], 0xFF010203u);
    EXPECT_EQ(_service.baseDesktopTokens()[ThemeColor::priceUp], 0xFF33FF00u);

    struct Case { const char *name; QStringList allowed; QString palette; };
    // The first row has a good palette and fails only because of the edition; the others have
    // enough skins and fail because of the text. The older form is valid JSON but lacks the
    // platform and skin levels.
    const Case ignored[] = {
        {"one skin allowed", {"ravlen"}, saved},
        {"not JSON", kAll, "{desktop"},
        {"older form", kAll, R"({"dark":{"priceUp":"#FF010203"}})"},
        {"a list", kAll, "[]"},
    };
    for (const Case &c : ignored) {
        SkinService service;
        service.initFromWhiteLabel({c.allowed, "ravlen"}, {"", c.palette});
        EXPECT_EQ(service.storedPaletteJson(), "{}") << c.name;
        EXPECT_EQ(service.paletteRevision(), 0) << c.name;  // nothing announced at start-up
    }
}

TEST_F(SkinServiceTest, OneSkinEditionRefusesEveryEdit)
{
    init({"ravlen"}, "ravlen");
    _service.setPaletteToken("priceUp", 0xFF010203, Brightness::dark);
    _service.resetPalette(Brightness::dark);
    _service.importPaletteJson(Json::parse(R"({"desktop":{"ravlen":{"dark":{"priceUp":"#FF010203"}}}})"));
    EXPECT_EQ(_service.storedPaletteJson(), "{}");
    EXPECT_EQ(_revisionChanges, 0);
    // Exporting still works with one skin. Feeding its well-formed result back in shows that
    // notAllowed comes from the edition and not from the content.
    const Json exported = _service.exportPaletteJson();
    EXPECT_EQ(_service.previewImportFromExport(exported).status, PaletteImportStatus::notAllowed);
    EXPECT_EQ(_service.importPaletteFromExport(exported).status, PaletteImportStatus::notAllowed);
    EXPECT_FALSE(_service.isPaletteActive());
}

TEST_F(SkinServiceTest, SetRemoveResetAnnounceOnceEachAndTheLastRemovalLeavesEmptyText)
{
    init(kAll, "neon");
    _service.setPaletteToken("brandPrimary", 0xFF112233, Brightness::light);
    EXPECT_EQ(_revisionChanges, 1);
    EXPECT_EQ(_service.paletteTokenOverride("brandPrimary", Brightness::light), OptArgb(0xFF112233));
    EXPECT_FALSE(_service.paletteTokenOverride("brandPrimary", Brightness::dark));
    EXPECT_EQ(_service.storedPaletteJson(), R"({"desktop":{"neon":{"light":{"brandPrimary":"#FF112233"}}}})");
    // Same value again still announces.
    _service.setPaletteToken("brandPrimary", 0xFF112233, Brightness::light);
    EXPECT_EQ(_revisionChanges, 2);
    // A key that is no editable token changes nothing.
    _service.setPaletteToken("hoverBg", 0xFF112233, Brightness::light);
    EXPECT_EQ(_revisionChanges, 2);
    _service.removePaletteToken("brandPrimary", Brightness::light);
    EXPECT_EQ(_revisionChanges, 3);
    // Removing the last token also removes the brightness, skin and platform levels that held it,
    // so no empty nested objects are left in the stored text.
    EXPECT_EQ(_service.storedPaletteJson(), "{}");
    EXPECT_TRUE(_service.palettes().isEmpty());

    _service.setPaletteToken("error", 0xFF000001, Brightness::light);
    _service.setPaletteToken("error", 0xFF000002, Brightness::dark);
    _service.resetPalette(Brightness::dark);
    EXPECT_EQ(_service.storedPaletteJson(), R"({"desktop":{"neon":{"light":{"error":"#FF000001"}}}})");
    // Three announcements from the first half, two from setting error in each brightness, and one
    // from the reset.
    EXPECT_EQ(_revisionChanges, 6);
    // Another skin's overrides are its own.
    _service.selectSkin("electric");
    // Being active is judged for the selected skin: neon's light override was in the stored text
    // just before the switch, yet electric counts as unedited.
    EXPECT_FALSE(_service.isPaletteActive());
    EXPECT_EQ(_service.desktopTokens(), SkinCatalog::family(SkinNames::electric).dark);
}

TEST_F(SkinServiceTest, TokensFollowSkinBrightnessAndPaletteThroughTheCache)
{
    init(kAll, "ravlen");
    EXPECT_EQ(_service.desktopTokens(), SkinCatalog::family(SkinNames::ravlen).dark);
    // The dark tokens have just been read and may be cached. Changing the field sends no signal,
    // so the next read has to notice the new brightness or it would return the dark set again.
    _preferences.dark = false;
    EXPECT_EQ(_service.desktopTokens(), SkinCatalog::family(SkinNames::ravlen).light);
    _service.setPaletteToken("scaffoldBg", 0xFF445566, Brightness::light);
    EXPECT_EQ(_service.desktopTokens()[ThemeColor::scaffoldBg], 0xFF445566u);
    // lightTheme() and darkTheme() each have a fixed brightness, whatever the preference says. The
    // light override therefore shows in the first and leaves the second at the skin's own colour.
    EXPECT_EQ(_service.lightTheme().scaffoldBg, 0xFF445566u);
    EXPECT_EQ(_service.darkTheme().scaffoldBg, 0xFF111111u);
    _service.selectSkin("neon");
    EXPECT_EQ(_service.desktopTokens()[ThemeColor::scaffoldBg], 0xFFF4F0FFu);
    EXPECT_EQ(_service.lightTheme().scaffoldBg, 0xFFF4F0FFu);
    // The editor's tokens carry the depth base; the theme's own tokens leave it unset.
    EXPECT_EQ(_service.tokens().get(ThemeColor::depthBase), OptArgb(0xFFE0D5FF));
    EXPECT_FALSE(_service.desktopTokens().get(ThemeColor::depthBase));
}

TEST_F(SkinServiceTest, BaselineDirtyAndRevertWholeOrPerBrightness)
{
    init(kAll, "ravlen");
    EXPECT_FALSE(_service.isPaletteDirty());  // no baseline
    _service.setPaletteToken("error", 0xFF000001, Brightness::light);
    EXPECT_EQ(_service.capturePaletteBaseline(), _service.storedPaletteJson());
    EXPECT_FALSE(_service.isPaletteDirty());
    _service.setPaletteToken("error", 0xFF000002, Brightness::light);
    _service.setPaletteToken("trendUp", 0xFF000003, Brightness::dark);
    EXPECT_TRUE(_service.isPaletteDirty());

    // The baseline has only the light error colour, so reverting dark removes trendUp altogether.
    // The light edit is untouched, and that alone keeps the palette dirty.
    _service.revertPaletteToBaseline(Brightness::dark);
    EXPECT_FALSE(_service.paletteTokenOverride("trendUp", Brightness::dark));
    EXPECT_EQ(_service.paletteTokenOverride("error", Brightness::light), OptArgb(0xFF000002));
    EXPECT_TRUE(_service.isPaletteDirty());
    const int before = _revisionChanges;
    _service.revertPaletteToBaseline(Brightness::dark);  // already equal: no announcement
    EXPECT_EQ(_revisionChanges, before);

    _service.revertPaletteToBaseline();
    EXPECT_EQ(_revisionChanges, before + 1);
    EXPECT_FALSE(_service.isPaletteDirty());
    EXPECT_EQ(_service.paletteTokenOverride("error", Brightness::light), OptArgb(0xFF000001));
    _service.revertPaletteToBaseline();  // matches: nothing
    EXPECT_EQ(_revisionChanges, before + 1);
}

TEST_F(SkinServiceTest, ApplyStoredClearsImportsAndMayKeepTheBaseline)
{
    init(kAll, "ravlen");
    _service.setPaletteToken("error", 0xFF000001, Brightness::light);
    _service.capturePaletteBaseline();
    _revisionChanges = 0;
    const QString account = R"({"desktop":{"ravlen":{"dark":{"error":"#FF0000AA"}}}})";
    // The second argument asks for the baseline to be taken again after the import. Without it, as
    // in the next call, the earlier baseline is dropped.
    _service.applyStoredPaletteJson(account, true);
    EXPECT_EQ(_service.storedPaletteJson(), account);
    EXPECT_EQ(_revisionChanges, 2);  // cleared, then imported
    EXPECT_FALSE(_service.isPaletteDirty());  // the baseline was taken again after the import

    // Unreadable text still clears what was there: the account's palette is gone afterwards even
    // though nothing could be imported.
    _service.applyStoredPaletteJson("not json");
    EXPECT_EQ(_service.storedPaletteJson(), "{}");
    EXPECT_FALSE(_service.isPaletteDirty());  // no baseline kept
    _revisionChanges = 0;
    _service.applyStoredPaletteJson("");  // nothing to clear, nothing to import
    EXPECT_EQ(_revisionChanges, 0);
}

TEST_F(SkinServiceTest, ExportCarriesAllSixtyColoursInOrder)
{
    init(kAll, "ravlen");
    _service.setPaletteToken("priceUp", 0xFF0A0B0C, Brightness::dark);
    const Json exported = _service.exportPaletteJson();
    ASSERT_EQ(exported.size(), 4u);
    EXPECT_EQ(exported.begin().key(), "baseSkin");
    EXPECT_EQ(exported["baseSkin"], "ravlen");
    EXPECT_EQ(exported["platform"], "desktop");
    // Thirty editable tokens per brightness make the sixty colours that a full import counts
    // later. Tokens without an override are exported with their resolved colour.
    ASSERT_EQ(exported["light"].size(), 30u);
    ASSERT_EQ(exported["dark"].size(), 30u);
    // The first key is not the alphabetically first one (bottomNavBg would come earlier), so the
    // export relies on a Json type that keeps insertion order.
    EXPECT_EQ(exported["dark"].begin().key(), "primaryText");
    EXPECT_EQ(exported["dark"]["priceUp"], "#FF0A0B0C");
    EXPECT_EQ(exported["light"]["priceUp"], "#FF218046");
    EXPECT_EQ(exported["dark"]["depthBase"], "#FF003D52");  // the first depth level
    EXPECT_EQ(exported["light"]["iconAccentTint"], "#FF222222");
    EXPECT_EQ(exported["dark"]["candleUp"], "#FF0A0B0C");  // falls back to the overridden priceUp
    EXPECT_EQ(exported["light"]["bottomNavBg"], "#FFE3E3E7");
}

TEST_F(SkinServiceTest, PreviewAndImportStatuses)
{
    init(kAll, "neon");
    struct Case { const char *name; const char *text; PaletteImportStatus status; int count; };
    // The count is the number of usable colours. An unreadable value and an unknown token both
    // count as nothing, so a map holding just those is an invalid format. Six-digit colours are
    // accepted as well as eight-digit ones.
    const Case cases[] = {
        {"no platform, trimmed skin", R"({"baseSkin":"Neon ","light":{"error":"#FF000001"}})",
         PaletteImportStatus::applied, 1},
        {"mobile platform", R"({"baseSkin":"neon","platform":"mobile","light":{"error":"#FF000001"}})",
         PaletteImportStatus::invalidFormat, 0},
        {"non-text platform passes", R"({"baseSkin":"neon","platform":5,"dark":{"error":"#000001"}})",
         PaletteImportStatus::applied, 1},
        {"missing skin", R"({"light":{"error":"#FF000001"}})", PaletteImportStatus::invalidFormat, 0},
        {"empty skin", R"({"baseSkin":"","light":{"error":"#FF000001"}})", PaletteImportStatus::invalidFormat, 0},
        {"number skin", R"({"baseSkin":3,"light":{"error":"#FF000001"}})", PaletteImportStatus::invalidFormat, 0},
        {"other skin", R"({"baseSkin":"electric","light":{"error":"#FF000001"}})", PaletteImportStatus::wrongSkin,
         0},
        {"no colour", R"({"baseSkin":"neon","light":{"error":"bad","nope":"#FF000001"}})",
         PaletteImportStatus::invalidFormat, 0},
        {"not a map", R"("neon")", PaletteImportStatus::invalidFormat, 0},
    };
    for (const Case &c : cases) {
        const Json map = Json::parse(c.text);
        const PalettePreview preview = _service.previewImportFromExport(map);
        EXPECT_EQ(preview.status, c.status) << c.name;
        EXPECT_EQ(preview.count, c.count) << c.name;
        // An accepted preview lists every editable token, not just the supplied ones: a map with
        // one colour still gives 30 rows.
        EXPECT_EQ(preview.rows.size(), c.status == PaletteImportStatus::applied ? 30u : 0u) << c.name;
        EXPECT_EQ(_revisionChanges, 0) << c.name;  // a preview never changes anything
    }
    // The same table goes through the real import. Each case needs its own service because an
    // applied import changes the palette, and start-up leaves the revision at 0, so 1 means
    // exactly one announcement.
    for (const Case &c : cases) {
        SkinService service;
        service.initFromWhiteLabel({kAll, "neon"}, {});
        const PaletteImportResult result = service.importPaletteFromExport(Json::parse(c.text));
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.count, c.count) << c.name;
        EXPECT_EQ(service.paletteRevision(), c.status == PaletteImportStatus::applied ? 1 : 0) << c.name;
    }
}

TEST_F(SkinServiceTest, ImportingTheBaseColoursCountsSixtyAndRemovesEveryOverride)
{
    init(kAll, "electric");
    // Taken before any edit, so it holds the skin's own colours. On import, a value equal to the
    // base counts as applied but is not kept as an override, which gives a count of 60 beside an
    // empty palette.
    const Json base = _service.exportPaletteJson();
    _service.setPaletteToken("error", 0xFF000001, Brightness::light);
    _service.setPaletteToken("depthBase", 0xFF000002, Brightness::dark);
    _revisionChanges = 0;
    const PaletteImportResult result = _service.importPaletteFromExport(base);
    EXPECT_EQ(result.status, PaletteImportStatus::applied);
    EXPECT_EQ(result.count, 60);
    EXPECT_EQ(_service.storedPaletteJson(), "{}");
    EXPECT_EQ(_revisionChanges, 1);

    // A round trip of an edited export restores exactly the edits.
    _service.setPaletteToken("trendDown", 0xFF0000FE, Brightness::dark);
    const Json edited = _service.exportPaletteJson();
    _service.resetPalette(Brightness::dark);
    EXPECT_EQ(_service.importPaletteFromExport(edited).count, 60);
    // All 60 colours were counted again, but only trendDown differs from the base and is stored.
    EXPECT_EQ(_service.storedPaletteJson(), R"({"desktop":{"electric":{"dark":{"trendDown":"#FF0000FE"}}}})");
}

TEST_F(SkinServiceTest, ChartThemePayload)
{
    init(kAll, "ravlen");
    const Json dark = _service.chartThemePayload("dark");
    EXPECT_EQ(dark["skinName"], "ravlen_dark");
    EXPECT_EQ(dark["baseTheme"], "dark");
    const Json &t = dark["tokens"];
    EXPECT_EQ(t["priceUp"], "#33FF00");
    EXPECT_EQ(t["priceDown"], "#FE0000");
    EXPECT_EQ(t["surface"], "#111111");
    EXPECT_EQ(t["primary"], "#33B5E6");
    // The area colours are the primary colour written in decimal with their own alpha: 33B5E6 is
    // 51, 181, 230.
    EXPECT_EQ(t["chartAreaTop"], "rgba(51,181,230,0.25)");
    EXPECT_EQ(t["chartAreaBottom"], "rgba(51,181,230,0.0)");
    std::vector<std::string> keys;
    for (const auto &[key, value] : t.items())
        keys.push_back(key);
    const std::vector<std::string> expected = {"priceUp", "priceDown", "surface", "onSurface", "primary",
                                               "onPrimary", "error", "chartGrid", "dividerSubtle", "chartCrosshair",
                                               "chartAxisText", "chartLine", "chartAreaTop", "chartAreaBottom"};
    EXPECT_EQ(keys, expected);

    // Candle overrides win over the price colours; "fixed" takes prices from the skin.
    _service.setPaletteToken("candleUp", 0xFF00AA00, Brightness::light);
    _service.setPaletteToken("brandPrimary", 0x80010203, Brightness::light);
    // The argument selects the brightness, not the preference, which is still dark here.
    Json light = _service.chartThemePayload("light");
    EXPECT_EQ(light["skinName"], "ravlen_light");
    EXPECT_EQ(light["tokens"]["priceUp"], "#00AA00");
    EXPECT_EQ(light["tokens"]["primary"], "#010203");  // alpha dropped
    EXPECT_EQ(light["tokens"]["chartAreaTop"], "rgba(1,2,3,0.25)");
    // In this mode the candleUp override is passed over and the skin's own light priceUp, 218046,
    // is used. Other tokens such as primary keep their overrides.
    _preferences.priceColorMode = "fixed";
    light = _service.chartThemePayload("light");
    EXPECT_EQ(light["tokens"]["priceUp"], "#218046");
    EXPECT_EQ(light["tokens"]["primary"], "#010203");
    EXPECT_EQ(_service.chartThemePayload("anything")["baseTheme"], "anything");
}

TEST_F(SkinServiceTest, LoadingStyleFollowsTheCurrentBrightness)
{
    init(kAll, "ravlen");
    EXPECT_TRUE(_service.configLoadingByTheme().custom);
    // No signal follows this write, so configLoadingByTheme() must read the brightness on each
    // call. The style is custom in dark and not in light.
    _preferences.dark = false;
    EXPECT_FALSE(_service.configLoadingByTheme().custom);
    EXPECT_FALSE(_service.loadingStyle().custom);
}

} // namespace
