#pragma once

#include <ravlen_mds/util/json.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zelk {

// JSON text that arrives inside a frame. Nesting is capped because later code walks
// values recursively; a failure is a ZelkException naming `what` and the frame byte.
constexpr int kMaxJsonDepth = 128;
Json parseJsonText(std::string_view text, std::size_t startByte, const std::string &what);

// Compact JSON text; ZelkException for text that is not UTF-8.
std::string dumpJsonText(const Json &value);

} // namespace zelk
