/*
 * Returns copies of a font with the family replaced, through one helper for plain fonts and an
 * overload for optional ones.
 */
#include "text_style_extension.h"

#include <QStringList>

namespace {

QFont withFamily(QFont style, const char *family)
{
    // Replaces the whole family list, so fallback families set on the incoming style are dropped;
    // style is a by-value copy, so the caller's font stays as it was.
    style.setFamilies(QStringList{QString::fromLatin1(family)});
    return style;
}

std::optional<QFont> withFamily(const std::optional<QFont> &style, const char *family)
{
    if (!style)
        return std::nullopt;
    // The dereferenced value is a QFont, so this picks the overload above and does not recurse.
    return withFamily(*style, family);
}

} // namespace

namespace TextStyleExtension {

QFont robotoRegular(const QFont &style) { return withFamily(style, "Roboto_Regular"); }
QFont robotoBold(const QFont &style) { return withFamily(style, "Roboto_Bold"); }
QFont interMedium(const QFont &style) { return withFamily(style, "Inter_Medium"); }

} // namespace TextStyleExtension

namespace TextStyleExtensionOption {

std::optional<QFont> robotoRegular(const std::optional<QFont> &style)
{
    return withFamily(style, "Roboto_Regular");
}
std::optional<QFont> robotoMedium(const std::optional<QFont> &style)
{
    return withFamily(style, "Roboto_Medium");
}
std::optional<QFont> trebuchetMS(const std::optional<QFont> &style)
{
    return withFamily(style, "Trebuchet_MS");
}
std::optional<QFont> trebuchetMSBold(const std::optional<QFont> &style)
{
    return withFamily(style, "Trebuchet_MS_Bold");
}

} // namespace TextStyleExtensionOption
