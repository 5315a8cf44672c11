#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>

namespace mds {

// What a log line shows of a server message: the message's whole JSON text while that is shorter
// than kWholeTextBelow characters, otherwise only the text's length. A long message's text is
// never written out for it: its length is counted from the values, so a list of a hundred
// thousand rows costs no text of a hundred megabytes that the log would only measure.
class MessageLogText
{
public:
    static constexpr qsizetype kWholeTextBelow = 600;

    // None: the message has no text to show (the log then names it an object).
    MessageLogText() = default;
    // From a message's text as received.
    static MessageLogText ofText(const QString &text);
    // From a decoded message: the text and length it would have as compact JSON text, with
    // malformed UTF-8 replaced.
    static MessageLogText of(const Json &message);

    bool isNull() const { return _length < 0; }
    // In characters (UTF-16 code units, as a QString counts them); -1 when none.
    qsizetype length() const { return _length; }
    // The whole text; null when none or when the text is long.
    const QString &text() const { return _text; }
    bool isWhole() const { return !_text.isNull(); }

private:
    QString _text;
    qsizetype _length = -1;
};

} // namespace mds
