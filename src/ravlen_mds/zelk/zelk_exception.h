#pragma once

#include <stdexcept>
#include <string>

namespace zelk {

// The one exception type of the binary protocol. It never leaves ravlen_mds: the
// connection catches it per frame. what() reads "ZelkException: " + the message.
class ZelkException : public std::runtime_error
{
public:
    explicit ZelkException(const std::string &message)
        : std::runtime_error("ZelkException: " + message), _message(message)
    {
    }
    const std::string &message() const { return _message; }

private:
    std::string _message;
};

// A frame that would hold more than the session's cap once inflated and decoded: refused whole.
class ZelkTooLarge : public ZelkException
{
public:
    using ZelkException::ZelkException;
};

} // namespace zelk
