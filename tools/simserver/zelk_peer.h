#pragma once

#include "ravlen_mds/util/json.h"

#include <ravlen_mds/zelk/connection.h>
#include <ravlen_mds/zelk/message_codec.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace simserver {

// The server's half of one binary session on one socket: reads the terminal's up frames
// and writes down frames with its own mirror of both per-direction tables. Made fresh for
// every binary login; lives with its socket's peer on the server's thread.
class ZelkPeer final
{
public:
    ZelkPeer(std::shared_ptr<const zelk::Spec> spec, const std::string &login);

    const zelk::Spec &spec() const { return *_spec; }

    // Throws ZelkException for a frame the server cannot read.
    zelk::Decoded decodeRequest(const QByteArray &bytes);
    // A wrapped down frame; request is the decoded request it answers (null for a push).
    // Throws ZelkException.
    QByteArray encode(const Json &message, std::optional<std::int64_t> requestId, const Json &request = Json());
    // One "MsgAry" down frame of several answers, each with the request number it answers.
    QByteArray encodeBatch(const std::vector<std::pair<Json, std::optional<std::int64_t>>> &answers);

    // The token (32 lowercase hex digits) of a binary login frame, or none for any other frame.
    static std::optional<QString> loginToken(const zelk::Spec &spec, const QByteArray &frame);
    // The first protocol version in the compact request's "txp" list that this build speaks.
    static std::shared_ptr<const zelk::Spec> chosenSpec(const Json &compactRequest);
    // The compact login reply for an account ("ui" from its sign-in entries, token in base64url).
    static Json compactReply(const zelk::Spec &spec, const Json &userInfo, const Json &loginReply,
                             const QString &hexToken, const QString &version);

private:
    void loadSymbolLists(const Json &message);

    std::shared_ptr<const zelk::Spec> _spec;
    zelk::MessageCodec _codec;
    zelk::Connection _up;
    zelk::Connection _down;
};

} // namespace simserver
