#pragma once

#include "ravlen_ams/amsInf/insertion_map.h"

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/symbol.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace mds {
class SymbolDict;
}

namespace ams {

class PositionPool;

// How profit of one symbol turns into one account's currency at the quotes of the moment:
// an amount in the symbol's term currency divided by the rate is in the account's currency.
// Worked out once per position and quote, then applied to each of its tickets.
struct TicketConversion
{
    enum class Mode {
        unity,   // same currency, or nothing to convert with
        byPrice, // the symbol is the account currency against its term currency
        byPair,  // bid-side rate for losses, ask-side rate for profits
        bySide,  // MetaTrader: one rate for buy tickets, one for sell tickets
        none,    // no rate known
    };
    Mode mode = Mode::unity;
    double first = 0;
    double second = 0;

    // 0 when no rate is known; callers never divide by it. Inline: asked once per ticket.
    double rate(mds::OrderSide side, double openPrice, double price) const;
};

inline double TicketConversion::rate(mds::OrderSide side, double openPrice, double price) const
{
    switch (mode) {
    case Mode::unity: return 1;
    case Mode::none: return 0;
    case Mode::byPrice: return price > 0 ? price : 0;
    case Mode::bySide: return side == mds::OrderSide::buy ? first : second;
    case Mode::byPair: {
        // A comparison with NaN is no loss.
        const bool atLoss = side != mds::OrderSide::sell ? openPrice > price : openPrice < price;
        return atLoss ? first : second;
    }
    }
    return 0;
}

// Where the rates of one symbol's conversion into one account's currency come from. The
// pairs are looked up by name once, when the symbol list, the account or its currency
// changes; a quote then only reads their prices.
struct ConversionPlan
{
    enum class Kind { unity, byPrice, byPair, bySide };
    // One currency against another: the pair quoted that way round, else the inverse pair.
    struct Leg {
        const mds::Symbol *direct = nullptr;
        const mds::Symbol *inverse = nullptr;
        std::optional<std::pair<double, double>> rates() const;
    };
    Kind kind = Kind::unity;
    // byPair: settlement to term currency; through the dollar when that pair has no prices.
    Leg pair;
    bool viaUsd = false;
    Leg toUsd, fromUsd;
    // bySide (MetaTrader): the symbol itself when its base is the account currency, the direct
    // and inverse pairs, and the two dollar pairs unless one currency is the dollar.
    const mds::Symbol *self = nullptr;
    const mds::Symbol *direct = nullptr;
    const mds::Symbol *inverse = nullptr;
    bool dollarSide = false;
    const mds::Symbol *toUsdPair = nullptr;
    const mds::Symbol *fromUsdPair = nullptr;

    // What the plan was resolved for; it holds while these are unchanged.
    std::uint64_t revision = ~std::uint64_t(0);
    const mds::Symbol *symbol = nullptr;
    const mds::AccountInfo *account = nullptr;
    QString currency;

    TicketConversion conversion() const;
    // The MetaTrader rate of one side; 1 when nothing converts.
    double sideRate(mds::OrderSide side) const;
};

// The accounts of one service client and the figures the server does not send (equity,
// margins, exposure), plus the currency conversion into an account's currency from the live
// quotes of the symbol dictionary. Own-server variant; UI thread.
class AccountPool
{
public:
    AccountPool() = default;
    virtual ~AccountPool() = default;
    AccountPool(const AccountPool &) = delete;
    AccountPool &operator=(const AccountPool &) = delete;

    void setPositionPool(PositionPool *pool) { _positionPool = pool; }
    PositionPool *positionPool() const { return _positionPool; }
    void setSymDict(const mds::SymbolDict *dict)
    {
        _symDict = dict;
        ++_revision;
    }
    const mds::SymbolDict *symDict() const { return _symDict; }

    // Exposure per security type in lots instead of units.
    bool showByLot = false;

    // An account whose positions quotes have moved since is summed again first: a quote only
    // marks it, since a burst of quotes would otherwise walk every position of the account
    // once per quote for figures nobody reads in between.
    mds::AccountInfo *getAccount(const QString &login) const;
    void markPositionsMoved(const QString &login);
    // The held account as it stands, without summing it first; null when there is none. The
    // object stays the login's until planRevision() changes.
    mds::AccountInfo *heldAccount(const QString &login) const;
    // Stores a copy when the pool has no account of that login yet, then recomputes the held
    // account. A record of a held login is expected to be the pool's own object, which the
    // dispatcher writes into before it calls.
    mds::AccountInfo *onAccount(const mds::AccountInfo &info);
    // A full account answer replaces the held account of its login: the held object is cleared
    // and filled with the new record, and moves to the end of the accounts, so readers that
    // hold it never dangle.
    mds::AccountInfo *replaceAccount(const mds::AccountInfo &info);
    void updateAccountValues(mds::AccountInfo &info) { updateAccountValues(info, false); }
    // The same, with the floating profit first summed again over the account's positions in
    // the same walk (every quote that moves them comes here).
    void updateAccountValues(mds::AccountInfo &info, bool sumFloating);

    double getAssetToCCYRate(const QString &asset, const QString &ccy) const;
    // The own-server rule ignores the side; the MetaTrader rule prices by it.
    virtual double getSymToAccountCCYRate(const mds::Symbol *symbol, const QString &login,
                                          mds::OrderSide side = mds::OrderSide::buy) const;
    double getTicketToAccountCCYRate(const mds::Symbol *symbol, const QString &login, mds::OrderSide side,
                                     double openPrice, double price) const;
    TicketConversion conversionFor(const mds::Symbol *symbol, const QString &login) const;
    // Resolves the pairs that convert the symbol for the account (by name lookups).
    virtual ConversionPlan planFor(const mds::Symbol *symbol, const QString &login) const;
    // Changes whenever a plan may resolve differently: accounts stored or replaced, the symbol
    // dictionary swapped or changed.
    std::uint64_t planRevision() const;
    std::optional<std::pair<double, double>> _settlToTermRates(const QString &settl, const QString &term,
                                                               bool viaUsd = true) const;

    void reset();

    virtual bool isMetaTrader() const { return false; }

    // Accounts in insertion order.
    const InsertionMap<std::unique_ptr<mds::AccountInfo>> &accounts() const;

protected:
    const mds::Symbol *findSymbol(const QString &name) const;

private:
    PositionPool *_positionPool = nullptr;
    const mds::SymbolDict *_symDict = nullptr;
    InsertionMap<std::unique_ptr<mds::AccountInfo>> _accounts;
    std::uint64_t _revision = 0;
};

// MetaTrader 5: equity adds the positions' commission and swap, total profit sums the
// tickets rounded to cents, and rates come from the broker's suffixed pair names by side.
class Mt5AccountPool : public AccountPool
{
public:
    double getSymToAccountCCYRate(const mds::Symbol *symbol, const QString &login,
                                  mds::OrderSide side = mds::OrderSide::buy) const override;
    ConversionPlan planFor(const mds::Symbol *symbol, const QString &login) const override;
    bool isMetaTrader() const override { return true; }
};

// MetaTrader 4 behaves as MetaTrader 5.
class Mt4AccountPool final : public Mt5AccountPool
{
};

// Half away from zero at two decimals, taking the decimal the value was meant to be
// (1.005 gives 1.01), as MetaTrader books profit.
double roundToCents(double value);

} // namespace ams
