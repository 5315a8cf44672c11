/*
 * Turns the error map of a server answer into a HalvexErrInfo, with one factory per error kind.
 * Each factory reads its own keys, and a value that is not a map goes through withoutMap, which
 * supplies a default code and text. An absent text stays distinct from an empty one until descInfo
 * picks the text to show.
 */
#include "ravlen_mds/business/halvex_err_info.h"

#include "ravlen_mds/util/util.h"

namespace mds {

namespace {

std::optional<QString> optionalTextForm(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    return Util::textForm(*it);
}

// An error code of an unexpected kind reads as 1 (unknown), never as 0 (success): the request
// core builds results from these infos and must not fail or report a success on a bad map.
qint64 errorCode(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return 1;
    if (it->is_number())
        return Util::strToInt(*it);
    // A code sent as text is accepted too: "12" reads as 12, while a text that is no integer
    // becomes 1.
    if (it->is_string())
        return Util::parseIntText(Util::textForm(*it)).value_or(1);
    return 1;
}

HalvexErrInfo withoutMap(HalvexErrSubType kind, qint64 code, const char *desc)
{
    HalvexErrInfo info;
    info.kind = kind;
    info.code = code;
    info.desc = QString::fromUtf8(desc);
    info.noErrInfo = true;
    return info;
}

} // namespace

QString toString(HalvexErrSubType kind)
{
    // The na case leaves the switch for the return below, which also covers a value outside the
    // enum.
    switch (kind) {
    case HalvexErrSubType::na: break;
    case HalvexErrSubType::halvex6: return QStringLiteral("HalvexErrSubType.halvex6");
    case HalvexErrSubType::halvexMT: return QStringLiteral("HalvexErrSubType.halvexMT");
    case HalvexErrSubType::halvex6OrdRej: return QStringLiteral("HalvexErrSubType.halvex6OrdRej");
    }
    return QStringLiteral("HalvexErrSubType.na");
}

HalvexErrInfo HalvexErrInfo::fromHalvex6(const Json &errInfo)
{
    if (!errInfo.is_object())
        return withoutMap(HalvexErrSubType::halvex6, 1, "unknown error");
    HalvexErrInfo info;
    info.kind = HalvexErrSubType::halvex6;
    info.code = errorCode(errInfo, "code");
    info.hint = optionalTextForm(errInfo, "hint");
    info.desc = optionalTextForm(errInfo, "desc");
    return info;
}

// This kind uses the keys "EC" and "Desc" and leaves the hint unset.
HalvexErrInfo HalvexErrInfo::fromHalvexMT(const Json &errInfo)
{
    if (!errInfo.is_object())
        return withoutMap(HalvexErrSubType::halvexMT, 1, "Unknown error.");
    HalvexErrInfo info;
    info.kind = HalvexErrSubType::halvexMT;
    info.code = errorCode(errInfo, "EC");
    info.desc = optionalTextForm(errInfo, "Desc");
    return info;
}

// Reads the map just as fromHalvex6 does and changes the kind afterwards, which makes isSuccess
// false even for code 0. Its default code is 48, not the 1 of the other two.
HalvexErrInfo HalvexErrInfo::fromHalvex6OrdRej(const Json &errInfo)
{
    if (!errInfo.is_object())
        return withoutMap(HalvexErrSubType::halvex6OrdRej, 48, "Reject reason unknown");
    HalvexErrInfo info = fromHalvex6(errInfo);
    info.kind = HalvexErrSubType::halvex6OrdRej;
    return info;
}

bool HalvexErrInfo::isSuccess() const
{
    return (kind == HalvexErrSubType::halvex6 || kind == HalvexErrSubType::halvexMT) && code == 0;
}

// The description wins; the hint is shown only when the description is absent or empty.
QString HalvexErrInfo::descInfo() const { return _getErrInfo(desc, hint); }

QString HalvexErrInfo::_getErrInfo(const std::optional<QString> &first, const std::optional<QString> &second)
{
    if (first && !first->isEmpty())
        return *first;
    if (second && !second->isEmpty())
        return *second;
    return {};
}

} // namespace mds
