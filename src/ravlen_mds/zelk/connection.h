#pragma once

#include "ravlen_mds/zelk/name_index.h"
#include "ravlen_mds/zelk/quote_record.h"
#include "ravlen_mds/zelk/zelk_spec.h"

#include <ravlen_mds/util/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// A list the chain handed to a decoded message whole instead of keeping a copy: while the
// message (shared and never changed again) lives, a replay of the unchanged list copies it from
// there; the chain keeps only a packed copy (packList) of its own, read back when the message has
// gone. Kept whole, a 200,000-ticket list held 1.4 KB a ticket after its message was done with;
// packed as plain CBOR, about as much as its JSON text, and less by column (packList). Without
// packed copy: lent during the frame being
// decoded, or lost (the message dropped it before it was kept).
struct LentList {
    std::weak_ptr<const void> owner;
    const Json::array_t *list = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> packed;
    mutable std::shared_ptr<const Json> unpacked;  // read back from packed once the message went
};

// The delta state of one chain of records: what was last sent for each field, by
// field position, and which fields were present or null.
struct ChainState {
    std::vector<Json> previous;
    std::vector<std::int64_t> nsFormats;  // -1: none stored yet
    std::uint64_t presentMask = 0;
    std::uint64_t nullMask = 0;
    std::uint64_t lentMask = 0;  // fields whose value lives in lent[position], not in previous
    std::vector<LentList> lent;
};

// The coding tables of one direction of one binary session: text table, symbol tables,
// the server's symbol list, the request clock and the record chains. Both ends change
// them in the same order, so they stay mirror images. UI thread only.
class Connection final
{
public:
    Connection(std::shared_ptr<const Spec> spec, const std::string &firstText);

    const Spec &spec() const { return *_spec; }

    std::int64_t clock() const { return _clock; }
    void setClock(std::int64_t ms) { _clock = ms; }
    int textTableCap() const { return _capacity; }

    void addText(std::string_view text);
    int textId(std::string_view text) const;
    const std::string &textAt(std::int64_t position) const;
    std::size_t textCount() const { return _texts.size(); }

    void addSymbol(std::string_view name);
    int symbolId(std::string_view name) const;
    const std::string &symbolAt(std::int64_t id) const;
    std::size_t symbolCount() const { return _symbols.size(); }

    int symbolListPosition(std::string_view name) const;
    const std::string &symbolListAt(std::int64_t position) const;
    // Replaces the symbol list from "CfgSymAry" entries. Throws ZelkException for an
    // entry without a text "sym" (the list is already emptied by then).
    void loadSymbols(const Json &entries);
    // Takes the other direction's symbol list, as loadSymbols with the same entries would.
    void shareSymbols(const Connection &other);
    std::optional<int> decimalsOf(std::string_view name) const;
    // The security type text the list's last entry of the name that gave one gave, or null.
    const std::string *securityTypeOf(std::string_view name) const;

    // keys: the key values in force (null for none); index only for byIndex layouts.
    ChainState &chain(const Layout &layout, const std::vector<Json> *keys, const std::string *parent,
                      std::optional<std::int64_t> index);
    std::size_t chainCount() const { return _chains.size() + _quoteChains.size(); }
    // The typed chain of the quotes of one mentioned symbol (the chain the general decoder would
    // pick for its name), and that symbol's decimals in the current list. Throws like symbolAt.
    QuoteChain &quoteChain(std::int64_t symbolId, const std::uint64_t initialPresentMask);
    std::optional<int> quoteDecimals(std::int64_t symbolId);

    // While on, a list decoded from a frame moves into the message and the chain keeps only where
    // it went; whoever decodes must then hand the finished message to keepLent (or dropLent on a
    // failure). Off by default: the chain keeps its own copy.
    void setLending(bool on) { _lending = on; }
    bool lending() const { return _lending; }
    void lend(ChainState &chain, std::size_t position, const Json::array_t *list);
    // Finds each list lent since the last call inside the roots and shares owner with its chain.
    // A list not found there is lost to its chain: replaying it throws.
    void keepLent(const std::shared_ptr<const void> &owner, const std::vector<const Json *> &roots);
    void dropLent();
    // The lent list of a field. Throws ZelkException when it is no longer known.
    static const Json::array_t &lentList(const ChainState &chain, std::size_t position);
    // Moves every lent list of the chain back into its previous values (the encoder compares
    // against them and overwrites them).
    static void reclaimLent(ChainState &chain);

    // What encoding one message may change: the clock, texts and symbols appended, the
    // chains. The symbol list only changes by loadSymbols and is not kept here.
    struct Checkpoint {
        std::int64_t clock = 0;
        std::size_t texts = 0;
        std::size_t symbols = 0;
        StringMap<ChainState> chains;
        std::vector<QuoteChain> quoteChains;
        StringMap<int> quoteChainIds;
    };
    Checkpoint checkpoint() const
    {
        return Checkpoint{_clock, _texts.size(), _symbols.size(), _chains, _quoteChains, _quoteChainIds};
    }
    // Puts the tables back as they were at the checkpoint, so a message that failed
    // part-way leaves them as the peer, which never saw it, still has them.
    void rollback(Checkpoint &&checkpoint);

private:
    std::shared_ptr<const Spec> _spec;
    std::int64_t _clock = 0;
    int _capacity;
    std::vector<std::string> _texts;
    StringMap<int> _textIds;
    std::vector<std::string> _symbols;
    NameIndex _symbolIds;  // into _symbols
    // The server's symbol list, never changed once loaded: both directions of a session hold the
    // same one. Held by each direction, with the decimals in a map of their own, a 100,000-row
    // list kept 551 bytes a row in the session's tables; shared, with the decimals by place,
    // 192 (the memory benchmark of that list, allocations counted by heaptrack).
    struct SymbolList
    {
        std::vector<std::string> names;
        NameIndex positions;  // into names; a repeated name keeps its first place
        // By place, filled at the place of a name's first entry: its last entry's decimals; -1
        // for none.
        std::vector<std::int8_t> decimals;
        // By place, filled at the place of a name's first entry: 0 for none, else one more than
        // the place of its security type text in secTypeNames. Keyed by name, a map held a node
        // and a copy of the name a row for the few texts the rows repeat (a 100,000-row list:
        // the session held 508 bytes a row with the map, 402 by place; the memory benchmark of
        // that list).
        std::vector<std::uint32_t> secTypes;
        std::vector<std::string> secTypeNames;
    };
    std::shared_ptr<const SymbolList> _list;
    StringMap<ChainState> _chains;
    // Quote chains as integers: by chain key, and per symbol id the chain and the decimals
    // cached for the symbol list they were read from.
    struct QuoteSymbol {
        int chain = -1;
        std::uint64_t listGeneration = 0;
        std::optional<int> decimals;
    };
    std::vector<QuoteChain> _quoteChains;
    StringMap<int> _quoteChainIds;
    std::vector<QuoteSymbol> _quoteSymbols;
    std::uint64_t _listGeneration = 1;
    std::string _keyScratch;  // reused so a hit on an existing chain allocates nothing
    bool _lending = false;
    struct PendingLend {
        ChainState *chain;  // chains are map nodes: they stay put while others are added
        std::size_t position;
        const Json::array_t *list;
    };
    std::vector<PendingLend> _lentPending;
};

} // namespace zelk
