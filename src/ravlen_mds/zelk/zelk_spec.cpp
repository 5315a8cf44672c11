/*
 * Turns the JSON text of a protocol description into an immutable Spec and answers lookups on it.
 * Spec::parse reads the tables, has Layout::fromSpec build each record layout, then links layouts
 * to one another by pointer, which is why linking runs last. Spec::ofVersion does this once per
 * version and keeps the result in a process-wide cache behind one mutex. Wrong descriptions
 * surface as ZelkException. The find... methods report a miss with null or an empty optional,
 * while layout, messageLayout, typeId and typeName throw.
 */
#include "ravlen_mds/zelk/zelk_spec.h"
#include "ravlen_mds/util/outside_json.h"

#include "ravlen_mds/zelk/zelk_exception.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace zelk {

namespace {

struct TypeToken {
    FieldType type;
    std::string_view token;
    std::string_view name;
};

// Rows must stand in the order of the FieldType enumerators: fieldTypeToken and fieldTypeName
// index this table with the enum's numeric value, so a swapped row would give wrong text without
// any error. The second column is the description's spelling, the third the enumerator's; they
// differ for the time types, as in "ts_ms" and tsMs.
constexpr std::array<TypeToken, kFieldTypeCount> kTokens = {{
    {FieldType::n, "n", "n"}, {FieldType::ns, "ns", "ns"}, {FieldType::px, "px", "px"},
    {FieldType::str, "str", "str"}, {FieldType::txt, "txt", "txt"}, {FieldType::id, "id", "id"},
    {FieldType::sym, "sym", "sym"}, {FieldType::syms, "syms", "syms"}, {FieldType::b, "b", "b"},
    {FieldType::bs, "bs", "bs"}, {FieldType::tsMs, "ts_ms", "tsMs"}, {FieldType::tsS, "ts_s", "tsS"},
    {FieldType::tsBar, "ts_bar", "tsBar"}, {FieldType::tsBarMs, "ts_barms", "tsBarMs"},
    {FieldType::tsSl, "ts_sl", "tsSl"}, {FieldType::date, "date", "date"}, {FieldType::d8, "d8", "d8"},
    {FieldType::rec, "rec", "rec"}, {FieldType::arr, "arr", "arr"}, {FieldType::json, "json", "json"},
    {FieldType::tpl, "tpl", "tpl"}, {FieldType::pstr, "pstr", "pstr"},
}};

FieldType tokenType(const Json &token)
{
    // A token that is not a string is dumped to its JSON text, so a 5 in the description is
    // reported as unknown type 5 instead of as a JSON type error.
    const std::string text = token.is_string() ? token.get<std::string>() : token.dump();
    if (const auto type = fieldTypeFromToken(text)) return *type;
    throw ZelkException("unknown field type in the protocol description: " + text);
}

StringSet textSet(const Json &list)
{
    StringSet out;
    // An item that is not a string throws a JSON exception here, which parse turns into a
    // ZelkException.
    for (const auto &item : list) out.insert(item.get<std::string>());
    return out;
}

std::vector<std::pair<std::string, std::string>> textPairs(const Json &object)
{
    std::vector<std::pair<std::string, std::string>> out;
    if (!object.is_object()) return out;
    for (auto it = object.begin(); it != object.end(); ++it) out.emplace_back(it.key(), it.value().get<std::string>());
    return out;
}

// Function-local static, so it is created on first use, thread-safely, and does not depend on the
// initialization order of other globals.
std::mutex &cacheMutex()
{
    static std::mutex m;
    return m;
}

// Callers hold cacheMutex() for as long as they use the returned map. Entries are added but not
// removed, so a cached Spec lives on even when no session holds it.
std::map<int, std::shared_ptr<const Spec>> &cache()
{
    static std::map<int, std::shared_ptr<const Spec>> c;
    return c;
}

} // namespace

std::string_view zelkBuiltinSpecText(int version);  // zelk_builtin_spec.cpp

std::string directionName(Direction direction)
{
    return direction == Direction::up ? "Direction.up" : "Direction.down";
}

std::optional<FieldType> fieldTypeFromToken(std::string_view token)
{
    // Compares with the description's spelling only: "ts_ms" is found, "tsMs" is not.
    for (const auto &t : kTokens)
        if (t.token == token) return t.type;
    return std::nullopt;
}

std::string_view fieldTypeToken(FieldType type) { return kTokens[static_cast<int>(type)].token; }

std::string fieldTypeName(FieldType type)
{
    return "FieldType." + std::string(kTokens[static_cast<int>(type)].name);
}

// Relies on the enum keeping tsMs through d8 together, date included; a type inserted between them
// counts as a time type.
bool isTimeType(FieldType type) { return type >= FieldType::tsMs && type <= FieldType::d8; }

// Builds one layout from its JSON entry. Each field is an array of name, type token and an
// optional third item. Links to nested layouts stay null here, because the layout named may not
// have been read yet; Spec::parse fills them in.
Layout Layout::fromSpec(const std::string &name, const Json &entry)
{
    Layout layout;
    layout._name = name;
    for (const auto &item : entry.at("fields")) {
        Field field;
        field.name = item.at(0).get<std::string>();
        field.type = tokenType(item.at(1));
        const Json third = item.size() > 2 ? item.at(2) : Json();
        // The third item's JSON type decides its meaning: an array gives base mode and base field,
        // a string is the reference, and any other non-null value is kept as its JSON text. So
        // ["a","px",["cur","b"]] sets baseMode to "cur" and baseField to "b".
        if (third.is_array()) {
            field.baseMode = third.at(0).get<std::string>();
            field.baseField = third.at(1).get<std::string>();
        } else if (third.is_string()) {
            field.reference = third.get<std::string>();
        } else if (!third.is_null()) {
            field.reference = third.dump();
        }
        layout._fields.push_back(std::move(field));
    }
    if (const auto it = entry.find("keyBy"); it != entry.end() && it->is_array()) {
        for (const auto &item : *it) layout._keyBy.push_back({item.at(0).get<std::string>(), tokenType(item.at(1))});
    }
    if (const auto it = entry.find("byIndex"); it != entry.end()) layout._byIndex = it->is_boolean() && it->get<bool>();
    // Keeps one bit per field within the 64-bit value that allFieldsMask builds.
    if (layout._fields.size() > static_cast<std::size_t>(kMaxFields))
        throw ZelkException("layout " + name + " has " + std::to_string(layout._fields.size())
                            + " fields, the mask allows " + std::to_string(kMaxFields));
    // Positions are complete before the loop below resolves bases, so a field may name a base that
    // stands later in the list. When a name occurs twice, emplace keeps the first position.
    for (std::size_t i = 0; i < layout._fields.size(); ++i) layout._positions.emplace(layout._fields[i].name, int(i));
    layout._info.resize(layout._fields.size());
    for (std::size_t i = 0; i < layout._fields.size(); ++i) {
        const Field &f = layout._fields[i];
        FieldInfo &info = layout._info[i];
        info.isKey = layout.isKeyField(f.name);
        if (f.type == FieldType::px || f.type == FieldType::pstr) {
            info.baseIsCur = f.baseMode && *f.baseMode == "cur";
            // Without a base field the field is its own base. With "b" as second field, a base of
            // "b" gives position 1; a base name the layout lacks gives -1.
            info.basePosition = layout.position(f.baseField ? *f.baseField : f.name);
        }
    }
    return layout;
}

int Layout::keyPosition(std::string_view name) const
{
    for (std::size_t i = 0; i < _keyBy.size(); ++i)
        if (_keyBy[i].name == name) return int(i);
    return -1;
}

int Layout::position(std::string_view name) const
{
    const auto it = _positions.find(name);
    return it == _positions.end() ? -1 : it->second;
}

// Builds a new Spec on each call and does not touch the cache. JSON errors are rethrown as
// ZelkException, while a ZelkException from a layout passes through with its own text.
std::shared_ptr<const Spec> Spec::parse(std::string_view text)
{
    Json doc;
    try {
        doc = mds::parseOutsideJsonOrThrow(text, "a protocol description");
    } catch (const Json::exception &e) {
        throw ZelkException(std::string("protocol description is not JSON: ") + e.what());
    }
    if (!doc.is_object()) throw ZelkException("protocol description is not a JSON object");
    auto spec = std::make_shared<Spec>();
    try {
        spec->_version = doc.at("version").get<int>();
        const auto nameIt = doc.find("name");
        spec->_name = nameIt != doc.end() ? nameIt->get<std::string>() : "zelk." + std::to_string(spec->_version);
        const Json &wrappers = doc.at("wrappers");
        spec->_deflateId = wrappers.at("deflate").get<int>();
        spec->_batchId = wrappers.at("batch").get<int>();
        // Here and for the two limits below, the default covers only an absent key; a value of the
        // wrong type still throws.
        spec->_jsonId = wrappers.value("json", 3);
        spec->_reply = textSet(doc.at("reply"));
        spec->_drop = textSet(doc.at("drop"));
        spec->_noRqid = textSet(doc.at("noRqid"));
        spec->_deflateFloor = doc.value("deflateFloor", 256);
        spec->_textTableCap = doc.value("textTableCap", 4096);
        if (const auto it = doc.find("signed"); it != doc.end() && it->is_object()) {
            SignedTables tables;
            const Json &types = it->at("types");
            for (auto t = types.begin(); t != types.end(); ++t) {
                const Json &entry = t.value();
                SignedType st;
                st.requestType = t.key();
                st.name = entry.at("name").get<std::string>();
                st.keys = textPairs(entry.value("keys", Json::object()));
                st.neutral = textPairs(entry.value("neutral", Json::object()));
                if (const auto times = entry.find("times"); times != entry.end()) st.times = textSet(*times);
                if (const auto k = entry.find("symbolKey"); k != entry.end() && k->is_string())
                    st.symbolKey = k->get<std::string>();
                if (const auto k = entry.find("secTypeKey"); k != entry.end() && k->is_string())
                    st.secTypeKey = k->get<std::string>();
                // The copy into byName has to come first, since the next line moves st away. If
                // two entries share a name, emplace keeps the first in byName, while byType holds
                // both.
                tables.byName.emplace(st.name, st);
                tables.byType.emplace(st.requestType, std::move(st));
            }
            spec->_signed = std::move(tables);
        }
        const Json &layouts = doc.at("layouts");
        for (auto it = layouts.begin(); it != layouts.end(); ++it)
            spec->_layouts.insert_or_assign(it.key(), Layout::fromSpec(it.key(), it.value()));
        const Json &typeIds = doc.at("typeIds");
        for (const Direction d : {Direction::up, Direction::down}) {
            const Json &table = typeIds.at(d == Direction::up ? "U" : "D");
            for (auto it = table.begin(); it != table.end(); ++it) {
                const int number = it.value().get<int>();
                // Both directions of the mapping are filled together. Numbers are separate per
                // direction, so the same number may mean one type up and another down.
                spec->_typeIds[dirIndex(d)][it.key()] = number;
                spec->_typeNames[dirIndex(d)][number] = it.key();
            }
        }
        const Json &echo = doc.at("echo");
        for (auto it = echo.begin(); it != echo.end(); ++it) {
            std::vector<std::string> keys;
            for (const auto &k : it.value()) keys.push_back(k.get<std::string>());
            spec->_echo[it.key()] = std::move(keys);
        }
    } catch (const Json::exception &e) {
        throw ZelkException(std::string("protocol description has a missing or wrong value: ") + e.what());
    }
    // Resolve nested layouts and message layouts once; a missing one stays null and
    // raises "no layout named" only when a record actually needs it.
    for (auto &[name, layout] : spec->_layouts) {
        for (std::size_t i = 0; i < layout._fields.size(); ++i) {
            const Field &f = layout._fields[i];
            // Taking addresses is sound only now that no more layouts are added; the pointers stay
            // valid because the map lives inside this Spec, which cannot be copied. A layout may
            // refer to itself.
            if ((f.type == FieldType::rec || f.type == FieldType::arr) && f.reference)
                layout._info[i].nested = spec->findLayout(*f.reference);
        }
    }
    for (const Direction d : {Direction::up, Direction::down}) {
        for (const auto &[type, number] : spec->_typeIds[dirIndex(d)]) {
            // A type "Q" with number 5 in the "D" table gets the layout named "D:Q" stored under 5
            // for direction down. Types without such a layout get no entry, so messageLayoutById
            // returns null for them.
            if (const Layout *l = spec->findLayout((d == Direction::up ? "U:" : "D:") + type))
                spec->_messageLayouts[dirIndex(d)][number] = l;
        }
    }
    return spec;
}

std::shared_ptr<const Spec> Spec::ofVersion(int version)
{
    // The lock is held through parsing, so concurrent callers for one version share a single Spec.
    // The mutex is not recursive: nothing called from here may use ofVersion, has or versions.
    std::lock_guard lock(cacheMutex());
    auto &c = cache();
    if (const auto it = c.find(version); it != c.end()) return it->second;
    const std::string_view text = builtinText(version);
    if (text.empty()) throw ZelkException("this build does not speak zelk." + std::to_string(version));
    auto spec = parse(text);
    // Reached only after a successful parse; a failure leaves no entry and the next call tries
    // again.
    c.emplace(version, spec);
    return spec;
}

bool Spec::has(int version)
{
    std::lock_guard lock(cacheMutex());
    // Checks only that a description text exists, without parsing it.
    return cache().count(version) > 0 || !builtinText(version).empty();
}

// Reads a version from text such as "zelk.12", with the prefix in any letter case, and returns 0
// for whatever does not fit. For "ZELK.12" the loop takes v from 1 to 12.
int Spec::versionOf(const Json &value)
{
    if (!value.is_string()) return 0;
    std::string text = value.get<std::string>();
    if (text.size() < 5) return 0;
    std::string head = text.substr(0, 5);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (head != "zelk.") return 0;
    const std::string rest = text.substr(5);
    // Nine characters at most keep v at or below 999999999, which fits a 32-bit int, so the loop
    // cannot overflow.
    if (rest.empty() || rest.size() > 9) return 0;
    int v = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        // A leading sign is skipped only when something follows it: "zelk.+3" gives 3, a lone "+"
        // falls to the digit check and gives 0. A minus is let through here and turned into 0
        // after the loop.
        if ((c == '+' || c == '-') && i == 0 && rest.size() > 1) continue;
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    if (rest[0] == '-') return 0;
    return v > 0 ? v : 0;
}

std::vector<int> Spec::versions()
{
    std::vector<int> out;
    // Probes versions 1 to 15; versions outside that range appear only once ofVersion has cached
    // them.
    for (int v = 1; v < 16; ++v)
        if (!builtinText(v).empty()) out.push_back(v);
    {
        std::lock_guard lock(cacheMutex());
        for (const auto &[v, spec] : cache())
            if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
    // Sorting through reverse iterators puts the highest version first: 1, 2, 3 becomes 3, 2, 1.
    std::sort(out.rbegin(), out.rend());
    return out;
}

std::string_view Spec::builtinText(int version) { return zelkBuiltinSpecText(version); }

// The pointer refers into this Spec, so the caller must keep the Spec alive while using it.
const Layout *Spec::findLayout(std::string_view name) const
{
    const auto it = _layouts.find(name);
    return it == _layouts.end() ? nullptr : &it->second;
}

const Layout &Spec::layout(std::string_view name) const
{
    if (const Layout *l = findLayout(name)) return *l;
    throw ZelkException("no layout named " + std::string(name));
}

const Layout &Spec::messageLayout(Direction direction, std::string_view type) const
{
    // Message layouts share one table with nested ones and are told apart by the "U:" or "D:"
    // prefix.
    return layout(std::string(direction == Direction::up ? "U:" : "D:") + std::string(type));
}

const Layout *Spec::messageLayoutById(Direction direction, std::int64_t number) const
{
    const auto &table = _messageLayouts[dirIndex(direction)];
    const auto it = table.find(number);
    // Null covers both an unknown number and a known type that has no layout.
    return it == table.end() ? nullptr : it->second;
}

int Spec::typeId(std::string_view type) const
{
    if (const auto id = findTypeId(Direction::up, type)) return *id;
    throw ZelkException("message type " + std::string(type) + " has no number for direction "
                        + directionName(Direction::up));
}

const std::string &Spec::typeName(std::int64_t number) const
{
    if (const std::string *name = findTypeName(Direction::down, number)) return *name;
    throw ZelkException("unknown message type number " + std::to_string(number) + " for direction "
                        + directionName(Direction::down));
}

std::optional<int> Spec::findTypeId(Direction direction, std::string_view type) const
{
    const auto &table = _typeIds[dirIndex(direction)];
    // This map has no heterogeneous lookup, so the key is copied into a std::string.
    const auto it = table.find(std::string(type));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

const std::string *Spec::findTypeName(Direction direction, std::int64_t number) const
{
    const auto &table = _typeNames[dirIndex(direction)];
    const auto it = table.find(number);
    return it == table.end() ? nullptr : &it->second;
}

} // namespace zelk
