#pragma once

namespace mds {

// Link status; code compares positions. Positions 0-2 mean the link is down,
// connecting and later mean it is open or opening.
enum class ConnectionStatus {
    disconnecting,
    disconnected,
    multipleReconnectFail,
    connecting,
    connected,
    loginInProgress,
    loginDone,
    loginOut,
};

inline bool isDown(ConnectionStatus status)
{
    return status <= ConnectionStatus::multipleReconnectFail;
}

const char *toString(ConnectionStatus status);

} // namespace mds
