/*
 * Pins down how the event hub keeps listeners under a string key and runs them in the order added.
 * A raise calls a listener directly when its parameter types equal the argument types; otherwise
 * it converts the arguments at run time and throws when the count or a type does not fit. The
 * paths also differ on failure: a direct listener's exception is logged and the raise goes on, a
 * dynamic one's ends the raise. Changing the listeners of the name being raised ends that raise
 * too. Recording listeners append to the fixture's calls, which the tests compare.
 */
#include "framework/events/kest_event_system.h"

#include "engine/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace KestFramework::Events;

struct Base {
    virtual ~Base() = default;
    int id = 1;
};
struct Derived : Base {};
struct Other {
    virtual ~Other() = default;
    int other = 2;
};
// Base is not the first base here, so a correct upcast moves the pointer.
struct Multi : Other, Base {};
// Private inheritance makes the upcast ill-formed outside the class, so a run-time conversion must
// refuse it just as it refuses Unrelated.
struct Hidden : private Base {};
struct Unrelated {};

class KestEventSystemTest : public ::testing::Test {
protected:
    KestEventSystem hub;
    std::vector<std::string> calls;

    // Two calls with the same name give two actions that do not compare equal, so a test that
    // removes a listener keeps the returned action and passes it again.
    EventAction<> Record(const std::string& name) {
        return EventAction<>([this, name] { calls.push_back(name); });
    }
    EventAction<int> RecordInt(const std::string& name) {
        return EventAction<int>([this, name](int v) { calls.push_back(name + ":" + std::to_string(v)); });
    }
};

TEST_F(KestEventSystemTest, HasKeyIsFalseOnceEveryListenerIsRemoved) {
    const EventAction<> a = Record("a");
    EXPECT_FALSE(hub.HasKey("k"));
    hub.AddListener("k", a);
    EXPECT_TRUE(hub.HasKey("k"));
    hub.RemoveListener("k", a);
    EXPECT_FALSE(hub.HasKey("k"));
    hub.InvokeEvent("k");
    EXPECT_TRUE(calls.empty());
}

TEST_F(KestEventSystemTest, RemovingAnAbsentListenerEmptiesTheNameAndAddingWorksAgain) {
    hub.AddListener("k", Record("a"));
    hub.AddListener("k", RecordInt("b"));
    hub.AddListener("other", Record("other"));
    // An absent action removes every listener of the name whatever its type, here one without
    // parameters and one taking an int. Other names keep theirs.
    hub.RemoveListener("k", nullptr);
    EXPECT_FALSE(hub.HasKey("k"));
    EXPECT_TRUE(hub.HasKey("other"));
    hub.AddListener("k", Record("again"));
    hub.InvokeEvent("k");
    EXPECT_EQ(calls, (std::vector<std::string>{"again"}));
    // Unknown names are ignored by every operation.
    hub.RemoveListener("missing", nullptr);
    hub.RemoveListener("missing", Record("x"));
    hub.InvokeEvent("missing", 1);
    EXPECT_FALSE(hub.HasKey("missing"));
}

TEST_F(KestEventSystemTest, ADuplicateRunsTwiceAndOneRemovalTakesOneRegistration) {
    const EventAction<int> a = RecordInt("a");
    hub.AddListener("k", a);
    hub.AddListener("k", RecordInt("b"));
    hub.AddListener("k", a);
    hub.InvokeEvent("k", 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:1", "b:1", "a:1"}));
    calls.clear();
    // The list is a, b, a and the first match goes, leaving b, a. Taking the last match would give
    // a:2 before b:2.
    hub.RemoveListener("k", a);
    hub.InvokeEvent("k", 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"b:2", "a:2"}));
}

TEST_F(KestEventSystemTest, MemberListenersAreFoundAgainByObjectAndFunction) {
    struct Target {
        std::vector<int> got;
        void OnInt(int v) { got.push_back(v); }
        void OnOther(int v) { got.push_back(-v); }
    } target, second;
    // Equality of member listeners comes from the object and the function, so a separately built
    // action matches this one at the removal below. The second target shares the function but not
    // the object, and stays.
    hub.AddListener("k", EventAction<int>(&target, &Target::OnInt));
    hub.AddListener("k", EventAction<int>(&second, &Target::OnInt));
    hub.RemoveListener("k", EventAction<int>(&target, &Target::OnOther));  // not registered: no-op
    hub.RemoveListener("k", EventAction<int>(&target, &Target::OnInt));
    hub.InvokeEvent("k", 3);
    EXPECT_TRUE(target.got.empty());
    EXPECT_EQ(second.got, (std::vector<int>{3}));
}

TEST_F(KestEventSystemTest, ActionsOfDifferentTypesNeverCompareEqual) {
    const engine::ListenerToken token = engine::ListenerToken::New();
    // The token is the listener's identity in place of the callable. An action with the same token
    // but a float parameter does not match; one with an int parameter does, though its lambda is a
    // different one.
    hub.AddListener("k", EventAction<int>(token, [this](int) { calls.push_back("int"); }));
    hub.RemoveListener("k", EventAction<float>(token, [](float) {}));
    EXPECT_TRUE(hub.HasKey("k"));
    hub.RemoveListener("k", EventAction<int>(token, [](int) {}));
    EXPECT_FALSE(hub.HasKey("k"));
}

TEST_F(KestEventSystemTest, AddingAnAbsentListenerFailsWithTheKeyInTheArgumentName) {
    try {
        // An action that holds no function counts as absent, the same as nullptr. The failed add
        // leaves no entry behind, so HasKey stays false.
        hub.AddListener("the key", EventAction<int>());
        FAIL() << "expected ArgumentMissingError";
    } catch (const ArgumentMissingError& e) {
        EXPECT_EQ(e.ParamName(),
                  "KestEventSystem.AddListener(string key, Delegate function) EventSystem can not add null "
                  "Delegate with the key: the key");
        EXPECT_NE(std::string(e.what()).find(e.ParamName()), std::string::npos);
    }
    EXPECT_THROW(hub.AddListener("k", nullptr), ArgumentMissingError);
    EXPECT_FALSE(hub.HasKey("the key"));
}

TEST_F(KestEventSystemTest, AListenerOfAnotherArityFailsTheRaiseAfterTheExactOneRan) {
    hub.AddListener("k", RecordInt("exact"));
    hub.AddListener("k", Record("no-parameter"));
    hub.AddListener("k", RecordInt("never"));
    // The int listener runs directly, then the one without parameters takes the dynamic path and
    // throws on the count, so the third is not reached. What ran before the error is not undone.
    EXPECT_THROW(hub.InvokeEvent("k", 5), ParameterCountMismatch);
    EXPECT_EQ(calls, (std::vector<std::string>{"exact:5"}));
}

TEST_F(KestEventSystemTest, AThrowingDirectListenerIsLoggedOnceAndTheNextOneRuns) {
    engine::ScopedCapture cap;
    hub.AddListener("k", EventAction<int>([](int) { throw std::runtime_error("listener broke"); }));
    // An int is not a std::exception and has no message to read, yet it too must be logged and
    // must not stop the raise.
    hub.AddListener("k", EventAction<int>([](int) { throw 42; }));
    hub.AddListener("k", RecordInt("after"));
    hub.InvokeEvent("k", 9);
    EXPECT_EQ(calls, (std::vector<std::string>{"after:9"}));
    const std::vector<std::string> errors = cap->Texts(engine::LogLevel::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0],
              "KestEvent.InvokeEvent(string key) Exception, EventKey: k Message: listener broke\n"
              "exception type: std::runtime_error");
    EXPECT_EQ(errors[1].rfind("KestEvent.InvokeEvent(string key) Exception, EventKey: k Message: ", 0), 0u);
    EXPECT_NE(errors[1].find("\nexception type: int"), std::string::npos);
}

TEST_F(KestEventSystemTest, AThrowingDynamicListenerEndsTheRaiseWithItsOwnError) {
    engine::ScopedCapture cap;
    // A Base* parameter differs from the raised Derived*, so the call is dynamic. Its exception
    // reaches the raiser with its own type, nothing is logged and the next listener does not run.
    hub.AddListener("k", EventAction<Base*>([](Base*) { throw std::out_of_range("dynamic broke"); }));
    hub.AddListener("k", Record("never"));
    Derived d;
    EXPECT_THROW(hub.InvokeEvent<Derived*>("k", &d), std::out_of_range);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(cap->Count(engine::LogLevel::Error), 0u);
}

// Dynamic calls: which values reach which parameter types.
TEST_F(KestEventSystemTest, DynamicCallsConvertOnlyAssignableValues) {
    Derived derived;
    Multi multi;
    Hidden hidden;
    Unrelated unrelated;
    auto sharedDerived = std::make_shared<Derived>();
    const Derived constDerived;

    // Starts at a non-null dummy address that nothing reads through, so a null found later must
    // have been delivered by a call.
    Base* gotBase = reinterpret_cast<Base*>(1);
    const Base* gotConstBase = nullptr;
    void* gotVoid = nullptr;
    std::shared_ptr<Base> gotShared;
    float gotFloat = 0;

    const EventAction<Base*> toBase([&](Base* b) { gotBase = b; });
    const EventAction<const Base*> toConstBase([&](const Base* b) { gotConstBase = b; });
    const EventAction<void*> toVoid([&](void* p) { gotVoid = p; });
    const EventAction<std::shared_ptr<Base>> toShared([&](const std::shared_ptr<Base>& b) { gotShared = b; });
    const EventAction<float> toFloat([&](float f) { gotFloat = f; });
    const EventAction<Derived*> toDerived([](Derived*) {});

    // One listener and one value per row. The check runs only after a raise that must succeed, so
    // rows that must fail leave it null.
    struct Case {
        const char* name;
        AnyEventAction listener;
        EventValue value;
        bool converts;
        std::function<bool()> check;
    };
    const std::vector<Case> cases = {
        {"derived pointer to base pointer", toBase, EventValue(&derived), true, [&] { return gotBase == &derived; }},
        {"second base is adjusted", toBase, EventValue(&multi), true,
         [&] { return gotBase == static_cast<Base*>(&multi) && gotBase->id == 1; }},
        {"const is added", toConstBase, EventValue(&derived), true, [&] { return gotConstBase == &derived; }},
        {"any object pointer to void pointer", toVoid, EventValue(&derived), true,
         [&] { return gotVoid == static_cast<void*>(&derived); }},
        {"nullptr to a pointer", toBase, EventValue(nullptr), true, [&] { return gotBase == nullptr; }},
        {"shared derived to shared base, sharing ownership", toShared, EventValue(sharedDerived), true,
         [&] { return gotShared.get() == sharedDerived.get() && sharedDerived.use_count() >= 2; }},
        {"nullptr to a shared pointer", toShared, EventValue(nullptr), true, [&] { return gotShared == nullptr; }},
        {"const is never dropped", toBase, EventValue(&constDerived), false, nullptr},
        {"private base is not assignable", toBase, EventValue(&hidden), false, nullptr},
        {"unrelated class", toBase, EventValue(&unrelated), false, nullptr},
        {"base to derived is not assignable", toDerived, EventValue(static_cast<Base*>(&derived)), false, nullptr},
        {"raw pointer does not become shared", toShared, EventValue(static_cast<Base*>(&derived)), false, nullptr},
        {"no arithmetic conversion", toFloat, EventValue(3), false, nullptr},
        {"no text conversion", toFloat, EventValue(std::string("3")), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestEventSystem local;
        local.AddListener("k", c.listener);
        const std::vector<EventValue> values{c.value};
        if (c.converts) {
            EXPECT_NO_THROW(local.InvokeEventValues("k", values));
            EXPECT_TRUE(c.check());
        } else {
            EXPECT_THROW(local.InvokeEventValues("k", values), ArgumentTypeMismatch);
        }
    }
}

TEST_F(KestEventSystemTest, TheTypeErrorNamesBothTypes) {
    hub.AddListener("k", EventAction<float>([](float) {}));
    try {
        hub.InvokeEvent("k", std::string("x"));
        FAIL() << "expected ArgumentTypeMismatch";
    } catch (const ArgumentTypeMismatch& e) {
        EXPECT_STREQ(e.what(), "Object of type 'std::string' cannot be converted to type 'float'.");
    }
}

TEST_F(KestEventSystemTest, TwoAndThreeArgumentRaisesPickDirectOrDynamicPerListener) {
    Derived d;
    std::string seen;
    // The raise passes int, Derived* and std::string. This listener matches exactly; the next
    // needs Derived* turned into Base* and so goes the dynamic way. The order of adding holds
    // across both paths.
    hub.AddListener("k", EventAction<int, Derived*, std::string>(
                             [&](int n, Derived* p, const std::string& s) { seen += "exact " + s; (void)n; (void)p; }));
    hub.AddListener("k", EventAction<int, Base*, std::string>(
                             [&](int n, Base* p, const std::string& s) { seen += ", base " + s; (void)n; (void)p; }));
    hub.InvokeEvent("k", 1, &d, std::string("x"));
    EXPECT_EQ(seen, "exact x, base x");

    hub.AddListener("pair", EventAction<int, int>([&](int a, int b) { seen = std::to_string(a * b); }));
    hub.InvokeEvent("pair", 6, 7);
    EXPECT_EQ(seen, "42");
    // 7.0 is a double and the listener takes two ints. Numbers are not converted, even when the
    // value would fit.
    EXPECT_THROW(hub.InvokeEvent("pair", 6, 7.0), ArgumentTypeMismatch);
}

// Adding, removing or clearing the name being raised stops that raise after the listener.
TEST_F(KestEventSystemTest, EditingTheRaisedNameEndsTheRaiseAfterTheCurrentListener) {
    // The edit runs inside the listener and receives that listener's own action; fails says
    // whether the raise must end with an error. Edits that change nothing under the raised name
    // must not end it.
    struct Case {
        const char* name;
        std::function<void(KestEventSystem&, const EventAction<>& self)> edit;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"adding to the same name", [](KestEventSystem& h, const EventAction<>&) { h.AddListener("k", EventAction<>([] {})); }, true},
        {"removing itself", [](KestEventSystem& h, const EventAction<>& self) { h.RemoveListener("k", self); }, true},
        {"emptying the name", [](KestEventSystem& h, const EventAction<>&) { h.RemoveListener("k", nullptr); }, true},
        {"clearing the hub", [](KestEventSystem& h, const EventAction<>&) { h.Clear(); }, true},
        {"removing a listener that is not there", [](KestEventSystem& h, const EventAction<>&) { h.RemoveListener("k", EventAction<>([] {})); }, false},
        {"adding to another name", [](KestEventSystem& h, const EventAction<>&) { h.AddListener("other", EventAction<>([] {})); }, false},
        {"emptying another name", [](KestEventSystem& h, const EventAction<>&) { h.RemoveListener("other", nullptr); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestEventSystem local;
        std::vector<std::string> ran;
        local.AddListener("other", EventAction<>([] {}));
        // The lambda needs the action that wraps it in order to remove itself, so the action is
        // allocated empty first and then filled with a lambda that captures the pointer to it.
        auto self = std::make_shared<EventAction<>>();
        *self = EventAction<>([&local, &ran, &c, self] {
            c.edit(local, *self);
            ran.push_back("editor finished");
        });
        local.AddListener("k", *self);
        local.AddListener("k", EventAction<>([&ran] { ran.push_back("next"); }));
        if (c.fails) {
            // The change is noticed after the editing listener returns, so it finishes its work
            // while the next one is skipped. The error leaves the raise instead of being logged
            // like a direct listener's own exception.
            EXPECT_THROW(local.InvokeEvent("k"), CollectionModifiedError);
            EXPECT_EQ(ran, (std::vector<std::string>{"editor finished"}));
        } else {
            EXPECT_NO_THROW(local.InvokeEvent("k"));
            EXPECT_EQ(ran, (std::vector<std::string>{"editor finished", "next"}));
        }
        *self = EventAction<>();  // break the cycle through the capture
    }
}

TEST_F(KestEventSystemTest, EditingInTheLastListenerStillFailsAndTheEditStands) {
    hub.AddListener("k", Record("first"));
    // No listener follows this one among those the raise began with, yet the change is still
    // detected. Afterwards the name can be emptied and used again.
    hub.AddListener("k", EventAction<>([this] { hub.AddListener("k", Record("added")); }));
    EXPECT_THROW(hub.InvokeEvent("k"), CollectionModifiedError);
    calls.clear();
    hub.RemoveListener("k", nullptr);
    hub.AddListener("k", Record("fresh"));
    hub.InvokeEvent("k");
    EXPECT_EQ(calls, (std::vector<std::string>{"fresh"}));
}

TEST_F(KestEventSystemTest, ANestedRaiseOfTheSameNameIsAllowed) {
    int depth = 0;
    hub.AddListener("k", EventAction<>([&] {
        calls.push_back("outer" + std::to_string(depth));
        // The depth is 0 in the outer call and 1 in the nested one, so the recursion stops after
        // one level. The nested raise runs outer1 and second to the end before the outer raise
        // goes on to its own second.
        if (depth++ == 0) hub.InvokeEvent("k");
    }));
    hub.AddListener("k", Record("second"));
    hub.InvokeEvent("k");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer0", "outer1", "second", "second"}));
}

}  // namespace
