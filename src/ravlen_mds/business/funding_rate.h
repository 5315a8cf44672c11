#pragma once

#include "ravlen_mds/util/json.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace mds {

// One row of a "FundingRate" message: a symbol's funding rate at one liquidity provider.
// The reader accepts any kind of value and never fails.
struct FundingRateItem
{
    QString symbol;
    QString lp;
    double rate = 0;
    std::optional<QDateTime> nextFundingTime;
    qint64 intervalMin = 0;
    double markPx = 0;
    double settledRate = 0;
    std::optional<QDateTime> settledTime;
    std::optional<QDateTime> updTime;

    static FundingRateItem fromJson(const Json &map);
    Json toJson() const;
    bool sameAs(const FundingRateItem &other) const;
    // The first funding time at or after the time, stepping by the interval.
    std::optional<QDateTime> nextFundingAfter(const QDateTime &time) const;
    // Milliseconds until the next funding, never below 0.
    std::optional<qint64> countdown(const QDateTime &now) const;
    QString toString() const;
};

// The last funding row received per symbol and liquidity provider. Owned by the dispatcher.
class FundingRateStore final
{
public:
    // Stores the new or changed rows and answers them in input order; rows without symbol are ignored.
    std::vector<FundingRateItem> update(const std::vector<FundingRateItem> &items);
    std::vector<FundingRateItem> updateFromMsg(const Json &message);
    // Newest update first; equal times by provider.
    std::vector<FundingRateItem> bySymbol(const QString &symbol) const;
    std::optional<FundingRateItem> latest(const QString &symbol) const;
    int length() const;
    bool isEmpty() const { return length() == 0; }

private:
    std::map<QString, std::map<QString, FundingRateItem>> _rows;
};

} // namespace mds
