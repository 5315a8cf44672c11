#pragma once

#include "ravlen_mds/business/halvex6_err_code.h"
#include "ravlen_mds/business/halvex_mt_err_code.h"
#include "ravlen_mds/util/json.h"

#include <QString>

#include <optional>

namespace mds {

enum class HalvexErrSubType { na, halvex6, halvexMT, halvex6OrdRej };

// "HalvexErrSubType.<name>"
QString toString(HalvexErrSubType kind);

// A server error of any server kind, read from the "ErrInfo" map of a reject, an execution
// report or an order cancel or replace reject. A default-constructed info stands in records
// that carry no error.
struct HalvexErrInfo
{
    qint64 code = -1;
    std::optional<QString> hint;  // own server only
    std::optional<QString> desc;
    HalvexErrSubType kind = HalvexErrSubType::na;
    // Made without an error map: the texts are the defaults, and notices leave the reason out.
    bool noErrInfo = false;

    // A null or non-map value counts as no error map. Never throws.
    static HalvexErrInfo fromHalvex6(const Json &errInfo);
    static HalvexErrInfo fromHalvexMT(const Json &errInfo);
    static HalvexErrInfo fromHalvex6OrdRej(const Json &errInfo);

    // Only a server answer of code 0 is a success; an order reject never is.
    bool isSuccess() const;
    QString descInfo() const;
    // The first of the two texts that is present and not empty, else the empty text.
    static QString _getErrInfo(const std::optional<QString> &first, const std::optional<QString> &second);

    // Errors compare by code alone, also against the code enums.
    friend bool operator==(const HalvexErrInfo &a, const HalvexErrInfo &b) { return a.code == b.code; }
    friend bool operator==(const HalvexErrInfo &a, Halvex6ErrCode b) { return a.code == mds::code(b); }
    friend bool operator==(const HalvexErrInfo &a, HalvexMTErrCode b) { return a.code == mds::code(b); }
};

} // namespace mds
