/*
 * Pins down the rules of the event type: the order of calls, what makes two listeners equal, and
 * what happens when listeners change, destroy or throw out of a running raise. Listeners write to
 * a shared list of strings, and each test compares that list with the exact sequence expected. The
 * rule behind most edge cases is that a raise walks the list it started with but skips entries
 * removed meanwhile. Invoke returns whether the event still exists, since a listener may destroy
 * it.
 */
#include "engine/event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using engine::Delegate;
using engine::Event;
using engine::ListenerToken;

// Records every call as "<name>:<value>".
struct Recorder {
    explicit Recorder(std::string n, std::vector<std::string>* log) : name(std::move(n)), calls(log) {}
    void OnValue(int v) { calls->push_back(name + ":" + std::to_string(v)); }
    void OnOther(int v) { calls->push_back(name + "/other:" + std::to_string(v)); }
    void OnConst(int v) const { calls->push_back(name + "/const:" + std::to_string(v)); }
    std::string name;
    std::vector<std::string>* calls;
};

// A plain function cannot capture, so its log is reached through this global. It must be set
// before FreeListener runs, which does not check it for null.
std::vector<std::string>* gFreeCalls = nullptr;
void FreeListener(int v) { gFreeCalls->push_back("free:" + std::to_string(v)); }

TEST(EngineEvent, ListenersRunInOrderOfAdditionAndDuplicatesRunTwice) {
    std::vector<std::string> calls;
    Recorder a("a", &calls), b("b", &calls);
    Event<int> ev;
    ev.AddListener(&a, &Recorder::OnValue);
    ev.AddListener(&b, &Recorder::OnValue);
    ev.AddListener(&a, &Recorder::OnValue);
    ev.Invoke(7);
    // The same object and function added twice gives two entries, each keeping its own place in
    // the order.
    EXPECT_EQ(calls, (std::vector<std::string>{"a:7", "b:7", "a:7"}));

    // One removal takes the first equal entry only.
    calls.clear();
    ev.RemoveListener(&a, &Recorder::OnValue);
    ev.Invoke(8);
    // Of the entries a, b, a the first goes, leaving b, a. Removing the last equal entry would
    // have given a, b.
    EXPECT_EQ(calls, (std::vector<std::string>{"b:8", "a:8"}));
}

TEST(EngineEvent, DelegatesCompareByObjectAndFunctionOrToken) {
    std::vector<std::string> calls;
    Recorder a("a", &calls), b("b", &calls);
    using D = Delegate<int>;
    EXPECT_EQ(D(&a, &Recorder::OnValue), D(&a, &Recorder::OnValue));
    EXPECT_NE(D(&a, &Recorder::OnValue), D(&b, &Recorder::OnValue));
    // The object alone is not enough for equality: two member functions of the same object are
    // different listeners.
    EXPECT_NE(D(&a, &Recorder::OnValue), D(&a, &Recorder::OnOther));
    EXPECT_EQ(D(&FreeListener), D(&FreeListener));
    EXPECT_NE(D(&FreeListener), D(&a, &Recorder::OnValue));

    // Both tokens have the same owner, yet each New call gives a different one, so one owner can
    // hold several lambdas and remove them separately.
    const ListenerToken t1 = ListenerToken::New(&a), t2 = ListenerToken::New(&a);
    EXPECT_NE(t1, t2);
    // The token decides, not the callable.
    EXPECT_EQ(D(t1, [](int) {}), D(t1, [](int) {}));
    EXPECT_NE(D(t1, [](int) {}), D(t2, [](int) {}));

    // Null objects and functions make empty delegates, which an event ignores.
    Recorder* none = nullptr;
    EXPECT_FALSE(D(none, &Recorder::OnValue));
    EXPECT_FALSE(D(static_cast<void (*)(int)>(nullptr)));
    Event<int> ev;
    ev.AddListener(D());
    ev.AddListener(none, &Recorder::OnValue);
    // Neither addition left an entry, so a raise never meets an empty delegate, whose direct call
    // throws as shown below.
    EXPECT_EQ(ev.ListenerCount(), 0u);
    EXPECT_THROW(D()(1), std::bad_function_call);
}

TEST(EngineEvent, EveryKindOfListenerCanBeAddedAndRemoved) {
    std::vector<std::string> calls;
    gFreeCalls = &calls;
    // The const object can only be bound to a const member function, which covers that overload of
    // AddListener and RemoveListener.
    const Recorder c("c", &calls);
    Event<int> ev;
    ev.AddListener(&FreeListener);
    ev.AddListener(&c, &Recorder::OnConst);
    // Lambdas cannot be compared, so this overload returns a token. The caller must keep it to
    // remove the listener later.
    const ListenerToken lambdaToken = ev.AddListener([&calls](int v) { calls.push_back("lambda:" + std::to_string(v)); });
    // A token can also be built by hand from an owner and a number, so that it is known before the
    // listener is added.
    const ListenerToken explicitToken{&calls, 42};
    ev.AddListener(explicitToken, [&calls](const int& v) { calls.push_back("explicit:" + std::to_string(v)); });
    ev.Invoke(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"free:1", "c/const:1", "lambda:1", "explicit:1"}));

    ev.RemoveListener(&FreeListener);
    ev.RemoveListener(lambdaToken);
    calls.clear();
    ev.Invoke(2);
    // The two remaining listeners keep their relative order after entries before and between them
    // are removed.
    EXPECT_EQ(calls, (std::vector<std::string>{"c/const:2", "explicit:2"}));

    ev.RemoveListener(explicitToken);
    ev.RemoveListener(&c, &Recorder::OnConst);
    EXPECT_EQ(ev.ListenerCount(), 0u);
}

TEST(EngineEvent, RemoveListenersOfDropsOneOwnersListenersOnly) {
    std::vector<std::string> calls;
    Recorder a("a", &calls), b("b", &calls);
    Event<int> ev;
    ev.AddListener(&a, &Recorder::OnValue);
    ev.AddListener(&b, &Recorder::OnValue);
    // The owner given here is wrapped with the lambda, so removal by owner finds it although no
    // token was kept.
    ev.AddListener(&a, [&calls](int) { calls.push_back("a-lambda"); });
    ev.AddListener([&calls](int) { calls.push_back("ownerless"); });
    ev.AddListener(&a, &Recorder::OnOther);

    // A null owner matches nothing, not even the listener added without an owner, so the count
    // stays at 5.
    ev.RemoveListenersOf(nullptr);  // ignored
    EXPECT_EQ(ev.ListenerCount(), 5u);
    // This drops a's two member functions and its lambda, three of five entries, and keeps b and
    // the ownerless one in order.
    ev.RemoveListenersOf(&a);
    ev.Invoke(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"b:3", "ownerless"}));
}

// What editing the list from inside a listener does: the raise walks the list it started with.
TEST(EngineEvent, EditsDuringInvokeFollowTheSnapshotRule) {
    struct Case {
        // The callbacks run after setup has returned. They may refer to ev and calls, which belong
        // to the test loop, but must hold setup's own locals by value.
        const char* name;
        // Builds the listeners of `ev`; returns nothing. Calls are logged into `calls`.
        std::function<void(Event<>&, std::vector<std::string>&)> setup;
        // Calls expected from the first raise and from a second one on the same event, which shows
        // the list the first raise left behind.
        std::vector<std::string> firstRaise;
        std::vector<std::string> secondRaise;
    };
    const std::vector<Case> cases = {
        {"an added listener waits for the next raise",
         [](Event<>& ev, std::vector<std::string>& calls) {
             ev.AddListener([&] {
                 calls.push_back("adder");
                 // Each raise adds one more entry. The second raise walks adder and one added
                 // listener, and the entry it adds waits for a third.
                 ev.AddListener(ListenerToken{nullptr, 1000}, [&] { calls.push_back("added"); });
             });
         },
         {"adder"},
         {"adder", "added"}},
        {"a removed listener that has not run is skipped",
         [](Event<>& ev, std::vector<std::string>& calls) {
             // A token made beforehand lets the remover name a listener that is only added after
             // it.
             const ListenerToken victim{nullptr, 2000};
             ev.AddListener([&ev, &calls, victim] {
                 calls.push_back("remover");
                 ev.RemoveListener(victim);
             });
             ev.AddListener(victim, [&] { calls.push_back("victim"); });
             ev.AddListener([&] { calls.push_back("last"); });
         },
         {"remover", "last"},
         {"remover", "last"}},
        {"a listener that removes itself finishes its own call",
         [](Event<>& ev, std::vector<std::string>& calls) {
             const ListenerToken self{nullptr, 3000};
             auto text = std::make_shared<std::string>("self-after-removal");
             ev.AddListener(self, [&ev, &calls, self, text] {
                 ev.RemoveListener(self);  // destroys the list's copy of this lambda
                 calls.push_back(*text);   // its captures must still be alive
             });
             ev.AddListener([&] { calls.push_back("next"); });
         },
         {"self-after-removal", "next"},
         {"next"}},
        {"removing every listener skips the rest",
         [](Event<>& ev, std::vector<std::string>& calls) {
             ev.AddListener([&] {
                 calls.push_back("clearer");
                 // The second listener is in the list this raise started with, but it has been
                 // removed by the time its turn comes, so it is skipped.
                 ev.RemoveAllListeners();
             });
             ev.AddListener([&] { calls.push_back("skipped"); });
         },
         {"clearer"},
         {}},
        {"a nested raise takes its own snapshot",
         [](Event<>& ev, std::vector<std::string>& calls) {
             // Shared and held by value, because the counter must outlive setup and keep its value
             // from one raise to the next.
             auto depth = std::make_shared<int>(0);
             ev.AddListener([&ev, &calls, depth] {
                 calls.push_back("outer" + std::to_string(*depth));
                 // Only the first call nests. It logs outer0, the nested raise logs outer1 and
                 // second, then the outer raise goes on with its own second. The later raise
                 // starts with the depth at 2, so it logs outer2 and does not nest.
                 if (++*depth == 1) ev.Invoke();
             });
             ev.AddListener([&] { calls.push_back("second"); });
         },
         {"outer0", "outer1", "second", "second"},
         {"outer2", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        Event<> ev;
        c.setup(ev, calls);
        ev.Invoke();
        EXPECT_EQ(calls, c.firstRaise);
        calls.clear();
        ev.Invoke();
        EXPECT_EQ(calls, c.secondRaise);
    }
}

TEST(EngineEvent, DestroyingTheEventDuringItsInvokeSkipsTheRest) {
    std::vector<std::string> calls;
    auto ev = std::make_unique<Event<>>();
    ev->AddListener([&] {
        calls.push_back("destroyer");
        // The event goes while its own Invoke is on the stack, so Invoke must end without calling
        // the next listener or using the event again.
        ev.reset();
    });
    ev->AddListener([&] { calls.push_back("after"); });
    EXPECT_FALSE(ev->Invoke()) << "the caller learns that the event is gone";
    EXPECT_EQ(calls, (std::vector<std::string>{"destroyer"}));
}

// Every Invoke running when the event goes tells its caller, however deeply nested; one that
// outlives a nested Invoke which threw, or a moved event, still reports true.
TEST(EngineEvent, InvokeSaysWhetherTheEventOutlivedIt) {
    struct Case {
        const char* name;
        // The depth is the value passed to Invoke: 1 for the outer call and 2 for the nested one.
        int destroyAtDepth;  // 0: never
        // Expected return values of the outer and the nested Invoke.
        bool outer, inner;
    } cases[] = {
        {"not destroyed", 0, true, true},
        {"destroyed by the outer listener after the inner call", 1, false, true},
        {"destroyed inside the nested call", 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ev = std::make_unique<Event<int>>();
        std::vector<std::string> calls;
        bool inner = true;
        ev->AddListener([&](int depth) {
            calls.push_back("first:" + std::to_string(depth));
            if (depth == 1) {
                Event<int>* self = ev.get();
                // The result goes into a variable of the test, so it can be read even if the event
                // and its listeners are gone.
                inner = self->Invoke(2);
            }
            // Reached after the nested call has returned. With depth 2 the event is already
            // destroyed here, so the running lambda's captures must outlive the event's list. With
            // depth 1 the nested call has already reported true when the event goes.
            if (c.destroyAtDepth == depth) ev.reset();
        });
        ev->AddListener([&](int depth) { calls.push_back("second:" + std::to_string(depth)); });
        Event<int>* self = ev.get();
        // The pointer may dangle once this returns, so only the returned value is used afterwards.
        const bool outer = self->Invoke(1);
        EXPECT_EQ(outer, c.outer);
        EXPECT_EQ(inner, c.inner);
        EXPECT_EQ(calls.front(), "first:1");
        // The outer call reaches its second listener only if the event survived the first.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "second:1"), c.outer ? 1 : 0);
    }

    Event<int> thrower;
    thrower.AddListener([](int v) {
        if (v == 1) throw std::runtime_error("boom");
    });
    EXPECT_THROW(thrower.Invoke(1), std::runtime_error);
    // The value 2 does not make the listener throw. A leftover record of the failed call could
    // spoil this result.
    EXPECT_TRUE(thrower.Invoke(2)) << "the call that threw left no trace";
    Event<int> moved(std::move(thrower));
    EXPECT_TRUE(moved.Invoke(2));
}

TEST(EngineEvent, AnExceptionEndsTheInvokeAndLeavesTheEventUsable) {
    std::vector<std::string> calls;
    Event<int> ev;
    ev.AddListener([&](int v) { calls.push_back("first:" + std::to_string(v)); });
    ev.AddListener([&](int v) {
        if (v == 1) throw std::runtime_error("boom");
        calls.push_back("thrower:" + std::to_string(v));
    });
    ev.AddListener([&](int v) { calls.push_back("last:" + std::to_string(v)); });
    EXPECT_THROW(ev.Invoke(1), std::runtime_error);
    // The exception reaches the caller of Invoke at once, so the third listener is not called.
    EXPECT_EQ(calls, (std::vector<std::string>{"first:1"}));
    calls.clear();
    ev.Invoke(2);
    // All three listeners run in their old order, so the one that threw was not removed.
    EXPECT_EQ(calls, (std::vector<std::string>{"first:2", "thrower:2", "last:2"}));
}

TEST(EngineEvent, ACopyHasItsOwnListEntries) {
    std::vector<std::string> calls;
    Recorder a("a", &calls);
    Event<int> original;
    original.AddListener(&a, &Recorder::OnValue);
    Event<int> copy = original;
    // Removing and adding on the copy must leave the original with OnValue alone; it then logs a:1
    // and the copy logs a/other:2.
    copy.RemoveListener(&a, &Recorder::OnValue);
    copy.AddListener(&a, &Recorder::OnOther);
    original.Invoke(1);
    copy.Invoke(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:1", "a/other:2"}));
}

TEST(EngineEvent, ASinkSubscribesWithoutRaising) {
    std::vector<std::string> calls;
    Recorder a("a", &calls);
    Event<int> ev;
    // The sink stands in front of ev and edits its list, so listeners added through it run when ev
    // itself is raised.
    engine::EventSink<int> sink(ev);
    sink.AddListener(&a, &Recorder::OnValue);
    const ListenerToken t = sink.AddListener([&](int) { calls.push_back("lambda"); });
    ev.Invoke(5);
    sink.RemoveListener(t);
    sink.RemoveListener(&a, &Recorder::OnValue);
    EXPECT_EQ(sink.ListenerCount(), 0u);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:5", "lambda"}));
}

TEST(EngineEvent, ArgumentsPassByReferenceWithoutCopies) {
    struct Counted {
        Counted() = default;
        // Each copy counts one more than its source. The declared copy constructor also suppresses
        // the implicit move, so passing by value from the event would show up as a count above 0.
        Counted(const Counted& o) : copies(o.copies + 1) {}
        int copies = 0;
    };
    Event<Counted> ev;
    std::vector<int> seen;
    ev.AddListener([&](const Counted& c) { seen.push_back(c.copies); });
    ev.AddListener([&](const Counted& c) { seen.push_back(c.copies); });
    Counted value;
    ev.Invoke(value);
    EXPECT_EQ(seen, (std::vector<int>{0, 0}));
}

}  // namespace
