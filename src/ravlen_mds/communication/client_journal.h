#pragma once

#include "ravlen_mds/util/json.h"
#include "ravlen_mds/zelk/quote_record.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mds {

enum class JournalKind { connected, loggedIn, sent, received, failed, reconnecting, closed, note };

const char *kindName(JournalKind kind);

// One journalled message or connection event; a value, cheap to copy (implicitly shared texts).
struct JournalEntry
{
    qint64 seq = 0;
    qint64 timeMs = 0;  // Clock time, milliseconds since 1970
    JournalKind kind = JournalKind::note;
    QString type;
    qint64 bytes = 0;
    qint64 counter = 0;
    QString detail;
    qint64 jsonBytes = 0;
    QString hex;
    QString json;
    bool raw = false;

    QString kindName() const { return QString::fromLatin1(mds::kindName(kind)); }
    QString asLine() const;
    Json toMap() const;
    bool hasPayload() const { return !hex.isEmpty() || !json.isEmpty(); }
};

// The in-memory record of the conversation with the trading server: counters, round trips
// and the newest entries, payloads masked before they are kept. Written by the connection,
// read by the diagnostics page; UI thread only. Nothing is written to disk.
class ClientJournal final
{
public:
    static constexpr int kMaxEntries = 3000;
    static constexpr int kMaxPayloads = 500;
    static constexpr int kMaxJsonChars = 8000;
    static constexpr int kMaxHexBytes = 2048;

    struct Message {
        bool inbound = false;
        QString type;
        qint64 bytes = 0;
        qint64 counter = 0;
        QByteArray wire;
        QString json;
        // The decoded message instead of its text, which is written only when the journal is
        // read: the journal holds the message until then, or until its payload is dropped.
        // Ignored when json is given.
        std::shared_ptr<const Json> decoded;
        // A quote read without a JSON object, kept the same way; used when neither of the above is.
        const zelk::QuoteRecord *quote = nullptr;
        bool raw = false;
    };

    static ClientJournal &instance();

    void message(const Message &m);
    // The same as message() for the two messages of each quote of a binary session, without a
    // Message built and dropped around them: a typed quote received ("Q", raw, its frame's size),
    // and a frame sent with its text (raw, its size). 13,611 -> 13,497 instructions a quote of the
    // quote stream at 1,000 quotes a second (callgrind, alternating runs). timeMs: the clock's time
    // the caller read for the quote, so a quote reads it once (with the
    // quote's receive time and acknowledgement, quote stream: 12,402 -> 12,259 instructions a quote at
    // 1,000 a second, callgrind, medians of three runs, the builds taking turns).
    void quoteReceived(const QByteArray &wire, const zelk::QuoteRecord &quote, qint64 timeMs);
    void frameSent(const QString &type, const QByteArray &wire, const QString &json, qint64 timeMs);
    void event(JournalKind kind, const QString &detail = {});
    void sessionStarted();
    void pinged(qint64 ms);
    void clear();

    // The json text with every secret replaced by "<masked>", found by structure: password
    // keys, "Tok", the password of a compact login's "u" list, also inside the JSON text that
    // a "SignedReq" carries as "rawReq". A text that cannot be read as JSON but names a secret
    // key is withheld whole. Texts without any secret key come back unchanged at little cost.
    static QString mask(const QString &json);
    // Whether the text may hold a secret; the cheap test that lets quotes skip masking.
    static bool mayHoldSecret(const QString &json);
    static QString hexOf(const QByteArray &wire);
    // Length in characters (UTF-16 units) of the message's compact JSON text, added up from its
    // parts without writing it.
    static qint64 jsonLength(const Json &message);
    // The same for a typed quote's message; mostly from counts kept in the quote's chain.
    static qint64 jsonLength(const zelk::QuoteRecord &quote);

    // --- reading ---
    // Payloads are rendered (text, masking, cut, hex) here, on first reading, not when journalled.
    QList<JournalEntry> entries() const;
    int size() const { return int(_entries.size()); }
    QString asText() const;
    Json snapshot() const;
    qint64 avgRttMs() const;

    QString login;
    QString host;
    QString protocol;
    std::optional<Json> server;
    std::optional<qint64> connectedSinceMs;
    qint64 messagesIn = 0, messagesOut = 0;
    qint64 bytesIn = 0, bytesOut = 0;
    qint64 jsonBytesIn = 0, jsonBytesOut = 0;
    std::map<QString, qint64> inByType, outByType;
    qint64 rawMsgs = 0;
    qint64 connections = 0;
    qint64 reconnects = 0;
    qint64 decodeFailures = 0;
    qint64 pings = 0;
    qint64 lastRttMs = -1, minRttMs = -1, maxRttMs = -1;

private:
    // Payloads and small frames' bytes are kept in rings of their own beside the entries: against
    // one ring of entries each holding its payload, the quote stream benchmark spent about 1 us
    // less processor time a quote (6.2-6.7 against 7.3 us, paired runs), as a message then
    // touches 500 payload places instead of 3000, and the socket's buffers go back warm.
    // What an entry's payload is made from until it is rendered, in a ring of kMaxPayloads
    // places taken in turn: the place a new payload takes is that of the oldest payload, whose
    // entry then loses it (the cap), and a message fills a place last used kMaxPayloads
    // payloads ago instead of a whole entry kMaxEntries entries ago.
    struct Payload {
        qint64 seq = -1;  // the entry it belongs to, -1 for none
        bool pending = false;  // not rendered yet
        bool shown = false;    // rendered into its entry, which must be stripped when this place is taken
        // A small frame's bytes are copied into _wireBytes, so the socket's buffer goes back to
        // the allocator while it is warm instead of kMaxPayloads frames later; a larger frame is
        // shared.
        qint64 wireAt = -1;
        qsizetype wireLength = 0;
        QByteArray wire;
        QString text;
        std::shared_ptr<const Json> decoded;  // a decoded message, none for none
        // Copied over the previous one, whose texts' buffers are reused; hasQuote says if it counts.
        zelk::QuoteRecord quote;
        bool hasQuote = false;
    };
    struct Stored {
        JournalEntry entry;
        // The number of its payload among all taken, -1 for none; it holds the payload while
        // fewer than kMaxPayloads were taken after it, at place number % kMaxPayloads. Told from
        // the count alone, the cap strips an entry that was never read without touching it.
        qint64 payload = -1;
    };
    bool _holdsPayload(const Stored &stored) const
    {
        return stored.payload >= 0 && _payloadsTaken - stored.payload <= qint64(kMaxPayloads);
    }
    // The type each way's last message was counted under and its counter: a quote stream
    // repeats one type, whose counter is then found without walking the map. Map nodes stay
    // put on insertion; whatever clears the maps forgets these too.
    struct LastType {
        QString type;
        qint64 *count = nullptr;
    };
    static void _count(std::map<QString, qint64> &byType, LastType &last, const QString &type);
    static void _countAnotherType(std::map<QString, qint64> &byType, LastType &last, const QString &type);
    LastType _lastIn, _lastOut;

    // Frames up to this size are copied. The ring of their bytes holds the kMaxPayloads newest
    // with room to spare for the end a wrap leaves unused, so a kept payload's bytes are never
    // overwritten.
    static constexpr qsizetype kMaxCopiedWire = 256;
    // Texts and frames above this size are rendered into their entry at once, not kept.
    static constexpr qsizetype kMaxPendingSize = 64 * 1024;
    static constexpr std::size_t kWireBytes = std::size_t(kMaxPayloads + 12) * std::size_t(kMaxCopiedWire);

    // A message as message() takes it, by reference.
    struct Parts {
        bool inbound;
        const QString &type;
        qint64 bytes;
        qint64 counter;
        const QByteArray &wire;
        const QString &json;
        const std::shared_ptr<const Json> *decoded;  // none for none
        const zelk::QuoteRecord *quote;
        bool raw;
    };
    void _record(const Parts &m, qint64 timeMs);

    // A new entry at the end, numbered; an entry that leaves the journal gives its payload's place
    // back. The caller sets its type, which may still be that of the entry it replaced.
    Stored &_push();
    Stored &_pushNew();                   // _push while the journal is not full
    void _dropPayload(Stored &stored);    // an entry that leaves the journal holding its payload
    // The next payload place for the newest entry, its previous entry stripped of its payload.
    Payload &_takePayload(Stored &stored);
    void _addPayloadPlace();              // while fewer than kMaxPayloads places exist
    void _stripShown(Payload &payload);   // the texts a reading left in the entry that loses it
    static void _release(Payload &payload);
    // The i-th oldest entry.
    Stored &_at(std::size_t i) const;
    void _render(Stored &stored) const;

    // The newest entries in a ring of at most kMaxEntries, the oldest at _oldest: a message
    // reuses a place instead of allocating one.
    mutable std::vector<Stored> _entries;
    std::size_t _oldest = 0;
    mutable std::vector<Payload> _payloads;
    qint64 _payloadsTaken = 0;
    std::size_t _nextPayloadPlace = 0;  // _payloadsTaken % kMaxPayloads, kept without dividing
    std::vector<char> _wireBytes;
    std::size_t _wireEnd = 0;
    qint64 _nextSeq = 1;
    qint64 _rttSum = 0;
};

} // namespace mds
