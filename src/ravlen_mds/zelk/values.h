#pragma once

#include "ravlen_mds/zelk/dec.h"
#include "ravlen_mds/zelk/zelk_spec.h"

#include <ravlen_mds/util/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

class ZelkReader;
class ZelkWriter;

// Number forms, comparisons and canonical JSON shared by the record codec and its
// field codings. Stateless.
struct Values {
    static void putNum(ZelkWriter &writer, const Dec &d);
    // Reads the number form; head is the already-read first varint when given.
    static Dec getNum(ZelkReader &reader, std::optional<unsigned __int128> head = std::nullopt);
    static Json toJsonNumber(const Dec &d);
    static std::optional<Dec> numval(const Json &value);
    static bool isNumericText(std::string_view text);

    // Throws ZelkException for NaN and infinities.
    static std::string floatText(double x);
    static std::string canonicalJson(const Json &value);

    // Ticks of a price at the given decimals; none when it has no number or the ticks
    // do not fit 62 bits (a price that far out cannot travel as ticks).
    static std::optional<std::int64_t> ticks(const Json &value, int decimals);
    static bool onTick(const Json &value, int decimals);

    static int nsFormatOf(std::string_view text);
    static std::optional<std::string> nsRender(const Dec &value, int format);
    static bool isHexId(std::string_view text);

    static bool same(FieldType type, const Json &a, const Json &b);
    static bool deepEquals(const Json &a, const Json &b);
    // The text form of a value: a text as it is, anything else as compact JSON.
    static std::string textOf(const Json &value);
    // Truthy: present and not false, zero, or an empty text, list or object.
    static bool truthy(const Json &value);
};

// Time texts of the time field types, as whole milliseconds since 2020-01-01T00:00:00Z.
struct TimeCodec {
    static constexpr std::int64_t epoch2020Ms = 1577836800000;
    // Throws ZelkException "time '<text>' is not in the <type> format".
    static std::int64_t parse(FieldType type, std::string_view text);
    // Throws ZelkException for a non-time type or a year outside 0..9999.
    static std::string format(FieldType type, std::int64_t ms);
    // Throws as format does for a time outside the years 0..9999.
    static void checkRange(std::int64_t ms);
    static bool fits(FieldType type, std::string_view text);
    static std::int64_t unit(FieldType type);
};

} // namespace zelk
