/*
 * Loads the simulated server's data from four JSON files in one directory and looks up accounts in
 * it. All four files must exist and hold JSON objects, and accounts.json must contain its list;
 * most other fields are optional and are skipped when missing or of the wrong type. Everything is
 * gathered in a local object that replaces the caller's only at the end, so a failed load leaves
 * the caller's fixtures as they were.
 */
#include "simserver/fixtures.h"
#include "ravlen_mds/util/outside_json.h"

#include <QFile>

namespace simserver {
namespace {

// Tells an unreadable file from one whose content is not an object, with a message for each. A
// valid JSON array is refused too, because the loader looks fields up by name.
bool readJson(const QString &path, Json &out, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    out = mds::parseOutsideJson(std::string_view(bytes.constData(), size_t(bytes.size())), "a fixture file");
    if (out.is_discarded() || !out.is_object()) {
        if (error)
            *error = QStringLiteral("%1 is not a JSON object").arg(path);
        return false;
    }
    return true;
}

// A missing key and a value that is not a string both give an empty text, which callers treat as
// absent.
QString text(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

// The first match wins if two logins differ only in case. The pointer leads into the accounts
// container, so it must not be kept across a change to it.
const SimAccount *Fixtures::findAccount(const QString &login) const
{
    // Login names are not case-sensitive: the terminal upper-cases what the user types.
    for (const SimAccount &account : accounts) {
        if (account.login.compare(login, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}

bool Fixtures::load(const QString &dir, Fixtures &out, QString *error)
{
    Json server, accounts, symbols, quotes;
    // Files are read in this order and the first failure ends the load, so error concerns one
    // file.
    if (!readJson(dir + "/server.json", server, error) || !readJson(dir + "/accounts.json", accounts, error)
        || !readJson(dir + "/symbols.json", symbols, error) || !readJson(dir + "/quotes.json", quotes, error))
        return false;

    Fixtures f;
    // An absent or empty version keeps the default the new object started with, as the checks
    // below do for their fields.
    if (const QString version = text(server, "VER"); !version.isEmpty())
        f.version = version;
    if (server.contains("loginReply") && server["loginReply"].is_object())
        f.loginReply = server["loginReply"];
    if (server.contains("backOffice") && server["backOffice"].is_object())
        f.backOffice = server["backOffice"];
    // A number with a fraction, such as 250.0, is not an integer here and leaves the default
    // interval.
    if (server.contains("quoteIntervalMs") && server["quoteIntervalMs"].is_number_integer())
        f.quoteIntervalMs = server["quoteIntervalMs"].get<int>();
    if (server.contains("replies") && server["replies"].is_object()) {
        for (const auto &[mt, reply] : server["replies"].items())
            f.replies[QString::fromStdString(mt)] = reply;
    }

    if (!accounts.contains("accounts") || !accounts["accounts"].is_array()) {
        if (error)
            *error = QStringLiteral("accounts.json has no \"accounts\" list");
        return false;
    }
    for (const Json &row : accounts["accounts"]) {
        if (!row.is_object())
            continue;
        SimAccount account;
        account.login = text(row, "login");
        account.password = text(row, "password");
        if (row.contains("userInfo") && row["userInfo"].is_object())
            account.userInfo = row["userInfo"];
        if (row.contains("accountInfo") && row["accountInfo"].is_object())
            account.accountInfo = row["accountInfo"];
        // Rows without a login are dropped, otherwise a lookup with an empty name would match
        // them.
        if (!account.login.isEmpty())
            f.accounts.push_back(std::move(account));
    }

    f.symbolList = symbols;
    // Set after the copy, so it overrides whatever message type the file gives.
    f.symbolList["MT"] = "SymListReq";

    if (quotes.contains("quotes") && quotes["quotes"].is_array()) {
        for (const Json &quote : quotes["quotes"]) {
            if (!quote.is_object() || !quote.contains("Q") || !quote["Q"].is_object())
                continue;
            const QString symbol = text(quote["Q"], "s");
            // Rows are grouped by symbol and keep their file order: rows for A, B, A leave two
            // under A and one under B. The whole row is stored, including fields outside "Q".
            if (!symbol.isEmpty())
                f.quotes[symbol].push_back(quote);
        }
    }
    out = std::move(f);
    return true;
}

} // namespace simserver
