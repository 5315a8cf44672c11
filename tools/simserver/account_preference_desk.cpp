/*
 * Answers account preference requests from memory. Each request is logged first; then a body
 * scripted for its method, if one is next in the queue, goes out as it is, and otherwise GET reads
 * and PUT replaces the object kept for the account. The desk's own refusals are codes inside the
 * JSON body, and the HTTP status stays 200 except for an unexpected method. Tests queue their
 * scripts before the request arrives and read the log afterwards.
 */
#include "simserver/account_preference_desk.h"

#include "simserver/sim_server.h"

namespace simserver {

namespace {

Json reply(int code, const QString &message, Json data)
{
    return Json{{"code", code}, {"message", message.toStdString()}, {"data", std::move(data)}};
}

} // namespace

void AccountPreferenceDesk::failNext(const QByteArray &method, int code, const QString &message)
{
    script(method, Script{Json{{"code", code}, {"message", message.toStdString()}}, 0});
}

std::optional<Json> AccountPreferenceDesk::stored(const QString &account) const
{
    const auto found = _objects.find(account);
    if (found == _objects.end())
        return std::nullopt;
    return found->second;
}

std::vector<AccountPreferenceDesk::Logged> AccountPreferenceDesk::puts(const QString &account) const
{
    std::vector<Logged> found;
    for (const Logged &logged : _requests)
        if (logged.method == "PUT" && logged.account == account)
            found.push_back(logged);
    return found;
}

AccountPreferenceDesk::Answer AccountPreferenceDesk::answer(const RestRecord &record)
{
    Logged logged;
    logged.method = record.method;
    logged.path = record.path;
    if (!record.query.isEmpty())
        logged.path += QLatin1Char('?') + record.query.toString(QUrl::FullyEncoded);
    // Decoded here while the logged path keeps its encoded form, so the map key is the plain
    // account text that stored() and store() take.
    logged.account = record.query.queryItemValue(QStringLiteral("account"), QUrl::FullyDecoded);
    logged.contentType = record.header("content-type");
    logged.body = record.json;
    _requests.push_back(logged);

    Answer answer;
    // One request uses up one script even if it holds only a delay: after delayNext("GET", 200)
    // the next GET takes delayMs 200 and still falls through to the desk's own answer.
    auto &queue = _scripts[record.method];
    std::optional<Script> scripted;
    if (!queue.empty()) {
        scripted = std::move(queue.front());
        queue.pop_front();
        answer.delayMs = scripted->delayMs;
    }
    // Leaving before the account and body checks means a scripted answer also covers requests the
    // desk would refuse, and a PUT answered this way stores nothing.
    if (scripted && scripted->body) {
        answer.body = *scripted->body;
        return answer;
    }
    if (logged.account.isEmpty()) {
        answer.body = reply(400, QStringLiteral("account is required"), nullptr);
        return answer;
    }
    if (record.method == "GET") {
        answer.body = reply(0, {}, stored(logged.account).value_or(Json()));
        return answer;
    }
    if (record.method == "PUT") {
        if (!record.json.is_object()) {
            answer.body = reply(400, QStringLiteral("a preference object is required"), nullptr);
            return answer;
        }
        // The whole object is replaced, not merged: keys missing from this PUT are gone
        // afterwards.
        _objects[logged.account] = record.json;
        answer.body = Json{{"code", 0}, {"message", ""}};
        return answer;
    }
    answer.status = 405;
    answer.body = reply(405, QStringLiteral("GET or PUT expected"), nullptr);
    return answer;
}

} // namespace simserver
