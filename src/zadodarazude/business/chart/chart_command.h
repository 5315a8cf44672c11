#pragma once

#include <ravlen_mds/business/chart/chart_request.h>
#include <ravlen_mds/business/request_result.h>
#include <ravlen_mds/util/util.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mds {
class RavlenClientBiz;
}

struct ChartConfig;

// The one door of chart history requests to the request API: unique request ids, the ids of the
// market watch's sparkline requests, and a request equal to one already on the wire joins it
// instead of going out again. Each chart pane owns one; so does the sparkline data manager. The
// id sets and the table of requests on the wire are shared by every instance until clear() at
// sign-out. UI thread.
class ChartCommand final
{
public:
    using ReplyHandler = std::function<void(const mds::RequestResult &)>;

    // Whether the sign-in reply offered live bar updates.
    static bool supportBarUpdate();

    ChartCommand() = default;
    ~ChartCommand();
    ChartCommand(const ChartCommand &) = delete;
    ChartCommand &operator=(const ChartCommand &) = delete;

    // A view request this command sent or joined waits for its reply.
    bool viewQueryInFlight = false;

    // Microseconds since the epoch, raised past every id handed out before; with
    // marketWatchHistory the replies of the id go to the market watch.
    static qint64 getCommandReqId(bool marketWatchHistory = false);
    static bool isMarketWatchHistoryRequest(const mds::ChartRequest *request);
    // Commands can run and no view request of this command is on the wire.
    bool canExecuteCommands() const;
    // The service can take commands: a signed-in client and the network up.
    static bool serviceCanExecuteCommands();
    static bool hasInFlightForView(int days, int groupSize, const QString &sym, mds::ChartType type);
    // Sends or joins a request; onReply gets the request call's result. config.days may grow to
    // cover a fixed start time.
    mds::ChartRequest queryChart(const QString &sym, const QDateTime &endTime, ChartConfig &config, int chartIndex,
                                 const QString &from, bool loadMore, ReplyHandler onReply);
    // Whether older history than a completed reply may exist: a full reply (1000 bars) or a
    // bridge always says yes; weekly and monthly views compare the first bar with the request's
    // start (a week or 21 days of slack), the daily view with 30 days; other intervals say yes
    // while bars came.
    static bool havingMoreData(std::optional<QDateTime> start, std::optional<QDateTime> end,
                               std::optional<QDateTime> firstBarTime, const ChartConfig &config, bool loadMore,
                               int barCount);
    // Sign-out: forgets every id and every request on the wire.
    static void clear();

    static std::optional<QDateTime> _getStartTime(const QString &interval, bool loadMore);
    static int inFlightCount();

private:
    struct Key {
        QString sym;
        mds::ChartType type = mds::ChartType::na;
        int days = 0;
        std::optional<qint64> startSec;
        qint64 endSec = 0;
        int groupSize = 0;
        bool loadMore = false;
        friend bool operator==(const Key &, const Key &) = default;
    };
    struct Entry {
        Key key;
        mds::ChartRequest request;
        std::vector<ReplyHandler> callbacks;
        std::vector<ChartCommand *> owners;
    };
    struct Tables {
        QSet<qint64> commandReqIds;
        std::vector<std::shared_ptr<Entry>> inFlight;  // insertion order
    };
    static Tables &tables();
    static std::shared_ptr<Entry> _findInFlightWithinTtl(const Key &key);
    static QCoro::Task<> _send(std::shared_ptr<Entry> entry, QPointer<mds::RavlenClientBiz> client, QString frm);
    void join(Entry &entry, ReplyHandler onReply, bool loadMore);
};
