#pragma once

#include "ravlen_mds/util/json.h"

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace mds {

// JSON that comes from outside the process (servers, pages, files on disk) is read only through
// these. Nesting is capped: the ordered object type copies and compares values recursively, so
// a document a few tens of thousands of levels deep overflows the stack far from where it was
// read. A legitimate message or stored document is a handful of levels deep.
constexpr int kMaxJsonNesting = 256;

struct JsonReading {
    enum class Fault { none, malformed, tooDeep };
    Json value;                     // discarded unless fault is none
    Fault fault = Fault::none;
    std::size_t byte = 0;           // where reading stopped, counted from 1 as the parser counts
    std::string error;              // the parser's complaint, or the nesting refusal
    std::exception_ptr parserError; // the parser's own exception when malformed (a parse error, or
                                    // out of range for "1e999"); none for a refusal for depth

    bool ok() const { return fault == Fault::none; }
};

// Reads text as one JSON value (nothing but white space after it); never throws, never logs.
JsonReading readJson(std::string_view text);

// The value of text, or a discarded value when it is not JSON or nests too deep. A refusal for
// depth is logged naming `what` (what the text is: "a back-office reply", "the favourites"):
// it means someone sent something hostile, unlike text that merely is not JSON.
Json parseOutsideJson(std::string_view text, std::string_view what);

// The same for callers that handle malformed text as an exception: throws Json::parse_error,
// also for a refusal for depth, which is logged as above.
Json parseOutsideJsonOrThrow(std::string_view text, std::string_view what);

} // namespace mds
