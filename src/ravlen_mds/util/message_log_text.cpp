#include "ravlen_mds/util/message_log_text.h"

#include <cstdint>
#include <string>

namespace mds {

namespace {

std::string compactText(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The UTF-16 length of valid UTF-8 (the dump replaced malformed sequences): one unit per
// sequence, two for those of four bytes.
qsizetype utf16Length(const std::string &utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

qsizetype digits(std::uint64_t value)
{
    qsizetype count = 1;
    for (; value >= 10; value /= 10)
        ++count;
    return count;
}

// The length of a text's JSON string, quotes included: counted where it is plain printable
// ASCII with nothing to escape, as nearly every text of a server list is; written out otherwise.
qsizetype stringLength(const std::string &text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\')
            return utf16Length(compactText(Json(text)));
    }
    return qsizetype(text.size()) + 2;
}

// The length of the value's compact text, worked out without writing it: containers, texts,
// whole numbers and literals are counted by the rules of the compact form; only a real number
// (whose shortest digits only the library's own writer gives) and an unusual text are written,
// each alone.
qsizetype textLength(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        qsizetype length = value.empty() ? 2 : 2 + qsizetype(value.size()) - 1;
        for (auto it = value.begin(); it != value.end(); ++it)
            length += stringLength(it.key()) + 1 + textLength(it.value());
        return length;
    }
    case Json::value_t::array: {
        qsizetype length = value.empty() ? 2 : 2 + qsizetype(value.size()) - 1;
        for (const Json &member : value)
            length += textLength(member);
        return length;
    }
    case Json::value_t::string:
        return stringLength(value.get_ref<const std::string &>());
    case Json::value_t::null:
        return 4;
    case Json::value_t::boolean:
        return value.get<bool>() ? 4 : 5;
    case Json::value_t::number_unsigned:
        return digits(value.get<std::uint64_t>());
    case Json::value_t::number_integer: {
        const std::int64_t number = value.get<std::int64_t>();
        return number < 0 ? 1 + digits(0 - std::uint64_t(number)) : digits(std::uint64_t(number));
    }
    case Json::value_t::number_float:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return utf16Length(compactText(value));
}

} // namespace

MessageLogText MessageLogText::ofText(const QString &text)
{
    MessageLogText shown;
    if (text.isNull())
        return shown;
    shown._length = text.size();
    if (shown._length < kWholeTextBelow)
        shown._text = text;
    return shown;
}

MessageLogText MessageLogText::of(const Json &message)
{
    MessageLogText shown;
    shown._length = textLength(message);
    if (shown._length < kWholeTextBelow)
        shown._text = QString::fromStdString(compactText(message));
    return shown;
}

} // namespace mds
