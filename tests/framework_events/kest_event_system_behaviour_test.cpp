/*
 * Runs the event component through the IEventSystem interface: add, query, raise, two failing
 * calls and removal. Two components on one object show that a listener added to one is unknown to
 * the other. The fixture loads an empty scene before the object is created.
 */
#include "framework/events/kest_event_system_behaviour.h"

#include "engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KestFramework::Events;

class KestEventSystemBehaviourTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::SceneManager::Register("Test/EventHub", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Test/EventHub");
    }
    engine::Engine engine_;
    // Built from engine_, which must therefore be declared above it.
    engine::ManualClock clock_{engine_};
};

TEST_F(KestEventSystemBehaviourTest, ForwardsToItsOwnHubThroughTheInterface) {
    auto* go = engine::GameObject::Create("hub");
    auto* behaviour = go->AddComponent<KestEventSystemBehaviour>();
    auto* other = go->AddComponent<KestEventSystemBehaviour>();
    IEventSystem& hub = *behaviour;

    std::vector<std::string> calls;
    const EventAction<std::string> listener([&](const std::string& s) { calls.push_back(s); });
    hub.AddListener("k", listener);
    EXPECT_TRUE(hub.HasKey("k"));
    EXPECT_FALSE(other->HasKey("k"));  // each component has a hub of its own
    hub.InvokeEvent("k", std::string("raised"));
    EXPECT_EQ(calls, (std::vector<std::string>{"raised"}));
    // The listener takes a string and an int does not convert to one, so the raise throws.
    EXPECT_THROW(hub.InvokeEvent("k", 1), ArgumentTypeMismatch);
    EXPECT_THROW(hub.AddListener("k", nullptr), ArgumentMissingError);
    hub.RemoveListener("k", listener);
    EXPECT_FALSE(hub.HasKey("k"));
    engine::Destroy(go);
    clock_.Step();
}

}  // namespace
