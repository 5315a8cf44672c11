#pragma once

#include "business/diagnostics/diag_format.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mds {
class ClientJournal;
struct Statistics;
} // namespace mds

// Asks another running instance of the terminal for its journal; none can answer here.
class J7DiagBridge final
{
public:
    J7DiagBridge() = delete;
    static QCoro::Task<std::optional<Json>> askRunningApp();
};

// The state and texts of the hidden diagnostics page: the session figures, the connection
// events and the journaled messages, refreshed every 2 seconds unless paused. Reads the client
// journal; changes nothing but the journal (Clear). No widgets; UI thread.
class J7DiagViewModel final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kRefreshMs = 2000;
    static constexpr int kMaxRows = 400;
    static constexpr int kMaxEvents = 60;
    static constexpr int kFollowSlackPx = 40;
    static inline const QString kTitle = QStringLiteral("Ravlen 7 diagnostics");
    static inline const QString kAsking = QStringLiteral("asking the server...");
    static inline const QString kNotSignedIn =
        QStringLiteral("not signed in: open this page from the app, after signing in");
    static inline const QString kNoTabAnswered =
        QStringLiteral("no signed-in Ravlen 7 tab answered; open this page from the tab you signed in on");
    static inline const QStringList kCards = {QStringLiteral("Online user"), QStringLiteral("Events"),
                                              QStringLiteral("Session"), QStringLiteral("Messages")};

    struct Item {
        QString label;
        QString value;
    };
    struct Group {
        QString title;
        std::vector<Item> items;  // only those with a value
    };

    // journal and statistics are read on each rebuild; statistics may be null.
    J7DiagViewModel(mds::ClientJournal &journal, std::function<mds::Statistics *()> statistics,
                    QObject *parent = nullptr);
    ~J7DiagViewModel() override;

    // Asks the server and the running app, then starts the 2-second timer.
    void open();
    // Stops the timer; a bridge answer after this is dropped.
    void close();

    void askTheServer();
    QCoro::Task<> askTheRunningApp();
    void refresh();
    void tick();
    void rebuild();
    void setPaused(bool paused);
    void togglePaused() { setPaused(!_paused); }
    void clearJournal();
    void toggleCard(const QString &name);
    bool isCardOpen(const QString &name) const;
    // The message table's scroll offset from its end, in pixels.
    void onMessagesScrolled(int pixelsFromEnd);

    static Json _fromJournalMap(const Json &snapshot);

    // --- what the page shows ---
    const Json &sessionMap() const { return _sessionMap; }
    const QString &statusText() const { return _statusText; }
    bool paused() const { return _paused; }
    bool followNewest() const { return _followNewest; }
    bool isOpen() const { return _open; }
    const std::optional<Json> &bridgedJournal() const { return _bridged; }
    // Every row of the journal, oldest first; the table shows the newest kMaxRows.
    const std::vector<diag::Row> &rows() const { return _rows; }
    const QStringList &events() const { return _events; }
    QStringList shownEvents() const { return _events.mid(0, kMaxEvents); }

    QString title() const;
    QString eventsTitle() const;
    QString sessionTitle() const;
    QString messagesTitle() const;
    std::vector<Item> onlineUser() const;
    std::vector<Group> sessionGroups() const;
    // The connection counters of the service (reconnects, REST and socket traffic), when kept.
    Group connectionCounters() const;

    QString copyRow(const diag::Row &row);
    QString copyEverything();
    QString _asText() const;

    // Where copies and notices go; the clipboard and the window's overlay unless replaced.
    std::function<void(const QString &)> clipboard;
    std::function<void(const QString &title, const QString &message)> notice;

signals:
    // The page's content changed; the page re-reads everything.
    void changed();
    // A jump of the message table to its end is due after this frame.
    void scrollToNewest();

private:
    mds::ClientJournal &_journal;
    std::function<mds::Statistics *()> _statistics;
    Json _sessionMap = Json::object();
    QString _statusText = kAsking;
    bool _paused = false;
    bool _followNewest = true;
    bool _open = false;
    std::optional<Json> _bridged;
    std::map<QString, bool> _openCards;
    std::vector<diag::Row> _rows;
    QStringList _events;
    std::unique_ptr<mds::Timer> _timer;
};
