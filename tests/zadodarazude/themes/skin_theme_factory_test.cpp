/*
 * Checks how skin colour tables and the user's settings become desktop themes, button styles, text
 * styles, fonts and scaled sizes. The theme tests take a skin from the catalogue, build a theme
 * for one brightness and compare it with the skin's own tokens or with literals. Settings take
 * another path: a test writes language, dark mode or scale into the fixture's preferences, and
 * later calls pick them up without receiving them as an argument. A setting therefore has to be
 * written before the call it should influence.
 */
#include "zadodarazude/themes/recorded_theme_preferences.h"

#include <themes/font_faces.h>
#include <themes/qt_theme.h>
#include <themes/skin.h>
#include <themes/text_styles.h>

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

// The settings the theme engine reads, set by each test.
class ThemeEngineTest : public ::testing::Test
{
protected:
    // gtest constructs the fixture anew for each test, so a value written here in one test does
    // not carry over to the next.
    RecordedThemePreferences preferences;
};

using SkinThemeFactoryTest = ThemeEngineTest;

// The role must be set in the theme, as its entry is dereferenced here; roles expected to be unset
// are tested on the entry itself. The result refers into the theme, which has to outlive it.
const TextStyle &role(const TextTheme &theme, TextRole r)
{
    return *theme[std::size_t(r)];
}

// Where the brightnesses differ, the expected value is chosen by light. A plain token on the right
// means that the same token serves both, though its colour comes from that brightness's own table.
TEST_F(SkinThemeFactoryTest, MapsTokensToTheStandardRolesPerBrightness)
{
    using C = ThemeColor;
    for (SkinNames s : SkinCatalog::skins()) {
        const Skin &skin = SkinCatalog::family(s);
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            const bool light = b == Brightness::light;
            const RavlenTheme &t = skin.tokensFor(b);
            const DesktopTheme theme = skin.themeFor(b);
            // The loops run the same checks many times, so the trace adds skin and brightness to a
            // failure message.
            SCOPED_TRACE(skinId(s).toStdString() + (light ? " light" : " dark"));
            EXPECT_EQ(theme.brightness, b);
            EXPECT_EQ(theme.scaffoldBg, t[C::scaffoldBg]);
            EXPECT_EQ(theme.cardColor, t[C::panelBg]);
            EXPECT_EQ(theme.hoverColor, t[C::hoverBg]);
            EXPECT_EQ(theme.dividerColor, t[C::dividerLine]);
            EXPECT_EQ(theme.primaryColor, t[C::primaryText]);
            EXPECT_EQ(theme.disabledColor, t[C::disabledText]);
            EXPECT_EQ(theme.highlightColor, 0u);
            EXPECT_EQ(theme.shadowColor, light ? t[C::auxiliaryText] : 0xFF3E3E3E);
            EXPECT_EQ(theme.iconColor, t[C::iconDefault]);
            EXPECT_EQ(theme.selectionColor, light ? 0x80000000 : 0x80FFFFFF);
            EXPECT_EQ(theme.cardThemeColor, t[C::cardSurface]);
            const ColorSchemeRoles &cs = theme.scheme;
            // The dark primary role is the default border colour, not the brand colour.
            EXPECT_EQ(cs.primary, light ? t[C::brandPrimary] : t[C::borderDefault]);
            EXPECT_EQ(cs.outline, cs.primary);
            EXPECT_EQ(cs.onPrimary, t[C::accentText]);
            EXPECT_EQ(cs.secondary, light ? t[C::secondaryText] : t[C::secondaryMuted]);
            EXPECT_EQ(cs.error, t[C::error]);
            EXPECT_EQ(cs.onError, 0xFFFFEB3Bu);
            EXPECT_EQ(cs.surface, t[C::bodyText]);
            EXPECT_EQ(cs.primaryContainer, light ? t[C::cardBgElevated] : t[C::scaffoldBg]);
            EXPECT_EQ(cs.secondaryContainer, t[C::cardBg]);
            EXPECT_EQ(cs.onSecondaryContainer, t[C::cardBgElevated]);
            EXPECT_EQ(cs.tertiaryContainer, light ? t[C::hoverBg] : t[C::scaffoldBg]);
            // This role and surfaceContainer use literals instead of tokens, so they are the same
            // for every skin.
            EXPECT_EQ(cs.onTertiaryContainer, light ? 0xFFBDBDBD : 0xFFFFFFFF);
            EXPECT_EQ(cs.surfaceContainer, light ? 0xFFD6DEDE : 0xFF191919);
            EXPECT_EQ(cs.outlineVariant, t[C::borderSubtle]);

            EXPECT_EQ(role(theme.textTheme, TextRole::headlineLarge).family, "Roboto_Bold");
            EXPECT_EQ(role(theme.textTheme, TextRole::headlineLarge).fontSize, 46);
            // The two text themes swap sizes: bodyLarge is 15 in light and 16 in dark, while
            // displayLarge of the primary text theme is 16 in light and 15 in dark.
            EXPECT_EQ(role(theme.textTheme, TextRole::bodyLarge).fontSize, light ? 15 : 16);
            EXPECT_EQ(role(theme.textTheme, TextRole::bodyMedium).color, t[C::bodyText]);
            EXPECT_EQ(role(theme.textTheme, TextRole::titleMedium).family, "Roboto_Medium");
            EXPECT_EQ(role(theme.textTheme, TextRole::labelSmall).color, t[C::auxiliaryText]);
            EXPECT_EQ(role(theme.primaryTextTheme, TextRole::displayLarge).fontSize, light ? 16 : 15);
            EXPECT_EQ(role(theme.primaryTextTheme, TextRole::displayLarge).family, "Trebuchet_MS");
            EXPECT_EQ(role(theme.primaryTextTheme, TextRole::headlineSmall).color,
                      light ? t[C::auxiliaryText] : 0xFF666666);
            EXPECT_EQ(role(theme.primaryTextTheme, TextRole::titleSmall).fontSize, 12);
            EXPECT_EQ(role(theme.primaryTextTheme, TextRole::bodySmall).color, t[C::primaryText]);
            // These two roles stay unset in the primary text theme, so role() must not be called
            // for them, although textTheme does set headlineLarge.
            EXPECT_FALSE(theme.primaryTextTheme[std::size_t(TextRole::headlineLarge)]);
            EXPECT_FALSE(theme.primaryTextTheme[std::size_t(TextRole::headlineMedium)]);
            EXPECT_EQ(role(theme.textTheme, TextRole::displaySmall).height, 1.4);
            EXPECT_EQ(role(theme.textTheme, TextRole::displaySmall).weight, 400);
        }
    }
}

// Seven extensions are present in each theme checked here. The account card is an eighth for the
// ravlen skin in dark and comes last; neon stays at seven in dark too.
TEST_F(SkinThemeFactoryTest, ExtensionsInOrderWithTheAccountCardOnlyInDefaultDark)
{
    const Skin &ravlen = SkinCatalog::family(SkinNames::ravlen);
    EXPECT_EQ(ravlen.themeFor(Brightness::light).extensionNames().size(), 7);
    const QStringList dark = ravlen.themeFor(Brightness::dark).extensionNames();
    // Fatal, unlike the checks around it, because first() and last() need a non-empty list.
    ASSERT_EQ(dark.size(), 8);
    EXPECT_EQ(dark.first(), "RavlenTheme");
    EXPECT_EQ(dark.last(), "RavlenAccountCardTheme");
    EXPECT_EQ(SkinCatalog::family(SkinNames::neon).themeFor(Brightness::dark).extensionNames().size(), 7);
    // Market watch: the default skin's constants in dark, from tokens elsewhere.
    EXPECT_EQ(ravlen.themeFor(Brightness::dark).marketWatch, RavlenMarketWatchTheme::darkDefault());
    const Skin &neon = SkinCatalog::family(SkinNames::neon);
    EXPECT_EQ(neon.themeFor(Brightness::dark).marketWatch.upColor, neon.dark[ThemeColor::priceUp]);
}

// Without an override the theme carries the skin's own depth colours unchanged. With a different
// depthBase the depth theme is derived anew from that base and the skin's own depth theme, and the
// base becomes the first level. The dark theme built afterwards still equals the skin's own.
TEST_F(SkinThemeFactoryTest, DepthBaseOverrideRebasesOnlyThatBrightness)
{
    const Skin &electric = SkinCatalog::family(SkinNames::electric);
    EXPECT_EQ(electric.themeFor(Brightness::light).depth, electric.depthLight);
    // copyWith returns changed tokens and leaves the skin's as they were. The theme receives them
    // by pointer, so they have to live through the call.
    const RavlenTheme overridden = electric.light.copyWith(ThemeColor::depthBase, 0xFF335577);
    const DesktopTheme light = electric.themeFor(Brightness::light, &overridden);
    EXPECT_EQ(light.depth.levels.front(), 0xFF335577u);
    EXPECT_EQ(light.depth, RavlenMarketDepthTheme::deriveFrom(0xFF335577, electric.depthLight));
    EXPECT_EQ(electric.themeFor(Brightness::dark).depth, electric.depthDark);
}

// Both Chinese variants and Japanese share one family, while Korean, English and Russian get an
// empty one. The fallback list is the same for each language in the table.
TEST_F(SkinThemeFactoryTest, FontFamilyPerLanguage)
{
    struct Case { MultiLanguage::Value language; const char *family; };
    const Case cases[] = {{MultiLanguage::zhCN, "Noto_Sans_SC_Regular"}, {MultiLanguage::zhHK, "Noto_Sans_SC_Regular"},
                          {MultiLanguage::jaJP, "Noto_Sans_SC_Regular"}, {MultiLanguage::arAE, "Noto_Sans_Arabic_Regular"},
                          {MultiLanguage::thTH, "Noto_Sans_Thai_Regular"}, {MultiLanguage::koKR, ""},
                          {MultiLanguage::enUS, ""},                     {MultiLanguage::ruRU, ""}};
    for (const Case &c : cases) {
        preferences.languageUsed = MultiLanguage(c.language);
        const DesktopTheme theme = SkinCatalog::family(SkinNames::ravlen).themeFor(Brightness::dark);
        EXPECT_EQ(theme.fontFamily, c.family) << MultiLanguage(c.language).code().toStdString();
        EXPECT_EQ(theme.fontFamilyFallback, (QStringList{"Noto_Sans_SC_Regular", "Noto_Sans_Thai_Regular",
                                                         "Noto_Sans_Arabic_Regular"}));
    }
}

TEST(FontFaces, EveryLogicalFaceResolvesToAnInstalledFamily)
{
    // The families come from the Debian font packages of the install script.
    const QStringList installed = QFontDatabase::families();
    for (const char *face : {"Roboto_Regular", "Roboto_Medium", "Roboto_Bold", "RobotoMono", "Inter_Regular",
                             "Inter_Medium", "Noto_Sans_SC_Regular", "Noto_Sans_Thai_Regular",
                             "Noto_Sans_Arabic_Regular", "Trebuchet_MS"}) {
        // A face resolves to a list of candidate families, and one installed candidate is enough.
        // On failure the message lists all that were tried.
        const FontFaces::Face resolved = FontFaces::resolve(QString::fromLatin1(face));
        bool found = false;
        for (const QString &family : resolved.families)
            found = found || installed.contains(family);
        EXPECT_TRUE(found) << face << ": none of " << resolved.families.join(", ").toStdString();
    }
    EXPECT_EQ(FontFaces::resolve("Roboto_Medium").weight, 500);
    FontFaces::installSubstitutions();
    // The text style extensions name logical faces; the substitution finds the real family.
    QFont logical(QStringLiteral("Noto_Sans_Thai_Regular"));
    // QFontInfo reports the font actually matched, not the one requested, so this shows that the
    // substitution installed above took effect.
    EXPECT_EQ(QFontInfo(logical).family(), "Noto Sans Thai");
    EXPECT_EQ(QFontInfo(FontFaces::font("Roboto_Bold", 14)).family(), "Roboto");
}

// Both calls pass the dark tokens, so the difference between the results comes from the brightness
// argument alone. In light the style is not custom, but the radius is still 10.
TEST_F(SkinThemeFactoryTest, LoadingOverlayIsCustomInDarkOnly)
{
    const RavlenTheme &dark = SkinCatalog::family(SkinNames::ravlen).dark;
    const LoadingStyle style = SkinThemeFactory::configLoading(dark, Brightness::dark);
    EXPECT_TRUE(style.custom);
    EXPECT_EQ(style.background, withAlpha(dark[ThemeColor::borderSubtle], 200));
    EXPECT_EQ(style.indicator, dark[ThemeColor::primaryText]);
    EXPECT_EQ(style.mask, 0x80000000u);
    EXPECT_EQ(style.radius, 10);
    EXPECT_EQ(style.fontSize, 16);
    EXPECT_EQ(style.spacing, 15);
    const LoadingStyle light = SkinThemeFactory::configLoading(dark, Brightness::light);
    EXPECT_FALSE(light.custom);
    EXPECT_EQ(light.radius, 10);
}

TEST_F(SkinThemeFactoryTest, BlueButtonWithoutAnInstalledThemeUsesTheFixedColours)
{
    // No QtTheme is installed in this binary's unit tests before the widget tests run; the
    // widget test covers the installed case.
    if (QtTheme::rootControls())
        GTEST_SKIP() << "a theme is installed in this process";
    preferences.dark = true;
    // Only the width is given, so the height of 47, the radius of 8 and the text style below are
    // defaults.
    ButtonStyle dark = ButtonStylesDesktop::blueButtonStyle(120);
    EXPECT_EQ(dark.background, 0xFF115877u);
    EXPECT_EQ(dark.disabledBackground, 0xFF003D52u);
    EXPECT_EQ(dark.foreground, 0xFFFFFFFFu);
    EXPECT_EQ(dark.disabledForeground, 0xFF777777u);
    EXPECT_EQ(dark.overlay, dark.background);
    EXPECT_EQ(dark.size, QSizeF(120, 47));
    EXPECT_EQ(dark.borderRadius, 8);
    EXPECT_EQ(dark.text.family, "Roboto_Medium");
    EXPECT_EQ(dark.text.fontSize, 16);
    EXPECT_EQ(dark.text.height, 1.25);
    // The fifth argument leaves the dark background as it was, but in light it gives 0xFFB6B6D0
    // where a call without it gives 0xFF1DA2BB.
    EXPECT_EQ(ButtonStylesDesktop::blueButtonStyle(10, 4, {}, 30, true).background, 0xFF115877u);
    preferences.dark = false;
    EXPECT_EQ(ButtonStylesDesktop::blueButtonStyle(10, {}, {}, {}, true).background, 0xFFB6B6D0u);
    // Width, corner radius, an unset third argument and height: 10 and 30 come back as the size
    // and 4 as the radius.
    const ButtonStyle light = ButtonStylesDesktop::blueButtonStyle(10, 4, {}, 30);
    EXPECT_EQ(light.background, 0xFF1DA2BBu);
    EXPECT_EQ(light.disabledBackground, 0xFFC0C0D4u);
    EXPECT_EQ(light.foreground, 0xFFF7F7F9u);
    EXPECT_EQ(light.disabledForeground, 0xFFFFFFFFu);
    EXPECT_EQ(light.size, QSizeF(10, 30));
    EXPECT_EQ(light.borderRadius, 4);
}

using TextStylesTest = ThemeEngineTest;

// scale multiplies by the preference, while scaleOnlySmaller does not enlarge: at 1.25 a value of
// 10 becomes 12.5 with the first and stays 10 with the second, and at 0.8 both give 8. The text
// style functions follow the same rules for the font size.
TEST_F(TextStylesTest, ScaleRules)
{
    struct Case { double scale; double value; double scaled; double onlySmaller; };
    const Case cases[] = {{0.8, 10, 8, 8}, {1.25, 10, 12.5, 10}, {1.0, 10, 10, 10}};
    for (const Case &c : cases) {
        preferences.scale = c.scale;
        EXPECT_DOUBLE_EQ(ScaleNum::scale(c.value), c.scaled) << c.scale;
        EXPECT_DOUBLE_EQ(ScaleNum::scaleOnlySmaller(c.value), c.onlySmaller) << c.scale;
        EXPECT_DOUBLE_EQ(*ScaleTextStyle::scale(TextStyle().withSize(c.value)).fontSize, c.scaled);
        EXPECT_DOUBLE_EQ(*ScaleTextStyle::scaleOnlySmaller(TextStyle().withSize(c.value)).fontSize, c.onlySmaller);
    }
    preferences.scale = 2.0;
    // A style without a font size stays without one; scaling does not fill in a default.
    EXPECT_FALSE(ScaleTextStyle::scale(TextStyle::familyOnly("Inter_Regular")).fontSize);
    EXPECT_EQ(ScaleEdgeInsets::scale(QMarginsF(1, 2, 3, 4)), QMarginsF(2, 4, 6, 8));
    // Scaled about the top-end corner: in right-to-left that is the left edge.
    const QRectF rect(10, 10, 100, 50);
    // Scaling by 2 leaves only its anchor in place, so a point that maps to itself proves the
    // anchor. The right edge is at 10 + 100 = 110; right-to-left moves the trailing corner to x
    // 10.
    EXPECT_EQ(ScaleWidgetExt::scaleFromAlignment(rect, Qt::AlignTop | Qt::AlignTrailing).map(QPointF(110, 10)),
              QPointF(110, 10));
    EXPECT_EQ(ScaleWidgetExt::scaleFromAlignment(rect, Qt::AlignTop | Qt::AlignTrailing, Qt::RightToLeft)
                  .map(QPointF(10, 10)),
              QPointF(10, 10));
    EXPECT_EQ(ScaleWidgetExt::scaleFromAlignment(rect, Qt::AlignCenter).map(rect.center()), rect.center());
}

TEST_F(TextStylesTest, StyleFamilies)
{
    const RavlenTheme &dark = SkinCatalog::family(SkinNames::ravlen).dark;
    // Covers the fallback: this skin's dark tokens have no menu colours, so the menu styles end up
    // with error, secondaryText and primaryText.
    const RavlenTheme &electric = SkinCatalog::family(SkinNames::electric).dark;
    // Menu colours: danger wins; unset menu tokens fall back to the plain ones.
    EXPECT_EQ(RavlenTextStyles(dark).menu(12, true, true).color, dark[ThemeColor::menuDanger]);
    EXPECT_EQ(RavlenTextStyles(dark).menu(12, false, true).color, dark[ThemeColor::menuTextMuted]);
    EXPECT_EQ(RavlenTextStyles(electric).menu(12, true, true).color, electric[ThemeColor::error]);
    EXPECT_EQ(RavlenTextStyles(electric).menu(12, false, true).color, electric[ThemeColor::secondaryText]);
    EXPECT_EQ(RavlenTextStyles(electric).menu(12).color, electric[ThemeColor::primaryText]);
    const TextStyle action = RavlenTextStyles(dark).action(13);
    EXPECT_EQ(action.color, dark[ThemeColor::brandPrimary]);
    EXPECT_EQ(action.height, 1.4);
    EXPECT_TRUE(action.family.isEmpty());
    EXPECT_FALSE(action.weight);
    EXPECT_EQ(RavlenDesktopTextStyles(dark).error(11).color, dark[ThemeColor::error]);
    EXPECT_EQ(RavlenDesktopTextStyles(dark).error(11).family, "Roboto_Regular");

    // From here on the colours follow the dark setting instead of a token table passed in, so it
    // is set before each group of calls.
    preferences.dark = false;
    EXPECT_EQ(TextStyles::themeTextStyle({}, 12).color, 0xFF2A2C35u);
    EXPECT_EQ(QYColorDesktop::primaryButtonTextColor(), 0xFFF7F7F9u);
    preferences.dark = true;
    EXPECT_EQ(TextStyles::themeTextStyle({}, 12).color, 0xFFF0F4FCu);
    // In dark the third argument takes the place of the first, so 0xFF020202 wins over 0xFF010101.
    EXPECT_EQ(TextStyles::themeTextStyle(0xFF010101, 12, 0xFF020202).color, 0xFF020202u);
    EXPECT_EQ(TextStyles::themeTextStyle({}, 12).family, "Inter_Regular");
    EXPECT_EQ(TextStyles::colorTextStyle(0xFF010101, 12, {}, true).weight, 600);
    EXPECT_EQ(TextStyles::colorTextStyle(0xFF010101, 12).weight, 300);
    EXPECT_EQ(TextStylesDesktop::text12GreenFFD91200().color, 0xFF33FF00u);
    EXPECT_EQ(TextStylesDesktop::text15NotoSansSCWhiteFFFFFFFF().family, "Noto_Sans_SC_Regular");
    EXPECT_EQ(TextStylesDesktop::text15TrebuchetMSWhiteFFFFFFFF().fontSize, 15);

    // The height has two steps and does not grow with the width: 700 gives 22, while 1280 and 2560
    // both give 26.
    for (double width : {700.0, 1280.0, 2560.0})
        EXPECT_EQ(Dimens::universalIconHeight(width), width < 800 ? 22 : 26) << width;
}

} // namespace
