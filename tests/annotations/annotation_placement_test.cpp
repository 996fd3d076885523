// Building entities from decoded files: placement under blocks and the block root, the
// engine's axes, and annotations that cannot be placed.
#include "annotation_fixture.h"

#include "content/vistrel_annotation_data_extends.h"
#include "tessel/tessel_decoder.h"
#include "tessel/v0_5.h"

#include "support/engine_fixture.h"

#include "engine/log.h"

#include <glm/gtc/epsilon.hpp>

namespace {

using annotationtest::Session;
using Halvane::AnnotationEntity;
namespace Tessel = Vistrel::Vasta::Tessel;

constexpr const char* kBlock = "d92ce968-c3a5-43af-862f-2446c7437bd9";
constexpr const char* kOther = "a0a9af07-fdb7-404e-9c44-14da38bcc83a";

// EXPECT does not end the test, so a rejected file is reported with the decoder's text and the
// caller goes on with null.
std::shared_ptr<Tessel::ITessel> Decode(const std::string& json) {
    auto t = Tessel::TesselDecoder::Decode(json);
    EXPECT_TRUE(t) << t.ErrorText();
    return t ? t.Value() : nullptr;
}

// Gives a JSON member without enclosing braces, to be joined to others with commas. Only the
// position varies; the rotation is (0.1, 0.2, 0.3, 0.9) and the scale 2 on each axis. The rotation
// is not of unit length (its squares add up to 0.95), so a test that compares its components also
// notices any normalising on the way.
std::string Transform(float x, float y, float z) {
    return R"("transform":{"position":{"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + R"(,"z":)" +
           std::to_string(z) + R"(},"rotation":{"x":0.1,"y":0.2,"z":0.3,"w":0.9},"scale":{"x":2,"y":2,"z":2}})";
}

// Also a bare member. The type is a parameter because version 0.4 files call the same kind of
// parent "map" where others say "block".
std::string BlockParent(const char* type, const char* id) {
    return std::string(R"("parent":{"type":")") + type + R"(","id":")" + id + R"(","timestamp":"t1"})";
}

constexpr const char* kWorldParent = R"("parent":{"type":"world","location":{"latitude":1,"longitude":2,"altitude":3}})";

class PlacementTest : public testsupport::EngineTest {
protected:
    // Several tests provoke warnings and errors on purpose; they read them through a
    // ScopedCapture, so the console can stay quiet.
    PlacementTest() { engine::Log::SetConsole(false); }
};

TEST_F(PlacementTest, Version03DoorUnderItsBlockWithTheEnginesAxes) {
    Session s;
    const std::string file = R"({"version":"0.3","annotations":[{"id":"11111111-2222-3333-4444-555555555555",
        "name":"Door","timestamp":"ts",)" + BlockParent("block", kBlock) + "," + Transform(1, 2, 3) + "}]}";
    s.creater->CreateAnnotationController(Decode(file));
    ASSERT_EQ(s.builds, 1);
    ASSERT_EQ(s.built.size(), 1u);
    // The session records base-class nodes; the cast checks the concrete type and gives access to
    // Info and Annotation().
    auto* door = dynamic_cast<AnnotationEntity*>(s.built[0]);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->gameObject()->name(), "Door");
    EXPECT_EQ(door->Info.ID, "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(door->Info.Timestamp, "ts");
    EXPECT_NE(door->Annotation(), nullptr);
    ASSERT_NE(s.BlockObject(kBlock), nullptr);
    EXPECT_EQ(door->transform()->parent(), s.BlockObject(kBlock));
    EXPECT_EQ(s.BlockObject(kBlock)->parent(), s.Root());
    // Mirroring negates z, so (1, 2, 3) in the file becomes (1, 2, -3).
    EXPECT_EQ(door->transform()->localPosition(), engine::Vector3(1, 2, -3));
    const engine::Quaternion q = door->transform()->localRotation();
    // The same mirroring flips the sign of x and y in a quaternion and keeps z and w: (0.1, 0.2,
    // 0.3, 0.9) becomes (-0.1, -0.2, 0.3, 0.9).
    EXPECT_TRUE(glm::all(glm::epsilonEqual(glm::vec4(q.x, q.y, q.z, q.w), glm::vec4(-0.1f, -0.2f, 0.3f, 0.9f), 1e-6f)));
    EXPECT_EQ(door->transform()->localScale(), engine::Vector3(2, 2, 2));
    EXPECT_EQ(s.creater->allAnnotation(), s.built);
}

TEST_F(PlacementTest, MapParentsWorldParentsAndSharedBlocks) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<const char*> parents;  // block id, or "" for the block root
    };
    const Case cases[] = {
        {"a version 0.4 map parent is placed like a block parent",
         R"({"version":"0.4","annotations":[{"id":"11111111-0000-0000-0000-000000000001","name":"Sign",)" +
             BlockParent("map", kBlock) + "," + Transform(0, 0, 1) + "}]}",
         {kBlock}},
        {"a world parent goes under the block root whatever its location",
         R"({"version":"0.3","annotations":[{"id":"11111111-0000-0000-0000-000000000002","name":"Far",)" +
             std::string(kWorldParent) + "," + Transform(0, 0, 1) + "}]}",
         {""}},
        {"two annotations of one block share its object; another block gets its own",
         R"({"version":"0.5","annotations":[)"
         R"({"type":"node","id":"11111111-0000-0000-0000-000000000003","properties":{"name":"A"},"geometry":"point",)" +
             BlockParent("block", kBlock) + R"(,"transform":{"position":{"x":1,"y":0,"z":0}}},)"
             R"({"type":"node","id":"11111111-0000-0000-0000-000000000004","properties":{"name":"B"},"geometry":"point",)" +
             BlockParent("block", kBlock) + R"(,"transform":{"position":{"x":2,"y":0,"z":0}}},)"
             R"({"type":"node","id":"11111111-0000-0000-0000-000000000005","properties":{"name":"C"},"geometry":"point",)" +
             BlockParent("block", kOther) + R"(,"transform":{"position":{"x":3,"y":0,"z":0}}}]})",
         {kBlock, kBlock, kOther}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.creater->CreateAnnotationController(Decode(c.file));
        ASSERT_EQ(s.built.size(), c.parents.size());
        for (size_t i = 0; i < c.parents.size(); ++i) {
            // The first character decides: an empty string is the block root, anything else is
            // looked up as a block id.
            engine::Transform* expected = *c.parents[i] ? s.BlockObject(c.parents[i]) : s.Root();
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(s.built[i]->transform()->parent(), expected) << i;
        }
        // Only the third file names kOther, so it gives two block objects: A and B share one and C
        // has the other. In the world-parent case the single child is the annotation itself.
        EXPECT_EQ(s.Root()->childCount(), c.file.find(kOther) != std::string::npos ? 2u : 1u);
    }
}

TEST_F(PlacementTest, AnnotationsThatCannotBePlacedAreSkippedWithAWarningAndTheRestBuilt) {
    Session s;
    // The tail shared by the nodes that have a parent. It leaves out the name, so that the third
    // annotation can go without one.
    const std::string node = R"("geometry":"point",)" + BlockParent("block", kBlock) +
                             R"(,"transform":{"position":{"x":0,"y":0,"z":0}})";
    // Five annotations, of which the second and fourth have no parent and the third has a parent
    // but no name. Good ones stand at both ends, so a skip that ended the loop would lose "Last".
    const std::string file = R"({"version":"0.5","annotations":[)"
        R"({"type":"node","id":"aaaaaaaa-0000-0000-0000-000000000001","properties":{"name":"First"},)" + node + "},"
        R"({"type":"relationship","id":"aaaaaaaa-0000-0000-0000-000000000002","properties":{"name":"Link"},"members":[]},)"
        R"({"type":"node","id":"aaaaaaaa-0000-0000-0000-000000000003",)" + node + "},"
        R"({"type":"node","id":"aaaaaaaa-0000-0000-0000-000000000004","properties":{"name":"Loose"},"geometry":"point",)"
        R"("transform":{"position":{"x":0,"y":0,"z":0}}},)"
        R"({"type":"node","id":"aaaaaaaa-0000-0000-0000-000000000005","properties":{"name":"Last"},)" + node + "}]}";
    engine::ScopedCapture log;
    s.creater->CreateAnnotationController(Decode(file));
    EXPECT_EQ(s.builds, 1);
    EXPECT_EQ(s.Names(), (std::vector<std::string>{"First", "Last"}));
    const auto warnings = log->Texts(engine::LogLevel::Warning);
    // The whole list is compared, so an extra warning, a missing one or a change of order fails
    // too.
    EXPECT_EQ(warnings, (std::vector<std::string>{
        "AnnotationCreater.CreateAnnotationController skips annotation aaaaaaaa-0000-0000-0000-000000000002: it has no parent",
        "AnnotationCreater.CreateAnnotationController skips annotation aaaaaaaa-0000-0000-0000-000000000003: it has no name",
        "AnnotationCreater.CreateAnnotationController skips annotation aaaaaaaa-0000-0000-0000-000000000004: it has no parent"}));
}

TEST_F(PlacementTest, ALaterLoadAddsEntitiesAndKeepsAFoundBlockWhereLocalizationPutIt) {
    Session s;
    const std::string file = R"({"version":"0.3","annotations":[{"id":"11111111-2222-3333-4444-555555555555",
        "name":"Door",)" + BlockParent("block", kBlock) + "," + Transform(1, 2, 3) + "}]}";
    s.creater->CreateAnnotationController(Decode(file));
    vistrel::LocalTransform found;
    found.Position = {10, 0, 0};
    // Stands in for localization finding the block: it moves the block object to x = 10 between
    // the two loads.
    s.Holder()->Locate(kBlock, found);
    // A copy, because the second build overwrites s.built.
    auto first = s.built;
    s.creater->CreateAnnotationController(Decode(file));
    // Loading the same file again does not replace the entity with the same id: the block now
    // holds two doors, and the first is still alive.
    EXPECT_EQ(s.BlockObject(kBlock)->childCount(), 2u);
    EXPECT_EQ(s.BlockObject(kBlock)->localPosition(), engine::Vector3(10, 0, 0));
    EXPECT_TRUE(first[0]->gameObject()->IsAlive());
    // The block's x of 10 plus the door's local x of 1. The new door follows the located block
    // although the file knows nothing of that position.
    EXPECT_NEAR(s.built[0]->transform()->position().x, 11.f, 1e-5f);
}

TEST_F(PlacementTest, AccessorsReadEveryVersionAlike) {
    namespace D = Halvane;
    auto v5 = Decode(R"({"version":"0.5","annotations":[{"type":"relationship","id":"aaaaaaaa-0000-0000-0000-000000000002",)"
                     R"("timestamp":"r","members":[]}]})");
    const auto& rel = *v5->GetAnnotations()[0];
    // A relationship has no name, transform or parent here. The accessors answer with an empty
    // optional, so a caller must check before using the value.
    EXPECT_EQ(D::VistrelAnnotationDataExtends::Name(rel), std::nullopt);
    EXPECT_EQ(D::VistrelAnnotationDataExtends::ID(rel).ToString(), "aaaaaaaa-0000-0000-0000-000000000002");
    EXPECT_EQ(D::VistrelAnnotationDataExtends::Timestamp(rel), "r");
    EXPECT_FALSE(D::VistrelAnnotationDataExtends::Transform(rel));
    EXPECT_FALSE(D::VistrelAnnotationDataExtends::Parent(rel));
    // An annotation type of no file version. The accessors must fall back to the empty Guid and an
    // empty optional instead of failing on it.
    struct Other : Tessel::IAnnotation {};
    Other other;
    EXPECT_EQ(D::VistrelAnnotationDataExtends::ID(other), records::Guid{});
    EXPECT_FALSE(D::VistrelAnnotationDataExtends::Timestamp(other));
    auto v4 = Decode(R"({"version":"0.4","annotations":[{"id":"11111111-0000-0000-0000-000000000001","name":"S",)" +
                     std::string(kWorldParent) + "," + Transform(0, 0, 1) + "}]}");
    auto parent = D::VistrelAnnotationDataExtends::Parent(*v4->GetAnnotations()[0]);
    ASSERT_TRUE(parent);
    // A world parent fills Location and leaves BlockParent unset, so the two kinds of parent can
    // be told apart without reading the type text.
    EXPECT_TRUE(parent->WorldParent);
    EXPECT_FALSE(parent->BlockParent);
    EXPECT_EQ(parent->Location->altitude, 3);
}

TEST_F(PlacementTest, WithoutABlockHolderNothingIsBuilt) {
    auto* go = engine::GameObject::Create("Lonely");
    auto* creater = go->AddComponent<Halvane::AnnotationCreater>();
    int builds = 0;
    creater->OnAnnotationCreated.AddListener(engine::ListenerToken::New(), [&](const auto&) { ++builds; });
    engine::ScopedCapture log;
    // The list is empty, so no annotation can be the cause of the error; it comes from the missing
    // block holder, and the creation event is not raised either.
    creater->CreateAnnotationController(Decode(R"({"version":"0.3","annotations":[]})"));
    EXPECT_EQ(builds, 0);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "AnnotationCreater.CreateAnnotationController error"));
}

}  // namespace

namespace {

// Both sessions exist before the third creater is added, and its launcher must be found by the
// time AddComponent returns. This is why SessionObject sets clsLuncher itself before it activates
// the object: with several sessions the lookup could pick another session's launcher.
TEST_F(PlacementTest, ACreaterWithoutLauncherTakesTheFirstOneInTheScene) {
    Session first;
    Session second;
    auto* creater = engine::GameObject::Create("Creater")->AddComponent<Halvane::AnnotationCreater>();
    EXPECT_EQ(creater->clsLuncher, first.luncher);
}

}  // namespace
