#include "engine/engine.h"
#include "engine/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> journal;

struct Recorder : engine::Component {
    std::string tag = "r";
    void OnCreate() override { journal.push_back(tag + ".create"); }
    void OnEnable() override { journal.push_back(tag + ".enable"); }
    void OnStart() override { journal.push_back(tag + ".start@" + std::to_string(engine::Time::frameCount())); }
    void OnUpdate() override { journal.push_back(tag + ".update@" + std::to_string(engine::Time::frameCount())); }
    void OnLateUpdate() override { journal.push_back(tag + ".late@" + std::to_string(engine::Time::frameCount())); }
    void OnDisable() override { journal.push_back(tag + ".disable"); }
    void OnDestroy() override { journal.push_back(tag + ".destroy"); }
};

struct Spawner : engine::Component {
    Recorder* spawned = nullptr;
    void OnUpdate() override {
        if (!spawned) {
            spawned = gameObject()->AddComponent<Recorder>();
        }
    }
};

struct Quiet : engine::Component {};

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        journal.clear();
        engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Test/Start");
    }
    engine::Engine engine_;
    engine::ManualClock clock_{engine_};
};

TEST_F(Lifecycle, HooksRunInTheDocumentedOrderAcrossFrames) {
    auto* go = engine::GameObject::Create("a");
    go->AddComponent<Recorder>();
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create", "r.enable"}));
    clock_.Step();
    clock_.Step();
    go->SetActive(false);
    engine::Destroy(go);
    EXPECT_TRUE(engine_.liveObjectCount() == 1) << "destruction waits for the end of the frame";
    clock_.Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create", "r.enable", "r.start@1", "r.update@1", "r.late@1",
                                                 "r.update@2", "r.late@2", "r.disable", "r.destroy"}));
    EXPECT_EQ(engine_.liveObjectCount(), 0u);
}

TEST_F(Lifecycle, ComponentAddedDuringUpdateStartsNextFrameBeforeItsFirstUpdate) {
    auto* go = engine::GameObject::Create("a");
    auto* sp = go->AddComponent<Spawner>();
    clock_.Step();
    ASSERT_NE(sp->spawned, nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create", "r.enable"}));
    clock_.Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create", "r.enable", "r.start@2", "r.update@2", "r.late@2"}));
}

TEST_F(Lifecycle, InactiveParentDefersCreationAndActivationWalksParentFirst) {
    auto* parent = engine::GameObject::Create("p");
    parent->SetActive(false);
    auto* child = engine::GameObject::Create("c");
    child->transform()->SetParent(parent->transform());
    parent->AddComponent<Recorder>()->tag = "p";
    child->AddComponent<Recorder>()->tag = "c";
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(child->activeInHierarchy());
    parent->SetActive(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"p.create", "p.enable", "c.create", "c.enable"}));
    journal.clear();
    parent->SetActive(false);
    EXPECT_EQ(journal, (std::vector<std::string>{"p.disable", "c.disable"}));
}

TEST_F(Lifecycle, DisabledComponentIsCreatedButNeitherEnabledNorStarted) {
    auto* go = engine::GameObject::Create("a");
    go->SetActive(false);
    auto* r = go->AddComponent<Recorder>();
    r->SetEnabled(false);
    go->SetActive(true);
    clock_.Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create"}));
    r->SetEnabled(true);
    clock_.Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create", "r.enable", "r.start@2", "r.update@2", "r.late@2"}));
}

TEST_F(Lifecycle, DestroyedHookOnlyAfterCreation) {
    auto* go = engine::GameObject::Create("a");
    go->SetActive(false);
    go->AddComponent<Recorder>();
    engine::Destroy(go);
    clock_.Step();
    EXPECT_TRUE(journal.empty());
}

TEST_F(Lifecycle, DestroyingAParentDestroysItsChildren) {
    auto* parent = engine::GameObject::Create("p");
    auto* child = engine::GameObject::Create("c");
    child->transform()->SetParent(parent->transform());
    child->AddComponent<Recorder>()->tag = "c";
    engine::Ref<engine::GameObject> childRef(child);
    engine::Destroy(parent);
    clock_.Step();
    EXPECT_FALSE(childRef);
    EXPECT_EQ(journal.back(), "c.destroy");
}

TEST_F(Lifecycle, OnlyComponentsThatOverrideTheFrameHookAreVisited) {
    auto* go = engine::GameObject::Create("a");
    go->AddComponent<Quiet>();
    go->AddComponent<Recorder>();
    clock_.Step();
    EXPECT_EQ(journal.size(), 5u);  // create, enable, start, update, late of the recorder only
}

TEST_F(Lifecycle, FindObjectOfTypeSkipsInactiveUnlessAsked) {
    auto* go = engine::GameObject::Create("a");
    auto* r = go->AddComponent<Recorder>();
    go->SetActive(false);
    EXPECT_EQ(engine::FindObjectOfType<Recorder>(), nullptr);
    EXPECT_EQ(engine::FindObjectOfType<Recorder>(true), r);
    go->SetActive(true);
    EXPECT_EQ(engine::FindObjectOfType<Recorder>(), r);
}

TEST_F(Lifecycle, TimeAdvancesScaledAndUnscaled) {
    engine::Time::SetTimeScale(0.5f);
    clock_.Step(0.1);
    clock_.Step(0.1);
    EXPECT_NEAR(engine::Time::time(), 0.1, 1e-6);
    EXPECT_NEAR(engine::Time::unscaledTime(), 0.2, 1e-6);
    EXPECT_NEAR(engine::Time::deltaTime(), 0.05f, 1e-6);
    EXPECT_NEAR(engine::Time::realtimeSinceStartup(), 0.2, 1e-6);
    EXPECT_EQ(engine::Time::frameCount(), 2);
    clock_.Step(5.0);
    EXPECT_NEAR(engine::Time::unscaledDeltaTime(), 1.f / 3.f, 1e-6) << "a stall is clamped";
}

}  // namespace
