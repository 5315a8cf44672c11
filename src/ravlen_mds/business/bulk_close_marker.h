#pragma once

#include "ravlen_mds/business/enclosed_msg.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace mds {

// A view of a "BulkClose" enclosed message: a scope word, a blank and the ticket numbers
// joined by "|" (the scope alone when there are none).
struct BulkCloseMarker
{
    EnclosedMsg msg;

    static std::optional<BulkCloseMarker> of(const EnclosedMsg &msg);

    QString scope() const;
    QStringList tickets() const;

    static QString compose(const QString &scope, const QStringList &tickets);
};

} // namespace mds
