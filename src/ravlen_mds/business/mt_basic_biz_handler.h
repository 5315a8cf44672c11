#pragma once

#include "ravlen_mds/business/basic_biz_handler.h"
#include "ravlen_mds/business/chart/chart_bar.h"
#include "ravlen_mds/business/chart/chart_request.h"
#include "ravlen_mds/business/execution_all_data.h"
#include "ravlen_mds/business/method.h"

#include <QHash>

namespace mds {

struct MtTradeRecord;

// MetaTrader 5 bridge dispatcher; mtVer is the server kind it was made for.
class MTBasicBizHandler : public BasicBizHandler
{
public:
    MTBasicBizHandler(int mtVer, AccountPools *ams, BizMsgHandler *appHandler, bool accountReady,
                      MarketDataService *mds, int quoteThrottleMs, Statistics *statistics, SymbolDict *symbolDict)
        : BasicBizHandler(ams, appHandler, accountReady, mds, quoteThrottleMs, statistics, symbolDict), _mtVer(mtVer)
    {
    }
    int mtVer() const override { return _mtVer; }

    std::optional<QString> groupKeyOf(const Symbol &symbol) const override;
    void _onWsExecRp(const Json &message) override;
    void _onReject(const Json &message, const HalvexErrInfo *error) override;
    virtual void _onTradeRecord(const Json &message);
    std::vector<SymbolPtr> _parseSymListDict(const Json &message) override;
    void _unhandledWsMsg(const QString &type, const Json &message) override;
    // The bridges' own code table: fewer codes act than on the own server, and a token error
    // is told by its description, since bridge errors carry no hint.
    void dealWithErrInfo(const HalvexErrInfo &error, const Json &context, std::optional<bool> importCert,
                         const QString &kind) override;
    // Rejects the bridge answers routinely; their error line is left out of the log.
    virtual bool _isQuietWsMsg(const Json &message) const;

protected:
    // The record of one execution or trade-record message; MT4 sorts its records differently.
    virtual std::unique_ptr<MtTradeRecord> _tradeRecordOf(const Json &message) const;
    virtual std::unique_ptr<MtTradeRecord> _singleTradeRecord(const Json &record, Method method) const;
    // MT4 reports a pending order that became a position as a new order.
    virtual void _adjustExecOrder(const MtTradeRecord &record, ExecutionAllData &all) const;
    const SymbolDict &symDict() const;
    qint64 offsetMs() const { return qint64(serverInfo.offsetMinutes) * 60000; }
    void _sendChartEndMark(const ChartRequest &request);

private:
    int _mtVer;
};

// MetaTrader 4 bridge dispatcher.
class Mt4BasicBizHandler final : public MTBasicBizHandler
{
public:
    Mt4BasicBizHandler(AccountPools *ams, BizMsgHandler *appHandler, bool accountReady, MarketDataService *mds,
                       int quoteThrottleMs, Statistics *statistics, SymbolDict *symbolDict)
        : MTBasicBizHandler(4, ams, appHandler, accountReady, mds, quoteThrottleMs, statistics, symbolDict)
    {
    }

    void _onMt4ChartHisData(const Json &message);
    // The bridge sends high, low and close as point offsets from the open, and server-local seconds.
    static ChartBar _decodeMt4Bar(const Json &bar, qint64 offsetMs, double scale);
    std::vector<SymbolPtr> _parseSymListDict(const Json &message) override;
    void _unhandledWsMsg(const QString &type, const Json &message) override;
    // The bridge refuses the heartbeat and the echo as unsupported: every 30 s otherwise.
    bool _isQuietWsMsg(const Json &message) const override;

    // The day's statistics of one symbol, from the bids this dispatcher saw; the day counts
    // whole days since 1970-01-01 in the bridge's quote time.
    struct _Mt4DayStat
    {
        qint64 day = 0;
        double open = 0;
        double high = 0;
        double low = 0;
        double close = 0;
    };
    // By symbol code; one entry per quoted symbol for the life of the dispatcher.
    QHash<QString, _Mt4DayStat> mt4DayStats;
    // The bridge's quotes carry no day block: it is counted from the bids, per symbol and day,
    // and taken as the quote's day values.
    std::optional<QuoteDay> _quoteDay(const Json &message) override;

protected:
    std::unique_ptr<MtTradeRecord> _tradeRecordOf(const Json &message) const override;
    std::unique_ptr<MtTradeRecord> _singleTradeRecord(const Json &record, Method method) const override;
    void _adjustExecOrder(const MtTradeRecord &record, ExecutionAllData &all) const override;
};

} // namespace mds
