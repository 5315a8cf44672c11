/*
 * Builds symbols from server rows, keeps their bid and ask current and writes them back as JSON.
 * The constructor reads the platform's own rows through RowFields, which indexes a row in one
 * pass, and then completes the currency pair. fromMT reads MetaTrader rows with a separate quotes
 * map and derives lots and quantities from the contract size. Missing fields mostly keep the
 * member defaults, while a wrong kind in a strict field throws and ends the read. Display names
 * come from a resolver shared by the whole process.
 */
#include "symbol.h"

#include "ravlen_mds/business/json_literal.h"
#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/value_readers.h"
#include "ravlen_mds/util/util.h"

#include <array>
#include <string_view>

namespace mds {

namespace {

// toString indexes these tables with the enum value, so the entries have to stay in the order of
// their enum. The length of the CFD table also bounds the search in secSubtypeCFDFromLoc.
constexpr std::array<const char *, 5> kCfdNames = {"Indices", "Cryptos", "SingleStock", "Futures", "FX"};
constexpr std::array<const char *, 5> kCryptoNames = {"Spot", "Swaps", "Futures", "Options", "Indices"};
constexpr std::array<const char *, 5> kFuturesNames = {"Index", "Commodity", "FX", "SingleStock", "Crypto"};

DisplayNameResolver &resolverSlot()
{
    // A local static is built at first use, so the slot also works when it is set during the
    // start-up of other static objects.
    static DisplayNameResolver resolver;
    return resolver;
}

// The fields a symbol row is read from, found in one walk over the row rather than one search
// of the row per field: a broker's list has tens of thousands of rows of some twenty fields.
// Null counts as absent, as it does for the record readers.
class RowFields
{
public:
    // The order must match kNames, since a position found there is used as a Key. keyCount stays
    // last because it sizes both arrays.
    enum Key {
        sym, dec, pip, eodBid, eodAsk, bodBid, bodAsk, maxQty, minQty, qtyDec, baseCCY, termCCY, lotSize, secType,
        prevClose, secSubType, contractSz, minimumLot, marginedCCY, symbolGroup, keyCount
    };

    // The row must be a map, as it.key() throws on other kinds; the Symbol constructor checks this
    // first. The stored pointers lead into the row, which has to outlive this object.
    explicit RowFields(const Json &row)
    {
        for (auto it = row.begin(); it != row.end(); ++it) {
            if (it->is_null()) continue;
            const int key = keyOf(it.key());
            if (key >= 0) _values[size_t(key)] = &*it;
        }
    }
    const Json *operator[](Key key) const { return _values[size_t(key)]; }
    static const char *name(Key key) { return kNames[size_t(key)]; }

private:
    static constexpr std::array<const char *, keyCount> kNames = {
        "sym", "dec", "pip", "eodBid", "eodAsk", "bodBid", "bodAsk", "maxQty", "minQty", "qtyDec", "baseCCY",
        "termCCY", "lotSize", "secType", "prevClose", "secSubType", "contractSz", "minimumLot", "marginedCCY",
        "symbolGroup"};

    static int keyOf(std::string_view key)
    {
        for (size_t i = 0; i < kNames.size(); ++i)
            if (key == kNames[i]) return int(i);
        // Keys outside the table are common in a row and are skipped by the constructor.
        return -1;
    }

    std::array<const Json *, keyCount> _values{};
};

std::optional<QString> textField(const RowFields &row, RowFields::Key key)
{
    const Json *value = row[key];
    if (!value) return std::nullopt;
    // The error names the key as the server wrote it, the same as the record readers do.
    if (!value->is_string()) records::wrongKind(RowFields::name(key), "a text", *value);
    return QString::fromStdString(value->get_ref<const std::string &>());
}

std::optional<double> numberField(const RowFields &row, RowFields::Key key)
{
    const Json *value = row[key];
    if (!value) return std::nullopt;
    if (!value->is_number()) records::wrongKind(RowFields::name(key), "a number", *value);
    return value->get<double>();
}

// A number cut to an integer, or a text holding an integer; none when absent or unparsable.
// Anything else fails the read.
std::optional<qint64> numberOrIntegerText(const Json *value, const char *key)
{
    if (!value) return std::nullopt;
    if (value->is_number()) return Util::strToInt(*value);
    if (value->is_string()) return Util::parseIntText(Util::textForm(*value));
    // Does not return, so no value is needed after it.
    records::wrongKind(key, "a number or a text", *value);
}

// The variant for fromMT, which has no RowFields and searches the row for each key.
std::optional<qint64> numberOrIntegerText(const Json &row, const char *key)
{
    return numberOrIntegerText(records::valueAt(row, key), key);
}

// The overloads below follow the same rule: an absent field leaves the member as it was, so
// defaults survive a sparse row.
void setIfPresent(QString &field, const RowFields &row, RowFields::Key key)
{
    if (auto value = textField(row, key)) field = std::move(*value);
}

void setIfPresent(double &field, const RowFields &row, RowFields::Key key)
{
    if (auto value = numberField(row, key)) field = *value;
}

void setIfPresent(int &field, const RowFields &row, RowFields::Key key)
{
    // The cast cuts the fraction, so 2.9 is stored as 2.
    if (auto value = numberField(row, key)) field = int(*value);
}

void normaliseCurrencies(Symbol &symbol)
{
    // EUR/USD gives base EUR and term USD. Currencies named by the row win over the parts of the
    // code, and a code without a slash becomes the base as a whole.
    if (symbol.secType == SecurityType::FOR || symbol.secType == SecurityType::Metals) {
        const QStringList parts = symbol.code.split(QLatin1Char('/'));
        if (symbol.baseCcy.isEmpty()) symbol.baseCcy = parts.first();
        if (symbol.termCcy.isEmpty() && parts.size() >= 2) symbol.termCcy = parts[1];
    } else if (!symbol.baseCcy.isEmpty() && symbol.termCcy.isEmpty()) {
        // A stock row names only its trading currency: AAPL with "baseCCY" USD reads as AAPL/USD.
        symbol.termCcy = symbol.baseCcy;
        // Has to come after the copy above, since it overwrites the currency that was just moved
        // to the term side.
        symbol.baseCcy = symbol.code;
    }
}

SymbolQuoteChangeType directionOf(double newPrice, double oldPrice)
{
    // Equal prices would count as up, but updateBidAsk asks only after it has seen a difference.
    return newPrice < oldPrice ? SymbolQuoteChangeType::down : SymbolQuoteChangeType::up;
}

} // namespace

// The offsets keep the three families apart in one number: with five names each they cover 1 to 5,
// 10 to 14 and 20 to 24.
int code(SecSubtypeCFD value) { return int(value) + 1; }
int code(SecSubtypeCrypto value) { return int(value) + 10; }
int code(SecSubtypeFutures value) { return int(value) + 20; }

// Reverses code() by trying each value: 3 gives the one at position 2, SingleStock. Numbers
// outside 1 to 5, those of the other families included, fall back to Indices.
SecSubtypeCFD secSubtypeCFDFromLoc(qint64 number)
{
    for (int i = 0; i < int(kCfdNames.size()); ++i) {
        if (code(SecSubtypeCFD(i)) == number) return SecSubtypeCFD(i);
    }
    return SecSubtypeCFD::Indices;
}

QString toString(SecSubtypeCFD value) { return QStringLiteral("SecSubtypeCFD.") + kCfdNames[int(value)]; }
QString toString(SecSubtypeCrypto value) { return QStringLiteral("SecSubtypeCrypto.") + kCryptoNames[int(value)]; }
QString toString(SecSubtypeFutures value) { return QStringLiteral("SecSubtypeFutures.") + kFuturesNames[int(value)]; }

void setDisplayNameResolver(DisplayNameResolver resolver) { resolverSlot() = std::move(resolver); }
const DisplayNameResolver &displayNameResolver() { return resolverSlot(); }

// Strict fields throw on a wrong kind; the previous close and the contract size tolerate texts
// that do not parse. An empty or non-map row keeps the defaults.
Symbol::Symbol(qint64 rowIndex, const Json &row) : index(rowIndex)
{
    if (row.is_object() && !row.empty()) {
        using K = RowFields;
        const RowFields f(row);
        if (auto group = textField(f, K::symbolGroup)) symbolGroup = std::move(*group);
        setIfPresent(code, f, K::sym);
        setIfPresent(baseCcy, f, K::baseCCY);
        setIfPresent(termCcy, f, K::termCCY);
        setIfPresent(marginCcy, f, K::marginedCCY);
        // A number, or a text holding one; anything else is no previous close.
        if (const Json *close = f[K::prevClose]) {
            if (close->is_number()) prevClose = close->get<double>();
            else if (close->is_string()) prevClose = Util::parseDoubleText(Util::textForm(*close));
        }
        if (const Json *value = f[K::secType]) {
            if (!value->is_number_integer()) records::wrongKind("secType", "an integer", *value);
            secType = securityTypeFromNumber(value->get<qint64>());
        }
        // -1 marks a sub type that is absent or an unreadable text.
        secSubType = numberOrIntegerText(f[K::secSubType], "secSubType").value_or(-1);
        // The opening bid serves as the bid until a positive end-of-day bid replaces it. With
        // bodBid 1.10 and eodBid 1.12 the bid is 1.12 and openingBid stays 1.10; with eodBid 0
        // both are 1.10.
        if (auto opening = numberField(f, K::bodBid)) {
            openingBid = *opening;
            bid = openingBid;
        }
        if (auto eodBid = numberField(f, K::eodBid); eodBid && *eodBid > 0) bid = *eodBid;
        // Both asks are read before one is chosen, so a wrong kind in bodAsk fails the row even
        // when eodAsk is the one used.
        const auto eodAsk = numberField(f, K::eodAsk);
        const auto bodAsk = numberField(f, K::bodAsk);
        if (eodAsk && *eodAsk > 0) ask = *eodAsk;
        else if (bodAsk) ask = *bodAsk;
        // The contract size travels as a text here, so a plain number under this key throws, while
        // a text that does not parse leaves the default.
        if (auto size = textField(f, K::contractSz)) {
            if (auto parsed = Util::parseDoubleText(*size)) contractSize = *parsed;
        }
        setIfPresent(lotSize, f, K::lotSize);
        setIfPresent(minimumLot, f, K::minimumLot);
        setIfPresent(minQty, f, K::minQty);
        setIfPresent(maxQty, f, K::maxQty);
        setIfPresent(qtyDecimals, f, K::qtyDec);
        setIfPresent(priceDecimals, f, K::dec);
        setIfPresent(pip, f, K::pip);
    }
    // Needs the code, the currencies and the security type, so it runs last. An empty code is no
    // problem: splitting it still yields one empty part for first().
    normaliseCurrencies(*this);
}

// The prices are not in the row but in quotes, keyed by symbol code. An empty or non-map row gives
// a symbol with nothing but its index set.
Symbol Symbol::fromMT(qint64 rowIndex, const Json &row, const Json &quotes, int serverKind)
{
    Symbol symbol;
    symbol.index = rowIndex;
    if (!row.is_object() || row.empty()) return symbol;

    symbol.code = records::text(row, "sym");
    symbol.baseCcy = records::text(row, "base_currency");
    symbol.termCcy = records::text(row, "currency");
    symbol.marginCcy = records::text(row, "margin_currency");

    const std::string codeKey = symbol.code.toStdString();
    // Without a quote for the code, bid and ask keep their defaults.
    if (const Json *quote = records::valueAt(quotes, codeKey.c_str())) {
        symbol.bid = getDbl(*quote, "bid");
        symbol.ask = getDbl(*quote, "ask");
    }

    symbol.priceDecimals = int(records::integer(row, "digits", 5));
    symbol.qtyDecimals = 0;
    // Kind 4 sends lots in hundredths, the others in ten-thousandths: a minimum lot of 0.01
    // arrives as 1 or as 100.
    const double divisor = serverKind == 4 ? 100 : 10000;
    symbol.minimumLot = getDbl(row, "lot_min") / divisor;
    symbol.profitMode = int(numberOrIntegerText(row, "profit_mode").value_or(0));

    const double contract = getDbl(row, "contract_size");
    symbol.contractSize = contract;
    symbol.lotSize = contract;
    // Turns the raw lot figures into quantities. For kind 4 a contract of 100000 gives 1000, so
    // lot_min 1 becomes a minimum quantity of 1000. A contract size of 0 gives 1, which keeps the
    // quantities from collapsing to 0.
    symbol.lotMultiplier = contract == 0 ? 1 : contract / divisor;

    if (serverKind == 4 && symbol.profitMode == 0) {
        // MT4 rows leave the currencies to the code: "currency" as a prefix, else the 3+3 letters.
        const QString c = records::text(row, "currency");
        // The prefix test handles currency names that are not three letters long; the + 3 makes
        // sure a full term currency follows.
        if (!c.isEmpty() && symbol.code.startsWith(c) && symbol.code.size() >= c.size() + 3) {
            symbol.baseCcy = c;
            symbol.termCcy = symbol.code.mid(c.size(), 3);
        } else if (symbol.code.size() >= 6) {
            // EURUSDm with currency USD has no matching prefix, so the letters decide: EUR and
            // USD, the suffix ignored. Codes shorter than six letters keep the currencies from the
            // row.
            symbol.baseCcy = symbol.code.left(3);
            symbol.termCcy = symbol.code.mid(3, 3);
        }
    }

    // An absent type counts as 0 and thus as forex; for other numbers the default security type
    // stays.
    if (numberOrIntegerText(row, "type").value_or(0) == 0) symbol.secType = SecurityType::FOR;

    // Uses the multiplier computed above, so the contract size has to be read first.
    symbol.minQty = getDbl(row, "lot_min") * symbol.lotMultiplier;
    symbol.maxQty = getDbl(row, "lot_max") * symbol.lotMultiplier;

    symbol.path = records::text(row, "path");
    if (!symbol.path.isEmpty()) {
        const QStringList parts = symbol.path.split(QLatin1Char('\\'));
        // The last part of a path is the symbol itself, so the group is the one before it:
        // Forex\Majors\EURUSD gives Majors. A path of one part is its own group.
        symbol.group = parts.size() >= 2 ? parts[parts.size() - 2] : parts.first();
    }

    symbol.pip = symbol.priceDecimals;
    symbol.initialMargin = getDbl(row, "margin_initial");
    symbol.maintenanceMargin = getDbl(row, "margin_maintenance");

    if (const Json *sessions = records::valueAt(row, "session_trade"); sessions && sessions->is_array()) {
        for (const Json &day : *sessions) {
            // A day that is no list fails the read, while an entry that is no map, further down,
            // becomes a window with default times, so the windows keep their positions.
            if (!day.is_array()) records::wrongKind("session_trade", "a list of lists", day);
            std::vector<MTSessionTrade> windows;
            windows.reserve(day.size());
            for (const Json &entry : day) {
                MTSessionTrade window;
                if (entry.is_object()) {
                    window.openHours = int(getInt(entry, "OpenHours"));
                    window.openMinutes = int(getInt(entry, "OpenMinutes"));
                    window.closeHours = int(getInt(entry, "CloseHours"));
                    window.closeMinutes = int(getInt(entry, "CloseMinutes"));
                }
                windows.push_back(window);
            }
            symbol.sessionTrades.push_back(std::move(windows));
        }
    }
    return symbol;
}

// Uses the keys the constructor reads. The current bid and ask go out under the opening keys, so a
// symbol read back takes this bid as its opening bid too; the former openingBid is not kept.
Json Symbol::toJson() const
{
    Json json = Json::object();
    json["sym"] = code.toStdString();
    json["baseCCY"] = baseCcy.toStdString();
    json["termCCY"] = termCcy.toStdString();
    json["marginedCCY"] = marginCcy.toStdString();
    json["secType"] = position(secType);
    json["bodBid"] = bid;
    json["bodAsk"] = ask;
    // Null reads back as no previous close.
    json["prevClose"] = prevClose ? Json(*prevClose) : Json();
    // Written as a text because the constructor refuses a number under this key.
    json["contractSz"] = shortestRealText(contractSize).toStdString();
    json["lotSize"] = lotSize;
    json["minimumLot"] = minimumLot;
    json["minQty"] = minQty;
    json["maxQty"] = maxQty;
    json["qtyDec"] = qtyDecimals;
    json["dec"] = priceDecimals;
    json["pip"] = pip;
    return json;
}

QString Symbol::makeFullName(const QString &type, const QString &middle, const QString &symbolCode)
{
    // Leaves the middle part out together with its dot, so no empty part appears between type and
    // code.
    if (middle.isEmpty()) return type + QLatin1Char('.') + symbolCode;
    return type + QLatin1Char('.') + middle + QLatin1Char('.') + symbolCode;
}

QString Symbol::fullName() const
{
    const std::string_view type = securityTypeName(secType);
    // The length is passed along because a string_view need not end in a null character.
    return makeFullName(QString::fromLatin1(type.data(), qsizetype(type.size())), middleName, code);
}

QString Symbol::displayName() const
{
    const auto &resolver = displayNameResolver();
    // Without a resolver, or when it knows no name for the code, the code itself is shown.
    if (resolver.symbolName) {
        if (auto name = resolver.symbolName(code)) return *name;
    }
    return code;
}

// Each side is handled on its own. An absent, zero or unchanged price leaves both the price and
// its last direction as they were, so the direction tells of the last real move, not of the last
// quote.
void Symbol::updateBidAsk(std::optional<double> newBid, std::optional<double> newAsk)
{
    if (newBid && *newBid != 0 && *newBid != bid) {
        // The direction is taken before the old bid is overwritten: from 1.1000 to 1.1002 is up,
        // and a repeated 1.1002 leaves it up.
        bidChange = directionOf(*newBid, bid);
        bid = *newBid;
    }
    if (newAsk && *newAsk != 0 && *newAsk != ask) {
        askChange = directionOf(*newAsk, ask);
        ask = *newAsk;
    }
}

} // namespace mds
