/*
 * Checks how scenes are loaded and unloaded over several frames, and which objects outlive them.
 * The fixture registers an empty start scene and Test/A, whose builder makes one object with a
 * Marker, so counting markers tells how many copies of Test/A are alive. Loads and unloads only
 * make progress as the clock steps.
 */
#include "engine/engine.h"
#include "engine/log.h"

#include <gtest/gtest.h>

namespace {

struct Marker : engine::Component {
    int value = 0;
    // Starts at -1 so that an OnCreate that never ran can be told from one that saw the default
    // value 0.
    int seenAtCreate = -1;
    void OnCreate() override { seenAtCreate = value; }
};

class Scenes : public ::testing::Test {
protected:
    void SetUp() override {
        // Sets how many frames a load takes; the progress test below relies on getting exactly
        // three readings.
        engine::SceneManager::SetLoadFrames(3);
        engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
        engine::SceneManager::Register("Test/A", [](engine::Scene&) {
            auto* go = engine::GameObject::Create("a-root");
            go->AddComponent<Marker>()->value = 7;
        });
        engine::SceneManager::LoadStartScene("Test/Start");
    }
    engine::Engine engine_;
    engine::ManualClock clock_{engine_};
};

TEST_F(Scenes, AdditiveLoadCompletesOverFramesWithRisingProgress) {
    auto op = engine::SceneManager::LoadSceneAsync("Test/A");
    ASSERT_TRUE(op);
    std::vector<float> progress;
    int completions = 0;
    // The callback is registered before the first step, and the count must end at exactly 1.
    op->OnCompleted([&](engine::AsyncOperation&) { ++completions; });
    while (!op->isDone()) {
        clock_.Step();
        progress.push_back(op->progress());
    }
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_LT(progress[0], progress[1]);
    EXPECT_FLOAT_EQ(progress[2], 1.f);
    EXPECT_EQ(completions, 1) << "callbacks run in the frame the operation is seen done";
    auto* m = engine::FindObjectOfType<Marker>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->seenAtCreate, 7) << "fields set by the builder are in place when OnCreate runs";
    EXPECT_EQ(engine::SceneManager::LoadedScenes().size(), 2u);
    EXPECT_EQ(engine::SceneManager::GetSceneByPath("Test/A")->name(), "A");
}

TEST_F(Scenes, UnloadDestroysTheSceneObjectsButNotTheStartScene) {
    auto op = engine::SceneManager::LoadSceneAsync("Test/A");
    clock_.StepUntil([&] { return op->isDone(); });
    // The scene is given explicitly, so the object belongs to the start scene and must stay when
    // Test/A goes.
    auto* keep = engine::GameObject::Create("kept", engine::SceneManager::GetSceneByPath("Test/Start"));
    auto un = engine::SceneManager::UnloadSceneAsync("Test/A");
    ASSERT_TRUE(un);
    clock_.Step();
    EXPECT_TRUE(un->isDone());
    EXPECT_EQ(engine::FindObjectOfType<Marker>(), nullptr);
    EXPECT_EQ(engine::SceneManager::GetSceneByPath("Test/A"), nullptr);
    EXPECT_EQ(keep->scene()->path(), "Test/Start");
}

TEST_F(Scenes, PersistentObjectsSurviveASingleModeLoad) {
    auto op = engine::SceneManager::LoadSceneAsync("Test/A");
    clock_.StepUntil([&] { return op->isDone(); });
    auto* p = engine::GameObject::Create("persistent");
    p->DontDestroyOnLoad();
    // The raw pointer cannot tell whether its object still exists; the Ref is what the test asks
    // after the load.
    engine::Ref<engine::GameObject> ref(p);
    auto single = engine::SceneManager::LoadSceneAsync("Test/A", engine::LoadSceneMode::Single);
    clock_.StepUntil([&] { return single->isDone(); });
    EXPECT_TRUE(ref);
    // One marker means the old copy of Test/A was removed and a new one built; two would mean that
    // the old copy stayed. The start scene remains even after a Single load.
    EXPECT_EQ(engine::FindObjectsOfType<Marker>().size(), 1u);
    EXPECT_NE(engine::SceneManager::GetSceneByPath("Test/Start"), nullptr);
}

TEST_F(Scenes, UnregisteredOrUnloadedPathsAreRefusedWithAnError) {
    engine::ScopedCapture cap;
    EXPECT_EQ(engine::SceneManager::LoadSceneAsync("Test/Missing"), nullptr);
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "Test/Missing"));
    // Test/A is registered but not loaded here, while the start scene is loaded but may not be
    // unloaded. Both requests give null.
    EXPECT_EQ(engine::SceneManager::UnloadSceneAsync("Test/A"), nullptr);
    EXPECT_EQ(engine::SceneManager::UnloadSceneAsync("Test/Start"), nullptr);
}

}  // namespace
