#pragma once

#include <QString>

#include <optional>

// The one matching rule of the pick lists with a search field: a keyword matches a target when
// the folded target contains it, also after dropping one kind of separator ("/", "." or "_")
// from the target, or when the same holds for the target's alias (a display name). Stateless.
class SearchResultUtils final
{
public:
    SearchResultUtils() = delete;

    static bool getSearchResultStatusByKeyword(const QString &keyword, const QString &target,
                                               const std::optional<QString> &alias = std::nullopt,
                                               bool isUpperCase = false);
};
