#pragma once

#include <QString>

#include <string>
#include <string_view>

// Masks secrets and account figures in any text about to be logged: bearer tokens and the
// values of sensitive keys in JSON, map dumps, header lines and key=value lists, and the query
// parameters of an address that name the user (user_id, client_id, persistence_user_id). Works on the
// text, never on parsed data, so it fits every line whatever its shape. Stateless and
// thread-safe.
class LogRedactor final
{
public:
    LogRedactor() = delete;

    static QString redact(const QString &text);
    static std::string redact(std::string_view text);

    // Whether a key, compared in lower case, names a value that never reaches a log.
    static bool isSensitiveKey(std::string_view key);
};
