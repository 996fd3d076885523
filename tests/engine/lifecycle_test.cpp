/*
 * Pins down when the engine calls a component's hooks as objects are created, switched on and off,
 * stepped and destroyed. Small components append tagged entries to one shared journal, with the
 * frame number for start, update and late update, and most tests compare that journal with an
 * expected list. A manual clock advances one frame per step, so frame numbers are exact. Destroy
 * takes effect only at the end of a step, so a test must step once more before looking for its
 * effects. The last tests cover routines, object search and the time counters.
 */
#include "engine/engine.h"
#include "engine/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Lives outside the components, so entries written in OnDestroy can still be read after the
// component is gone.
std::vector<std::string> journal;

struct Recorder : engine::Component {
    // A test can change the tag only after AddComponent returns. On an active object the create
    // and enable entries are written before that and still say "r"; on an inactive one they come
    // later and carry the new tag.
    std::string tag = "r";
    void OnCreate() override { journal.push_back(tag + ".create"); }
    void OnEnable() override { journal.push_back(tag + ".enable"); }
    void OnStart() override { journal.push_back(tag + ".start@" + std::to_string(engine::Time::frameCount())); }
    void OnUpdate() override { journal.push_back(tag + ".update@" + std::to_string(engine::Time::frameCount())); }
    void OnLateUpdate() override { journal.push_back(tag + ".late@" + std::to_string(engine::Time::frameCount())); }
    void OnDisable() override { journal.push_back(tag + ".disable"); }
    void OnDestroy() override { journal.push_back(tag + ".destroy"); }
};

// Adds a component to its own object while the update pass is running. The check for null keeps it
// to one; without it each frame would add another.
struct Spawner : engine::Component {
    Recorder* spawned = nullptr;
    void OnUpdate() override {
        if (!spawned) {
            spawned = gameObject()->AddComponent<Recorder>();
        }
    }
};

// Overrides no hook at all, for checking that such a component still counts as live.
struct Quiet : engine::Component {};

// Types that override only some hooks (the engine skips the ones a type leaves empty).
struct OnlyUpdate : engine::Component {
    void OnUpdate() override { journal.push_back("u.update@" + std::to_string(engine::Time::frameCount())); }
};
struct OnlyStart : engine::Component {
    void OnStart() override { journal.push_back("s.start@" + std::to_string(engine::Time::frameCount())); }
};
struct OnlyDestroy : engine::Component {
    void OnDestroy() override { journal.push_back("d.destroy"); }
};
// Has no override of its own, so the engine must also recognise hooks that come from a base type.
struct InheritsHooks : Recorder {};

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        journal.clear();
        // The scene's builder creates nothing, so the live object counts in the tests cover only
        // what they create themselves.
        engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Test/Start");
    }
    engine::Engine engine_;
    // Must be declared after engine_, because members are built in order of declaration and the
    // clock is constructed from the engine.
    engine::ManualClock clock_{engine_};
};

TEST_F(Lifecycle, HooksRunInTheDocumentedOrderAcrossFrames) {
    auto* go = engine::GameObject::Create("a");
    go->AddComponent<Recorder>();
    // Create and enable run inside AddComponent, before any frame.
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create", "r.enable"}));
    clock_.Step();
    clock_.Step();
    // Disabling happens at once, so the later destruction finds the component already disabled and
    // the journal has a single disable entry.
    go->SetActive(false);
    engine::Destroy(go);
    EXPECT_TRUE(engine_.liveObjectCount() == 1) << "destruction waits for the end of the frame";
    clock_.Step();
    // Start appears once, in the first frame and ahead of that frame's update.
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create", "r.enable", "r.start@1", "r.update@1", "r.late@1",
                                                 "r.update@2", "r.late@2", "r.disable", "r.destroy"}));
    EXPECT_EQ(engine_.liveObjectCount(), 0u);
}

TEST_F(Lifecycle, ComponentAddedDuringUpdateStartsNextFrameBeforeItsFirstUpdate) {
    auto* go = engine::GameObject::Create("a");
    auto* sp = go->AddComponent<Spawner>();
    clock_.Step();
    ASSERT_NE(sp->spawned, nullptr);
    // In frame 1 the new component gets only create and enable. Even the late update of that frame
    // passes it by; start, update and late update all come in frame 2.
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create", "r.enable"}));
    clock_.Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create", "r.enable", "r.start@2", "r.update@2", "r.late@2"}));
}

TEST_F(Lifecycle, InactiveParentDefersCreationAndActivationWalksParentFirst) {
    auto* parent = engine::GameObject::Create("p");
    parent->SetActive(false);
    auto* child = engine::GameObject::Create("c");
    child->transform()->SetParent(parent->transform());
    // Under the inactive parent nothing is created yet, so both tags are set before the first
    // entry is written.
    parent->AddComponent<Recorder>()->tag = "p";
    child->AddComponent<Recorder>()->tag = "c";
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(child->activeInHierarchy());
    parent->SetActive(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"p.create", "p.enable", "c.create", "c.enable"}));
    journal.clear();
    parent->SetActive(false);
    // Switching off also goes from parent to child, not in reverse.
    EXPECT_EQ(journal, (std::vector<std::string>{"p.disable", "c.disable"}));
}

TEST_F(Lifecycle, DisabledComponentIsCreatedButNeitherEnabledNorStarted) {
    auto* go = engine::GameObject::Create("a");
    go->SetActive(false);
    auto* r = go->AddComponent<Recorder>();
    // Disabled before it was ever created, so activating the object brings the create entry alone.
    r->SetEnabled(false);
    go->SetActive(true);
    clock_.Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create"}));
    r->SetEnabled(true);
    clock_.Step();
    // Create is not repeated. Start was held back through frame 1 and comes in frame 2, the first
    // frame in which the component is enabled.
    EXPECT_EQ(journal, (std::vector<std::string>{"r.create", "r.enable", "r.start@2", "r.update@2", "r.late@2"}));
}

// The object was never active, so create never ran, and a destroy entry without it would break the
// pairing of the two hooks.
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
    // The reference turns false once its object is gone, which a raw pointer could not show.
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

TEST_F(Lifecycle, ComponentsThatOverrideOnlySomeHooksGetExactlyThoseAtTheirMoments) {
    struct Case {
        const char* name;
        std::function<void(engine::GameObject*)> add;
        // Frame numbers are written as if the component had been added just before frame 1; the
        // loop below shifts them.
        std::vector<std::string> expected;  // after two frames and a third that ends with a destroy
    };
    const Case cases[] = {
        {"only the update", [](engine::GameObject* g) { g->AddComponent<OnlyUpdate>(); }, {"u.update@1", "u.update@2", "u.update@3"}},
        {"only the start", [](engine::GameObject* g) { g->AddComponent<OnlyStart>(); }, {"s.start@1"}},
        {"only the destroy", [](engine::GameObject* g) { g->AddComponent<OnlyDestroy>(); }, {"d.destroy"}},
        {"hooks of a base type",
         [](engine::GameObject* g) { g->AddComponent<InheritsHooks>(); },
         {"r.create", "r.enable", "r.start@1", "r.update@1", "r.late@1", "r.update@2", "r.late@2", "r.update@3",
          "r.late@3", "r.disable", "r.destroy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        auto* go = engine::GameObject::Create("a");
        // The engine is shared by the cases, so frames keep counting. The first case uses frames 1
        // to 3, so the second has first = 4.
        const int first = engine::Time::frameCount() + 1;
        c.add(go);
        clock_.Step();
        clock_.Step();
        // Requested before the third step, so that frame's update and late update still run before
        // disable and destroy.
        engine::Destroy(go);
        clock_.Step();
        // Frame numbers relative to the first frame after adding.
        std::vector<std::string> expected;
        for (std::string e : c.expected) {
            // With first = 4, "s.start@1" becomes "s.start@4", from 4 - 1 + 1. Entries without a
            // frame number are kept as they are.
            if (auto at = e.find('@'); at != std::string::npos)
                e = e.substr(0, at + 1) + std::to_string(first - 1 + std::stoi(e.substr(at + 1)));
            expected.push_back(e);
        }
        EXPECT_EQ(journal, expected);
    }
}

TEST_F(Lifecycle, AComponentWithoutHooksIsLiveAndRunsRoutinesLikeAnyOther) {
    auto* go = engine::GameObject::Create("a");
    auto* q = go->AddComponent<Quiet>();
    EXPECT_TRUE(q->isActiveAndEnabled());
    int steps = 0;
    // The counter is passed as a parameter, which the coroutine keeps in its own frame, whereas a
    // capture would stay in the lambda object.
    auto routine = [](int* n) -> engine::Routine {
        for (;;) {
            ++*n;
            co_await engine::NextFrame{};
        }
    };
    ASSERT_NE(q->StartCoroutine(routine(&steps)), nullptr);
    clock_.Step();
    // One run up to the first wait when the routine was started, and one more when the step
    // resumed it.
    EXPECT_EQ(steps, 2);
    q->SetEnabled(false);
    EXPECT_FALSE(q->isActiveAndEnabled());
    q->SetEnabled(true);
    go->SetActive(false);
    EXPECT_FALSE(q->isActiveAndEnabled());
    go->SetActive(true);
    EXPECT_TRUE(q->isActiveAndEnabled());
    // Added under an inactive parent: live once the parent is.
    auto* parent = engine::GameObject::Create("p");
    parent->SetActive(false);
    auto* child = engine::GameObject::Create("c");
    child->transform()->SetParent(parent->transform());
    auto* later = child->AddComponent<Quiet>();
    EXPECT_FALSE(later->isActiveAndEnabled());
    parent->SetActive(true);
    EXPECT_TRUE(later->isActiveAndEnabled());
}

TEST_F(Lifecycle, FindObjectOfTypeSkipsInactiveUnlessAsked) {
    auto* go = engine::GameObject::Create("a");
    auto* r = go->AddComponent<Recorder>();
    go->SetActive(false);
    // The default search passes over the inactive object; the argument true includes it.
    EXPECT_EQ(engine::FindObjectOfType<Recorder>(), nullptr);
    EXPECT_EQ(engine::FindObjectOfType<Recorder>(true), r);
    go->SetActive(true);
    EXPECT_EQ(engine::FindObjectOfType<Recorder>(), r);
}

TEST_F(Lifecycle, TimeAdvancesScaledAndUnscaled) {
    engine::Time::SetTimeScale(0.5f);
    clock_.Step(0.1);
    clock_.Step(0.1);
    // Two steps of 0.1 at half speed give 0.1 of scaled time and 0.2 of unscaled time, while the
    // last scaled delta is 0.05.
    EXPECT_NEAR(engine::Time::time(), 0.1, 1e-6);
    EXPECT_NEAR(engine::Time::unscaledTime(), 0.2, 1e-6);
    EXPECT_NEAR(engine::Time::deltaTime(), 0.05f, 1e-6);
    EXPECT_NEAR(engine::Time::realtimeSinceStartup(), 0.2, 1e-6);
    EXPECT_EQ(engine::Time::frameCount(), 2);
    // A five-second step counts as only a third of a second, so a long stall does not become one
    // huge delta.
    clock_.Step(5.0);
    EXPECT_NEAR(engine::Time::unscaledDeltaTime(), 1.f / 3.f, 1e-6) << "a stall is clamped";
}

}  // namespace
