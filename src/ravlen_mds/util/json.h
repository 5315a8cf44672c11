#pragma once

#include <nlohmann/json.hpp>

// The one JSON value type of the terminal. Insertion order is kept so request texts
// come out key by key in the order they were built; integers and reals stay apart.
using Json = nlohmann::ordered_json;
