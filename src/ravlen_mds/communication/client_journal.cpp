#include "ravlen_mds/communication/client_journal.h"
#include "ravlen_mds/util/outside_json.h"

#include "ravlen_mds/util/clock.h"

#include <QDateTime>
#include <QLatin1StringView>

#include <algorithm>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace mds {

namespace {

const QString kMasked = QStringLiteral("<masked>");

bool isPasswordKey(const std::string &key)
{
    return key == "password" || key == "CurPwd" || key == "NewPwd" || key == "transfer_pwd"
           || key == "idCardPassword";
}

bool isLoginMessage(const Json &object)
{
    const auto mt = object.find("MT");
    return mt != object.end() && mt->is_string() && mt->get_ref<const std::string &>() == "Login";
}

void maskTree(Json &value);

// A request text carried inside another message ("rawReq"): masked as a message of its
// own; when it cannot be read, nothing of it is kept.
void maskEmbedded(Json &text)
{
    const std::string &s = text.get_ref<const std::string &>();
    if (!ClientJournal::mayHoldSecret(QString::fromStdString(s)))
        return;
    Json inner = parseOutsideJson(s, "a request text in the journal");
    if (inner.is_discarded()) {
        text = kMasked.toStdString();
        return;
    }
    maskTree(inner);
    text = inner.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void maskTree(Json &value)
{
    if (value.is_array()) {
        for (Json &item : value)
            maskTree(item);
        return;
    }
    if (!value.is_object())
        return;
    const bool login = isLoginMessage(value);
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string &key = it.key();
        Json &item = it.value();
        if (isPasswordKey(key) || key == "Tok") {
            item = kMasked.toStdString();
        } else if (key == "rawReq" && item.is_string()) {
            maskEmbedded(item);
        } else if (key == "u" && login && item.is_array()) {
            // The compact login lists login, password, client type, version.
            if (item.size() >= 2)
                item[1] = kMasked.toStdString();
        } else {
            maskTree(item);
        }
    }
}

// The markers mayHoldSecret looks for, each of which holds a 'w', a 'k' or an 'L'.
constexpr std::string_view kMarkers[] = {"assword", "Pwd", "_pwd", "Tok", "Login", "rawReq"};

// Whether a key or a text value, as the serializer writes it, holds a marker. A marker never
// straddles two of them (it has no quote, colon or comma), so a message's text holds one exactly
// when one of its keys or texts does. The serializer's escapes write letters of their own
// ("\u001a" before "ssword"), so a text with control characters is looked at as written.
bool writesMarker(const std::string &text)
{
    bool candidate = false;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20)
            return ClientJournal::mayHoldSecret(
                QString::fromStdString(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)));
        candidate = candidate || c == 'w' || c == 'k' || c == 'L';
    }
    if (!candidate)
        return false;
    const std::string_view view(text);
    for (const std::string_view marker : kMarkers)
        if (view.find(marker) != std::string_view::npos)
            return true;
    return false;
}

// What deciding on a decoded message's masking needs of it: whether its text holds a marker,
// and how deep its arrays and objects nest (the text of one nested past the reading cap is not
// read back to be masked, and is withheld).
struct TreeScan
{
    bool marker = false;
    int depth = 0;
};

void scanTree(const Json &value, int depth, TreeScan &scan)
{
    if (value.is_string()) {
        scan.marker = scan.marker || writesMarker(value.get_ref<const std::string &>());
        return;
    }
    if (!value.is_array() && !value.is_object())
        return;
    scan.depth = std::max(scan.depth, ++depth);
    if (value.is_array()) {
        for (const Json &item : value)
            scanTree(item, depth, scan);
        return;
    }
    for (const auto &[key, item] : value.get_ref<const Json::object_t &>()) {
        scan.marker = scan.marker || writesMarker(key);
        scanTree(item, depth, scan);
    }
}

std::string written(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The start of a decoded message's text: what its whole text, written, read back, masked by
// maskTree when mask and written again, starts with. Writes until out holds more than limit
// bytes; false when it stopped there. A 100,000-row symbol list was written whole (35 MB), read
// back, masked and written again to keep 8,000 characters: loaded over the binary session in
// 4,695 to 4,911 ms that way, 3,568 to 3,617 ms this way (its end-to-end benchmark, the two
// builds run in turn).
bool writeStart(const Json &value, bool mask, std::size_t limit, std::string &out)
{
    if (out.size() > limit)
        return false;
    if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Json &item : value) {
            if (!std::exchange(first, false))
                out += ',';
            if (!writeStart(item, mask, limit, out))
                return false;
        }
        out += ']';
        return true;
    }
    if (!value.is_object()) {
        out += written(value);
        return true;
    }
    const bool login = mask && isLoginMessage(value);
    out += '{';
    bool first = true;
    for (const auto &[key, item] : value.get_ref<const Json::object_t &>()) {
        if (!std::exchange(first, false))
            out += ',';
        out += written(Json(key));
        out += ':';
        if (mask && (isPasswordKey(key) || key == "Tok")) {
            out += written(Json(kMasked.toStdString()));
        } else if (mask && key == "rawReq" && item.is_string()) {
            Json text = item;
            maskEmbedded(text);
            out += written(text);
        } else if (mask && key == "u" && login && item.is_array()) {
            Json compact = item;
            if (compact.size() >= 2)
                compact[1] = kMasked.toStdString();
            out += written(compact);
        } else if (!writeStart(item, mask, limit, out)) {
            return false;
        }
    }
    out += '}';
    return true;
}

QString timeOfDay(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

Json byTypeMap(const std::map<QString, qint64> &counts)
{
    Json out = Json::object();
    for (const auto &[type, count] : counts)
        out[type.toStdString()] = count;
    return out;
}

} // namespace

const char *kindName(JournalKind kind)
{
    switch (kind) {
    case JournalKind::connected: return "connected";
    case JournalKind::loggedIn: return "loggedIn";
    case JournalKind::sent: return "sent";
    case JournalKind::received: return "received";
    case JournalKind::failed: return "failed";
    case JournalKind::reconnecting: return "reconnecting";
    case JournalKind::closed: return "closed";
    case JournalKind::note: return "note";
    }
    return "note";
}

QString JournalEntry::asLine() const
{
    QString line = timeOfDay(timeMs);
    if (kind == JournalKind::sent || kind == JournalKind::received) {
        line += kind == JournalKind::sent ? QLatin1String(" out ") : QLatin1String(" in  ");
        line += type.isEmpty() ? QStringLiteral("?") : type;
        line += QLatin1String(" bytes=") + QString::number(bytes);
        if (counter >= 1)
            line += QLatin1String(" counter=") + QString::number(counter);
    } else {
        line += QLatin1Char(' ') + kindName();
        if (!detail.isEmpty())
            line += QLatin1Char(' ') + detail;
    }
    return line;
}

Json JournalEntry::toMap() const
{
    Json map = Json::object();
    map["seq"] = seq;
    map["time"] = timeMs;
    map["kind"] = mds::kindName(kind);
    if (!type.isEmpty())
        map["type"] = type.toStdString();
    if (bytes > 0)
        map["bytes"] = bytes;
    if (counter > 0)
        map["counter"] = counter;
    if (!detail.isEmpty())
        map["detail"] = detail.toStdString();
    if (jsonBytes > 0)
        map["jsonBytes"] = jsonBytes;
    if (!hex.isEmpty())
        map["hex"] = hex.toStdString();
    if (!json.isEmpty())
        map["json"] = json.toStdString();
    if (raw)
        map["raw"] = true;
    return map;
}

ClientJournal &ClientJournal::instance()
{
    static ClientJournal journal;
    return journal;
}

bool ClientJournal::mayHoldSecret(const QString &json)
{
    // Every secret key, also escaped inside an embedded request text, contains one of
    // these; a quote contains none of them.
    static const QLatin1StringView markers[] = {QLatin1StringView("assword"), QLatin1StringView("Pwd"),
                                                QLatin1StringView("_pwd"), QLatin1StringView("Tok"),
                                                QLatin1StringView("Login"), QLatin1StringView("rawReq")};
    for (const QLatin1StringView &marker : markers) {
        if (json.contains(marker))
            return true;
    }
    return false;
}

QString ClientJournal::mask(const QString &json)
{
    if (json.isEmpty() || !mayHoldSecret(json))
        return json;
    Json tree = parseOutsideJson(json.toStdString(), "a journalled message");
    if (tree.is_discarded())
        return QStringLiteral("<withheld: %1 characters that are not JSON and may hold a secret>").arg(json.size());
    maskTree(tree);
    return QString::fromStdString(tree.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString ClientJournal::hexOf(const QByteArray &wire)
{
    if (wire.size() <= kMaxHexBytes)
        return QString::fromLatin1(wire.toHex());
    return QString::fromLatin1(wire.left(kMaxHexBytes).toHex()) + QLatin1String("...");
}

namespace {

// Characters of a text as a JSON string, quotes included; -1 for one the caller must measure
// the long way (anything beyond ASCII).
qint64 asciiTextLength(const std::string &text)
{
    qint64 n = 2;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80)
            return -1;
        if (b == '"' || b == '\\' || b == '\b' || b == '\f' || b == '\n' || b == '\r' || b == '\t')
            n += 2;
        else if (b < 0x20)
            n += 6;
        else
            n += 1;
    }
    return n;
}

// Characters of a price as JSON text. Writing a double out is what measuring one costs, and the
// same prices come back quote after quote, so recent lengths are kept by the value's exact bits.
qint64 realLength(double value)
{
    struct Slot {
        std::uint64_t bits = 0;
        int length = -1;
    };
    thread_local std::array<Slot, 4096> kept{};
    const auto bits = std::bit_cast<std::uint64_t>(value);
    Slot &slot = kept[std::size_t((bits * 0x9e3779b97f4a7c15ULL) >> 52)];
    if (slot.length < 0 || slot.bits != bits) {
        slot.bits = bits;
        // The serializer's own number writing, without the serializer around it.
        std::array<char, 64> text;
        slot.length = std::isfinite(value)
            ? int(nlohmann::detail::to_chars(text.data(), text.data() + text.size(), value) - text.data())
            : 4;  // null
    }
    return slot.length;
}

// Characters of a price read as ticks at some decimals, worked out from the ticks: the serializer
// writes the shortest digits that read back as the double, and those are the ticks' own digits
// when their decimal value lies well inside the double's rounding interval. Its digit search keeps
// off the interval's ends by less than 1/128 of the half gap; this keeps off by 1/32, and leaves
// the rest (-1) to realLength. No memory is touched: the table behind realLength is mostly cold
// by the time the next quote's prices come, and a price that moved misses it.
int tickedLength(double value, std::int64_t ticks, int decimals)
{
    static constexpr std::uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                                 100000000, 1000000000, 10000000000ULL, 100000000000ULL,
                                                 1000000000000ULL, 10000000000000ULL, 100000000000000ULL,
                                                 1000000000000000ULL, 10000000000000000ULL,
                                                 100000000000000000ULL, 1000000000000000000ULL};
    constexpr int kMaxDecimals = 18;
    if (ticks == 0 || unsigned(decimals) > unsigned(kMaxDecimals) || (ticks < 0) != std::signbit(value))
        return -1;
    std::uint64_t digits = ticks < 0 ? 0 - std::uint64_t(ticks) : std::uint64_t(ticks);
    // Up to ten digits: no other text of at most fifteen digits falls into the same interval.
    if (digits >= (std::uint64_t(1) << 31))
        return -1;
    // |value| = m * 2^-shift. Ticks below 2^31 stand for no more than that (shift of 22 or more);
    // a shift above 96 (below about 1e-13) would push the ticks out of 128 bits below.
    const auto bits = std::bit_cast<std::uint64_t>(value) & ~(std::uint64_t(1) << 63);
    const auto biased = unsigned(bits >> 52);
    if (biased - 979u > 1053u - 979u)
        return -1;
    const unsigned shift = 1075u - biased;
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    // (|value| * 10^decimals - digits) in units of the double's last place, exactly, in integers:
    // the same test in doubles needed a call for the fused multiply-add, around which the values
    // were saved and reloaded. With the measuring of a price in ticks calling nothing else
    // (priceTextLength), quote stream at 1,000 a second: 12,212 -> 12,143 instructions a quote
    // (callgrind, medians of three runs, the builds taking turns).
    using U128 = unsigned __int128;
    const U128 scaled = U128(fraction | (std::uint64_t(1) << 52)) * kPow10Int[decimals];
    const U128 target = U128(digits) << shift;
    // Both below 2^127: their difference fits a signed 128-bit number.
    const __int128 difference = __int128(scaled - target);
    const bool above = difference > 0;
    const U128 off = U128(above ? difference : -difference);
    // Off by no more than 31/64 of the gap on its side (half as wide below a power of two):
    // off * 64 <= 31 * 10^decimals, for integers off <= floor(31 * 10^decimals / 64).
    static constexpr auto kLimits = [] {
        std::array<std::uint64_t, kMaxDecimals + 1> limits{};
        for (int d = 0; d <= kMaxDecimals; ++d)
            limits[std::size_t(d)] = U128(31) * kPow10Int[d] / 64;
        return limits;
    }();
    const std::uint64_t limit = kLimits[std::size_t(decimals)] >> (above && fraction == 0 ? 1 : 0);
    if (std::uint64_t(off >> 64) != 0 || std::uint64_t(off) > limit)
        return -1;
    int exp10 = -decimals;
    while (digits % 10 == 0) {
        digits /= 10;
        ++exp10;
    }
    // Digits counted from the bit width (log10 2 ~ 1233 / 4096) and one comparison, not by
    // dividing by ten once a digit.
    const int guess = (int(std::bit_width(digits)) * 1233) >> 12;
    const int count = guess + (digits >= kPow10Int[guess] ? 1 : 0);
    // The serializer's layout: "ddd00.0", "dd.dd", "0.000dd"; the exponent form is left to it.
    const int point = count + exp10;
    int length;
    if (exp10 >= 0)
        length = point + 2;
    else if (point > 0)
        length = count + 1;
    else if (point > -4)
        length = 2 - point + count;
    else
        return -1;
    return length + (ticks < 0 ? 1 : 0);
}

qint64 integerLength(std::int64_t v)
{
    qint64 n = v < 0 ? 2 : 1;
    std::uint64_t u = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
    while (u >= 10) {
        u /= 10;
        ++n;
    }
    return n;
}

qint64 unsignedLength(std::uint64_t u)
{
    qint64 n = 1;
    while (u >= 10) {
        u /= 10;
        ++n;
    }
    return n;
}

// What the serializer writes for a value, measured by writing it: for texts beyond ASCII (a
// replaced byte and a character outside the first plane differ in length) and the rare kinds.
qint64 writtenLength(const Json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace)).size();
}

qint64 stringLength(const std::string &text)
{
    const qint64 ascii = asciiTextLength(text);
    return ascii >= 0 ? ascii : writtenLength(Json(text));
}

// The compact text's length in UTF-16 units, added up from the parts the serializer writes.
qint64 valueLength(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null: return 4;
    case Json::value_t::boolean: return value.get<bool>() ? 4 : 5;
    case Json::value_t::number_integer: return integerLength(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return unsignedLength(value.get<std::uint64_t>());
    case Json::value_t::number_float: return realLength(value.get<double>());
    case Json::value_t::string: return stringLength(value.get_ref<const std::string &>());
    case Json::value_t::array: {
        const auto &items = value.get_ref<const Json::array_t &>();
        qint64 n = items.empty() ? 2 : 1 + qint64(items.size());  // brackets and commas
        for (const Json &item : items)
            n += valueLength(item);
        return n;
    }
    case Json::value_t::object: {
        const auto &members = value.get_ref<const Json::object_t &>();
        qint64 n = members.empty() ? 2 : 1 + qint64(members.size());  // braces and commas
        for (const auto &[key, member] : members)
            n += stringLength(key) + 1 + valueLength(member);
        return n;
    }
    default: return writtenLength(value);
    }
}

// A typed quote copied over the one a payload place kept before, whose texts' buffers are
// reused. Member by member: assigning a JSON value builds and drops a copy even of null, and the
// extras and echo of a pushed quote are null on both sides: 13,384 -> 13,281 instructions a quote
// of the quote stream at 1,000 quotes a second against assigning the record (callgrind,
// alternating runs). The size check calls for a look here when the record gains a member.
void keepQuote(zelk::QuoteRecord &kept, const zelk::QuoteRecord &quote)
{
    static_assert(sizeof(zelk::QuoteRecord) == 456, "a member of the quote record not copied here?");
    kept.symbol = quote.symbol;
    kept.symbolId = quote.symbolId;
    kept.decimals = quote.decimals;
    kept.presentMask = quote.presentMask;
    kept.nullMask = quote.nullMask;
    kept.values = quote.values;
    if (!kept.extras.is_null() || !quote.extras.is_null())
        kept.extras = quote.extras;
    if (!kept.echo.is_null() || !quote.echo.is_null())
        kept.echo = quote.echo;
    kept.chain = nullptr;  // the connection moves on; the record stands alone
}

// Whether two texts are the very same characters (one string constant, or copies of one text):
// equal without comparing them; false says nothing. Used to skip assigning an entry's type, with
// the payload place kept without dividing and the acknowledgement's socket looked up once:
// 13,270 -> 13,240 instructions a quote of the quote stream at 1,000 quotes a second (callgrind,
// alternating runs; the journal and the acknowledgement 36 fewer).
bool sameText(const QString &a, const QString &b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

qint64 ClientJournal::jsonLength(const Json &message)
{
    return valueLength(message);
}

namespace {

// A price measured the long way (an integer, a double without ticks or off them), and kept.
[[gnu::noinline]] qint64 measuredPriceLength(const zelk::QuoteRecord &q, std::size_t p)
{
    const zelk::QuotePrice &price = q.values.prices[p];
    const qint64 value = price.isInteger ? integerLength(price.integer) : realLength(price.real);
    if (q.chain)
        q.chain->prices[p].textLength = int(value);
    return value;
}

// A price's length as its chain kept it, or measured now and kept there. The usual case, a price
// in ticks, calls nothing, so no values are saved around a call.
inline qint64 priceTextLength(const zelk::QuoteRecord &q, std::size_t p)
{
    const zelk::QuotePrice &price = q.values.prices[p];
    if (price.textLength >= 0)
        return qint64(price.textLength);  // kept in the chain: nothing to keep (705 -> 690 a quote)
    const int ticked = !price.isInteger && price.ticksDecimals >= 0
        ? tickedLength(price.real, price.ticks, price.ticksDecimals)
        : -1;
    if (ticked < 0)
        return measuredPriceLength(q, p);
    if (q.chain)
        q.chain->prices[p].textLength = ticked;
    return ticked;
}

// The length of what a quote of the typed shape changes from one to the next: the values of
// its prices, its time and lastMsg (those there and not null).
qint64 changingLength(const zelk::QuoteRecord &q)
{
    using Q = zelk::QuoteRecord;
    const std::uint64_t valued = q.presentMask & ~q.nullMask;
    qint64 n = 0;
    if (valued & (1ull << Q::bidField))
        n += priceTextLength(q, Q::bid);
    if (valued & (1ull << Q::askField))
        n += priceTextLength(q, Q::ask);
    if (valued & (1ull << Q::closeField))
        n += priceTextLength(q, Q::close);
    if (valued & (1ull << Q::highField))
        n += priceTextLength(q, Q::high);
    if (valued & (1ull << Q::lowField))
        n += priceTextLength(q, Q::low);
    if (valued & (1ull << Q::openField))
        n += priceTextLength(q, Q::open);
    if (valued & (1ull << Q::timeField))
        n += q.values.timeEmpty ? 2 : 23;  // "yyyyMMdd-HH:mm:ss.SSS" in quotes
    if (valued & (1ull << Q::lastMsgField))
        n += q.values.lastMsg ? 4 : 5;
    return n;
}

} // namespace

qint64 ClientJournal::jsonLength(const zelk::QuoteRecord &q)
{
    using Q = zelk::QuoteRecord;
    // Only the shape the typed reading delivers is counted by parts; the rest the long way.
    if (!q.plain() || !q.holds(Q::nestedField))
        return jsonLength(q.toJson());
    // The rest of the text (symbol, source type, keys, braces, nulls) stays while the masks do:
    // only what changes is added up (quote stream at 1,000 a second: 12,380 -> 12,204 instructions
    // a quote, callgrind, medians of three runs, the builds taking turns).
    zelk::QuoteChain *const chain = q.chain;
    if (chain && chain->restTextLength >= 0 && chain->restPresentMask == q.presentMask
        && chain->restNullMask == q.nullMask && chain->restSymbolSize == q.symbol.size())
        return chain->restTextLength + changingLength(q);
    // {"MT":"Q","Q":{"s":..,"b":..,"a":..,"t":..,"sTp":..},"c":..,"h":..,"l":..,"o":..,"lastMsg":..}
    struct Members {
        qint64 length = 0;
        qint64 count = 0;
        // "key":value, the key keyLength characters without its quotes.
        void add(int keyLength, qint64 value)
        {
            length += keyLength + 3 + value;
            ++count;
        }
    };
    Members inner, outer;
    const auto textLength = [&q](Q::Field f, const std::string &text) -> qint64 {
        return q.isNull(f) ? 4 : asciiTextLength(text);
    };
    if (q.holds(Q::symbolField)) {
        const qint64 value = textLength(Q::symbolField, q.symbol);
        if (value < 0)
            return jsonLength(q.toJson());
        inner.add(1, value);
    }
    static constexpr Q::Field kPriceField[] = {Q::bidField, Q::askField, Q::closeField, Q::highField, Q::lowField, Q::openField};
    static constexpr int kPriceKeyLength[] = {1, 1, 5, 4, 3, 4};  // "b","a","c","h","l","o" as the layout names them
    qint64 changing = 0;  // what changingLength() counts
    const auto priceLength = [&q, &changing](std::size_t p) -> qint64 {
        if (q.isNull(kPriceField[p]))
            return 4;
        const qint64 value = priceTextLength(q, p);
        changing += value;
        return value;
    };
    for (std::size_t p = Q::bid; p <= Q::ask; ++p)
        if (q.holds(kPriceField[p]))
            inner.add(kPriceKeyLength[p], priceLength(p));
    if (q.holds(Q::timeField)) {
        const qint64 value = q.isNull(Q::timeField) ? 4 : q.values.timeEmpty ? 2 : 23;  // "yyyyMMdd-HH:mm:ss.SSS" in quotes
        inner.add(1, value);
        changing += q.isNull(Q::timeField) ? 0 : value;
    }
    for (std::size_t p = Q::close; p <= Q::open; ++p)
        if (q.holds(kPriceField[p]))
            outer.add(kPriceKeyLength[p], priceLength(p));
    if (q.holds(Q::lastMsgField)) {
        const qint64 value = q.isNull(Q::lastMsgField) ? 4 : q.values.lastMsg ? 4 : 5;
        outer.add(7, value);
        changing += q.isNull(Q::lastMsgField) ? 0 : value;
    }
    if (q.holds(Q::sourceTypeField)) {
        const qint64 value = textLength(Q::sourceTypeField, q.values.sourceType);
        if (value < 0)
            return jsonLength(q.toJson());
        inner.add(3, value);
    }
    const qint64 innerObject = 2 + inner.length + (inner.count > 0 ? inner.count - 1 : 0);
    outer.add(1, innerObject);  // "Q":{...}
    outer.add(2, 3);            // "MT":"Q"
    const qint64 length = 2 + outer.length + outer.count - 1;
    if (chain) {
        chain->restTextLength = int(length - changing);
        chain->restSymbolSize = q.symbol.size();
        chain->restPresentMask = q.presentMask;
        chain->restNullMask = q.nullMask;
    }
    return length;
}

void ClientJournal::_render(Stored &stored) const
{
    if (!_holdsPayload(stored))
        return;
    Payload &payload = _payloads[std::size_t(stored.payload % kMaxPayloads)];
    if (!payload.pending)
        return;
    payload.shown = true;
    JournalEntry &entry = stored.entry;
    const bool secretType = entry.type == QLatin1String("Login") || entry.type == QLatin1String("SignedReq");
    bool secret = secretType;
    bool rendered = false;
    if (payload.text.isEmpty() && payload.decoded) {
        // Only the start of a decoded message is written, masked as it goes; what is kept, and
        // whether its bytes are, come out as from its whole text.
        TreeScan scan;
        scanTree(*payload.decoded, 0, scan);
        secret = secretType || scan.marker;
        if (!scan.marker || scan.depth <= kMaxJsonNesting) {
            // At three bytes or fewer a character, past this many bytes there are more than
            // kMaxJsonChars characters, whatever the last one cut in two.
            constexpr std::size_t kLimit = 4 * std::size_t(kMaxJsonChars + 1);
            std::string start;
            writeStart(*payload.decoded, scan.marker, kLimit, start);
            QString json = QString::fromStdString(start);
            if (json.size() > kMaxJsonChars)
                json = json.left(kMaxJsonChars) + QLatin1String("...");
            entry.json = std::move(json);
            rendered = true;
        }
    }
    if (!rendered) {
        const QString text = !payload.text.isEmpty() ? payload.text
                             : payload.decoded ? QString::fromStdString(written(*payload.decoded))
                             : payload.hasQuote ? QString::fromStdString(written(payload.quote.toJson()))
                                                : QString();
        secret = secretType || (!text.isEmpty() && mayHoldSecret(text));
        if (!text.isEmpty()) {
            // Masked whole before it is cut, so a cut cannot leave half a secret in the clear.
            QString json = secret ? mask(text) : text;
            if (json.size() > kMaxJsonChars)
                json = json.left(kMaxJsonChars) + QLatin1String("...");
            entry.json = std::move(json);
        }
    }
    // A frame that may carry credentials keeps no bytes: its hex would hold them in the clear.
    const QByteArray wire = payload.wireAt >= 0
        ? QByteArray::fromRawData(_wireBytes.data() + payload.wireAt, payload.wireLength)
        : payload.wire;
    if (!wire.isEmpty() && !secret)
        entry.hex = hexOf(wire);
    _release(payload);
}

inline void ClientJournal::_release(Payload &payload)
{
    payload.pending = false;
    payload.wireAt = -1;
    payload.wireLength = 0;
    if (!payload.wire.isNull())
        payload.wire = QByteArray();
    if (!payload.text.isNull())
        payload.text = QString();
    if (payload.decoded)
        payload.decoded.reset();
    payload.hasQuote = false;
}

QList<JournalEntry> ClientJournal::entries() const
{
    QList<JournalEntry> out;
    out.reserve(qsizetype(_entries.size()));
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        Stored &stored = _at(i);
        _render(stored);
        out.push_back(stored.entry);
    }
    return out;
}

// Built into each entry point, where what kind of message it is is known: the branches for the
// other kinds and the building of the parts fall away (quote stream at 1,000 a second: 12,147 ->
// 12,068 instructions a quote, callgrind, medians of three runs, the builds taking turns).
[[gnu::always_inline]] inline void ClientJournal::_record(const Parts &m, qint64 timeMs)
{
    static const QString kUntyped = QStringLiteral("?");
    const QString &key = m.type.isEmpty() ? kUntyped : m.type;
    const bool hasText = !m.json.isEmpty();
    const bool hasDecoded = !hasText && m.decoded;
    const bool hasQuote = !hasText && !hasDecoded && m.quote;
    const qint64 jsonLength = hasText       ? m.json.size()
                              : hasDecoded ? ClientJournal::jsonLength(**m.decoded)
                              : hasQuote   ? ClientJournal::jsonLength(*m.quote)
                                           : 0;
    if (m.inbound) {
        ++messagesIn;
        bytesIn += m.bytes;
        jsonBytesIn += jsonLength;
        _count(inByType, _lastIn, key);
    } else {
        ++messagesOut;
        bytesOut += m.bytes;
        jsonBytesOut += jsonLength;
        _count(outByType, _lastOut, key);
    }
    if (m.raw)
        ++rawMsgs;

    // Filled where it is kept: an entry with its payload is too large to build and then move.
    Stored &stored = _push();
    JournalEntry &entry = stored.entry;
    entry.timeMs = timeMs;
    entry.kind = m.inbound ? JournalKind::received : JournalKind::sent;
    if (!sameText(entry.type, m.type))  // a full journal's place mostly held a message of the same type
        entry.type = m.type;
    entry.bytes = m.bytes;
    entry.counter = m.counter;
    entry.jsonBytes = jsonLength;
    entry.raw = m.raw;
    // Whether the entry will hold a payload is known without rendering it: a JSON text never
    // masks or cuts to nothing, and without one only the type can make the bytes secret.
    const bool bytesWithheldByType = m.type == QLatin1String("Login") || m.type == QLatin1String("SignedReq");
    if (hasText || hasDecoded || hasQuote || (!m.wire.isEmpty() && !bytesWithheldByType)) {
        Payload &payload = _takePayload(stored);
        payload.pending = true;
        if (hasText)  // a place comes released, its text null
            payload.text = m.json;
        if (hasDecoded)
            payload.decoded = *m.decoded;
        if (hasQuote) {
            keepQuote(payload.quote, *m.quote);
            payload.hasQuote = true;
        }
        const qsizetype size = m.wire.size();
        if (size > kMaxCopiedWire) {
            payload.wire = m.wire;
        } else if (size > 0) {
            if (_wireBytes.empty())
                _wireBytes.resize(kWireBytes);
            if (_wireEnd + std::size_t(size) > _wireBytes.size())
                _wireEnd = 0;
            std::memcpy(_wireBytes.data() + _wireEnd, m.wire.constData(), std::size_t(size));
            payload.wireAt = qint64(_wireEnd);
            payload.wireLength = size;
            _wireEnd += std::size_t(size);
        }
        // A large message is rendered now: waiting to be read, the texts of the newest
        // kMaxPayloads would hold gigabytes when a server sends huge lists, while the entry keeps
        // only the first kMaxJsonChars of them.
        if (jsonLength > kMaxPendingSize || payload.wire.size() > kMaxPendingSize)
            _render(stored);
    }
}

void ClientJournal::message(const Message &m)
{
    _record({m.inbound, m.type, m.bytes, m.counter, m.wire, m.json, m.decoded ? &m.decoded : nullptr, m.quote, m.raw},
            Clock::instance().nowMs());
}

void ClientJournal::quoteReceived(const QByteArray &wire, const zelk::QuoteRecord &quote, qint64 timeMs)
{
    static const QString kType = QStringLiteral("Q");
    static const QString kNoText;
    _record({true, kType, wire.size(), 0, wire, kNoText, nullptr, &quote, true}, timeMs);
}

void ClientJournal::frameSent(const QString &type, const QByteArray &wire, const QString &json, qint64 timeMs)
{
    _record({false, type, wire.size(), 0, wire, json, nullptr, nullptr, true}, timeMs);
}

void ClientJournal::event(JournalKind kind, const QString &detail)
{
    switch (kind) {
    case JournalKind::connected:
        ++connections;
        connectedSinceMs = Clock::instance().nowMs();
        break;
    case JournalKind::reconnecting: ++reconnects; break;
    case JournalKind::failed: ++decodeFailures; break;
    case JournalKind::closed: connectedSinceMs.reset(); break;
    default: break;
    }
    Stored &stored = _push();
    JournalEntry &entry = stored.entry;
    entry.timeMs = Clock::instance().nowMs();
    entry.kind = kind;
    if (!entry.type.isNull())
        entry.type = QString();
    entry.bytes = 0;
    entry.counter = 0;
    entry.detail = detail;
    entry.jsonBytes = 0;
    entry.raw = false;
}

inline void ClientJournal::_count(std::map<QString, qint64> &byType, LastType &last, const QString &type)
{
    // The caller's type is mostly the very text counted last (one string constant a kind of
    // message): the same characters are known equal without comparing them. With the emptying
    // of only what an entry's place holds (_push), 13,733 -> 13,624 instructions a quote of the
    // quote stream at 1,000 quotes a second (callgrind, alternating runs).
    if (last.count && (sameText(last.type, type) || last.type == type))
        ++*last.count;
    else
        _countAnotherType(byType, last, type);
}

void ClientJournal::_countAnotherType(std::map<QString, qint64> &byType, LastType &last, const QString &type)
{
    last.count = &byType[type];
    last.type = type;
    ++*last.count;
}

ClientJournal::Stored &ClientJournal::_at(std::size_t i) const
{
    // i is below the size and so is _oldest: one subtraction wraps it, where a division would
    // be paid on every message.
    std::size_t at = _oldest + i;
    if (at >= _entries.size())
        at -= _entries.size();
    return _entries[at];
}

// _push and _takePayload are built into the message's own code with only the path of a full
// journal in them, what is rare left to functions of their own: with the type count's fast path
// (_count), 13,495 -> 13,389 instructions a quote of the quote stream at 1,000 quotes a second
// (callgrind, alternating runs).
// Forced: left to the compiler it stayed a call of its own. With the fields every caller sets no
// longer emptied first, quote stream at 1,000 a second: 12,054 -> 12,028 and 12,068 -> 12,036
// instructions a quote (callgrind, medians of three runs, two runs, the builds taking turns).
[[gnu::always_inline]] inline ClientJournal::Stored &ClientJournal::_push()
{
    if (_entries.size() < std::size_t(kMaxEntries))
        return _pushNew();
    // Full: the oldest entry's place takes the new one.
    Stored &stored = _entries[_oldest];
    if (_holdsPayload(stored))
        _dropPayload(stored);
    stored.payload = -1;
    // Emptied in place: what the payload cap stripped is empty already, and building a whole
    // empty entry to move over it cost more than the message's own filling. Only the texts that
    // hold something are reset; the type, time, kind, counts and raw flag are left to the
    // callers, which set them.
    JournalEntry &entry = stored.entry;
    if (!entry.detail.isNull())
        entry.detail = QString();
    if (!entry.hex.isNull())
        entry.hex = QString();
    if (!entry.json.isNull())
        entry.json = QString();
    if (++_oldest == _entries.size())
        _oldest = 0;
    stored.entry.seq = _nextSeq++;
    return stored;
}

ClientJournal::Stored &ClientJournal::_pushNew()
{
    if (_entries.capacity() < std::size_t(kMaxEntries))
        _entries.reserve(std::size_t(kMaxEntries));
    Stored &stored = _entries.emplace_back();
    stored.entry.seq = _nextSeq++;
    return stored;
}

void ClientJournal::_dropPayload(Stored &stored)
{
    Payload &payload = _payloads[std::size_t(stored.payload % kMaxPayloads)];
    _release(payload);
    payload.seq = -1;
    payload.shown = false;
}

inline ClientJournal::Payload &ClientJournal::_takePayload(Stored &stored)
{
    if (_payloads.size() < std::size_t(kMaxPayloads))
        _addPayloadPlace();
    Payload &payload = _payloads[_nextPayloadPlace];
    if (payload.seq >= 0) {
        // The entry holding it loses it by the count; only one that was read holds texts to strip.
        if (payload.shown)
            _stripShown(payload);
        _release(payload);
    }
    payload.seq = stored.entry.seq;
    stored.payload = _payloadsTaken++;
    if (++_nextPayloadPlace == std::size_t(kMaxPayloads))
        _nextPayloadPlace = 0;
    return payload;
}

void ClientJournal::_addPayloadPlace()
{
    if (_payloads.capacity() < std::size_t(kMaxPayloads))
        _payloads.reserve(std::size_t(kMaxPayloads));
    _payloads.emplace_back();
}

void ClientJournal::_stripShown(Payload &payload)
{
    // Entries are kept in sequence order without gaps up to the newest, so a sequence number is
    // an index.
    const qint64 oldestSeq = _nextSeq - qint64(_entries.size());
    if (payload.seq >= oldestSeq) {
        Stored &old = _at(std::size_t(payload.seq - oldestSeq));
        old.entry.hex.clear();
        old.entry.json.clear();
    }
    payload.shown = false;
}

void ClientJournal::sessionStarted()
{
    messagesIn = messagesOut = 0;
    bytesIn = bytesOut = 0;
    jsonBytesIn = jsonBytesOut = 0;
    rawMsgs = 0;
    inByType.clear();
    outByType.clear();
    _lastIn = LastType();
    _lastOut = LastType();
}

void ClientJournal::pinged(qint64 ms)
{
    if (ms < 0)
        return;
    lastRttMs = ms;
    ++pings;
    _rttSum += ms;
    if (minRttMs == -1 || minRttMs > ms)
        minRttMs = ms;
    if (ms > maxRttMs)
        maxRttMs = ms;
}

qint64 ClientJournal::avgRttMs() const
{
    if (pings == 0)
        return -1;
    return qint64(std::llround(double(_rttSum) / double(pings)));
}

void ClientJournal::clear()
{
    _entries.clear();
    _oldest = 0;
    _payloads.clear();
    _payloadsTaken = 0;
    _nextPayloadPlace = 0;
    _wireEnd = 0;
    messagesIn = messagesOut = bytesIn = bytesOut = jsonBytesIn = jsonBytesOut = 0;
    inByType.clear();
    outByType.clear();
    _lastIn = LastType();
    _lastOut = LastType();
    rawMsgs = connections = reconnects = decodeFailures = 0;
    lastRttMs = minRttMs = maxRttMs = -1;
    pings = 0;
    _rttSum = 0;
    connectedSinceMs.reset();
}

QString ClientJournal::asText() const
{
    QString text = QStringLiteral("# client journal\n");
    text += QStringLiteral("# login=%1 host=%2 protocol=%3\n").arg(login, host, protocol);
    text += QStringLiteral("# messages in=%1 (%2 bytes) out=%3 (%4 bytes)\n")
                .arg(messagesIn).arg(bytesIn).arg(messagesOut).arg(bytesOut);
    text += QStringLiteral("# connections=%1 reconnects=%2 decodeFailures=%3\n")
                .arg(connections).arg(reconnects).arg(decodeFailures);
    for (std::size_t i = 0; i < _entries.size(); ++i)
        text += _at(i).entry.asLine() + QLatin1Char('\n');
    return text;
}

Json ClientJournal::snapshot() const
{
    Json map = Json::object();
    map["login"] = login.toStdString();
    map["host"] = host.toStdString();
    map["protocol"] = protocol.toStdString();
    map["connectedSince"] = connectedSinceMs ? Json(*connectedSinceMs) : Json();
    map["messagesIn"] = messagesIn;
    map["messagesOut"] = messagesOut;
    map["bytesIn"] = bytesIn;
    map["bytesOut"] = bytesOut;
    map["connections"] = connections;
    map["reconnects"] = reconnects;
    map["decodeFailures"] = decodeFailures;
    map["rawMsgs"] = rawMsgs;
    map["jsonBytesIn"] = jsonBytesIn;
    map["jsonBytesOut"] = jsonBytesOut;
    map["inByType"] = byTypeMap(inByType);
    map["outByType"] = byTypeMap(outByType);
    map["lastRttMs"] = lastRttMs;
    map["minRttMs"] = minRttMs;
    map["maxRttMs"] = maxRttMs;
    map["avgRttMs"] = avgRttMs();
    map["pings"] = pings;
    if (server)
        map["server"] = *server;
    map["entries"] = Json::array();
    return map;
}

} // namespace mds
