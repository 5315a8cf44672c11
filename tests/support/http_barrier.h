#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

namespace testsupport {

// A barrier for a negative check over HTTP. The network managers answer on a thread of their
// own, so neither the server having answered nor a turn of the event loop shows that the
// client has taken an answer in. This follows every reply the network managers of the test's
// thread make while it lives, from the moment the request is made; once each has finished,
// its answer (or its cancellation) has been handed to whoever asked. A request that should not
// have gone out is then at the server, and a late answer that should be dropped has been.
class HttpReplies final : public QObject
{
public:
    HttpReplies();
    ~HttpReplies() override;

    // Runs the event loop until every reply made so far, and any made meanwhile, has finished,
    // then drains what their answers queued. False when one is still open after limitMs.
    bool settle(int limitMs = 5000);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool allFinished() const;

    // Taken while the reply is still being constructed: only looked at once it is built.
    std::vector<QPointer<QObject>> _replies;
};

} // namespace testsupport
