#pragma once

#include "ravlen_mds/zelk/zelk_spec.h"

#include <ravlen_mds/util/json.h>

#include <QByteArray>

#include <memory>
#include <string>
#include <string_view>

namespace zelk {

// The compact login: the short login request sent as a text frame, the test for the
// server's short reply and its expansion into the long login reply, and the session
// token's wire forms. Stateless.
class ZelkLogin final
{
public:
    ZelkLogin() = delete;

    static Json compactRequest(const Json &longRequest);
    static bool isCompactReply(const Json &reply);
    // Throws ZelkException when the reply names no version this build speaks.
    static std::shared_ptr<const Spec> specOf(const Json &reply);
    // Throws ZelkException for a non-number in "ui", a "Tok" that is not a text outside a
    // certificate login, or a token that is not base64url.
    static Json expandReply(const Json &reply, const std::string &login);

    // Throws ZelkException when the text is not base64url.
    static std::string hexToken(std::string_view base64url);
    // Throws ZelkException "not a session token: ..." unless the token is 32 hex digits.
    static QByteArray tokenBytes(std::string_view token);

    static std::string shortCid(const std::string &cid);
    static std::string cidFromShort(const std::string &text);

    // Pads base64 text with "=" to a multiple of four characters.
    static std::string pad(std::string_view text);
    static bool isHex32(std::string_view text);
};

} // namespace zelk
