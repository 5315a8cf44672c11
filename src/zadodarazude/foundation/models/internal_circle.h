#pragma once

#include <array>

// The broker's internal circle, which sees extra diagnostics (saved logs, developer menu):
// account numbers (compared upper-cased), name markers contained in the login name, and host
// names contained in the signed-in host.
namespace InternalCircle {

inline constexpr std::array<const char *, 4> kAccounts = {"RV000001", "RV000002", "RVQA0001", "RVQA0002"};
inline constexpr std::array<const char *, 2> kNameMarkers = {"RVDEVTEST", "RVQATEST"};
inline constexpr std::array<const char *, 3> kHosts = {"dev.ravlen.internal", "qa.ravlen.internal",
                                                       "uat.ravlen.internal"};

} // namespace InternalCircle
