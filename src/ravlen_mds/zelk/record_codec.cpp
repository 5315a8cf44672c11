/*
 * Writes JSON records as differences from the last record of the same chain, which the Connection
 * keeps, and rebuilds them on reading. A record travels as a header (key values, change mask and,
 * when flagged, the present and null masks) and a body (changed fields in layout order, then
 * extras as JSON text). encodeParts and decodeRecord mirror each other: both must touch the chain,
 * the symbol and text tables and the clock in the same order, or later frames decode wrongly.
 * Nested records and lists recurse through the same pair, with Ctx handing decimals, keys, parent,
 * index, depth and the decode budget down.
 */
#include "ravlen_mds/zelk/record_codec.h"

#include "ravlen_mds/zelk/connection.h"
#include "ravlen_mds/zelk/dec.h"
#include "ravlen_mds/zelk/json_text.h"
#include "ravlen_mds/zelk/values.h"
#include "ravlen_mds/zelk/zelk_exception.h"
#include "ravlen_mds/zelk/zelk_io.h"

#include <QtGlobal>

#include <array>
#include <bit>
#include <cmath>
#include <functional>

namespace zelk {

namespace {

using Int = Dec::Int;
using Entry = std::pair<const std::string, Json>;
using FlatObject = Json::object_t;

// Ticks at a huge scale either way would round prices away (or overflow), so such decimals
// count as unknown and prices then travel as plain numbers. A few tens (a "dec" of -1) are
// ticks of ten like any other.
constexpr int kMaxDecimals = 18;

std::string at(const ZelkReader &reader) { return " at byte " + std::to_string(reader.pos()); }

// Whether a later field reads this field's stored value as its base.
bool isStoredBase(const Layout &layout, std::size_t position)
{
    // A cur base is read from the record in hand; the other kind is read from chain.previous, so
    // that slot has to stay filled.
    for (const auto &info : layout.info())
        if (!info.baseIsCur && info.basePosition == int(position)) return true;
    return false;
}

const Layout &nestedLayout(const Spec &spec, const Layout &layout, std::size_t position)
{
    // The layout already resolved in info is preferred; the lookup by the field's reference is the
    // fallback.
    if (const Layout *nested = layout.info()[position].nested) return *nested;
    const Field &f = layout.fields()[position];
    return spec.layout(f.reference ? *f.reference : std::string());  // throws "no layout named"
}

// The decimals a field's value puts in force for later fields and nested records.
void noteDecimals(Ctx &ctx, const Connection &connection, const Field &field, const Json &value)
{
    // A symbol without known decimals leaves those in force as they were.
    if (field.type == FieldType::sym && value.is_string()) {
        if (const auto d = connection.decimalsOf(value.get_ref<const std::string &>())) ctx.decimals = d;
    }
    if (value.is_number() && field.name == "dec") {
        // By value, not by JSON kind: the other end may read 5.0 back as the integer 5.
        const auto number = Values::numval(value);
        if (!number) return;
        const Dec n = number->normalize();
        const auto whole = n.exponent() >= 0 ? n.toInt() : std::optional<Int>();
        // A fraction such as 2.5 has no whole value here and changes nothing, while a whole number
        // outside -18 to 18 clears the decimals, so that later prices go as plain numbers.
        if (whole) ctx.decimals = (*whole >= -kMaxDecimals && *whole <= kMaxDecimals) ? std::optional<int>(int(*whole)) : std::nullopt;
    }
}

// The text a value takes inside a filled template, with null and booleans in Python's spelling.
// Both ends must produce the same text, since a field equal to its filled template is sent as a
// bare 0.
std::string templateValueText(const Json &value)
{
    if (value.is_null()) return "None";
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    if (value.is_number_float()) return Values::floatText(value.get<double>());
    return Values::textOf(value);
}

// Compares byte by byte with a dot in the key read as an underscore: placeholder Q_s matches key
// Q.s, but placeholder Q.s does not.
bool placeholderMatches(std::string_view placeholder, std::string_view key)
{
    if (placeholder.size() != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char k = key[i] == '.' ? '_' : key[i];
        if (k != placeholder[i]) return false;
    }
    return true;
}

// Fills "{name}" placeholders; lookup gives the value of the first matching key or null.
std::optional<std::string> fillTemplate(std::string_view text,
                                        const std::function<const Json *(std::string_view)> &lookup)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{') {
            // A brace opens a placeholder if the next brace closes it and something stands
            // between. So {} is copied as it is, and {{a} gives a literal { followed by the value
            // of a.
            const std::size_t close = text.find_first_of("{}", i + 1);
            if (close != std::string_view::npos && text[close] == '}' && close > i + 1) {
                const Json *value = lookup(text.substr(i + 1, close - i - 1));
                // One placeholder without a value voids the whole template; the encoder then has
                // nothing to compare with and sends the field's text in full.
                if (!value) return std::nullopt;
                out += templateValueText(*value);
                i = close + 1;
                continue;
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

// What a decoded value really occupies: its slot in the parent (a vector that may have
// doubled past it) and, for long strings, arrays and objects, a heap block with the
// allocator's own overhead (its chunk header, and sizes rounded up to 16 bytes).
// Undercounting here is what lets a few hostile bytes exhaust memory, so every record and
// member is charged at least its fixed cost; overcounting is what refused long lists that
// the same frame as JSON text brings in.
constexpr std::size_t kSlotCost = 2 * sizeof(Json);
constexpr std::size_t kBlockCost = 16;
// Spare entries a message's own record gets in decodeRecord for keys added after decoding; they
// are reserved after the charge and so are not counted in it.
constexpr std::size_t kMessageKeys = 8;
// Doubled like kSlotCost, as an object's entries also sit in a vector that may have grown past its
// contents.
constexpr std::size_t kMemberCost = 2 * (sizeof(std::string) + sizeof(Json));

// Rounds up to 16 and adds the block's overhead: 17 bytes become 32, and 48 with the overhead.
std::size_t blockOf(std::size_t bytes) { return kBlockCost + ((bytes + 15) & ~std::size_t(15)); }
// Texts of up to 15 bytes live inside the string itself.
std::size_t textHeap(std::string_view text) { return text.size() < 16 ? 0 : blockOf(text.size() + 1); }

// Counts what hangs below a value but not the value's own slot, which the loop over the parent
// adds. Numbers, booleans and null have nothing below them and cost 0.
std::size_t heapSize(const Json &v)
{
    switch (v.type()) {
    case Json::value_t::string: return textHeap(v.get_ref<const std::string &>());
    case Json::value_t::array: {
        std::size_t total = kBlockCost;
        for (const auto &item : v) total += kSlotCost + heapSize(item);
        return total;
    }
    case Json::value_t::object: {
        std::size_t total = kBlockCost;
        for (auto it = v.begin(); it != v.end(); ++it) total += kMemberCost + textHeap(it.key()) + heapSize(it.value());
        return total;
    }
    default: return 0;
    }
}

// Includes the value's own slot, for values that come into a list or stand alone, such as a
// symbol's name or the trailing extras.
std::size_t approxSize(const Json &v) { return kSlotCost + heapSize(v); }

// What a copy of a decoded value holds: copied vectors are exactly as long as their
// contents, so no doubling is charged.
std::size_t copySize(const Json &v)
{
    // Like heapSize, this leaves out the value's own slot: a record's entries are charged as one
    // block when decodeRecord reserves them.
    switch (v.type()) {
    case Json::value_t::string: return textHeap(v.get_ref<const std::string &>());
    case Json::value_t::array: {
        std::size_t total = kBlockCost + v.size() * sizeof(Json);
        for (const auto &item : v) total += copySize(item);
        return total;
    }
    case Json::value_t::object: {
        std::size_t total = kBlockCost + v.size() * sizeof(Entry);
        for (auto it = v.begin(); it != v.end(); ++it) total += textHeap(it.key()) + copySize(it.value());
        return total;
    }
    default: return 0;
    }
}

// UTF-16 length of a UTF-8 text (valid UTF-8 assumed; four-byte forms are pairs).
std::size_t utf16Length(std::string_view s)
{
    std::size_t n = 0;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        // Continuation bytes are passed over and the lead byte decides: a two-byte é counts 1, a
        // four-byte emoji counts 2.
        if ((b & 0xc0) != 0x80) n += b >= 0xf0 ? 2 : 1;
    }
    return n;
}

// Byte offset of the first `units` UTF-16 code units of s; none when that splits a pair.
std::optional<std::size_t> utf16Prefix(std::string_view s, std::size_t units)
{
    std::size_t i = 0, n = 0;
    // A text shorter than the units asked for gives its whole length.
    while (i < s.size() && n < units) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        const std::size_t w = len == 4 ? 2 : 1;
        // Asking for 1 unit of a text that begins with an emoji would need half of its pair, so
        // there is no answer.
        if (n + w > units) return std::nullopt;
        n += w;
        i += len;
    }
    return i;
}

// Whether putNum's form can carry the number: after normalizing, a small mantissa whose zigzag
// form stays below 2^66 and an exponent within Dec::kMaxExponent either way. encodeScalar and
// encodeParts ask this first, to fall back to text or extras or to throw.
bool fitsWire(const Dec &d)
{
    const Dec n = d.normalize();
    const auto mantissa = n.smallMantissa();
    return mantissa && (ZelkWriter::zigzagBig(*mantissa) >> 66) == 0 && n.exponent() >= -Dec::kMaxExponent
           && n.exponent() <= Dec::kMaxExponent;
}

// The number a difference is taken from. A previous value that is missing or does not read as a
// number counts as zero, on both ends, so a chain's first number travels whole.
Dec baseOf(const Json *previous)
{
    if (!previous) return Dec::zero();
    const auto n = Values::numval(*previous);
    return n ? *n : Dec::zero();
}

// Rounds towards minus infinity where C++ division rounds towards zero: -7 by 5 gives -2, not -1.
// Times before the epoch thus fall on the same grid of units as later ones.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The millisecond types step from the connection's clock, shared by its records. The other types
// step from the field's own last text, and from the clock when there is none or it is empty.
std::int64_t timeBase(const Connection &connection, FieldType type, const Json *previous)
{
    if (type == FieldType::tsMs || type == FieldType::tsBarMs) return connection.clock();
    if (previous && previous->is_string() && !previous->get_ref<const std::string &>().empty())
        return TimeCodec::parse(type, previous->get_ref<const std::string &>());
    return connection.clock();
}

std::string stringOf(const Json &value)
{
    return value.is_string() ? value.get_ref<const std::string &>() : Values::textOf(value);
}


// Values.onTick, except below zero decimals: there a tick is ten or more and the rule's
// tolerance of a millionth of a tick would round away whole units (at -7 every price below
// five is a price of 0), so only a price exactly on the tick goes as ticks.
bool onTickHere(const Json &value, int decimals)
{
    if (decimals >= 0) return Values::onTick(value, decimals);
    const auto number = Values::numval(value);
    if (!number) return false;
    const Dec shifted = Dec::shift(*number, decimals);
    // At -1 decimals a price of 30 shifts to 3 and leaves no remainder, so it goes as ticks; 3
    // shifts to 0.3, leaves a remainder and goes as a plain number.
    return Dec::sub(shifted, Dec::roundHalfEven(shifted)).isZero();
}

} // namespace

// Takes the bytes out of the frame's budget, or throws and leaves the budget as it was. Comparing
// before subtracting keeps bytesLeft from going below zero.
void DecodeLimits::charge(std::size_t bytes, std::size_t atByte)
{
    if (bytes > bytesLeft)
        throw ZelkTooLarge("frame holds more than the cap of " + std::to_string(budget)
                           + " bytes once decoded, at byte " + std::to_string(atByte));
    bytesLeft -= bytes;
}

// Copies what a nested record inherits and leaves the per-field preparation (nsFormat, pxBase,
// pstrBase, templateText) at its defaults. Decimals are copied, so those a nested record notes do
// not reach its parent, while limits points to one budget for the whole frame. Depth is not raised
// here: the caller does that on entering a nested record or list.
Ctx Ctx::child() const
{
    Ctx c;
    c.decimals = decimals;
    c.keys = keys;
    c.parent = parent;
    c.index = index;
    c.limits = limits;
    c.depth = depth;
    return c;
}

// ---------------------------------------------------------------- field codings

void RecordCodec::encodeScalar(ZelkWriter &w, Connection &connection, FieldType type, const Json &value,
                               const Json *previous, Ctx &ctx, const Field *field) const
{
    // A case must write exactly what the same case of decodeScalar reads and change the
    // connection's tables and clock at the same points. Flags, nested records and lists do not
    // come here; encodeParts handles them.
    switch (type) {
    case FieldType::n: {
        const auto number = Values::numval(value);
        if (!number)
            throw ZelkException("field " + (field ? field->name : std::string()) + " needs a number, got "
                                + Values::textOf(value));
        const Dec diff = Dec::sub(*number, baseOf(previous));
        // For a record's ordinary fields encodeParts has already moved such numbers to the extras;
        // a key has no such way out and throws here.
        if (!fitsWire(diff))
            throw ZelkException("field " + (field ? field->name : std::string()) + " changes by more than the wire carries");
        Values::putNum(w, diff);
        return;
    }
    case FieldType::ns: {
        const std::string text = stringOf(value);
        std::optional<Dec> v = value.is_string() ? Values::numval(value) : std::nullopt;
        std::optional<Dec> diff;
        if (v) {
            diff = Dec::sub(*v, baseOf(previous));
            if (!fitsWire(*diff)) v.reset();  // too wide for a number: it goes as text
        }
        // Where no format has been noted yet, both ends start from format 0.
        const std::int64_t stored = ctx.nsFormat && *ctx.nsFormat >= 0 ? *ctx.nsFormat : 0;
        bool newFormat = false;
        std::int64_t f2 = 0;
        // The number form is allowed only if rendering it gives back the very same text. The
        // stored format is tried first, then the one read off the text; if neither reproduces it,
        // the text goes whole.
        if (v && Values::nsRender(*v, static_cast<int>(stored)) != text) {
            f2 = Values::nsFormatOf(text);
            if (Values::nsRender(*v, static_cast<int>(f2)) == text) newFormat = true;
            else v.reset();
        }
        if (!v) {
            // The first word tells the forms apart: 0 announces a literal text, 1 a new format,
            // and another value is already the first word of the number. A literal text leaves the
            // stored format alone on both ends.
            w.uv(0);
            w.txt(text);
            return;
        }
        if (newFormat) {
            if (ctx.nsFormat) *ctx.nsFormat = f2;
            w.uv(1);
            w.uv(f2);
        }
        Values::putNum(w, *diff);
        return;
    }
    case FieldType::px: {
        // Ticks need known decimals and a price on the grid; a price that fails either goes below
        // as a plain number.
        if (ctx.decimals && onTickHere(value, *ctx.decimals)) {
            const auto b = Values::ticks(value, *ctx.decimals);
            // No pxBase means a step from zero; encodeParts leaves it null for a base that is
            // missing or not truthy.
            const auto c = Values::ticks(ctx.pxBase ? *ctx.pxBase : Json(0), *ctx.decimals);
            if (b && c) {
                const std::int64_t delta = *b - *c;  // both below 2^62
                // Zigzag puts the sign in the lowest bit: a step of +3 becomes 6 and -3 becomes 5.
                // One is added when it is written, giving 7 and 6, because 0 announces a plain
                // number.
                const auto z = static_cast<std::uint64_t>(delta >= 0 ? std::uint64_t(delta) << 1
                                                                      : ((~std::uint64_t(delta)) << 1) | 1);
                if (z + 1 < (std::uint64_t(1) << 56)) {  // what the reader's uv takes
                    w.uv(static_cast<std::int64_t>(z + 1));
                    return;
                }
            }
        }
        const auto number = Values::numval(value);
        if (!number || !fitsWire(*number))
            throw ZelkException("field " + (field ? field->name : std::string()) + " needs a price, got "
                                + Values::textOf(value));
        // The plain form carries the price itself and not a difference, so it needs neither base
        // nor decimals.
        w.uv(0);
        Values::putNum(w, *number);
        return;
    }
    case FieldType::str: {
        const std::string text = stringOf(value);
        if (text.empty()) {
            w.uv(0);
            return;
        }
        if (const int p = connection.textId(text); p >= 0) {
            // Even words refer to a text sent before and 0 is taken by the empty text, so position
            // 0 goes as 2 and position 1 as 4.
            w.uv((std::int64_t(p) + 1) * 2);
            return;
        }
        // Odd words carry a length: five bytes of text are announced by 11.
        w.uv(std::int64_t(text.size()) * 2 + 1);
        w.raw(text);
        // The reader adds the text at the same point, which keeps the positions equal on both
        // ends.
        connection.addText(text);
        return;
    }
    case FieldType::txt: w.txt(stringOf(value)); return;
    case FieldType::id: {
        const std::string text = stringOf(value);
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Digits go as a number only if printing the number gives the same text, so a leading zero
        // rules it out. Sixteen digits are compared as text, which orders texts of equal length by
        // value.
        if (digits && (text == "0" || text[0] != '0')
            && (text.size() < 16 || (text.size() == 16 && text <= "4503599627370495"))) {
            // An even word is a number, so id 42 goes as 84.
            w.uv(std::stoll(text) * 2);
        } else if (Values::isHexId(text)) {
            // Two hex digits make one byte and the low bits 11 mark the form: eight hex digits go
            // as 4 * 4 + 3 = 19 and four bytes.
            w.uv(std::int64_t(text.size() / 2) * 4 + 3);
            w.raw(hexToBytes(text));
        } else {
            w.uv(std::int64_t(text.size()) * 4 + 1);
            w.raw(text);
        }
        return;
    }
    case FieldType::sym: {
        const std::string name = stringOf(value);
        // Three forms, shortest first: an even word for a symbol this connection has numbered, 4p
        // + 1 for a place in the symbol list, and 4n + 3 with n bytes for a name spelled out.
        if (const int m = connection.symbolId(name); m >= 0) {
            w.uv(std::int64_t(m) * 2);
            return;
        }
        if (const int p = connection.symbolListPosition(name); p >= 0) {
            w.uv(std::int64_t(p) * 4 + 1);
        } else {
            w.uv(std::int64_t(name.size()) * 4 + 3);
            w.raw(name);
        }
        // Numbered whichever of the two longer forms was used, so its next use takes the even
        // form.
        connection.addSymbol(name);
        return;
    }
    case FieldType::syms: {
        w.uv(static_cast<std::int64_t>(value.size()));
        // The names go one after another through the sym case, so a name repeated within the list
        // is already numbered the second time.
        for (const Json &item : value) encodeScalar(w, connection, FieldType::sym, item, nullptr, ctx, nullptr);
        return;
    }
    case FieldType::tsMs:
    case FieldType::tsS:
    case FieldType::tsBar:
    case FieldType::tsBarMs:
    case FieldType::tsSl:
    case FieldType::date:
    case FieldType::d8: {
        const std::string text = stringOf(value);
        if (text.empty()) {
            w.uv(0);
            return;
        }
        const std::int64_t u = TimeCodec::unit(type);
        const std::int64_t t = TimeCodec::parse(type, text);
        const std::int64_t base = timeBase(connection, type, previous);
        // Both times are brought down to whole units first, so the step is a count of units;
        // whatever is finer than the unit is not carried.
        const std::int64_t delta = floorDiv(t, u) - floorDiv(base, u);
        // Zigzag plus one, as for prices, since 0 stands for the empty text: one unit forward is
        // 3, one back is 2 and no change is 1.
        w.uv(static_cast<std::int64_t>(delta >= 0 ? std::uint64_t(delta) << 1 : ((~std::uint64_t(delta)) << 1) | 1) + 1);
        // The clock takes the time as the reader will rebuild it, floored to the unit. Setting the
        // unrounded time would shift the next step on one end only.
        if (type == FieldType::tsMs || type == FieldType::tsBarMs) connection.setClock(floorDiv(t, u) * u);
        return;
    }
    case FieldType::json: w.txt(Values::canonicalJson(value)); return;
    case FieldType::tpl: {
        const std::string text = stringOf(value);
        // A field that says just what its filled template says costs a single 0.
        if (ctx.templateText && *ctx.templateText == text) {
            w.uv(0);
        } else {
            w.uv(1);
            w.txt(text);
        }
        return;
    }
    case FieldType::pstr: {
        const std::string text = stringOf(value);
        const std::string &base = ctx.pstrBase;
        // Common prefix, never ending inside a character, counted in UTF-16 units.
        std::size_t i = 0;
        while (i < text.size() && i < base.size() && text[i] == base[i]) ++i;
        while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) --i;
        // The count is in UTF-16 units and not bytes. With base AB1 and text AB2 this writes 2,
        // and the rest is 2 as text.
        w.uv(static_cast<std::int64_t>(utf16Length(std::string_view(text).substr(0, i))));
        const Json rest = text.substr(i);
        // With a cur base the rest goes as str and so enters the connection's text table;
        // otherwise it goes as plain text that is not remembered.
        const bool cur = field && field->baseMode && *field->baseMode == "cur";
        encodeScalar(w, connection, cur ? FieldType::str : FieldType::txt, rest, nullptr, ctx, nullptr);
        return;
    }
    default: throw ZelkException("cannot encode a " + fieldTypeName(type) + " here");
    }
}

// Reads one value as encodeScalar wrote it and returns it; storing it in the chain is left to the
// caller. The symbol and text tables, the clock and the format behind ctx.nsFormat change at once,
// so a value has to be read exactly once and in wire order. A discarded Json stands for a number
// JSON cannot hold, and decodeRecord leaves that field out.
Json RecordCodec::decodeScalar(ZelkReader &r, Connection &connection, FieldType type, const Json *previous,
                               Ctx &ctx, const Field *field) const
{
    switch (type) {
    case FieldType::n: {
        const Dec base = baseOf(previous);
        const Dec number = Values::getNum(r);
        const Json value = Values::toJsonNumber(Dec::add(base, number));
        if (!value.is_number_float() || std::isfinite(value.get<double>())) return value;
        // Beyond the largest double: JSON holds no such number.
        qWarning("ZELK: field %s decodes to a number beyond the largest double and is dropped",
                 field ? field->name.c_str() : "");
        return Json(Json::value_t::discarded);
    }
    case FieldType::ns: {
        unsigned __int128 x = r.uvBig();
        if (x == 0) return r.txt();
        std::int64_t format = ctx.nsFormat && *ctx.nsFormat >= 0 ? *ctx.nsFormat : 0;
        // A new format comes before the number, whose first word then has to be read again. It is
        // remembered for the field's next number.
        if (x == 1) {
            format = r.uv();
            if (ctx.nsFormat) *ctx.nsFormat = format;
            x = r.uvBig();
        }
        const Dec base = baseOf(previous);
        const Dec number = Values::getNum(r, x);
        // The format is a word from the wire, so its range is checked before it is narrowed to
        // int; one beyond it counts as impossible to render and throws below.
        const auto text = format <= 2 * Dec::kMaxExponent + 2
                              ? Values::nsRender(Dec::add(base, number), static_cast<int>(format))
                              : std::optional<std::string>();
        if (!text)
            throw ZelkException("a number cannot be written the way its field is written: the two ends disagree" + at(r));
        return *text;
    }
    case FieldType::px: {
        const std::int64_t a = r.uv();
        if (a == 0) return Values::toJsonNumber(Values::getNum(r));
        if (!ctx.decimals)
            throw ZelkException("price " + (field ? field->name : std::string()) + " in ticks but no decimals are known" + at(r));
        const auto base = Values::ticks(ctx.pxBase ? *ctx.pxBase : Json(0), *ctx.decimals);
        if (!base) throw ZelkException("price base out of range" + at(r));
        // Taking 1 off undoes the encoder's shift. With a base of 10.00 at 2 decimals and a word
        // of 7, the step is 3 ticks: 1000 + 3 = 1003 ticks, or 10.03.
        return Dec(Int(*base) + ZelkReader::unzigzag(a - 1), -*ctx.decimals).toDouble();
    }
    case FieldType::str: {
        const std::int64_t a = r.uv();
        if (a == 0) return "";
        // The word 2 is the first text of the table, position 0.
        if (a % 2 == 0) return connection.textAt(a / 2 - 1);
        const std::size_t start = r.pos();
        const std::string_view bytes = r.raw(a / 2);
        checkUtf8(bytes, start);
        connection.addText(bytes);
        return std::string(bytes);
    }
    case FieldType::txt: return r.txt();
    case FieldType::id: {
        const std::int64_t a = r.uv();
        // Even is a number; otherwise a quarter of the word is the byte count, and the low bits
        // tell hex (3) from text (1).
        if (a % 2 == 0) return std::to_string(a / 2);
        const std::size_t start = r.pos();
        const std::string_view bytes = r.raw(a / 4);
        if (a % 4 == 3) return bytesToHex(bytes);
        checkUtf8(bytes, start);
        return std::string(bytes);
    }
    case FieldType::sym: {
        const std::int64_t a = r.uv();
        if (a % 2 == 0) return connection.symbolAt(a / 2);
        std::string name;
        if (a % 4 == 1) {
            name = connection.symbolListAt(a / 4);
        } else {
            const std::size_t start = r.pos();
            const std::string_view bytes = r.raw(a / 4);
            checkUtf8(bytes, start);
            name.assign(bytes);
        }
        // Done for a name from the symbol list as well as for one spelled out, matching
        // encodeScalar, so both ends number symbols alike.
        connection.addSymbol(name);
        return name;
    }
    case FieldType::syms: {
        const std::int64_t count = r.uv();
        // A symbol takes at least one byte, so a count above the bytes left is refused before the
        // loop starts.
        if (static_cast<std::uint64_t>(count) > r.remaining())
            throw ZelkException("list of " + std::to_string(count) + " symbols cannot fit in the "
                                + std::to_string(r.remaining()) + " bytes left" + at(r));
        Json out = Json::array();
        for (std::int64_t i = 0; i < count; ++i) {
            Json name = decodeScalar(r, connection, FieldType::sym, nullptr, ctx, nullptr);
            // Charged name by name, because a reference of a byte or two can stand for a much
            // longer name.
            if (ctx.limits) ctx.limits->charge(approxSize(name), r.pos());
            out.push_back(std::move(name));
        }
        return out;
    }
    case FieldType::tsMs:
    case FieldType::tsS:
    case FieldType::tsBar:
    case FieldType::tsBarMs:
    case FieldType::tsSl:
    case FieldType::date:
    case FieldType::d8: {
        const std::int64_t a = r.uv();
        if (a == 0) return "";
        const std::int64_t u = TimeCodec::unit(type);
        // The base is floored to units before the step is added, as the encoder did before taking
        // the difference.
        const std::int64_t base = floorDiv(timeBase(connection, type, previous), u);
        std::int64_t units, t;
        // The step comes from the wire and may be huge, so both the sum and the scaling back from
        // units are checked for overflow.
        if (__builtin_add_overflow(base, ZelkReader::unzigzag(a - 1), &units) || __builtin_mul_overflow(units, u, &t))
            throw ZelkException("time out of range" + at(r));
        if (type == FieldType::tsMs || type == FieldType::tsBarMs) connection.setClock(t);
        return TimeCodec::format(type, t);
    }
    case FieldType::json: {
        const std::size_t start = r.pos();
        const std::string text = r.txt();
        return parseJsonText(text, start, "a json field");
    }
    case FieldType::tpl: {
        const std::int64_t a = r.uv();
        if (a != 0) return r.txt();
        // The encoder sends 0 only when its template could be filled, and decodeRecord fills it
        // from the same earlier fields; null stands for a template that had no filling.
        return ctx.templateText ? Json(*ctx.templateText) : Json();
    }
    case FieldType::pstr: {
        const std::int64_t i = r.uv();
        const bool cur = field && field->baseMode && *field->baseMode == "cur";
        const Json rest = decodeScalar(r, connection, cur ? FieldType::str : FieldType::txt, nullptr, ctx, nullptr);
        const std::string &base = ctx.pstrBase;
        // A count longer than the base means the whole base.
        const std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(i), utf16Length(base));
        const auto prefix = utf16Prefix(base, units);
        if (!prefix) throw ZelkException("shared prefix ends inside a character" + at(r));
        return base.substr(0, *prefix) + rest.get_ref<const std::string &>();
    }
    default: throw ZelkException("cannot decode a " + fieldTypeName(type) + " here");
    }
}

// Fills a template from a whole record, where decodeRecord uses the fields read so far. The first
// key that matches a placeholder wins, and a placeholder without a match gives none.
std::optional<std::string> RecordCodec::templateOf(std::string_view text, const Json &record)
{
    return fillTemplate(text, [&](std::string_view placeholder) -> const Json * {
        for (auto it = record.begin(); it != record.end(); ++it)
            if (placeholderMatches(placeholder, it.key())) return &it.value();
        return nullptr;
    });
}

// The measure for charging a value that did not come through decodeRecord, such as the extras
// QuoteCodec reads.
std::size_t RecordCodec::decodedSize(const Json &value)
{
    return approxSize(value);
}

// ---------------------------------------------------------------- fit

bool RecordCodec::fitsValue(FieldType type, const Json &value)
{
    // A null in an ordinary field travels in the null mask and is not encoded as a value, so it
    // suits whatever type the field has.
    if (value.is_null()) return true;
    switch (type) {
    case FieldType::n:
    // Infinity and NaN have no form on the wire or in JSON.
    case FieldType::px: return value.is_number() && (!value.is_number_float() || std::isfinite(value.get<double>()));
    case FieldType::ns:
    case FieldType::str:
    case FieldType::txt:
    case FieldType::id:
    case FieldType::sym:
    case FieldType::tpl:
    case FieldType::pstr: return value.is_string();
    case FieldType::syms:
        return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json &v) { return v.is_string(); });
    case FieldType::b: return value.is_boolean();
    // Only these two texts will do, as a change is sent as a bare flip between them.
    case FieldType::bs: return value.is_string() && (value == "true" || value == "false");
    case FieldType::rec: return value.is_object();
    case FieldType::arr:
        // Looks no deeper than the elements being objects; the keys inside them are checked by
        // fits.
        return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json &v) { return v.is_object(); });
    case FieldType::json: return true;
    default: return value.is_string() && TimeCodec::fits(type, value.get_ref<const std::string &>());
    }
}

// Tells before encoding whether the key values of a record, and of the records nested in it, suit
// their types. Other fields are not judged, because encodeParts can send a misfit among the
// extras, whereas a key goes in the header. A missing key counts as null and passes.
bool RecordCodec::fits(const Layout &layout, const Json &record) const
{
    if (!record.is_object()) return false;
    for (const KeyField &k : layout.keyBy()) {
        const auto it = record.find(k.name);
        if (!fitsValue(k.type, it == record.end() ? Json() : *it)) return false;
    }
    const auto &fields = layout.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field &f = fields[i];
        if (f.type != FieldType::rec && f.type != FieldType::arr) continue;
        const auto it = record.find(f.name);
        if (it == record.end()) continue;
        if (f.type == FieldType::rec && it->is_object()) {
            if (!fits(nestedLayout(*_spec, layout, i), *it)) return false;
        } else if (f.type == FieldType::arr && it->is_array()) {
            for (const Json &element : *it) {
                // A list with such an element fails fitsValue and goes whole as an extra, so its
                // elements need no check of their own here.
                if (!element.is_object()) continue;
                if (!fits(nestedLayout(*_spec, layout, i), element)) return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- records

void RecordCodec::encodeRecord(ZelkWriter &writer, Connection &connection, const Layout &layout, const Json &record,
                               const Ctx &ctx) const
{
    // The two parts are kept separate for encodeArray, which shares headers between elements; a
    // single record simply joins them.
    auto [header, body] = encodeParts(connection, layout, record, ctx);
    writer.raw(header);
    writer.raw(body);
}

// Encodes one record against its chain and returns header and body apart. The keys go first
// because they select the chain; then the fields are sorted into values, nulls and extras to make
// the masks, and the changed ones are written in layout order. The chain and the connection
// advance while this runs, so the result has to be sent, and in the order of encoding.
std::pair<std::string, std::string> RecordCodec::encodeParts(Connection &connection, const Layout &layout,
                                                             const Json &record, const Ctx &ctx) const
{
    if (ctx.depth > DecodeLimits::kMaxDepth) throw ZelkException("records nested deeper than " + std::to_string(DecodeLimits::kMaxDepth));
    ZelkWriter header, body;
    Ctx c = ctx.child();
    const auto &fields = layout.fields();
    const auto &info = layout.info();

    std::vector<Json> keyValues;
    if (!layout.keyBy().empty()) {
        keyValues.reserve(layout.keyBy().size());
        for (const KeyField &k : layout.keyBy()) {
            const auto it = record.find(k.name);
            keyValues.push_back(it == record.end() ? Json() : *it);
            encodeScalar(header, connection, k.type, keyValues.back(), nullptr, c, nullptr);
        }
        // Points at a local vector, which outlives the nested calls that inherit the pointer
        // through child().
        c.keys = &keyValues;
    }
    // The index takes part only in layouts kept by index; elsewhere the elements of a list share
    // the chain their keys and parent select.
    ChainState &chain = connection.chain(layout, c.keys, c.parent, layout.byIndex() ? c.index : std::nullopt);
    // A list that decodeRecord lent to a message is not in chain.previous, which the comparisons
    // below read.
    if (chain.lentMask) Connection::reclaimLent(chain);

    // The working record by field position; misfits and unknown keys travel as extras.
    std::array<const Json *, 64> values{};
    Json extras = Json::object();
    for (auto it = record.begin(); it != record.end(); ++it) {
        // The array holds pointers into the record, with null for a field it lacks.
        const int pos = layout.position(it.key());
        if (pos < 0) {
            extras[it.key()] = it.value();
            continue;
        }
        const Field &f = fields[pos];
        // Keys are exempt because their values have already gone out in the header.
        bool misfit = !info[pos].isKey && !fitsValue(f.type, it.value());
        if (!misfit && !info[pos].isKey && f.type == FieldType::n && !it.value().is_null()) {
            // A number whose difference the wire cannot carry goes as an extra rather
            // than producing a frame the other end must refuse.
            const auto number = Values::numval(it.value());
            misfit = !number || !fitsWire(Dec::sub(*number, baseOf(&chain.previous[pos])));
        }
        if (misfit) extras[it.key()] = it.value();
        else values[pos] = &it.value();
    }

    std::uint64_t present = 0, nulls = 0, change = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Json *v = values[i];
        if (!v) continue;
        present |= 1ull << i;
        // A key marks its presence but not a change, as the header carries its value in full each
        // time.
        if (info[i].isKey) continue;
        if (v->is_null()) {
            // The chain keeps the value from before the null. A field going 5, null, 5 therefore
            // sends its value once and afterwards just the masks.
            nulls |= 1ull << i;
            continue;
        }
        const FieldType t = fields[i].type;
        const Json &prev = chain.previous[i];
        // Containers are compared by their whole contents; the scalar types go by the rule
        // Values::same has for the type.
        const bool equal = (t == FieldType::rec || t == FieldType::arr || t == FieldType::json || t == FieldType::syms)
                               ? Values::deepEquals(*v, prev)
                               : Values::same(t, *v, prev);
        if (!equal) change |= 1ull << i;
    }
    std::int64_t flags = 0;
    // A mask is sent only if it differs from the chain's last record, so a steady stream of like
    // records leaves both out.
    if (present != chain.presentMask) flags |= 1;
    if (nulls != chain.nullMask) flags |= 2;
    if (!extras.empty()) flags |= 4;
    // The low bit says whether a flags word follows: changes in fields 1 and 2 make mask 6, sent
    // as 12 without flags and 13 with them.
    header.uvBig((static_cast<unsigned __int128>(change) << 1) | (flags ? 1 : 0));
    if (flags) header.uv(flags);
    if (flags & 1) header.uvBig(present);
    if (flags & 2) header.uvBig(nulls);

    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field &f = fields[i];
        const Json *v = values[i];
        // Noted for unchanged fields too: a later price needs its symbol's decimals even when the
        // symbol itself is not sent again.
        if (v) noteDecimals(c, connection, f, *v);
        if (!(change & (1ull << i))) continue;
        Json &prev = chain.previous[i];
        switch (f.type) {
        case FieldType::b:
        // The change bit says it all, as the reader flips the value it holds.
        case FieldType::bs: break;
        case FieldType::rec: {
            Ctx nested = c.child();
            // The field's name helps select the chain, so records of one layout under different
            // fields can be told apart.
            nested.parent = &f.name;
            nested.depth = c.depth + 1;
            auto [h, b] = encodeParts(connection, nestedLayout(*_spec, layout, i), *v, nested);
            body.raw(h);
            body.raw(b);
            break;
        }
        case FieldType::arr: {
            Ctx nested = c.child();
            nested.parent = &f.name;
            nested.depth = c.depth + 1;
            encodeArray(body, connection, nestedLayout(*_spec, layout, i), *v, nested);
            break;
        }
        default: {
            // Field preparation. Bases come only from fields before this one, the
            // ones the decoder has already read.
            c.nsFormat = f.type == FieldType::ns ? &chain.nsFormats[i] : nullptr;
            // The context is reused from field to field, so what was prepared for an earlier one
            // has to be cleared.
            c.pxBase = nullptr;
            c.pstrBase.clear();
            c.templateText.reset();
            if (f.type == FieldType::px || f.type == FieldType::pstr) {
                const int bp = info[i].basePosition;
                const Json *base = nullptr;
                if (bp >= 0) base = info[i].baseIsCur ? (bp < int(i) ? values[bp] : nullptr) : &chain.previous[bp];
                // A base that is null, zero or empty is treated as no base. The decoder applies
                // the same test.
                if (base && Values::truthy(*base)) {
                    if (f.type == FieldType::px) c.pxBase = base;
                    else c.pstrBase = stringOf(*base);
                }
            } else if (f.type == FieldType::tpl) {
                c.templateText = fillTemplate(f.reference ? *f.reference : std::string(),
                                              [&](std::string_view placeholder) -> const Json * {
                                                  // The search stops before this field, because the
                                                  // decoder has read no further when it fills the same
                                                  // template.
                                                  for (std::size_t p = 0; p < i; ++p)
                                                      if (values[p] && placeholderMatches(placeholder, fields[p].name))
                                                          return values[p];
                                                  return nullptr;
                                              });
            }
            encodeScalar(body, connection, f.type, *v, &prev, c, &f);
            break;
        }
        }
        // Stored after the field is encoded, since the old value served as the base of the
        // difference.
        prev = *v;
    }
    if (!extras.empty()) body.txt(Values::canonicalJson(extras));
    // Replaced at the end, since the flags above depend on the masks of the record before.
    chain.presentMask = present;
    chain.nullMask = nulls;
    return {std::move(header.buffer()), std::move(body.buffer())};
}

// Writes a list in the shorter of two forms. Plain puts header and body of one element after
// another; grouped writes one header for a run of neighbours with equal headers, then the run's
// length less one, then their bodies. All elements are encoded first, and once only, because
// encoding advances their chains.
void RecordCodec::encodeArray(ZelkWriter &writer, Connection &connection, const Layout &layout, const Json &list,
                              const Ctx &ctx) const
{
    std::vector<std::pair<std::string, std::string>> parts;
    parts.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        Ctx element = ctx.child();
        // The element's place in the list, by which a layout kept by index finds the same
        // element's last values.
        element.index = static_cast<std::int64_t>(i);
        parts.push_back(encodeParts(connection, layout, list[i], element));
    }
    // Only the headers are weighed, as the bodies cost the same either way. Five elements sharing
    // a four-byte header take 20 bytes plain and 5 grouped, with a one-byte run length. Equal
    // totals go plain.
    std::size_t plain = 0, grouped = 0;
    for (std::size_t i = 0; i < parts.size();) {
        std::size_t j = i + 1;
        while (j < parts.size() && parts[j].first == parts[i].first) ++j;
        ZelkWriter runLength;
        runLength.uv(static_cast<std::int64_t>(j - i - 1));
        grouped += parts[i].first.size() + runLength.size();
        for (std::size_t k = i; k < j; ++k) plain += parts[k].first.size();
        i = j;
    }
    const bool group = grouped < plain;
    // The low bit names the form: five elements are announced by 11 when grouped and by 10 when
    // plain.
    writer.uv(static_cast<std::int64_t>(parts.size()) * 2 + (group ? 1 : 0));
    if (!group) {
        for (const auto &[h, b] : parts) {
            writer.raw(h);
            writer.raw(b);
        }
        return;
    }
    for (std::size_t i = 0; i < parts.size();) {
        std::size_t j = i + 1;
        while (j < parts.size() && parts[j].first == parts[i].first) ++j;
        writer.raw(parts[i].first);
        writer.uv(static_cast<std::int64_t>(j - i - 1));
        for (std::size_t k = i; k < j; ++k) writer.raw(parts[k].second);
        i = j;
    }
}

// Reads the keys, the change mask and, if flagged, the other two masks. It does not consult the
// chain, so decodeArray can use one header for a run of records from different chains. A mask that
// was not sent stays empty, and decodeRecord takes the chain's instead.
Header RecordCodec::decodeHeader(ZelkReader &reader, Connection &connection, const Layout &layout, Ctx &ctx) const
{
    Header h;
    if (!layout.keyBy().empty()) {
        h.keys.reserve(layout.keyBy().size());
        // Keys are coded without any base, so whatever the context still holds from a field must
        // not reach them.
        ctx.pxBase = nullptr;
        ctx.nsFormat = nullptr;
        ctx.pstrBase.clear();
        ctx.templateText.reset();
        for (const KeyField &k : layout.keyBy()) h.keys.push_back(decodeScalar(reader, connection, k.type, nullptr, ctx, nullptr));
    }
    const unsigned __int128 hv = reader.uvBig();
    // The word 13 gives change mask 6, and its low bit calls for the flags.
    h.changeMask = static_cast<std::uint64_t>(hv >> 1);
    if (hv & 1) {
        h.flags = reader.uv();
        if (h.flags & 1) h.presentMask = static_cast<std::uint64_t>(reader.uvBig());
        if (h.flags & 2) h.nullMask = static_cast<std::uint64_t>(reader.uvBig());
    }
    return h;
}

// Rebuilds a whole record: changed fields are read in layout order and stored in the chain, and
// the result is filled from the chain for the fields marked present. Given a header, it reads just
// the body, as for the records of a grouped run; otherwise it reads its own header first. A change
// bit is honoured even for a field the result does not hold, since its bytes are there and the
// chain must follow.
Json RecordCodec::decodeRecord(ZelkReader &reader, Connection &connection, const Layout &layout, const Ctx &ctx,
                               const Header *given) const
{
    if (ctx.depth > DecodeLimits::kMaxDepth)
        throw ZelkException("records nested deeper than " + std::to_string(DecodeLimits::kMaxDepth) + at(reader));
    Ctx c = ctx.child();
    // Declared here so that the keys c.keys points to last as long as the call.
    Header own;
    if (!given) {
        own = decodeHeader(reader, connection, layout, c);
        given = &own;
    }
    const Header &h = *given;
    if (!h.keys.empty()) c.keys = &h.keys;
    ChainState &chain = connection.chain(layout, c.keys, c.parent, layout.byIndex() ? c.index : std::nullopt);
    // A mask not sent means the same as in the chain's last record.
    const std::uint64_t present = h.presentMask ? *h.presentMask : chain.presentMask;
    const std::uint64_t nulls = h.nullMask ? *h.nullMask : chain.nullMask;

    const auto &fields = layout.fields();
    const auto &info = layout.info();
    Json result = Json::object();
    FlatObject &out = result.get_ref<FlatObject &>();
    // Sized for the fields the record holds (and the two a message adds), so the block
    // charged here is the block the record keeps.
    const std::uint64_t fieldBits = fields.size() >= 64 ? ~0ull : (1ull << fields.size()) - 1;
    out.reserve(std::size_t(std::popcount(present & fieldBits)) + 2);
    if (c.limits) c.limits->charge(blockOf(out.capacity() * sizeof(Entry)), reader.pos());
    // A message's own record also takes the keys restoring adds (type, token, fingerprint, echoed
    // request keys). Growing it later would copy every entry, a lent list too: an entry's key is
    // const, so the vector cannot move it.
    if (ctx.depth == 0) out.reserve(out.capacity() + kMessageKeys);
    // Lets a cur base be found by field position; entries and positions differ as soon as a field
    // is absent.
    std::array<int, 64> slot;  // field position -> entry in out, -1 when absent
    slot.fill(-1);

    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field &f = fields[i];
        const std::uint64_t bit = 1ull << i;
        if (info[i].isKey) {
            // The key travels in the header; the record still holds it.
            if (present & bit) {
                const Json &key = h.keys[static_cast<std::size_t>(layout.keyPosition(f.name))];
                if (c.limits) c.limits->charge(textHeap(f.name) + copySize(key), reader.pos());
                slot[i] = static_cast<int>(out.size());
                out.emplace_back(f.name, (nulls & bit) ? Json() : key);
                noteDecimals(c, connection, f, out.back().second);
            }
            // A key has no bytes in the body, so the change mask is not consulted for it.
            continue;
        }
        Json &prev = chain.previous[i];
        // A nested record or list decoded from this frame was charged member by member as
        // it was read; only one read from the chain is new to this record.
        bool nestedCharged = false;
        bool handedOver = false;
        bool dropped = false;
        if (h.changeMask & bit) {
            switch (f.type) {
            // In a new chain there is no boolean yet; that counts as false, and the first flip
            // gives true.
            case FieldType::b: prev = !(prev.is_boolean() && prev.get<bool>()); break;
            // Anything but the text true, an empty chain included, flips to true.
            case FieldType::bs: prev = (prev.is_string() && prev == "true") ? "false" : "true"; break;
            case FieldType::rec: {
                Ctx nested = c.child();
                nested.parent = &f.name;
                nested.depth = c.depth + 1;
                // The nested record works against a chain of its own; the copy kept here serves
                // later records in which this field does not change.
                prev = decodeRecord(reader, connection, nestedLayout(*_spec, layout, i), nested);
                nestedCharged = true;
                break;
            }
            case FieldType::arr: {
                Ctx nested = c.child();
                nested.parent = &f.name;
                nested.depth = c.depth + 1;
                Json list = decodeArray(reader, connection, nestedLayout(*_spec, layout, i), nested);
                nestedCharged = true;
                // The new list replaces one lent earlier, so the note of where that one lies is
                // dropped before the new list is placed.
                chain.lentMask &= ~bit;
                if (chain.lent.size() > i) chain.lent[i] = LentList{};
                // A long list (a symbol list runs to tens of thousands of rows) goes to the message
                // whole; the chain only notes where, unless a later field takes it as a base.
                if (connection.lending() && (present & bit) && !(nulls & bit) && !isStoredBase(layout, i)) {
                    if (c.limits) c.limits->charge(textHeap(f.name), reader.pos());
                    slot[i] = static_cast<int>(out.size());
                    out.emplace_back(f.name, std::move(list));
                    // The chain is given the address of the array inside this entry. Copying the
                    // entry elsewhere would break that link, which is why room for all entries was
                    // reserved above.
                    connection.lend(chain, i, &out.back().second.get_ref<const Json::array_t &>());
                    handedOver = true;
                } else {
                    prev = std::move(list);
                }
                break;
            }
            default: {
                c.nsFormat = f.type == FieldType::ns ? &chain.nsFormats[i] : nullptr;
                c.pxBase = nullptr;
                c.pstrBase.clear();
                c.templateText.reset();
                if (f.type == FieldType::px || f.type == FieldType::pstr) {
                    const int bp = info[i].basePosition;
                    const Json *base = nullptr;
                    if (bp >= 0) {
                        // A stored base earlier in the layout already holds this record's value,
                        // because both ends store fields as they go. A field that is its own base
                        // still has the last record's value here.
                        if (!info[i].baseIsCur) base = &chain.previous[bp];
                        else if (bp < int(i) && slot[bp] >= 0) base = &(out.begin() + slot[bp])->second;
                    }
                    // The same test as in encodeParts; if one end took a zero or empty base and
                    // the other none, steps and prefixes could be read differently.
                    if (base && Values::truthy(*base)) {
                        if (f.type == FieldType::px) c.pxBase = base;
                        else c.pstrBase = stringOf(*base);
                    }
                } else if (f.type == FieldType::tpl) {
                    c.templateText = fillTemplate(f.reference ? *f.reference : std::string(),
                                                  [&](std::string_view placeholder) -> const Json * {
                                                      // At this point the record holds just the fields
                                                      // before this one, the same ones the encoder
                                                      // searched.
                                                      for (const Entry &e : out)
                                                          if (placeholderMatches(placeholder, e.first)) return &e.second;
                                                      return nullptr;
                                                  });
                }
                // Kept apart from prev until it is complete, since prev is the base it is computed
                // from.
                Json value = decodeScalar(reader, connection, f.type, &prev, c, &f);
                // A value the rules give no JSON form for: the field is left out, the chain keeps
                // the last value it had.
                if (value.is_discarded()) dropped = true;
                else prev = std::move(value);
                break;
            }
            }
        }
        // A list handed over is in the record already, and a dropped number must not be replaced
        // by the chain's older value.
        if (handedOver || dropped) continue;
        if (present & bit) {
            if ((chain.lentMask & bit) && !(nulls & bit)) {
                // The list did not change but lies in an earlier message, so this record gets a
                // copy of it from there and the loan stands.
                Json copy(Connection::lentList(chain, i));
                if (c.limits) c.limits->charge(textHeap(f.name) + copySize(copy), reader.pos());
                slot[i] = static_cast<int>(out.size());
                out.emplace_back(f.name, std::move(copy));
                continue;
            }
            // A null costs only its name, and so does a nested value read from this frame, whose
            // parts were charged on the way.
            if (c.limits)
                c.limits->charge(textHeap(f.name) + ((nulls & bit) || nestedCharged ? 0 : copySize(prev)), reader.pos());
            slot[i] = static_cast<int>(out.size());
            if (nulls & bit) out.emplace_back(f.name, Json());
            else out.emplace_back(f.name, prev);
            // Done for values taken from the chain as well, as encodeParts does for unchanged
            // fields, so that later prices use the same decimals on both ends.
            noteDecimals(c, connection, f, out.back().second);
        }
    }
    if (h.flags & 4) {
        const std::size_t start = reader.pos();
        const std::string text = reader.txt();
        Json extras = parseJsonText(text, start, "the trailing JSON of " + layout.name());
        if (!extras.is_object())
            throw ZelkException("the trailing JSON of " + layout.name() + " is not an object at byte " + std::to_string(start));
        if (c.limits) c.limits->charge(approxSize(extras), reader.pos());
        // Set by key: a value that did not suit its field comes back under that field's own name,
        // which the present mask left out.
        for (auto it = extras.begin(); it != extras.end(); ++it) result[it.key()] = std::move(it.value());
    }
    // Stored only now, after the fields and extras have been read, to serve the chain's next
    // record when it omits them.
    chain.presentMask = present;
    chain.nullMask = nulls;
    return result;
}

// Reads both forms encodeArray writes, treating a plain list as runs of one. Elements are decoded
// in order, each against the chain its keys, parent or index select, and are charged to the
// frame's budget along with the list's own slots.
Json RecordCodec::decodeArray(ZelkReader &reader, Connection &connection, const Layout &layout, const Ctx &ctx) const
{
    const std::size_t countAt = reader.pos();
    const std::int64_t word = reader.uv();
    const std::int64_t count = word / 2;
    const bool grouped = word & 1;
    // Every plain element needs at least its one-byte header; grouped runs can repeat
    // a header without bytes, so those are bounded by the decode budget instead.
    if (!grouped && static_cast<std::uint64_t>(count) > reader.remaining())
        throw ZelkException("list of " + std::to_string(count) + " records cannot fit in the "
                            + std::to_string(reader.remaining()) + " bytes left at byte " + std::to_string(countAt));
    Json result = Json::array();
    auto &items = result.get_ref<Json::array_t &>();
    // The count is only a claim from the wire, so no more slots are reserved than there are bytes
    // left; a longer grouped list grows as its records are decoded.
    items.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(reader.remaining()))));
    // The slots as the vector holds them: reserved once, and each time it grows (a grouped
    // run longer than the bytes left) the new block while the old one is still held.
    std::size_t chargedSlots = items.capacity();
    if (ctx.limits) ctx.limits->charge(blockOf(chargedSlots * sizeof(Json)), countAt);
    // Headers are read with a context of their own, and the elements start from a fresh child of
    // ctx.
    Ctx listCtx = ctx.child();
    while (static_cast<std::int64_t>(items.size()) < count) {
        Header h = decodeHeader(reader, connection, layout, listCtx);
        std::int64_t run = 1;
        if (grouped) {
            // Sent less one, so a lone record has run length 0 on the wire.
            run = reader.uv() + 1;
            // Compared with what the list still lacks, so a run cannot carry it past the announced
            // count.
            if (run > count - static_cast<std::int64_t>(items.size()))
                throw ZelkException("run of " + std::to_string(run) + " records overruns the list of "
                                    + std::to_string(count) + at(reader));
        }
        for (std::int64_t k = 0; k < run; ++k) {
            // The record charges its own block.
            if (items.size() == chargedSlots) {
                const std::size_t grown = std::max<std::size_t>(1, 2 * chargedSlots);
                if (ctx.limits) ctx.limits->charge(blockOf(grown * sizeof(Json)), reader.pos());
                chargedSlots = grown;
            }
            Ctx element = ctx.child();
            // The position in the whole list, not in the run, to match the index encodeArray gave
            // the element.
            element.index = static_cast<std::int64_t>(items.size());
            // The records of a run share the header's keys and masks and differ in their bodies.
            // Where the header leaves a mask out, the record falls back on its own chain's.
            items.push_back(decodeRecord(reader, connection, layout, element, &h));
        }
    }
    return result;
}

} // namespace zelk
