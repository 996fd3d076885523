/*
 * Checks what TesselDecoder makes of annotation files in versions 0.3, 0.4 and 0.5, and the
 * messages and paths it gives for texts it refuses. Inputs are literals, many wrapped by V05 into
 * a complete 0.5.0 file, or files read from the repository. Tests of good input go through the
 * common ITessel interface and then downcast to the types of one version, because the fields
 * differ between versions. The last tests go the other way: they change 0.5 records in memory and
 * write them out as JSON.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "records/json.h"
#include "support/repo_file.h"
#include "tessel/tessel_decoder.h"
#include "tessel/v0_3.h"
#include "tessel/v0_4.h"
#include "tessel/v0_5.h"

namespace {

using namespace Vistrel::Vasta::Tessel;

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed decode
// therefore comes back as null, and the caller has to stop on that before using the pointer.
std::shared_ptr<ITessel> MustDecode(const std::string& json) {
    auto r = TesselDecoder::Decode(json);
    EXPECT_TRUE(r) << r.ErrorText();
    return r ? r.Value() : nullptr;
}

// The parse result is dereferenced unchecked, so `text` must be a well-formed GUID.
records::Guid G(const char* text) { return *records::Guid::Parse(text); }

constexpr const char* kBlock = "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8";
constexpr const char* kNodeA = "bf46527f-aecd-420b-83f4-c69008fa467e";
constexpr const char* kNodeB = "1c2ea0ea-4354-4b32-951e-3f649e28bab2";

// `annotations` is the inside of the list, without its brackets; several elements need their own
// commas. The single block has a transform and keepTransform but no location, which the first test
// relies on.
std::string V05(const std::string& annotations) {
    return std::string(R"({"version":"0.5.0","generatedBy":"test 1.0","blocks":[{"id":")") + kBlock +
           R"(","timestamp":"t0","transform":{"position":{"x":0,"y":0,"z":0},"rotation":{"x":0,"y":0,"z":0,"w":1},)"
           R"("scale":{"x":1,"y":1,"z":1}},"keepTransform":true}],"annotations":[)" +
           annotations + "]}";
}

TEST(TesselDecoder, Version05NodesAndRelationships) {
    // The three annotations differ on purpose: a point under the block with only a position, a
    // cube under the world with a full transform and no featureType, and a relationship whose
    // isDirected is false, the opposite of the default.
    auto t = MustDecode(V05(
        std::string(R"({"type":"node","id":")") + kNodeA +
        R"(","timestamp":"t1","featureType":"marker","properties":{"name":"Arrow"},"geometry":"point",)"
        R"("parent":{"type":"block","id":")" + kBlock + R"(","timestamp":"t0"},"transform":{"position":{"x":1,"y":2,"z":3}}},)"
        R"({"type":"node","id":")" + kNodeB + R"(","timestamp":"t2","properties":{"name":"Cube"},"geometry":"cube",)"
        R"("parent":{"type":"world","location":{"latitude":48.8566,"longitude":2.3522,"altitude":35}},)"
        R"("transform":{"position":{"x":-1,"y":0.5,"z":3},"rotation":{"x":0.1,"y":0.2,"z":0.3,"w":0.9},"scale":{"x":2,"y":2,"z":2}}},)"
        R"({"type":"relationship","id":"00000000-0000-0000-0000-000000000001","timestamp":"t3",)"
        R"("properties":{"name":"path","category":"navigation","isDirected":false},"members":[")" +
        kNodeA + R"(",")" + kNodeB + R"("]})"));
    ASSERT_TRUE(t);
    // "0.5.0" has three parts, so the fourth number stays at -1, which marks it as absent rather
    // than zero.
    EXPECT_EQ(t->Version(), (TesselVersion{0, 5, 0, -1}));
    auto* file = dynamic_cast<v0_5::Tessel*>(t.get());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->generatedBy, "test 1.0");
    ASSERT_EQ(file->blocks.size(), 1u);
    EXPECT_EQ(file->blocks[0].id, G(kBlock));
    EXPECT_TRUE(file->blocks[0].keepTransform);
    EXPECT_FALSE(file->blocks[0].location);

    auto list = t->GetAnnotations();
    // Relationships are in the same list as nodes, in the order of the file.
    ASSERT_EQ(list.size(), 3u);
    auto a = std::dynamic_pointer_cast<v0_5::Node>(list[0]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id, G(kNodeA));
    EXPECT_EQ(a->Name(), "Arrow");
    EXPECT_EQ(a->featureType, "marker");
    EXPECT_EQ(a->geometry, "point");
    ASSERT_TRUE(a->parent);
    // The parent is an optional around a variant, hence the check that it is set before it is
    // dereferenced. get_if gives null for another kind of parent, which the next line catches.
    const auto* block = std::get_if<v0_5::BlockParent>(&*a->parent);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->id, G(kBlock));
    EXPECT_EQ(block->timestamp, "t0");
    // Absent rotation and scale: identity and one.
    EXPECT_EQ(a->fullTransform, (Transform{{1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}}));

    auto b = std::dynamic_pointer_cast<v0_5::Node>(list[1]);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->featureType);
    const auto* world = std::get_if<v0_5::WorldParent>(&*b->parent);
    ASSERT_TRUE(world);
    EXPECT_DOUBLE_EQ(world->location.latitude, 48.8566);
    EXPECT_DOUBLE_EQ(world->location.altitude, 35);
    EXPECT_EQ(b->fullTransform, (Transform{{-1, 0.5f, 3}, {0.1f, 0.2f, 0.3f, 0.9f}, {2, 2, 2}}));

    auto rel = std::dynamic_pointer_cast<v0_5::Relationship>(list[2]);
    ASSERT_TRUE(rel);
    // Members are compared as a vector, so their order in the file must be kept as well.
    EXPECT_EQ(rel->members, (std::vector<records::Guid>{G(kNodeA), G(kNodeB)}));
    EXPECT_FALSE(rel->IsDirected());
    EXPECT_EQ(rel->Category(), "navigation");
    EXPECT_EQ(rel->Name(), "path");
}

TEST(TesselDecoder, RelationshipWithoutIsDirectedIsDirected) {
    // Two ways to leave isDirected out: the first relationship has properties without it, the
    // second has no properties at all. Both must read as directed.
    auto t = MustDecode(V05(R"({"type":"relationship","id":")" + std::string(kNodeA) +
                            R"(","properties":{"name":"p"},"members":[]},)"
                            R"({"type":"relationship","id":")" + kNodeB + R"(","members":[]})"));
    ASSERT_TRUE(t);
    auto list = t->GetAnnotations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<v0_5::Relationship>(list[0])->IsDirected());
    auto second = std::dynamic_pointer_cast<v0_5::Relationship>(list[1]);
    EXPECT_TRUE(second->IsDirected());
    EXPECT_FALSE(second->Name());
    EXPECT_FALSE(second->properties);
}

TEST(TesselDecoder, TypeKeyAnywhereInTheObject) {
    // "type" decides which record an object becomes, yet here it comes last in both the node and
    // its parent. A reader that needed it first would fail on this text.
    auto t = MustDecode(V05(R"({"id":")" + std::string(kNodeA) +
                            R"(","geometry":"cube","parent":{"id":")" + kBlock +
                            R"(","type":"block"},"transform":{"position":{"x":1,"y":1,"z":1}},"type":"node"})"));
    ASSERT_TRUE(t);
    auto n = std::dynamic_pointer_cast<v0_5::Node>(t->GetAnnotations().at(0));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->id, G(kNodeA));
    EXPECT_EQ(n->geometry, "cube");
    EXPECT_TRUE(std::holds_alternative<v0_5::BlockParent>(*n->parent));
    EXPECT_EQ(n->fullTransform.position, (Vector3F{1, 1, 1}));
}

TEST(TesselDecoder, VersionStringsWithBuildAndRevision) {
    for (const char* v : {"0.5", "0.5.1", "0.5.1.7"}) {
        // The version follows the annotations here, so it has to be found before the list can be
        // read as any version's records.
        auto t = MustDecode(std::string(R"({"annotations":[],"version":")") + v + R"("})");
        ASSERT_TRUE(t) << v;
        EXPECT_TRUE(dynamic_cast<v0_5::Tessel*>(t.get())) << v;
        // The parts left out must stay out when written back: "0.5" may not become "0.5.0".
        EXPECT_EQ(t->Version().ToString(), v);
    }
}

// A text that must be refused, with its exact message. The path and line of the error are not
// compared.
struct Failure {
    std::string json;
    std::string message;
};

class TesselDecoderFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(TesselDecoderFailures, ReportExactMessage) {
    auto r = TesselDecoder::Decode(GetParam().json);
    ASSERT_FALSE(r) << GetParam().json;
    EXPECT_EQ(r.GetError().message, GetParam().message) << r.ErrorText();
}

// Versions are compared as numbers, so "00.06" is reported as 0.6, while a string that does not
// parse is quoted as it stands: " 0.5" keeps its space and the message shows two. "5" has too few
// parts and "0.5.1.2.3" too many. A missing version and a null one give the same message, as do a
// missing annotation type and an unknown one. Parent words belong to their version: "block" is
// refused in 0.4, "map" in 0.3 and 0.5.
INSTANTIATE_TEST_SUITE_P(
    Table, TesselDecoderFailures,
    ::testing::Values(
        Failure{R"({"version":"1.5","annotations":[]})", "Unsupported version: 1.5"},
        Failure{R"({"version":"0.6.2"})", "Unsupported version: 0.6.2"},
        Failure{R"({"version":"0.2"})", "Unsupported version: 0.2"},
        Failure{R"({"version":"00.06"})", "Unsupported version: 0.6"},
        Failure{R"({"annotations":[]})", "Argument missing: input"},
        Failure{R"({"version":null})", "Argument missing: input"},
        Failure{R"({"version":0.5})", "Invalid version: not a string"},
        Failure{R"({"version":"5"})", "Invalid version: 5"},
        Failure{R"({"version":"0.5.1.2.3"})", "Invalid version: 0.5.1.2.3"},
        Failure{R"({"version":"0.x"})", "Invalid version: 0.x"},
        Failure{R"({"version":" 0.5"})", "Invalid version:  0.5"},
        Failure{R"({"version":"0..5"})", "Invalid version: 0..5"},
        Failure{V05(R"({"type":"node","id":"bf46527f-aecd-420b-83f4-c69008fa467e"},{"type":"polygon"})"),
                "Unsupported annotation type"},
        Failure{V05(R"({"id":"bf46527f-aecd-420b-83f4-c69008fa467e"})"), "Unsupported annotation type"},
        Failure{V05(R"({"type":"node","parent":{"type":"map"}})"), "Unsupported parent type"},
        Failure{R"({"version":"0.4","annotations":[{"parent":{"type":"block"}}]})", "Unsupported parent type"},
        Failure{R"({"version":"0.3","annotations":[{"parent":{"type":"map"}}]})", "Unsupported parent type"},
        Failure{R"({"version":"0.3","annotations":[{"parent":{}}]})", "Unsupported parent type"},
        // Parsed first: a text that is not JSON fails as such, whether or not it has a version.
        Failure{R"({"annotations":[nul]})", "malformed JSON: invalid literal"},
        Failure{R"({"annotations":[]}})", "malformed JSON: misplaced or missing comma, colon, bracket or brace"},
        Failure{R"({"version":"0.5","nodes":[],"x":[1,,]})", "malformed JSON: misplaced or missing comma, colon, bracket or brace"},
        Failure{R"({"version":"0.5","x":tru,"nodes":[]})", "malformed JSON: invalid literal"},
        Failure{R"({"version":"0.5","annotations":[],"x":{"a" 1}})", "malformed JSON: misplaced or missing comma, colon, bracket or brace"},
        Failure{"{\"version\":\"0.5\",\"annotations\":[]} x", "malformed JSON: misplaced or missing comma, colon, bracket or brace"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return "Case" + std::to_string(info.index); });

// A null in the annotation list is not an annotation: the file is refused, saying where.
TEST(TesselDecoder, NullAnnotationsAreRefusedInEveryVersion) {
    // Each text has an acceptable element at index 0 and the null at index 1, so the path must
    // name the second. An empty object is enough for an annotation in 0.3 and 0.4, while 0.5 needs
    // a type.
    for (const char* text : {R"({"version":"0.5","annotations":[{"type":"node"},null]})",
                             R"({"version":"0.4","annotations":[{},null]})", R"({"version":"0.3","annotations":[{},null,{}]})"}) {
        auto r = TesselDecoder::Decode(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.GetError().message, "Invalid annotation: null instead of an object") << text;
        EXPECT_EQ(r.GetError().path, "annotations[1]") << text;
    }
    // A null list is an empty one.
    auto empty = TesselDecoder::Decode(R"({"version":"0.5","annotations":null})");
    ASSERT_TRUE(empty) << empty.ErrorText();
    EXPECT_TRUE(empty.Value()->GetAnnotations().empty());
}

TEST(TesselDecoder, UnsupportedVersionAndTypeFailuresSayWhere) {
    auto r = TesselDecoder::Decode(V05(R"({"type":"node"},{"type":"node","parent":{"type":"planet"}})"));
    ASSERT_FALSE(r);
    // The path ends at the parent object whose type is unknown, not at its "type" key. The index
    // is 1 because the node before it, which has no parent, is accepted.
    EXPECT_EQ(r.GetError().path, "annotations[1].parent");
}

TEST(TesselDecoder, NotJsonOrNotAnObjectOrWrongTypesFail) {
    // The first four texts hold no object at all and the fifth lacks its closing brace. The rest
    // are valid JSON with a wrong value: a string that is no GUID, a string in place of a number,
    // and an object in place of the block list. The wording is left open here; only some message
    // is required.
    for (const char* text : {"", "not json", "[1,2]", "\"0.5\"", R"({"version":"0.5")",
                             R"({"version":"0.5","annotations":[{"type":"node","id":"not-a-guid"}]})",
                             R"({"version":"0.5","annotations":[{"type":"node","transform":{"position":{"x":"1"}}}]})",
                             R"({"version":"0.5","blocks":{}})"}) {
        auto r = TesselDecoder::Decode(text);
        EXPECT_FALSE(r) << text;
        EXPECT_FALSE(r.GetError().message.empty());
    }
}

TEST(TesselDecoder, Version04MapParentsAndFullTransforms) {
    auto t = MustDecode(ReadRepoFile("tests/tessel/data/v0_4.json"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Version(), (TesselVersion{0, 4}));
    auto list = t->GetAnnotations();
    ASSERT_EQ(list.size(), 2u);
    auto a = std::dynamic_pointer_cast<v0_4::Annotation>(list[0]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "Pillar");
    EXPECT_EQ(a->geometry, "cube");
    const auto* map = std::get_if<v0_4::MapParent>(&*a->parent);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->id, G("a0a9af07-fdb7-404e-9c44-14da38bcc83a"));
    // In 0.4 the transform itself is complete. In 0.5 `transform` keeps what the file gave and
    // `fullTransform` has the defaults filled in.
    EXPECT_EQ(a->transform, (Transform{{2, 0, 1}, {0, 0, 0, 1}, {1, 1, 1}}));
    auto b = std::dynamic_pointer_cast<v0_4::Annotation>(list[1]);
    ASSERT_TRUE(b);
    EXPECT_TRUE(std::holds_alternative<v0_4::WorldParent>(*b->parent));
}

TEST(TesselDecoder, Version03BlocksAndParents) {
    auto t = MustDecode(ReadRepoFile("tests/tessel/data/v0_3.json"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Version(), (TesselVersion{0, 3}));
    auto* file = dynamic_cast<v0_3::Tessel*>(t.get());
    ASSERT_TRUE(file);
    ASSERT_EQ(file->blocks.size(), 1u);
    auto list = t->GetAnnotations();
    ASSERT_EQ(list.size(), 3u);
    auto door = std::dynamic_pointer_cast<v0_3::Annotation>(list[0]);
    ASSERT_TRUE(door);
    EXPECT_EQ(door->name, "Door");
    EXPECT_EQ(door->transform.position, (Vector3F{1, 2, 3}));
    const auto* block = std::get_if<v0_3::BlockParent>(&*door->parent);
    ASSERT_TRUE(block);
    // The parent names its block by id, so the id read there has to equal that of the file's only
    // block.
    EXPECT_EQ(block->id, file->blocks[0].id);
    EXPECT_TRUE(std::holds_alternative<v0_3::WorldParent>(*std::dynamic_pointer_cast<v0_3::Annotation>(list[1])->parent));
    // No parent in the file: nothing.
    EXPECT_FALSE(std::dynamic_pointer_cast<v0_3::Annotation>(list[2])->parent);
}

TEST(TesselDecoder, SamplePackAnnotationFilesDecode) {
    struct Sample {
        const char* file;
        int minor;
    };
    for (const Sample& s : {Sample{"assets/SamplePlaces/Annotations/plaza_v0_5.json", 5},
                            Sample{"assets/SamplePlaces/Annotations/atrium_v0_4.json", 4},
                            Sample{"assets/SamplePlaces/Annotations/lab_v0_3.json", 3}}) {
        const std::string text = ReadRepoFile(s.file);
        // A file that cannot be opened reads as empty. The skip leaves the whole test, so samples
        // after the missing one are not tried either.
        if (text.empty()) GTEST_SKIP() << "no sample pack";
        auto r = TesselDecoder::Decode(text);
        ASSERT_TRUE(r) << s.file << ": " << r.ErrorText();
        EXPECT_EQ(r.Value()->Version().minor, s.minor);
        EXPECT_FALSE(r.Value()->GetAnnotations().empty());
    }
}

TEST(Version05Properties, SettingNothingRemovesAndEmptyBecomesNothing) {
    v0_5::Relationship rel;
    EXPECT_FALSE(rel.properties);
    rel.SetName("route");
    rel.SetIsDirected(false);
    EXPECT_EQ(rel.Name(), "route");
    EXPECT_FALSE(rel.IsDirected());
    // Clearing the flag brings back the default, directed. The name is still set, so `properties`
    // must survive this step.
    rel.SetIsDirected(std::nullopt);
    EXPECT_TRUE(rel.IsDirected());
    ASSERT_TRUE(rel.properties);
    // The name was the last property held, so removing it must remove `properties` too, instead of
    // leaving an empty object to be written.
    rel.SetName(std::nullopt);
    EXPECT_FALSE(rel.properties);
    // Decoding keeps the same rule: an empty "properties" object in a file reads as none.
    auto t = MustDecode(V05(R"({"type":"node","properties":{}})"));
    EXPECT_FALSE(std::dynamic_pointer_cast<v0_5::Node>(t->GetAnnotations()[0])->properties);
}

TEST(Version05Writing, PointAndCubeNodesWriteWhatTheyHold) {
    v0_5::Node point;
    point.id = G(kNodeA);
    point.timestamp = "t1";
    point.geometry = "point";
    point.SetName("Arrow");
    point.parent = v0_5::BlockParent{G(kBlock), "t0"};
    point.transform.position = {1, 2, 3};
    // Comparing the whole text fixes the order of the keys and the form of the numbers, 1.0 and
    // not 1. It also shows that unset fields, here featureType, rotation and scale, are left out
    // and not written as null.
    EXPECT_EQ(records::ToJson(point),
              std::string(R"({"type":"node","id":")") + kNodeA +
                  R"(","timestamp":"t1","properties":{"name":"Arrow"},"geometry":"point",)"
                  R"("parent":{"type":"block","id":")" + kBlock +
                  R"(","timestamp":"t0"},"transform":{"position":{"x":1.0,"y":2.0,"z":3.0}}})");
    v0_5::Tessel file;
    file.version = "0.5";
    // Starts as a copy of the point, so the id, name, parent and position carry over and only
    // geometry, rotation and scale are set.
    auto cube = std::make_shared<v0_5::Node>(point);
    cube->geometry = "cube";
    cube->transform.rotation = Vector4F{0, 0.5f, 0, 0.5f};
    cube->transform.scale = Vector3F{2, 2, 2};
    file.annotations.push_back(cube);
    // The file has no blocks and no generatedBy set, and must still decode once written.
    auto back = TesselDecoder::Decode(records::ToJson(file));
    ASSERT_TRUE(back) << back.ErrorText();
    auto n = std::dynamic_pointer_cast<v0_5::Node>(back.Value()->GetAnnotations().at(0));
    ASSERT_TRUE(n);
    // The test sets only `transform`, so a match here shows that position, rotation and scale all
    // survived the trip through JSON into the decoded node's `fullTransform`.
    EXPECT_EQ(n->fullTransform, (Transform{{1, 2, 3}, {0, 0.5f, 0, 0.5f}, {2, 2, 2}}));
    EXPECT_EQ(n->Name(), "Arrow");
}

}  // namespace
