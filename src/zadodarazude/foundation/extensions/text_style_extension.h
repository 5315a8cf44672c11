#pragma once

#include <QFont>

#include <optional>

// Copies of a text style (a QFont) in one of the font families the application registers;
// only the family changes.
namespace TextStyleExtension {

QFont robotoRegular(const QFont &style);
QFont robotoBold(const QFont &style);
QFont interMedium(const QFont &style);

} // namespace TextStyleExtension

// The same for a style that may be missing; a missing style stays missing.
namespace TextStyleExtensionOption {

std::optional<QFont> robotoRegular(const std::optional<QFont> &style);
std::optional<QFont> robotoMedium(const std::optional<QFont> &style);
std::optional<QFont> trebuchetMS(const std::optional<QFont> &style);
std::optional<QFont> trebuchetMSBold(const std::optional<QFont> &style);

} // namespace TextStyleExtensionOption
