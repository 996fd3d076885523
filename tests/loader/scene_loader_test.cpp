// The scene loader of the loader family: single-mode loads through a loader manager.
#include "framework/loader/loader_manager.h"
#include "framework/loader/scene_loader.h"
#include "loader_fixture.h"

#include <gtest/gtest.h>

namespace {

using KestFramework::Loader::Loader;
using KestFramework::Loader::LoaderManager;
using KestFramework::Loader::LoadingState;
using KestFramework::Loader::SceneFile;
using KestFramework::Loader::SceneLoader;

// Registers two scenes whose builders each create one object, and keeps the manager on a third
// object that outlives the scene changes the tests cause.
class Scenes : public loadertest::LoaderTest {
protected:
    Scenes() {
        engine::SceneManager::Register("Loader/A", [](engine::Scene&) { engine::GameObject::Create("in-a"); });
        engine::SceneManager::Register("Loader/B", [](engine::Scene&) { engine::GameObject::Create("in-b"); });
        auto* go = engine::GameObject::Create("scene-loaders");
        go->DontDestroyOnLoad();  // a single-mode load replaces the test's scenes
        manager_ = go->AddComponent<LoaderManager>();
    }
    LoaderManager* manager_ = nullptr;
};

TEST_F(Scenes, ASceneLoadsInSingleModeThroughTheQueue) {
    auto loader = std::make_shared<SceneLoader>("Loader/A", "A");
    EXPECT_EQ(loader->State(), LoadingState::Non);
    // An idle loader reports progress 1, not 0, so progress alone cannot tell it from a finished
    // one; the state has to be read as well.
    EXPECT_FLOAT_EQ(loader->Progress(), 1.f);
    std::vector<float> progress;
    bool finished = false;
    manager_->LoadAsset(loader, [&](const std::shared_ptr<Loader>& l) { progress.push_back(l->Progress()); },
                        [&](const std::shared_ptr<Loader>&) { finished = true; }, nullptr);
    // No frame has been stepped yet: LoadAsset itself moves the loader to Loading before it
    // returns.
    EXPECT_EQ(loader->State(), LoadingState::Loading);
    ASSERT_TRUE(StepUntil([&] { return finished; }, 50));
    EXPECT_EQ(loader->State(), LoadingState::Done);
    EXPECT_TRUE(engine::SceneManager::GetSceneByPath("Loader/A"));
    // Equal neighbours and an empty list also count as sorted, so this only demands that the
    // reported progress never falls back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The manager looks loaded files up by the path, the loader's first argument; the file's name
    // is the second one.
    EXPECT_TRUE(manager_->ContainsLoaded("Loader/A"));
    EXPECT_EQ(loader->File()->Name(), "A");

    auto next = std::make_shared<SceneLoader>("Loader/B", "B");
    bool nextDone = false;
    manager_->LoadAsset(next, nullptr, [&](const std::shared_ptr<Loader>&) { nextDone = true; }, nullptr);
    ASSERT_TRUE(StepUntil([&] { return nextDone; }, 50));
    EXPECT_FALSE(engine::SceneManager::GetSceneByPath("Loader/A")) << "single mode replaces the open scenes";
    EXPECT_TRUE(engine::SceneManager::GetSceneByPath("Loader/B"));

    manager_->UnloadAll();  // SceneFile::Unload starts the unload of B
    ASSERT_TRUE(StepUntil([&] { return !engine::SceneManager::GetSceneByPath("Loader/B"); }, 20));
}

TEST_F(Scenes, AnUnregisteredSceneFailsWithItsReason) {
    auto loader = std::make_shared<SceneLoader>("Loader/Nowhere", "Nowhere");
    std::string error;
    bool finished = false;
    manager_->LoadAsset(loader, nullptr, [&](const std::shared_ptr<Loader>&) { finished = true; },
                        [&](const std::string& e) { error = e; });
    // No frame is stepped in this test, so the failure has to arrive inside LoadAsset, with the
    // manager idle again when it returns.
    EXPECT_FALSE(manager_->IsLoading());
    EXPECT_FALSE(finished);
    EXPECT_EQ(loader->State(), LoadingState::Fail);
    EXPECT_EQ(error, loader->Error());
    EXPECT_NE(error.find("Loader/Nowhere"), std::string::npos) << error;
}

TEST_F(Scenes, DisposeWhileLoadingWarnsAndKeepsEverything) {
    auto loader = std::make_shared<SceneLoader>("Loader/A", "A");
    // The loader is driven without the manager here. Dispose during the load is refused with a
    // warning and leaves file and state alone, so the load can still reach Done; only then does
    // the same call drop the file and set the state back to Non.
    loader->Load();
    loader->Dispose();
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Warning, "SceneLoader.Dispose "));
    EXPECT_TRUE(loader->File());
    EXPECT_EQ(loader->State(), LoadingState::Loading);
    ASSERT_TRUE(StepUntil([&] { return loader->State() == LoadingState::Done; }, 50));
    loader->Dispose();
    EXPECT_EQ(loader->File(), nullptr);
    EXPECT_EQ(loader->State(), LoadingState::Non);
}

}  // namespace
