#pragma once

#include <QString>
#include <QStringList>

namespace mds {
class QuoteFreshnessTracker;
}

// The stale-quote checks that trade confirmations run first: whether a symbol's quote may be
// stale (only when the edition switches the warning on) and the warning put in front of the
// confirmation text. The tracker defaults to the application's one. UI thread.
class DialogUtil final
{
public:
    DialogUtil() = delete;

    static bool _quoteFreshnessWarningEnabled(mds::QuoteFreshnessTracker &tracker);
    static bool _quoteFreshnessWarningEnabled();

    static bool requiresQuoteFreshnessConfirm(const QString &symbol, mds::QuoteFreshnessTracker &tracker);
    static bool requiresQuoteFreshnessConfirm(const QString &symbol);
    static bool requiresAnyQuoteFreshnessConfirm(const QStringList &symbols, mds::QuoteFreshnessTracker &tracker);
    static bool requiresAnyQuoteFreshnessConfirm(const QStringList &symbols);
    static QString orderContentWithQuoteFreshnessWarning(const QString &text, bool stale,
                                                         mds::QuoteFreshnessTracker &tracker);
    static QString orderContentWithQuoteFreshnessWarning(const QString &text, bool stale);
};
