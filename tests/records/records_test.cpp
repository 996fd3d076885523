// The reading and writing rules of hv_records, on small records of its own.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/json.h"

namespace {

struct Point {
    double longitude = 0;
    double latitude = 0;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("longitude", &Point::longitude),
                               records::Field("latitude", &Point::latitude));
    }
    friend bool operator==(const Point&, const Point&) = default;
};

struct Sample {
    // Defaults such as "unset" and 7 differ from what null or 0 would give, so the tests can tell
    // an absent key from one that was read.
    std::string Label = "unset";
    bool Enable = false;
    std::int32_t count = 7;
    std::int64_t big = 0;
    float ratio = 0;
    double precise = 0;
    std::optional<Point> location;
    std::vector<std::string> tags;
    std::map<std::string, Point> places;
    Point origin;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("Label", &Sample::Label), records::Field("Enable", &Sample::Enable),
                               records::Field("count", &Sample::count), records::Field("big", &Sample::big),
                               records::Field("ratio", &Sample::ratio), records::Field("precise", &Sample::precise),
                               records::Field("location", &Sample::location), records::Field("tags", &Sample::tags),
                               records::Field("places", &Sample::places), records::Field("origin", &Sample::origin));
    }
};

// Two fields whose names differ only in case, and a read-only property.
struct CaseTwins {
    std::string name;
    std::string Name;
    std::string path;
    // Computed with nothing stored behind it, so there is no member a read could write its value
    // into.
    std::string Path() const { return "computed"; }
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("name", &CaseTwins::name), records::Field("path", &CaseTwins::path),
                               records::Property("Path", &CaseTwins::Path));
    }
};

TEST(RecordsReader, ExactKeyThenCaseInsensitive) {
    auto r = records::FromJson<Sample>(R"({"label":"a","ENABLE":true,"Count":3})");
    ASSERT_TRUE(r) << r.ErrorText();
    EXPECT_EQ(r->Label, "a");
    EXPECT_TRUE(r->Enable);
    EXPECT_EQ(r->count, 3);
}

TEST(RecordsReader, ExactMatchIsPreferredOverCaseInsensitive) {
    struct Both {
        std::string label;
        std::string Label;
        static constexpr auto Fields() {
            return std::make_tuple(records::Field("label", &Both::label), records::Field("Label", &Both::Label));
        }
    };
    // label is written twice: first "lower" by its exact key, then "loose" by LABEL, as the later
    // key in the text wins.
    auto r = records::FromJson<Both>(R"({"Label":"upper","label":"lower","LABEL":"loose"})");
    ASSERT_TRUE(r) << r.ErrorText();
    EXPECT_EQ(r->Label, "upper");
    // "LABEL" matches no field exactly; the first field ignoring case takes it.
    EXPECT_EQ(r->label, "loose");
}

TEST(RecordsReader, PropertyKeysAreMatchedExactlyAndIgnored) {
    // Path equals the property exactly and is dropped there. Were properties left out of the
    // matching, the search ignoring case would hand it to path and "real" would be lost.
    auto r = records::FromJson<CaseTwins>(R"({"path":"real","Path":"ignored"})");
    ASSERT_TRUE(r) << r.ErrorText();
    EXPECT_EQ(r->path, "real");
}

TEST(RecordsReader, UnknownKeysAreIgnoredWhateverTheirShape) {
    // Objects, arrays, null and a number stand under unknown keys before and after Label, so each
    // must be skipped to its exact end for the rest to be read.
    auto r = records::FromJson<Sample>(
        R"({"x":{"deep":[1,{"a":[null,true,"s"]}]},"Label":"kept","y":[[],[[]]],"z":null,"w":-1.5e3})");
    ASSERT_TRUE(r) << r.ErrorText();
    EXPECT_EQ(r->Label, "kept");
}

TEST(RecordsReader, MissingKeysKeepDefaults) {
    auto r = records::FromJson<Sample>("{}");
    ASSERT_TRUE(r) << r.ErrorText();
    EXPECT_EQ(r->Label, "unset");
    EXPECT_EQ(r->count, 7);
    EXPECT_FALSE(r->location);
    EXPECT_TRUE(r->tags.empty());
}

TEST(RecordsReader, ReadJsonKeepsWhatTheTargetHeldForAbsentKeys) {
    Sample s;
    s.count = 42;
    s.tags = {"old"};
    // The result tests true on failure, so false means the read succeeded. Unlike FromJson, this
    // fills an object that already exists.
    ASSERT_FALSE(records::ReadJson(R"({"Label":"new"})", s));
    EXPECT_EQ(s.Label, "new");
    EXPECT_EQ(s.count, 42);
    EXPECT_EQ(s.tags, std::vector<std::string>{"old"});
}

TEST(RecordsReader, NullGivesEmptyOptionalEmptyStringAndDefaultRecord) {
    auto r = records::FromJson<Sample>(
        R"({"Label":null,"location":null,"tags":null,"places":null,"origin":null})");
    ASSERT_TRUE(r) << r.ErrorText();
    // null empties the string; it doesn't leave the default "unset" as an absent key would.
    EXPECT_EQ(r->Label, "");
    EXPECT_FALSE(r->location);
    EXPECT_TRUE(r->tags.empty());
    // A null record reads as its defaults and isn't an error, unlike null for a boolean in the
    // error table below.
    EXPECT_EQ(r->origin, Point{});
}

TEST(RecordsReader, NestedValuesListsAndMaps) {
    auto r = records::FromJson<Sample>(
        R"({"location":{"longitude":2.3522,"latitude":48.8566},"tags":["a","b"],)"
        R"("places":{"p":{"latitude":1},"q":{}},"origin":{"longitude":-1},"big":9007199254740993,)"
        R"("ratio":0.25,"precise":1e-300})");
    ASSERT_TRUE(r) << r.ErrorText();
    ASSERT_TRUE(r->location);
    EXPECT_DOUBLE_EQ(r->location->latitude, 48.8566);
    EXPECT_EQ(r->tags, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(r->places.size(), 2u);
    EXPECT_DOUBLE_EQ(r->places.at("p").latitude, 1);
    EXPECT_DOUBLE_EQ(r->origin.longitude, -1);
    // This is 2^53 + 1, which a double can't hold; passing through one would give
    // 9007199254740992.
    EXPECT_EQ(r->big, 9007199254740993LL);
    EXPECT_FLOAT_EQ(r->ratio, 0.25f);
    EXPECT_DOUBLE_EQ(r->precise, 1e-300);
}

TEST(RecordsReader, EscapedKeysAndStringsAreUnescaped) {
    // The raw literal leaves the escapes for the reader to resolve. The key must be unescaped
    // before it is matched, since only then does it equal Label.
    auto r = records::FromJson<Sample>(R"({"L\u0061bel":"a\"b\\c\u00e9\n"})");
    ASSERT_TRUE(r) << r.ErrorText();
    EXPECT_EQ(r->Label, "a\"b\\c\xC3\xA9\n");
}

struct ErrorCase {
    const char* json;
    const char* message;  // fragment of the error text
    // Keys are joined by dots and array places follow in brackets from 0, as in tags[1]; an empty
    // path means the root.
    const char* path;
};

class RecordsReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RecordsReaderErrors, FailWithMessageAndPath) {
    const auto& c = GetParam();
    auto r = records::FromJson<Sample>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_NE(r.GetError().message.find(c.message), std::string::npos) << r.ErrorText();
    EXPECT_EQ(r.GetError().path, c.path) << r.ErrorText();
}

// The number cases lie outside their field's type: 4294967296 is 2^32, whose low 32 bits are 0, so
// a narrowing cast would give a believable 0; 18446744073709551615 is 2^64 - 1, past the signed
// range; 1e300 fits a double but not a float. Text after the closed root object is reported with
// an empty path, while damage inside a value carries the key being read.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordsReaderErrors,
    ::testing::Values(
        ErrorCase{R"({"Enable":"yes"})", "expected a boolean, found a string", "Enable"},
        ErrorCase{R"({"Enable":1})", "expected a boolean, found a number", "Enable"},
        ErrorCase{R"({"Enable":null})", "expected a boolean, found null", "Enable"},
        ErrorCase{R"({"count":1.5})", "expected an integer, found a floating-point number", "count"},
        ErrorCase{R"({"count":4294967296})", "out of range", "count"},
        ErrorCase{R"({"big":18446744073709551615})", "out of range", "big"},
        ErrorCase{R"({"ratio":1e300})", "out of range", "ratio"},
        ErrorCase{R"({"precise":"1"})", "expected a number, found a string", "precise"},
        ErrorCase{R"({"Label":5})", "expected a string, found a number", "Label"},
        ErrorCase{R"({"tags":["a",3]})", "expected a string, found a number", "tags[1]"},
        ErrorCase{R"({"tags":{}})", "expected an array, found an object", "tags"},
        ErrorCase{R"({"places":{"p":{"latitude":true}}})", "expected a number", "places.p.latitude"},
        ErrorCase{R"({"location":[1,2]})", "expected an object, found an array", "location"},
        ErrorCase{R"([1,2])", "expected an object, found an array", ""},
        ErrorCase{R"(42)", "expected an object, found a number", ""},
        ErrorCase{R"("text")", "expected an object, found a string", ""},
        ErrorCase{R"()", "malformed JSON", ""},
        ErrorCase{R"(   )", "malformed JSON", ""},
        ErrorCase{R"({"Label":"a")", "malformed JSON: the text ends too early", "Label"},
        ErrorCase{R"({"Label":"a)", "malformed JSON", "Label"},
        ErrorCase{R"({"Label" "a"})", "malformed JSON", "Label"},
        ErrorCase{R"({"Label":"a"} {})", "malformed JSON", ""},
        ErrorCase{R"({"Label":"a"}})", "malformed JSON", ""},
        ErrorCase{R"({"count":01})", "malformed", "count"},
        ErrorCase{R"({"Enable":tru})", "malformed", "Enable"},
        ErrorCase{"{\"Label\":\"\xff\xfe\"}", "not valid UTF-8", "Label"},
        ErrorCase{"{\"Label\":\"a\x01\"}", "control character", "Label"},
        ErrorCase{R"({"Label":"\x"})", "invalid string escape", "Label"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return "Case" + std::to_string(info.index); });

// Texts that are not JSON fail as such wherever the damage is, under keys that no field
// reads included, with the line and column where the text breaks.
struct MalformedCase {
    const char* json;
    // Both count from 1, and column counts characters, not bytes.
    std::size_t line, column;
    const char* path;
};

class RecordsReaderMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(RecordsReaderMalformed, FailsAsMalformedJsonWithItsPlace) {
    const auto& c = GetParam();
    // Sample skips values under keys it doesn't know, while free JSON keeps them; both ways have
    // to report the same message start, place and path.
    for (bool free : {false, true}) {
        const records::Error error = free ? records::FromJson<records::JsonValue>(c.json).GetError()
                                          : records::FromJson<Sample>(c.json).GetError();
        EXPECT_EQ(error.message.rfind("malformed JSON", 0), 0u) << c.json << ": " << error.Text();
        EXPECT_EQ(error.line, c.line) << c.json << ": " << error.Text();
        EXPECT_EQ(error.column, c.column) << c.json << ": " << error.Text();
        EXPECT_EQ(error.path, c.path) << c.json << ": " << error.Text();
    }
}

// The column is where the text can no longer go on, not where the value starts: in {"a":nul} the
// literal starts at 6 and the brace at 9 is reported. In the case with accented letters the stray
// 1 is character 24; in bytes it would be 28, as four letters before it take two each. 1e400 is
// too large for a double and is reported at its last digit, column 10. In an array the path names
// the last element read, so [1,,] gives x[0].
INSTANTIATE_TEST_SUITE_P(
    Table, RecordsReaderMalformed,
    ::testing::Values(MalformedCase{R"({"version":"0.5","nodes":[],"x":[1,,]})", 1, 36, "x[0]"},
                      MalformedCase{R"({"version":"0.5","x":tru,"nodes":[]})", 1, 25, "x"},
                      MalformedCase{R"({"version":"0.5","nodes":[],"x":{"a" 1}})", 1, 38, "x.a"},
                      MalformedCase{R"({"a":nul})", 1, 9, "a"},
                      MalformedCase{R"([n])", 1, 3, ""},
                      MalformedCase{R"([nulx])", 1, 5, ""},
                      MalformedCase{R"(nullc)", 1, 5, ""},
                      MalformedCase{R"(null null)", 1, 9, ""},
                      MalformedCase{"{\n  \"Label\": \"a\",\n  \"x\": [1, 2,]\n}", 3, 14, "x[1]"},
                      MalformedCase{"{\"x\": \"\u00e9t\u00e9\", \"y\": \"\xc3\xa9\xc3\xa9\" 1}", 1, 24, "y"},
                      MalformedCase{R"({"x":{"y":[{"z":01}]}})", 1, 18, "x.y[0].z"},
                      MalformedCase{R"({"x":"a\qb"})", 1, 9, "x"},
                      MalformedCase{R"({"x":1e400})", 1, 10, "x"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return "Case" + std::to_string(info.index); });

// Edge texts that are JSON read whatever their shape.
TEST(RecordsReader, EdgeTextsThatAreJsonAreRead) {
    // The texts lean on the corners of the grammar: white space on both sides, empty containers,
    // an empty key, an escaped zero, a surrogate pair, 2^64 - 1. None gives a known field a value
    // of the wrong kind, so Sample accepts them too.
    for (const char* json : {" \t\r\n{ } \n", R"({"x":[],"y":{},"z":[[[]]],"Label":"a"})", R"({"x":"\u0000\ud83d\ude00"})",
                             R"({"x":-1.5E+3,"y":0e0,"z":1e308,"w":-0,"v":18446744073709551615})",
                             R"({"x":[null,true,false,"",{"":""}],"":1})", "{\"Label\":\"\xe4\xb8\xad\xe6\x96\x87\"}"}) {
        auto r = records::FromJson<Sample>(json);
        EXPECT_TRUE(r) << json << ": " << r.ErrorText();
        auto free = records::FromJson<records::JsonValue>(json);
        EXPECT_TRUE(free) << json << ": " << free.ErrorText();
    }
}

TEST(RecordsReader, WellFormedValuesTheParserCannotHoldFailWithTheirReason) {
    // The number is valid JSON and stands under a key Sample doesn't know, yet the text is
    // refused: skipped numbers must fit too. The message has no "malformed JSON" start.
    auto big = records::FromJson<Sample>(R"({"a":[1,{"b":123456789012345678901234567890}]})");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.GetError().message, "number out of range");
    EXPECT_EQ(big.GetError().path, "a[1].b");
    std::string deep = R"({"a":)" + std::string(1100, '[') + std::string(1100, ']') + "}";
    auto nested = records::FromJson<Sample>(deep);
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.GetError().message, "nested deeper than 1024 levels");
}

TEST(RecordsReader, ErrorTextNamesThePathAndThePlaceInTheText) {
    auto r = records::FromJson<Sample>("{\n\"Label\":\n  tru}");
    ASSERT_FALSE(r);
    // The literal starts at column 3 of the third line; the place given is the brace in column 6,
    // the first character that can't continue it.
    EXPECT_EQ(r.ErrorText(), "malformed JSON: invalid literal at Label (line 3, column 6)");
}

TEST(RecordsReader, DeepNestingFailsInsteadOfRecursingWithoutBound) {
    // 100000 levels could use up the stack of a reader that calls itself for each one, so both
    // reads below have to stop at a limit first.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += '[';
    for (int i = 0; i < 100000; ++i) deep += ']';
    // Skipped under an unknown key: bounded by the parser, never recursion.
    EXPECT_FALSE(records::FromJson<Sample>(R"({"x":)" + deep + "}"));
    // Read as free JSON: the depth limit applies.
    auto any = records::FromJson<records::JsonValue>(deep);
    ASSERT_FALSE(any);
    EXPECT_NE(any.GetError().message.find("nested deeper than"), std::string::npos) << any.ErrorText();
}

TEST(RecordsReader, FreeJsonKeepsKindsAndOrder) {
    auto r = records::FromJson<records::JsonValue>(R"({"b":1,"a":[true,null,2.5,"s",-3],"c":{}})");
    ASSERT_TRUE(r) << r.ErrorText();
    const auto* obj = r->GetObject();
    ASSERT_TRUE(obj);
    ASSERT_EQ(obj->size(), 3u);
    EXPECT_EQ((*obj)[0].key, "b");
    EXPECT_EQ(r->Find("b")->GetInt(), 1);
    const auto* arr = r->Find("a")->GetArray();
    ASSERT_TRUE(arr);
    EXPECT_EQ((*arr)[0].GetBool(), true);
    EXPECT_TRUE((*arr)[1].IsNull());
    // 2.5 is held as a double and -3 below as an integer; the kind follows from how the number is
    // written.
    EXPECT_EQ((*arr)[2].GetDouble(), 2.5);
    EXPECT_EQ((*arr)[3].GetString(), "s");
    EXPECT_EQ((*arr)[4].GetInt(), -3);
    EXPECT_TRUE(r->Find("c")->IsObject());
    EXPECT_EQ(records::ToJson(*r), R"({"b":1,"a":[true,null,2.5,"s",-3],"c":{}})");
}

// Tagged alternatives, chosen by "type".
struct Circle {
    static constexpr std::string_view kTagKey = "type", kTag = "circle", kUnknownTag = "Unsupported shape";
    std::string type;
    double r = 0;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("type", &Circle::type), records::Field("r", &Circle::r));
    }
};
struct Square {
    static constexpr std::string_view kTagKey = "type", kTag = "square", kUnknownTag = "Unsupported shape";
    std::string type;
    double side = 0;
    // Left out of Fields, so no key can set it and only AfterRead does.
    bool finished = false;
    void AfterRead() { finished = true; }
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("type", &Square::type), records::Field("side", &Square::side));
    }
};
struct Drawing {
    std::vector<std::variant<Circle, Square>> shapes;
    static constexpr auto Fields() { return std::make_tuple(records::Field("shapes", &Drawing::shapes)); }
};

TEST(RecordsReader, TaggedAlternativesAreChosenByTheirTagWhereverItStands) {
    // The tag stands after the data, in another case, and after an unknown object that has a
    // "type" of its own. That inner tag says circle, so only a tag at the shape's own level may
    // count.
    auto r = records::FromJson<Drawing>(
        R"({"shapes":[{"r":2,"type":"circle"},{"TYPE":"square","side":3},{"side":1,"x":{"type":"circle"},"type":"square"}]})");
    ASSERT_TRUE(r) << r.ErrorText();
    ASSERT_EQ(r->shapes.size(), 3u);
    EXPECT_DOUBLE_EQ(std::get<Circle>(r->shapes[0]).r, 2);
    EXPECT_DOUBLE_EQ(std::get<Square>(r->shapes[1]).side, 3);
    EXPECT_TRUE(std::get<Square>(r->shapes[1]).finished);
    EXPECT_DOUBLE_EQ(std::get<Square>(r->shapes[2]).side, 1);
}

TEST(RecordsReader, UnknownOrMissingTagFailsWithTheRecordsMessage) {
    // A tag no type has, no tag at all and a tag that isn't a string all end in the message the
    // types declare. The good shape before each puts the failing one at index 1.
    for (const char* json : {R"({"shapes":[{"type":"circle"},{"type":"hexagon"}]})", R"({"shapes":[{"type":"circle"},{"r":1}]})",
                             R"({"shapes":[{"type":"circle"},{"type":7}]})"}) {
        auto r = records::FromJson<Drawing>(json);
        ASSERT_FALSE(r) << json;
        EXPECT_EQ(r.GetError().message, "Unsupported shape");
        EXPECT_EQ(r.GetError().path, "shapes[1]");
    }
}

TEST(RecordsReader, TextInAStringWithSpareCapacityIsReadInPlaceWithoutItsTail) {
    // The bytes past the end stay from the longer text; they must never be read as JSON.
    std::string text = R"({"Label":"a","count":1} , "Enable": true, "count": 99999999999999999999 }})";
    text.resize(std::string_view(R"({"Label":"a","count":1})").size());
    text.reserve(text.size() + 128);
    auto r = records::FromJson<Sample>(text);
    ASSERT_TRUE(r) << r.ErrorText();
    EXPECT_EQ(r->Label, "a");
    EXPECT_EQ(r->count, 1);
    EXPECT_FALSE(r->Enable);
    // Downloaded bytes with spare capacity, read in place the same way.
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.reserve(bytes.size() + 128);
    auto fromBytes = records::FromJson<Sample>(bytes);
    ASSERT_TRUE(fromBytes) << fromBytes.ErrorText();
    EXPECT_EQ(fromBytes->count, 1);
    std::string truncated = R"({"Label":"abc"})";
    truncated.resize(9);  // {"Label":
    EXPECT_FALSE(records::FromJson<Sample>(truncated));
}

// A record whose hook reads a nested JSON document carried as a string, while the outer
// read is still under way on the same thread.
struct Envelope {
    Point inner;
    // Takes the place of a Fields list: the reader hands over the value, and the hook fills out
    // itself or reports failure through r.
    static void FromJsonValue(records::ValueReader& r, Envelope& out) {
        std::string text;
        records::Read(r, text);
        // Read reports through r rather than by a return value, so a failure has to be asked for
        // before text is used.
        if (r.Failed()) return;
        // A second full read starts while the outer one is unfinished, so the inner one must not
        // overwrite state the outer still needs.
        auto nested = records::FromJson<Point>(text);
        if (!nested) return r.Fail("bad nested document: " + nested.ErrorText());
        // Reached only when the nested text was read, so a failure leaves inner as it was.
        out.inner = *nested;
    }
};
struct Letter {
    std::vector<Envelope> envelopes;
    std::string after;
    static constexpr auto Fields() {
        return std::make_tuple(records::Field("envelopes", &Letter::envelopes), records::Field("after", &Letter::after));
    }
};

TEST(RecordsReader, HooksMayReadNestedDocumentsDuringARead) {
    auto r = records::FromJson<Letter>(
        R"({"envelopes":["{\"latitude\":1}","{\"longitude\":2}"],"after":"still read"})");
    ASSERT_TRUE(r) << r.ErrorText();
    ASSERT_EQ(r->envelopes.size(), 2u);
    EXPECT_DOUBLE_EQ(r->envelopes[0].inner.latitude, 1);
    EXPECT_DOUBLE_EQ(r->envelopes[1].inner.longitude, 2);
    // after comes behind the list in the text, so it shows that the outer read went on correctly
    // once both nested reads were done.
    EXPECT_EQ(r->after, "still read");
    auto bad = records::FromJson<Letter>(R"({"envelopes":["{\"latitude\":true}"]})");
    ASSERT_FALSE(bad);
    // The path belongs to the outer document. The nested path, latitude, is no part of it and
    // travels only in the message, through ErrorText.
    EXPECT_EQ(bad.GetError().path, "envelopes[0]");
}

TEST(RecordsWriter, CompactInDeclarationOrderWithNullForEmptyOptional) {
    Sample s;
    s.Label = "a\"b";
    s.Enable = true;
    // Written as 0.1, a short form that reads back to the same float, not with the longer digits
    // it has as a double, 0.10000000149 and on.
    s.ratio = 0.1f;
    s.precise = 0.5;
    s.tags = {"x"};
    s.places["p"] = Point{1, 2};
    EXPECT_EQ(records::ToJson(s),
              R"({"Label":"a\"b","Enable":true,"count":7,"big":0,"ratio":0.1,"precise":0.5,"location":null,)"
              R"("tags":["x"],"places":{"p":{"longitude":1.0,"latitude":2.0}},"origin":{"longitude":0.0,"latitude":0.0}})");
}

TEST(RecordsWriter, PropertiesFollowFieldsAndReadBackIgnored) {
    CaseTwins t;
    t.name = "n";
    t.path = "p";
    const auto text = records::ToJson(t);
    EXPECT_EQ(text, R"({"name":"n","path":"p","Path":"computed"})");
    auto back = records::FromJson<CaseTwins>(text);
    ASSERT_TRUE(back) << back.ErrorText();
    EXPECT_EQ(back->path, "p");
}

TEST(RecordsWriter, WrittenRecordsReadBackEqual) {
    Sample s;
    s.Label = "round\ttrip \xC3\xA9";
    s.count = -5;
    // One past 2^53 in size, so it survives only if it is written and read as an integer.
    s.big = -9007199254740993LL;
    s.ratio = 3.14159f;
    // A third has no finite decimal form, so the exact match below needs enough digits written to
    // name this very double; 17 are enough for any double.
    s.precise = 1.0 / 3.0;
    s.location = Point{2.3522, 48.8566};
    s.tags = {"", "b"};
    auto back = records::FromJson<Sample>(records::ToJson(s));
    ASSERT_TRUE(back) << back.ErrorText();
    EXPECT_EQ(back->Label, s.Label);
    EXPECT_EQ(back->count, s.count);
    EXPECT_EQ(back->big, s.big);
    EXPECT_EQ(back->ratio, s.ratio);
    EXPECT_EQ(back->precise, s.precise);
    EXPECT_EQ(back->location, s.location);
    EXPECT_EQ(back->tags, s.tags);
}

TEST(RecordsWriter, InvalidUtf8IsReplacedNotThrown) {
    Sample s;
    // 0xff can't occur in UTF-8. The writer puts U+FFFD in its place, the bytes EF BF BD, and
    // keeps the text before it.
    s.Label = "bad\xff";
    const auto text = records::ToJson(s);
    EXPECT_NE(text.find("bad\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
