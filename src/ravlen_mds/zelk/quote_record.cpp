#include "ravlen_mds/zelk/quote_record.h"

#include "ravlen_mds/zelk/connection.h"
#include "ravlen_mds/zelk/dec.h"
#include "ravlen_mds/zelk/json_text.h"
#include "ravlen_mds/zelk/message_codec.h"
#include "ravlen_mds/zelk/record_codec.h"
#include "ravlen_mds/zelk/values.h"
#include "ravlen_mds/zelk/zelk_exception.h"
#include "ravlen_mds/zelk/zelk_io.h"

#include <bit>

namespace zelk {

namespace {

struct FieldShape {
    const char *name;
    FieldType type;
    const char *baseMode;   // null: none
    const char *baseField;  // null: none
};

// The quote layout this decoder knows, field by field in wire order.
constexpr FieldShape kShape[QuoteRecord::fieldCount] = {
    {"Q.s", FieldType::sym, nullptr, nullptr},   {"Q.b", FieldType::px, nullptr, nullptr},
    {"Q.a", FieldType::px, "cur", "Q.b"},        {"Q.t", FieldType::tsMs, nullptr, nullptr},
    {"close", FieldType::px, "cur", "Q.b"},      {"high", FieldType::px, nullptr, nullptr},
    {"low", FieldType::px, nullptr, nullptr},    {"open", FieldType::px, nullptr, nullptr},
    {"lastMsg", FieldType::b, nullptr, nullptr}, {"Q.sTp", FieldType::ns, nullptr, nullptr},
    {"~", FieldType::b, nullptr, nullptr},
};

// Field position -> price slot, -1 for the fields that are not prices.
constexpr int kPriceOf[QuoteRecord::fieldCount] = {-1, QuoteRecord::bid, QuoteRecord::ask, -1, QuoteRecord::close,
                                                   QuoteRecord::high, QuoteRecord::low, QuoteRecord::open, -1, -1, -1};

// Below 2^31 ticks a tick-decoded double measures back to exactly its ticks (the general
// decoder's fast path), so the ticks can be kept instead of measured again.
constexpr std::int64_t kKeptTicks = std::int64_t(1) << 31;

std::string at(const ZelkReader &reader) { return " at byte " + std::to_string(reader.pos()); }

std::optional<std::int64_t> ticksOf(const QuotePrice &price, int decimals)
{
    if (price.ticksDecimals == decimals) return price.ticks;
    return Values::ticks(price.toJson(), decimals);
}

bool sameOptional(const std::optional<std::string> &a, const char *b)
{
    return b ? (a && *a == b) : !a;
}

// A price by the general steps, its first number a already read: a plain number, or a step in
// ticks from the base (none: zero) at the decimals in force.
void decodePrice(ZelkReader &r, std::int64_t a, QuotePrice &price, const QuotePrice *base,
                 std::optional<int> decimals, const std::string &name)
{
    if (a == 0) {
        const Json number = Values::toJsonNumber(Values::getNum(r));
        price.isInteger = number.is_number_integer();
        price.integer = price.isInteger ? number.get<std::int64_t>() : 0;
        price.real = price.isInteger ? 0 : number.get<double>();
        price.ticksDecimals = -1;
        return;
    }
    if (!decimals) throw ZelkException("price " + name + " in ticks but no decimals are known" + at(r));
    if (base && !base->truthy()) base = nullptr;
    const auto baseTicks = base ? ticksOf(*base, *decimals) : std::optional<std::int64_t>(0);
    if (!baseTicks) throw ZelkException("price base out of range" + at(r));
    const Dec::Int ticks = Dec::Int(*baseTicks) + ZelkReader::unzigzag(a - 1);
    price.isInteger = false;
    price.integer = 0;
    price.real = Dec(ticks, -*decimals).toDouble();
    const bool keep = ticks > -kKeptTicks && ticks < kKeptTicks;
    price.ticks = keep ? std::int64_t(ticks) : 0;
    price.ticksDecimals = keep ? *decimals : -1;
}

} // namespace

std::optional<std::int64_t> QuoteRecord::timeMsSinceEpoch() const
{
    if (!hasValue(timeField) || values.timeEmpty) return std::nullopt;
    return values.timeMs + TimeCodec::epoch2020Ms;
}

Json QuoteRecord::flatJson() const
{
    Json result = Json::object();
    auto &out = result.get_ref<Json::object_t &>();
    out.reserve(std::size_t(std::popcount(presentMask & ((1ull << fieldCount) - 1))) + 2);
    for (int i = 0; i < fieldCount; ++i) {
        const auto f = Field(i);
        if (!holds(f)) continue;
        if (isNull(f)) {
            out.emplace_back(kShape[i].name, Json());
            continue;
        }
        switch (f) {
        case symbolField: out.emplace_back(kShape[i].name, symbol); break;
        case timeField:
            out.emplace_back(kShape[i].name,
                             values.timeEmpty ? std::string() : TimeCodec::format(FieldType::tsMs, values.timeMs));
            break;
        case lastMsgField: out.emplace_back(kShape[i].name, values.lastMsg); break;
        case nestedField: out.emplace_back(kShape[i].name, values.nested); break;
        case sourceTypeField: out.emplace_back(kShape[i].name, values.sourceType); break;
        default: out.emplace_back(kShape[i].name, values.prices[std::size_t(kPriceOf[i])].toJson()); break;
        }
    }
    if (extras.is_object())
        for (auto it = extras.begin(); it != extras.end(); ++it) result[it.key()] = it.value();
    return result;
}

Json QuoteRecord::toJson() const
{
    Json message = MessageCodec::unflatten("Q", flatJson());
    message["MT"] = "Q";
    if (echo.is_object())
        for (auto it = echo.begin(); it != echo.end(); ++it) message[it.key()] = it.value();
    return message;
}

std::optional<QuoteCodec> QuoteCodec::forLayout(const Layout &layout)
{
    const auto &fields = layout.fields();
    if (fields.size() != std::size_t(QuoteRecord::fieldCount) || layout.byIndex() || layout.keyBy().size() != 1)
        return std::nullopt;
    if (layout.keyBy()[0].name != "Q.s" || layout.keyBy()[0].type != FieldType::sym) return std::nullopt;
    for (int i = 0; i < QuoteRecord::fieldCount; ++i) {
        const Field &f = fields[std::size_t(i)];
        if (f.name != kShape[i].name || f.type != kShape[i].type) return std::nullopt;
        if (f.type == FieldType::px
            && (!sameOptional(f.baseMode, kShape[i].baseMode) || !sameOptional(f.baseField, kShape[i].baseField)))
            return std::nullopt;
    }
    return QuoteCodec(layout);
}

void QuoteCodec::decode(ZelkReader &r, Connection &connection, const RecordCodec &records,
                        std::optional<int> decimals, QuoteRecord &out, DecodeLimits *limits) const
{
    // Header: the symbol key, then which fields changed and, when flagged, which are present or null.
    std::int64_t symbolId;
    {
        const std::int64_t a = r.uv();
        if (a % 2 == 0) {
            symbolId = a / 2;
            out.symbol = connection.symbolAt(symbolId);
        } else {
            std::string name;
            if (a % 4 == 1) {
                name = connection.symbolListAt(a / 4);
            } else {
                const std::size_t start = r.pos();
                const std::string_view bytes = r.raw(a / 4);
                checkUtf8(bytes, start);
                name.assign(bytes);
            }
            connection.addSymbol(name);
            symbolId = connection.symbolId(name);
            out.symbol = std::move(name);
        }
    }
    out.symbolId = symbolId;
    const unsigned __int128 hv = r.uvBig();
    const auto change = static_cast<std::uint64_t>(hv >> 1);
    std::int64_t flags = 0;
    std::optional<std::uint64_t> presentGiven, nullGiven;
    if (hv & 1) {
        flags = r.uv();
        if (flags & 1) presentGiven = static_cast<std::uint64_t>(r.uvBig());
        if (flags & 2) nullGiven = static_cast<std::uint64_t>(r.uvBig());
    }
    QuoteChain &chain = connection.quoteChain(symbolId, _layout->allFieldsMask());
    const std::uint64_t present = presentGiven ? *presentGiven : chain.presentMask;
    const std::uint64_t nulls = nullGiven ? *nullGiven : chain.nullMask;
    const auto &fields = _layout->fields();

    if ((present & 1) && !(nulls & 1))
        if (const auto d = connection.quoteDecimals(symbolId)) decimals = d;

    // The changed fields after the symbol, in wire order; a quote changes three or four of ten
    // (against a test of all ten, quote stream: 13,083 -> 13,026 instructions a quote at 1,000 a
    // second, callgrind, medians of three runs each, the builds taking turns).
    constexpr std::uint64_t kAfterSymbol = ((1ull << QuoteRecord::fieldCount) - 1) & ~1ull;
    for (std::uint64_t rest = change & kAfterSymbol; rest != 0; rest &= rest - 1) {
        const int i = std::countr_zero(rest);
        if (const int p = kPriceOf[i]; p >= 0) {
            QuotePrice &price = chain.prices[std::size_t(p)];
            price.textLength = -1;
            const QuotePrice *base = nullptr;
            if (kShape[i].baseMode) {
                // "cur": the bid this very record holds, when it holds one.
                if ((present & (1ull << QuoteRecord::bidField)) && !(nulls & (1ull << QuoteRecord::bidField))) base = &chain.prices[QuoteRecord::bid];
            } else {
                base = &price;
            }
            const std::int64_t a = r.uv();
            // The common price: a step from ticks kept at these decimals (a zero base has zero
            // ticks, a missing one counts as zero), well inside 2^31 ticks, in 64 bits and one
            // division, the same double Dec gives. Against the general steps for every price and
            // a switch on the field's type: quote stream 12,259 -> 12,060 instructions a quote at
            // 1,000 a second (callgrind, medians of three runs, the builds taking turns).
            std::int64_t ticks;
            if (a != 0 && decimals && *decimals >= 0 && *decimals <= 22 && (!base || base->ticksDecimals == *decimals)
                && !__builtin_add_overflow(base ? base->ticks : 0, ZelkReader::unzigzag(a - 1), &ticks)
                && ticks > -kKeptTicks && ticks < kKeptTicks) {
                price.isInteger = false;
                price.integer = 0;
                price.real = Dec::ticksToDouble(ticks, *decimals);
                price.ticks = ticks;
                price.ticksDecimals = *decimals;
                continue;
            }
            decodePrice(r, a, price, base, decimals, fields[std::size_t(i)].name);
            continue;
        }
        switch (kShape[i].type) {
        case FieldType::tsMs: {
            const std::int64_t a = r.uv();
            if (a == 0) {
                chain.timeEmpty = true;
                break;
            }
            std::int64_t t;
            if (__builtin_add_overflow(connection.clock(), ZelkReader::unzigzag(a - 1), &t))
                throw ZelkException("time out of range" + at(r));
            connection.setClock(t);
            TimeCodec::checkRange(t);
            chain.timeEmpty = false;
            chain.timeMs = t;
            break;
        }
        case FieldType::b: {
            bool &value = i == QuoteRecord::lastMsgField ? chain.lastMsg : chain.nested;
            value = !value;
            break;
        }
        default: {  // the source type, a numeric text
            Ctx ctx;
            ctx.limits = limits;
            ctx.nsFormat = &chain.sourceTypeFormat;
            const Json previous(chain.sourceType);
            const Json value = records.decodeScalar(r, connection, FieldType::ns, &previous, ctx, &fields[std::size_t(i)]);
            chain.sourceType = value.get<std::string>();
            chain.restTextLength = -1;
            break;
        }
        }
    }
    out.extras = Json();
    if (flags & 4) {
        const std::size_t start = r.pos();
        const std::string text = r.txt();
        Json extras = parseJsonText(text, start, "the trailing JSON of " + _layout->name());
        if (!extras.is_object())
            throw ZelkException("the trailing JSON of " + _layout->name() + " is not an object at byte "
                                + std::to_string(start));
        if (limits) limits->charge(RecordCodec::decodedSize(extras), r.pos());
        out.extras = std::move(extras);
    }
    chain.presentMask = present;
    chain.nullMask = nulls;
    out.decimals = decimals;
    out.presentMask = present;
    out.nullMask = nulls;
    out.values = chain;
    out.chain = &chain;
}

} // namespace zelk
