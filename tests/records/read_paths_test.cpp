// Only JSON is read, whatever a record skips: the reader's verdict held to a strict
// parser's on hand-picked texts and on many texts mutated from them; and the numbers and
// sizes the tree reads in its own way.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "records/json.h"

namespace {

struct Point {
    float x = 0, y = 0, z = 0;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("x", &Point::x), records::Field("y", &Point::y),
                               records::Field("z", &Point::z));
    }
};

// Keeps its tag in a stored field, unlike Box, so both ways to carry a tag are read through the
// same variant.
struct Circle {
    // kTagKey names the key looked at to choose an alternative, kTag the value that selects this
    // one, and kUnknownTag the error message when no alternative has the tag found.
    static constexpr std::string_view kTagKey = "kind", kTag = "circle", kUnknownTag = "Unsupported shape";
    std::string kind;
    double radius = 0;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("kind", &Circle::kind), records::Field("radius", &Circle::radius));
    }
};

// Carries its tag as a computed property: the key takes part in the choice of alternative, but its
// value in the text is stored nowhere.
struct Box {
    static constexpr std::string_view kTagKey = "kind", kTag = "box", kUnknownTag = "Unsupported shape";
    std::string_view kind() const { return kTag; }
    Point size;
    // Listed in Fields as well, so a text may set it; it shows the number of hook calls only when
    // the text leaves the key out.
    int closedAfterRead = 0;
    void AfterRead() { ++closedAfterRead; }
    static constexpr auto Fields() {
        return std::make_tuple(records::Property("kind", &Box::kind), records::Field("size", &Box::size),
                               records::Field("closedAfterRead", &Box::closedAfterRead));
    }
};

// Base of the records held through std::shared_ptr<Item>, where the concrete type is picked from
// the tag. It has no tag of its own; Tool and Part each add one.
class Item {
public:
    virtual ~Item() = default;
    records::Guid id;
    records::ShortString stamp;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("id", &Item::id), records::Field("stamp", &Item::stamp));
    }
};

class Tool final : public Item {
public:
    static constexpr std::string_view kTagKey = "type", kTag = "tool", kUnknownTag = "Unsupported item";
    std::string_view type() const { return kTag; }
    std::optional<std::vector<std::string>> names;
    static constexpr auto Fields() {
        return std::tuple_cat(std::make_tuple(records::Property("type", &Tool::type)), Item::Fields(),
                              std::make_tuple(records::Field("names", &Tool::names)));
    }
};

class Part final : public Item {
public:
    static constexpr std::string_view kTagKey = "type", kTag = "part", kUnknownTag = "Unsupported item";
    std::string_view type() const { return kTag; }
    std::vector<records::Guid> links;
    std::int64_t serial = 0;
    static constexpr auto Fields() {
        return std::tuple_cat(std::make_tuple(records::Property("type", &Part::type)), Item::Fields(),
                              std::make_tuple(records::Field("links", &Part::links),
                                              records::Field("serial", &Part::serial)));
    }
};

}  // namespace

// A specialisation has to stand in a namespace that encloses its template, so the unnamed
// namespace is closed around it. It must also come before the first code that reads an Item,
// because that is where the list of concrete types is needed.
template <>
struct records::Polymorphic<Item> {
    using Alternatives = std::tuple<Tool, Part>;
};

namespace {

struct Note {
    std::string text = "unset";
    static constexpr auto Fields() { return std::make_tuple(records::Field("text", &Note::text)); }
};

// Everything a record can hold, each kind at least once.
struct Everything {
    bool flag = false;
    std::int32_t small = 7;
    std::int64_t big = 0;
    std::uint16_t tiny = 0;
    float ratio = 0;
    double precise = 0;
    std::string label = "unset";
    records::ShortString code;
    records::Guid id;
    records::JsonValue free;
    Point origin;
    std::optional<Point> where;
    std::optional<std::string> maybe;
    std::optional<double> maybeNumber;
    std::vector<Point> path;
    std::vector<float> weights;
    std::vector<std::vector<std::int32_t>> grid;
    std::map<std::string, Point> places;
    std::vector<std::variant<Circle, Box>> shapes;
    std::variant<Circle, Box> main;
    std::vector<std::shared_ptr<Item>> items;
    std::shared_ptr<Note> note;
    std::optional<std::shared_ptr<Item>> spare;
    static constexpr auto Fields() {
        return std::make_tuple(
            records::Field("flag", &Everything::flag), records::Field("small", &Everything::small),
            records::Field("big", &Everything::big), records::Field("tiny", &Everything::tiny),
            records::Field("ratio", &Everything::ratio), records::Field("precise", &Everything::precise),
            records::Field("label", &Everything::label), records::Field("code", &Everything::code),
            records::Field("id", &Everything::id), records::Field("free", &Everything::free),
            records::Field("origin", &Everything::origin), records::Field("where", &Everything::where),
            records::Field("maybe", &Everything::maybe), records::Field("maybeNumber", &Everything::maybeNumber),
            records::Field("path", &Everything::path), records::Field("weights", &Everything::weights),
            records::Field("grid", &Everything::grid), records::Field("places", &Everything::places),
            records::Field("shapes", &Everything::shapes), records::Field("main", &Everything::main),
            records::Field("items", &Everything::items), records::Field("note", &Everything::note),
            records::Field("spare", &Everything::spare));
    }
};

// A read accepts only JSON: whatever `text` holds, a record read from it means a strict
// parser accepts it too, and a text the strict parser refuses fails as malformed JSON
// with the place where it breaks. Free JSON is read whenever it is JSON, unless it
// nests deeper than a read allows or holds an integer beyond 64 bits, and then holds the
// values the strict parser reads.
template <class T>
void ExpectOnlyJsonRead(const std::string& text) {
    // The record reader runs on the text first, then the strict parser gives its own verdict
    // without throwing; the checks below depend on how the two results pair up.
    const auto read = records::FromJson<T>(text);
    const bool json = nlohmann::json::accept(text);
    if (read) {
        EXPECT_TRUE(json) << "read a text that is not JSON: " << text;
        // Free JSON holds what the strict parser reads: the same values (numbers compared by
        // value: integers beyond the signed range are held as doubles), in the same order.
        if constexpr (std::is_same_v<T, records::JsonValue>)
            if (json)
                EXPECT_EQ(nlohmann::ordered_json::parse(records::ToJson(*read)), nlohmann::ordered_json::parse(text)) << text;
        return;
    }
    const records::Error& e = read.GetError();
    if (!json) {
        // rfind with start 0 can match only at the very front, so this is a prefix test; the
        // reason that follows the prefix is left open.
        EXPECT_EQ(e.message.rfind("malformed JSON", 0), 0u) << text << "\n " << read.ErrorText();
        // Lines and columns count from 1, so a 0 here would mean an error without a place.
        EXPECT_GT(e.line, 0u) << text << "\n " << read.ErrorText();
        EXPECT_GT(e.column, 0u) << text << "\n " << read.ErrorText();
    } else if constexpr (std::is_same_v<T, records::JsonValue>) {
        // Valid JSON refused as free JSON must have one of these two reasons. A typed record may
        // also refuse it for a wrong kind, a missing tag or a bad guid, so nothing is required of
        // the error there.
        EXPECT_TRUE(e.message.find("nested deeper") != std::string::npos || e.message == "number out of range")
            << text << "\n " << read.ErrorText();
    }
}

const char* const kGuidA = "bf46527f-aecd-420b-83f4-c69008fa467e";

// Gives whole records, records with one wrong value, broken texts and bare roots. Some repeat a
// key, as "b" in free and "p" in places, or change its case, and some roots have spaces around
// them, which is still JSON. The mutation test draws from the same list, so a text added here
// feeds both tests and shifts which text each random draw selects.
std::vector<std::string> Corpus() {
    // A std::string, since literals can be joined with + only when one side is a string object.
    const std::string a = kGuidA;
    return {
        "{}",
        "null",
        R"({"free":[false,true,{"f":false}],"flag":false})",
        R"({"flag":true,"small":-5,"big":9007199254740993,"tiny":65535,"ratio":0.25,"precise":1e-300,)"
        R"("label":"a\"b\\c\u00e9\n","code":"2024-12-29T10:00:00.000+01:00","id":")" + a + R"("})",
        R"({"free":{"b":1,"a":[true,null,2.5,"s",-3,{"x":{}}],"b":"again","c":18446744073709551615}})",
        R"({"origin":{"x":1,"y":-2.5,"z":3e2},"where":null,"maybe":"m","maybeNumber":-0.0,"path":[{"x":1},{},null]})",
        R"({"weights":[1,2.5,-3e-2],"grid":[[1,2],[],[3]],"places":{"p":{"x":1},"q":{},"p":{"y":2}}})",
        R"({"shapes":[{"kind":"circle","radius":2},{"size":{"x":1},"kind":"box"},{"KIND":"box"}],"main":{"kind":"box"}})",
        R"({"items":[{"type":"tool","id":")" + a + R"(","stamp":"s","names":["a","b"]},)"
        R"({"id":")" + a + R"(","type":"part","links":[")" + a + R"("],"serial":12},null],"note":{"text":"n"},)"
        R"("spare":{"type":"part"}})",
        R"({"FLAG":true,"Small":1,"LABEL":"x","label":"y","unknown":{"deep":[1,{"a":[null]}]},"z":null})",
        R"({"small":4294967296})",
        R"({"small":1.5})",
        R"({"big":18446744073709551615})",
        R"({"tiny":70000})",
        R"({"tiny":-1})",
        R"({"ratio":1e300})",
        R"({"ratio":"1"})",
        R"({"precise":null})",
        R"({"flag":null})",
        R"({"flag":1})",
        R"({"label":5})",
        R"({"label":null,"code":null})",
        R"({"code":"a string longer than thirty-one bytes, kept outside"})",
        R"({"id":"not-a-guid"})",
        R"({"id":"{)" + a + R"(}"})",
        R"({"id":null})",
        R"({"id":7})",
        R"({"origin":[1]})",
        R"({"origin":null})",
        R"({"where":{"x":"1"}})",
        R"({"path":{}})",
        R"({"path":[{"x":1},{"y":true}]})",
        R"({"grid":[[1],[2,"3"]]})",
        R"({"places":{"p":{"x":[]}}})",
        R"({"shapes":[{"kind":"circle"},{"kind":"hexagon"}]})",
        R"({"shapes":[{"radius":1}]})",
        R"({"shapes":[{"kind":7}]})",
        R"({"shapes":[null]})",
        R"({"main":null})",
        R"({"items":[{"type":"part","links":["x"]}]})",
        R"({"items":[{"type":"gadget"}]})",
        R"({"items":{}})",
        R"({"note":null,"spare":null})",
        R"({"note":"text"})",
        R"({"free":[1,2)",
        R"({"label":"a")",
        R"({"label":"\x"})",
        R"({"small":01})",
        R"({"flag":tru})",
        R"({"unknown":tru,"label":"after"})",
        R"({"unknown":"\x","label":"after"})",
        R"({"label":"a"} {})",
        R"({"label":"a"}})",
        "{\"label\":\"\xff\"}",
        "{\"label\":\"a\x01\"}",
        R"({"ratio":-0,"precise":-0,"weights":[-0,0,-0.0],"maybeNumber":-0})",
        R"({"free":[-0,-0.0,0],"label":"-0"})",
        R"({"precise":1e400})",
        R"({"big":-9223372036854775809})",
        R"({"big":100000000000000000000})",
        R"({"free":100000000000000000000})",
        R"({"weights":[100000000000000000000]})",
        "[1,2]",
        "42",
        "\"text\"",
        "",
        "   ",
        "null ",
        " null",
        "8                                        ",
        "-8.5e3   ",
        "true ",
        "\"text\"  ",
        "[8]                                      ",
        R"({"precise":8                                     })",
    };
}

TEST(ReadPaths, HandPickedTextsAreReadOnlyWhenTheyAreJson) {
    for (const std::string& text : Corpus()) {
        ExpectOnlyJsonRead<Everything>(text);
        ExpectOnlyJsonRead<records::JsonValue>(text);
    }
}

TEST(ReadPaths, DeepNestingIsBoundedWhereReadAndWhereSkipped) {
    // The depths lie around two limits: 64 levels for free JSON and 1024 for a whole text.
    for (int depth : {63, 64, 65, 200, 1024, 1100}) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "[";
            close += "]";
        }
        // Here the brackets are the whole text, so depth equals the number of levels: 64 is read
        // and 65 is refused.
        auto free = records::FromJson<records::JsonValue>(open + close);
        EXPECT_EQ(free.HasValue(), depth <= 64) << depth << " " << free.ErrorText();
        auto skipped = records::FromJson<Everything>(R"({"unknown":)" + open + close + R"(,"label":"x"})");
        // The outer object takes a level too: 1023 arrays inside it would make 1024 levels and
        // pass, while 1024 arrays make 1025 and fail.
        EXPECT_EQ(skipped.HasValue(), depth < 1024) << depth << " " << skipped.ErrorText();
        if (!skipped) EXPECT_EQ(skipped.GetError().message, "nested deeper than 1024 levels");
        std::string records;
        for (int i = 0; i < depth; ++i) records += R"({"x":)";
        records += "1";
        for (int i = 0; i < depth; ++i) records += "}";
        ExpectOnlyJsonRead<Everything>(R"({"free":)" + records + "}");
    }
}

// Mutations of the corpus: bytes replaced by JSON punctuation and digits, inserted,
// removed, repeated, or the text cut short.
TEST(ReadPaths, MutatedTextsAreReadOnlyWhenTheyAreJson) {
    // Holds the punctuation of JSON, the letters of true, false and null, white space, and bytes
    // that break strings: a control character, the two halves of a UTF-8 pair and 0xff. The halves
    // are drawn one at a time, so a valid pair comes about only by chance.
    const std::string alphabet = "{}[]:,\"\\-0123456789.eE+ntrufalsx \t\n\x01\xc3\xa9\xff";
    // The seed is fixed and std::mt19937 gives the same sequence everywhere, so a failing text
    // comes up again on the next run.
    std::mt19937 rng(20241229);
    const auto corpus = Corpus();
    int parsedWhole = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string text = corpus[rng() % corpus.size()];
        const int edits = 1 + static_cast<int>(rng() % 3);
        // Stops once the text is empty, because rng() % text.size() would then divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 5) {
                case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                case 2: text.erase(at, 1 + rng() % 3); break;
                // substr makes a separate copy first, so doubling 1 to 12 bytes in place doesn't
                // read from the string while it is being moved.
                case 3: text.insert(at, text.substr(at, 1 + rng() % 12)); break;
                // Keeps the first at bytes; at 0 leaves an empty text, which ends the edits but is
                // still read below.
                default: text.resize(at); break;
            }
        }
        ExpectOnlyJsonRead<Everything>(text);
        ExpectOnlyJsonRead<records::JsonValue>(text);
        if (records::FromJson<records::JsonValue>(text)) ++parsedWhole;
    }
    // Enough of them are well formed for the tree to be exercised.
    EXPECT_GT(parsedWhole, 600);
}

TEST(ReadPaths, NegativeZeroAndLongNumbersAreReadLikeAnyOther) {
    auto r = records::FromJson<Everything>(
        R"({"ratio":-0,"precise":-0,"weights":[-0,-0.0,-0e0],"free":[-0,-0.0],"label":"-0",)"
        R"("maybeNumber":0.1234567890123456789012345678,"small":-0})");
    ASSERT_TRUE(r) << r.ErrorText();
    // 0.0 and -0.0 compare equal, so these checks show that -0 is read, not which sign it keeps.
    EXPECT_EQ(r->ratio, 0.0f);
    EXPECT_EQ(r->precise, 0.0);
    EXPECT_EQ(r->small, 0);
    EXPECT_EQ(r->weights, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(r->label, "-0");
    // The text has 28 digits, more than a double can hold, and must round to the nearest value
    // rather than fail.
    EXPECT_DOUBLE_EQ(*r->maybeNumber, 0.12345678901234568);
    // In free JSON the kind of number shows: -0 is an integer, which has no negative zero, while
    // -0.0 stays a double and keeps its sign.
    EXPECT_EQ(records::ToJson(r->free), "[0,-0.0]");
    auto exponent = records::FromJson<double>("1e0000000000000000000001");
    ASSERT_TRUE(exponent) << exponent.ErrorText();
    // Leading zeros in an exponent add nothing, so however many there are this is 1e1.
    EXPECT_EQ(*exponent, 10.0);
    auto root = records::FromJson<double>(" -0 ");
    ASSERT_TRUE(root) << root.ErrorText();
    EXPECT_EQ(*root, 0.0);
}

TEST(ReadPaths, LargeArraysAndObjectsAreReservedFromTheirCountedSize) {
    // Past the 2^24 - 1 elements the tree counts exactly would be too large for a test;
    // these cover reserving from the counted size.
    std::string text = R"({"path":[)";
    for (int i = 0; i < 5000; ++i) text += (i ? "," : "") + std::string(R"({"x":)") + std::to_string(i) + "}";
    text += R"(],"free":{)";
    // The keys start over at i = 250, so 300 members carry 250 different keys, k0 to k49 twice.
    for (int i = 0; i < 300; ++i) text += (i ? "," : "") + std::string("\"k") + std::to_string(i % 250) + "\":" + std::to_string(i);
    text += "}}";
    auto r = records::FromJson<Everything>(text);
    ASSERT_TRUE(r) << r.ErrorText();
    ASSERT_EQ(r->path.size(), 5000u);
    EXPECT_FLOAT_EQ(r->path[4999].x, 4999);
    ASSERT_TRUE(r->free.GetObject());
    EXPECT_EQ(r->free.GetObject()->size(), 250u);
    // k0 comes at i = 0 and again at i = 250; the later value stands.
    EXPECT_EQ(r->free.Find("k0")->GetInt(), 250);
}

TEST(ReadPaths, AfterReadRunsOnceForEachRecordRead) {
    // No box sets closedAfterRead, so each count starts at 0. One box lacks size, one has an empty
    // size, and main sits outside the list.
    auto r = records::FromJson<Everything>(R"({"shapes":[{"kind":"box"},{"kind":"box","size":{}}],"main":{"kind":"box"}})");
    ASSERT_TRUE(r) << r.ErrorText();
    // 0 would mean the hook was skipped, 2 that it ran twice on this record.
    EXPECT_EQ(std::get<Box>(r->shapes[0]).closedAfterRead, 1);
    EXPECT_EQ(std::get<Box>(r->shapes[1]).closedAfterRead, 1);
    EXPECT_EQ(std::get<Box>(r->main).closedAfterRead, 1);
}

}  // namespace
