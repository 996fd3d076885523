/*
 * Checks how a permission request gets its answer: at once from a stored policy, or later through
 * a dialog that stays pending until Answer is called. Tests store a policy, send requests with
 * callbacks that append to one list of strings, and compare that list with the expected answers.
 * Answers given in a dialog are remembered in static state, which the shared fixture resets around
 * each test.
 */
#include "engine/location/permission.h"

#include "engine_location/location_fixture.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using engine::Permission;
using engine::PermissionAnswer;

const std::string kFine(Permission::FineLocation);

class PermissionTest : public testsupport::LocationTest {
protected:
    // Records each callback as "granted", "denied" or "never" with the name it was given.
    engine::PermissionCallbacks Recording() {
        // Builds one callback per word. The inner lambda keeps the bare pointer, which stays valid
        // because the words are string literals, and it captures the fixture, so it must not be
        // called after the test has ended.
        auto record = [this](const char* what) {
            return [this, what](const std::string& name) { answers_.push_back(std::string(what) + ":" + name); };
        };
        // The order is fixed by position: granted, denied, denied for good.
        return {record("granted"), record("denied"), record("never")};
    }
    // The key is the prefix plus the full name:
    // "permission.android.permission.ACCESS_FINE_LOCATION".
    void SetPolicy(const std::string& value) { engine::Prefs::SetString("permission." + kFine, value); }

    std::vector<std::string> answers_;
};

TEST_F(PermissionTest, TheNameIsTheAndroidFineLocationPermission) {
    EXPECT_EQ(kFine, "android.permission.ACCESS_FINE_LOCATION");
}

TEST_F(PermissionTest, WithoutADialogTheSettingDecides) {
    struct Case {
        const char* setting;  // nullptr: no setting
        bool held;
        const char* answer;
    };
    // The row without a setting has to stay first, as later rows store one and nothing removes it
    // within the loop. Permission is not reset between rows either, so the changed setting alone
    // must turn held from true to false.
    const Case cases[] = {
        {nullptr, true, "granted"},
        {"granted", true, "granted"},
        {"denied", false, "denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(none)");
        if (c.setting) SetPolicy(c.setting);
        answers_.clear();
        EXPECT_EQ(Permission::HasUserAuthorizedPermission(kFine), c.held);
        Permission::RequestUserPermission(kFine, Recording());
        // No frame is stepped: the answer has arrived by the time the request call returns.
        EXPECT_EQ(answers_, std::vector<std::string>{std::string(c.answer) + ":" + kFine});
        EXPECT_TRUE(Permission::PendingRequests().empty());
    }
}

TEST_F(PermissionTest, AskOpensADialogThatWaitsForTheAnswer) {
    // A null nextAnswerWithoutDialog means the second request opens a dialog again and so has no
    // answer yet.
    struct Case {
        PermissionAnswer answer;
        const char* called;
        bool heldAfter;
        bool nextRequestShowsADialog;
        const char* nextAnswerWithoutDialog;
    };
    // After Denied, the second request asks again: shown grows to 2, one request is pending and no
    // callback has run. After DeniedAndDontAskAgain, shown stays at 1 and "never" comes back at
    // once.
    const Case cases[] = {
        {PermissionAnswer::Granted, "granted", true, false, "granted"},
        {PermissionAnswer::Denied, "denied", false, true, nullptr},
        {PermissionAnswer::DeniedAndDontAskAgain, "never", false, false, "never"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.called);
        // Clears the answer remembered from the previous row, and the dialog that the Denied row
        // leaves open.
        Permission::Reset();
        SetPolicy("ask");
        answers_.clear();
        std::vector<std::string> shown;
        const auto token = Permission::RequestShown().AddListener([&](const std::string& name) { shown.push_back(name); });

        EXPECT_FALSE(Permission::HasUserAuthorizedPermission(kFine));
        Permission::RequestUserPermission(kFine, Recording());
        EXPECT_TRUE(answers_.empty()) << "nothing is called before the user answers";
        EXPECT_EQ(shown, std::vector<std::string>{kFine});
        EXPECT_EQ(Permission::PendingRequests(), std::vector<std::string>{kFine});
        clock_.StepFrames(3);
        EXPECT_TRUE(answers_.empty());

        EXPECT_TRUE(Permission::Answer(kFine, c.answer));
        EXPECT_EQ(answers_, std::vector<std::string>{std::string(c.called) + ":" + kFine});
        EXPECT_TRUE(Permission::PendingRequests().empty());
        // The policy is still "ask", so a true here comes from the remembered answer.
        EXPECT_EQ(Permission::HasUserAuthorizedPermission(kFine), c.heldAfter);

        answers_.clear();
        Permission::RequestUserPermission(kFine, Recording());
        EXPECT_EQ(Permission::PendingRequests().size(), c.nextRequestShowsADialog ? 1u : 0u);
        EXPECT_EQ(shown.size(), c.nextRequestShowsADialog ? 2u : 1u);
        if (c.nextAnswerWithoutDialog)
            EXPECT_EQ(answers_, std::vector<std::string>{std::string(c.nextAnswerWithoutDialog) + ":" + kFine});
        else
            EXPECT_TRUE(answers_.empty());
        // The listener refers to shown, which dies with this iteration, so it must be removed
        // first.
        Permission::RequestShown().RemoveListener(token);
    }
}

TEST_F(PermissionTest, ASecondRequestWaitsForTheSameDialog) {
    SetPolicy("ask");
    int shown = 0;
    const auto token = Permission::RequestShown().AddListener([&](const std::string&) { ++shown; });
    Permission::RequestUserPermission(kFine, Recording());
    Permission::RequestUserPermission(kFine, Recording());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Permission::PendingRequests().size(), 1u);
    Permission::Answer(kFine, PermissionAnswer::Denied);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(answers_, (std::vector<std::string>{"denied:" + kFine, "denied:" + kFine}));
    Permission::RequestShown().RemoveListener(token);
}

TEST_F(PermissionTest, AnAnswerWithoutADialogDoesNothing) {
    SetPolicy("ask");
    EXPECT_FALSE(Permission::Answer(kFine, PermissionAnswer::Granted));
    EXPECT_FALSE(Permission::HasUserAuthorizedPermission(kFine));
}

TEST_F(PermissionTest, AThrowingCallbackIsLoggedAndTheOthersStillRun) {
    SetPolicy("ask");
    // The throwing callback is registered first, so the recorded "granted" shows that the
    // exception stopped neither the remaining callbacks nor Answer itself. The two empty callbacks
    // are not needed for this answer.
    Permission::RequestUserPermission(kFine, {[](const std::string&) { throw std::runtime_error("boom"); }, {}, {}});
    Permission::RequestUserPermission(kFine, Recording());
    EXPECT_TRUE(Permission::Answer(kFine, PermissionAnswer::Granted));
    EXPECT_EQ(answers_, std::vector<std::string>{"granted:" + kFine});
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "boom"));
}

}  // namespace
