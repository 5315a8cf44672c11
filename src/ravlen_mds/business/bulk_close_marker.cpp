/*
 * Reads a bulk-close message as a scope word and a ticket list, and builds the same text the other
 * way; both readers split at the first blank, so a scope passed to compose must contain none.
 */
#include "ravlen_mds/business/bulk_close_marker.h"

namespace mds {

std::optional<BulkCloseMarker> BulkCloseMarker::of(const EnclosedMsg &msg)
{
    if (msg.event != QLatin1String("BulkClose"))
        return std::nullopt;
    return BulkCloseMarker{msg};
}

QString BulkCloseMarker::scope() const
{
    const qsizetype blank = msg.message.indexOf(QLatin1Char(' '));
    return blank < 0 ? msg.message : msg.message.left(blank);
}

QStringList BulkCloseMarker::tickets() const
{
    const qsizetype blank = msg.message.indexOf(QLatin1Char(' '));
    // Without a blank, or with nothing after it, there are no tickets; "A 7||9" gives 7 and 9.
    if (blank < 0 || blank == msg.message.size() - 1)
        return {};
    return msg.message.mid(blank + 1).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

QString BulkCloseMarker::compose(const QString &scope, const QStringList &tickets)
{
    if (tickets.isEmpty())
        return scope;
    return scope + QLatin1Char(' ') + tickets.join(QLatin1Char('|'));
}

} // namespace mds
