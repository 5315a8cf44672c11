#pragma once

#include <ravlen_mds/util/json.h>

#include <QString>

// The two fields every back-office answer of the sign-in screens carries: its "code" and its
// "message". A missing or mistyped field reads as the fallback.
namespace BoReplyFields {

inline int code(const Json &body, int fallback = -1)
{
    if (!body.is_object())
        return fallback;
    const auto it = body.find("code");
    if (it == body.end() || !it->is_number())
        return fallback;
    return it->get<int>();
}

inline QString message(const Json &body, const QString &fallback)
{
    if (body.is_object()) {
        const auto it = body.find("message");
        if (it != body.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    }
    return fallback;
}

} // namespace BoReplyFields
