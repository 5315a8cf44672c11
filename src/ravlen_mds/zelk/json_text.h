#pragma once

#include <ravlen_mds/util/json.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zelk {

// JSON text that arrives inside a frame, read with the nesting cap of all outside JSON; a
// failure is a ZelkException naming `what` and the frame byte.
Json parseJsonText(std::string_view text, std::size_t startByte, const std::string &what);

// Compact JSON text; ZelkException for text that is not UTF-8.
std::string dumpJsonText(const Json &value);

} // namespace zelk
