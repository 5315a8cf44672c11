/*
 * Parses the text of an enclosed bulk-cancel message by splitting it at the first blank.
 */
#include "bridge/bridge_handoffs.h"

std::optional<EnclosedMsgModel::BulkCancel> EnclosedMsgModel::bulkCancel() const
{
    if (msg.event != QLatin1String("BulkCancel"))
        return std::nullopt;
    const QString &text = msg.message;
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    BulkCancel result;
    // Without a blank the whole text is the scope and ids stays empty. "ALL 7||9" gives scope
    // "ALL" and ids 7 and 9.
    result.scope = blank < 0 ? text : text.left(blank);
    if (blank >= 0)
        result.ids = text.mid(blank + 1).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    return result;
}
