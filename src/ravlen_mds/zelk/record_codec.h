#pragma once

#include "ravlen_mds/zelk/zelk_spec.h"

#include <ravlen_mds/util/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelk {

class Connection;
class ZelkReader;
class ZelkWriter;

// Bounds one frame's decoding: a hostile frame can name far more records than it
// carries bytes (grouped list runs, copies of earlier records), so what it holds is
// metered, the inflated bytes and every record at its size, and nesting is capped. The cap
// takes the longest lists a server sends whole (a 200,000-ticket list holds about 250 MB
// decoded, a 100,000-row symbol list about 120 MB) with room to spare, and keeps what one hostile
// frame can make the terminal hold at half a gigabyte.
struct DecodeLimits {
    static constexpr std::size_t kMaxDecodedBytes = std::size_t(1) << 29;  // 512 MiB
    static constexpr int kMaxDepth = 32;
    std::size_t budget = kMaxDecodedBytes;
    std::size_t bytesLeft = budget;
    // Throws ZelkTooLarge past the budget.
    void charge(std::size_t bytes, std::size_t atByte);
};

// The coding context of one record: the decimals, key values, parent field and list
// position in force, and the bases the field preparation sets for the next field.
struct Ctx {
    std::optional<int> decimals;
    const std::vector<Json> *keys = nullptr;
    const std::string *parent = nullptr;
    std::optional<std::int64_t> index;
    DecodeLimits *limits = nullptr;
    int depth = 0;

    // Set by the field preparation.
    const Json *pxBase = nullptr;  // null: 0
    std::string pstrBase;
    std::optional<std::string> templateText;
    std::int64_t *nsFormat = nullptr;  // the chain's format slot of this field

    Ctx child() const;
};

// One decoded record header.
struct Header {
    std::vector<Json> keys;
    std::uint64_t changeMask = 0;
    std::int64_t flags = 0;
    std::optional<std::uint64_t> presentMask;
    std::optional<std::uint64_t> nullMask;
};

// Codes one JSON object (a record) by a layout, as a difference from the previous
// record of its chain. Holds only the Spec; all state lives in the Connection passed in.
class RecordCodec final
{
public:
    explicit RecordCodec(std::shared_ptr<const Spec> spec) : _spec(std::move(spec)) {}

    const Spec &spec() const { return *_spec; }

    void encodeRecord(ZelkWriter &writer, Connection &connection, const Layout &layout, const Json &record,
                      const Ctx &ctx) const;
    // Header bytes and body bytes of one record.
    std::pair<std::string, std::string> encodeParts(Connection &connection, const Layout &layout,
                                                    const Json &record, const Ctx &ctx) const;
    void encodeArray(ZelkWriter &writer, Connection &connection, const Layout &layout, const Json &list,
                     const Ctx &ctx) const;

    Json decodeRecord(ZelkReader &reader, Connection &connection, const Layout &layout, const Ctx &ctx,
                      const Header *header = nullptr) const;
    Header decodeHeader(ZelkReader &reader, Connection &connection, const Layout &layout, Ctx &ctx) const;
    Json decodeArray(ZelkReader &reader, Connection &connection, const Layout &layout, const Ctx &ctx) const;

    bool fits(const Layout &layout, const Json &record) const;
    static bool fitsValue(FieldType type, const Json &value);
    // What the decode meter charges for a decoded value kept whole.
    static std::size_t decodedSize(const Json &value);

    void encodeScalar(ZelkWriter &writer, Connection &connection, FieldType type, const Json &value,
                      const Json *previous, Ctx &ctx, const Field *field) const;
    Json decodeScalar(ZelkReader &reader, Connection &connection, FieldType type, const Json *previous, Ctx &ctx,
                      const Field *field) const;

    // The template over a record's values, none when a placeholder matches no key.
    static std::optional<std::string> templateOf(std::string_view text, const Json &record);

private:
    std::shared_ptr<const Spec> _spec;
};

} // namespace zelk
