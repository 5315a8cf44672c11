#pragma once

#include "foundation/utils/context_slot.h"

#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// What the back-office client needs of the screen areas above it: the sign-in that renews the
// back-office token (signed with the user's certificate where one is kept) and the
// announcements' own normalisation of a host, against which event posts are checked. The
// composition root fills it; while nothing is composed the client signs in plainly and compares
// hosts trimmed and lower-cased. UI thread.
class BackOfficeServices : public ContextSlot<BackOfficeServices>
{
public:
    virtual ~BackOfficeServices() = default;

    // The reply's data map: {"token": ...} on success, empty otherwise.
    virtual QCoro::Task<Json> signIn(QString login, QString host, QString password) = 0;
    // None when the host cannot be normalised.
    virtual std::optional<QString> normalizeAnnouncementHost(const QString &host) const = 0;
};
