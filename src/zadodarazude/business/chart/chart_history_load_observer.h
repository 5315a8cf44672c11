#pragma once

#include "bridge/business_events.h"

#include <ravlen_mds/business/chart/chart_request.h>
#include <ravlen_mds/business/request_result.h>

#include <QHash>

#include <deque>
#include <optional>

// Pairs each status reply of a chart model's view requests with the request it answers, so that
// a failed request can be told to the rest of the application with the model that asked and the
// service client it was asked on. Replies are paired by the request id they echo; a reply that
// echoes none is paired with the one request waiting, and when that cannot be trusted the
// observer stops pairing until every outstanding reply has come. Load-mores are not registered.
// One per chart model. UI thread.
class ChartHistoryLoadObserver final
{
public:
    void registerIssued(const mds::ChartRequest &request, const void *model, const void *client);
    // The failed request's record; none for a success or a reply that cannot be paired.
    std::optional<ChartHistoryRequestFailed> observeApiResponse(const mds::RequestResult &result);
    void dispose();

    int outstanding() const { return _outstanding; }
    bool desynced() const { return _desynced; }
    bool disposed() const { return _disposed; }
    qsizetype issuedIds() const { return _issued.size(); }

private:
    QHash<qint64, std::deque<ChartHistoryRequestFailed>> _issued;  // oldest first per id
    int _outstanding = 0;
    bool _desynced = false;
    bool _disposed = false;
};
