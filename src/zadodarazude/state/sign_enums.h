#pragma once

// The sign-in flow's enums that the edition configuration already carries; the sign-in pages
// add their own beside them.

// The server protocols, each with its number.
enum class ServerVersion { MT4 = 4, MT5 = 5, Ravlen = 0 };
constexpr int serverVersionNumber(ServerVersion version) { return int(version); }

// The client region of the edition's settings.
enum class ClientRegion { na, hk, tw };
