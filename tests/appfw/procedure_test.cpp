/*
 * Drives a three-state procedure machine frame by frame and compares the order of its callbacks
 * with a journal. First changes to Second from its update, and Second changes to Third from inside
 * its own enter, reading a value that First left in the owner's data. The fixture registers the
 * states and picks the entrance while the object is inactive, then activates it, and the entrance
 * is entered on the first clock step.
 */
#include "appfw/procedure.h"

#include "engine/log.h"
#include "support/engine_fixture.h"

#include <string>
#include <vector>

namespace {

// Shared by the whole file because AddProcedure takes only a type, which leaves the states no link
// to the fixture. The fixture's constructor clears it, so one test's entries do not reach the
// next.
std::vector<std::string> journal;

struct Third : appfw::ProcedureBase {
    void OnEnter(appfw::ProcedureOwner&) override { journal.push_back("Third.enter"); }
    void OnLeave(appfw::ProcedureOwner&, bool shutdown) override { journal.push_back(shutdown ? "Third.shutdown" : "Third.leave"); }
};

struct Second : appfw::ProcedureBase {
    void OnEnter(appfw::ProcedureOwner& o) override {
        // A value that is missing or was written as another type would show up in the journal as
        // "Second.enter:?".
        journal.push_back("Second.enter:" + o.GetData<std::string>("Next").value_or("?"));
        // Entering may change state again at once.
        o.ChangeState<Third>();
    }
    void OnLeave(appfw::ProcedureOwner&, bool) override { journal.push_back("Second.leave"); }
};

struct First : appfw::ProcedureBase {
    void OnEnter(appfw::ProcedureOwner& o) override {
        journal.push_back("First.enter");
        o.SetData<std::string>("Next", "second");
    }
    void OnUpdate(appfw::ProcedureOwner& o, float, float) override {
        journal.push_back("First.update");
        o.ChangeState<Second>();
    }
    void OnLeave(appfw::ProcedureOwner&, bool shutdown) override { journal.push_back(shutdown ? "First.shutdown" : "First.leave"); }
};

class Procedures : public testsupport::EngineTest {
protected:
    Procedures() {
        journal.clear();
        auto* go = engine::GameObject::Create("fw");
        go->SetActive(false);
        component_ = go->AddComponent<appfw::ProcedureComponent>();
        component_->AddProcedure<First>();
        component_->AddProcedure<Second>();
        component_->AddProcedure<Third>();
        component_->SetEntrance<First>();
        component_->SetEnteredListener([this](appfw::ProcedureBase& p) { entered_.push_back(p.Name()); });
        go->SetActive(true);
    }
    appfw::ProcedureComponent* component_;
    std::vector<std::string> entered_;
};

TEST_F(Procedures, EntranceIsEnteredInTheFirstFrameAndChangesAreImmediate) {
    EXPECT_EQ(component_->CurrentProcedure(), nullptr) << "nothing runs before the first frame";
    clock_.Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"First.enter"}));
    clock_.Step();
    // One frame covers both changes: First's update leaves First and enters Second, and Second's
    // enter goes straight on to Third.
    EXPECT_EQ(journal, (std::vector<std::string>{"First.enter", "First.update", "First.leave", "Second.enter:second",
                                                 "Second.leave", "Third.enter"}));
    // Second is reported before Third even though it changes state during its own enter.
    EXPECT_EQ(entered_, (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_NE(component_->owner().GetState<Third>(), nullptr);
    EXPECT_EQ(component_->CurrentProcedure(), component_->owner().GetState<Third>());
}

TEST_F(Procedures, OwnerDataIsTypedAndAnUnknownStateIsRefused) {
    // One step enters First and no more; a second step would run its update and move on, and the
    // last check expects First.
    clock_.Step();
    auto& owner = component_->owner();
    owner.SetData<int32_t>("MainUIState", 1);
    EXPECT_TRUE(owner.HasData("MainUIState"));
    EXPECT_EQ(owner.GetData<int32_t>("MainUIState"), 1);
    EXPECT_FALSE(owner.GetData<std::string>("MainUIState")) << "read back only as the written type";
    engine::ScopedCapture cap;
    // This type is never added to the component, so the change is refused with a logged error and
    // the current state stays.
    struct Unregistered : appfw::ProcedureBase {};
    owner.ChangeState<Unregistered>();
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "not registered"));
    EXPECT_EQ(component_->CurrentProcedure(), owner.GetState<First>());
}

TEST_F(Procedures, DestroyingTheComponentLeavesTheCurrentProcedureAsAShutdown) {
    // The first frame enters First and the second runs through to Third, so Third is current when
    // the object is destroyed.
    clock_.StepFrames(2);
    engine::Destroy(component_->gameObject());
    clock_.Step();
    EXPECT_EQ(journal.back(), "Third.shutdown");
}

}  // namespace
