/*
 * Drives the scene loader through loads, unloads and refused requests, and checks its events,
 * state queries and log lines. A load or unload begins at the call and ends while the clock is
 * stepped, so a second request made in between meets a scene in transit. The fixture registers two
 * scenes, adds the loader to an object, and records its events as label and scene name in events_
 * and the progress values in progress_.
 */
#include "framework/loader/scene_loader_manager.h"

#include "engine/log.h"
#include "support/engine_fixture.h"

#include <string>
#include <vector>

namespace {

using KestFramework::Loader::SceneLoaderManager;

class SceneLoaderTest : public testsupport::EngineTest {
protected:
    SceneLoaderTest() {
        engine::SceneManager::Register("Scenes/A", [](engine::Scene&) { engine::GameObject::Create("a"); });
        engine::SceneManager::Register("Scenes/B", [](engine::Scene&) { engine::GameObject::Create("b"); });
        mgr_ = engine::GameObject::Create("mgr")->AddComponent<SceneLoaderManager>();
        auto rec = [this](const char* what) {
            return [this, what](const std::string& s) { events_.push_back(std::string(what) + ":" + s); };
        };
        mgr_->OnLoadStart.AddListener(this, rec("loadStart"));
        mgr_->OnLoadFinish.AddListener(this, rec("loadFinish"));
        mgr_->OnUnloadStart.AddListener(this, rec("unloadStart"));
        mgr_->OnUnloadFinish.AddListener(this, rec("unloadFinish"));
        mgr_->OnProgress.AddListener(this, [this](const std::string&, float p) { progress_.push_back(p); });
    }
    void Load(const std::string& s) {
        mgr_->LoadScene(s);
        // LoadScene returns before the scene is ready, so the clock has to be stepped until the
        // scene counts as loaded.
        clock_.StepUntil([&] { return mgr_->IsSceneLoaded(s); }, 50);
    }
    SceneLoaderManager* mgr_;
    std::vector<std::string> events_;
    std::vector<float> progress_;
};

TEST_F(SceneLoaderTest, LoadRaisesStartProgressAndFinishAndListsTheScene) {
    mgr_->LoadScene("Scenes/A");
    EXPECT_TRUE(mgr_->IsSceneLoading("Scenes/A"));
    EXPECT_TRUE(mgr_->GetLoadedSceneAssetNames().empty()) << "a scene in flight is not listed as loaded";
    clock_.StepUntil([&] { return mgr_->IsSceneLoaded("Scenes/A"); }, 50);
    EXPECT_EQ(events_, (std::vector<std::string>{"loadStart:Scenes/A", "loadFinish:Scenes/A"}));
    ASSERT_GE(progress_.size(), 2u);
    EXPECT_FLOAT_EQ(progress_.back(), 1.f);
    // Progress may repeat a value but must not fall, and its last value is 1.
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    EXPECT_EQ(mgr_->GetLoadedSceneAssetNames(), (std::vector<std::string>{"Scenes/A"}));
}

TEST_F(SceneLoaderTest, SecondLoadOfTheSameNameInOneFrameIsRefused) {
    engine::ScopedCapture cap;
    mgr_->LoadScene("Scenes/A");
    mgr_->LoadScene("Scenes/A");
    EXPECT_EQ(cap->Count(engine::LogLevel::Error,
                         "LoadScene error: Scene can not load, is Loading|Unloading|Loaded name: Scenes/A"),
              1u);
    clock_.StepFrames(10);
    // The frames just run let the first load finish; a second copy would show as another
    // loadFinish and a third loaded scene.
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "loadFinish:Scenes/A"), 1);
    EXPECT_EQ(engine::SceneManager::LoadedScenes().size(), 2u) << "the start scene and one copy of A";
}

TEST_F(SceneLoaderTest, LoadingASceneThatIsStillUnloadingIsRefused) {
    Load("Scenes/A");
    Load("Scenes/B");
    events_.clear();
    engine::ScopedCapture cap;
    for (const auto& name : mgr_->GetLoadedSceneAssetNames()) mgr_->UnloadScene(name);
    // No frame has run since the unloads began, so A is still in transit and the request is
    // refused rather than queued: no loadStart appears in the events below.
    mgr_->LoadScene("Scenes/A");
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "LoadScene error: Scene can not load, is Loading|Unloading|Loaded name: Scenes/A"));
    clock_.StepFrames(3);
    EXPECT_EQ(events_, (std::vector<std::string>{"unloadStart:Scenes/A", "unloadStart:Scenes/B",
                                                 "unloadFinish:Scenes/A", "unloadFinish:Scenes/B"}));
    EXPECT_TRUE(mgr_->GetLoadedSceneAssetNames().empty());
}

TEST_F(SceneLoaderTest, UnloadRefusalsAndWarningsRaiseNothing) {
    engine::ScopedCapture cap;
    // A scene that was not loaded gives a warning; one that is loading or unloading gives an
    // error.
    mgr_->UnloadScene("Scenes/Never");
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Warning, "UnloadScene worning: Scene not load : Scenes/Never"));
    mgr_->LoadScene("Scenes/A");
    mgr_->UnloadScene("Scenes/A");
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "UnloadScene error: Scene is Loading|Unloading name: Scenes/A"));
    clock_.StepFrames(5);
    Load("Scenes/B");
    mgr_->UnloadScene("Scenes/B");
    mgr_->UnloadScene("Scenes/B");
    EXPECT_EQ(cap->Count(engine::LogLevel::Error, "UnloadScene error: Scene is Loading|Unloading name: Scenes/B"), 1u);
    // Refusal raises no event: the unload asked for during A's load must not have announced a
    // start.
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "unloadStart:Scenes/A"), 0);
}

TEST_F(SceneLoaderTest, AnUnregisteredPathIsLoggedAndLeavesNothingInTransit) {
    engine::ScopedCapture cap;
    mgr_->LoadScene("Scenes/Nowhere");
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "Scenes/Nowhere"));
    // The name must not stay marked as in transit, or later requests for it would be refused.
    EXPECT_FALSE(mgr_->IsSceneLoadingOrUnloading("Scenes/Nowhere"));
    clock_.StepFrames(5);
    EXPECT_TRUE(events_.empty());
}

}  // namespace
