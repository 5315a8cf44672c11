#pragma once

#include "ravlen_mds/business/order_enums.h"
#include "ravlen_mds/util/json.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mds {

// Subtypes of CFD, Crypto and Futures symbols; each value carries a numeric code, which a
// symbol's security subtype holds.
enum class SecSubtypeCFD { Indices, Cryptos, SingleStock, Futures, FX };
enum class SecSubtypeCrypto { Spot, Swaps, Futures, Options, Indices };
enum class SecSubtypeFutures { Index, Commodity, FX, SingleStock, Crypto };

int code(SecSubtypeCFD value);      // 1 ... 5
int code(SecSubtypeCrypto value);   // 10 ... 14
int code(SecSubtypeFutures value);  // 20 ... 24
// The first subtype whose code equals the number; Indices when none does.
SecSubtypeCFD secSubtypeCFDFromLoc(qint64 code);
QString toString(SecSubtypeCFD value);  // "SecSubtypeCFD.FX"
QString toString(SecSubtypeCrypto value);
QString toString(SecSubtypeFutures value);

// Direction of the last change of a symbol's bid or ask.
enum class SymbolQuoteChangeType { none, up, down };

// One trading window of a MetaTrader symbol.
struct MTSessionTrade
{
    int openHours = 0;
    int openMinutes = 0;
    int closeHours = 0;
    int closeMinutes = 0;
    friend bool operator==(const MTSessionTrade &, const MTSessionTrade &) = default;
};

// Names shown instead of symbol codes and group keys; the active display-name list installs it.
struct DisplayNameResolver
{
    std::function<std::optional<QString>(const QString &code)> symbolName;
    std::function<std::optional<QString>(const QString &key)> groupName;
};
void setDisplayNameResolver(DisplayNameResolver resolver);
const DisplayNameResolver &displayNameResolver();

// One tradable instrument of the server's symbol list. Held by the signed-in account's
// SymbolDict through a SymbolPtr; quotes, orders, tickets and positions share that one object,
// and the pools compare symbols by identity. UI thread only.
struct Symbol
{
    qint64 index = -1;  // place in the symbol list; indexes the market data service's entries
    SecurityType secType = SecurityType::na;
    qint64 secSubType = -1;
    QString middleName;
    QString code;
    QString baseCcy;
    QString termCcy;
    QString marginCcy;
    SymbolQuoteChangeType bidChange = SymbolQuoteChangeType::none;
    SymbolQuoteChangeType askChange = SymbolQuoteChangeType::none;
    double bid = 0;
    double ask = 0;
    double contractSize = 1;
    double lotSize = 0;
    double minimumLot = 0;
    double minQty = 0;
    double maxQty = 0;
    int qtyDecimals = 0;
    int priceDecimals = 0;
    int pip = 0;
    double openingBid = 0;
    std::optional<double> prevClose;
    double lotMultiplier = 1;
    QString path;
    double initialMargin = 0;
    double maintenanceMargin = 0;
    std::vector<std::vector<MTSessionTrade>> sessionTrades;
    int profitMode = 0;
    QString group = QStringLiteral("na");
    std::optional<QString> symbolGroup;

    Symbol() = default;
    // Own-server row of "CfgSymAry". Throws ReadError on a value of the wrong kind.
    Symbol(qint64 index, const Json &row);
    // MetaTrader row of "ConSymbolAry"; quotes maps codes to {"bid", "ask"}; serverKind 4 or 5.
    static Symbol fromMT(qint64 index, const Json &row, const Json &quotes, int serverKind);

    Json toJson() const;

    static QString makeFullName(const QString &type, const QString &middle, const QString &code);
    QString fullName() const;
    QString displayName() const;

    // A quote's first bid and ask: a non-zero price that differs from the stored one sets the
    // change direction and is stored.
    void updateBidAsk(std::optional<double> newBid, std::optional<double> newAsk);
};

using SymbolPtr = std::shared_ptr<Symbol>;

} // namespace mds
