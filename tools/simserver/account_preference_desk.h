#pragma once

#include "ravlen_mds/util/json.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace simserver {

struct RestRecord;

// The back office's account preferences: GET and PUT "/v1/users/accountPreference" keep one
// preference object per account (named by the query's "account"), stored as it came, keys
// the terminal does not know included; an account that stored nothing reads "data" null.
// Tests script the next answers of either method and read the log of the requests.
// Test tooling and the demo; UI thread.
class AccountPreferenceDesk final
{
public:
    static constexpr const char *kPath = "/v1/users/accountPreference";

    // One request as the desk received it.
    struct Logged {
        QByteArray method;
        QString path;  // with the query
        QString account;
        QByteArray contentType;
        Json body;  // null when the request had none or it was not JSON
    };

    // One scripted answer: the whole body to send in place of the desk's own (a non-zero code,
    // a body that is not an object, "data" null...), none to answer as the desk would; the
    // answer is held back for delayMs. A scripted body leaves the stored object alone.
    struct Script {
        std::optional<Json> body;
        int delayMs = 0;
    };

    // The answer to a request of the path: the HTTP status, the body and the delay in ms.
    struct Answer {
        int status = 200;
        Json body;
        int delayMs = 0;
    };
    Answer answer(const RestRecord &record);

    // The next answers to method ("GET" or "PUT"), in order.
    void script(const QByteArray &method, Script next) { _scripts[method].push_back(std::move(next)); }
    void failNext(const QByteArray &method, int code, const QString &message);
    void delayNext(const QByteArray &method, int delayMs) { script(method, Script{std::nullopt, delayMs}); }

    // The stored object of an account; none when it stored nothing.
    std::optional<Json> stored(const QString &account) const;
    void store(const QString &account, Json object) { _objects[account] = std::move(object); }
    void forget(const QString &account) { _objects.erase(account); }

    const std::vector<Logged> &requests() const { return _requests; }
    // The PUTs for one account, in order.
    std::vector<Logged> puts(const QString &account) const;
    void clearLog() { _requests.clear(); }

private:
    std::map<QString, Json> _objects;
    std::map<QByteArray, std::deque<Script>> _scripts;
    std::vector<Logged> _requests;
};

} // namespace simserver
