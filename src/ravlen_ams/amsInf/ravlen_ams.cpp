/*
 * Feeds the account, position and order pools from the dispatcher's callbacks and answers look-ups
 * from them. For positions and tickets, a request reply (isRequest true) first clears what is held
 * and then fills it anew, while a push is applied on top of it. Tickets are joined on the way in
 * with the closing orders the order pool already holds. The symbol dictionary has to be set before
 * setMDS, because that call hands it on to the account pool.
 */
#include "ravlen_ams/amsInf/ravlen_ams.h"

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/execution_report.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/ticket.h>

namespace ams {

RavlenAMS::RavlenAMS(int serverKind)
    : _serverKind(serverKind), _assetDefinitionManager(std::make_unique<AssetDefinitionManager>())
{
    if (serverKind < 1) {
        _accountPool = std::make_unique<AccountPool>();
        _positionPool = std::make_unique<PositionPool>();
    } else if (serverKind == 4) {
        _accountPool = std::make_unique<Mt4AccountPool>();
        _positionPool = std::make_unique<Mt4PositionPool>();
    } else {
        _accountPool = std::make_unique<Mt5AccountPool>();
        _positionPool = std::make_unique<Mt5PositionPool>();
    }
    _orderPool = std::make_unique<OrderPool>();
    // The two pools refer to each other through raw pointers, so both must exist before either is
    // linked, and neither may be replaced later without linking again.
    _accountPool->setPositionPool(_positionPool.get());
    _positionPool->setAccountPool(_accountPool.get());
}

RavlenAMS::~RavlenAMS() = default;

// Passes on whatever dictionary is held at this moment. setSymDict only stores its pointer here,
// so it has to run first or the account pool is given null.
void RavlenAMS::setMDS(mds::MarketDataService *mds)
{
    _mds = mds;
    _accountPool->setSymDict(_symDict);
}

// Null until setApi has been called, so callers test the result before they touch the account's
// calculated values.
mds::AccountInfo *RavlenAMS::currentAccount() const
{
    if (!_api)
        return nullptr;
    return _accountPool->getAccount(_api->getCurrentUser());
}

void RavlenAMS::onMarketData(const mds::MarketData &quote)
{
    // The prices come from the shared symbol rather than from the quote's own fields; a quote
    // without a symbol is ignored.
    if (const mds::Symbol *symbol = quote.symbol.get())
        _positionPool->onQuote(symbol, symbol->bid, symbol->ask);
}

void RavlenAMS::onAccountInfo(const mds::AccountInfo &info, bool isRequest)
{
    if (isRequest)
        _accountPool->replaceAccount(info);
    else
        _accountPool->onAccount(info);
}

void RavlenAMS::onNetPosition(const std::vector<mds::NetPosition> &positions, bool isRequest)
{
    if (isRequest) {
        // The positions and the account's calculated values go together: the totals were worked
        // out from positions that no longer exist.
        _positionPool->clearMapPositions();
        if (mds::AccountInfo *account = currentAccount())
            account->calculated.reset();
    }
    // An empty list still has to refresh the account, since the positions may just have been
    // cleared above. Returning here also keeps front() below from running on an empty vector.
    if (positions.empty()) {
        if (mds::AccountInfo *account = currentAccount())
            _accountPool->updateAccountValues(*account);
        return;
    }
    const auto code = [](const mds::NetPosition &np) { return np.symbol ? np.symbol->code : np.symbolCode; };
    const mds::NetPosition &first = positions.front();
    // A pushed restatement replaces the position; it stays the same position for a close in flight.
    const std::optional<std::uint64_t> restated =
        isRequest ? std::nullopt : _positionPool->removePosition(first.account, code(first));
    const QString firstCode = code(first);
    // The callback supplies the identity a position should carry on with. If the removed position
    // had identity 7, the item with the same account and code gets 7 again, and the others get
    // none. closePosition compares this identity with its snapshot, so losing it would make a
    // captured close fail.
    _positionPool->onNetPositions(positions, isRequest, [&](const mds::NetPosition &item) {
        const bool same = restated && item.account == first.account && code(item) == firstCode;
        return same ? restated : std::nullopt;
    });
}

void RavlenAMS::onTicket(const std::vector<mds::Ticket> &tickets, bool isRequest)
{
    const bool ownServer = _serverKind < 1;
    if (isRequest) {
        if (ownServer) {
            // On the own server, positions arrive by themselves through onNetPosition, so only the
            // tickets are cleared here. For MetaTrader the positions are built from the tickets,
            // so the whole pool is emptied and the account's calculated values with it.
            _positionPool->clearMapTickets();
        } else {
            _positionPool->reset();
            if (mds::AccountInfo *account = currentAccount())
                account->calculated.reset();
        }
    }
    // Each ticket's closing order, found once for the whole list rather than by a walk of the
    // open orders per ticket.
    const QHash<std::pair<QString, QString>, const mds::Order *> closing = _orderPool->closingOrders();
    for (const mds::Ticket &item : tickets) {
        mds::Ticket *stored = _positionPool->onTicket(item);
        if (!stored || closing.isEmpty())
            continue;
        // On the own server a ticket's stop loss and take profit live in its closing order.
        if (const mds::Order *order = closing.value({item.account, item.tktId}, nullptr)) {
            // The closing order's px is the stop loss and its px2 the take profit. The ticket
            // keeps its own clone of the order, while the map holds only pointers.
            stored->sl = order->px;
            stored->tp = order->px2;
            stored->closingOrder = order->getClone();
        }
    }
    // MetaTrader positions are rebuilt by the application's handler from the full list.
    if (isRequest && ownServer)
        _positionPool->valueUpdateByTickets();
}

void RavlenAMS::onNetTicket(const std::vector<mds::NetTicket> &tickets)
{
    Q_UNUSED(tickets);
}

mds::OrderChange RavlenAMS::onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest)
{
    return _orderPool->onOpenOrder(orders, isRequest, *_positionPool);
}

bool RavlenAMS::onExecutionReport(const mds::ExecutionReport &report)
{
    return _orderPool->onExecutionReport(report);
}

bool RavlenAMS::onTicketRestore(const QString &clOrdId)
{
    return _positionPool->onTicketRestore(clOrdId);
}

void RavlenAMS::mtValueUpdateByTickets()
{
    _positionPool->mtValueUpdateByTickets();
}

mds::AccountInfo *RavlenAMS::getAccountInfo(const QString &login)
{
    return _accountPool->getAccount(login);
}

std::vector<mds::Ticket> RavlenAMS::getTicketInfo() const
{
    const auto tickets = _positionPool->getAllTickets();
    std::vector<mds::Ticket> result;
    result.reserve(tickets->size());
    for (const auto &ticket : *tickets)
        result.push_back(ticket->getClone());
    return result;
}

// No value and an empty vector are different answers: the first means that the position pool
// returned no list for this account.
std::optional<std::vector<mds::Ticket>> RavlenAMS::getAccountTickets(const QString &account) const
{
    const auto tickets = _positionPool->getAllTickets(account);
    if (!tickets)
        return std::nullopt;
    std::vector<mds::Ticket> result;
    result.reserve(tickets->size());
    for (const auto &ticket : *tickets)
        result.push_back(ticket->getClone());
    return result;
}

std::vector<mds::Order> RavlenAMS::getAccountOrders(const QString &account) const
{
    return _orderPool->getAccountOrders(account);
}

void RavlenAMS::putOrder(const mds::Order &order)
{
    _orderPool->putOrder(order);
}

mds::SymbolPtr RavlenAMS::findSymbolByName(const QString &name) const
{
    if (_symDict) {
        if (auto symbol = _symDict->findSymByName(name))
            return symbol;
    }
    // The result is therefore never null. The placeholder is made anew on each call and is not
    // entered in the dictionary, so two look-ups of an unknown name give two separate objects.
    auto placeholder = std::make_shared<mds::Symbol>();
    placeholder->index = 0;
    placeholder->code = name;
    placeholder->secType = mds::SecurityType::FOR;
    return placeholder;
}

void RavlenAMS::setShowByLot(bool flag)
{
    _accountPool->showByLot = flag;
}

void RavlenAMS::reset(bool resetAccount, bool disposeAssetDef)
{
    if (resetAccount)
        _accountPool->reset();
    _orderPool->clear();
    _positionPool->reset();
    // The manager is created only in the constructor, so after this it stays null; the test lets
    // reset be called again.
    if (disposeAssetDef && _assetDefinitionManager) {
        _assetDefinitionManager->dispose();
        _assetDefinitionManager.reset();
    }
}

} // namespace ams
