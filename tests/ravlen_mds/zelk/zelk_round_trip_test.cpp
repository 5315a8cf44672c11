/*
 * Sends random data through the codecs and expects to get the same data back. RecordGen draws
 * records from a layout's own field list; the first test passes them through a sender and receiver
 * pair directly, the second turns them into whole messages and also goes through framing in both
 * directions. Each end keeps tables, chains and a clock that grow with the traffic, so everything
 * encoded must be decoded once, in the same order, by the matching end. Both tests keep their
 * connections through all rounds, so later records are coded against what earlier ones left
 * behind.
 */
#include "zelk_test_support.h"

#include <ravlen_mds/zelk/message_codec.h>
#include <ravlen_mds/zelk/values.h>

#include <gtest/gtest.h>

#include <random>

using namespace zelk;

namespace {

// The value pools below also draw NEWSYM and ABC, which are not listed here, so symbols travel
// both by list position and in full.
const Json kSymbols = Json::parse(R"([{"sym":"EURUSD","dec":5,"secTypeName":"FX"},{"sym":"XAUUSD","dec":2},)"
                                  R"({"sym":"USDJPY","dec":3},{"sym":"GBPUSD"}])");

// Random records of a layout: every field type, absent and null fields, misfits,
// unknown keys, repeated values (so tables and chains get hits) and equal list runs.
class RecordGen
{
public:
    // The fixed seed repeats the same records on each run with one standard library; another
    // library's distribution may draw others. The spec is held by reference and must outlive the
    // generator.
    RecordGen(const Spec &spec, unsigned seed) : _spec(spec), _rng(seed) {}

    Json record(const Layout &layout, int depth, bool skipTilde = false)
    {
        // Fields are filled in layout order, and value() gets the record built so far, so a
        // template or prefix field can only draw on fields that stand before it.
        Json out = Json::object();
        const auto &fields = layout.fields();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field &f = fields[i];
            if (skipTilde && f.name == "~") continue;
            const bool key = layout.isKeyField(f.name);
            // Of 100 rolls, 0-14 leave the field out, 15-22 make it null and 23-26 put in an
            // object that does not suit the type; a json field takes a normal value there, since
            // an object is valid for it. Key fields skip all three and always hold a proper value.
            const int roll = pick(100);
            if (!key && roll < 15) continue;                      // absent
            if (!key && roll < 23) { out[f.name] = nullptr; continue; }  // null
            if (!key && roll < 27 && f.type != FieldType::json) { out[f.name] = Json::parse(R"({"m":[1]})"); continue; }
            out[f.name] = value(layout, i, out, depth, key);
        }
        if (pick(10) == 0) out["xtra"] = pick(3);
        return out;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }

private:
    template <class T>
    T from(std::initializer_list<T> pool)
    {
        return *(pool.begin() + pick(static_cast<int>(pool.size())));
    }

    std::string time(FieldType type)
    {
        const std::int64_t unit = TimeCodec::unit(type);
        const std::int64_t base = TimeCodec::parse(FieldType::d8, "20240301");
        // Works in whole units, because the text form drops anything finer and the value would not
        // come back equal. With a unit of one second the range is -100 to 4899, from 23:58:20 on
        // the day before to 01:21:39.
        return TimeCodec::format(type, (base / unit + pick(5000) - 100) * unit);
    }

    Json value(const Layout &layout, std::size_t i, const Json &soFar, int depth, bool key)
    {
        const Field &f = layout.fields()[i];
        switch (f.type) {
        case FieldType::n:
            // Only 0, 1 and 2, so that the same key values keep recurring.
            if (key) return pick(3);
            return from<Json>({Json(0), Json(1), Json(-7), Json(5), Json(1234567), Json(1.25), Json(-0.5), Json(1e-9),
                               Json(12345.678), Json(1.0)});
        case FieldType::ns: return from<const char *>({"1.50", "0", "12", "-.5", "abc", "1.60", "100", "0.000", ""});
        case FieldType::px: {
            // At five decimals 1.1000123 is 110001.23 ticks, so it cannot be sent as a whole tick
            // count. Half of the draws lie between 1.08000 and 1.08039, close enough together for
            // small differences.
            switch (pick(4)) {
            case 0: return 1.1000123;
            case 1: return 2;
            default: return Dec(108000 + pick(40), -5).toDouble();
            }
        }
        case FieldType::str:
        case FieldType::txt:
            return from<const char *>({"", "EUR", "trader1", "x", "Z", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                       "line\nbreak", "EUR"});
        case FieldType::id:
            // 4503599627370496 is 2^52, one above the largest id that has a numeric form; 0123
            // must stay a text to keep its leading zero.
            return from<const char *>({"12345", "0123", "4503599627370496", "0", "00112233445566778899aabbccddeeff",
                                       "AB", "", "77"});
        case FieldType::sym: return from<const char *>({"EURUSD", "XAUUSD", "GBPUSD", "NEWSYM", "\xf0\x9f\x98\x80X"});
        case FieldType::syms: {
            Json list = Json::array();
            for (int k = pick(4); k > 0; --k) list.push_back(from<const char *>({"EURUSD", "USDJPY", "ABC"}));
            return list;
        }
        case FieldType::b: return pick(2) == 0;
        case FieldType::bs: return pick(2) ? "true" : "false";
        case FieldType::rec: {
            // Ends the nesting: records are built down to depth 4, where a nested record becomes
            // null and a list empty.
            if (depth > 3) return nullptr;
            return record(*_spec.findLayout(*f.reference), depth + 1);
        }
        case FieldType::arr: {
            if (depth > 3) return Json::array();
            const Layout &nested = *_spec.findLayout(*f.reference);
            Json list = Json::array();
            const int count = pick(5);
            // In a third of the lists the elements are copies of one record, which gives the
            // run-length coding of equal headers something to join.
            const bool equal = pick(3) == 0;
            const Json first = record(nested, depth + 1);
            for (int k = 0; k < count; ++k) list.push_back(equal ? first : record(nested, depth + 1));
            return list;
        }
        case FieldType::json:
            return from<Json>({Json::parse(R"({"k":[1,2.5,"x",null,true],"a":{}})"), Json(3), Json("t"), Json::array()});
        case FieldType::tpl: {
            // Half of the draws try the filled-in template, the value the codec can leave out of
            // the body. templateOf gives nothing when a field it names is not in the record yet,
            // and the pool below is used instead.
            if (pick(2) == 0) {
                if (const auto t = RecordCodec::templateOf(*f.reference, soFar)) return *t;
            }
            return from<const char *>({"u0:u1:77", "", "9"});
        }
        case FieldType::pstr: {
            const int bp = layout.info()[i].basePosition;
            // The order of the checks matters: bp is negative when there is no base field, and the
            // base may be absent, null or a misfit in this record. When it is a text, two draws in
            // three extend it, for example A:B:1 to A:B:1-2.
            if (bp >= 0 && soFar.contains(layout.fields()[bp].name) && soFar[layout.fields()[bp].name].is_string() && pick(3))
                return soFar[layout.fields()[bp].name].get<std::string>() + "-" + std::to_string(pick(9));
            return from<const char *>({"A:B:1-2", "", "\xf0\x9f\x98\x80"});
        }
        // Every type without a case of its own is taken for a time type, so a new FieldType needs
        // its own case above.
        default: return time(f.type);
        }
    }

    const Spec &_spec;
    std::mt19937 _rng;
};

// A message of type T from a flat record: "T.x" keys go into the sub-object under T.
Json messageOf(const std::string &type, const Json &flat, bool hasTilde, RecordGen &gen)
{
    Json message = Json::object();
    message["MT"] = type;
    Json own = Json::object();
    const std::string prefix = type + ".";
    for (auto it = flat.begin(); it != flat.end(); ++it) {
        if (it.key().rfind(prefix, 0) == 0) own[it.key().substr(prefix.size())] = it.value();
        else message[it.key()] = it.value();
    }
    // With no keys of its own, the message still gets an empty sub-object one time in four, so an
    // empty object and an absent one must be told apart after decoding.
    if (hasTilde && (!own.empty() || gen.pick(4) == 0)) message[type] = own;
    return message;
}

} // namespace

TEST(ZelkRoundTripTest, EveryLayoutRecordByRecord)
{
    const auto spec = Spec::ofVersion(1);
    zelktest::Pair pair(spec);
    pair.loadSymbols(kSymbols);
    RecordGen gen(*spec, 7);
    std::vector<const Layout *> layouts;
    for (const auto &[name, layout] : spec->layouts()) layouts.push_back(&layout);
    // Sorting by name ties the random sequence to the layouts and not to the container's iteration
    // order.
    std::sort(layouts.begin(), layouts.end(), [](auto *a, auto *b) { return a->name() < b->name(); });
    for (int round = 0; round < 30; ++round) {
        for (const Layout *layout : layouts) {
            const Json record = gen.record(*layout, 0);
            std::string bytes;
            ASSERT_NO_THROW(bytes = pair.encode(layout->name(), record)) << layout->name() << " " << record.dump();
            Json decoded;
            ASSERT_NO_THROW(decoded = pair.decode(layout->name(), bytes)) << layout->name() << " " << record.dump();
            // Misfits and unknown keys come back after the regular fields, so the comparison
            // cannot rely on key order. A failed ASSERT ends the test, as later records would
            // build on state that may no longer match.
            ASSERT_TRUE(Values::deepEquals(decoded, record))
                << layout->name() << " round " << round << "\n sent " << record.dump() << "\n got  " << decoded.dump();
        }
    }
    // Equal counts and clocks at the end catch ends that drifted apart without having spoiled a
    // value yet.
    EXPECT_EQ(pair.sender.textCount(), pair.receiver.textCount());
    EXPECT_EQ(pair.sender.symbolCount(), pair.receiver.symbolCount());
    EXPECT_EQ(pair.sender.chainCount(), pair.receiver.chainCount());
    EXPECT_EQ(pair.sender.clock(), pair.receiver.clock());
}

TEST(ZelkRoundTripTest, EveryMessageTypeBothDirectionsThroughFrames)
{
    const auto spec = Spec::ofVersion(1);
    MessageCodec codec(spec);
    // Each direction has its own pair with its own state: termUp feeds serverUp, and serverDown
    // feeds termDown. All share one login name because it is entry 0 of the text table.
    Connection termUp(spec, "trader1"), serverUp(spec, "trader1"), serverDown(spec, "trader1"), termDown(spec, "trader1");
    for (Connection *c : {&termUp, &serverUp, &serverDown, &termDown}) c->loadSymbols(kSymbols);
    RecordGen gen(*spec, 11);
    int compressed = 0;
    std::int64_t now = 150000000000;
    for (int round = 0; round < 30; ++round) {
        for (const Direction direction : {Direction::up, Direction::down}) {
            for (const auto &[type, id] : spec->typeIds(direction)) {
                if (type == "SignedReq") continue;
                const Layout &layout = spec->messageLayout(direction, type);
                const Json flat = gen.record(layout, 0, true);
                Json message = messageOf(type, flat, layout.position("~") >= 0, gen);
                SCOPED_TRACE(layout.name() + " " + message.dump());
                QByteArray frame;
                Decoded back;
                now += 17;
                if (direction == Direction::up) {
                    // Round 2 with id 15 gives 215, so a type's number changes from round to
                    // round.
                    const std::int64_t sequence = round * 100 + id;
                    ASSERT_NO_THROW(frame = codec.wrap(codec.encode(termUp, message, sequence, Rqid{now})));
                    compressed += frame.startsWith('\x01');
                    ASSERT_NO_THROW(back = codec.decodeRequest(serverUp, codec.unwrap(frame)));
                    if (!spec->noRqid().count(type)) {
                        EXPECT_EQ(back.requestId, sequence);
                        EXPECT_EQ(back.requestTime, now);
                    }
                } else {
                    const bool reply = spec->reply().count(type) > 0;
                    ASSERT_NO_THROW(frame = codec.wrap(codec.encodeReply(serverDown, message, reply ? std::optional<std::int64_t>(9) : std::nullopt)));
                    compressed += frame.startsWith('\x01');
                    ASSERT_NO_THROW(back = codec.decode(termDown, codec.unwrap(frame)));
                    if (reply) {
                        EXPECT_EQ(back.requestId, 9);
                    }
                }
                ASSERT_TRUE(Values::deepEquals(back.message, message)) << "got " << back.message.dump();
            }
        }
    }
    // A leading byte 1 marks a compressed frame; without at least one, that path through wrap and
    // unwrap would have gone untested.
    EXPECT_GT(compressed, 0);
    EXPECT_EQ(termUp.clock(), serverUp.clock());
    EXPECT_EQ(termDown.textCount(), serverDown.textCount());
}
