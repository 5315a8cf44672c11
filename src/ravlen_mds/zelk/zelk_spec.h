#pragma once

#include <ravlen_mds/util/json.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zelk {

enum class Direction { up, down };

// "Direction.up" / "Direction.down"
std::string directionName(Direction direction);

enum class FieldType {
    n, ns, px, str, txt, id, sym, syms, b, bs,
    tsMs, tsS, tsBar, tsBarMs, tsSl, date, d8,
    rec, arr, json, tpl, pstr,
};
constexpr int kFieldTypeCount = 22;

// The description's token ("ts_ms"); none for an unknown token.
std::optional<FieldType> fieldTypeFromToken(std::string_view token);
std::string_view fieldTypeToken(FieldType type);
// "FieldType.tsMs"
std::string fieldTypeName(FieldType type);
bool isTimeType(FieldType type);

// Heterogeneous lookups, so a string_view finds a std::string key without a copy.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

struct KeyField {
    std::string name;
    FieldType type = FieldType::n;
};

struct Field {
    std::string name;
    FieldType type = FieldType::n;
    std::optional<std::string> reference;  // nested layout name or template text
    std::optional<std::string> baseMode;   // "cur" or "prev"
    std::optional<std::string> baseField;
};

class Layout final
{
public:
    static constexpr int kMaxFields = 60;

    // Throws ZelkException for an unknown type token or more than kMaxFields fields.
    static Layout fromSpec(const std::string &name, const Json &entry);

    const std::string &name() const { return _name; }
    const std::vector<Field> &fields() const { return _fields; }
    const std::vector<KeyField> &keyBy() const { return _keyBy; }
    bool byIndex() const { return _byIndex; }
    int keyPosition(std::string_view name) const;
    bool isKeyField(std::string_view name) const { return keyPosition(name) >= 0; }
    // Position of a field, or -1.
    int position(std::string_view name) const;

    // Derived once so the codec's inner loop does no name lookups.
    struct FieldInfo {
        bool isKey = false;
        int basePosition = -1;    // px/pstr: position of the base field, -1 when the layout has none
        bool baseIsCur = false;   // px/pstr: base mode "cur"
        const Layout *nested = nullptr;  // rec/arr, resolved after every layout is known
    };
    const std::vector<FieldInfo> &info() const { return _info; }
    std::uint64_t allFieldsMask() const
    {
        return _fields.size() >= 64 ? ~0ull : ((1ull << _fields.size()) - 1);
    }

private:
    friend class Spec;
    std::string _name;
    std::vector<Field> _fields;
    std::vector<KeyField> _keyBy;
    bool _byIndex = false;
    StringMap<int> _positions;
    std::vector<FieldInfo> _info;
};

struct SignedType {
    std::string requestType;
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;     // request key -> short key, document order
    std::vector<std::pair<std::string, std::string>> neutral;  // request key -> neutral text, document order
    StringSet times;
    std::optional<std::string> symbolKey;
    std::optional<std::string> secTypeKey;
};

struct SignedTables {
    StringMap<SignedType> byType;
    StringMap<SignedType> byName;
};

// A parsed protocol description. Immutable once built; shared by every session,
// codec and connection table of its version.
class Spec final
{
public:
    Spec() = default;
    Spec(const Spec &) = delete;  // layouts point at each other inside one Spec
    Spec &operator=(const Spec &) = delete;

    static std::shared_ptr<const Spec> ofVersion(int version);
    static std::shared_ptr<const Spec> parse(std::string_view text);
    static bool has(int version);
    static int versionOf(const Json &value);
    static std::vector<int> versions();
    // The built-in description text of a version, or empty.
    static std::string_view builtinText(int version);

    int version() const { return _version; }
    const std::string &name() const { return _name; }
    const Layout &layout(std::string_view name) const;
    const Layout *findLayout(std::string_view name) const;
    const Layout &messageLayout(Direction direction, std::string_view type) const;
    const StringMap<Layout> &layouts() const { return _layouts; }
    int typeId(std::string_view type) const;           // up direction
    const std::string &typeName(std::int64_t number) const;  // down direction
    // Either direction, none when absent (the server half looks up the other two ways).
    std::optional<int> findTypeId(Direction direction, std::string_view type) const;
    const std::string *findTypeName(Direction direction, std::int64_t number) const;
    const std::map<std::string, int> &typeIds(Direction direction) const { return _typeIds[dirIndex(direction)]; }

    int deflateId() const { return _deflateId; }
    int batchId() const { return _batchId; }
    int jsonId() const { return _jsonId; }
    const StringSet &reply() const { return _reply; }
    const StringMap<std::vector<std::string>> &echo() const { return _echo; }
    const StringSet &drop() const { return _drop; }
    const StringSet &noRqid() const { return _noRqid; }
    int deflateFloor() const { return _deflateFloor; }
    int textTableCap() const { return _textTableCap; }
    const std::optional<SignedTables> &signedTables() const { return _signed; }

private:
    static int dirIndex(Direction d) { return d == Direction::up ? 0 : 1; }
    const Layout &messageLayoutSlow(Direction direction, std::string_view type) const;

    int _version = 0;
    std::string _name;
    StringMap<Layout> _layouts;
    std::array<std::map<std::string, int>, 2> _typeIds;
    std::array<std::unordered_map<std::int64_t, std::string>, 2> _typeNames;
    // Message layout per direction and type number, resolved once.
    std::array<std::unordered_map<std::int64_t, const Layout *>, 2> _messageLayouts;
    int _deflateId = 1;
    int _batchId = 2;
    int _jsonId = 3;
    StringSet _reply;
    StringMap<std::vector<std::string>> _echo;
    StringSet _drop;
    StringSet _noRqid;
    int _deflateFloor = 256;
    int _textTableCap = 4096;
    std::optional<SignedTables> _signed;

public:
    // The message layout of a type number, or null; the frame codec's fast path.
    const Layout *messageLayoutById(Direction direction, std::int64_t number) const;
};

} // namespace zelk
