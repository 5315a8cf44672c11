#include "symbol.h"

#include "ravlen_mds/business/json_text.h"
#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/value_readers.h"
#include "ravlen_mds/util/util.h"

#include <array>

namespace mds {

namespace {

constexpr std::array<const char *, 5> kCfdNames = {"Indices", "Cryptos", "SingleStock", "Futures", "FX"};
constexpr std::array<const char *, 5> kCryptoNames = {"Spot", "Swaps", "Futures", "Options", "Indices"};
constexpr std::array<const char *, 5> kFuturesNames = {"Index", "Commodity", "FX", "SingleStock", "Crypto"};

DisplayNameResolver &resolverSlot()
{
    static DisplayNameResolver resolver;
    return resolver;
}

// A number cut to an integer, or a text holding an integer; none when absent or unparsable.
// Anything else fails the read.
std::optional<qint64> numberOrIntegerText(const Json &row, const char *key)
{
    const Json *value = records::valueAt(row, key);
    if (!value) return std::nullopt;
    if (value->is_number()) return Util::strToInt(*value);
    if (value->is_string()) return Util::parseIntText(Util::textForm(*value));
    records::wrongKind(key, "a number or a text", *value);
}

void setIfPresent(QString &field, const Json &row, const char *key)
{
    if (auto value = records::optionalText(row, key)) field = std::move(*value);
}

void setIfPresent(double &field, const Json &row, const char *key)
{
    if (auto value = records::optionalNumber(row, key)) field = *value;
}

void setIfPresent(int &field, const Json &row, const char *key)
{
    if (auto value = records::optionalNumber(row, key)) field = int(*value);
}

void normaliseCurrencies(Symbol &symbol)
{
    if (symbol.secType == SecurityType::FOR || symbol.secType == SecurityType::Metals) {
        const QStringList parts = symbol.code.split(QLatin1Char('/'));
        if (symbol.baseCcy.isEmpty()) symbol.baseCcy = parts.first();
        if (symbol.termCcy.isEmpty() && parts.size() >= 2) symbol.termCcy = parts[1];
    } else if (!symbol.baseCcy.isEmpty() && symbol.termCcy.isEmpty()) {
        // A stock row names only its trading currency: AAPL with "baseCCY" USD reads as AAPL/USD.
        symbol.termCcy = symbol.baseCcy;
        symbol.baseCcy = symbol.code;
    }
}

SymbolQuoteChangeType directionOf(double newPrice, double oldPrice)
{
    return newPrice < oldPrice ? SymbolQuoteChangeType::down : SymbolQuoteChangeType::up;
}

} // namespace

int code(SecSubtypeCFD value) { return int(value) + 1; }
int code(SecSubtypeCrypto value) { return int(value) + 10; }
int code(SecSubtypeFutures value) { return int(value) + 20; }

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

Symbol::Symbol(qint64 rowIndex, const Json &row) : index(rowIndex)
{
    if (row.is_object() && !row.empty()) {
        if (auto group = records::optionalText(row, "symbolGroup")) symbolGroup = std::move(*group);
        setIfPresent(code, row, "sym");
        setIfPresent(baseCcy, row, "baseCCY");
        setIfPresent(termCcy, row, "termCCY");
        setIfPresent(marginCcy, row, "marginedCCY");
        prevClose = _getOptionalDbl(row);
        if (const Json *value = records::valueAt(row, "secType")) {
            if (!value->is_number_integer()) records::wrongKind("secType", "an integer", *value);
            secType = securityTypeFromNumber(value->get<qint64>());
        }
        secSubType = numberOrIntegerText(row, "secSubType").value_or(-1);
        if (auto opening = records::optionalNumber(row, "bodBid")) {
            openingBid = *opening;
            bid = openingBid;
        }
        if (auto eodBid = records::optionalNumber(row, "eodBid"); eodBid && *eodBid > 0) bid = *eodBid;
        const auto eodAsk = records::optionalNumber(row, "eodAsk");
        const auto bodAsk = records::optionalNumber(row, "bodAsk");
        if (eodAsk && *eodAsk > 0) ask = *eodAsk;
        else if (bodAsk) ask = *bodAsk;
        if (auto size = records::optionalText(row, "contractSz")) {
            if (auto parsed = Util::parseDoubleText(*size)) contractSize = *parsed;
        }
        setIfPresent(lotSize, row, "lotSize");
        setIfPresent(minimumLot, row, "minimumLot");
        setIfPresent(minQty, row, "minQty");
        setIfPresent(maxQty, row, "maxQty");
        setIfPresent(qtyDecimals, row, "qtyDec");
        setIfPresent(priceDecimals, row, "dec");
        setIfPresent(pip, row, "pip");
    }
    normaliseCurrencies(*this);
}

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
    if (const Json *quote = records::valueAt(quotes, codeKey.c_str())) {
        symbol.bid = getDbl(*quote, "bid");
        symbol.ask = getDbl(*quote, "ask");
    }

    symbol.priceDecimals = int(records::integer(row, "digits", 5));
    symbol.qtyDecimals = 0;
    const double divisor = serverKind == 4 ? 100 : 10000;
    symbol.minimumLot = getDbl(row, "lot_min") / divisor;
    symbol.profitMode = int(numberOrIntegerText(row, "profit_mode").value_or(0));

    const double contract = getDbl(row, "contract_size");
    symbol.contractSize = contract;
    symbol.lotSize = contract;
    symbol.lotMultiplier = contract == 0 ? 1 : contract / divisor;

    if (serverKind == 4 && symbol.profitMode == 0) {
        // MT4 rows leave the currencies to the code: "currency" as a prefix, else the 3+3 letters.
        const QString c = records::text(row, "currency");
        if (!c.isEmpty() && symbol.code.startsWith(c) && symbol.code.size() >= c.size() + 3) {
            symbol.baseCcy = c;
            symbol.termCcy = symbol.code.mid(c.size(), 3);
        } else if (symbol.code.size() >= 6) {
            symbol.baseCcy = symbol.code.left(3);
            symbol.termCcy = symbol.code.mid(3, 3);
        }
    }

    if (numberOrIntegerText(row, "type").value_or(0) == 0) symbol.secType = SecurityType::FOR;

    symbol.minQty = getDbl(row, "lot_min") * symbol.lotMultiplier;
    symbol.maxQty = getDbl(row, "lot_max") * symbol.lotMultiplier;

    symbol.path = records::text(row, "path");
    if (!symbol.path.isEmpty()) {
        const QStringList parts = symbol.path.split(QLatin1Char('\\'));
        symbol.group = parts.size() >= 2 ? parts[parts.size() - 2] : parts.first();
    }

    symbol.pip = symbol.priceDecimals;
    symbol.initialMargin = getDbl(row, "margin_initial");
    symbol.maintenanceMargin = getDbl(row, "margin_maintenance");

    if (const Json *sessions = records::valueAt(row, "session_trade"); sessions && sessions->is_array()) {
        for (const Json &day : *sessions) {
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
    json["prevClose"] = prevClose ? Json(*prevClose) : Json();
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
    if (middle.isEmpty()) return type + QLatin1Char('.') + symbolCode;
    return type + QLatin1Char('.') + middle + QLatin1Char('.') + symbolCode;
}

QString Symbol::fullName() const
{
    const std::string_view type = securityTypeName(secType);
    return makeFullName(QString::fromLatin1(type.data(), qsizetype(type.size())), middleName, code);
}

QString Symbol::displayName() const
{
    const auto &resolver = displayNameResolver();
    if (resolver.symbolName) {
        if (auto name = resolver.symbolName(code)) return *name;
    }
    return code;
}

void Symbol::updateBidAsk(std::optional<double> newBid, std::optional<double> newAsk)
{
    if (newBid && *newBid != 0 && *newBid != bid) {
        bidChange = directionOf(*newBid, bid);
        bid = *newBid;
    }
    if (newAsk && *newAsk != 0 && *newAsk != ask) {
        askChange = directionOf(*newAsk, ask);
        ask = *newAsk;
    }
}

} // namespace mds
