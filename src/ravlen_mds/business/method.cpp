/*
 * Turns the text of a change kind into its enum value; the comparison is case-sensitive, so "new"
 * gives NA.
 */
#include "ravlen_mds/business/method.h"

namespace mds {

Method methodFrom(const std::optional<QString> &text)
{
    if (!text)
        return Method::NA;
    if (*text == QLatin1String("NEW"))
        return Method::NEW;
    if (*text == QLatin1String("PUT"))
        return Method::PUT;
    if (*text == QLatin1String("DEL"))
        return Method::DEL;
    if (*text == QLatin1String("POST"))
        return Method::POST;
    return Method::NA;
}

} // namespace mds
