#include "engine/engine.h"
#include "engine/log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Throws from the one hook it is told to, and counts the hooks that ran.
struct Faulty : engine::Component {
    std::string hook;
    void Throw(const char* name) {
        if (hook == name) throw std::runtime_error(std::string("broken ") + name);
    }
    void OnCreate() override { Throw("OnCreate"); }
    void OnEnable() override { Throw("OnEnable"); }
    void OnStart() override { Throw("OnStart"); }
    void OnUpdate() override { Throw("OnUpdate"); }
    void OnLateUpdate() override { Throw("OnLateUpdate"); }
    void OnDisable() override { Throw("OnDisable"); }
    void OnDestroy() override { Throw("OnDestroy"); }
    void OnPause(bool) override { Throw("OnPause"); }
    void OnFocus(bool) override { Throw("OnFocus"); }
    void OnQuit() override {
        if (hook == "OnQuit") throw 42;  // not a std::exception
    }
};

// Counts outside the component: shutdown destroys it, and the counts are read after that.
struct Counts {
    int updates = 0, lates = 0, quits = 0, destroys = 0;
};

struct Healthy : engine::Component {
    Counts* counts = nullptr;
    void OnUpdate() override { ++counts->updates; }
    void OnLateUpdate() override { ++counts->lates; }
    void OnQuit() override { ++counts->quits; }
    void OnDestroy() override { ++counts->destroys; }
};

// For every hook: the faulty component's exception is one error naming the component, the
// object and the hook; a healthy component after it on the same object still gets every
// frame, its quit and its destruction; frames go on.
TEST(HookExceptions, AThrowingHookIsLoggedAndTheOtherComponentsRunOn) {
    const char* hooks[] = {"OnCreate",  "OnEnable",  "OnStart", "OnUpdate", "OnLateUpdate",
                           "OnDisable", "OnDestroy", "OnPause", "OnFocus",  "OnQuit"};
    for (const char* hook : hooks) {
        SCOPED_TRACE(hook);
        engine::ScopedCapture log;
        Counts counts;
        {
            engine::Engine eng;
            engine::ManualClock clock(eng);
            engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
            engine::SceneManager::LoadStartScene("Test/Start");
            auto* go = engine::GameObject::Create("obj");
            go->SetActive(false);  // the hook name must be set before OnCreate runs
            go->AddComponent<Faulty>()->hook = hook;
            go->AddComponent<Healthy>()->counts = &counts;
            go->SetActive(true);
            for (int i = 0; i < 3; ++i) clock.Step();
            eng.SendPause(true);
            eng.SendFocus(false);
            go->SetActive(false);
            go->SetActive(true);
            clock.Step();
            EXPECT_EQ(counts.updates, 4);
            EXPECT_EQ(counts.lates, 4);
            eng.Shutdown();
            EXPECT_EQ(counts.quits, 1);
            EXPECT_EQ(counts.destroys, 1);
        }
        const auto errors = log->Texts(engine::LogLevel::Error);
        ASSERT_FALSE(errors.empty());
        const std::string& e = errors.front();
        EXPECT_NE(e.find("Faulty"), std::string::npos) << e;
        EXPECT_NE(e.find("'obj'"), std::string::npos) << e;
        EXPECT_NE(e.find(std::string("threw in ") + hook + ": "), std::string::npos) << e;
        const std::string expected = std::string(hook) == "OnQuit" ? "a non-standard exception" : std::string("broken ") + hook;
        EXPECT_NE(e.find(expected), std::string::npos) << e;
        // Per-frame hooks throw every frame, the others once per call.
        for (const auto& other : errors) EXPECT_NE(other.find("Faulty"), std::string::npos) << other;
    }
}

}  // namespace
