#include "ravlen_mds/communication/client_journal.h"

#include "ravlen_mds/util/clock.h"

#include <QDateTime>
#include <QLatin1StringView>

#include <cmath>

namespace mds {

namespace {

const QString kMasked = QStringLiteral("<masked>");

bool isPasswordKey(const std::string &key)
{
    return key == "password" || key == "CurPwd" || key == "NewPwd" || key == "transfer_pwd"
           || key == "idCardPassword";
}

bool isLoginMessage(const Json &object)
{
    const auto mt = object.find("MT");
    return mt != object.end() && mt->is_string() && mt->get_ref<const std::string &>() == "Login";
}

void maskTree(Json &value);

// A request text carried inside another message ("rawReq"): masked as a message of its
// own; when it cannot be read, nothing of it is kept.
void maskEmbedded(Json &text)
{
    const std::string &s = text.get_ref<const std::string &>();
    if (!ClientJournal::mayHoldSecret(QString::fromStdString(s)))
        return;
    Json inner = Json::parse(s, nullptr, false);
    if (inner.is_discarded()) {
        text = kMasked.toStdString();
        return;
    }
    maskTree(inner);
    text = inner.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void maskTree(Json &value)
{
    if (value.is_array()) {
        for (Json &item : value)
            maskTree(item);
        return;
    }
    if (!value.is_object())
        return;
    const bool login = isLoginMessage(value);
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string &key = it.key();
        Json &item = it.value();
        if (isPasswordKey(key) || key == "Tok") {
            item = kMasked.toStdString();
        } else if (key == "rawReq" && item.is_string()) {
            maskEmbedded(item);
        } else if (key == "u" && login && item.is_array()) {
            // The compact login lists login, password, client type, version.
            if (item.size() >= 2)
                item[1] = kMasked.toStdString();
        } else {
            maskTree(item);
        }
    }
}

QString timeOfDay(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

Json byTypeMap(const std::map<QString, qint64> &counts)
{
    Json out = Json::object();
    for (const auto &[type, count] : counts)
        out[type.toStdString()] = count;
    return out;
}

} // namespace

const char *kindName(JournalKind kind)
{
    switch (kind) {
    case JournalKind::connected: return "connected";
    case JournalKind::loggedIn: return "loggedIn";
    case JournalKind::sent: return "sent";
    case JournalKind::received: return "received";
    case JournalKind::failed: return "failed";
    case JournalKind::reconnecting: return "reconnecting";
    case JournalKind::closed: return "closed";
    case JournalKind::note: return "note";
    }
    return "note";
}

QString JournalEntry::asLine() const
{
    QString line = timeOfDay(timeMs);
    if (kind == JournalKind::sent || kind == JournalKind::received) {
        line += kind == JournalKind::sent ? QLatin1String(" out ") : QLatin1String(" in  ");
        line += type.isEmpty() ? QStringLiteral("?") : type;
        line += QLatin1String(" bytes=") + QString::number(bytes);
        if (counter >= 1)
            line += QLatin1String(" counter=") + QString::number(counter);
    } else {
        line += QLatin1Char(' ') + kindName();
        if (!detail.isEmpty())
            line += QLatin1Char(' ') + detail;
    }
    return line;
}

Json JournalEntry::toMap() const
{
    Json map = Json::object();
    map["seq"] = seq;
    map["time"] = timeMs;
    map["kind"] = mds::kindName(kind);
    if (!type.isEmpty())
        map["type"] = type.toStdString();
    if (bytes > 0)
        map["bytes"] = bytes;
    if (counter > 0)
        map["counter"] = counter;
    if (!detail.isEmpty())
        map["detail"] = detail.toStdString();
    if (jsonBytes > 0)
        map["jsonBytes"] = jsonBytes;
    if (!hex.isEmpty())
        map["hex"] = hex.toStdString();
    if (!json.isEmpty())
        map["json"] = json.toStdString();
    if (raw)
        map["raw"] = true;
    return map;
}

ClientJournal &ClientJournal::instance()
{
    static ClientJournal journal;
    return journal;
}

bool ClientJournal::mayHoldSecret(const QString &json)
{
    // Every secret key, also escaped inside an embedded request text, contains one of
    // these; a quote contains none of them.
    static const QLatin1StringView markers[] = {QLatin1StringView("assword"), QLatin1StringView("Pwd"),
                                                QLatin1StringView("_pwd"), QLatin1StringView("Tok"),
                                                QLatin1StringView("Login"), QLatin1StringView("rawReq")};
    for (const QLatin1StringView &marker : markers) {
        if (json.contains(marker))
            return true;
    }
    return false;
}

QString ClientJournal::mask(const QString &json)
{
    if (json.isEmpty() || !mayHoldSecret(json))
        return json;
    Json tree = Json::parse(json.toStdString(), nullptr, false);
    if (tree.is_discarded())
        return QStringLiteral("<withheld: %1 characters that are not JSON and may hold a secret>").arg(json.size());
    maskTree(tree);
    return QString::fromStdString(tree.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString ClientJournal::hexOf(const QByteArray &wire)
{
    if (wire.size() <= kMaxHexBytes)
        return QString::fromLatin1(wire.toHex());
    return QString::fromLatin1(wire.left(kMaxHexBytes).toHex()) + QLatin1String("...");
}

void ClientJournal::message(const Message &m)
{
    const QString &key = m.type.isEmpty() ? QStringLiteral("?") : m.type;
    const qint64 jsonLength = m.json.size();
    if (m.inbound) {
        ++messagesIn;
        bytesIn += m.bytes;
        jsonBytesIn += jsonLength;
        ++inByType[key];
    } else {
        ++messagesOut;
        bytesOut += m.bytes;
        jsonBytesOut += jsonLength;
        ++outByType[key];
    }
    if (m.raw)
        ++rawMsgs;

    JournalEntry entry;
    entry.timeMs = Clock::instance().nowMs();
    entry.kind = m.inbound ? JournalKind::received : JournalKind::sent;
    entry.type = m.type;
    entry.bytes = m.bytes;
    entry.counter = m.counter;
    entry.jsonBytes = jsonLength;
    entry.raw = m.raw;
    const bool secret = m.type == QLatin1String("Login") || m.type == QLatin1String("SignedReq")
                        || (!m.json.isEmpty() && mayHoldSecret(m.json));
    if (!m.json.isEmpty()) {
        // Masked whole before it is cut, so a cut cannot leave half a secret in the clear.
        QString stored = secret ? mask(m.json) : m.json;
        if (stored.size() > kMaxJsonChars)
            stored = stored.left(kMaxJsonChars) + QLatin1String("...");
        entry.json = std::move(stored);
    }
    // A frame that may carry credentials keeps no bytes: its hex would hold them in the clear.
    if (!m.wire.isEmpty() && !secret)
        entry.hex = hexOf(m.wire);
    add(std::move(entry));
}

void ClientJournal::event(JournalKind kind, const QString &detail)
{
    switch (kind) {
    case JournalKind::connected:
        ++connections;
        connectedSinceMs = Clock::instance().nowMs();
        break;
    case JournalKind::reconnecting: ++reconnects; break;
    case JournalKind::failed: ++decodeFailures; break;
    case JournalKind::closed: connectedSinceMs.reset(); break;
    default: break;
    }
    JournalEntry entry;
    entry.timeMs = Clock::instance().nowMs();
    entry.kind = kind;
    entry.detail = detail;
    add(std::move(entry));
}

void ClientJournal::add(JournalEntry entry)
{
    entry.seq = _nextSeq++;
    const bool payload = entry.hasPayload();
    _entries.push_back(std::move(entry));
    if (payload)
        _payloadSeqs.push_back(_entries.back().seq);
    while (_entries.size() > std::size_t(kMaxEntries)) {
        if (!_payloadSeqs.empty() && _payloadSeqs.front() == _entries.front().seq)
            _payloadSeqs.pop_front();
        _entries.pop_front();
    }
    // Entries are kept in sequence order without gaps, so a sequence number is an index.
    while (_payloadSeqs.size() > std::size_t(kMaxPayloads)) {
        JournalEntry &old = _entries[std::size_t(_payloadSeqs.front() - _entries.front().seq)];
        old.hex.clear();
        old.json.clear();
        _payloadSeqs.pop_front();
    }
}

void ClientJournal::sessionStarted()
{
    messagesIn = messagesOut = 0;
    bytesIn = bytesOut = 0;
    jsonBytesIn = jsonBytesOut = 0;
    rawMsgs = 0;
    inByType.clear();
    outByType.clear();
}

void ClientJournal::pinged(qint64 ms)
{
    if (ms < 0)
        return;
    lastRttMs = ms;
    ++pings;
    _rttSum += ms;
    if (minRttMs == -1 || minRttMs > ms)
        minRttMs = ms;
    if (ms > maxRttMs)
        maxRttMs = ms;
}

qint64 ClientJournal::avgRttMs() const
{
    if (pings == 0)
        return -1;
    return qint64(std::llround(double(_rttSum) / double(pings)));
}

void ClientJournal::clear()
{
    _entries.clear();
    _payloadSeqs.clear();
    messagesIn = messagesOut = bytesIn = bytesOut = jsonBytesIn = jsonBytesOut = 0;
    inByType.clear();
    outByType.clear();
    rawMsgs = connections = reconnects = decodeFailures = 0;
    lastRttMs = minRttMs = maxRttMs = -1;
    pings = 0;
    _rttSum = 0;
    connectedSinceMs.reset();
}

QString ClientJournal::asText() const
{
    QString text = QStringLiteral("# client journal\n");
    text += QStringLiteral("# login=%1 host=%2 protocol=%3\n").arg(login, host, protocol);
    text += QStringLiteral("# messages in=%1 (%2 bytes) out=%3 (%4 bytes)\n")
                .arg(messagesIn).arg(bytesIn).arg(messagesOut).arg(bytesOut);
    text += QStringLiteral("# connections=%1 reconnects=%2 decodeFailures=%3\n")
                .arg(connections).arg(reconnects).arg(decodeFailures);
    for (const JournalEntry &entry : _entries)
        text += entry.asLine() + QLatin1Char('\n');
    return text;
}

Json ClientJournal::snapshot() const
{
    Json map = Json::object();
    map["login"] = login.toStdString();
    map["host"] = host.toStdString();
    map["protocol"] = protocol.toStdString();
    map["connectedSince"] = connectedSinceMs ? Json(*connectedSinceMs) : Json();
    map["messagesIn"] = messagesIn;
    map["messagesOut"] = messagesOut;
    map["bytesIn"] = bytesIn;
    map["bytesOut"] = bytesOut;
    map["connections"] = connections;
    map["reconnects"] = reconnects;
    map["decodeFailures"] = decodeFailures;
    map["rawMsgs"] = rawMsgs;
    map["jsonBytesIn"] = jsonBytesIn;
    map["jsonBytesOut"] = jsonBytesOut;
    map["inByType"] = byTypeMap(inByType);
    map["outByType"] = byTypeMap(outByType);
    map["lastRttMs"] = lastRttMs;
    map["minRttMs"] = minRttMs;
    map["maxRttMs"] = maxRttMs;
    map["avgRttMs"] = avgRttMs();
    map["pings"] = pings;
    if (server)
        map["server"] = *server;
    map["entries"] = Json::array();
    return map;
}

} // namespace mds
