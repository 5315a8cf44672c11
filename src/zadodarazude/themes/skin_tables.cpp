/*
 * Holds the fixed colours of the three skins and hands them out as theme parts. The two tables
 * have a row per colour and a column per skin and brightness, and tokens and controls copy one
 * column into a fresh theme, while marketDepth and accountCard choose literal values by branching
 * on the same two arguments. Each function returns its result by value and keeps no state, so a
 * caller can change what it gets without touching the tables. User overrides play no part here:
 * the same skin and brightness give the same colours on each call.
 */
#include "themes/skin_tables.h"

namespace SkinTables {
namespace {

// Columns: ravlen light, ravlen dark, electric light, electric dark, neon light, neon dark.
constexpr SkinColumn kThemeColumns[kThemeColorCount] = {
    {0xFF3C3C42, 0xFFFFFFFF, 0xFF0D1B2A, 0xFFEAF2F6, 0xFF1A0840, 0xFFF2EFF9}, // primaryText
    {0xFF505059, 0xFF999999, 0xFF55657A, 0xFF8A9BB0, 0xFF4A3880, 0xFF8A7EAE}, // secondaryText
    {0xFF9797A6, 0xFF444444, 0xFF7E8DA2, 0xFF647890, 0xFF7060A0, 0xFF665A90}, // auxiliaryText
    {0xFF79798E, 0xFF999999, 0xFFA0ADBE, 0xFF5A6E86, 0xFF9888C8, 0xFF5A5078}, // disabledText
    {0xFFF7F7F9, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, // textOnBrand
    {0xFF79798E, 0xFF777777, 0xFF55657A, 0xFF8A9BB0, 0xFF4A3880, 0xFF8A7EAE}, // bodyText
    {0xFFF6F6FB, 0xFF111111, 0xFFEFF3F9, 0xFF0F172B, 0xFFF4F0FF, 0xFF0A0514}, // scaffoldBg
    {0xFFF7F7F9, 0xFF000000, 0xFFEFF3F9, 0xFF0F172B, 0xFFF4F0FF, 0xFF0F0A1E}, // panelBg
    {0xFFE3E3E7, 0xFF071B27, 0xFFFFFFFF, 0xFF182337, 0xFFFFFFFF, 0xFF140F28}, // cardBg
    {0xFFD1D1DF, 0xFF092835, 0xFFF4F7FB, 0xFF1D293D, 0xFFF0ECFE, 0xFF1C1438}, // cardBgElevated
    {0xFFE7E7EE, 0xFF183F50, 0xFFEDF1F7, 0xFF131E33, 0xFFEBE5FF, 0xFF150F2A}, // inputBg
    {0xFFE4E4EB, 0xFF071B27, 0xFFE6EDF5, 0xFF1E2B44, 0xFFE5DCFF, 0xFF1F1640}, // hoverBg
    {0xB3000000, 0xB3000000, 0x66000000, 0xB3000000, 0x66000000, 0xB3000000}, // dialogBarrier
    {0xFFE7E7EE, 0xFF333333, 0xFFE2E8F0, 0xFF1B2538, 0xFFDDD5FF, 0xFF221A3A}, // dividerLine
    {0xFF505059, 0xFF1B4351, 0xFFD3DCE6, 0xFF26344C, 0xFFC8B8F0, 0xFF2E2450}, // borderDefault
    {0xFFE7E7EE, 0xFF3A3A3A, 0xFFEDF1F7, 0xFF18233A, 0xFFEAE4FF, 0xFF181230}, // borderSubtle
    {0xFF1DA2BB, 0xFF33B5E6, 0xFF0AA694, 0xFF14C8B0, 0xFFA855F7, 0xFFA855F7}, // brandPrimary
    {0xFFB6B6D0, 0xFF115877, 0xFF0AA694, 0xFF14C8B0, 0xFFA855F7, 0xFFA855F7}, // accentText
    {0xFF222222, 0xFFFFFFFF, 0xFF55657A, 0xFFB6C5D6, 0xFF3D2880, 0xFFCFC3FF}, // iconDefault
    {0xFF218046, 0xFF33FF00, 0xFF0BAE61, 0xFF10D070, 0xFF109E66, 0xFF30D296}, // priceUp
    {0xFFE0472D, 0xFFFE0000, 0xFFE5443E, 0xFFFF5552, 0xFFC9472F, 0xFFD8543C}, // priceDown
    {0xFFFF0000, 0xFFFF0000, 0xFFE5443E, 0xFFFF5552, 0xFFC9472F, 0xFFD8543C}, // error
    {0xFFE7E7EE, 0xFF333333, 0xFFE2E8F0, 0xFF1E2A40, 0xFFDDD5FF, 0xFF1B2540}, // chartGrid
    {0xFFFFA500, 0xFFFFA500, 0xFFD9930A, 0xFFECAF04, 0xFFD9930A, 0xFFFF9F1C}, // warning
    {0xFF79798E, 0xFF666666, 0xFF7E8DA2, 0xFF8A9BB0, 0xFF7060A0, 0xFF8A7EAE}, // textMuted
    {0xFF505059, 0xFFB9B9B9, 0xFFA0ADBE, 0xFF647890, 0xFF9888C8, 0xFF665A90}, // settingsOptionText
    {0xFF6A6A7A, 0xFF313332, 0xFFC4CDDA, 0xFF3A4A60, 0xFFC8B8F0, 0xFF332A52}, // versionText
    {0xFFE7E7EE, 0xFF222222, 0xFFE2E8F0, 0xFF1E2A40, 0xFFDDD5FF, 0xFF221A3A}, // settingsDivider
    {0xFF18B004, 0xFF33FF00, 0xFF0BAE61, 0xFF10D070, 0xFF109E66, 0xFF30D296}, // success
    {0x4D777777, 0x99777777, 0x99A0ADBE, 0x99435873, 0x99B0A0E0, 0x995A4C90}, // scrollbarThumb
    {0xFFE4E4EB, 0xFF223033, 0xFFD8E3F0, 0xFF18243A, 0xFFDED2F7, 0xFF1C1438}, // hoverHighlight
    {0xFF1DA2BB, 0xFF215870, 0xFFE6EDF5, 0xFF1E2B44, 0xFFE0D5FF, 0xFF2A1850}, // hoverButtonBg
    {0xFFDEDEE6, 0xFF111111, 0xFFFFFFFF, 0xFF0F172B, 0xFFFFFFFF, 0xFF0A0514}, // signInBodyBg
    {0xFFE7E7EE, 0x40295D71, 0xFF0AA694, 0xFF14C8B0, 0xFFA855F7, 0xFFA855F7}, // progressIndicator
    {0xFFE4E4EB, 0xFF111111, 0xFFE9F6F3, 0xFF18243A, 0xFFEAE4FF, 0xFF1C1438}, // stripeBg
    {0xFFFFFFFF, 0xFF16171A, 0xFFFFFFFF, 0xFF0F172B, 0xFFFFFFFF, 0xFF0A0514}, // appBarBg
    {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}, // appBarFg
    {0xFF18B004, 0xFF18B004, 0xFF0BAE61, 0xFF10D070, 0xFF109E66, 0xFF30D296}, // trendUp
    {0xFFFE0000, 0xFFFE0000, 0xFFE5443E, 0xFFFF5552, 0xFFC9472F, 0xFFD8543C}, // trendDown
    {0xFF008000, 0xFF008000, 0xFF0BAE61, 0xFF10D070, 0xFF109E66, 0xFF30D296}, // statusOk
    {0xFFE7E03E, 0xFFE7E03E, 0xFFE7E03E, 0xFFE7E03E, 0xFFE0B33E, 0xFFE0B33E}, // favoriteStar
    {0x4CD1A515, 0x4CD1A515, 0x4CD1A515, 0x4CD1A515, 0x4CD1A515, 0x4CD1A515}, // demoBadge
    {0xFF2CCF03, 0xFF2CCF03, 0xFF2CCF03, 0xFF2CCF03, 0xFF2CCF03, 0xFF2CCF03}, // clockHighlight
    {0xFF071B22, 0xFF071B22, 0xFF071B22, 0xFF071B22, 0xFF071B22, 0xFF071B22}, // listSelectedBg
    {0xFFFE0000, 0xFFFE0000, 0xFFFE0000, 0xFFFE0000, 0xFFFE0000, 0xFFFE0000}, // windowCloseHover
    {0xFF505059, 0xFFB8B8B8, 0xFF7E8DA2, 0xFF8A9BB0, 0xFF7060A0, 0xFF665A90}, // secondaryMuted
    {0xFF79798E, 0xFF777777, 0xFF0AA694, 0xFF14C8B0, 0xFFA855F7, 0xFFA855F7}, // sectionHeaderText
    {0xFF9797A6, 0xFF444444, 0xFF0AA694, 0xFF14C8B0, 0xFFA855F7, 0xFFA855F7}, // sectionHeaderIcon
    {0xFF2BB05F, 0xFF2BB05F, 0xFF0BAE61, 0xFF10D070, 0xFF109E66, 0xFF30D296}, // liveBadge
    {0xFFC3C3D5, 0xFF222222, 0xFFCFD9E6, 0xFF182337, 0xFFD3C4F0, 0xFF140F28}, // cardSurface
    {kUnset, kUnset, 0xFF0AA694, 0xFF14C8B0, 0xFFA855F7, 0xFFA855F7}, // iconAccentTint
    {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}, // depthBase
    {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}, // candleUp
    {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}, // candleDown
    {0xFFF7F7FA, kUnset, kUnset, kUnset, kUnset, kUnset}, // microBarBorder
    {0xFF18B004, kUnset, kUnset, kUnset, kUnset, kUnset}, // marginHealthy
    {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}, // bottomNavBg
    {0xFFFFFFFF, 0xFF131B28, kUnset, kUnset, kUnset, kUnset}, // menuBg
    {0xFF303844, 0xFFC9D1D9, kUnset, kUnset, kUnset, kUnset}, // menuText
    {0xFF606B7A, 0xFF8B949E, kUnset, kUnset, kUnset, kUnset}, // menuTextMuted
    {0xFFDDE1E7, 0xFF1E2630, kUnset, kUnset, kUnset, kUnset}, // menuBorder
    {0xFFEDF5FD, 0x1F42A5F5, kUnset, kUnset, kUnset, kUnset}, // menuSelectedBg
    {kUnset, 0xFFEF5350, kUnset, kUnset, kUnset, kUnset}, // menuDanger
    {0xFFF5F6F8, 0xFF0D1117, kUnset, kUnset, kUnset, kUnset}, // menuPageBg
    {0xFFF5F6F8, 0xFF111823, kUnset, kUnset, kUnset, kUnset}, // menuInnerBg
    {0xFF1565C0, 0xFF1565C0, kUnset, kUnset, kUnset, kUnset}, // menuAccent
};
// Rows are matched to ControlColor by position alone; the name behind each row is just a comment.
// Insert, remove or move a row together with its enumerator, or the rows after it give their
// colours to the wrong controls. A surplus row does not compile, but a missing one does: the array
// is filled up at its end with empty cells, which controls turns into 0. The same positional rule
// ties kThemeColumns to ThemeColor, where the filled-up cells would read as unset.
constexpr SkinColumn kControlColumns[kControlColorCount] = {
    {0xFFC0C0D4, 0xFF003D52, 0xFFC0C0D4, 0xFF003D52, 0xFFEAE0FF, 0xFF20104A}, // actionButtonBg
    {0xFF215870, 0xFF215870, 0xFF0AA694, 0xFF14C8B0, 0xFF9B2CFF, 0xFF9B2CFF}, // selectedBg
    {0xFF6B6B80, 0xFF6B6B80, 0xFF6B6B80, 0xFF6B6B80, 0xFF8870B8, 0xFF8E86AE}, // loadingTitleText
    {0xFFFFFFFF, 0xFF092835, 0xFFFFFFFF, 0xFF092835, 0xFFFFFFFF, 0xFF0B1026}, // dialogBg
    {0xFFD6DEDE, 0xFF1F1F1F, 0xFFEDF1F7, 0xFF131E33, 0xFFEBE5FF, 0xFF0E1430}, // fieldBg
    {0xFFE7E7EE, 0xFF575757, 0xFFE2E8F0, 0xFF26344C, 0xFFDDD5FF, 0xFF3A2A68}, // shadow
    {0xFF1DA2BB, 0xFF115877, 0xFF0AA694, 0xFF14C8B0, 0xFF9B2CFF, 0xFF9B2CFF}, // primaryButtonBg
    {0xFFC0C0D4, 0xFF003D52, 0xFFD3DCE6, 0xFF1E2B44, 0xFFE0D5FF, 0xFF29135F}, // primaryButtonDisabledBg
    {0xFFB6B6D0, 0xFF003D52, 0xFFD3DCE6, 0xFF1E2B44, 0xFFE0D5FF, 0xFF29135F}, // grayButtonBg
    {0xFF79798E, 0xFF636162, 0xFF0AA694, 0xFF14C8B0, 0xFF9B2CFF, 0xFF9B2CFF}, // stepperBg
    {0xFF9797A6, 0xFFA09E9E, 0xFF14C8B0, 0xFF42D8C6, 0xFFB765FF, 0xFFB765FF}, // stepperHoverBg
    {0xFFE7E7EE, 0xFF292929, 0xFFD3DCE6, 0xFF1E2B44, 0xFFE0D5FF, 0xFF29135F}, // stepperDisabledBg
    {0xFFD6DEDE, 0xFF151515, 0xFFEDF1F7, 0xFF131E33, 0xFFEBE5FF, 0xFF0E1430}, // stepperGlyph
    {0xFFD6DEDE, 0xFF151515, 0xFFA0ADBE, 0xFF647890, 0xFFC8B8F0, 0xFF746D9E}, // stepperGlyphDisabled
    {0xFFE7E7EE, 0xFF333333, 0xFFD3DCE6, 0xFF26344C, 0xFF9B2CFF, 0xFF9B2CFF}, // checkboxBorderOn
    {0xFFC3C3D5, 0xFF333333, 0xFFD3DCE6, 0xFF26344C, 0xFFC8B8F0, 0xFF3A2A68}, // checkboxBorderOff
    {0xFFF7F7F9, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF0F172B, 0xFFFFFFFF, 0xFFFFFFFF}, // checkboxMark
};

// Fills just the level colours and the two bar opacities. The divider, text, bid, ask and footer
// colours keep the defaults of RavlenMarketDepthTheme unless the caller sets them on the result,
// as the dark ravlen case of marketDepth does. The list is taken by value so that it can be moved
// into the theme without a second copy.
RavlenMarketDepthTheme depth(std::vector<Argb> levels, double barAlpha, double barAlphaStrong)
{
    RavlenMarketDepthTheme theme;
    theme.levels = std::move(levels);
    theme.barAlpha = barAlpha;
    theme.barAlphaStrong = barAlphaStrong;
    return theme;
}

} // namespace

// Copies one column of kThemeColumns, row by row. A kUnset cell is passed on as unset instead of
// being replaced by a colour, so iconAccentTint, for example, has a value for electric and neon
// but none for ravlen.
RavlenTheme tokens(SkinNames skin, Brightness brightness)
{
    RavlenTheme theme;
    // The column is the skin's number times two, plus one for dark. Electric dark gives 1 * 2 + 1
    // = 3, so brandPrimary becomes 0xFF14C8B0. This holds only while SkinNames numbers its skins
    // from 0 in the order of the table columns; a new skin also needs two more columns and a wider
    // SkinColumn.
    const int col = column(skin, brightness);
    for (int i = 0; i < kThemeColorCount; ++i)
        theme.colors[std::size_t(i)] = kThemeColumns[i][std::size_t(col)];
    return theme;
}

// Works like tokens but on kControlColumns, and with one difference: an empty cell becomes 0,
// which is fully transparent, because control colours are stored without an unset state. Every row
// written in the table has all six cells filled, so the 0 would show up only for a row that was
// left out.
RavlenDesktopControlTheme controls(SkinNames skin, Brightness brightness)
{
    RavlenDesktopControlTheme theme;
    // Neon light gives 2 * 2 + 0 = 4, so stepperHoverBg is read as 0xFFB765FF.
    const int col = column(skin, brightness);
    for (int i = 0; i < kControlColorCount; ++i)
        theme.colors[std::size_t(i)] = kControlColumns[i][std::size_t(col)].value_or(0);
    return theme;
}

// Every list holds six levels: five opaque colours and a last one, 0x00000000, that is fully
// transparent. Keep that last entry when retinting, as the list length is part of what the caller
// receives.
RavlenMarketDepthTheme marketDepth(SkinNames skin, Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    // There is no default label, so a compiler that checks enum switches can point out a newly
    // added skin that has no case here.
    switch (skin) {
    case SkinNames::ravlen:
        if (!dark)
            return depth({0xFFD3D3E0, 0xFFC9C9D9, 0xFFBFBFD2, 0xFFB5B5CB, 0xFFABABC4, 0x00000000}, 0.22, 0.28);
        else {
            // Dark ravlen is the one combination with stronger bars, 0.3 and 0.38; the other five
            // use 0.22 and 0.28.
            RavlenMarketDepthTheme theme =
                depth({0xFF003D52, 0xFF002E3E, 0xFF011F29, 0xFF01161D, 0xFF020D11, 0x00000000}, 0.3, 0.38);
            // These seven colours are set for dark ravlen only. Some repeat values of the ravlen
            // dark column, such as text and menuText (both 0xFFC9D1D9), but nothing links them, so
            // a change to one has to be made by hand in the other.
            theme.divider = 0xFF2A3544;
            theme.text = 0xFFC9D1D9;
            theme.mutedText = 0xFF8B949E;
            theme.bidColor = 0xFF2196F3;
            theme.askColor = 0xFFEF5350;
            theme.footerBidColor = 0xFF42A5F5;
            theme.footerAskColor = 0xFFEF5350;
            return theme;
        }
    case SkinNames::electric:
        if (!dark)
            return depth({0xFFD9F5E6, 0xFFCDEFDC, 0xFFC2EAD2, 0xFFB6E4C8, 0xFFABDFBE, 0x00000000}, 0.22, 0.28);
        return depth({0xFF164148, 0xFF163A43, 0xFF17353F, 0xFF172F3B, 0xFF182A39, 0x00000000}, 0.22, 0.28);
    case SkinNames::neon:
        if (!dark)
            return depth({0xFFE0D5FF, 0xFFD8CCFF, 0xFFD0C4FF, 0xFFC8BCFF, 0xFFC0B4FF, 0x00000000}, 0.22, 0.28);
        return depth({0xFF21184A, 0xFF1D153F, 0xFF191236, 0xFF150F2D, 0xFF110C25, 0x00000000}, 0.22, 0.28);
    }
    // Reached only when skin holds a value outside the three cases; the caller then gets a
    // default-built theme and the function still returns a value on every path.
    return {};
}

// Only dark ravlen has an account card theme. For the rest the empty result is meaningful:
// DesktopTheme::extensionNames leaves the card's name out and accountCardBackground works from the
// general tokens instead.
std::optional<RavlenAccountCardTheme> accountCard(SkinNames skin, Brightness brightness)
{
    if (skin != SkinNames::ravlen || brightness != Brightness::dark)
        return std::nullopt;
    RavlenAccountCardTheme theme;
    // The values are positional, so their order must follow AccountCardColor. The first five equal
    // menuPageBg, menuInnerBg, menuBorder, menuText and menuTextMuted in the ravlen dark column,
    // but they are separate literals and do not follow a change made there.
    theme.colors = {0xFF0D1117, 0xFF111823, 0xFF1E2630, 0xFFC9D1D9, 0xFF8B949E,
                    0xFF4CAF50, 0xFFEF5350, 0xFF42A5F5, 0xFFFFB300};
    return theme;
}

} // namespace SkinTables
