#pragma once

#include "business/announcements/announcement_models.h"

#include <ravlen_mds/communication/http_requester.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

struct HttpReply;

// What a fetch of the current announcements gave: the list, or the reason it failed.
struct AnnouncementFetchResult
{
    std::optional<QList<J7Announcement>> announcements;
    QString error;
};

// The two back-office calls of announcements, through the terminal's HTTP client without
// error toasts. Failures come back as values, never as exceptions. UI thread.
class AnnouncementApi final
{
public:
    AnnouncementApi() = delete;

    static QCoro::Task<AnnouncementFetchResult> fetchCurrent(QString host);
    // None when the back office took the event; else the reason.
    static QCoro::Task<std::optional<QString>> recordEvent(J7AnnouncementEvent event, J7AnnouncementSession session,
                                                          std::shared_ptr<mds::CancelToken> token);
    // The reply's "data" when status 200 and the body is a map with "code" 0; throws
    // AnnouncementStateError "Announcement request failed" otherwise.
    static Json _successfulData(const HttpReply &reply);
};
