#include "support/http_barrier.h"

#include "support/spin.h"

#include <algorithm>

#include <QChildEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cstdio>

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
    // A failure seen only on another machine: which request stayed open says whose it was.
    for (const QPointer<QObject> &child : _replies) {
        const auto *reply = qobject_cast<const QNetworkReply *>(child.data());
        if (reply && !reply->isFinished())
            std::fprintf(stderr, "still open after %d ms: %s %s (status %d, %lld bytes waiting, error %d, running %d)\n", limitMs,
                         reply->operation() == QNetworkAccessManager::PostOperation ? "POST" : "GET",
                         qPrintable(reply->url().toString()),
                         reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                         (long long)reply->bytesAvailable(), int(reply->error()), int(reply->isRunning()));
    }
    return false;
}

} // namespace testsupport
