// Instantiate: scene objects from bundle templates, and copies of scene objects.
#include "engine/assets/asset_bundle.h"
#include "engine/assets/instantiate.h"
#include "engine/assets/mesh.h"
#include "engine/log.h"
#include "glb_files.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

namespace {

using engine::GameObject;
using engine::Transform;
using engine::Vector3;

// Absolute tolerance for each component. It absorbs float rounding from rotations and scales at
// the small coordinates used here.
constexpr float kEps = 1e-5f;

void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, kEps);
    EXPECT_NEAR(a.y, b.y, kEps);
    EXPECT_NEAR(a.z, b.z, kEps);
}

// One log shared by all Probe objects, in the order their hooks ran. It outlives a single test, so
// the fixture clears it, and tests clear it again just before the call they observe.
std::vector<std::string> gEvents;

// Reads the hierarchy at the moment the hook runs, so the text records whether children and parent
// were already attached. A probe on Mid, with one child and under Top, gives "create Mid
// children=1 parent=Top".
std::string Describe(const engine::Component& c, const char* hook) {
    const Transform* t = c.transform();
    return std::string(hook) + " " + c.gameObject()->name() + " children=" + std::to_string(t->childCount()) +
           " parent=" + (t->parent() ? t->parent()->gameObject()->name() : "none");
}

// Records its hooks; copyable.
class Probe final : public engine::Component, public engine::Cloneable {
public:
    int value = 0;
    void OnCreate() override { gEvents.push_back(Describe(*this, "create")); }
    void OnEnable() override { gEvents.push_back(Describe(*this, "enable")); }
    // Carries over value only. The enabled flag is not set here, yet the tests expect it on the
    // copy, so it has to come from the code that calls CloneTo.
    Component* CloneTo(GameObject& target) const override {
        auto* copy = target.AddComponent<Probe>();
        copy->value = value;
        return copy;
    }
};

// Not copyable: a copy of its object goes without it.
class Plain final : public engine::Component {};

// Base of the tests here. Each test gets a new fixture object, so the constructor leaves it an
// empty event log.
class InstantiateTest : public testsupport::EngineTest {
protected:
    InstantiateTest() { gEvents.clear(); }

    // Loads a bundle file from the sample pack. A failed load is reported with the loader's own
    // message.
    std::shared_ptr<engine::AssetBundle> Sample(const char* file) {
        auto r = engine::AssetBundle::LoadFromFile((assetstest::SamplePack() / "Bundles" / file).string());
        EXPECT_TRUE(r) << r.error;
        return r.bundle;
    }
};

TEST_F(InstantiateTest, TemplateBecomesAHierarchyUnderItsParent) {
    auto bundle = Sample("markers.glb");
    auto arrow = bundle->LoadAsset("Arrow");
    GameObject* anchor = GameObject::Create("Anchor");
    anchor->transform()->SetPosition({10, 0, 0});
    // A yaw of 90 degrees turns the anchor's local +Z to world +X, which the head's world position
    // below depends on.
    anchor->transform()->SetEulerAngles({0, 90, 0});

    GameObject* copy = engine::Instantiate(arrow, anchor->transform());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Arrow");
    EXPECT_EQ(copy->transform()->parent(), anchor->transform());
    EXPECT_EQ(copy->scene(), anchor->scene());
    EXPECT_TRUE(copy->activeInHierarchy());
    // Without the third argument the template's local placement is kept relative to the parent, so
    // the copy sits at the anchor's origin and not at the world origin.
    ExpectNear(copy->transform()->localPosition(), {0, 0, 0});
    ASSERT_EQ(copy->transform()->childCount(), 1u);
    GameObject* head = copy->transform()->GetChild(0)->gameObject();
    EXPECT_EQ(head->name(), "ArrowHead");
    ExpectNear(head->transform()->localPosition(), {0, 0, 0.6f});
    // 0.6 ahead of an anchor turned to face +X.
    ExpectNear(head->transform()->position(), {10.6f, 0, 0});

    auto* filter = head->GetComponent<engine::MeshFilter>();
    auto* renderer = head->GetComponent<engine::MeshRenderer>();
    ASSERT_TRUE(filter && renderer);
    EXPECT_EQ(filter->mesh(), arrow->root()->children[0].mesh);  // meshes are shared, not copied
    ASSERT_EQ(renderer->materials().size(), 1u);
    EXPECT_EQ(renderer->materials()[0].name, "ArrowOrange");
    EXPECT_NE(copy->GetComponent<engine::MeshFilter>(), nullptr);

    // A second copy is independent of the first.
    GameObject* again = engine::Instantiate(arrow, anchor->transform());
    ASSERT_NE(again, copy);
    EXPECT_EQ(anchor->transform()->childCount(), 2u);
    // Materials are held by value in each renderer. Recolouring the second copy must leave both
    // the first copy and the template at red 0.95, or one instance could repaint the others.
    again->GetComponent<engine::MeshRenderer>()->materials()[0].baseColor = engine::Color::Grey();
    EXPECT_NEAR(copy->GetComponent<engine::MeshRenderer>()->materials()[0].baseColor.r, 0.95f, kEps);
    EXPECT_NEAR(arrow->root()->materials[0].baseColor.r, 0.95f, kEps);
}

TEST_F(InstantiateTest, PlacementFollowsParentAndWorldPositionStays) {
    auto file = assetstest::Triangle();
    // This is in glTF's axes. The import mirrors X, so the engine sees (-1, 2, 3) in all the
    // checks below.
    file.json["nodes"][0]["translation"] = {1, 2, 3};
    auto bundle = engine::AssetBundle::LoadFromMemory(file.Glb()).bundle;
    ASSERT_TRUE(bundle);
    auto tri = bundle->LoadAsset("Tri");
    GameObject* anchor = GameObject::Create("Anchor");
    anchor->transform()->SetPosition({0, 5, 0});
    anchor->transform()->SetLocalScale({2, 2, 2});

    // With no parent, local and world placement are the same.
    GameObject* root = engine::Instantiate(tri);
    EXPECT_EQ(root->transform()->parent(), nullptr);
    ExpectNear(root->transform()->position(), {-1, 2, 3});
    GameObject* local = engine::Instantiate(tri, anchor->transform(), false);
    ExpectNear(local->transform()->localPosition(), {-1, 2, 3});
    // The anchor's scale and position are applied to the local place: (-1, 2, 3) times 2 is (-2,
    // 4, 6), and adding (0, 5, 0) gives (-2, 9, 6).
    ExpectNear(local->transform()->position(), {-2, 9, 6});
    // Passing true keeps the world placement and works out the local one to suit. Under this
    // anchor that means a local position of (-0.5, -1.5, 1.5) and a local scale of 0.5, so the
    // world scale stays 1.
    GameObject* world = engine::Instantiate(tri, anchor->transform(), true);
    ExpectNear(world->transform()->position(), {-1, 2, 3});
    ExpectNear(world->transform()->lossyScale(), {1, 1, 1});
}

TEST_F(InstantiateTest, CopyOfASceneObjectCarriesTransformsFlagsAndCloneableComponents) {
    auto bundle = Sample("props.glb");
    GameObject* original = engine::Instantiate(bundle->LoadAsset("Sign"));
    original->transform()->SetPosition({1, 0, 0});
    auto* probe = original->AddComponent<Probe>();
    probe->value = 7;
    // Disabled before the copy is made, so that the copy's flag can be told from a new component's
    // default.
    probe->SetEnabled(false);
    original->AddComponent<Plain>();
    GameObject* hidden = GameObject::Create("Hidden");
    hidden->transform()->SetParent(original->transform(), false);
    hidden->transform()->SetLocalPosition({0, 3, 0});
    // Made inactive before its probe is added, so both the inactive flag and a component on an
    // inactive object go through the copy.
    hidden->SetActive(false);
    hidden->AddComponent<Probe>()->value = 9;

    GameObject* anchor = GameObject::Create("Anchor");
    anchor->transform()->SetPosition({0, 0, 4});
    // Drops what the original's own probes recorded, leaving just the hooks run by the copy.
    gEvents.clear();
    GameObject* copy = engine::Instantiate(original, anchor->transform());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Sign");
    ExpectNear(copy->transform()->localPosition(), {1, 0, 0});
    // The original's local position (1, 0, 0) is reused under the new parent, and the anchor at z
    // = 4 moves it to (1, 0, 4) in the world.
    ExpectNear(copy->transform()->position(), {1, 0, 4});

    // SignPost comes from the template and Hidden was added above. Child order is kept, so the
    // indices below can be relied on.
    ASSERT_EQ(copy->transform()->childCount(), 2u);
    GameObject* post = copy->transform()->GetChild(0)->gameObject();
    GameObject* hiddenCopy = copy->transform()->GetChild(1)->gameObject();
    EXPECT_EQ(post->name(), "SignPost");
    EXPECT_EQ(hiddenCopy->name(), "Hidden");
    EXPECT_FALSE(hiddenCopy->activeSelf());
    ExpectNear(hiddenCopy->transform()->localPosition(), {0, 3, 0});

    auto* probeCopy = copy->GetComponent<Probe>();
    ASSERT_NE(probeCopy, nullptr);
    // The copy must own a probe of its own. Finding the original's would mean the component had
    // been shared.
    EXPECT_NE(probeCopy, probe);
    EXPECT_EQ(probeCopy->value, 7);
    EXPECT_FALSE(probeCopy->enabled());
    EXPECT_EQ(copy->GetComponent<Plain>(), nullptr);  // not cloneable: skipped
    ASSERT_NE(hiddenCopy->GetComponent<Probe>(), nullptr);
    EXPECT_EQ(hiddenCopy->GetComponent<Probe>()->value, 9);

    // Pointer comparison: mesh and texture are shared between copy and original, so copying an
    // object does not duplicate its vertex or pixel data.
    EXPECT_EQ(copy->GetComponent<engine::MeshFilter>()->mesh(), original->GetComponent<engine::MeshFilter>()->mesh());
    const auto& texture = copy->GetComponent<engine::MeshRenderer>()->materials()[0].baseColorTexture;
    EXPECT_EQ(texture, original->GetComponent<engine::MeshRenderer>()->materials()[0].baseColorTexture);

    // The copy's hooks ran on the finished hierarchy, under its parent; the disabled probe
    // was created but not enabled and the one under the inactive child not at all.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"create Sign children=2 parent=Anchor"}));
}

// A parent's create and enable both run before its child's create. The counts in the events show
// that the whole hierarchy was built before the first hook ran: Top already sees its child, and
// Mid sees both its child and its parent.
TEST_F(InstantiateTest, HooksRunParentFirstOnceTheCopyIsComplete) {
    GameObject* original = GameObject::Create("Top");
    original->AddComponent<Probe>();
    GameObject* mid = GameObject::Create("Mid");
    mid->transform()->SetParent(original->transform());
    mid->AddComponent<Probe>();
    GameObject* leaf = GameObject::Create("Leaf");
    leaf->transform()->SetParent(mid->transform());
    leaf->AddComponent<Probe>();
    gEvents.clear();

    engine::Instantiate(original);
    EXPECT_EQ(gEvents, (std::vector<std::string>{
                           "create Top children=1 parent=none", "enable Top children=1 parent=none",
                           "create Mid children=1 parent=Top", "enable Mid children=1 parent=Top",
                           "create Leaf children=0 parent=Mid", "enable Leaf children=0 parent=Mid",
                       }));

    // Under an inactive parent nothing runs until the parent is activated.
    GameObject* off = GameObject::Create("Off");
    off->SetActive(false);
    gEvents.clear();
    GameObject* copy = engine::Instantiate(original, off->transform());
    // The copy's own flag stays on. It is inactive only through its parent, which is why
    // activating the parent is enough to start it.
    EXPECT_TRUE(copy->activeSelf());
    EXPECT_FALSE(copy->activeInHierarchy());
    EXPECT_TRUE(gEvents.empty());
    off->SetActive(true);
    // Create and enable for each of the three probes. The hooks were put off, not lost.
    EXPECT_EQ(gEvents.size(), 6u);
}

// The target parent lies inside the hierarchy being copied. A copy that read the child list after
// attaching itself would find itself there and go on without end, so the source has to be taken as
// it was before the call.
TEST_F(InstantiateTest, CopyPlacedInsideItsOriginalCopiesTheOriginalOnly) {
    GameObject* original = GameObject::Create("Box");
    GameObject* child = GameObject::Create("Lid");
    child->transform()->SetParent(original->transform());
    GameObject* copy = engine::Instantiate(original, original->transform());
    ASSERT_NE(copy, nullptr);
    // The original now holds Lid and the copy, while the copy holds just its own Lid.
    EXPECT_EQ(original->transform()->childCount(), 2u);
    EXPECT_EQ(copy->transform()->parent(), original->transform());
    ASSERT_EQ(copy->transform()->childCount(), 1u);
    EXPECT_EQ(copy->transform()->GetChild(0)->gameObject()->name(), "Lid");

    // One level deeper: the new copy is attached under Lid, which is itself part of what is
    // copied.
    GameObject* deep = engine::Instantiate(original, child->transform());
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->transform()->childCount(), 2u);  // Lid and the first copy, as they were
}

TEST_F(InstantiateTest, NothingToCopyIsAnErrorAndNoObject) {
    auto sink = std::make_shared<engine::CaptureSink>();
    engine::Log::AddSink(sink);
    auto bundle = Sample("props.glb");
    auto sign = bundle->LoadAsset("Sign");
    // Unload(true) releases the template although sign still points to it. The refusal therefore
    // has to come from the template's state, not from a null pointer.
    bundle->Unload(true);
    // Counted after loading and unloading, so a difference later can only come from the refused
    // calls, such as an object created and then left behind.
    const size_t before = engine_.liveObjectCount();
    EXPECT_EQ(engine::Instantiate(sign), nullptr);
    EXPECT_EQ(engine::Instantiate(std::shared_ptr<engine::PrefabTemplate>()), nullptr);
    // The cast selects the overload that copies scene objects, which has its own error message.
    EXPECT_EQ(engine::Instantiate(static_cast<const GameObject*>(nullptr)), nullptr);
    EXPECT_EQ(engine_.liveObjectCount(), before);
    engine::Log::RemoveSink(sink);
    EXPECT_TRUE(sink->Contains(engine::LogLevel::Error, "Instantiate: the template was unloaded: Sign"));
    EXPECT_TRUE(sink->Contains(engine::LogLevel::Error, "Instantiate: the template is null"));
    EXPECT_TRUE(sink->Contains(engine::LogLevel::Error, "Instantiate: the object to copy is null or destroyed"));
}

// The content flow: load, instantiate, unload the bundle keeping what was loaded.
TEST_F(InstantiateTest, InstancesOutliveTheirBundle) {
    // Both ways of unloading must leave existing copies whole; they differ in whether the template
    // can still be used.
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "unload all loaded objects" : "keep loaded objects");
        auto bundle = Sample("props.glb");
        auto sign = bundle->LoadAsset("Sign");
        GameObject* anchor = GameObject::Create("Anchor");
        GameObject* copy = engine::Instantiate(sign, anchor->transform());
        // Watches the mesh without keeping it alive. A shared_ptr here would make the final expiry
        // check fail.
        std::weak_ptr<const engine::Mesh> mesh = copy->GetComponent<engine::MeshFilter>()->mesh();
        bundle->Unload(all);
        bundle.reset();
        // Each step of a frame later, the copy is whole.
        clock_.Step();
        auto* renderer = copy->GetComponent<engine::MeshRenderer>();
        ASSERT_NE(renderer, nullptr);
        ASSERT_TRUE(renderer->materials()[0].baseColorTexture);
        // The width is still the real one. A released texture would report 0, so this shows that
        // unloading did not empty a texture in use.
        EXPECT_EQ(renderer->materials()[0].baseColorTexture->width(), 16);
        EXPECT_FALSE(mesh.expired());
        EXPECT_EQ(copy->GetComponent<engine::MeshFilter>()->mesh()->vertexCount(), 24u);
        // The template itself: still usable after Unload(false), refused after Unload(true).
        GameObject* second = engine::Instantiate(sign, anchor->transform());
        EXPECT_EQ(second != nullptr, !all);
        // The template refers to the mesh too, so it has to go before the expiry check, along with
        // the copies destroyed under the anchor.
        sign.reset();
        engine::DestroyImmediate(anchor);
        EXPECT_TRUE(mesh.expired());  // the last holder gone, the mesh is freed
    }
}

}  // namespace
