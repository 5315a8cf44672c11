#pragma once

#include "ravlen_mds/zelk/zelk_spec.h"

#include <ravlen_mds/util/json.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

// The canonical text that the request signer signs in place of a request's JSON over a
// binary session: short type name, then alias=value pairs with neutral values left out,
// absent fields marked, times as epoch milliseconds and unsafe characters escaped.
// Stateless.
class SignedText final
{
public:
    SignedText() = delete;

    // The canonical text of a request's JSON text, or the JSON text itself when it has none.
    // The security type text the symbol list gives a symbol name, or null.
    using SecurityTypeOf = std::function<const std::string *(std::string_view symbol)>;

    static std::string of(const Spec &spec, std::string_view jsonText, const SecurityTypeOf &securityTypeOf);
    static std::optional<std::string> build(const Spec &spec, const Json &request,
                                            const SecurityTypeOf &securityTypeOf);

    static std::string escape(std::string_view text);
    // Milliseconds since 1970 of a "yyyyMMdd-HH:mm:ss.SSS" UTC text that names a real instant.
    static std::optional<std::int64_t> epochOf(std::string_view text);
    static std::string timeOf(std::int64_t ms);
};

} // namespace zelk
