// Template copies from the scene's collection and the recognition of particle-path nodes.
#include "content/annotation_entity.h"
#include "content/content_collections_creater.h"
#include "content/contents_collection.h"
#include "content/particle_path.h"
#include "content/particle_path_creater.h"
#include "content/sample_templates.h"

#include "support/engine_fixture.h"

#include "engine/assets/mesh.h"
#include "engine/particles.h"

#include <glm/glm.hpp>

namespace {

using Halvane::ContentCollectionsCreater;
using Halvane::ContentsCollection;
using Halvane::ParticlePathCreater;

// The helpers build annotations and templates in a bare engine, so the creaters are tested without
// an annotation file or a cloud.
class SceneCreatersTest : public testsupport::EngineTest {
protected:
    // A null parent leaves the annotation at the top level. The entity is handed back as the node
    // type that CreateContent takes.
    vistrel::AnnotationNode* Annotation(const std::string& name, engine::Transform* parent = nullptr) {
        auto* go = engine::GameObject::Create(name);
        go->transform()->SetParent(parent, false);
        return go->AddComponent<Halvane::AnnotationEntity>();
    }
    // The position given here is meant to differ from the annotation's, so that a copy keeping its
    // template's position would be noticed.
    engine::GameObject* Template(const std::string& name, engine::Vector3 at) {
        auto* go = engine::GameObject::Create(name);
        go->transform()->SetPosition(at);
        go->SetActive(false);  // kept out of sight
        return go;
    }
};

// No frame is stepped in this test, so the copy, its placement and both callbacks must all be
// complete when CreateContent returns.
TEST_F(SceneCreatersTest, ACollectionCopyIsPlacedAndReportedBeforeItIsReturned) {
    auto* collection = engine::GameObject::Create("Collection")->AddComponent<ContentsCollection>();
    auto* first = Template("Bench", {5, 5, 5});
    auto* child = engine::GameObject::Create("Seat");
    child->transform()->SetParent(first->transform(), false);
    // Lamp comes first, so taking the first entry regardless of name would fail. Of the two Bench
    // templates only the first has a Seat child, which tells later which one was copied.
    collection->contentCollection = {Template("Lamp", {}), first, Template("Bench", {9, 9, 9})};
    // The creater below is given no collection, so Its() has to lead to this one.
    ASSERT_EQ(ContentsCollection::Its(), collection);

    ContentCollectionsCreater creater;
    auto* bench = Annotation("Bench");
    bench->transform()->SetPosition({1, 0, 1});
    std::vector<std::string> events;
    engine::GameObject* copy = creater.CreateContent(
        bench, [&](float f) { events.push_back("progress " + std::to_string(static_cast<int>(f))); },
        [&] { events.push_back("finish"); }, [&](const std::string& e) { events.push_back(e); });
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"progress 1", "finish"}));
    EXPECT_EQ(copy->transform()->parent(), bench->transform());
    // The template stood at (5, 5, 5). The copy sits at local zero instead, so its world position
    // is the annotation's (1, 0, 1).
    EXPECT_EQ(copy->transform()->localPosition(), engine::Vector3(0, 0, 0));
    EXPECT_EQ(copy->transform()->position(), engine::Vector3(1, 0, 1));
    EXPECT_NE(copy->transform()->Find("Seat"), nullptr) << "the first template of that name";
    // The template is inactive, so the copy has to be switched on separately.
    EXPECT_TRUE(copy->activeInHierarchy());

    std::vector<std::string> errors;
    // A name that a filled collection lacks gives a null result and exactly one error. The
    // progress and finish callbacks may be null here.
    EXPECT_EQ(creater.CreateContent(Annotation("Door"), nullptr, nullptr,
                                    [&](const std::string& e) { errors.push_back(e); }),
              nullptr);
    EXPECT_EQ(errors, std::vector<std::string>{"Prefab not exist"});
}

TEST_F(SceneCreatersTest, TheSampleBenchTemplateIsCopiedForTheSamplePacksBench) {
    auto* collection = engine::GameObject::Create("Collection")->AddComponent<ContentsCollection>();
    Halvane::AddSampleTemplates(*collection);
    ASSERT_EQ(collection->contentCollection.size(), 1u);
    EXPECT_FALSE(collection->contentCollection[0]->activeSelf()) << "the template stays out of sight";
    ContentCollectionsCreater creater;
    // All three callbacks are null on the successful path, so the creater has to check each before
    // calling it.
    auto* copy = creater.CreateContent(Annotation("Bench"), nullptr, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->activeInHierarchy());
    EXPECT_EQ(copy->transform()->childCount(), 3u);
    auto* seat = copy->transform()->Find("Seat");
    ASSERT_NE(seat, nullptr);
    EXPECT_NE(seat->gameObject()->GetComponent<engine::MeshRenderer>(), nullptr);
}

TEST_F(SceneCreatersTest, TheUnitCubeFacesOutward) {
    const auto cube = Halvane::UnitCubeMesh();
    // Six faces with four corners each make 24 vertices, so corners are not shared between faces
    // and each face can have its own normals. Two triangles per face make 6 * 2 * 3 = 36 indices.
    ASSERT_EQ(cube->vertexCount(), 24u);
    const auto& idx = cube->subMeshes.at(0).indices;
    ASSERT_EQ(idx.size(), 36u);
    for (size_t t = 0; t < idx.size(); t += 3) {
        const engine::Vector3 a = cube->positions[idx[t]], b = cube->positions[idx[t + 1]], c = cube->positions[idx[t + 2]];
        // The cross product of two edges points to the side given by the winding order. A positive
        // dot product with the stored normal means that winding and lighting agree on which side
        // is the front.
        const engine::Vector3 front = glm::cross(b - a, c - a);
        EXPECT_GT(glm::dot(front, cube->normals[idx[t]]), 0.f) << "triangle " << t / 3;
        // The sum of the corners is three times the triangle's centre, seen from the origin. For a
        // face at x = 0.5 the sum has x = 1.5, so a front along +x gives a positive product and
        // one along -x a negative one.
        EXPECT_GT(glm::dot(front, a + b + c), 0.f) << "points away from the centre";
    }
}

// Unlike a missing name in a filled collection, these cases do not even report an error: the
// creater stays silent and returns null.
TEST_F(SceneCreatersTest, WithoutACollectionOrWithAnEmptyOneNothingIsHandled) {
    ContentCollectionsCreater creater;
    int calls = 0;
    // Takes any arguments, so the one lambda serves as progress, finish and error callback.
    auto count = [&](auto&&...) { ++calls; };
    EXPECT_EQ(creater.CreateContent(Annotation("Bench"), count, count, count), nullptr);
    auto* empty = engine::GameObject::Create("Empty")->AddComponent<ContentsCollection>();
    EXPECT_EQ(creater.CreateContent(Annotation("Bench"), count, count, count), nullptr);
    EXPECT_EQ(calls, 0);
    // Destroys at once, without waiting for a frame, so Its() must already have let go of the
    // collection on the next line.
    engine::DestroyImmediate(empty->gameObject());
    EXPECT_EQ(ContentsCollection::Its(), nullptr);
}

TEST_F(SceneCreatersTest, ParticlePathNodeNamesAreReadLeniently) {
    // The leading star and the word decide whether a name is a node. A number that is absent or
    // unreadable only leaves its field empty: "*ParticlePathNode_1_x" is still a node of path 1,
    // without an index.
    const struct {
        const char* name;
        bool node;
        std::optional<int> path, index;
    } cases[] = {
        {"*ParticlePathNode_2_5", true, 2, 5},
        {"*ParticlePathNode_1_x", true, 1, std::nullopt},
        {"*ParticlePathNode", true, std::nullopt, std::nullopt},
        {"*ParticlePathNode_3", true, 3, std::nullopt},
        {"ParticlePathNode_1_2", false, std::nullopt, std::nullopt},
        {"*Other_1_2", false, std::nullopt, std::nullopt},
        {"", false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = ParticlePathCreater::ParseNodeName(c.name);
        EXPECT_EQ(n.isPathNode, c.node);
        EXPECT_EQ(n.path, c.path);
        EXPECT_EQ(n.index, c.index);
    }
}

TEST_F(SceneCreatersTest, PathNodesOfOneParentBecomeAParticlePathAndNoContent) {
    auto* block = engine::GameObject::Create("Block");
    auto* creater = engine::GameObject::Create("Creater")->AddComponent<ParticlePathCreater>();
    EXPECT_EQ(creater->ID(), -1);
    int calls = 0;
    auto count = [&](auto&&...) { ++calls; };
    const engine::Vector3 at[] = {{0, 0, 0}, {0, 0, 2}, {2, 0, 2}};
    // Out of order on purpose: the index orders the waypoints.
    for (int i : {2, 0, 1}) {
        auto* node = Annotation("*ParticlePathNode_7_" + std::to_string(i), block->transform());
        node->transform()->SetLocalPosition(at[i]);
        // Null is returned for a node that was used as well, so the result does not tell a caller
        // that the node was taken.
        EXPECT_EQ(creater->CreateContent(node, count, count, count), nullptr);
    }
    // This name has a path but no index. It must add no waypoint and start no path of its own,
    // which the count of paths below confirms.
    EXPECT_EQ(creater->CreateContent(Annotation("*ParticlePathNode_1_x", block->transform()), count, count, count),
              nullptr);
    EXPECT_EQ(calls, 0);
    engine::Transform* pathObject = block->transform()->Find("ParticlePath_7");
    ASSERT_NE(pathObject, nullptr);
    auto* path = pathObject->gameObject()->GetComponent<Halvane::ParticlePath>();
    ASSERT_NE(path, nullptr);
    // The nodes arrived as 2, 0, 1, yet the waypoints follow the order of the array, which is that
    // of the indices.
    EXPECT_EQ(path->Waypoints, (std::vector<engine::Vector3>(std::begin(at), std::end(at))));
    EXPECT_TRUE(path->IsApprove && path->IsPath);
    size_t paths = 0;
    // Adds one for each child whose name begins with the prefix. The node objects are children of
    // the block too, but their names begin with a star and are not counted.
    for (auto* t : block->transform()->children()) paths += t->gameObject()->name().rfind("ParticlePath_", 0) == 0;
    EXPECT_EQ(paths, 1u) << "rebuilt, not duplicated";
    // Particles appear over time, so frames have to pass before any can be counted.
    clock_.StepFrames(120);
    EXPECT_GT(pathObject->gameObject()->GetComponent<engine::ParticleSystem>()->particleCount(), 0);
}

}  // namespace
