/*
 * Checks when a scene launcher reports that its scene is ready and how it hands on a load message.
 * A scene load driven by the manual clock gives the first start event, then the finish event a
 * frame later. A message that has arrived is kept, so subscribers may come before or after it.
 */
#include "framework/entities/scene_launcher.h"

#include "engine/log.h"
#include "support/engine_fixture.h"

namespace {

using KestFramework::SceneLauncher;
using LauncherTest = testsupport::EngineTest;

struct Recorder {
    std::vector<std::string> calls;
    void Note(const std::string& what) { calls.push_back(what); }
};

TEST_F(LauncherTest, InitEventsFireOneFrameApartAfterTheSceneIsCreated) {
    struct Record {
        long long frame;
        bool initFinish;
        std::string message;
    };
    std::vector<Record> init, finish;
    engine::SceneManager::Register("Scenes/L", [&](engine::Scene&) {
        auto* l = engine::GameObject::Create("launcher")->AddComponent<SceneLauncher>();
        l->message = "hello";
        // The pointer l is a local of the scene callback, which has returned when the event fires,
        // so it is captured by value.
        l->SceneInit.AddListener(&init, [&, l](const std::string& m) {
            init.push_back({engine::Time::frameCount(), l->InitFinish(), m});
        });
        l->SceneInitFinish.AddListener(&finish, [&, l](const std::string& m) {
            finish.push_back({engine::Time::frameCount(), l->InitFinish(), m});
        });
    });
    engine::ScopedCapture cap;
    auto op = engine::SceneManager::LoadSceneAsync("Scenes/L");
    clock_.StepUntil([&] { return op->isDone(); });
    const long long created = engine::Time::frameCount();
    // Two frames would be enough; the extra ones would show an event that fires again.
    clock_.StepFrames(5);
    ASSERT_EQ(init.size(), 1u);
    ASSERT_EQ(finish.size(), 1u);
    // If the load is done in frame 10, SceneInit fires in frame 11 and SceneInitFinish in frame
    // 12.
    EXPECT_EQ(init[0].frame, created + 1);
    EXPECT_EQ(finish[0].frame, created + 2);
    EXPECT_FALSE(init[0].initFinish);
    EXPECT_TRUE(finish[0].initFinish);
    EXPECT_EQ(finish[0].message, "hello");
    EXPECT_EQ(cap->Count(engine::LogLevel::Info, "===== InitScene finish"), 1u);
}

TEST_F(LauncherTest, LateSubscribersGetAnArrivedMessageAtOnce) {
    auto* l = engine::GameObject::Create("launcher")->AddComponent<SceneLauncher>();
    Recorder early, late;
    l->AddOnLoadFinishMessage({engine::ListenerToken::New(&early), [&](const std::string& m) { early.Note(m); }});
    EXPECT_TRUE(early.calls.empty()) << "no message yet";
    l->LoadedFinishMessage("from-map");
    // This call runs the late listener with the stored message before it returns, and does not run
    // the early one again.
    l->AddOnLoadFinishMessage({engine::ListenerToken::New(&late), [&](const std::string& m) { late.Note(m); }});
    EXPECT_EQ(early.calls, (std::vector<std::string>{"from-map"}));
    EXPECT_EQ(late.calls, (std::vector<std::string>{"from-map"}));
}

}  // namespace
