#pragma once

#include <ravlen_mds/util/json.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zelk {

class Connection;
class Layout;
class Spec;
class ZelkReader;
class RecordCodec;
struct DecodeLimits;

// One price of a quote as the wire left it: ticks at the symbol's decimals, or a plain number
// when the server sent one off the tick grid. The JSON number it stands for is `integer` or
// `real`, as the general decoder would have produced it.
struct QuotePrice {
    bool isInteger = true;
    std::int64_t integer = 0;
    double real = 0;
    // Ticks of this value at ticksDecimals (-1: none kept; the value is then measured afresh).
    std::int64_t ticks = 0;
    int ticksDecimals = -1;
    // Characters of the value as JSON text, -1 until measured (the journal counts them per quote).
    int textLength = -1;

    double value() const { return isInteger ? double(integer) : real; }
    bool truthy() const { return isInteger ? integer != 0 : real != 0; }
    Json toJson() const { return isInteger ? Json(integer) : Json(real); }
};

// The last values of one symbol's quote chain, by field, as integers and milliseconds: what the
// next quote of that symbol is a difference from.
struct QuoteChain {
    std::array<QuotePrice, 6> prices{};  // bid, ask, close, high, low, open
    bool timeEmpty = true;               // the time field is "" until a time arrives
    std::int64_t timeMs = 0;             // milliseconds since 2020-01-01, as the wire counts
    bool lastMsg = false;
    bool nested = false;                 // the "~" marker: fields go under "Q"
    std::string sourceType = "0";        // "Q.sTp", a numeric text
    std::int64_t sourceTypeFormat = -1;
    std::uint64_t presentMask = 0;
    std::uint64_t nullMask = 0;
    // The diagnostics journal's count of the quote's JSON text without the values of its prices,
    // its time and lastMsg, for the masks and symbol size beside it (-1: none): a quote then adds
    // only those. The source type's text is in it: a new one clears it. (Names sharing a chain
    // are one name or numeric texts of one value, whose texts are as long when their sizes are.)
    int restTextLength = -1;
    std::size_t restSymbolSize = 0;
    std::uint64_t restPresentMask = 0;
    std::uint64_t restNullMask = 0;
};

// One decoded "Q" frame without a JSON object: which fields the message holds, their values,
// and anything the server sent beside the layout. toJson() gives exactly the message the
// general decoder gives for the same frame.
struct QuoteRecord {
    enum Field { symbolField, bidField, askField, timeField, closeField, highField, lowField, openField,
                 lastMsgField, sourceTypeField, nestedField, fieldCount };
    enum Price { bid, ask, close, high, low, open };

    std::string symbol;
    // The connection's number for the symbol (-1: none): the same symbol keeps it for the session.
    std::int64_t symbolId = -1;
    std::optional<int> decimals;
    std::uint64_t presentMask = 0;
    std::uint64_t nullMask = 0;
    QuoteChain values;
    Json extras;  // null, or an object of keys the layout could not carry
    Json echo;    // null, or the echoed fields of a request (none for a pushed quote)
    // The chain the record was read from, for caches of measured texts; valid only until the next
    // frame is decoded on its connection.
    QuoteChain *chain = nullptr;

    bool holds(Field f) const { return (presentMask >> f) & 1; }
    bool isNull(Field f) const { return (nullMask >> f) & 1; }
    bool hasValue(Field f) const { return holds(f) && !isNull(f); }
    // A number when the field is there and not null. In place: a quote's business reading asks
    // for all six (quote stream: 13,171 -> 13,081 instructions a quote at 1,000 a second,
    // callgrind, medians of three runs each, the builds taking turns).
    std::optional<double> price(Price p) const
    {
        constexpr Field kFieldOf[6] = {bidField, askField, closeField, highField, lowField, openField};
        if (!hasValue(kFieldOf[p])) return std::nullopt;
        return values.prices[std::size_t(p)].value();
    }
    // Milliseconds since 1970 of a non-empty time.
    std::optional<std::int64_t> timeMsSinceEpoch() const;
    bool lastOfRun() const { return hasValue(lastMsgField) && values.lastMsg; }
    // Whether the typed fields tell the whole message (nothing beside the layout).
    bool plain() const { return extras.is_null() && echo.is_null(); }

    // The flat record as the general record decoder builds it, before "Q." keys are nested.
    Json flatJson() const;
    // The message: {"Q":{...}, ..., "MT":"Q"}.
    Json toJson() const;
};

// Decodes the body of a "Q" frame straight into a QuoteRecord, keeping each symbol's chain as
// integers in the Connection. Only for the quote layout it was written for; forLayout() gives
// none for any other, and such a session decodes quotes with the general decoder.
class QuoteCodec final
{
public:
    static std::optional<QuoteCodec> forLayout(const Layout &layout);

    // The reader stands after the type number. decimals: those an echo put in force. Throws
    // ZelkException where the general decoder throws, with the same text.
    void decode(ZelkReader &reader, Connection &connection, const RecordCodec &records, std::optional<int> decimals,
                QuoteRecord &out, DecodeLimits *limits) const;

private:
    explicit QuoteCodec(const Layout &layout) : _layout(&layout) {}
    const Layout *_layout;  // owned by the Spec the message codec holds
};

} // namespace zelk
