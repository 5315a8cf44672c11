#include "bridge/bridge_handoffs.h"

std::optional<EnclosedMsgModel::BulkCancel> EnclosedMsgModel::bulkCancel() const
{
    if (msg.event != QLatin1String("BulkCancel"))
        return std::nullopt;
    const QString &text = msg.message;
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    BulkCancel result;
    result.scope = blank < 0 ? text : text.left(blank);
    if (blank >= 0)
        result.ids = text.mid(blank + 1).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    return result;
}

BridgeHandoffs &BridgeHandoffs::instance()
{
    static BridgeHandoffs handoffs;
    return handoffs;
}

void BridgeHandoffs::clear()
{
    executionReports.clear();
    orderRejects.clear();
    bulkCloseNotices.clear();
    bulkCancelNotices.clear();
    snapshotRequested.clear();
    snapshotArrived.clear();
    depositsWithdrawals.clear();
    messageHistoryRefresh.clear();
    enclosedMessages.clear();
    webServerChecks.clear();
    tokenDecryptor = {};
}
