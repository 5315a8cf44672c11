#include "ravlen_mds/util/outside_json.h"

#include <QtGlobal>

#include <exception>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace mds {

namespace {

// Builds the tree with a depth count in front. The parser's loop keeps its own stack, so
// counting here stops a deep document before any of it is built past the cap; the count costs
// one compare per object or array, nothing per scalar.
//
// Each object and array is made once its members are all read, at its own size: an ordered
// object that grows copies its members whole, as its key cannot be moved, so a message whose
// list is followed by another key was copied in full while it was read, and every object
// kept the slack of its growth. A 200,000-ticket list (49 MB of JSON) is read with 275 MB at
// the peak in 0.73 s, where the parser's own tree builder went up to 688 MB and took 1.34-1.38 s
// (the JSON reading benchmark).
class CappedBuilder final
{
public:
    explicit CappedBuilder(Json &result) : _result(result) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return put(Json(value)); }
    bool string(Json::string_t &value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t &value) { return put(Json::binary(std::move(value))); }
    bool key(Json::string_t &value)
    {
        _open.back().key = std::move(value);
        return true;
    }

    bool start_object(std::size_t) { return enter(true); }
    bool start_array(std::size_t) { return enter(false); }
    bool end_object()
    {
        Members &members = _members[_open.size() - 1];
        Json object(Json::value_t::object);
        auto &map = object.get_ref<Json::object_t &>();
        map.reserve(members.size());
        // A repeated key keeps its first place and takes the last value, as the parser's own
        // builder does.
        for (auto &[key, value] : members)
            if (const auto [at, added] = map.emplace(key, std::move(value)); !added)
                at->second = std::move(value);
        members.clear();
        _open.pop_back();
        return put(std::move(object));
    }
    bool end_array()
    {
        std::vector<Json> &items = _items[_open.size() - 1];
        Json array(Json::value_t::array);
        auto &list = array.get_ref<Json::array_t &>();
        list.reserve(items.size());
        std::move(items.begin(), items.end(), std::back_inserter(list));
        items.clear();
        _open.pop_back();
        return put(std::move(array));
    }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string &, const Exception &error)
    {
        _fault = JsonReading::Fault::malformed;
        _byte = position;
        _error = error.what();
        _exception = std::make_exception_ptr(error);
        return false;
    }

    JsonReading::Fault fault() const { return _fault; }
    std::size_t byte() const { return _byte; }
    std::string &error() { return _error; }
    std::exception_ptr exception() const { return _exception; }

private:
    using Members = std::vector<std::pair<std::string, Json>>;
    struct Open
    {
        bool object;
        std::string key;  // of the member being read
    };

    bool enter(bool object)
    {
        if (_open.size() >= std::size_t(kMaxJsonNesting)) {
            _fault = JsonReading::Fault::tooDeep;
            _error = "JSON nests deeper than " + std::to_string(kMaxJsonNesting) + " levels";
            return false;
        }
        _open.push_back({object, {}});
        // The members are gathered per depth: containers of one depth never are open at once,
        // so each depth's list is reused with the room it grew to.
        if (_members.size() < _open.size()) {
            _members.resize(_open.size());
            _items.resize(_open.size());
        }
        return true;
    }

    bool put(Json value)
    {
        if (_open.empty()) {
            _result = std::move(value);
            return true;
        }
        const std::size_t depth = _open.size() - 1;
        Open &open = _open.back();
        if (open.object)
            _members[depth].emplace_back(std::move(open.key), std::move(value));
        else
            _items[depth].push_back(std::move(value));
        return true;
    }

    Json &_result;
    std::vector<Open> _open;
    std::vector<Members> _members;       // by depth
    std::vector<std::vector<Json>> _items;  // by depth
    JsonReading::Fault _fault = JsonReading::Fault::none;
    std::size_t _byte = 0;
    std::string _error;
    std::exception_ptr _exception;
};

void logRefusal(const JsonReading &reading, std::string_view what)
{
    qWarning("%.*s refused: it nests deeper than %d levels (at byte %zu)", int(what.size()), what.data(),
             kMaxJsonNesting, reading.byte);
}

} // namespace

JsonReading readJson(std::string_view text)
{
    JsonReading reading;
    CappedBuilder builder(reading.value);
    const bool complete = Json::sax_parse(text.begin(), text.end(), &builder);
    if (complete && builder.fault() == JsonReading::Fault::none)
        return reading;
    reading.fault = builder.fault() == JsonReading::Fault::none ? JsonReading::Fault::malformed : builder.fault();
    reading.error = std::move(builder.error());
    reading.byte = builder.byte();
    reading.parserError = builder.exception();
    if (reading.fault == JsonReading::Fault::tooDeep) {
        // The parser reports no position to the builder on a refusal: the byte is that of the
        // bracket one past the cap, found by counting brackets outside strings.
        int depth = 0;
        bool inString = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (inString) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                if (++depth > kMaxJsonNesting) {
                    reading.byte = i + 1;
                    break;
                }
            } else if (c == '}' || c == ']') {
                --depth;
            }
        }
    }
    reading.value = Json(Json::value_t::discarded);
    return reading;
}

Json parseOutsideJson(std::string_view text, std::string_view what)
{
    JsonReading reading = readJson(text);
    if (reading.fault == JsonReading::Fault::tooDeep)
        logRefusal(reading, what);
    return std::move(reading.value);
}

Json parseOutsideJsonOrThrow(std::string_view text, std::string_view what)
{
    JsonReading reading = readJson(text);
    if (reading.ok())
        return std::move(reading.value);
    if (reading.parserError)
        std::rethrow_exception(reading.parserError);
    if (reading.fault == JsonReading::Fault::tooDeep)
        logRefusal(reading, what);
    // 101 is the parser's own id for unexpected input; callers that catch its errors keep working.
    throw Json::parse_error::create(101, reading.byte, reading.error, nullptr);
}

} // namespace mds
