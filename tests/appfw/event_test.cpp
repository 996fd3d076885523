/*
 * Checks how an event component keeps its subscriptions and hands events to them, either a frame
 * later through Fire or within the call through FireNow. A listener records the uri of the success
 * events it gets, so the tests judge delivery by that record. A subscription is identified by
 * event id, object and method together, and delivery carries on when a handler throws or removes
 * another one.
 */
#include "appfw/event.h"

#include "engine/log.h"
#include "support/engine_fixture.h"

namespace {

struct Listener {
    std::vector<std::string> seen;
    void OnSuccess(const appfw::GameEventArgs& e) {
        // The cast is unchecked, so this handler must be subscribed only under the success event's
        // id.
        seen.push_back(static_cast<const appfw::WebRequestSuccessEventArgs&>(e).webRequestUri);
    }
};

class Events : public testsupport::EngineTest {
protected:
    Events() { events_ = engine::GameObject::Create("ev")->AddComponent<appfw::EventComponent>(); }
    std::shared_ptr<appfw::WebRequestSuccessEventArgs> Success(std::string uri) {
        auto e = std::make_shared<appfw::WebRequestSuccessEventArgs>();
        e->webRequestUri = std::move(uri);
        return e;
    }
    appfw::EventComponent* events_;
};

TEST_F(Events, FiredEventsAreDeliveredInTheNextFrameToMatchingSubscribers) {
    Listener a;
    events_->Subscribe(appfw::WebRequestSuccessEventArgs::EventId, &a, &Listener::OnSuccess);
    events_->Fire(Success("one"));
    // Fire has only queued the event at this point; the next clock step delivers it.
    EXPECT_TRUE(a.seen.empty());
    clock_.Step();
    EXPECT_EQ(a.seen, (std::vector<std::string>{"one"}));
    auto failure = std::make_shared<appfw::WebRequestFailureEventArgs>();
    events_->Fire(failure);
    clock_.Step();
    EXPECT_EQ(a.seen.size(), 1u) << "a failure event does not reach a success subscriber";
}

TEST_F(Events, UnsubscribeFindsTheSameObjectAndMethod) {
    Listener a, b;
    const int id = appfw::WebRequestSuccessEventArgs::EventId;
    events_->Subscribe(id, &a, &Listener::OnSuccess);
    events_->Subscribe(id, &b, &Listener::OnSuccess);
    events_->Unsubscribe(id, &a, &Listener::OnSuccess);
    // FireNow delivers before it returns, so no clock step is needed here.
    events_->FireNow(*Success("x"));
    EXPECT_TRUE(a.seen.empty());
    EXPECT_EQ(b.seen.size(), 1u);
    EXPECT_EQ(events_->Count(id), 1u);
}

TEST_F(Events, AHandlerThatThrowsIsLoggedAndTheOthersStillRun) {
    Listener b;
    const int id = appfw::WebRequestSuccessEventArgs::EventId;
    // A lambda belongs to no object, so the address of this local serves as the subscriber key.
    int owner = 0;
    events_->Subscribe(id, &owner, [](const appfw::GameEventArgs&) { throw std::runtime_error("bad handler"); });
    events_->Subscribe(id, &b, &Listener::OnSuccess);
    engine::ScopedCapture cap;
    events_->FireNow(*Success("x"));
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "bad handler"));
    EXPECT_EQ(b.seen.size(), 1u);
}

TEST_F(Events, AHandlerUnsubscribedDuringDeliveryIsSkipped) {
    Listener b;
    const int id = appfw::WebRequestSuccessEventArgs::EventId;
    int owner = 0;
    // This handler is subscribed first and therefore runs before b's; in the other order b would
    // already have recorded the event.
    events_->Subscribe(id, &owner, [&](const appfw::GameEventArgs&) { events_->Unsubscribe(id, &b, &Listener::OnSuccess); });
    events_->Subscribe(id, &b, &Listener::OnSuccess);
    events_->FireNow(*Success("x"));
    EXPECT_TRUE(b.seen.empty());
}

}  // namespace
