// The deepest hierarchy a bundle may hold, read and released on a thread with a small
// stack (the I/O thread's work), then instantiated, copied and destroyed.
#include "engine/assets/asset_bundle.h"
#include "engine/assets/instantiate.h"
#include "glb_files.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pthread.h>

#include <functional>

namespace {

using engine::GameObject;
using engine::Transform;

// Runs `work` on a new thread whose stack is `bytes` long, and waits for it.
void RunOnSmallStack(size_t bytes, std::function<void()> work) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A chain "N0" > "N1" > ... of `length` nodes, the last one holding the triangle mesh.
assetstest::Bytes Chain(int length) {
    assetstest::TriangleFile f = assetstest::Triangle();
    nlohmann::json nodes = nlohmann::json::array();
    for (int i = 0; i < length; ++i) {
        nlohmann::json n = {{"name", "N" + std::to_string(i)}, {"translation", {0, 1, 0}}};
        if (i + 1 < length) n["children"] = {i + 1};
        else n["mesh"] = 0;
        nodes.push_back(n);
    }
    f.json["nodes"] = nodes;
    f.json["scenes"][0]["nodes"] = {0};
    return f.Glb();
}

int Depth(const engine::PrefabNode& root) {
    int depth = 1;
    for (const engine::PrefabNode* n = &root; !n->children.empty(); n = &n->children[0]) ++depth;
    return depth;
}

int Depth(const Transform* t) {
    int depth = 1;
    for (; t->childCount() > 0; t = t->GetChild(0)) ++depth;
    return depth;
}

class DeepBundle : public testsupport::EngineTest {};

// A 64 KiB stack holds the whole walk only if nothing recurses per level; 1,000 levels of
// the former recursive walk needed several times that.
TEST_F(DeepBundle, TheDeepestAcceptedHierarchyLoadsCopiesAndFreesOnA64KibStack) {
    const auto glb = Chain(engine::kMaxNodeDepth);
    std::shared_ptr<engine::AssetBundle> kept;
    std::string error;
    int loadedDepth = 0, copiedDepth = 0;
    RunOnSmallStack(64 * 1024, [&] {
        auto result = engine::AssetBundle::LoadFromMemory(glb, "deep");
        if (!result) {
            error = result.error;
            return;
        }
        auto prefab = result.bundle->LoadAsset("N0");
        loadedDepth = Depth(*prefab->root());
        engine::PrefabNode copy = *prefab->root();
        copiedDepth = Depth(copy);
        engine::PrefabNode moved = std::move(copy);
        moved = std::move(moved.children[0]);  // a node taking over its own child
        copiedDepth = std::max(copiedDepth, Depth(moved) + 1);
        // A second bundle goes to the main thread; this one, the template and the copies
        // are freed here.
        kept = engine::AssetBundle::LoadFromMemory(glb, "deep").bundle;
    });
    ASSERT_EQ(error, "");
    EXPECT_EQ(loadedDepth, engine::kMaxNodeDepth);
    EXPECT_EQ(copiedDepth, engine::kMaxNodeDepth);
    ASSERT_TRUE(kept);

    GameObject* made = engine::Instantiate(kept->LoadAsset("N0").get(), nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Depth(made->transform()), engine::kMaxNodeDepth);
    const Transform* leaf = made->transform();
    while (leaf->childCount() > 0) leaf = leaf->GetChild(0);
    EXPECT_EQ(leaf->gameObject()->name(), "N" + std::to_string(engine::kMaxNodeDepth - 1));
    EXPECT_NEAR(leaf->position().y, engine::kMaxNodeDepth, 1e-2);

    GameObject* copy = engine::Instantiate(made, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Depth(copy->transform()), engine::kMaxNodeDepth);
    const size_t live = engine_.liveObjectCount();
    engine::Destroy(made);
    engine::Destroy(copy);
    clock_.Step();
    EXPECT_EQ(engine_.liveObjectCount(), live - 2 * engine::kMaxNodeDepth);

    RunOnSmallStack(64 * 1024, [&] { kept.reset(); });
}

}  // namespace
