#include "support/http_barrier.h"

#include "support/spin.h"

#include <algorithm>

#include <QChildEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace testsupport {

HttpReplies::HttpReplies()
{
    // A reply is made as a child of its manager: the child event reaches the application's
    // filters before the request leaves.
    QCoreApplication::instance()->installEventFilter(this);
}

HttpReplies::~HttpReplies()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool HttpReplies::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded && qobject_cast<QNetworkAccessManager *>(watched))
        _replies.emplace_back(static_cast<QChildEvent *>(event)->child());
    return false;
}

bool HttpReplies::allFinished() const
{
    for (const QPointer<QObject> &child : _replies) {
        // Other children of a manager (its cookie jar, its cache) are no replies.
        const auto *reply = qobject_cast<const QNetworkReply *>(child.data());
        if (reply && !reply->isFinished())
            return false;
    }
    return true;
}

bool HttpReplies::settle(int limitMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    drainEvents();  // what the test just did may ask from the event loop
    // An answer's handling may ask again: that request is waited for too.
    while (spinUntil([this] { return allFinished(); }, int(std::max<qint64>(0, limitMs - elapsed.elapsed())))) {
        drainEvents();
        if (allFinished())
            return true;
    }
    return false;
}

} // namespace testsupport
