#pragma once

#include "ravlen_mds/business/request_result.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mds {

class HalvexClientAPI;
class Timer;

// The part of the terminal under which a symbol is held for level-1 quotes.
enum class EssentialSymbolType { market, favorite, chart, order, ticket, position, priceAlert, special };

// Which parts of the terminal hold which codes; a code is essential while some type holds it.
// Codes blank after trimming are never stored; others are stored as given. Owned by
// EssentialSymbolSubscribe; UI thread.
class EssentialSymbolDict final
{
public:
    // Replaces the type's codes; returns (codes that became essential, codes that stopped).
    std::pair<QStringList, QStringList> setSymNames(const QStringList &codes, EssentialSymbolType type);
    void initSymNames(const QStringList &codes, EssentialSymbolType type);
    // True when the code newly became essential.
    bool addSymName(const QString &code, EssentialSymbolType type);
    // True when the code stopped being essential.
    bool removeSymName(const QString &code, EssentialSymbolType type);
    // (code to subscribe, code to withdraw).
    std::pair<std::optional<QString>, std::optional<QString>> change(const QString &oldCode, const QString &newCode,
                                                                     EssentialSymbolType type);
    // The union of every type's codes, in the order the types and codes were first added.
    QStringList essentialSymList() const;
    bool isEssential(const QString &code) const;
    void clear();
    bool empty() const { return _sets.empty(); }

private:
    struct CodeSet {
        QStringList items;
        QSet<QString> index;
        bool contains(const QString &code) const { return index.contains(code); }
        void add(const QString &code);
        void remove(const QString &code);
    };
    CodeSet *setOf(EssentialSymbolType type);
    bool held(const QString &code) const;

    std::vector<std::pair<EssentialSymbolType, CodeSet>> _sets;  // in order of first insertion
    mutable std::optional<QStringList> _cache;
};

// Turns every change of the essential demand into batched level-1 subscribe and withdraw
// requests: the requests of one code go out in the order queued, codes that become ready in
// one turn of the event loop travel in one request, failed subscriptions are retried with a
// jittered back-off, deferred when the session is at fault and stopped when they fail for good.
// Work of an older session token is discarded. Owned by RavlenClientBiz; UI thread.
class EssentialSymbolSubscribe final
{
public:
    static constexpr int kMaxAttempts = 30;

    enum class _L1RetryDecision { retry, defer, permanent };
    struct _L1RetryState {
        int attempts = 0;
        qint64 nextAttemptMs = 0;
    };

    EssentialSymbolSubscribe(HalvexClientAPI *api, EssentialSymbolDict dict = {});
    ~EssentialSymbolSubscribe();

    void setSymNames(const QStringList &codes, EssentialSymbolType type);
    void addSymName(const QString &code, EssentialSymbolType type);
    void removeSymName(const QString &code, EssentialSymbolType type);
    void change(const QString &oldCode, const QString &newCode, EssentialSymbolType type);
    void initSymNamesMap(const std::vector<std::pair<EssentialSymbolType, QStringList>> &map);
    void subscribeL1WhileWSReconnect();
    void check();
    void clear();

    // Milliseconds before the next attempt after `attempts` attempts; r in [0, 1) is the jitter.
    static qint64 l1RetryDelay(int attempts, double r);
    static _L1RetryDecision _retryDecision(const std::optional<RequestResult> &result, std::exception_ptr error);

    const EssentialSymbolDict &dict() const { return _dict; }
    std::optional<_L1RetryState> retryStateOf(const QString &code) const;
    bool isBlocked(const QString &code) const { return _blocked.contains(code); }
    bool hasRetryTimer() const { return _retryTimer != nullptr; }
    // True while a request of the code is queued or on the wire.
    bool isInFlight(const QString &code) const { return _inFlight(code); }
    // The jitter source; uniform in [0, 1) by default.
    void setRandom(std::function<double()> random) { _random = std::move(random); }

private:
    struct Signal;
    struct Request;
    struct Batch;
    using SignalPtr = std::shared_ptr<Signal>;
    using RequestPtr = std::shared_ptr<Request>;
    using BatchPtr = std::shared_ptr<Batch>;

    void _queueSymbols(const QStringList &codes, bool bypassSubscriptions = false, bool toUnsubscribe = false);
    void _withdraw(const QStringList &codes);
    void _syncSession();
    void _resetRequests();
    void _resetRetryBookkeeping();
    void _dropStaleRetryBookkeeping();
    void _rearmRetryTimer();
    void _retryPass();
    void _markRetryable(const QStringList &codes);
    bool _batchCurrent(const Batch &batch) const;
    void _scheduleSend(const BatchPtr &batch);
    void _sendStep(const BatchPtr &batch);
    QCoro::Task<> _sendBatch(BatchPtr batch, std::vector<std::pair<QString, RequestPtr>> sent);
    void _afterReply(const Batch &batch, const std::vector<std::pair<QString, RequestPtr>> &sent,
                     const std::optional<RequestResult> &result, std::exception_ptr error);
    void _endRequest(const RequestPtr &request, bool outcome);
    bool _inFlight(const QString &code) const;
    QString _token() const;
    void _log(const QString &text, bool abnormal) const;

    EssentialSymbolDict _dict;
    HalvexClientAPI *_api;
    std::map<QString, _L1RetryState> _retryStates;
    QSet<QString> _blocked;
    std::map<QString, RequestPtr> _requests;
    std::function<double()> _random;
    int _generation = 0;
    std::optional<QString> _sessionToken;
    std::unique_ptr<Timer> _retryTimer;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace mds
