#include "ui/search_result_utils.h"

#include "state/app_images.h"

bool SearchResultUtils::getSearchResultStatusByKeyword(const QString &keyword, const QString &target,
                                                       const std::optional<QString> &alias, bool isUpperCase)
{
    if (keyword.trimmed().isEmpty())
        return true;
    // The keyword is folded but not trimmed: "eur " must not match "EUR/USD".
    const QString foldedTarget = isUpperCase ? target.toUpper() : target.toLower();
    const QString foldedKeyword = isUpperCase ? keyword.toUpper() : keyword.toLower();
    if (foldedTarget.contains(foldedKeyword))
        return true;
    static const QStringList separators = AppConstants::kSearchSupperSpecials();
    for (const QString &separator : separators) {
        // One separator at a time: "A/B_C" never becomes "ABC".
        if (foldedTarget.contains(separator) && QString(foldedTarget).remove(separator).contains(foldedKeyword))
            return true;
    }
    if (alias && *alias != target)
        return getSearchResultStatusByKeyword(keyword, *alias, std::nullopt, isUpperCase);
    return false;
}
