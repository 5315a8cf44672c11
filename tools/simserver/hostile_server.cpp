/*
 * Builds JSON messages with unusual content for tests: unlisted symbols, deep books, long symbol
 * lists, repeated ids and fields of the wrong kind. The builders return their messages by value
 * and send nothing; only pushTextToAll writes to the sockets, and it takes raw text, which need
 * not be valid JSON. dispatcherMessages puts together well-formed samples, partly from the other
 * builders, and wrongTypeVariants can take such a sample and spoil one field at a time.
 */
#include "simserver/hostile_server.h"

#include "simserver/fixtures.h"
#include "simserver/market_depth.h"
#include "simserver/sim_server.h"

#include <QWebSocket>

#include <string>

namespace simserver {

void SimServer::pushTextToAll(const QString &text)
{
    for (auto &[id, peer] : _peers) {
        if (peer->socket)
            peer->socket->sendTextMessage(text);
    }
}

namespace hostile {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Values of each kind; a field is given every one whose kind differs from its own.
const std::vector<Json> &valuesOfEveryKind()
{
    // The integer and the float are separate kinds here. 1e308 still fits a double but is far
    // beyond the range of a float or of an integer type.
    static const std::vector<Json> values = {
        Json(nullptr), Json(true), Json(-7), Json(1e308), Json("text"), Json::array({1, "a"}), Json::object({{"k", 1}}),
    };
    return values;
}

bool sameKind(const Json &a, const Json &b)
{
    // The JSON library tags signed and unsigned integers differently, so type() alone would call a
    // parsed 3 and the -7 above different kinds. Integers and floats stay apart: 1000 counts as
    // the same kind as -7 but not as 1e308.
    if (a.is_number() && b.is_number())
        return a.is_number_float() == b.is_number_float();
    return a.type() == b.type();
}

// Every path under value, depth first, the value itself first.
void collectPaths(const Json &value, const Json::json_pointer &at, std::vector<Json::json_pointer> &out)
{
    // For {"a":[1]} this yields the root, /a and /a/0, in that order.
    out.push_back(at);
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            collectPaths(it.value(), at / it.key(), out);
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            collectPaths(value[i], at / i, out);
    }
}

} // namespace

Json quoteForUnknownSymbol(const QString &code)
{
    return Json{{"MT", "Q"},
                {"Q", {{"s", utf8(code)}, {"b", 1.2}, {"a", 1.3}, {"t", "20240102-03:04:05.678"}}},
                {"high", 1.4},
                {"low", 1.1},
                {"open", 1.2},
                {"close", 1.25}};
}

Json depthOfLevels(const QString &code, int levels)
{
    DepthShape shape;
    shape.levels = levels;
    return depthMessage(code, 1.08412, 1.08426, shape);
}

Json symbolListOfRows(const Fixtures &fixtures, int rows)
{
    Json list = fixtures.symbolList;
    Json &symbols = list["CfgSymAry"];
    // A copy, not a reference, because push_back below may move the array's rows. Made-up rows
    // thus carry the fields of the first real one, or two basic fields when there is none.
    const Json pattern = symbols.empty() ? Json{{"secType", 3}, {"dec", 5}} : symbols[0];
    // Counting starts at the present size: 3 rows grown to 5 gain HOSTILE3 and HOSTILE4, and a
    // list already longer than rows is left whole.
    for (int i = int(symbols.size()); i < rows; ++i) {
        Json row = pattern;
        row["sym"] = "HOSTILE" + std::to_string(i);
        symbols.push_back(std::move(row));
    }
    return list;
}

std::vector<Json> duplicateIdAnswers(const QString &symbol)
{
    const std::string code = utf8(symbol);
    const Json ticket = {{"tktId", "T1"}, {"acct", "demo1001"}, {"sym", code}, {"side", "1"}, {"opQty", 1000},
                         {"opPx", 1.08}, {"status", 0}};
    Json laterTicket = ticket;
    // Only the quantity differs, so a test can tell which of the two tickets was kept.
    laterTicket["opQty"] = 2000;
    const Json order = {{"clOrdId", "C1"}, {"acct", "demo1001"}, {"sym", code}, {"side", "1"}, {"ordType", "2"},
                        {"px", 1.07}, {"ordStatus", "0"}};
    Json laterOrder = order;
    laterOrder["px"] = 1.06;
    return {Json{{"MT", "GetTickets"}, {"TicketAry", Json::array({ticket, laterTicket})}},
            Json{{"MT", "OpenOrdReq"}, {"OpenOrdAry", Json::array({order, laterOrder})}}};
}

std::vector<Json> dispatcherMessages(const Fixtures &fixtures, const QString &symbol)
{
    const std::string code = utf8(symbol);
    std::vector<Json> messages;
    // The builder looks up nothing, so for a listed symbol this is an ordinary quote.
    Json quote = quoteForUnknownSymbol(symbol);
    messages.push_back(quote);
    messages.push_back(depthOfLevels(symbol, 2));
    messages.push_back(symbolListOfRows(fixtures, 1));
    if (!fixtures.accounts.empty()) {
        Json info = fixtures.accounts.front().accountInfo;
        info["MT"] = "GetAcctInfo";
        messages.push_back(info);
    }
    for (const Json &answer : duplicateIdAnswers(symbol)) {
        Json one = answer;
        // Drops the second entry of each pair, which leaves one ticket and one order. erase(1)
        // relies on the arrays holding two entries, as duplicateIdAnswers makes them.
        for (auto it = one.begin(); it != one.end(); ++it)
            if (it->is_array())
                it->erase(1);
        messages.push_back(one);
    }
    messages.push_back(Json{{"MT", "NetPosReq"},
                            {"PositionAry",
                             Json::array({{{"acct", "demo1001"}, {"sym", code}, {"qty", 1000}, {"openAvgPx", 1.08},
                                           {"side", "1"}, {"status", "0"}}})}});
    messages.push_back(Json{{"MT", "ExecRp"},
                            {"ExecRp", {{"acct", "demo1001"}, {"execType", "F"}}},
                            {"OrdInfo", {{"clOrdId", "C1"}, {"sym", code}, {"side", "1"}, {"px", 1.07}}},
                            {"TicketAry", Json::array({{{"tktId", "T1"}, {"sym", code}, {"opQty", 1000}}})}});
    messages.push_back(Json{{"MT", "ServerStatus"}, {"ServerStatus", {{"Quote", "open"}}}});
    messages.push_back(Json{{"MT", "Reject"},
                            {"ReferenceMsg", {{"MT", "OrdReq"}, {"clOrdId", "C1"}}},
                            {"ErrInfo", {{"code", 5}, {"hint", "h"}, {"desc", "d"}}}});
    messages.push_back(MarketDepthStream::dailyBar(symbol, QStringLiteral("20240102-00:00:00.000"), 1.1, 1.2, 1.0, 1.15));
    messages.push_back(Json{{"MT", "MsgAry"}, {"MsgAry", Json::array({quote})}});
    messages.push_back(Json{{"MT", "QueryEvents"}, {"QueryEvents", {{"event_types", Json::array({"a"})}}}});
    return messages;
}

std::vector<Json> wrongTypeVariants(const Json &message)
{
    std::vector<Json::json_pointer> paths;
    collectPaths(message, Json::json_pointer(), paths);
    std::vector<Json> variants;
    for (const Json::json_pointer &path : paths) {
        // The root and the top-level type stay as they are. A nested type, such as
        // /ReferenceMsg/MT, is still replaced.
        if (path.empty() || path.to_string() == "/MT")
            continue;
        const Json &original = message.at(path);
        // One of the seven values shares the field's kind, so each path gives six variants.
        // {"MT":"Q","Q":{"b":1.2}} has the paths /Q and /Q/b and so gives twelve.
        for (const Json &value : valuesOfEveryKind()) {
            if (sameKind(original, value))
                continue;
            Json variant = message;
            variant.at(path) = value;
            variants.push_back(std::move(variant));
        }
    }
    return variants;
}

} // namespace hostile

} // namespace simserver
