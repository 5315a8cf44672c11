#include <themes/skin.h>

#include <QColor>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const Skin &ravlen() { return SkinCatalog::family(SkinNames::ravlen); }
const Skin &electric() { return SkinCatalog::family(SkinNames::electric); }

TEST(RavlenTheme, LerpFillsAMissingMenuColourWithItsOwnThemesFallback)
{
    const RavlenTheme &from = ravlen().dark;    // menuBg FF131B28
    const RavlenTheme &to = electric().dark;    // menuBg unset, cardSurface FF182337
    ASSERT_EQ(from.get(ThemeColor::menuBg), OptArgb(0xFF131B28));
    ASSERT_FALSE(to.get(ThemeColor::menuBg));
    EXPECT_EQ(from.lerp(to, 1.0).get(ThemeColor::menuBg), OptArgb(0xFF182337));
    EXPECT_EQ(from.lerp(to, 0.0).get(ThemeColor::menuBg), OptArgb(0xFF131B28));
    // menuSelectedBg falls back to brandPrimary at alpha 0.12 (0x1F).
    EXPECT_EQ(from.lerp(to, 1.0).get(ThemeColor::menuSelectedBg), OptArgb(0x1F14C8B0));
    // Both unset stays unset; a plain nullable colour fades out instead of taking a fallback.
    EXPECT_FALSE(electric().dark.lerp(electric().light, 0.5).get(ThemeColor::menuBg));
    EXPECT_EQ(electric().dark.lerp(ravlen().dark, 0.0).get(ThemeColor::iconAccentTint), OptArgb(0xFF14C8B0));
    EXPECT_EQ(electric().dark.lerp(ravlen().dark, 1.0).get(ThemeColor::iconAccentTint), OptArgb(0x0014C8B0));
    // Plain channels run linearly.
    EXPECT_EQ(lerpColor(0xFF000000, 0xFFFFFFFF, 0.5), OptArgb(0xFF808080));
    EXPECT_EQ(ravlen().light.lerp(electric().light, 1.0).get(ThemeColor::primaryText),
              electric().light.get(ThemeColor::primaryText));
}

TEST(RavlenTheme, ComponentLerpsInterpolateListsOverTheLongerAndNumbersLinearly)
{
    RavlenMarketDepthTheme shorter = ravlen().depthDark;
    shorter.levels.resize(2);
    const RavlenMarketDepthTheme mid = shorter.lerp(ravlen().depthLight, 0.5);
    ASSERT_EQ(mid.levels.size(), 6u);
    // A missing element counts as transparent black.
    EXPECT_EQ(mid.levels[2], *lerpColor(0x00000000, 0xFFBFBFD2, 0.5));
    EXPECT_DOUBLE_EQ(mid.barAlpha, 0.26);
    EXPECT_DOUBLE_EQ(mid.barAlphaStrong, 0.33);
    EXPECT_EQ(ravlen().controlsDark.lerp(electric().controlsDark, 1.0), electric().controlsDark);
}

TEST(Readable, DarkensOnlyLightnessUntilBothBackgroundsReachTheRatio)
{
    const Argb panel = 0xFFF7F7F9, hover = 0xFFE4E4EB;
    // The default skin's rising colour, and a lighter green that must be darkened.
    for (const Argb input : {Argb(0xFF296E2C), Argb(0xFF0BAE61)}) {
        const Argb out = readable(input, 4.5, Brightness::light, panel, hover);
        EXPECT_GE(contrastRatio(panel, out), 4.5);
        EXPECT_GE(contrastRatio(hover, out), 4.5);
        const QColor a = QColor::fromRgba(input).toHsl(), b = QColor::fromRgba(out).toHsl();
        EXPECT_NEAR(a.hslHueF(), b.hslHueF(), 0.01);
        EXPECT_NEAR(a.hslSaturationF(), b.hslSaturationF(), 0.02);
        EXPECT_LE(b.lightnessF(), a.lightnessF());
        EXPECT_EQ(qAlpha(out), 0xFF);
    }
    const Argb darkened = readable(0xFF0BAE61, 4.5, Brightness::light, panel, hover);
    EXPECT_LT(QColor::fromRgba(darkened).lightnessF(), QColor::fromRgba(0xFF0BAE61).lightnessF());
    // Just enough: one step lighter would not read on both.
    const QColor step = QColor::fromRgba(darkened).toHsl();
    const Argb lighter = QColor::fromHslF(step.hslHueF(), step.hslSaturationF(), step.lightnessF() + 0.02f).rgba();
    EXPECT_LT(std::min(contrastRatio(panel, lighter), contrastRatio(hover, lighter)), 4.5);

    struct Case { const char *name; Argb colour; Brightness brightness; Argb expected; };
    const Case cases[] = {
        {"dark keeps the colour", 0xFFFFFF00, Brightness::dark, 0xFFFFFF00},
        {"already readable stays", 0xFF000000, Brightness::light, 0xFF000000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readable(c.colour, 4.5, c.brightness, 0xFFFFFFFF, 0xFFFFFFFF), c.expected) << c.name;
    // An impossible ratio also stops at black instead of looping.
    EXPECT_EQ(readable(0xFF3366CC, 30, Brightness::light, panel, hover), 0xFF000000u);
}

TEST(Contrast, FollowsTheWcagDefinition)
{
    EXPECT_NEAR(contrastRatio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0xFF777777, 0xFF777777), 1.0, 1e-9);
    EXPECT_NEAR(relativeLuminance(0xFFFFFFFF), 1.0, 1e-9);
}

TEST(MarketWatchTheme, FromTokensPerSkinKindAndBrightness)
{
    const RavlenTheme &light = ravlen().light;
    // Default skin, dark: the constant default.
    EXPECT_EQ(RavlenMarketWatchTheme::fromTokens(ravlen().dark, Brightness::dark, true),
              RavlenMarketWatchTheme::darkDefault());
    // Default skin, light: rows from tokens, fixed trend colours made readable.
    const auto def = RavlenMarketWatchTheme::fromTokens(light, Brightness::light, true);
    EXPECT_EQ(def.rowBg, light[ThemeColor::panelBg]);
    EXPECT_EQ(def.rowText, light[ThemeColor::primaryText]);
    EXPECT_EQ(def.rowBorder, light[ThemeColor::dividerLine]);
    EXPECT_EQ(def.rowHoverBg, light[ThemeColor::hoverHighlight]);
    EXPECT_EQ(def.upColor, readable(0xFF296E2C, 4.5, Brightness::light, light[ThemeColor::panelBg],
                                    light[ThemeColor::hoverHighlight]));
    // Another skin: the price tokens, untouched in dark.
    const RavlenTheme &neonDark = SkinCatalog::family(SkinNames::neon).dark;
    const auto neon = RavlenMarketWatchTheme::fromTokens(neonDark, Brightness::dark, false);
    EXPECT_EQ(neon.upColor, neonDark[ThemeColor::priceUp]);
    EXPECT_EQ(neon.downColor, neonDark[ThemeColor::priceDown]);
    EXPECT_EQ(neon.flatColor, neonDark[ThemeColor::textMuted]);
    EXPECT_EQ(neon.rowBg, neonDark[ThemeColor::panelBg]);
    // In light the electric price colours are darkened to read on the panel.
    const RavlenTheme &el = electric().light;
    const auto eTheme = RavlenMarketWatchTheme::fromTokens(el, Brightness::light, false);
    EXPECT_GE(contrastRatio(el[ThemeColor::panelBg], eTheme.upColor), 4.5);
    EXPECT_NE(eTheme.upColor, el[ThemeColor::priceUp]);
}

TEST(MarketDepth, DeriveFromRebasesTheLevelsKeepingTheirRelativeDarkness)
{
    const RavlenMarketDepthTheme &own = ravlen().depthDark;
    const RavlenMarketDepthTheme derived = RavlenMarketDepthTheme::deriveFrom(0xFF102030, own);
    ASSERT_EQ(derived.levels.size(), own.levels.size());
    EXPECT_EQ(derived.levels.front(), 0xFF102030u);
    EXPECT_EQ(derived.levels.back(), 0x00000000u);
    const double base = relativeLuminance(0xFF102030);
    const double first = relativeLuminance(own.levels.front());
    for (std::size_t i = 1; i + 1 < own.levels.size(); ++i) {
        EXPECT_LT(relativeLuminance(derived.levels[i]), base) << i;
        // f = 1 - L/L0 of the skin's own level: the share of black mixed in.
        const double f = 1.0 - relativeLuminance(own.levels[i]) / first;
        EXPECT_EQ(derived.levels[i], *lerpColor(0xFF102030, 0xFF000000, f)) << i;
    }
    EXPECT_EQ(derived.barAlpha, own.barAlpha);
    EXPECT_EQ(derived.bidColor, own.bidColor);

    // Unchanged: the first level itself, fewer than two levels, a black first level.
    EXPECT_EQ(RavlenMarketDepthTheme::deriveFrom(own.levels.front(), own), own);
    RavlenMarketDepthTheme single = own;
    single.levels.resize(1);
    EXPECT_EQ(RavlenMarketDepthTheme::deriveFrom(0xFF102030, single), single);
    RavlenMarketDepthTheme black = own;
    black.levels.front() = 0xFF000000;
    EXPECT_EQ(RavlenMarketDepthTheme::deriveFrom(0xFF102030, black), black);
}

} // namespace
