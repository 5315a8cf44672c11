#pragma once

#include <stdexcept>
#include <string>

namespace mds {

// A value of a server message had the wrong kind (a list where a number belongs, a time
// text with letters in its date). Thrown by the value readers and Util::parseTime; the
// dispatcher catches it per message, logs it and still acknowledges the message.
class ReadError : public std::runtime_error
{
public:
    explicit ReadError(const std::string &what) : std::runtime_error(what) {}
};

} // namespace mds
