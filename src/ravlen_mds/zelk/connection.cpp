/*
 * Holds what a connection carries from one message to the next: texts and symbols numbered in
 * order of first mention, the symbol list, and the previous field values of each chain. A number
 * without an entry throws ZelkException. Lists can be lent instead of copied: lend notes where a
 * list lies in the message being decoded, then keepLent ties it to the message's owner or dropLent
 * gives it up. rollback returns texts, symbols and chains to a checkpoint, while the symbol list
 * stays as it is.
 */
#include "ravlen_mds/zelk/connection.h"

#include "ravlen_mds/zelk/list_pack.h"
#include "ravlen_mds/zelk/values.h"
#include "ravlen_mds/zelk/zelk_exception.h"

#include <algorithm>

namespace zelk {

namespace {

// chain() starts each field of a new chain from this value. The kind matters too: n starts at the
// number 0, ns at the text "0".
Json initialPrevious(FieldType type)
{
    switch (type) {
    case FieldType::n:
    case FieldType::px: return 0;
    case FieldType::ns:
    case FieldType::id: return "0";
    case FieldType::syms:
    case FieldType::rec:
    case FieldType::arr:
    case FieldType::json: return nullptr;
    case FieldType::b: return false;
    case FieldType::bs: return "false";
    default: return "";
    }
}

} // namespace

// _capacity is read from _spec, so _spec has to be declared before it in the class. The list
// starts empty rather than null, since the lookups use it unchecked.
Connection::Connection(std::shared_ptr<const Spec> spec, const std::string &firstText)
    : _spec(std::move(spec)), _capacity(_spec->textTableCap()), _list(std::make_shared<const SymbolList>())
{
    addText(firstText);
}

void Connection::addText(std::string_view text)
{
    if (_textIds.find(text) != _textIds.end()) return;
    // Entries are not replaced once the table is full: with a capacity of 2, a third text is
    // dropped here and textId gives -1 for it.
    if (static_cast<int>(_texts.size()) >= _capacity) return;  // full: the text keeps travelling in full
    _texts.emplace_back(text);
    _textIds.emplace(std::string(text), static_cast<int>(_texts.size() - 1));
}

int Connection::textId(std::string_view text) const
{
    const auto it = _textIds.find(text);
    return it == _textIds.end() ? -1 : it->second;
}

const std::string &Connection::textAt(std::int64_t position) const
{
    if (position < 0 || position >= static_cast<std::int64_t>(_texts.size()))
        throw ZelkException("text table has no entry " + std::to_string(position));
    return _texts[static_cast<std::size_t>(position)];
}

void Connection::addSymbol(std::string_view name)
{
    if (_symbolIds.find(_symbols, name) >= 0) return;
    _symbols.emplace_back(name);
    _symbolIds.add(_symbols, static_cast<int>(_symbols.size() - 1));
}

int Connection::symbolId(std::string_view name) const
{
    return _symbolIds.find(_symbols, name);
}

const std::string &Connection::symbolAt(std::int64_t id) const
{
    if (id < 0 || id >= static_cast<std::int64_t>(_symbols.size()))
        throw ZelkException("no symbol with id " + std::to_string(id) + " has been mentioned yet");
    return _symbols[static_cast<std::size_t>(id)];
}

int Connection::symbolListPosition(std::string_view name) const
{
    return _list->positions.find(_list->names, name);
}

const std::string &Connection::symbolListAt(std::int64_t position) const
{
    if (position < 0 || position >= static_cast<std::int64_t>(_list->names.size()))
        throw ZelkException("symbol list has no position " + std::to_string(position));
    return _list->names[static_cast<std::size_t>(position)];
}

void Connection::loadSymbols(const Json &entries)
{
    // quoteDecimals trusts a cached value only for the generation it was read in, so each change
    // of list must count this up.
    ++_listGeneration;
    auto list = std::make_shared<SymbolList>();
    _list = list;  // emptied first: an entry that cannot be read leaves the list read so far
    if (!entries.is_array()) return;
    list->names.reserve(entries.size());
    list->positions.reserve(list->names, entries.size());
    list->decimals.reserve(entries.size());
    list->secTypes.reserve(entries.size());
    StringMap<std::uint32_t> secTypeIds;  // one more than the place in secTypeNames
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Json &entry = entries[i];
        const auto sym = entry.is_object() ? entry.find("sym") : entry.end();
        if (!entry.is_object() || sym == entry.end() || !sym->is_string())
            throw ZelkException("symbol list entry " + std::to_string(i) + " has no text sym");
        const std::string &name = sym->get_ref<const std::string &>();
        // A repeated name keeps its first position, as the index from name to position does.
        const int known = list->positions.find(list->names, name);
        // Each entry gets a row, so positions match the incoming order, but a repeated name writes
        // its values to its first row. With A, B, A the third row stays at -1 and 0, and its
        // decimals replace those of row 0.
        list->names.push_back(name);
        list->decimals.push_back(-1);
        list->secTypes.push_back(0);
        const int first = known >= 0 ? known : static_cast<int>(list->names.size() - 1);
        if (known < 0) list->positions.add(list->names, first);
        // The 5 stands when dec is absent or not an integer. A repeated name without dec therefore
        // sets its first row back to 5.
        std::int8_t decimals = 5;
        if (const auto dec = entry.find("dec"); dec != entry.end() && dec->is_number_integer()) {
            // Outside 0..18 ticks cannot carry a price; such a symbol has no decimals.
            const auto v = dec->get<std::int64_t>();
            decimals = v >= 0 && v <= 18 ? static_cast<std::int8_t>(v) : std::int8_t(-1);
        }
        list->decimals[static_cast<std::size_t>(first)] = decimals;
        if (const auto st = entry.find("secTypeName"); st != entry.end() && st->is_string() && !st->get_ref<const std::string &>().empty()) {
            const std::string &type = st->get_ref<const std::string &>();
            // Ids start at 1 so that 0 can mean no type: the first name gets 1 and lies at
            // secTypeNames[0], which is why securityTypeOf subtracts 1.
            const auto [id, added] = secTypeIds.try_emplace(type, std::uint32_t(list->secTypeNames.size() + 1));
            if (added) list->secTypeNames.push_back(type);
            list->secTypes[static_cast<std::size_t>(first)] = id->second;
        }
    }
}

void Connection::shareSymbols(const Connection &other)
{
    ++_listGeneration;
    // Both connections now point to one list. A later loadSymbols on either gives it a list of its
    // own and leaves the other's unchanged.
    _list = other._list;
}

// Stores a pointer, not a copy, so the list must stay alive until keepLent or dropLent, and chain
// must stay at its address as long. position must be below 64, as it picks a bit of the mask.
void Connection::lend(ChainState &chain, std::size_t position, const Json::array_t *list)
{
    if (chain.lent.size() <= position) chain.lent.resize(position + 1);
    chain.lent[position] = LentList{{}, list, nullptr, nullptr};
    chain.lentMask |= 1ull << position;
    chain.previous[position] = Json();
    _lentPending.push_back(PendingLend{&chain, position, list});
}

namespace {

// Depth first until every wanted list is found; each list is matched by its storage, which
// moves of the values holding it leave in place.
using FoundList = std::pair<const Json::array_t *, const Json *>;

void findLists(const Json &value, std::vector<const Json::array_t *> &wanted, std::vector<FoundList> &found)
{
    if (value.is_array()) {
        const auto &items = value.get_ref<const Json::array_t &>();
        const auto it = std::find(wanted.begin(), wanted.end(), &items);
        if (it != wanted.end()) {
            found.emplace_back(*it, &value);
            wanted.erase(it);
        }
        for (const Json &item : items) {
            if (wanted.empty()) return;
            if (item.is_structured()) findLists(item, wanted, found);
        }
    } else if (value.is_object()) {
        for (const auto &entry : value.get_ref<const Json::object_t &>()) {
            if (wanted.empty()) return;
            if (entry.second.is_structured()) findLists(entry.second, wanted, found);
        }
    }
}

} // namespace

// Completes the loans of a decode: each list still lent gets a link to the message's owner and a
// packed copy. The link does not keep the message alive, so the copy is made now, while roots can
// be read.
void Connection::keepLent(const std::shared_ptr<const void> &owner, const std::vector<const Json *> &roots)
{
    if (_lentPending.empty()) return;
    std::vector<const Json::array_t *> wanted;
    std::vector<FoundList> found;
    wanted.reserve(_lentPending.size());
    for (const PendingLend &p : _lentPending) wanted.push_back(p.list);
    for (const Json *root : roots) {
        if (wanted.empty()) break;
        if (root) findLists(*root, wanted, found);
    }
    for (const PendingLend &p : _lentPending) {
        LentList &slot = p.chain->lent[p.position];
        // A later frame of the same decode may have replaced the list already.
        if (!(p.chain->lentMask & (1ull << p.position)) || slot.list != p.list) continue;
        const auto it = std::find_if(found.begin(), found.end(), [&p](const FoundList &f) { return f.first == p.list; });
        // A list in none of the roots would leave a dangling pointer once the message goes, so it
        // is cleared; lentList then throws for this field.
        if (it == found.end()) {
            slot.list = nullptr;
            continue;
        }
        slot.owner = owner;
        slot.packed = std::make_shared<const std::vector<std::uint8_t>>(packList(*it->second));
    }
    _lentPending.clear();
}

// Takes the list from the message while it can, else from the packed copy. position must have been
// lent before, as chain.lent is indexed unchecked.
const Json::array_t &Connection::lentList(const ChainState &chain, std::size_t position)
{
    const LentList &slot = chain.lent[position];
    if (!slot.list && !slot.packed)
        throw ZelkException("the unchanged list at field " + std::to_string(position) + " is no longer held");
    // Without a packed copy yet the list is still inside the message being decoded, which is alive.
    if (!slot.packed) return *slot.list;
    if (slot.list && !slot.unpacked && !slot.owner.expired()) {
        if (const auto alive = slot.owner.lock()) return *slot.list;
    }
    if (!slot.unpacked) slot.unpacked = std::make_shared<const Json>(unpackList(*slot.packed));
    return slot.unpacked->get_ref<const Json::array_t &>();
}

void Connection::reclaimLent(ChainState &chain)
{
    for (std::size_t i = 0; chain.lentMask; ++i) {
        const std::uint64_t bit = 1ull << i;
        if (!(chain.lentMask & bit)) continue;
        // Copied out before the slot is reset, because lentList returns a reference that may point
        // into it. If lentList throws, this bit and the higher ones remain set, so those fields
        // stay lent.
        chain.previous[i] = Json(lentList(chain, i));
        chain.lent[i] = LentList{};
        chain.lentMask &= ~bit;
    }
}

// Gives up the loans of the current decode. The mask bit stays set, so a later lentList throws
// instead of reading freed memory. Pending entries point to chains, so this has to come before
// rollback replaces them.
void Connection::dropLent()
{
    for (const PendingLend &p : _lentPending) {
        LentList &slot = p.chain->lent[p.position];
        if (slot.list == p.list && !slot.packed) slot.list = nullptr;
    }
    _lentPending.clear();
}

void Connection::rollback(Checkpoint &&checkpoint)
{
    _clock = checkpoint.clock;
    // Both tables grow only at the end, so cutting them back to the counts in the checkpoint
    // undoes the additions since, and the ids that remain keep their meaning.
    while (_texts.size() > checkpoint.texts) {
        _textIds.erase(_texts.back());
        _texts.pop_back();
    }
    if (_symbols.size() > checkpoint.symbols) {
        _symbols.resize(checkpoint.symbols);
        _symbolIds.rebuild(_symbols, _symbols.size());
    }
    _chains = std::move(checkpoint.chains);
    _quoteChains = std::move(checkpoint.quoteChains);
    _quoteChainIds = std::move(checkpoint.quoteChainIds);
    _quoteSymbols.clear();  // symbol ids may name other symbols now; rebuilt on use
}

QuoteChain &Connection::quoteChain(std::int64_t symbolId, const std::uint64_t initialPresentMask)
{
    // Throws for an id not mentioned yet, before the resize below could grow the table to fit it.
    const std::string &name = symbolAt(symbolId);
    if (static_cast<std::size_t>(symbolId) >= _quoteSymbols.size()) _quoteSymbols.resize(std::size_t(symbolId) + 1);
    QuoteSymbol &slot = _quoteSymbols[std::size_t(symbolId)];
    if (slot.chain < 0) {
        // The general chain key reads a numeric name by value: "5" and "5.0" share a chain.
        std::string key;
        if (!Values::isNumericText(name)) key = name;
        else if (const auto number = Values::numval(Json(name))) key = number->toPlainString();
        else key = name;
        // Two ids can reach one chain through the same key. initialPresentMask counts only when
        // the chain is created; one that exists keeps its own mask.
        auto it = _quoteChainIds.find(key);
        if (it == _quoteChainIds.end()) {
            QuoteChain fresh;
            fresh.presentMask = initialPresentMask;
            _quoteChains.push_back(fresh);
            it = _quoteChainIds.emplace(std::move(key), int(_quoteChains.size() - 1)).first;
        }
        slot.chain = it->second;
    }
    return _quoteChains[std::size_t(slot.chain)];
}

std::optional<int> Connection::quoteDecimals(std::int64_t symbolId)
{
    if (symbolId < 0 || static_cast<std::size_t>(symbolId) >= _quoteSymbols.size()) return decimalsOf(symbolAt(symbolId));
    QuoteSymbol &slot = _quoteSymbols[std::size_t(symbolId)];
    if (slot.listGeneration != _listGeneration) {
        slot.decimals = decimalsOf(symbolAt(symbolId));
        slot.listGeneration = _listGeneration;
    }
    return slot.decimals;
}

// The pointer leads into the current list, so do not keep it across loadSymbols or shareSymbols.
// It is null both for an unknown name and for one without a type.
const std::string *Connection::securityTypeOf(std::string_view name) const
{
    const int place = _list->positions.find(_list->names, name);
    if (place < 0) return nullptr;
    const std::uint32_t type = _list->secTypes[static_cast<std::size_t>(place)];
    return type == 0 ? nullptr : &_list->secTypeNames[type - 1];
}

std::optional<int> Connection::decimalsOf(std::string_view name) const
{
    const int place = _list->positions.find(_list->names, name);
    if (place < 0) return std::nullopt;
    const std::int8_t decimals = _list->decimals[static_cast<std::size_t>(place)];
    if (decimals < 0) return std::nullopt;
    return decimals;
}

ChainState &Connection::chain(const Layout &layout, const std::vector<Json> *keys, const std::string *parent,
                              std::optional<std::int64_t> index)
{
    // Built in a member to reuse its buffer; emplace copies it for a new chain. Separators keep
    // the keys "a", "b" apart from "ab". Layout X, keys AB and 5.0, no parent and index 3 give the
    // parts X, AB, 5, null, 3.
    std::string &key = _keyScratch;
    key.clear();
    key += layout.name();
    key.push_back('\0');
    if (!keys) {
        key += "null";
    } else {
        bool first = true;
        for (const Json &value : *keys) {
            if (!first) key.push_back('\1');
            first = false;
            if (value.is_string() && !Values::isNumericText(value.get_ref<const std::string &>())) {
                key += value.get_ref<const std::string &>();
            } else if (const auto number = Values::numval(value)) {
                key += number->toPlainString();  // 5, 5.0 and the text 5 pick the same chain
            } else {
                key += Values::textOf(value);
            }
        }
    }
    key.push_back('\0');
    key += parent ? *parent : std::string("null");
    key.push_back('\0');
    key += index ? std::to_string(*index) : std::string("null");
    const auto it = _chains.find(std::string_view(key));
    if (it != _chains.end()) return it->second;
    ChainState state;
    const auto &fields = layout.fields();
    state.previous.reserve(fields.size());
    for (const Field &f : fields) state.previous.push_back(initialPrevious(f.type));
    state.nsFormats.assign(fields.size(), -1);
    // A new chain starts with all fields marked present. previous and nsFormats have one entry per
    // field in layout order, so a field's position indexes both.
    state.presentMask = layout.allFieldsMask();
    return _chains.emplace(key, std::move(state)).first->second;
}

} // namespace zelk
