#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>

namespace mds {

// The result of every request call: failures are results, never exceptions. reply is an
// empty map when nothing usable came back.
struct RequestResult
{
    bool ok = false;
    QString message;
    Json reply = Json::object();
};

} // namespace mds
