#include "ravlen_mds/zelk/list_pack.h"

#include <bit>
#include <cstddef>
#include <string>

namespace zelk {

namespace {

constexpr std::uint8_t kPlain = 0;
constexpr std::uint8_t kByColumn = 1;
constexpr std::size_t kMaxColumns = 64;  // one mask word a record
constexpr std::uint8_t kCborUnsigned = 0;
constexpr std::uint8_t kCborArray = 4;

// Whether the value read back for b may be a: of the same kind and the same value, a real bit for
// bit (so -0.0 stays -0.0, and an integer 1 does not stand for a real 1.0). Lists and objects are
// always written again.
bool sameScalar(const Json &a, const Json &b)
{
    if (a.type() != b.type() || a.is_structured() || a.is_binary()) return false;
    if (a.is_number_float())
        return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    return a == b;
}

// The keys of the first record, when every item is a record with exactly these keys in this
// order and there are few enough of them; otherwise none.
const Json::object_t *commonKeys(const Json::array_t &items)
{
    if (items.empty() || !items.front().is_object()) return nullptr;
    const Json::object_t &first = items.front().get_ref<const Json::object_t &>();
    if (first.empty() || first.size() > kMaxColumns) return nullptr;
    for (const Json &item : items) {
        if (!item.is_object()) return nullptr;
        const Json::object_t &record = item.get_ref<const Json::object_t &>();
        if (record.size() != first.size()) return nullptr;
        auto a = first.begin();
        for (auto b = record.begin(); b != record.end(); ++a, ++b)
            if (a->first != b->first) return nullptr;
    }
    return &first;
}

// A CBOR item head: the major type and its count or value, in the shortest form.
void cborHead(std::vector<std::uint8_t> &out, std::uint8_t major, std::uint64_t n)
{
    const auto type = std::uint8_t(major << 5);
    if (n < 24) {
        out.push_back(std::uint8_t(type | n));
        return;
    }
    int bytes = 8;
    if (n <= 0xff) {
        out.push_back(type | 24);
        bytes = 1;
    } else if (n <= 0xffff) {
        out.push_back(type | 25);
        bytes = 2;
    } else if (n <= 0xffffffffu) {
        out.push_back(type | 26);
        bytes = 4;
    } else {
        out.push_back(type | 27);
    }
    for (int i = bytes - 1; i >= 0; --i) out.push_back(std::uint8_t(n >> (8 * i)));
}

} // namespace

// The by-column form is the CBOR of [[keys...], [mask, changed values...] per record], written
// straight: built as a JSON table first and then written, a 100,000-row symbol list took about
// 170 ms longer from its frame to the dictionaries than as plain CBOR (the symbol list benchmark).
std::vector<std::uint8_t> packList(const Json &list)
{
    const Json::object_t *keys = list.is_array() ? commonKeys(list.get_ref<const Json::array_t &>()) : nullptr;
    std::vector<std::uint8_t> out;
    if (!keys) {
        out.push_back(kPlain);
        Json::to_cbor(list, out);
    } else {
        out.push_back(kByColumn);
        cborHead(out, kCborArray, list.size() + 1);
        Json names = Json::array();
        for (const auto &entry : *keys) names.push_back(entry.first);
        Json::to_cbor(names, out);
        const Json::object_t *previous = nullptr;
        for (const Json &item : list) {
            const Json::object_t &record = item.get_ref<const Json::object_t &>();
            std::uint64_t mask = 0;
            if (previous) {
                std::size_t column = 0;
                auto before = previous->begin();
                for (auto it = record.begin(); it != record.end(); ++it, ++before, ++column)
                    if (!sameScalar(it->second, before->second)) mask |= std::uint64_t(1) << column;
            } else {
                mask = record.size() == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << record.size()) - 1;
            }
            cborHead(out, kCborArray, 1 + std::uint64_t(std::popcount(mask)));
            cborHead(out, kCborUnsigned, mask);
            std::size_t column = 0;
            for (auto it = record.begin(); it != record.end(); ++it, ++column)
                if (mask & (std::uint64_t(1) << column)) Json::to_cbor(it->second, out);
            previous = &record;
        }
    }
    // Written by doubling, the copy held up to twice its size: a 100,000-row symbol list's plain
    // copy took 544 bytes a row, 298 at its size (the memory benchmark of that list).
    out.shrink_to_fit();
    return out;
}

Json unpackList(const std::vector<std::uint8_t> &packed)
{
    if (packed.empty()) return Json::array();
    Json body = Json::from_cbor(packed.begin() + 1, packed.end());
    if (packed.front() == kPlain) return body;
    Json::array_t &table = body.get_ref<Json::array_t &>();
    const Json::array_t &names = table.at(0).get_ref<const Json::array_t &>();
    Json list = Json::array();
    list.get_ref<Json::array_t &>().reserve(table.size() - 1);
    std::vector<Json> current(names.size());
    for (std::size_t r = 1; r < table.size(); ++r) {
        Json::array_t &row = table[r].get_ref<Json::array_t &>();
        const std::uint64_t mask = row.at(0).get<std::uint64_t>();
        std::size_t next = 1;
        Json record = Json::object();
        for (std::size_t column = 0; column < names.size(); ++column) {
            if (mask & (std::uint64_t(1) << column)) current[column] = std::move(row.at(next++));
            record[names[column].get_ref<const std::string &>()] = current[column];
        }
        list.push_back(std::move(record));
    }
    return list;
}

} // namespace zelk
