// Saved sign-ins, host names and the saved access point (SignInViewModel).
#include "business/sign/modules/sign_in_view_model.h"

#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "business/settings/about_view_model.h"
#include "bridge/business_events.h"
#include "foundation/storage/host_meta_store.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/util/outside_json.h>

#include <QPointer>

#include <algorithm>

namespace {

const QString kHostNamesKey = QStringLiteral("LOGIN_HOST_NAMES");
// The event name fired by _accessPointBadResponse; listeners must use the same text.
const QString kToLoginOnLoginPage = QStringLiteral("kToLoginOnLoginPage");

// Unlike textOf in the login reply code, this does not throw on a wrong type: a number simply
// counts as unset.
std::optional<QString> optText(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// An unset value becomes JSON null, which optText reads back as unset, while an empty string stays
// an empty string.
Json write(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json();
}

} // namespace

// ---------------------------------------------------------------- records

Qt::Alignment DirectionalMessage::textAlignStart() const
{
    // Only a left-to-right message inside a right-to-left app takes this branch.
    if (isLtr() && AppConfigs::instance().textDirection == DirectionMode::dRTL)
        return Qt::AlignRight;
    return Qt::AlignLeading;
}

// All eight keys are written, unset ones as null, so fromJson restores the same record. A new
// field has to be added to both methods.
Json SignInSaveModel::toJson() const
{
    return Json{{"username", username.toStdString()},
                {"password", write(password)},
                {"host", host.toStdString()},
                {"logo_light", write(logoLight)},
                {"logo_dark", write(logoDark)},
                {"needCert", needCert ? Json(*needCert) : Json()},
                {"idCard", write(idCard)},
                {"idCardPassword", write(idCardPassword)}};
}

// Each field is read on its own: one damaged value leaves that field unset or empty without losing
// the rest. A non-object gives a default record.
SignInSaveModel SignInSaveModel::fromJson(const Json &json)
{
    SignInSaveModel model;
    if (!json.is_object())
        return model;
    model.username = optText(json, "username").value_or(QString());
    model.password = optText(json, "password");
    model.host = optText(json, "host").value_or(QString());
    model.logoLight = optText(json, "logo_light");
    model.logoDark = optText(json, "logo_dark");
    if (const auto it = json.find("needCert"); it != json.end() && it->is_boolean())
        model.needCert = it->get<bool>();
    model.idCard = optText(json, "idCard");
    model.idCardPassword = optText(json, "idCardPassword");
    return model;
}

QString SignInSaveModel::encodeToJson() const
{
    return QString::fromStdString(toJson().dump());
}

// There is no fallback to the other theme: with only a light logo saved, dark mode gets an empty
// string.
QString SignInSaveModel::logo() const
{
    return (LocalSettings::instance().isDarkMode() ? logoDark : logoLight).value_or(QString());
}

// Empty when the text does not parse or is not an object. An object without known keys still gives
// a record, with an empty user name.
std::optional<SignInSaveModel> signInSaveModelFromJson(const QString &text)
{
    const Json json = mds::parseOutsideJson(text.toStdString(), "a saved sign-in");
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return SignInSaveModel::fromJson(json);
}

// ---------------------------------------------------------------- saved sign-ins

void SignInViewModel::reloadSavedUsers()
{
    // Cleared before the early return, so that nothing in storage means an empty list and not the
    // previous one.
    savedUsers.clear();
    const std::optional<QStringList> stored = Session::instance().getUsersLoginInfo();
    if (!stored)
        return;
    for (const QString &text : *stored) {
        // An unreadable record is skipped here, and the next saveToAutofillUsers then drops it
        // from storage, as that writes back only this list.
        if (const auto model = signInSaveModelFromJson(text))
            savedUsers << *model;
    }
}

// Reloads the list, takes out the matching entry, puts a new one in front when saving, and stores
// the result. With remembering off, a plain save therefore only deletes the old entry. The input
// text matters only for a removal.
QCoro::Task<> SignInViewModel::saveToAutofillUsers(QString account, QString password, QString host, QString input,
                                                   bool remove)
{
    reloadSavedUsers();
    for (qsizetype i = savedUsers.size() - 1; i >= 0; --i) {
        const SignInSaveModel &entry = savedUsers[i];
        // Saving needs the exact host, while removal ignores case: saving under "demo" leaves an
        // entry for "Demo" in place, but removing "demo" can take it out.
        const bool sameHost =
            entry.host == host || (remove && entry.host.compare(host, Qt::CaseInsensitive) == 0);
        if (entry.username == account && sameHost) {
            // Ends the life of the entry reference, so the loop must stop here; at most one record
            // goes per call.
            savedUsers.removeAt(i);
            break;
        }
    }
    if (remove) {
        updateAutofillUsers(input);
    } else if (rememberPassword()) {
        SignInSaveModel entry;
        entry.username = account;
        entry.password = password;
        entry.host = host;
        std::optional<AboutNewEntity> wl;
        try {
            // The white-label data of the latest login comes first, and the record stored for the
            // host is used only without it.
            wl = wlInfo ? std::optional(AboutNewEntity::fromJson(*wlInfo))
                        : AboutNewEntity::fromJsonStr(HostMetaStore::loadWLInfo(host));
        } catch (const std::exception &) {
            wl.reset();  // no logos from a damaged record
        }
        if (wl) {
            entry.logoDark = wl->logoOf(QStringLiteral("dark"));
            entry.logoLight = wl->logoOf(QStringLiteral("light"));
        }
        // Each theme is filled separately from the one cached logo, so a dark logo that was found
        // stays even if the light one is missing.
        if (!entry.logoDark || !entry.logoLight) {
            const Json cached =
                mds::parseOutsideJson(SpUtils::instance().getString(AboutViewModel::getKey()).toStdString(), "the stored about data");
            const std::optional<QString> logo = cached.is_object() ? optText(cached, "logo") : std::nullopt;
            if (!entry.logoDark)
                entry.logoDark = logo;
            if (!entry.logoLight)
                entry.logoLight = logo;
        }
        entry.idCard = QString();
        entry.idCardPassword = QString();
        // The newest goes first, so _savedUser prefers it among entries that match equally well.
        savedUsers.prepend(entry);
    }
    // The whole list is written back, including the entries of other accounts and hosts.
    QStringList texts;
    for (const SignInSaveModel &entry : std::as_const(savedUsers))
        texts << entry.encodeToJson();
    QPointer<SignInViewModel> self(this);
    co_await Session::instance().saveUsesLoginInfo(texts);
}

// Rebuilds the suggestions from savedUsers for the typed text. Empty input or remembering turned
// off leaves the list cleared.
void SignInViewModel::updateAutofillUsers(const QString &input)
{
    bool changedAny = false;
    if (!userAutofillEntries().isEmpty()) {
        userAutofillEntries.edit().clear();
        changedAny = true;
    }
    if (!savedUsers.isEmpty() && !input.isEmpty() && rememberPassword()) {
        const QString host = loginHost();
        for (const SignInSaveModel &entry : std::as_const(savedUsers)) {
            // A suggestion must contain the input but not equal it, and belong to the current
            // login host: typing "12" offers "1234" but not "12".
            if (entry.username.contains(input, Qt::CaseInsensitive)
                && entry.username.compare(input, Qt::CaseInsensitive) != 0
                && entry.host.compare(host, Qt::CaseInsensitive) == 0) {
                userAutofillEntries.edit() << entry;
                changedAny = true;
            }
        }
    }
    // One notification covers both clearing and refilling; a list that was and stays empty causes
    // none.
    if (changedAny) {
        userAutofillEntries.notify();
        notify();
    }
}

// Two passes, so an entry for the current host wins even if it stands later in the list. With
// account 100 saved for A and then B, login host B gets the second entry and login host C the
// first. The user name must match exactly.
std::optional<SignInSaveModel> SignInViewModel::_savedUser(const QString &account) const
{
    const QString host = loginHost();
    for (const SignInSaveModel &entry : savedUsers) {
        if (entry.username == account && entry.host.compare(host, Qt::CaseInsensitive) == 0)
            return entry;
    }
    for (const SignInSaveModel &entry : savedUsers) {
        if (entry.username == account)
            return entry;
    }
    return std::nullopt;
}

// Empty both when no entry exists and when the entry has no password.
std::optional<QString> SignInViewModel::getPwdBy(const QString &account) const
{
    const auto entry = _savedUser(account);
    return entry ? entry->password : std::nullopt;
}

// ---------------------------------------------------------------- host names

QCoro::Task<> SignInViewModel::saveToAutofillHostnames(QString host, QString input, bool remove)
{
    // Removing first turns a repeated save into a move to the front: saving c into a, b, c gives
    // c, a, b.
    hostNames.removeAll(host);
    if (remove)
        updateAutofillHostnames(input);
    else
        hostNames.prepend(host);
    co_await SpUtils::instance().setListString(kHostNamesKey, hostNames);
}

// Presets come first and are not filtered by the input; saved names follow if they match it.
void SignInViewModel::updateAutofillHostnames(const QString &input)
{
    QList<AutofillEntry> entries;
    for (const WlHostPreset &preset : hostPresets())
        entries << AutofillEntry{preset.host, preset.label(), false};
    for (const QString &host : std::as_const(hostNames)) {
        // Entries already added are checked too, so saved names that differ only in case appear
        // once, and one equal to a preset is left out.
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const AutofillEntry &entry) {
            return entry.value.compare(host, Qt::CaseInsensitive) == 0;
        });
        if (listed)
            continue;
        // Empty input lets all names through; otherwise a name must contain the input without
        // being equal to it.
        if (!input.isEmpty()
            && (!host.contains(input, Qt::CaseInsensitive) || host.compare(input, Qt::CaseInsensitive) == 0))
            continue;
        entries << AutofillEntry{host, QString(), true};
    }
    // An unchanged list is not set again, which spares listeners a needless update on each
    // keystroke.
    if (!_sameAutofillHostnames(entries)) {
        hostAutofillEntries.set(entries);
        notify();
    }
}

void SignInViewModel::clearAutofillHostnames()
{
    if (hostAutofillEntries().isEmpty())
        return;
    hostAutofillEntries.set({});
    notify();
}

// Order counts: the same entries in another order are a different list.
bool SignInViewModel::_sameAutofillHostnames(const QList<AutofillEntry> &entries) const
{
    const QList<AutofillEntry> &current = hostAutofillEntries();
    if (current.size() != entries.size())
        return false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (current[i].value != entries[i].value || current[i].label != entries[i].label)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- access points

std::vector<AccessServer> SignInViewModel::_accessServerInfo(const std::optional<mds::RequestResult> &result)
{
    std::vector<AccessServer> list;
    // The object check also protects the value() call below, which throws on other JSON types.
    if (!result || !result->reply.is_object())
        return list;
    const Json entries = result->reply.value("AccessServerList", Json::array());
    if (!entries.is_array())
        return list;
    for (const Json &entry : entries) {
        // Entries that are not objects are skipped, but one without a name or ip is kept with
        // empty text.
        if (entry.is_object())
            list.push_back(AccessServer{optText(entry, "name").value_or(QString()),
                                        optText(entry, "ip").value_or(QString())});
    }
    return list;
}

// Answers the host to go on with: formHost when there is nothing to correct, or the login host
// once a saved access point that the server no longer lists has been cleared.
QCoro::Task<QString> SignInViewModel::reconcileAccessPoint(std::vector<AccessServer> list, QString formHost)
{
    const QString host = loginHost();
    const QString saved = HostMetaStore::lowestHost(host);
    // The saved access point is an address; an entry names it by its address or its name.
    const bool present = std::any_of(list.begin(), list.end(), [&](const AccessServer &server) {
        return server.ip.compare(saved, Qt::CaseInsensitive) == 0
               || server.name.compare(saved, Qt::CaseInsensitive) == 0;
    });
    // An empty list counts as absence too. With login host H, saved point A and only B in the
    // list, A is cleared and H returned; if A is listed, formHost comes back unchanged.
    if (host.isEmpty() || saved.isEmpty() || host == saved || present)
        co_return formHost;
    Log::d(QStringLiteral("[AccessServer] saved access point \"") + saved
           + QStringLiteral("\" is absent from the Login AccessServerList (") + QString::number(list.size())
           + QStringLiteral(" entries) \u2014 clearing it, falling back to ") + host + QStringLiteral("."));
    QPointer<SignInViewModel> self(this);
    // Empty text stands for "no saved access point", as the isEmpty checks here and in
    // _accessPointBadResponse expect.
    co_await HostMetaStore::saveLowestHost(host, QString());
    if (self) {
        signIn.edit().host = host;
        signIn.notify();
    }
    // A local copy, so it can be returned even if the view model was destroyed during the save.
    co_return host;
}

// Forgets the saved access point after a bad response from it and announces that. Nothing happens
// once login is done, when host is the login host itself, or when no access point is saved.
QCoro::Task<> SignInViewModel::_accessPointBadResponse(QString host)
{
    const QString login = loginHost();
    if (Session::instance().loginDone || host == login || HostMetaStore::lowestHost(login).isEmpty())
        co_return;
    // Awaited before the event fires, so a listener that looks up the access point finds it
    // already cleared. No member is used after the wait, so no guard for this is needed.
    co_await HostMetaStore::saveLowestHost(login, QString());
    mds::businessEventBus().fire(kToLoginOnLoginPage);
}
