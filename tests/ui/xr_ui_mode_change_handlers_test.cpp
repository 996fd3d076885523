/*
 * Checks the two components that turn canvas mode changes into 2D, 3D and boolean events. One
 * listens to the shared flag's change, the other to a single root, either assigned beforehand or
 * found on its own object. Each test logs the three events as strings, so one comparison covers
 * both which events came and their order. Subscribing follows the enabled state, so most handlers
 * are set up on an inactive object and activated last.
 */
#include "ui/xr_ui_canvas_root.h"
#include "ui/xr_ui_mode_change_global_handler.h"
#include "ui/xr_ui_mode_change_single_handler.h"

#include "support/engine_fixture.h"

#include <string>
#include <vector>

namespace {

using engine::GameObject;
using Halvane::XRUICanvasRoot;
using Halvane::XRUIModeChangeGlobalHandler;
using Halvane::XRUIModeChangeSingleHandler;

// Resets the static flag on both sides of each test, by direct assignment so that no change is
// raised.
class ModeHandlers : public testsupport::EngineTest {
protected:
    ModeHandlers() { XRUICanvasRoot::use3DCanvas = false; }
    ~ModeHandlers() override { XRUICanvasRoot::use3DCanvas = false; }

    // Records the handler's three events, in the order they are raised.
    template <class Handler, class E>
    void Record(Handler* h, E& modeEvent) {
        // The boolean event is passed in separately because its member name differs between the
        // two handler types; the other two names are shared.
        h->Change2DMode.AddListener([this] { log_.push_back("2D"); });
        h->Change3DMode.AddListener([this] { log_.push_back("3D"); });
        modeEvent.AddListener([this](bool v) { log_.push_back(v ? "true" : "false"); });
    }
    std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

TEST_F(ModeHandlers, TheGlobalHandlerReportsChangesWhileEnabledOnly) {
    GameObject* go = GameObject::Create("handler");
    go->SetActive(false);
    auto* handler = go->AddComponent<XRUIModeChangeGlobalHandler>();
    Record(handler, handler->OnGlobalXRCanvasModeChange);

    // Changed while the handler is inactive, so at activation it meets a mode it was never told
    // about.
    XRUICanvasRoot::SetUse3DCanvas(true);
    go->SetActive(true);
    EXPECT_TRUE(log_.empty()) << "the mode in force at enable is not reported";

    XRUICanvasRoot::SetUse3DCanvas(false);
    XRUICanvasRoot::SetUse3DCanvas(true);
    // For each change the event for the mode comes before the boolean one.
    EXPECT_EQ(log_, (Log{"2D", "false", "3D", "true"}));

    handler->SetEnabled(false);
    XRUICanvasRoot::SetUse3DCanvas(false);
    EXPECT_EQ(log_.size(), 4u);
}

TEST_F(ModeHandlers, TheSingleHandlerFollowsTheRootOnItsObjectIncludingItsCatchUp) {
    // Set before the root exists, which leaves the root a switch to make when it is enabled.
    XRUICanvasRoot::SetUse3DCanvas(true);
    GameObject* go = GameObject::Create("panel");
    go->SetActive(false);
    // xrCanvas is left unset, so the handler must find the root beside it, and must be listening
    // before that root catches up.
    auto* handler = go->AddComponent<XRUIModeChangeSingleHandler>();
    auto* root = go->AddComponent<XRUICanvasRoot>();
    Record(handler, handler->OnSingleXRCanvasModeChange);
    go->SetActive(true);
    EXPECT_EQ(handler->xrCanvas, root);
    EXPECT_EQ(log_, (Log{"3D", "true"})) << "the root's catch-up switch at its enable is a switch";

    // Called on the root directly; the handler reacts to the root's own switch, with no change of
    // the shared flag involved.
    root->Switch2DMode();
    EXPECT_EQ(log_, (Log{"3D", "true", "2D", "false"}));
    handler->SetEnabled(false);
    root->Switch3DMode();
    EXPECT_EQ(log_.size(), 4u);
}

TEST_F(ModeHandlers, TheSingleHandlerListensToTheRootItWasGivenAndOutlivesIt) {
    GameObject* panel = GameObject::Create("panel");
    auto* own = panel->AddComponent<XRUICanvasRoot>();
    auto* other = GameObject::Create("other")->AddComponent<XRUICanvasRoot>();
    GameObject* go = GameObject::Create("handler");
    go->SetActive(false);
    auto* handler = go->AddComponent<XRUIModeChangeSingleHandler>();
    // Assigned before activation, so this is the root the handler subscribes to.
    handler->xrCanvas = other;
    Record(handler, handler->OnSingleXRCanvasModeChange);
    go->SetActive(true);

    // A switch of an unrelated root must not reach the handler.
    own->Switch3DMode();
    EXPECT_TRUE(log_.empty());
    other->Switch3DMode();
    EXPECT_EQ(log_, (Log{"3D", "true"}));

    // The root goes first while the handler is still enabled. The unchanged log size afterwards
    // shows that neither step raised an event.
    engine::DestroyImmediate(other->gameObject());
    handler->SetEnabled(false);  // must not reach the destroyed root
    EXPECT_EQ(log_.size(), 2u);
}

TEST_F(ModeHandlers, ASingleHandlerWithoutARootDoesNothing) {
    auto* handler = GameObject::Create("handler")->AddComponent<XRUIModeChangeSingleHandler>();
    Record(handler, handler->OnSingleXRCanvasModeChange);
    // A change of the shared flag must not reach this handler, since it reports for a root and has
    // none.
    XRUICanvasRoot::SetUse3DCanvas(true);
    EXPECT_EQ(handler->xrCanvas, nullptr);
    EXPECT_TRUE(log_.empty());
}

}  // namespace
