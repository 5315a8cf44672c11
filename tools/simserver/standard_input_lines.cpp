/*
 * Shares the process's standard input among several followers. The first registration creates a
 * single reader and its notifier, which gathers bytes into a buffer, cuts them at newlines and
 * hands each trimmed line to the followers whose context still exists.
 */
#include "simserver/standard_input_lines.h"

#include <QPointer>
#include <QSocketNotifier>

#include <unistd.h>

#include <vector>

namespace simserver {

namespace {

struct Follower {
    QPointer<QObject> context;
    std::function<void(const QByteArray &)> onLine;
};

class StandardInputReader
{
public:
    static StandardInputReader &instance()
    {
        static StandardInputReader reader;
        return reader;
    }

    void add(QObject *context, std::function<void(const QByteArray &)> onLine)
    {
        _followers.push_back({context, std::move(onLine)});
        // Later followers share the first one's notifier.
        if (_notifier)
            return;
        _notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(_notifier, &QSocketNotifier::activated, _notifier, [this] { read(); });
    }

private:
    void read()
    {
        char buffer[256];
        // Takes at most 256 bytes per activation; the notifier fires again while more is waiting.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            _notifier->setEnabled(false);  // the parent closed the pipe: nothing more will come
            return;
        }
        // A line may arrive in pieces: "qu" stays pending until "it\n" completes it as "quit".
        _pending.append(buffer, qsizetype(n));
        qsizetype end = 0;
        while ((end = _pending.indexOf('\n')) >= 0) {
            const QByteArray line = _pending.left(end).trimmed();
            _pending.remove(0, end + 1);
            std::erase_if(_followers, [](const Follower &f) { return !f.context; });
            // Iterates over a copy, since a callback may register another follower and reallocate
            // the vector.
            const std::vector<Follower> followers = _followers;
            for (const Follower &follower : followers)
                if (follower.context && follower.onLine)
                    follower.onLine(line);
        }
    }

    QSocketNotifier *_notifier = nullptr;  // lives with the process
    QByteArray _pending;
    std::vector<Follower> _followers;
};

} // namespace

void followStandardInputLines(QObject *context, std::function<void(const QByteArray &line)> onLine)
{
    StandardInputReader::instance().add(context, std::move(onLine));
}

} // namespace simserver
