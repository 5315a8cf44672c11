/*
 * Gives each link status a fixed text made of the enum name and the value name, returned as a
 * string literal that the caller must not free.
 */
#include "ravlen_mds/business/connection_status.h"

namespace mds {

const char *toString(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::disconnecting: return "ConnectionStatus.disconnecting";
    case ConnectionStatus::disconnected: return "ConnectionStatus.disconnected";
    case ConnectionStatus::multipleReconnectFail: return "ConnectionStatus.multipleReconnectFail";
    case ConnectionStatus::connecting: return "ConnectionStatus.connecting";
    case ConnectionStatus::connected: return "ConnectionStatus.connected";
    case ConnectionStatus::loginInProgress: return "ConnectionStatus.loginInProgress";
    case ConnectionStatus::loginDone: return "ConnectionStatus.loginDone";
    case ConnectionStatus::loginOut: return "ConnectionStatus.loginOut";
    }
    // Reached only for a value outside the enumerators. Having no default label lets compilers
    // warn when a new status lacks a case.
    return "ConnectionStatus.disconnected";
}

} // namespace mds
