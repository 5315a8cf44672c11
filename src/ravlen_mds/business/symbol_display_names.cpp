/*
 * Fetches display names per language, keeps them as packs and answers name lookups from the active
 * one. Login completion or the back-office-ready listener leads to _sync, which activates a stored
 * pack, announces a change and, if the language has no pack yet, starts a load; the load stores
 * its pack and calls _sync again to activate it. Lookups go through the process-wide current set
 * and fall back to the code or group itself. A generation counter and the in-flight token decide
 * whether a finished load still counts.
 */
#include "ravlen_mds/business/symbol_display_names.h"

#include "ravlen_mds/business/event_buses.h"
#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/business/symbol_group_dict.h"

#include <exception>

namespace mds {

namespace {

// Not owned: setCurrent stores the pointer, and the destructor of the set it points to empties it.
SymbolDisplayNames *g_current = nullptr;

QString textOf(const Json &row, const char *key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::optional<QString> activeName(bool group, const QString &key)
{
    if (!g_current)
        return std::nullopt;
    const QString name = group ? g_current->groupName(key) : g_current->symbolName(key);
    // The lookups return the key itself when there is no name, so equality means "none"; a pack
    // name identical to its code counts as none too.
    if (name == key)
        return std::nullopt;
    return name;
}

} // namespace

DisplayNamePack DisplayNamePack::fromRows(const QString &language, const Json &rows)
{
    DisplayNamePack pack;
    pack.language = language;
    if (!rows.is_array())
        return pack;
    for (const Json &row : rows) {
        if (!row.is_object()) {
            ++pack.skipped;
            continue;
        }
        const auto name = row.find("displayname");
        const QString display = name != row.end() && name->is_string() ? QString::fromStdString(name->get<std::string>())
                                                                        : QString();
        const QString kind = textOf(row, "kind");
        QHash<QString, QString> *target = nullptr;
        QString key;
        if (kind == QLatin1String("symbol")) {
            target = &pack.symbolNames;
            key = textOf(row, "symbol");
        } else if (kind == QLatin1String("group")) {
            target = &pack.groupNames;
            key = textOf(row, "group_name");
        }
        // Trimming is only for this test: a name of blanks is skipped, while " Gold" is stored
        // with its leading space.
        if (!target || key.isEmpty() || display.trimmed().isEmpty()) {
            ++pack.skipped;
            continue;
        }
        target->insert(key, display);
    }
    return pack;
}

SymbolDisplayNames::~SymbolDisplayNames()
{
    // A set destroyed after another became current must leave that newer pointer alone.
    if (g_current == this)
        g_current = nullptr;
}

void SymbolDisplayNames::putPack(DisplayNamePack pack)
{
    // Copied first, because the right side of the assignment below is evaluated before the
    // subscript and moves the pack away.
    const QString language = pack.language;
    _packs[language] = std::make_shared<const DisplayNamePack>(std::move(pack));
}

bool SymbolDisplayNames::activate(const QString &language)
{
    std::shared_ptr<const DisplayNamePack> next;
    if (const auto it = _packs.find(language); it != _packs.end() && !it->second->empty())
        next = it->second;
    // Compares pointers, not contents. A missing pack and an empty one both give null, so
    // switching between two languages without names reports no change.
    if (next == _active)
        return false;
    _active = std::move(next);
    return true;
}

QString SymbolDisplayNames::symbolName(const QString &code) const
{
    return _active ? _active->symbolNames.value(code, code) : code;
}

QString SymbolDisplayNames::groupName(const QString &group) const
{
    return _active ? _active->groupNames.value(group, group) : group;
}

std::optional<QString> SymbolDisplayNames::activeLanguage() const
{
    return _active ? std::optional<QString>(_active->language) : std::nullopt;
}

void SymbolDisplayNames::clear()
{
    _packs.clear();
    _active.reset();
}

SymbolDisplayNames *SymbolDisplayNames::current()
{
    return g_current;
}

void SymbolDisplayNames::setCurrent(SymbolDisplayNames *names)
{
    g_current = names;
    // The static initializer installs the resolver on the first call only. Its lambdas read
    // g_current at each lookup, so later calls, even with null, take effect without installing it
    // again.
    static const bool routed = [] {
        setDisplayNameResolver({[](const QString &code) { return activeName(false, code); },
                                [](const QString &key) { return activeName(true, key); }});
        return true;
    }();
    (void)routed;
}

// ------------------------------------------------------------------ loader

DisplayNameLoader &DisplayNameLoader::instance()
{
    static DisplayNameLoader loader;
    return loader;
}

void DisplayNameLoader::_log(const QString &line) const
{
    if (_env.debugLog)
        _env.debugLog(line);
}

void DisplayNameLoader::onLoginDone()
{
    if (!SymbolDisplayNames::current())
        return;
    // Registered before the direct _sync, so names load whether the back office is ready already
    // or becomes ready later.
    if (_env.addBackOfficeReadyListener)
        _env.addBackOfficeReadyListener(QString::fromLatin1(kListenerId), [this] { _sync(); });
    _sync();
}

void DisplayNameLoader::reset()
{
    // Raised, and _inFlight emptied, before cancel(), so a load that resumes because of the
    // cancellation already finds itself outdated and leaves without touching anything.
    ++_generation;
    if (const std::shared_ptr<CancelToken> token = std::exchange(_inFlight, nullptr))
        token->cancel();
    if (_env.removeBackOfficeReadyListener)
        _env.removeBackOfficeReadyListener(QString::fromLatin1(kListenerId));
}

void DisplayNameLoader::_sync(std::optional<QString> failedLang)
{
    SymbolDisplayNames *table = SymbolDisplayNames::current();
    if (!table)
        return;
    const QString language = _env.language ? _env.language() : QString::fromLatin1(kNoNamesLanguage);
    // Activation comes before every check on loading, so a stored pack takes effect, or the old
    // one is dropped, even when no request may be made.
    if (table->activate(language))
        businessEventBus().fire(DisplayNamesChanged{language});
    // An empty failedLang equals no language. One load runs at a time; when it ends, its own _sync
    // picks up a language chosen meanwhile.
    if (language == QLatin1String(kNoNamesLanguage) || language == failedLang || table->hasPack(language) || _inFlight)
        return;
    if ((_env.serverKind ? _env.serverKind() : 0) != 0)
        return;
    // Without both, the back-office-ready listener brings the loader back.
    if (!_env.signInComplete || !_env.signInComplete() || !_env.backOfficeReady || !_env.backOfficeReady())
        return;
    _load(table, language);
}

// Nullopt means failure and leaves the language open for another try. Code 4, or code 0 without an
// aliases array, gives an empty pack instead, which is stored and so stops further requests for
// that language.
std::optional<DisplayNamePack> DisplayNameLoader::packOf(const QString &language,
                                                         const std::optional<HttpResponse> &response)
{
    if (!response || response->statusCode != 200 || !response->data.is_object())
        return std::nullopt;
    const Json &body = response->data;
    const auto code = body.find("code");
    if (code == body.end() || !code->is_number_integer())
        return std::nullopt;
    if (code->get<qint64>() == 4)
        return DisplayNamePack::fromRows(language, Json::array());
    if (code->get<qint64>() != 0)
        return std::nullopt;
    Json rows = Json::array();
    if (const auto data = body.find("data"); data != body.end() && data->is_object()) {
        if (const auto aliases = data->find("aliases"); aliases != data->end() && aliases->is_array())
            rows = *aliases;
    }
    return DisplayNamePack::fromRows(language, rows);
}

// Both parameters are taken by value because the coroutine may outlive the caller's variables
// while it is suspended.
QCoro::Task<std::optional<HttpResponse>> DisplayNameLoader::_fetchFromBo(QString language,
                                                                         std::shared_ptr<CancelToken> token)
{
    if (!_env.backOfficeGet)
        co_return std::nullopt;
    std::map<QString, QString> query;
    query.emplace(QStringLiteral("lang"), language);
    Json extra = Json::object();
    extra["skipErrorToast"] = true;
    const HttpResponse response = co_await _env.backOfficeGet(QString::fromLatin1(kPath), std::move(query),
                                                              std::move(extra), token);
    co_return std::optional<HttpResponse>(response);
}

QCoro::Task<> DisplayNameLoader::_load(SymbolDisplayNames *table, QString language)
{
    const quint64 generation = _generation;
    auto token = std::make_shared<CancelToken>();
    _inFlight = token;
    std::optional<HttpResponse> response;
    try {
        if (_fetch)
            response = co_await _fetch(language, token);
        else
            response = co_await _fetchFromBo(language, token);
    } catch (const std::exception &) {
        // An exception is treated like a missing response, so it takes the same failure path
        // below.
        response.reset();
    }
    // After a reset _inFlight may already hold a newer load's token, so an outdated load must
    // return before clearing it.
    if (generation != _generation || _inFlight != token)
        co_return;
    // Cleared before either _sync below, which starts no load while a token is set.
    _inFlight.reset();
    // Only compared, never used: the table may be gone.
    if (SymbolDisplayNames::current() != table)
        co_return;
    const std::optional<DisplayNamePack> pack = packOf(language, response);
    if (!pack) {
        _log(QStringLiteral("Display names for %1 unavailable (status %2); codes shown until the next trigger.")
                 .arg(language, response ? QString::number(response->statusCode) : QStringLiteral("null")));
        // Passing the failed language prevents an endless retry. If "de" failed but the setting is
        // now "fr", this call still loads "fr"; "de" is tried again at a later _sync without the
        // argument.
        _sync(language);
        co_return;
    }
    if (pack->skipped > 0)
        _log(QStringLiteral("Display names for %1: %2 malformed row(s) skipped.").arg(language, QString::number(pack->skipped)));
    table->putPack(*pack);
    // putPack alone changes nothing on screen; this call activates the pack and fires the event,
    // provided its language is still the chosen one.
    _sync();
}

// ------------------------------------------------------------------ lookups

QString displayNameOf(const std::optional<QString> &code, bool withCode)
{
    if (!code)
        return {};
    if (code->isEmpty())
        return *code;
    const SymbolDisplayNames *table = SymbolDisplayNames::current();
    // Leaves early when the pack has no differing name, which spares the symbol search.
    if (!table || table->symbolName(*code) == *code)
        return *code;
    const DisplayNameEnvironment &env = DisplayNameLoader::instance().environment();
    const std::shared_ptr<Symbol> symbol = env.findSymbol ? env.findSymbol(*code) : nullptr;
    // A code named in the pack but unknown to findSymbol is still shown as the code.
    const QString name = symbol ? symbol->displayName() : *code;
    // With the name "Euro" for EURUSD this gives "Euro (EURUSD)". The two-argument arg() fills
    // both places in one pass, so a "%2" inside a name stays as text.
    if (withCode && name != *code)
        return QStringLiteral("%1 (%2)").arg(name, *code);
    return name;
}

QString groupDisplayNameOf(const QString &group)
{
    const DisplayNameEnvironment &env = DisplayNameLoader::instance().environment();
    // Favorites is named by the translation, not by a pack; getting the key back means
    // untranslated, and the group name stays.
    if (group == QLatin1String("Favorites")) {
        const QString key = QStringLiteral("symbol_group_favorites");
        const QString translated = env.translate ? env.translate(key) : key;
        return translated == key ? group : translated;
    }
    const SymbolDisplayNames *table = SymbolDisplayNames::current();
    const SymbolGroupDict *dict = env.groupDict ? env.groupDict() : nullptr;
    if (!table || !dict)
        return group;
    // With no groups listed, the pack is asked directly; otherwise a group the dictionary does not
    // know keeps its own name.
    if (dict->isEmpty())
        return table->groupName(group);
    const SymbolGroup *found = dict->groupOf(group);
    return found ? found->displayName() : group;
}

} // namespace mds
