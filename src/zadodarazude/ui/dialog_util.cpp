/*
 * Decides whether an order confirmation must mention a possibly stale quote and builds its text.
 * Each check exists with an explicit tracker and as a short form that passes the shared instance
 * to it, so the logic lives in one place. The warning switch is tested in both the checks and the
 * text builder.
 */
#include "ui/dialog_util.h"

#include "foundation/languages/message_tables.h"

#include <ravlen_mds/business/quote_freshness_tracker.h>

bool DialogUtil::_quoteFreshnessWarningEnabled(mds::QuoteFreshnessTracker &tracker)
{
    return tracker.warningEnabled();
}

bool DialogUtil::_quoteFreshnessWarningEnabled()
{
    return _quoteFreshnessWarningEnabled(mds::QuoteFreshnessTracker::instance());
}

bool DialogUtil::requiresQuoteFreshnessConfirm(const QString &symbol, mds::QuoteFreshnessTracker &tracker)
{
    // The switch comes first: when it is off the tracker is not asked about the symbol and the
    // answer is false.
    return _quoteFreshnessWarningEnabled(tracker) && tracker.isPossiblyStale(symbol);
}

bool DialogUtil::requiresQuoteFreshnessConfirm(const QString &symbol)
{
    return requiresQuoteFreshnessConfirm(symbol, mds::QuoteFreshnessTracker::instance());
}

bool DialogUtil::requiresAnyQuoteFreshnessConfirm(const QStringList &symbols, mds::QuoteFreshnessTracker &tracker)
{
    // Stops at the first symbol that needs a confirmation; an empty list needs none.
    for (const QString &symbol : symbols) {
        if (requiresQuoteFreshnessConfirm(symbol, tracker))
            return true;
    }
    return false;
}

bool DialogUtil::requiresAnyQuoteFreshnessConfirm(const QStringList &symbols)
{
    return requiresAnyQuoteFreshnessConfirm(symbols, mds::QuoteFreshnessTracker::instance());
}

QString DialogUtil::orderContentWithQuoteFreshnessWarning(const QString &text, bool stale,
                                                          mds::QuoteFreshnessTracker &tracker)
{
    // The switch is tested again because stale comes from the caller, who may not have consulted
    // it.
    if (!stale || !_quoteFreshnessWarningEnabled(tracker))
        return text;
    return translate(QStringLiteral("quote_stale_warning")) + QStringLiteral("\n\n") + text;
}

QString DialogUtil::orderContentWithQuoteFreshnessWarning(const QString &text, bool stale)
{
    return orderContentWithQuoteFreshnessWarning(text, stale, mds::QuoteFreshnessTracker::instance());
}
