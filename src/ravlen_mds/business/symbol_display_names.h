#pragma once

#include "ravlen_mds/communication/http_requester.h"
#include "ravlen_mds/util/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mds {

class SymbolGroupDict;
struct Symbol;

// The display names of one language: symbol code to name and group name to name. Read-only once built.
struct DisplayNamePack
{
    QString language;
    QHash<QString, QString> symbolNames;
    QHash<QString, QString> groupNames;
    int skipped = 0;  // rows that were not usable

    bool empty() const { return symbolNames.isEmpty() && groupNames.isEmpty(); }
    // Rows {"kind": "symbol"|"group", "symbol" | "group_name": key, "displayname": name}; a
    // later row with the same key wins, unusable rows are counted in skipped.
    static DisplayNamePack fromRows(const QString &language, const Json &rows);
};

// Fired on businessEventBus whenever the active pack changes, so lists redraw.
struct DisplayNamesChanged
{
    QString language;
};

// The display-name packs of one signed-in account, one per language, at most one active. The
// facade of the signed-in account makes its set the application-wide current one. UI thread.
class SymbolDisplayNames final
{
public:
    SymbolDisplayNames() = default;
    ~SymbolDisplayNames();
    SymbolDisplayNames(const SymbolDisplayNames &) = delete;
    SymbolDisplayNames &operator=(const SymbolDisplayNames &) = delete;

    void putPack(DisplayNamePack pack);
    bool hasPack(const QString &language) const { return _packs.count(language) != 0; }
    // Makes the stored pack of the language active when it has names, else none; true when
    // the active pack changed.
    bool activate(const QString &language);
    // The active pack's name, else the code (or group) itself.
    QString symbolName(const QString &code) const;
    QString groupName(const QString &group) const;
    std::optional<QString> activeLanguage() const;
    void clear();
    bool empty() const { return _packs.empty(); }

    static SymbolDisplayNames *current();
    // Also routes Symbol::displayName and SymbolGroup::displayName to the current set.
    static void setCurrent(SymbolDisplayNames *names);

private:
    std::map<QString, std::shared_ptr<const DisplayNamePack>> _packs;
    // Kept by identity: a pack stored again for the active language waits for the next activate.
    std::shared_ptr<const DisplayNamePack> _active;
};

// What the loader needs from the application: its settings, sign-in state, back office and the
// signed-in account's symbols. Unset entries count as absent (language "en_US", server kind 0).
struct DisplayNameEnvironment
{
    std::function<QString()> language;        // the language code of the language setting
    std::function<int()> serverKind;          // the edition's server kind
    std::function<bool()> signInComplete;     // the sign-in flow has finished
    std::function<bool()> backOfficeReady;    // the back-office sign-in of the user succeeded
    std::function<void(const QString &id, std::function<void()> onReady)> addBackOfficeReadyListener;
    std::function<void(const QString &id)> removeBackOfficeReadyListener;
    // GET of a back-office path with query values (encoded by the client) and request options.
    std::function<QCoro::Task<HttpResponse>(QString path, std::map<QString, QString> query, Json extra,
                                            std::shared_ptr<CancelToken> cancelToken)>
        backOfficeGet;
    std::function<std::shared_ptr<Symbol>(const QString &code)> findSymbol;
    std::function<const SymbolGroupDict *()> groupDict;
    std::function<QString(const QString &key)> translate;  // the key itself when untranslated
    std::function<void(const QString &line)> debugLog;
};

// Loads the display-name pack of the user's language from the back office when it is needed;
// one per process. Every load started before a reset is dropped when it completes. UI thread.
class DisplayNameLoader final
{
public:
    using Fetch = std::function<QCoro::Task<std::optional<HttpResponse>>(QString language,
                                                                         std::shared_ptr<CancelToken> cancelToken)>;
    static constexpr const char *kListenerId = "DisplayNameLoader";
    static constexpr const char *kPath = "/v1/displaynames/list";
    static constexpr const char *kNoNamesLanguage = "en_US";

    static DisplayNameLoader &instance();

    void setEnvironment(DisplayNameEnvironment environment) { _env = std::move(environment); }
    const DisplayNameEnvironment &environment() const { return _env; }
    // Replaces the back-office request; an empty function restores it.
    void setFetch(Fetch fetch) { _fetch = std::move(fetch); }

    void onLoginDone();
    void reset();
    void _sync(std::optional<QString> failedLang = std::nullopt);

    static std::optional<DisplayNamePack> packOf(const QString &language, const std::optional<HttpResponse> &response);
    bool loadInFlight() const { return _inFlight != nullptr; }
    quint64 generation() const { return _generation; }

private:
    DisplayNameLoader() = default;
    QCoro::Task<> _load(SymbolDisplayNames *table, QString language);
    QCoro::Task<std::optional<HttpResponse>> _fetchFromBo(QString language, std::shared_ptr<CancelToken> token);
    void _log(const QString &line) const;

    DisplayNameEnvironment _env;
    Fetch _fetch;
    quint64 _generation = 0;
    std::shared_ptr<CancelToken> _inFlight;
};

// The name the screens show for a symbol code; withCode adds " (<code>)" to a name that differs.
QString displayNameOf(const std::optional<QString> &code, bool withCode = false);
// The name the screens show for a symbol group.
QString groupDisplayNameOf(const QString &group);

} // namespace mds
