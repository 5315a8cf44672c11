/*
 * Feeds a diagnostics page from the client journal or from a journal handed over by another
 * running instance. askTheServer and askTheRunningApp fill _sessionMap and the status text, and
 * rebuild refills the rows and event lines and then emits changed. The titles and groups are
 * computed from _sessionMap, the journal and the statistics when the page calls for them. A timer
 * started by open drives tick, so nothing refreshes by itself before open or after close. _bridged
 * decides the source: while it holds a journal, rebuild reads that instead of the local one.
 */
#include "j7_diag_view_model.h"

#include <ravlen_mds/communication/client_journal.h>
#include <ravlen_mds/communication/statistics.h>

#include <QDateTime>
#include <QPointer>

#include <cmath>

using diag::member;

namespace {

// Milliseconds since the epoch as local time. A value that is not a number gives an empty text,
// which sessionGroups then leaves out instead of showing a date in 1970.
QString localDateTime(const Json &ms)
{
    if (!ms.is_number())
        return {};
    return QDateTime::fromMSecsSinceEpoch(diag::toInt(ms)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// idleMs in whole seconds, rounded; absent reads as 0.
QString idleSeconds(const Json &session)
{
    // llround takes halves away from zero: 1499 ms reads as 1 and 1500 ms as 2.
    return QString::number(std::llround(double(diag::toInt(member(session, "idleMs"))) / 1000.0));
}

} // namespace

// nullopt means that nobody answered. The coroutine has nothing to wait for, so its caller goes on
// without returning to the event loop.
QCoro::Task<std::optional<Json>> J7DiagBridge::askRunningApp()
{
    co_return std::nullopt;
}

J7DiagViewModel::J7DiagViewModel(mds::ClientJournal &journal, std::function<mds::Statistics *()> statistics,
                                 QObject *parent)
    : QObject(parent), _journal(journal), _statistics(std::move(statistics))
{
    // The cards start open by being entered here; isCardOpen takes a name missing from the map as
    // closed.
    for (const QString &card : kCards)
        _openCards[card] = true;
}

J7DiagViewModel::~J7DiagViewModel() = default;

void J7DiagViewModel::open()
{
    // Set before the questions are asked, because askTheRunningApp drops its answer while _open is
    // false.
    _open = true;
    askTheServer();
    // Must follow askTheServer: with no message counted yet, that call leaves kNotSignedIn, and
    // the empty answer here replaces it with kNoTabAnswered.
    askTheRunningApp();  // completes at once here; a later answer is checked against _open
    // Opening again replaces the earlier timer instead of adding a second one. The callback can
    // hold a plain this because the timer belongs to this object.
    _timer = mds::Clock::instance().createTimer([this] { tick(); }, false);
    _timer->start(kRefreshMs);
    rebuild();
}

void J7DiagViewModel::close()
{
    _open = false;
    // The session map, rows and events stay as they were, so the getters still return the last
    // content after closing.
    _timer.reset();
}

// Renames the journal's keys to those the getters read, for example "protocol" to "transport" and
// "host" to "remoteIP". Both the local snapshot and a bridged answer pass through here, so a
// getter has one set of keys to know. A key the page should show must be added here as well as in
// the getter.
Json J7DiagViewModel::_fromJournalMap(const Json &snapshot)
{
    Json map = Json::object();
    const auto copy = [&](const char *to, const char *from) {
        const Json &value = member(snapshot, from);
        map[to] = value;
    };
    copy("login", "login");
    copy("transport", "protocol");
    copy("remoteIP", "host");
    // Turned into text already here, since the getters print loginTime as it stands.
    map["loginTime"] = localDateTime(member(snapshot, "connectedSince")).toStdString();
    copy("inMsgs", "messagesIn");
    copy("outMsgs", "messagesOut");
    copy("inBytes", "bytesIn");
    copy("outBytes", "bytesOut");
    copy("inJsonBytes", "jsonBytesIn");
    copy("outJsonBytes", "jsonBytesOut");
    copy("inByType", "inByType");
    copy("outByType", "outByType");
    copy("rttMs", "lastRttMs");
    copy("rawMsgs", "rawMsgs");
    copy("connections", "connections");
    copy("reconnects", "reconnects");
    copy("decodeFailures", "decodeFailures");
    // The check is required: operator[] on a const Json must not be used with a key that is
    // absent.
    if (snapshot.is_object() && snapshot.contains("server"))
        map["server"] = snapshot["server"];
    return map;
}

// Takes the session figures from the journal's snapshot. Traffic in either direction counts as
// being signed in; without it the status text says so and _sessionMap keeps what it held.
void J7DiagViewModel::askTheServer()
{
    if (_journal.messagesIn > 0 || _journal.messagesOut > 0) {
        _sessionMap = _fromJournalMap(_journal.snapshot());
        _statusText.clear();
    } else {
        _statusText = kNotSignedIn;
    }
    rebuild();
}

// Looks for a journal elsewhere when this client has counted no message of its own. With traffic
// of its own it returns at once and leaves _bridged, the status text and the rows alone.
QCoro::Task<> J7DiagViewModel::askTheRunningApp()
{
    if (_journal.messagesIn > 0 || _journal.messagesOut > 0)
        co_return;
    // Taken before the await, because the view model may be destroyed while the coroutine is
    // suspended; no member may be touched until it has been checked.
    QPointer<J7DiagViewModel> self(this);
    const std::optional<Json> answer = co_await J7DiagBridge::askRunningApp();
    if (!self || !_open)
        co_return;  // the page is gone: the answer is dropped
    // An empty answer is stored too: it ends an earlier bridge, so rebuild returns to the local
    // journal and tick stops asking.
    _bridged = answer;
    if (!answer) {
        _statusText = kNoTabAnswered;
    } else {
        _sessionMap = _fromJournalMap(*answer);
        _statusText.clear();
    }
    rebuild();
}

// Does not look at _paused, so a refresh asked for by hand also works while the page is paused.
void J7DiagViewModel::refresh()
{
    askTheServer();
    askTheRunningApp();
    rebuild();
}

// The timer keeps running during a pause and its ticks are skipped here, so resuming needs no
// restart: the next tick simply goes through.
void J7DiagViewModel::tick()
{
    if (_paused || !_open)
        return;
    // A bridged journal is a copy that does not grow by itself, so it has to be asked for again;
    // the rebuild then follows the answer.
    if (_bridged)
        askTheRunningApp();
    else
        rebuild();
}

// Refills rows and events from scratch on each call, so references into rows() or events() must
// not be kept across it. Sent and received entries become rows, and the other kinds become event
// lines, in journal order.
void J7DiagViewModel::rebuild()
{
    _rows.clear();
    _events.clear();
    if (_bridged) {
        const Json &entries = member(*_bridged, "entries");
        if (entries.is_array()) {
            _rows.reserve(entries.size());
            for (const Json &entry : entries) {
                const QString kind = diag::text(member(entry, "kind"));
                // The kind is plain text in a bridged entry. One of kind "opened" with detail
                // "second try" becomes the event line "opened second try".
                if (kind == QLatin1String("received") || kind == QLatin1String("sent"))
                    _rows.push_back(diag::Row::ofMap(entry));
                else
                    _events.append(kind + QLatin1Char(' ') + diag::text(member(entry, "detail")));
            }
        }
    } else {
        const QList<mds::JournalEntry> entries = _journal.entries();
        _rows.reserve(entries.size());
        for (const mds::JournalEntry &entry : entries) {
            if (entry.kind == mds::JournalKind::sent || entry.kind == mds::JournalKind::received)
                _rows.push_back(diag::Row::of(entry));
            else
                _events.append(entry.asLine());
        }
    }
    // Emitted before scrollToNewest, so that the page has taken in the new rows before it is told
    // to jump to their end.
    emit changed();
    if (_followNewest)
        emit scrollToNewest();
}

void J7DiagViewModel::setPaused(bool paused)
{
    if (_paused == paused)
        return;
    // Nothing is rebuilt on resuming; new entries show up with the next tick, at most kRefreshMs
    // later.
    _paused = paused;
    emit changed();
}

void J7DiagViewModel::clearJournal()
{
    _journal.clear();
    // Rebuilt at once, since otherwise the cleared rows would stay until the next tick, or for as
    // long as the page is paused.
    rebuild();
}

void J7DiagViewModel::toggleCard(const QString &name)
{
    // A name not seen before counts as closed, so its first toggle opens it.
    _openCards[name] = !isCardOpen(name);
    emit changed();
}

bool J7DiagViewModel::isCardOpen(const QString &name) const
{
    const auto it = _openCards.find(name);
    return it != _openCards.end() && it->second;
}

void J7DiagViewModel::onMessagesScrolled(int pixelsFromEnd)
{
    // At 40 pixels from the end the table still follows new messages, at 41 it stays where the
    // user scrolled. The flag takes effect at the next rebuild.
    _followNewest = pixelsFromEnd <= kFollowSlackPx;
}

QString J7DiagViewModel::title() const
{
    const QString server = diag::serverBuild(_sessionMap);
    return server.isEmpty() ? kTitle : kTitle + QStringLiteral("   \u2014   ") + server;
}

QString J7DiagViewModel::eventsTitle() const
{
    // Counts all the event lines, not the part that shownEvents returns: with 75 events the title
    // says 75 while 60 are shown.
    return QStringLiteral("Events  (") + QString::number(_events.size()) + QLatin1Char(')');
}

QString J7DiagViewModel::sessionTitle() const
{
    QString out = QStringLiteral("Session  ") + diag::text(member(_sessionMap, "login"));
    const QString remote = diag::text(member(_sessionMap, "remoteIP"));
    // Without an address the " @ " is left out too, so the title ends after the login.
    if (!remote.isEmpty())
        out += QStringLiteral(" @ ") + remote;
    return out;
}

QString J7DiagViewModel::messagesTitle() const
{
    return QStringLiteral("Messages  (newest at the bottom, ") + QString::number(_rows.size())
           + QStringLiteral(" kept)");
}

// Returns the same twelve rows in the same order whatever is known, with empty values left in
// place, unlike sessionGroups, which drops them.
std::vector<J7DiagViewModel::Item> J7DiagViewModel::onlineUser() const
{
    const Json &s = _sessionMap;
    // Guards the composed values: without a session, "client" would read " ()" and "idle s" would
    // read "0" instead of staying blank.
    const bool empty = !s.is_object() || s.empty();
    const auto t = [&](const char *key) { return diag::text(member(s, key)); };
    // Builds "count (wire bytes / JSON bytes)" for one direction. A count of zero gives an empty
    // text, so the byte figures are not shown without messages.
    const auto traffic = [&](const char *msgs, const char *wire, const char *json) {
        const qint64 count = diag::toInt(member(s, msgs));
        if (count == 0)
            return QString();
        return QString::number(count) + QStringLiteral(" (") + diag::bytes(diag::toInt(member(s, wire)))
               + QStringLiteral(" / ") + diag::bytes(diag::toInt(member(s, json))) + QLatin1Char(')');
    };
    const QString login = t("login");
    const QString protocol = t("transport");
    const qint64 raw = diag::toInt(member(s, "rawMsgs"));
    // Login and protocol fall back to the journal's own fields when the session map has none, so
    // these two can be filled before any session figures are.
    return {
        {QStringLiteral("login"), login.isEmpty() ? _journal.login : login},
        {QStringLiteral("domain"), t("domain")},
        {QStringLiteral("client"), empty ? QString() : t("device") + QStringLiteral(" (") + t("clientType") + QLatin1Char(')')},
        {QStringLiteral("protocol"), protocol.isEmpty() ? _journal.protocol : protocol},
        {QStringLiteral("address"), t("remoteIP")},
        {QStringLiteral("signed in"), t("loginTime")},
        {QStringLiteral("idle s"), empty ? QString() : idleSeconds(s)},
        {QStringLiteral("rtt ms"), diag::rtt(member(s, "rttMs"))},
        {QStringLiteral("in msgs (wire/json)"), traffic("inMsgs", "inBytes", "inJsonBytes")},
        {QStringLiteral("out msgs (wire/json)"), traffic("outMsgs", "outBytes", "outJsonBytes")},
        {QStringLiteral("ratio"), diag::ratio(diag::toInt(member(s, "outJsonBytes")), diag::toInt(member(s, "outBytes")))},
        {QStringLiteral("raw"), raw != 0 ? QString::number(raw) : QString()},
    };
}

// The detailed view of the same session map, in five groups of fixed order. A group is returned
// even if all its items were dropped, so positions in the result stay stable.
std::vector<J7DiagViewModel::Group> J7DiagViewModel::sessionGroups() const
{
    const Json &s = _sessionMap;
    const Json &caps = member(s, "capabilities");
    const Json &ping = member(s, "ping");
    const auto t = [](const Json &map, const char *key) { return diag::text(member(map, key)); };
    const auto n = [](const Json &map, const char *key) { return diag::toInt(member(map, key)); };
    // Moves over the items that have a value and drops the rest. A row that should vanish when
    // unknown must therefore be given an empty text, not a bare unit or bracket.
    const auto group = [](QString title, std::vector<Item> all) {
        Group g{std::move(title), {}};
        for (Item &item : all) {
            if (!item.value.isEmpty())
                g.items.push_back(std::move(item));
        }
        return g;
    };

    const qint64 raw = n(s, "rawMsgs");
    // With 3 raw messages, 10 in and 5 out, this reads "3 of 15" and the note is added. With none
    // it reads "0 of 15", which is not empty, so the row stays.
    QString rawText = QString::number(raw) + QStringLiteral(" of ") + QString::number(n(s, "inMsgs") + n(s, "outMsgs"));
    if (raw >= 1)
        rawText += QStringLiteral(" - sent as JSON, not as a frame");
    const QString zelkSpec = t(caps, "zelkSpec");
    // Keeps the round trip empty when there are no ping figures, so that the row is dropped
    // instead of showing a lone " ms".
    const bool pingEmpty = !ping.is_object() || ping.empty();
    const Json &paced = member(ping, "pacedByPing");

    std::vector<Group> groups;
    groups.push_back(group(QStringLiteral("Who"), {
        {QStringLiteral("login"), t(s, "login")},
        {QStringLiteral("domain"), t(s, "domain")},
        {QStringLiteral("current domain"), t(s, "currentDomain")},
        {QStringLiteral("client"), t(s, "device") + QStringLiteral(" (") + t(s, "clientType") + QLatin1Char(')')},
        {QStringLiteral("address"), t(s, "remoteIP")},
        {QStringLiteral("signed in"), t(s, "loginTime")},
        {QStringLiteral("idle"), idleSeconds(s) + QStringLiteral(" s")},
        {QStringLiteral("login category"), t(s, "loginCategory")},
        {QStringLiteral("quote level"), t(s, "qSvsLvl")},
        {QStringLiteral("view only"), diag::yesNo(member(s, "viewOnly"))},
        {QStringLiteral("user agent"), t(s, "userAgent")},
    }));
    groups.push_back(group(QStringLiteral("Traffic"), {
        {QStringLiteral("messages in"), t(s, "inMsgs")},
        {QStringLiteral("on the wire, in"), diag::bytes(n(s, "inBytes"))},
        {QStringLiteral("as JSON, in"), diag::bytes(n(s, "inJsonBytes"))},
        {QStringLiteral("ratio in"), diag::ratio(n(s, "inJsonBytes"), n(s, "inBytes"))},
        {QStringLiteral("messages out"), t(s, "outMsgs")},
        {QStringLiteral("on the wire, out"), diag::bytes(n(s, "outBytes"))},
        {QStringLiteral("as JSON, out"), diag::bytes(n(s, "outJsonBytes"))},
        {QStringLiteral("ratio out"), diag::ratio(n(s, "outJsonBytes"), n(s, "outBytes"))},
        {QStringLiteral("raw messages"), rawText},
        {QStringLiteral("received types"), diag::byType(member(s, "inByType"))},
        {QStringLiteral("sent types"), diag::byType(member(s, "outByType"))},
    }));
    // zelkSpec, where the capabilities carry one, takes the place of the plain transport name.
    groups.push_back(group(QStringLiteral("Connection"), {
        {QStringLiteral("protocol"), zelkSpec.isEmpty() ? t(s, "transport") : zelkSpec},
        {QStringLiteral("compression"), t(caps, "compressMethod")},
        {QStringLiteral("PB compression"), diag::yesNo(member(caps, "pbCompression"))},
        {QStringLiteral("chunked large messages"), diag::yesNo(member(caps, "chunkedLargeMessages"))},
        {QStringLiteral("post-compression fragmentation"), diag::yesNo(member(caps, "postCompressionFragmentation"))},
        {QStringLiteral("fragment format"), t(caps, "fragmentFormatVersion")},
        {QStringLiteral("max frame bytes"), t(caps, "maxWebSocketPayloadBytes")},
        {QStringLiteral("quote subscriptions"), t(s, "quoteSubs")},
        {QStringLiteral("chart subscriptions"), t(s, "chartBarSubs")},
        {QStringLiteral("waiting to send"), t(s, "pendingSendMsgs")},
        {QStringLiteral("write queue"), diag::bytes(n(s, "writeQueueBytes"))},
        {QStringLiteral("server"), diag::serverBuild(s)},
    }));
    // get<bool> throws on a value of another type, hence the is_boolean test first. An absent
    // pacedByPing reads as the "no" text, so that row is shown in either case.
    groups.push_back(group(QStringLiteral("Ping and pacing"), {
        {QStringLiteral("round trip"), pingEmpty ? QString() : diag::rtt(member(ping, "rttMs")) + QStringLiteral(" ms")},
        {QStringLiteral("pings waiting for a pong"), t(ping, "pendingPongs")},
        {QStringLiteral("last ping"), diag::time(member(ping, "lastPingTime"))},
        {QStringLiteral("last pong"), diag::time(member(ping, "lastPongTime"))},
        {QStringLiteral("paced by the ping"), paced.is_boolean() && paced.get<bool>()
                                                   ? QStringLiteral("yes")
                                                   : QStringLiteral("no: this session is paced by its Acks")},
    }));
    // Read straight from _journal, not from _sessionMap, so these are this client's own counters
    // at the moment of the call, even while a bridged journal is shown. A counter at zero still
    // prints "0" and keeps its row.
    groups.push_back(group(QStringLiteral("As this client counted it"), {
        {QStringLiteral("messages in"), QString::number(_journal.messagesIn)},
        {QStringLiteral("on the wire, in"), diag::bytes(_journal.bytesIn)},
        {QStringLiteral("messages out"), QString::number(_journal.messagesOut)},
        {QStringLiteral("on the wire, out"), diag::bytes(_journal.bytesOut)},
        {QStringLiteral("connections"), QString::number(_journal.connections)},
        {QStringLiteral("reconnects"), QString::number(_journal.reconnects)},
        {QStringLiteral("frames it could not handle"), QString::number(_journal.decodeFailures)},
        {QStringLiteral("raw messages"), QString::number(_journal.rawMsgs)},
    }));
    return groups;
}

J7DiagViewModel::Group J7DiagViewModel::connectionCounters() const
{
    Group group{QStringLiteral("Connection counters"), {}};
    // The provider is asked on each call and the pointer is not kept. An empty function must be
    // tested first, as calling it would throw.
    const mds::Statistics *stats = _statistics ? _statistics() : nullptr;
    // Without statistics the group has its title and no items.
    if (!stats)
        return group;
    group.items = {
        {QStringLiteral("running"), QString::number(stats->runTime()) + QStringLiteral(" s")},
        {QStringLiteral("reconnects"), QString::number(stats->reconnects)},
        {QStringLiteral("REST requests"), QString::number(stats->restRequests)},
        {QStringLiteral("REST bytes"), diag::bytes(stats->restBytes)},
        {QStringLiteral("socket messages sent"), QString::number(stats->socketSent)},
        {QStringLiteral("socket messages received"), QString::number(stats->socketReceived)},
        {QStringLiteral("socket bytes"), diag::bytes(stats->socketBytes)},
    };
    return group;
}

// The text is returned as well as handed to the clipboard callback, so the method works with
// either callback unset.
QString J7DiagViewModel::copyRow(const diag::Row &row)
{
    const QString text = row.copyText();
    if (clipboard)
        clipboard(text);
    if (notice)
        notice(kTitle, QStringLiteral("message copied"));
    return text;
}

QString J7DiagViewModel::_asText() const
{
    // The replace handler puts a substitute character where a string is not valid UTF-8; the
    // default handler would throw and the copy would fail because of one bad text.
    return _journal.asText() + QStringLiteral("# what the server says about this session\n")
           + QString::fromStdString(_sessionMap.dump(2, ' ', false, Json::error_handler_t::replace)) + QLatin1Char('\n');
}

QString J7DiagViewModel::copyEverything()
{
    const QString text = _asText();
    if (clipboard)
        clipboard(text);
    if (notice)
        notice(kTitle, QStringLiteral("copied to the clipboard"));
    return text;
}
