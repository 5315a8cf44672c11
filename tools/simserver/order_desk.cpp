/*
 * Plays the trading side of the simulated server: it keeps orders, tickets, closed totals and a
 * balance per account in memory and tells clients of each change. Requests enter through answer(),
 * which checks them at once and returns an acknowledgement or a reject. The change to the book
 * runs in a zero-delay timer, so its reports come after the acknowledgement, and it looks accounts
 * and orders up again by key. onTick() turns working orders that the price has crossed into fills,
 * and fill() opens or closes tickets and moves the balance. Reports leave through push(). The
 * timers hold a plain pointer to the desk, so the desk has to outlive the ones still pending on
 * the server.
 */
#include "simserver/order_desk.h"

#include "simserver/sim_server.h"
#include "ravlen_mds/util/outside_json.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace simserver {

namespace {

// Codes for requests refused before anything is booked. An order refused after its acknowledgement
// gets its code in an execution report from reject() instead.
constexpr int kWrongValue = 7;
constexpr int kPermission = 8;
constexpr int kInvalidCommand = 109001;
constexpr int kInvalidSymbol = 109002;
constexpr int kInvalidPrice = 109003;
constexpr int kInvalidVolume = 109004;

// The JSON values hold UTF-8 std::string, so each QString passes through here on its way into a
// message.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Reads a field as text whatever its JSON type: the number 1 and the string "1" both give "1",
// which lets callers compare sides and types as text. A missing or null field, or a map that is no
// object, gives an empty string, so callers can't tell these cases apart.
QString text(const Json &map, const char *key)
{
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// The request bodies carry numbers as text; an empty or unreadable one counts as 0.
double number(const Json &map, const char *key)
{
    if (!map.is_object())
        return 0;
    const auto it = map.find(key);
    if (it == map.end())
        return 0;
    if (it->is_number())
        return it->get<double>();
    if (!it->is_string())
        return 0;
    bool ok = false;
    const double value = QString::fromStdString(it->get<std::string>()).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

// The time stamp of orders, tickets and reports: UTC with milliseconds, the date first, so that
// stamps sort as text.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HH:mm:ss.zzz"));
}

// The request body under its own name: an object, or a JSON text of one.
Json bodyOf(const Json &message, const char *key)
{
    // Both forms end as an object, and everything else, a missing key or text that parses to
    // something other than an object included, ends as a null Json. The caller therefore needs no
    // other test than is_object().
    const auto it = message.find(key);
    if (it == message.end())
        return Json();
    if (it->is_object())
        return *it;
    if (it->is_string()) {
        Json parsed = mds::parseOutsideJson(it->get<std::string>(), "an order request body");
        return parsed.is_object() ? parsed : Json();
    }
    return Json();
}

// Logins compare without regard to case, in step with _accounts, whose keys are upper-cased
// logins.
bool sameLogin(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

OrderDesk::OrderDesk(SimServer &server) : _server(server) {}

// Holds for orders placed after this call: placeOrder() copies the pair as it takes a request, so
// an order already acknowledged keeps the outcome it had then. Cancels, replaces and merges do not
// look at it.
void OrderDesk::refuseOrders(int code, const QString &desc)
{
    _refusal = std::make_pair(code, desc);
}

// Finds the account or creates it on first use, taking the opening balance, closed profit, margin
// rate and currency from the server's fixtures. A login without a fixture keeps the defaults of
// Account. After that the desk's own figures count and the fixture is not read again. Use
// knownAccount() where asking must not create an account.
OrderDesk::Account &OrderDesk::account(const QString &login)
{
    const QString key = login.toUpper();
    auto it = _accounts.find(key);
    if (it != _accounts.end())
        return it->second;
    Account fresh;
    fresh.login = login;
    if (const SimAccount *known = _server.fixtures().findAccount(login)) {
        const Json value = known->accountInfo.value("AcctVal", Json::object());
        const Json setting = known->accountInfo.value("AcctSetting", Json::object());
        fresh.balance = number(value, "bal");
        fresh.closedProfit = number(value, "clsPL");
        fresh.marginRate = number(setting, "mrgnRt");
        if (const QString currency = text(setting, "SettlCurrency"); !currency.isEmpty())
            fresh.currency = currency;
    }
    // Seeding happens before the account enters the map, so nobody can find it there with its book
    // still empty.
    if (_server.openBook() && login.compare(kOpenBookLogin, Qt::CaseInsensitive) == 0)
        seedOpenBook(fresh);
    return _accounts.emplace(key, std::move(fresh)).first->second;
}

// Writes two working orders and one bought ticket straight into a new account, without reports and
// without changing its balance. The levels are set relative to the current price, or to a fixed
// pair of prices when the symbol has none yet, so that the orders start away from the market.
void OrderDesk::seedOpenBook(Account &fresh)
{
    const QString sym = QStringLiteral("EUR/USD");
    const auto prices = _server.currentPrices(sym);
    const double bid = prices ? prices->first : 1.08412;
    const double ask = prices ? prices->second : 1.08426;
    // Rounds to five decimals: 1.0515964 becomes 1.0516.
    const auto round5 = [](double value) { return std::round(value * 100000) / 100000; };
    // The record needs the same keys as the one placeOrder() builds, because report() and onTick()
    // read them without checking that they exist. The empty "tktId" makes fill() number the ticket
    // when the order fills.
    const auto working = [&](const char *id, const char *type, double px, double stopPx, double qty) {
        fresh.orders[QString::fromLatin1(id)] = Json{
            {"acct", utf8(fresh.login)}, {"ordUser", utf8(fresh.login)}, {"clOrdId", id},     {"sym", utf8(sym)},
            {"secType", 3},             {"side", "1"},                  {"ordType", type},   {"tif", "1"},
            {"tktType", ""},            {"tktId", ""},                  {"refTktId", ""},    {"px", px},
            {"px2", 0},                 {"stopPx", stopPx},             {"ordQty", qty},     {"lvQty", qty},
            {"cumQty", 0},              {"sl", 0},                      {"tp", 0},           {"execInst", ""},
            {"execDst", ""},            {"txTime", utf8(now())}};
    };
    // With the fallback bid of 1.08412 the buy limit rests at 1.0516, three percent below the
    // market; with the ask of 1.08426 the buy stop rests at 1.11679, three percent above it.
    working("SIM-LMT-1", "2", round5(bid * 0.97), 0, 100000);
    working("SIM-STP-1", "3", 0, round5(ask * 1.03), 50000);
    Ticket t;
    t.id = QStringLiteral("SIM-TKT-1");
    t.sym = sym;
    t.secType = 3;
    t.side = 1;
    t.openPrice = round5(ask);
    t.quantity = 100000;
    t.openTime = now();
    // From an ask of 1.08426 the stop loss comes to 1.06257 and the take profit to 1.10595. They
    // are levels kept on the ticket itself; onTick() looks at orders alone, so they do not close
    // it.
    t.sl = round5(ask * 0.98);
    t.tp = round5(ask * 1.02);
    fresh.tickets.push_back(t);
}

// Looks up without creating and gives null for an account the desk has not met. The deferred steps
// call it afresh instead of keeping a pointer from the time of the request.
OrderDesk::Account *OrderDesk::knownAccount(const QString &login)
{
    const auto it = _accounts.find(login.toUpper());
    return it == _accounts.end() ? nullptr : &it->second;
}

// Routes a message by its type. An empty result means that the desk has nothing to say and the
// caller should answer in its own way; this covers unknown types as well as queries about accounts
// the desk does not hold.
std::optional<Json> OrderDesk::answer(const QString &mt, const Json &message, const QString &login)
{
    if (mt == QLatin1String("OrdReq"))
        return placeOrder(message, login);
    if (mt == QLatin1String("OrdCxlReq"))
        return cancelOrder(message, login);
    if (mt == QLatin1String("OrdCxlRepReq"))
        return replaceOrder(message, login);
    if (mt == QLatin1String("TktsMergeReq"))
        return mergeTickets(message, login);

    // Queries of an account that has traded here come from the desk; others keep the fixtures.
    QString asked = text(message.value("UserInfo", Json::object()), "login");
    // A query that names no login is about the session's own account. push() relies on this when
    // it asks for the lists with an empty message.
    if (asked.isEmpty())
        asked = login;
    // The open-book account has to show its seeded orders before it has traded, so a query is
    // enough to create it; for other logins a query creates nothing.
    Account *held = knownAccount(asked);
    if (!held && _server.openBook() && asked.compare(kOpenBookLogin, Qt::CaseInsensitive) == 0)
        held = &account(asked);
    if (!held)
        return std::nullopt;
    if (mt == QLatin1String("OpenOrdReq")) {
        Json rows = Json::array();
        // Stored orders carry no "method", "execType" or "ordStatus", since these describe a
        // message and not the order. They are added to a copy here.
        for (const auto &[id, order] : held->orders) {
            Json row = order;
            row["method"] = "NEW";
            row["execType"] = "0";
            row["ordStatus"] = "0";
            rows.push_back(row);
        }
        return Json{{"MT", "OpenOrdReq"}, {"OpenOrdAry", rows}};
    }
    if (mt == QLatin1String("GetTickets")) {
        Json rows = Json::array();
        for (const Ticket &t : held->tickets)
            rows.push_back(ticketJson(*held, t, "NEW"));
        return Json{{"MT", "GetTickets"}, {"TicketAry", rows}};
    }
    if (mt == QLatin1String("NetPosReq")) {
        // Collects each symbol once, from the open tickets and then from the closed totals. A
        // symbol whose tickets are all closed is thus still listed, with its closed profit.
        std::vector<QString> symbols;
        for (const Ticket &t : held->tickets)
            if (std::find(symbols.begin(), symbols.end(), t.sym) == symbols.end())
                symbols.push_back(t.sym);
        for (const auto &[sym, closed] : held->closed)
            if (std::find(symbols.begin(), symbols.end(), sym) == symbols.end())
                symbols.push_back(sym);
        Json rows = Json::array();
        for (const QString &sym : symbols)
            for (const Json &row : positionsOf(*held, sym))
                rows.push_back(row);
        return Json{{"MT", "NetPosReq"}, {"PositionAry", rows}};
    }
    return std::nullopt;
}

// Takes a new order in two steps. All checks on the request run at once and end in a reject or an
// acknowledgement; the outcome, whether a fill, a refusal or a resting order, is worked out in the
// deferred call. A request refused here leaves no order behind.
std::optional<Json> OrderDesk::placeOrder(const Json &message, const QString &login)
{
    const Json body = bodyOf(message, "OrdReq");
    if (!body.is_object())
        return SimServer::reject(message, kWrongValue, QStringLiteral("OrdReq"), QStringLiteral("wrong value in the message"));
    const QString acct = text(body, "acct");
    // A session may trade for its own login alone, so the account in the body has to match it.
    if (acct.isEmpty() || !sameLogin(acct, login))
        return SimServer::reject(message, kPermission, QStringLiteral("acct"), QStringLiteral("permission violation"));
    const QString sym = text(body, "sym");
    // The symbol must be in the configured list and also have a current price, as without one the
    // order could not be filled.
    const Json row = symbolRow(sym);
    if (row.is_null() || !prices(sym))
        return SimServer::reject(message, kInvalidSymbol, QStringLiteral("sym"), QStringLiteral("Invalid symbol."));
    const QString side = text(body, "side");
    const QString type = text(body, "type");
    if ((side != QLatin1String("1") && side != QLatin1String("2"))
        || !QStringList{"1", "2", "3", "U"}.contains(type))
        return SimServer::reject(message, kInvalidCommand, QStringLiteral("type"), QStringLiteral("Invalid trade command."));
    const double qty = number(body, "qty");
    // number() turns a missing or unreadable quantity into 0, so this refuses those too.
    if (qty <= 0)
        return SimServer::reject(message, kInvalidVolume, QStringLiteral("qty"), QStringLiteral("Invalid volume."));
    // A "tktType" of "1" marks an order that closes a ticket; with another value the order opens
    // one.
    const bool closing = text(body, "tktType") == QLatin1String("1");
    // A closing order names the ticket it closes; an opening one is given the number of the
    // ticket it will open as the server takes it, so that its every report carries the number.
    const QString ticketId = closing ? text(body, "tktNo") : QString::number(_nextTicketId++);
    Account &acc = account(acct);
    if (closing) {
        // Confirms that the ticket exists while a plain reject can still be given. It may be gone
        // by the time the order executes, so fill() searches for it again.
        const auto open = std::find_if(acc.tickets.begin(), acc.tickets.end(),
                                       [&](const Ticket &t) { return t.id == ticketId; });
        if (open == acc.tickets.end())
            return SimServer::reject(message, kWrongValue, QStringLiteral("tktNo"), QStringLiteral("no such ticket"));
    }
    // Each type needs its own price: a limit "px", a stop "stopPx", and type "U" at least one of
    // "px" and "px2". A "U" with "px" 0 and "px2" 1.12 passes, and its zero level is ignored later
    // in onTick().
    if ((type == QLatin1String("2") && number(body, "px") <= 0) || (type == QLatin1String("3") && number(body, "stopPx") <= 0)
        || (type == QLatin1String("U") && number(body, "px") <= 0 && number(body, "px2") <= 0))
        return SimServer::reject(message, kInvalidPrice, QStringLiteral("px"), QStringLiteral("Invalid price."));

    // This record is the order from here on: it is stored in the book and copied into reports. All
    // prices and quantities go in as numbers, whatever form the request had, because later code
    // reads them with get<double>(). At the start the whole quantity is left ("lvQty") and nothing
    // is filled ("cumQty").
    Json order = {{"acct", utf8(acct)},
                  {"ordUser", utf8(text(body, "user"))},
                  {"clOrdId", utf8(nextOrderId())},
                  {"sym", utf8(sym)},
                  {"secType", body.value("secType", Json(""))},
                  {"side", utf8(side)},
                  {"ordType", utf8(type)},
                  {"tif", utf8(text(body, "tif"))},
                  {"tktType", utf8(text(body, "tktType"))},
                  {"tktId", utf8(ticketId)},
                  {"refTktId", utf8(text(body, "refTktNo"))},
                  {"px", number(body, "px")},
                  {"px2", number(body, "px2")},
                  {"stopPx", number(body, "stopPx")},
                  {"ordQty", qty},
                  {"lvQty", qty},
                  {"cumQty", 0},
                  {"sl", number(body, "sl")},
                  {"tp", number(body, "tp")},
                  {"execInst", utf8(text(body, "execInst"))},
                  {"execDst", utf8(text(body, "execDst"))},
                  {"txTime", utf8(now())}};
    // The acknowledgement echoes the request with the new order number added, which is how the
    // client learns the number that later reports, cancels and replaces use.
    Json acknowledged = body;
    acknowledged["clOrdId"] = order["clOrdId"];

    // The execution reports follow the acknowledgement on the sockets, as the server sends them.
    const QString key = acct;
    const std::optional<std::pair<int, QString>> refusal = _refusal;
    // A zero delay runs this once control is back in the event loop, after the acknowledgement has
    // been returned. With the server as context the call is dropped if the server is destroyed
    // first. Everything is captured by value, since the request is gone by then.
    QTimer::singleShot(0, &_server, [this, key, order, refusal]() mutable {
        Account &acc = account(key);
        acc.login = key; // the reports name the account as its orders do
        if (refusal) {
            reject(acc, order, refusal->first, refusal->second);
            return;
        }
        Json entered = order;
        entered["method"] = "NEW";
        entered["execType"] = "A";
        entered["ordStatus"] = "A";
        // The report's status is a number on a binary session: the order is new.
        push(acc, Json{{"ExecRp", report(entered, "A", "0")}, {"OrdInfo", entered}});
        const QString type = QString::fromStdString(order["ordType"].get<std::string>());
        const auto quote = prices(QString::fromStdString(order["sym"].get<std::string>()));
        if (!quote)
            return;
        // A buy trades at the ask, the second of the pair, and a sell at the bid, the first.
        const bool buy = order["side"] == "1";
        const double price = buy ? quote->second : quote->first;
        if (type == QLatin1String("1")) {
            fill(acc, order, price);
            return;
        }
        const bool immediate = order["tif"] == "3" || order["tif"] == "4"; // IOC, FOK
        const double px = order["px"].get<double>();
        // An immediate limit order never rests. It fills whole at the market price when that is no
        // worse than its limit, so a buy limited to 1.1000 with the ask at 1.0990 fills at 1.0990;
        // with the ask at 1.1010 it is rejected.
        if (immediate && type == QLatin1String("2")) {
            if (buy ? price <= px : price >= px)
                fill(acc, order, price);
            else
                reject(acc, order, 118003, QStringLiteral("Rejected."));
            return;
        }
        // The order must be in the book before onTick() runs, which sees nothing but stored orders
        // and takes out those it fills.
        acc.orders[QString::fromStdString(order["clOrdId"].get<std::string>())] = order;
        onTick(); // a limit or stop order that the price already crosses fills at once
    });
    return Json{{"MT", "Ack"}, {"ReferenceMsg", {{"MT", "OrdReq"}, {"OrdReq", acknowledged}}}};
}

// The checks that cancel and replace share: a readable body, the session's own account and an
// order that is still working. When "refusal" is set the caller returns it, and the other fields
// may be incomplete.
OrderDesk::NamedOrder OrderDesk::namedOrder(const Json &message, const char *type, const QString &login)
{
    NamedOrder named;
    named.body = bodyOf(message, type);
    if (!named.body.is_object()) {
        named.refusal = SimServer::reject(message, kWrongValue, QString::fromLatin1(type),
                                          QStringLiteral("wrong value in the message"));
        return named;
    }
    named.acct = text(named.body, "acct");
    if (named.acct.isEmpty() || !sameLogin(named.acct, login)) {
        named.refusal = SimServer::reject(message, kPermission, QStringLiteral("acct"), QStringLiteral("permission violation"));
        return named;
    }
    Account *acc = knownAccount(named.acct);
    named.id = text(named.body, "orgClOrdId");
    if (!acc || !acc->orders.count(named.id))
        named.refusal = SimServer::reject(message, kWrongValue, QStringLiteral("orgClOrdId"), QStringLiteral("no such order"));
    return named;
}

// Acknowledges the cancel at once and removes the order in the deferred call.
std::optional<Json> OrderDesk::cancelOrder(const Json &message, const QString &login)
{
    NamedOrder named = namedOrder(message, "OrdCxlReq", login);
    if (named.refusal)
        return named.refusal;
    const Json &body = named.body;
    const QString &acct = named.acct;
    const QString &id = named.id;
    Json acknowledged = body;
    const QString key = acct;
    QTimer::singleShot(0, &_server, [this, key, id] {
        // Between the acknowledgement and this call a tick may have filled the order, or another
        // request may have taken it. Its end has then been reported already, so nothing more is
        // sent.
        Account *acc = knownAccount(key);
        if (!acc || !acc->orders.count(id))
            return;
        Json order = acc->orders[id];
        acc->orders.erase(id);
        Json gone = order;
        gone["method"] = "DEL";
        Json rp = report(order, "4", "4");
        // The report gives the cancel a number of its own and names the cancelled order in
        // "origClOrdId", while "OrdInfo" still carries the order's old number, so that the client
        // knows which one to drop.
        rp["origClOrdId"] = utf8(id);
        rp["clOrdId"] = utf8(nextOrderId());
        push(*acc, Json{{"ExecRp", rp}, {"OrdInfo", gone}});
    });
    return Json{{"MT", "Ack"}, {"ReferenceMsg", {{"MT", "OrdCxlReq"}, {"OrdCxlReq", acknowledged}}}};
}

// Joins two or more tickets of one symbol and side into the first one named. All of them are
// checked before the acknowledgement, so a request with one wrong ticket changes nothing.
std::optional<Json> OrderDesk::mergeTickets(const Json &message, const QString &login)
{
    const Json body = message.value("TktsMergeReq", Json());
    if (!body.is_object())
        return SimServer::reject(message, kWrongValue, QStringLiteral("TktsMergeReq"), QStringLiteral("wrong value in the message"));
    const QString acct = text(body, "acct");
    const QString sym = text(body, "sym");
    // Ticket numbers come as one comma-separated text; empty pieces are skipped, so "12,,15" names
    // two tickets.
    const QStringList ids = text(body, "tktNo").split(QLatin1Char(','), Qt::SkipEmptyParts);
    Account *acc = knownAccount(acct.isEmpty() ? login : acct);
    if (!acc || acct.compare(login, Qt::CaseInsensitive) != 0 || ids.size() < 2)
        return SimServer::reject(message, kWrongValue, QStringLiteral("tktNo"), QStringLiteral("no such ticket"));
    // 0 means that no ticket has been seen yet. The first one sets the side, and the rest must
    // match it.
    int side = 0;
    for (const QString &id : ids) {
        const auto held = std::find_if(acc->tickets.begin(), acc->tickets.end(), [&](const Ticket &t) { return t.id == id; });
        if (held == acc->tickets.end() || held->sym != sym || (side != 0 && held->side != side))
            return SimServer::reject(message, kWrongValue, QStringLiteral("tktNo"), QStringLiteral("no such ticket"));
        side = held->side;
    }
    const QString key = acc->login;
    QTimer::singleShot(0, &_server, [this, key, ids, sym] {
        Account *held = knownAccount(key);
        if (!held)
            return;
        // Points into the ticket list, so it holds only until the erase below changes that list.
        Ticket *first = nullptr;
        double quantity = 0;
        double weighted = 0;
        for (const QString &id : ids)
            for (Ticket &t : held->tickets)
                if (t.id == id) {
                    first = first ? first : &t;
                    quantity += t.quantity;
                    weighted += t.openPrice * t.quantity;
                }
        if (!first || quantity <= 0)
            return;
        // The joined ticket opens at the average price weighted by quantity, which keeps its total
        // value: 100000 at 1.10000 and 50000 at 1.10300 give 165150 / 150000 = 1.10100. The
        // ticket's other fields, such as its stop loss and opening time, stay its own.
        first->quantity = quantity;
        first->openPrice = std::round(weighted / quantity * 100000) / 100000;
        // The merge reports: the joined ticket changed, the others gone.
        Json rows = Json::array();
        rows.push_back(ticketJson(*held, *first, "PUT"));
        // A copy of the number is needed, because erasing shifts the elements and "first" may then
        // point at another ticket. The "DEL" rows are built before the erase, while the tickets
        // still exist.
        const QString kept = first->id;
        for (const Ticket &t : held->tickets)
            if (t.id != kept && ids.contains(t.id))
                rows.push_back(ticketJson(*held, t, "DEL"));
        held->tickets.erase(std::remove_if(held->tickets.begin(), held->tickets.end(),
                                           [&](const Ticket &t) { return t.id != kept && ids.contains(t.id); }),
                            held->tickets.end());
        storeAccountValue(*held);
        push(*held, Json{{"TicketAry", rows}, {"PositionAry", positionsOf(*held, sym)}, {"AcctVal", accountValue(*held)}});
    });
    return Json{{"MT", "Ack"}, {"ReferenceMsg", {{"MT", "TktsMergeReq"}, {"TktsMergeReq", body}}}};
}

// Swaps a working order for a changed one under a new number. The request is checked and
// acknowledged first, and the book changes in the deferred call if the order is still there.
std::optional<Json> OrderDesk::replaceOrder(const Json &message, const QString &login)
{
    NamedOrder named = namedOrder(message, "OrdCxlRepReq", login);
    if (named.refusal)
        return named.refusal;
    const Json &body = named.body;
    const QString &acct = named.acct;
    const QString &id = named.id;
    // The requested quantity counts what is already filled, so the part left to work is the
    // difference: 100000 asked with 40000 filled leaves 60000. Nothing left is refused as an
    // invalid volume.
    const double qty = number(body, "qty") - number(body, "cumQty");
    if (qty <= 0)
        return SimServer::reject(message, kInvalidVolume, QStringLiteral("qty"), QStringLiteral("Invalid volume."));
    // The number is drawn before the acknowledgement, so that the acknowledgement, the report and
    // the stored order agree on it.
    const QString newId = nextOrderId();
    Json acknowledged = body;
    acknowledged["clOrdId"] = utf8(newId);
    const QString key = acct;
    QTimer::singleShot(0, &_server, [this, key, id, newId, body, qty] {
        Account *acc = knownAccount(key);
        if (!acc || !acc->orders.count(id))
            return;
        // Starts from the old order, so whatever the request does not overwrite below is carried
        // over: symbol, side and the ticket the order opens or closes.
        Json order = acc->orders[id];
        acc->orders.erase(id);
        order["clOrdId"] = utf8(newId);
        order["ordType"] = utf8(text(body, "type"));
        order["px"] = number(body, "px");
        order["px2"] = number(body, "px2");
        order["stopPx"] = number(body, "stopPx");
        order["sl"] = number(body, "sl");
        order["tp"] = number(body, "tp");
        order["ordQty"] = qty;
        order["lvQty"] = qty;
        order["execInst"] = utf8(text(body, "execInst"));
        order["tif"] = utf8(text(body, "tif"));
        order["txTime"] = utf8(now());
        Json replaced = order;
        replaced["method"] = "PUT";
        replaced["execType"] = "E";
        replaced["ordStatus"] = "0";
        Json rp = report(order, "5", "0");
        // Links the new number in "clOrdId" to the order it replaces.
        rp["origClOrdId"] = utf8(id);
        push(*acc, Json{{"ExecRp", rp}, {"OrdInfo", replaced}});
        // A replace into a market order closes at once (the close of a ticket that has a
        // stop-loss/take-profit order replaces that order).
        if (order["ordType"] == "1") {
            if (const auto quote = prices(QString::fromStdString(order["sym"].get<std::string>())))
                fill(*acc, order, order["side"] == "1" ? quote->second : quote->first);
            return;
        }
        // Back into the book under its new number, then a check at once, since the new price may
        // already be crossed.
        acc->orders[newId] = order;
        onTick();
    });
    return Json{{"MT", "Ack"}, {"ReferenceMsg", {{"MT", "OrdCxlRepReq"}, {"OrdCxlRepReq", acknowledged}}}};
}

// Goes through the accounts in two passes: it first collects copies of the orders that the current
// prices cross, then fills them. fill() can erase further orders from the same map, which would
// break a loop still running over it. Orders whose symbol has no price are left working.
void OrderDesk::onTick()
{
    for (auto &[key, acc] : _accounts) {
        std::vector<std::pair<Json, double>> due;
        for (const auto &[id, order] : acc.orders) {
            const auto quote = prices(QString::fromStdString(order["sym"].get<std::string>()));
            if (!quote)
                continue;
            const bool buy = order["side"] == "1";
            const double price = buy ? quote->second : quote->first;
            const double px = order["px"].get<double>();
            const double px2 = order["px2"].get<double>();
            const double stop = order["stopPx"].get<double>();
            const std::string type = order["ordType"].get<std::string>();
            // A limit waits for a price at least as good as its own and a stop for one at least as
            // bad: a buy limit at 1.0516 is due once the ask is 1.0516 or lower, a buy stop at
            // 1.11679 once it is 1.11679 or higher. A buy that closes a sold ticket has its stop
            // loss above the market and its take profit below; a sell is the mirror image. A level
            // of 0 is not set.
            bool crossed = false;
            if (type == "2")
                crossed = buy ? price <= px : price >= px;
            else if (type == "3")
                crossed = buy ? price >= stop : price <= stop;
            else if (type == "U" && order["tktType"] == "1")
                // A closing order: the stop loss (px) and the take profit (px2) of the ticket it closes.
                crossed = buy ? ((px > 0 && price >= px) || (px2 > 0 && price <= px2))
                              : ((px > 0 && price <= px) || (px2 > 0 && price >= px2));
            if (crossed)
                due.emplace_back(order, price);
        }
        for (auto &[order, price] : due) {
            // An earlier fill of this tick may have taken the order with its ticket.
            if (acc.orders.erase(QString::fromStdString(order["clOrdId"].get<std::string>())) == 0)
                continue;
            // The fill takes the market price seen in this tick, not the level in the order.
            fill(acc, order, price);
        }
    }
}

// Executes a whole order at the given price, either closing the ticket it names or opening a new
// one, and reports order, tickets, positions and account in one message. The order must already be
// out of acc.orders; it is passed by value, so the changes to it below serve the reports alone.
void OrderDesk::fill(Account &acc, Json order, double price)
{
    const QString sym = QString::fromStdString(order["sym"].get<std::string>());
    const double qty = order["ordQty"].get<double>() - order["cumQty"].get<double>();
    const bool buy = order["side"] == "1";
    Json tickets = Json::array();
    std::vector<Json> released; // closing orders of a ticket that is gone
    QString ticketId;
    QString refTicketId;
    const QString closes = QString::fromStdString(order.value("tktId", std::string()));
    const bool closing = order["tktType"] == "1";
    const auto open = closing ? std::find_if(acc.tickets.begin(), acc.tickets.end(),
                                             [&](const Ticket &t) { return t.id == closes; })
                              : acc.tickets.end();
    if (closing && open == acc.tickets.end()) {
        // The ticket went meanwhile: a close must not open a trade the other way.
        reject(acc, order, 118003, QStringLiteral("Rejected."));
        return;
    }
    // The iterator is at the end for an opening order, and a close without its ticket has returned
    // above, so this branch is the close of an existing ticket.
    if (open != acc.tickets.end()) {
        // A close takes at most what the ticket still holds. A smaller quantity leaves the ticket
        // open with the rest.
        const double closed = std::min(qty, open->quantity);
        const double rate = rateOf(acc, sym);
        // The price difference gives the profit in the symbol's term currency, and dividing by the
        // rate brings it into the account's. 100000 bought at 1.10000 and closed at 1.10500 earn
        // 500, or 400 at a rate of 1.25. For a sold ticket the sign turns.
        const double profit = (price - open->openPrice) * closed / (rate == 0 ? 1 : rate) * (open->side == 1 ? 1 : -1);
        acc.balance += profit;
        acc.closedProfit += profit;
        // Filed under the side of the ticket, not of the closing order: a sell that closes a
        // bought ticket adds to the closed buys.
        Closed &sideClosed = open->side == 1 ? acc.closed[sym].first : acc.closed[sym].second;
        sideClosed.quantity += closed;
        sideClosed.profit += profit;
        open->quantity -= closed;
        // Copied now, since the ticket may be erased below while the report still needs its
        // number.
        ticketId = open->id;
        refTicketId = open->id;
        // Built after the reduction, so the row shows the quantity that remains; with nothing left
        // it tells the client to remove the ticket.
        Json row = ticketJson(acc, *open, open->quantity > 0 ? "PUT" : "DEL");
        row["clsPx"] = price;
        row["clsQty"] = closed;
        row["clsPL"] = profit;
        tickets.push_back(row);
        if (open->quantity <= 0) {
            // With the ticket gone, other orders meant to close it, such as its stop loss and take
            // profit, have nothing left to close. They leave the book here and are kept aside, to
            // be reported after the fill itself.
            for (auto it = acc.orders.begin(); it != acc.orders.end();) {
                if (it->second.value("tktId", std::string()) == utf8(ticketId) && it->second["tktType"] == "1") {
                    released.push_back(it->second);
                    it = acc.orders.erase(it);
                } else {
                    ++it;
                }
            }
            acc.tickets.erase(open);
        }
    } else {
        Ticket t;
        // Orders from placeOrder() bring the number promised at acknowledgement; an order without
        // one, such as a seeded order, gets the next free number.
        t.id = closes.isEmpty() ? QString::number(_nextTicketId++) : closes;
        t.sym = sym;
        t.secType = order["secType"];
        t.side = buy ? 1 : 2;
        t.openPrice = price;
        t.quantity = qty;
        // The rate at opening stays with the ticket for margin and position figures; the profit of
        // a close uses the rate of that moment.
        t.rate = rateOf(acc, sym);
        t.openTime = now();
        acc.tickets.push_back(t);
        ticketId = t.id;
        tickets.push_back(ticketJson(acc, t, "NEW"));
    }
    order["cumQty"] = order["ordQty"];
    order["lvQty"] = 0;
    order["avgPx"] = price;
    Json rp = report(order, "F", "2");
    rp["lastPx"] = price;
    rp["lastQty"] = qty;
    rp["avgPx"] = price;
    rp["tktId"] = utf8(ticketId);
    rp["refTktId"] = utf8(refTicketId);
    Json gone = order;
    gone["method"] = "DEL";
    // Stored before the message goes out, so a client that asks for its account on receiving it
    // finds the new balance.
    storeAccountValue(acc);
    push(acc, Json{{"ExecRp", rp},
                   {"OrdInfo", gone},
                   {"TicketAry", tickets},
                   {"PositionAry", positionsOf(acc, sym)},
                   {"AcctVal", accountValue(acc)},
                   {"ActionType", order["tktType"] == "1" ? 1 : 0}});
    // These orders were not cancelled by a request, so there is no separate cancel number: both
    // "clOrdId" and "origClOrdId" name the order itself.
    for (const Json &closing : released) {
        Json off = closing;
        off["method"] = "DEL";
        Json cancelled = report(closing, "4", "4");
        cancelled["origClOrdId"] = closing["clOrdId"];
        push(acc, Json{{"ExecRp", cancelled}, {"OrdInfo", off}});
    }
}

// Tells the client that an acknowledged order came to nothing. It does not touch the book, so the
// order must not be in acc.orders when this is called.
void OrderDesk::reject(Account &acc, Json order, int code, const QString &desc)
{
    Json rp = report(order, "8", "8");
    rp["ErrInfo"] = {{"code", code}, {"hint", ""}, {"desc", utf8(desc)}};
    Json gone = order;
    gone["method"] = "DEL";
    gone["execType"] = "8";
    gone["ordStatus"] = "8";
    push(acc, Json{{"ExecRp", rp}, {"OrdInfo", gone}});
}

// Builds the part that execution reports have in common; callers add what is special, such as the
// last price or "origClOrdId". Each key read here has to exist in the order, because operator[] on
// a constant Json does not allow a missing one. The server's order number simply repeats
// "clOrdId".
Json OrderDesk::report(const Json &order, const char *execType, const char *status) const
{
    return Json{{"acct", order["acct"]},
                {"ordUser", order["ordUser"]},
                {"clOrdId", order["clOrdId"]},
                {"ordId", order["clOrdId"]},
                {"sym", order["sym"]},
                {"secType", order["secType"]},
                {"side", order["side"]},
                {"ordType", order["ordType"]},
                {"execType", execType},
                {"ordStatus", status},
                {"tif", order["tif"]},
                {"px", order["px"]},
                {"px2", order["px2"]},
                {"stopPx", order["stopPx"]},
                {"ordQty", order["ordQty"]},
                {"lvQty", order["lvQty"]},
                {"cumQty", order["cumQty"]},
                {"sl", order["sl"]},
                {"tp", order["tp"]},
                {"tktId", order["tktId"]},
                {"refTktId", order["refTktId"]},
                {"execDst", order["execDst"]},
                {"txTime", utf8(now())}};
}

// Completes a message with the fields each execution message carries and sends it to the account's
// login. An "ActionType" set by the caller is kept; otherwise it becomes 0.
void OrderDesk::push(const Account &acc, Json message)
{
    message["MT"] = "ExecRp";
    message["Login"] = utf8(acc.login);
    if (!message.contains("ActionType"))
        message["ActionType"] = 0;
    message["Comment"] = "";
    _server.pushToLogin(acc.login, message);
    // A binary session's execution report carries the report alone: the account's orders,
    // tickets and positions follow it as full lists.
    if (!message.contains("OrdInfo"))
        return;
    // The lists are built by answer() from the book as it stands at this moment. A merge message
    // has no "OrdInfo" and so ends above without them.
    for (const char *query : {"OpenOrdReq", "GetTickets", "NetPosReq"})
        if (std::optional<Json> list = answer(QString::fromLatin1(query), Json::object(), acc.login))
            _server.pushToLogin(acc.login, *list, true);
}

// Bid first, then ask, or nothing while the symbol has no price.
std::optional<std::pair<double, double>> OrderDesk::prices(const QString &sym) const
{
    return _server.currentPrices(sym);
}

// The symbol's row from the configured list, matched by its exact code; a null Json for an empty
// or unknown one.
Json OrderDesk::symbolRow(const QString &sym) const
{
    const Json rows = _server.fixtures().symbolList.value("CfgSymAry", Json::array());
    if (!rows.is_array() || sym.isEmpty())
        return Json();
    const std::string code = utf8(sym);
    for (const Json &row : rows)
        if (row.is_object() && row.value("sym", std::string()) == code)
            return row;
    return Json();
}

// How many units of the symbol's term currency one unit of the account's currency is worth;
// amounts in term currency are divided by it. A row without a term currency counts as USD. If
// neither pair of the two currencies has a price the result is 1, which leaves amounts
// unconverted.
double OrderDesk::rateOf(const Account &acc, const QString &sym) const
{
    const Json row = symbolRow(sym);
    const QString term = text(row, "termCCY").isEmpty() ? QStringLiteral("USD") : text(row, "termCCY");
    if (term == acc.currency)
        return 1;
    // Term currency per account currency, from the pair of the two either way round.
    if (const auto direct = prices(acc.currency + QLatin1Char('/') + term))
        return (direct->first + direct->second) / 2;
    // The inverse of the middle price, since 2 / (bid + ask) is one over their average. For a USD
    // account and GBP as term currency, GBP/USD at 1.25 on both sides gives 2 / 2.5 = 0.8, so 80
    // GBP become 100 USD.
    if (const auto inverse = prices(term + QLatin1Char('/') + acc.currency); inverse && inverse->first > 0)
        return 2 / (inverse->first + inverse->second);
    return 1;
}

// Margin is taken from opening prices and opening rates, so it changes with the tickets and not
// with the market. 100000 opened at 1.10 with rate 1 and a margin rate of 0.02 need 2200.
double OrderDesk::marginOf(const Account &acc) const
{
    double margin = 0;
    for (const Ticket &t : acc.tickets)
        margin += t.openPrice * t.quantity / (t.rate == 0 ? 1 : t.rate) * acc.marginRate;
    return margin;
}

// The form in which a ticket goes to clients. The method says what to do with it: "NEW" for one
// that is listed or opened, "PUT" for a change and "DEL" for removal. "opQty" is the quantity
// still open, not the one first bought or sold.
Json OrderDesk::ticketJson(const Account &acc, const Ticket &t, const char *method) const
{
    Json row = {{"method", method},
                {"acct", utf8(acc.login)},
                {"user", utf8(acc.login)},
                {"tktId", utf8(t.id)},
                {"sym", utf8(t.sym)},
                {"side", t.side == 1 ? "1" : "2"},
                {"opPx", t.openPrice},
                {"opQty", t.quantity},
                {"opCnvRt", t.rate},
                {"opTm", utf8(t.openTime)},
                {"status", 0},
                {"dealCcy", utf8(acc.currency)}};
    // Levels only where a ticket has them, in the ticket's summary as the server gives them.
    if (t.sl != 0 || t.tp != 0)
        row["TicketSummary"] = {{"SL", t.sl}, {"TP", t.tp}};
    return row;
}

Json OrderDesk::positionsOf(const Account &acc, const QString &sym) const
{
    // Four records per symbol: open buys, open sells, closed buys, closed sells.
    double quantity[2] = {0, 0};
    // Index 0 gathers bought and index 1 sold tickets. Prices and rates are summed weighted by
    // quantity and divided by the total quantity below.
    double value[2] = {0, 0};
    double rate[2] = {0, 0};
    for (const Ticket &t : acc.tickets) {
        if (t.sym != sym)
            continue;
        const int i = t.side == 1 ? 0 : 1;
        quantity[i] += t.quantity;
        value[i] += t.openPrice * t.quantity;
        rate[i] += t.rate * t.quantity;
    }
    // A symbol without any close yet has no entry, and empty totals stand in for it, so that the
    // four records come out complete.
    const auto closedIt = acc.closed.find(sym);
    const Closed closed[2] = {closedIt == acc.closed.end() ? Closed{} : closedIt->second.first,
                              closedIt == acc.closed.end() ? Closed{} : closedIt->second.second};
    Json rows = Json::array();
    // Types 1 and 2, the open sides. A side without tickets would divide by zero, so it reports an
    // average price of 0 and a rate of 1.
    for (int i = 0; i < 2; ++i)
        rows.push_back({{"acct", utf8(acc.login)},
                        {"sym", utf8(sym)},
                        {"type", i + 1},
                        {"qty", quantity[i]},
                        {"qtyTraded", quantity[i]},
                        {"openAvgPx", quantity[i] > 0 ? value[i] / quantity[i] : 0.0},
                        {"openRefPx", quantity[i] > 0 ? rate[i] / quantity[i] : 1.0},
                        {"clsPL", 0.0},
                        {"commission", 0.0}});
    // Types 3 and 4, the closed sides: the closed quantity goes into "qtyTraded", while "qty"
    // stays 0 because nothing is open there.
    for (int i = 0; i < 2; ++i)
        rows.push_back({{"acct", utf8(acc.login)},
                        {"sym", utf8(sym)},
                        {"type", i + 3},
                        {"qty", 0.0},
                        {"qtyTraded", closed[i].quantity},
                        {"openAvgPx", 0.0},
                        {"openRefPx", 1.0},
                        {"clsPL", closed[i].profit},
                        {"commission", 0.0}});
    return rows;
}

// The account's figures as they stand, worked out anew on each call. The maintenance and
// liquidation margins are a half and a quarter of the required one. "bodBal" takes the closed
// profit back out of the balance: 10500 with 500 earned gives 10000.
Json OrderDesk::accountValue(const Account &acc) const
{
    const double margin = marginOf(acc);
    return Json{{"login", utf8(acc.login)},
                {"dayCumQty", 0},
                {"numTickets", int(acc.tickets.size())},
                {"bal", acc.balance},
                {"clsPL", acc.closedProfit},
                {"commission", 0.0},
                {"rqdMrgn", margin},
                {"mntnMrgn", margin / 2},
                {"liqdMrgn", margin / 4},
                {"depoDraw", 0.0},
                {"bodBal", acc.balance - acc.closedProfit}};
}

// Writes the desk's figures back into the server's fixtures, replacing the whole "AcctVal".
// Accounts without an account information object are passed over.
void OrderDesk::storeAccountValue(const Account &acc)
{
    // The account information asked for later tells the same figures.
    for (SimAccount &known : _server.fixtures().accounts)
        if (sameLogin(known.login, acc.login) && known.accountInfo.is_object())
            known.accountInfo["AcctVal"] = accountValue(acc);
}

// Copies of the open tickets in their message form. An account the desk does not know gives an
// empty list and is not created.
std::vector<Json> OrderDesk::tickets(const QString &login) const
{
    std::vector<Json> out;
    if (const auto it = _accounts.find(login.toUpper()); it != _accounts.end())
        for (const Ticket &t : it->second.tickets)
            out.push_back(ticketJson(it->second, t, "NEW"));
    return out;
}

// Copies of the orders as stored, without the method and status fields that answer() adds for
// clients; empty for an unknown account.
std::vector<Json> OrderDesk::workingOrders(const QString &login) const
{
    std::vector<Json> out;
    if (const auto it = _accounts.find(login.toUpper()); it != _accounts.end())
        for (const auto &[id, order] : it->second.orders)
            out.push_back(order);
    return out;
}

} // namespace simserver
