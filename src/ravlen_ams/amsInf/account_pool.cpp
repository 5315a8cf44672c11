/*
 * Keeps the accounts by login, derives the figures the server leaves out and works out the rates
 * that turn profit into an account's currency. Records enter through onAccount and replaceAccount,
 * which both end in updateAccountValues; a moved position only sets a mark, and the next read
 * through getAccount or accounts sums that account again. Conversion has two halves: planFor finds
 * symbols by name, conversion and sideRate read their prices later. Plans hold bare pointers, so
 * whatever may invalidate them has to raise _revision.
 */
#include "ravlen_ams/amsInf/account_pool.h"
#include "ravlen_ams/amsInf/position_pool.h"

#include <ravlen_mds/business/symbol_dict.h>

#include <array>
#include <cmath>
#include <map>

namespace ams {

namespace {

const QString kUsd = QStringLiteral("USD");

// Sizes the per-type arrays of updateAccountValues, which are indexed by mds::position: Crypto has
// to keep the highest position, or a type beyond it would be written past their end.
constexpr size_t kSecurityTypes = size_t(mds::position(mds::SecurityType::Crypto)) + 1;

// The broker's suffix of a MetaTrader pair name ("EURJPY.m" -> ".m").
QString mtSuffix(const QString &code)
{
    return code.size() < 7 ? QString() : code.mid(6);
}

}  // namespace

double roundToCents(double value)
{
    // Drop the binary representation noise first, so 1.005 rounds as the decimal it stands for.
    const double scaled = std::round(value * 100 * 1e6) / 1e6;
    // For 1.005, value * 100 is 100.49999999999999 in binary and would round to 100; the step
    // above makes it 100.5, which std::round takes away from zero to 101, giving 1.01.
    return std::round(scaled) / 100;
}

const mds::Symbol *AccountPool::findSymbol(const QString &name) const
{
    if (!_symDict)
        return nullptr;
    return _symDict->findSymByName(name).get();
}

mds::AccountInfo *AccountPool::getAccount(const QString &login) const
{
    const auto *held = _accounts.find(login);
    if (!held)
        return nullptr;
    mds::AccountInfo *account = held->get();
    // The sum is put off until a read, so this const method has to change the account.
    // updateAccountValues clears the mark, and later reads cost only the lookup until it is set
    // again.
    if (account->calculated.positionsMoved)
        const_cast<AccountPool *>(this)->updateAccountValues(*account, true);
    return account;
}

void AccountPool::markPositionsMoved(const QString &login)
{
    if (const auto *held = _accounts.find(login))
        (*held)->calculated.positionsMoved = true;
}

mds::AccountInfo *AccountPool::heldAccount(const QString &login) const
{
    const auto *held = _accounts.find(login);
    return held ? held->get() : nullptr;
}

const InsertionMap<std::unique_ptr<mds::AccountInfo>> &AccountPool::accounts() const
{
    for (const auto &[login, account] : _accounts)
        if (account->calculated.positionsMoved)
            const_cast<AccountPool *>(this)->updateAccountValues(*account, true);
    return _accounts;
}

mds::AccountInfo *AccountPool::onAccount(const mds::AccountInfo &info)
{
    // The record may have changed the held account's currency in place.
    ++_revision;
    // Not through getAccount: the figures are summed below, marked or not, and only once.
    const auto *found = _accounts.find(info.login);
    mds::AccountInfo *held = found ? found->get() : nullptr;
    // Only a new login is copied. For a held one nothing but the login is read from info, so the
    // caller has to have written the record into the held object already.
    if (!held)
        held = _accounts.put(info.login, std::make_unique<mds::AccountInfo>(info)).get();
    updateAccountValues(*held);
    return held;
}

mds::AccountInfo *AccountPool::replaceAccount(const mds::AccountInfo &info)
{
    ++_revision;
    std::unique_ptr<mds::AccountInfo> object;
    if (auto *held = _accounts.find(info.login)) {
        // The object is taken out of the map before the erase, which would otherwise destroy it
        // and leave readers' pointers dangling. Its address stays the same throughout.
        object = std::move(*held);
        _accounts.erase(info.login);
        object->clear();
    }
    if (!object)
        return onAccount(info);
    if (object.get() != &info)
        *object = info;
    mds::AccountInfo *stored = _accounts.put(info.login, std::move(object)).get();
    updateAccountValues(*stored);
    return stored;
}

void AccountPool::updateAccountValues(mds::AccountInfo &info, bool sumFloating)
{
    mds::AcctValueCalculated &calc = info.calculated;
    // Figures left to sum by quotes are summed whatever the caller asked for.
    sumFloating = sumFloating || calc.positionsMoved;
    calc.positionsMoved = false;
    // Only the account's own positions: an account without any has none to value.
    const PositionList *positions = _positionPool ? _positionPool->accountPositions(info.login) : nullptr;
    const bool mt = isMetaTrader();

    // One walk over the positions for every sum, each in list order as it always was, so each
    // comes out to the same bits; the per-type ones are written once below.
    double floating = 0;
    double commission = 0;
    double swap = 0;
    std::array<double, kSecurityTypes> sizes{};
    std::array<double, kSecurityTypes> values{};
    std::array<bool, kSecurityTypes> seen{};
    double currentValue = 0;
    // The running sums of the type of the last positions are held apart while the type stays
    // (an account holds mostly one): summed into the arrays, each position's sum would wait on
    // the previous position's, read back from memory.
    size_t runType = kSecurityTypes;
    double runSize = 0;
    double runValue = 0;
    if (positions) {
        for (const auto &position : *positions) {
            floating += position->floatingPL;
            commission += position->commission;
            swap += position->swap;
            const mds::Symbol *symbol = position->symbol.get();
            if (!symbol)
                continue;
            currentValue += position->marketValue;
            // Longs count up and shorts down, so opposite positions net out: with a lot size of
            // 100,000, buying 200,000 and selling 50,000 gives 1.5 lots, or 150,000 units when
            // showByLot is off.
            double size = position->side == mds::OrderSide::buy ? position->quantity : -position->quantity;
            if (showByLot && symbol->lotSize != 0)
                size /= symbol->lotSize;
            const size_t type = size_t(mds::position(symbol->secType));
            // On a change of type the finished run is stored before the new type's sum is loaded,
            // so a returning type goes on where it stopped: for types A, B, A with values 10, 5,
            // 7, the second run of A starts at 10 and ends at 17.
            if (type != runType) {
                if (runType != kSecurityTypes) {
                    sizes[runType] = runSize;
                    values[runType] = runValue;
                }
                runType = type;
                runSize = sizes[type];
                runValue = values[type];
                seen[type] = true;
            }
            runSize += size;
            runValue += position->marketValue;
        }
        if (runType != kSecurityTypes) {
            sizes[runType] = runSize;
            values[runType] = runValue;
        }
        // Otherwise floatingPL keeps the value it had, as it also does for an account with no
        // position list; equity below uses whichever stands.
        if (sumFloating)
            calc.floatingPL = floating;
    }

    const double marginRate = info.setting.marginRates.required;
    calc.leverage = marginRate > 0 ? 1 / marginRate : 0;

    // A MetaTrader example: balance 1000, floating -200, commission -5 and swap -1 give equity
    // 794. With 300 required, the free margin is 494 and the margin level 794 / 300, about 2.65, a
    // ratio and not a percentage.
    calc.equity = info.value.balance + calc.floatingPL;
    if (mt && positions)
        calc.equity += commission + swap;

    const double required = info.value.margins.required;
    calc.freeMargin = calc.equity > required ? calc.equity - required : 0;
    calc.freeMarginTimesLeverage = calc.leverage > 0 ? calc.freeMargin * calc.leverage : 0;
    calc.marginLevel = required != 0 ? calc.equity / required : 0;
    calc.currentValue = currentValue;

    // Every quote comes here: the held types' entries are written in place while the account
    // holds the same types, without building their names or the maps again.
    static const std::array<QString, kSecurityTypes> names = [] {
        std::array<QString, kSecurityTypes> out;
        for (size_t type = 0; type < kSecurityTypes; ++type) {
            const std::string_view name = mds::securityTypeName(mds::SecurityType(type));
            out[type] = QString::fromLatin1(name.data(), qsizetype(name.size()));
        }
        return out;
    }();
    const auto store = [&](std::map<QString, double> &map, const std::array<double, kSecurityTypes> &figures) {
        size_t held = 0;
        bool inPlace = true;
        for (size_t type = 0; type < kSecurityTypes && inPlace; ++type) {
            if (!seen[type])
                continue;
            ++held;
            const auto entry = map.find(names[type]);
            if (entry == map.end())
                inPlace = false;
            else
                entry->second = figures[type];
        }
        // The count finds types that are gone: with two entries in the map and one type now held,
        // the lookup succeeds but 1 differs from 2, and the stale entry goes with the rebuild.
        if (inPlace && held == map.size())
            return;
        map.clear();
        for (size_t type = 0; type < kSecurityTypes; ++type)
            if (seen[type])
                map[names[type]] = figures[type];
    };
    store(calc.netQtyBySecType, sizes);
    store(calc.currentValueBySecType, values);

    if (mt) {
        // Rounding comes before adding, ticket by ticket: three tickets of 0.005 make 0.03, where
        // rounding their sum of 0.015 would make 0.02.
        double total = 0;
        if (positions) {
            for (const auto &position : *positions)
                for (const auto &[id, ticket] : position->tickets)
                    total += roundToCents(ticket->totalPL);
        }
        calc.totalPL = total;
    } else {
        calc.totalPL = calc.floatingPL + info.value.closedPL + info.value.commission;
    }
}

double AccountPool::getAssetToCCYRate(const QString &asset, const QString &ccy) const
{
    if (asset == ccy)
        return 1;
    // The rate counts units of asset for one unit of ccy, and amounts are divided by it. From JPY
    // to USD, USD/JPY at 150 is used as it is; from EUR to USD, EUR/USD at 1.25 becomes 0.8, so
    // 100 EUR make 125 USD.
    const mds::Symbol *direct = findSymbol(ccy + QLatin1Char('/') + asset);
    if (!direct)
        direct = findSymbol(ccy + asset);
    if (direct)
        return direct->ask;
    for (const QString &name : {asset + QLatin1Char('/') + ccy, asset + ccy}) {
        const mds::Symbol *inverse = findSymbol(name);
        if (inverse && inverse->ask > 0)
            return 1 / inverse->ask;
    }
    return 1;
}

double AccountPool::getSymToAccountCCYRate(const mds::Symbol *symbol, const QString &login, mds::OrderSide) const
{
    const mds::AccountInfo *account = getAccount(login);
    if (!account)
        return 1;
    const QString term = symbol ? symbol->termCcy : QString();
    const QString &ccy = account->setting.settlCurrency;
    if (ccy == term)
        return 1;
    return getAssetToCCYRate(term, ccy);
}

double AccountPool::getTicketToAccountCCYRate(const mds::Symbol *symbol, const QString &login, mds::OrderSide side,
                                              double openPrice, double price) const
{
    return conversionFor(symbol, login).rate(side, openPrice, price);
}

TicketConversion AccountPool::conversionFor(const mds::Symbol *symbol, const QString &login) const
{
    return planFor(symbol, login).conversion();
}

std::uint64_t AccountPool::planRevision() const
{
    // Both only grow, so their sum changes whenever either does.
    return _revision + (_symDict ? _symDict->revision() : 0);
}

ConversionPlan AccountPool::planFor(const mds::Symbol *symbol, const QString &login) const
{
    ConversionPlan plan;
    // What the plan was resolved for is filled in before the early return, so a plan with nothing
    // to convert can be checked for staleness like the others.
    plan.revision = planRevision();
    plan.symbol = symbol;
    const mds::AccountInfo *account = getAccount(login);
    plan.account = account;
    if (account)
        plan.currency = account->setting.settlCurrency;
    const QString term = symbol ? symbol->termCcy : QString();
    if (!account || term.isEmpty() || term == account->setting.settlCurrency)
        return plan;
    const QString &ccy = account->setting.settlCurrency;
    if (symbol->baseCcy == ccy) {
        plan.kind = ConversionPlan::Kind::byPrice;
        return plan;
    }
    // Each leg as _settlToTermRates looks its pairs up: slashed name first, then plain.
    const auto leg = [this](const QString &from, const QString &to) {
        ConversionPlan::Leg out;
        out.direct = findSymbol(from + QLatin1Char('/') + to);
        if (!out.direct)
            out.direct = findSymbol(from + to);
        out.inverse = findSymbol(to + QLatin1Char('/') + from);
        if (!out.inverse)
            out.inverse = findSymbol(to + from);
        return out;
    };
    plan.kind = ConversionPlan::Kind::byPair;
    plan.pair = leg(ccy, term);
    // The dollar legs are resolved even when the pair exists, because whether it has prices is
    // known only once they are read, in conversion.
    plan.viaUsd = ccy != kUsd && term != kUsd;
    if (plan.viaUsd) {
        plan.toUsd = leg(ccy, kUsd);
        plan.fromUsd = leg(kUsd, term);
    }
    return plan;
}

std::optional<std::pair<double, double>> ConversionPlan::Leg::rates() const
{
    if (direct && direct->bid > 0 && direct->ask > 0)
        return std::pair{direct->bid, direct->ask};
    // Turning a pair round swaps its sides, so that the lower rate stays first: EUR/USD at 1.25
    // bid and 1.28 ask gives 1 / 1.28 = 0.78125 and 1 / 1.25 = 0.8 euros for a dollar.
    if (inverse && inverse->bid > 0 && inverse->ask > 0)
        return std::pair{1 / inverse->ask, 1 / inverse->bid};
    return std::nullopt;
}

TicketConversion ConversionPlan::conversion() const
{
    switch (kind) {
    case Kind::unity: return {};
    case Kind::byPrice: return {TicketConversion::Mode::byPrice};
    case Kind::bySide:
        return {TicketConversion::Mode::bySide, sideRate(mds::OrderSide::buy), sideRate(mds::OrderSide::sell)};
    case Kind::byPair: {
        auto rates = pair.rates();
        // The legs multiply side by side: EUR to USD at 1.25 and USD to JPY at 120 give 150 JPY
        // for one EUR. Both are needed; one alone gives no rate.
        if (!rates && viaUsd) {
            const auto to = toUsd.rates();
            const auto from = fromUsd.rates();
            if (to && from)
                rates = std::pair{to->first * from->first, to->second * from->second};
        }
        if (!rates)
            return {TicketConversion::Mode::none};
        return {TicketConversion::Mode::byPair, rates->first, rates->second};
    }
    }
    return {};
}

double ConversionPlan::sideRate(mds::OrderSide side) const
{
    if (kind != Kind::bySide)
        return 1;
    // A source is passed over when it is missing or its price on this side is not above 0, so one
    // plan may change source between quotes. The inverse pair is read on the same side, not
    // swapped as in Leg::rates.
    const auto price = [side](const mds::Symbol &s) { return side == mds::OrderSide::buy ? s.bid : s.ask; };
    if (self && price(*self) > 0)
        return price(*self);
    if (direct && price(*direct) > 0)
        return price(*direct);
    if (inverse && price(*inverse) > 0)
        return 1 / price(*inverse);
    if (dollarSide)
        return 1;
    if (!toUsdPair || !fromUsdPair)
        return 1;
    if (price(*toUsdPair) > 0 && price(*fromUsdPair) > 0)
        return price(*toUsdPair) * price(*fromUsdPair);
    return 1;
}

std::optional<std::pair<double, double>> AccountPool::_settlToTermRates(const QString &settl, const QString &term,
                                                                        bool viaUsd) const
{
    const mds::Symbol *direct = findSymbol(settl + QLatin1Char('/') + term);
    if (!direct)
        direct = findSymbol(settl + term);
    if (direct && direct->bid > 0 && direct->ask > 0)
        return std::pair{direct->bid, direct->ask};

    const mds::Symbol *inverse = findSymbol(term + QLatin1Char('/') + settl);
    if (!inverse)
        inverse = findSymbol(term + settl);
    if (inverse && inverse->bid > 0 && inverse->ask > 0)
        return std::pair{1 / inverse->ask, 1 / inverse->bid};

    if (viaUsd && settl != kUsd && term != kUsd) {
        // Passing false ends the recursion after one level: each half is looked up directly or
        // inverted, not through the dollar again.
        const auto toUsd = _settlToTermRates(settl, kUsd, false);
        const auto fromUsd = _settlToTermRates(kUsd, term, false);
        if (toUsd && fromUsd)
            return std::pair{toUsd->first * fromUsd->first, toUsd->second * fromUsd->second};
    }
    return std::nullopt;
}

void AccountPool::reset()
{
    // Tells holders of plans and of heldAccount pointers to drop them, since the accounts are
    // destroyed below. The dictionary and the position pool stay set.
    ++_revision;
    for (auto &[login, account] : _accounts) {
        account->calculated.clear();
        account->linkedAccounts.clear();
        account->profile.clear();
    }
    _accounts.clear();
}

double Mt5AccountPool::getSymToAccountCCYRate(const mds::Symbol *symbol, const QString &login,
                                              mds::OrderSide side) const
{
    return planFor(symbol, login).sideRate(side);
}

ConversionPlan Mt5AccountPool::planFor(const mds::Symbol *symbol, const QString &login) const
{
    ConversionPlan plan;
    plan.revision = planRevision();
    plan.symbol = symbol;
    const mds::AccountInfo *account = getAccount(login);
    plan.account = account;
    if (account)
        plan.currency = account->setting.settlCurrency;
    const QString term = symbol ? symbol->termCcy : QString();
    if (!account || term.isEmpty() || term == account->setting.settlCurrency)
        return plan;
    const QString &ccy = account->setting.settlCurrency;
    // The symbol is not null here, as a null one has an empty term and returned above. Its suffix
    // carries over to the other pairs: for a EUR account, GBPJPY.m looks for EURJPY.m and
    // JPYEUR.m, then EURUSD.m and USDJPY.m.
    const QString suffix = mtSuffix(symbol->code);
    plan.kind = ConversionPlan::Kind::bySide;
    if (symbol->baseCcy == ccy)
        plan.self = symbol;
    plan.direct = findSymbol(ccy + term + suffix);
    plan.inverse = findSymbol(term + ccy + suffix);
    plan.dollarSide = ccy == kUsd || term == kUsd;
    if (!plan.dollarSide) {
        plan.toUsdPair = findSymbol(ccy + kUsd + suffix);
        plan.fromUsdPair = findSymbol(kUsd + term + suffix);
    }
    return plan;
}

} // namespace ams
