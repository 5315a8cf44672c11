#pragma once

#include "ravlen_ams/amsInf/account_pool.h"
#include "ravlen_ams/amsInf/asset_definition.h"
#include "ravlen_ams/amsInf/order_pool.h"
#include "ravlen_ams/amsInf/position_pool.h"
// --- order calls: includes ---
#include "ravlen_ams/amsInf/order_future.h"
#include "ravlen_ams/amsInf/position_close_snapshot.h"

#include <ravlen_mds/business/order.h>

#include <QStringList>

#include <functional>
#include <utility>
// (end of order calls: includes)

#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/symbol.h>

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace ams {

// The account manager of one signed-in service client: the account, position and order
// pools for the server kind it was made for (0 or below the platform's own server, 4
// MetaTrader 4, any other value MetaTrader 5) and the asset definitions. The dispatcher feeds
// it before the application's handler sees the same data. Owned by RavlenClientBiz; callers
// get copies of orders and tickets and read the live positions and accounts. UI thread.
class RavlenAMS final : public mds::AccountPools
{
public:
    explicit RavlenAMS(int serverKind);
    ~RavlenAMS() override;

    int serverKind() const { return _serverKind; }
    int protocol() const { return _serverKind; }

    // Wiring, done by the owner before any data or order call arrives.
    void setSymDict(mds::SymbolDict *dict) override { _symDict = dict; }
    void setApi(mds::HalvexClientAPI *api) override { _api = api; }
    void setMDS(mds::MarketDataService *mds) override;
    mds::SymbolDict *symDict() const { return _symDict; }
    mds::HalvexClientAPI *api() const { return _api; }
    mds::MarketDataService *mds() const { return _mds; }

    // --- callbacks of the dispatcher ---
    void onMarketData(const mds::MarketData &quote) override;
    void onAccountInfo(const mds::AccountInfo &info, bool isRequest = true) override;
    void onNetPosition(const std::vector<mds::NetPosition> &positions, bool isRequest = true) override;
    void onTicket(const std::vector<mds::Ticket> &tickets, bool isRequest = true) override;
    void onNetTicket(const std::vector<mds::NetTicket> &tickets) override;
    mds::OrderChange onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest = true) override;
    bool onExecutionReport(const mds::ExecutionReport &report) override;
    bool onTicketRestore(const QString &clOrdId) override;
    void mtValueUpdateByTickets() override;

    // --- look-ups ---
    mds::AccountInfo *getAccountInfo(const QString &login) override;
    std::vector<mds::Ticket> getTicketInfo() const override;
    std::optional<std::vector<mds::Ticket>> getAccountTickets(const QString &account) const override;
    std::vector<mds::Order> getAccountOrders(const QString &account) const override;
    void putOrder(const mds::Order &order) override;
    // The dictionary's symbol, or a foreign-exchange placeholder of that name.
    mds::SymbolPtr findSymbolByName(const QString &name) const;
    void setShowByLot(bool flag);

    // Sign-out empties everything; switching the books to another account of the same
    // sign-in keeps the accounts and the asset definitions.
    void reset(bool resetAccount = true, bool disposeAssetDef = true) override;

    AccountPool &accountPool() const { return *_accountPool; }
    PositionPool &positionPool() const { return *_positionPool; }
    OrderPool &orderPool() const { return *_orderPool; }
    // Null after a reset that disposed it.
    AssetDefinitionManager *assetDefinitionManager() const { return _assetDefinitionManager.get(); }

    // --- order calls (ravlen_ams_orders.cpp, ravlen_ams_closes.cpp, ravlen_ams_margin.cpp) ---
    // The calls send through the request API and leave the pools alone: the pools change when
    // the server's order, ticket and execution messages come back. A none result means that
    // nothing was sent; a working order or ticket the pools do not hold is a failed result.
    // Quantities are in units; 0 stands for no slippage, stop loss or take profit.
    QCoro::Task<OrderResult> placeMarketOrder(QString user, QString account, mds::OrderSide side,
                                              mds::SymbolPtr symbol, mds::TimeInForce tif, double quantity,
                                              double slippage, double sl, double tp, mds::ExecInst execInst);
    QCoro::Task<OrderResult> placeLimitOrder(QString user, QString account, mds::OrderSide side,
                                             mds::SymbolPtr symbol, mds::TimeInForce tif, double quantity,
                                             double price, double sl, double tp, mds::ExecInst execInst);
    QCoro::Task<OrderResult> placeStopOrder(QString user, QString account, mds::OrderSide side,
                                            mds::SymbolPtr symbol, mds::TimeInForce tif, double quantity,
                                            double stopPrice, double sl, double tp, mds::ExecInst execInst);
    QCoro::Task<OrderResult> placeThresholdOrder(QString user, QString account, mds::OrderSide side,
                                                 mds::SymbolPtr symbol, mds::ExecInst execInst, double quantity,
                                                 double upperBound, double lowerBound, double sl, double tp,
                                                 mds::TimeInForce tif);
    // Reads the order's acct, clOrdId, user and symbol.
    QCoro::Task<OrderResult> cancelOrder(mds::Order order, std::optional<QString> comment = std::nullopt);
    QCoro::Task<OrderResult> modifyOrder(mds::Order order);
    // A stop loss and take profit both 0 remove them.
    QCoro::Task<OrderResult> modifyTicket(QString account, QString ticketId, double sl, double tp);
    // Whether a limit or stop order at this price would execute at once against the quote.
    static bool isMarketableOrderBlocked(const mds::Symbol &symbol, mds::OrderSide side, mds::OrderType orderType,
                                         double price);
    QCoro::Task<OrderResult> _placeOrder(mds::Order order, std::optional<QString> cancelComment = std::nullopt);

    struct CloseOptions {
        std::optional<double> closeQuantity;
        std::optional<double> limitPrice;  // used only together with a slippage
        std::optional<double> slippage;    // pips; turns the close into a limit order
    };
    struct PositionCloseOptions {
        std::optional<QString> bulkCloseId;
        std::optional<double> closeQuantity;
        std::optional<double> limitPrice;
        std::optional<double> slippage;
        // Called with each close as it is sent.
        std::function<void(OrderFuture)> onCloseRequest;
        std::optional<PositionCloseSnapshot> snapshot;
    };
    // Sends the captured closes that still stand, with the comment; the futures of those sent.
    using TicketCloseSender = std::function<std::vector<OrderFuture>(const QString &comment)>;

    QCoro::Task<OrderResult> closeTicket(QString account, QString ticketId, QString comment,
                                         CloseOptions options = {});
    QCoro::Task<OrderResult> closePosition(QString account, mds::SymbolPtr symbol, PositionCloseOptions options = {});
    std::pair<std::vector<PositionCloseSnapshot>, QStringList> capturePositionCloses(
        const QString &account, const std::vector<mds::SymbolPtr> &symbols) const;
    // The sender does nothing once these pools are gone.
    std::pair<TicketCloseSender, QStringList> captureTicketCloses(const QString &account,
                                                                  const QStringList &ticketIds);
    // "BC", the time in base 36, a random number below 65535 in base 36.
    static QString newBulkCloseId();
    QCoro::Task<mds::RequestResult> sendBulkCloseMarker(QString account, QString bulkCloseId, QString scope,
                                                        QStringList ticketIds);
    QCoro::Task<mds::RequestResult> sendBulkCancelMarker(QString account, QString bulkCloseId, QString scope,
                                                         QStringList orderIds);
    // A server that does not know the marker message must not stop the bulk action.
    static mds::RequestResult _allowUnsupportedMarker(mds::RequestResult result, const QStringList &names);
    QCoro::Task<mds::RequestResult> mergeTickets(QString account, mds::SymbolPtr symbol, QStringList ticketIds);

    // Order entry's estimates in the account's currency; nothing is sent. price 0 stands for
    // the current quote.
    std::pair<double, double> getOrderMarginAndValues(bool retailMarginMode, const QString &account,
                                                      const mds::Symbol &symbol, bool sellWhenNoSide,
                                                      mds::OrderSide side, double lots, double price, double lotSize,
                                                      double marginSetting, double quantity,
                                                      mds::OrderType orderType) const;
    double getOrderMarginRetailMode(const QString &account, const mds::Symbol &symbol, mds::OrderSide side,
                                    mds::OrderType orderType, const QString &marginCurrency, double lots,
                                    double price, double marginRate, double lotSize, double marginSetting) const;
    double getNotionalValueForOrder(const QString &account, const mds::Symbol &symbol, mds::OrderSide side,
                                    mds::OrderType orderType, double quantity, double price) const;
    double _getNotionalValueForOrder(const QString &account, const mds::Symbol &symbol, mds::OrderSide side,
                                     double quantity, double price) const;
    double getProfitForOrder(const QString &account, const mds::Symbol &symbol, mds::OrderSide side,
                             std::optional<double> sl, std::optional<double> tp, double quantity,
                             double entryPrice) const;
    // (end of order calls)

private:
    // The account the request API names as signed in, when the pool holds it.
    mds::AccountInfo *currentAccount() const;

    // --- order calls: private ---
    // Amount in the symbol's term currency divided by this is in the account's currency.
    double orderRate(const QString &account, const mds::Symbol &symbol) const;
    static QCoro::Task<OrderResult> combineCloses(std::vector<OrderFuture> closes);
    // Lets a sender handed out earlier tell whether these pools still exist.
    std::shared_ptr<int> _lifetime = std::make_shared<int>(0);
    // (end of order calls: private)

    int _serverKind;
    mds::SymbolDict *_symDict = nullptr;
    mds::HalvexClientAPI *_api = nullptr;
    mds::MarketDataService *_mds = nullptr;
    std::unique_ptr<AssetDefinitionManager> _assetDefinitionManager;
    std::unique_ptr<AccountPool> _accountPool;
    std::unique_ptr<PositionPool> _positionPool;
    std::unique_ptr<OrderPool> _orderPool;
};

} // namespace ams
