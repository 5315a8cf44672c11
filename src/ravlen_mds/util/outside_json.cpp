#include "ravlen_mds/util/outside_json.h"

#include <QtGlobal>

#include <exception>

namespace mds {

namespace {

using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// The parser's own tree builder with a depth count in front. The parser's loop keeps its own
// stack, so counting here stops a deep document before any of it is built past the cap; the
// count costs one compare per object or array, nothing per scalar.
class CappedBuilder final
{
public:
    explicit CappedBuilder(Json &result) : _dom(result, false) {}

    bool null() { return _dom.null(); }
    bool boolean(bool value) { return _dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return _dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return _dom.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t &text) { return _dom.number_float(value, text); }
    bool string(Json::string_t &value) { return _dom.string(value); }
    bool binary(Json::binary_t &value) { return _dom.binary(value); }
    bool key(Json::string_t &value) { return _dom.key(value); }

    bool start_object(std::size_t elements) { return enter() && _dom.start_object(elements); }
    bool start_array(std::size_t elements) { return enter() && _dom.start_array(elements); }
    bool end_object()
    {
        --_depth;
        return _dom.end_object();
    }
    bool end_array()
    {
        --_depth;
        return _dom.end_array();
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
    bool enter()
    {
        if (++_depth <= kMaxJsonNesting)
            return true;
        _fault = JsonReading::Fault::tooDeep;
        _error = "JSON nests deeper than " + std::to_string(kMaxJsonNesting) + " levels";
        return false;
    }

    DomBuilder _dom;
    int _depth = 0;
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
