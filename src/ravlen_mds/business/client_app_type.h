#pragma once

namespace mds {

// Which client the login and fingerprint texts announce; the desktop terminal is ravlen7Win.
enum class ClientAppType { na, ravlen7Win, ravlen7Web };

constexpr int clientType(ClientAppType type)
{
    switch (type) {
    case ClientAppType::ravlen7Win: return 9;
    case ClientAppType::ravlen7Web: return 10;
    case ClientAppType::na: break;
    }
    return 0;
}

} // namespace mds
