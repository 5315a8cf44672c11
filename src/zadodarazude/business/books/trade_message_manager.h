#pragma once

#include "business/books/enclosed_message_model.h"
#include "business/books/trade_message_interface.h"
#include "ui/cleanup_controller.h"

#include <ravlen_mds/business/execution_report.h>
#include <ravlen_mds/business/server_info.h>
#include <ravlen_mds/business/trade_history_request.h>
#include <ravlen_mds/util/event_bus.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mds {
class CancelToken;
class RavlenClientBiz;
} // namespace mds

// What the store reads of the terminal around it. terminal() reads the running terminal; tests
// hand in their own server offset, account and switches.
struct TradeMessageEnvironment
{
    std::function<QString()> account;             // the signed-in account; empty when none
    std::function<QString()> signInName;          // the name the user signed in with
    std::function<int()> offsetMinutes;           // the server's time-zone offset
    std::function<mds::RavlenClientBiz *()> client;  // the service client; null when none
    std::function<bool()> fromBackOffice;         // "GetMsgHistoryFromBO"
    std::function<bool()> depositPopUp;           // the deposit-and-withdrawal notice's pop-up switch
    std::function<mds::ExecutionMode()> executionMode;

    static TradeMessageEnvironment terminal();
};

// The one store of trade messages, per account, newest first: live order reports, enclosed
// server messages, deposits and withdrawals, and the history pages of the trading server or the
// back office, 50 reports a page. The messages book registers as an observer and reads the
// signed-in account's list. A history page is filed under the account its request named and is
// dropped when that account is no longer the one signed in. A member of the session scope: made
// at the sign-in, cleared and dropped at the sign-out, so no message outlives its session; UI
// thread.
class TradeMessageManager final : public CleanupController
{
public:
    static constexpr int kPageSize = 50;
    using Messages = std::deque<TradeMessagePtr>;
    using Observer = std::function<void(bool ok)>;

    TradeMessageManager(TradeMessageEnvironment environment, BulkMessageTexts bulkTexts);
    ~TradeMessageManager() override;

    void setup();
    void unSubscribe();
    bool subscribed() const { return bool(_reportStream); }

    void addObserver(const QObject *observer, Observer callback);
    void removeObserver(const QObject *observer);
    std::size_t observerCount() const { return _observers.size(); }

    void setupDate(const QDateTime &end, const QDateTime &start);
    const std::optional<QDateTime> &rangeStart() const { return _start; }
    const std::optional<QDateTime> &rangeEnd() const { return _end; }

    void refreshData(bool isLoadMore = false);
    void refreshBOData(bool isLoadMore);
    // The request as the back office takes it; times as "yyyyMMdd-HH:mm:ss".
    static Json toMap(const mds::TradeHistoryRequest &request);
    // The request a fresh load or a load-more of the account sends now (clears the account
    // where the load starts over).
    mds::TradeHistoryRequest _prepareRequest(bool isLoadMore, const QString &account);

    void addAll(const std::vector<TradeMessagePtr> &list);
    void reset(const std::vector<TradeMessagePtr> &list);
    void push(TradeMessagePtr message, const std::optional<QString> &login = std::nullopt);
    void pushAll(const std::vector<TradeMessagePtr> &list, const std::optional<QString> &login = std::nullopt);

    const Messages &getMessages(const QString &account) const;
    bool canRequestMore(const QString &account) const;
    int pageCount(const QString &account) const;
    std::optional<int> lastReplySize(const QString &account) const;

    void clearData(const std::optional<QString> &account = std::nullopt);
    void _cancelRequest();
    void clearAll();

    void dealDepositedWithdrawn(const QString &currency, const QString &txTime, const QString &account, int kind,
                                double amount);
    // A live enclosed message of the account it names.
    void pushEnclosed(const EnclosedMsgModel &model, const QString &login);

    // One reply: the echoed request and its reports.
    void _dealMessageData(const mds::TradeHistoryRequest &request, const std::vector<mds::ExecutionReport> &reports);
    // The message rows of a history page, in the order they are listed.
    std::vector<TradeMessagePtr> _messagesOf(const std::vector<mds::ExecutionReport> &reports) const;
    // The back-office reply's body as the store reads it; false, with nothing added, when it is
    // not what the back office sends.
    bool _dealBackOfficeBody(const Json &body);

    const TradeMessageEnvironment &environment() const { return _env; }

protected:
    void onCleanup() override { clearAll(); }

private:
    void _notify(bool ok);
    Messages &listOf(const QString &account);
    QCoro::Task<> _refreshDataAction(bool isLoadMore, QString account);
    QCoro::Task<> _refreshBODataAction(bool isLoadMore, QString account);
    void _failBackOffice(const QString &error);
    std::optional<int> decimalsOf(const QString &currency) const;
    TradeMessagePtr messageOf(const mds::ExecutionReport &report, TradeEventType event, bool ownRow) const;

    TradeMessageEnvironment _env;
    std::shared_ptr<const BulkMessageTexts> _bulkTexts;
    std::optional<mds::EventBus::Subscription> _reportStream;
    mds::EventBus::Subscription _accountChanges;
    std::map<QString, Messages> _messages;
    std::vector<std::pair<QPointer<const QObject>, Observer>> _observers;
    std::map<QString, int> _pageCounts;
    std::map<QString, int> _lastReplySizes;
    std::shared_ptr<mds::CancelToken> _cancelToken;
    std::optional<QDateTime> _start;
    std::optional<QDateTime> _end;
};
