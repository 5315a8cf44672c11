/*
 * Turns JSON text into values and back, and reports the reading and writing failures it catches as
 * ZelkException, so callers get a message naming what was read and where.
 */
#include "ravlen_mds/zelk/json_text.h"

#include "ravlen_mds/zelk/zelk_exception.h"

#include <ravlen_mds/util/outside_json.h>

namespace zelk {

Json parseJsonText(std::string_view text, std::size_t startByte, const std::string &what)
{
    mds::JsonReading reading = mds::readJson(text);
    if (reading.ok())
        return std::move(reading.value);
    // Only the start of the text is reported here, not the place where the nesting went too deep.
    if (reading.fault == mds::JsonReading::Fault::tooDeep)
        throw ZelkException(what + " nests deeper than " + std::to_string(mds::kMaxJsonNesting) + " at byte "
                            + std::to_string(startByte));
    try {
        std::rethrow_exception(reading.parserError);
    } catch (const Json::parse_error &e) {
        // The parser counts bytes from one, so with startByte 100 its byte 5 is reported as 104.
        // Byte 0 is left as it is, since subtracting would wrap.
        throw ZelkException(what + " is not valid JSON at byte " + std::to_string(startByte + e.byte - (e.byte > 0 ? 1 : 0))
                            + ": " + e.what());
    } catch (const Json::out_of_range &e) {
        // A number too large for a double, e.g. "1e999".
        throw ZelkException(what + " is not valid JSON at byte " + std::to_string(startByte) + ": " + e.what());
    }
}

std::string dumpJsonText(const Json &value)
{
    try {
        // dump throws a type_error for a string that is not valid UTF-8.
        return value.dump();
    } catch (const Json::type_error &e) {
        throw ZelkException(std::string("message cannot be written as JSON: ") + e.what());
    }
}

} // namespace zelk
