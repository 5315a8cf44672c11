#pragma once

#include <QString>

#include <optional>

namespace mds {

// The change kind of a pushed order, ticket or position ("method").
enum class Method { NA, NEW, PUT, DEL, POST };

// By exact name; none or any other text gives NA.
Method methodFrom(const std::optional<QString> &text);

} // namespace mds
