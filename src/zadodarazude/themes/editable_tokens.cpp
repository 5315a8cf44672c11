/*
 * Holds the ordered table of palette colours a user may edit, and a hash that finds a row by its
 * key. Both are built on first use and stay until exit, so the hash can keep plain pointers into
 * the table. A row reads its colour from a theme with an optional fallback, and a saved palette
 * reaches a theme through the key lookup.
 */
#include "themes/editable_tokens.h"

#include <QHash>

namespace {

EditableToken token(ThemeColor field, bool basic = false, bool hidden = false,
                    std::optional<ThemeColor> fallback = std::nullopt, const char *labelOf = nullptr)
{
    const QString key = QString::fromLatin1(themeColorName(field));
    // The label can be borrowed while the key stays the field's own: candleUp keeps the key
    // "candleUp" but is labelled "palette_token_priceUp".
    return {key, field,
            QStringLiteral("palette_token_") + (labelOf ? QString::fromLatin1(labelOf) : key), basic, hidden,
            fallback};
}

} // namespace

Argb EditableToken::read(const RavlenTheme &theme) const
{
    // Presence is tested, not value, so a field set to transparent 0 still wins over the fallback.
    if (const OptArgb own = theme.get(field))
        return *own;
    return fallback ? theme[*fallback] : 0;
}

const std::vector<EditableToken> &editableTokens()
{
    using C = ThemeColor;
    static const std::vector<EditableToken> list = {
        token(C::primaryText, true),
        token(C::secondaryText, true),
        token(C::chartGrid),
        token(C::auxiliaryText, true),
        token(C::scaffoldBg, true),
        token(C::cardBg, true),
        token(C::brandPrimary, true),
        token(C::iconAccentTint, false, false, C::iconDefault),
        token(C::textOnBrand),
        token(C::trendUp, true),
        token(C::trendDown, true),
        token(C::depthBase, false, false, C::panelBg),
        token(C::priceUp),
        token(C::priceDown),
        token(C::candleUp, false, true, C::priceUp, "priceUp"),
        token(C::candleDown, false, true, C::priceDown, "priceDown"),
        token(C::accentText),
        token(C::panelBg),
        token(C::borderSubtle),
        token(C::borderDefault),
        token(C::dividerLine),
        token(C::sectionHeaderIcon),
        token(C::textMuted),
        token(C::secondaryMuted),
        token(C::favoriteStar),
        token(C::error),
        token(C::cardBgElevated),
        token(C::appBarBg, false, true),
        token(C::bottomNavBg, false, true, C::cardBg),
        token(C::inputBg),
    };
    return list;
}

const EditableToken *editableTokenByKey(QStringView key)
{
    static const QHash<QString, const EditableToken *> byKey = [] {
        QHash<QString, const EditableToken *> map;
        // Iterates by reference because the address is stored; a copied element would leave the
        // hash with dangling pointers.
        for (const EditableToken &t : editableTokens())
            map.insert(t.key, &t);
        return map;
    }();
    return byKey.value(key.toString(), nullptr);
}
