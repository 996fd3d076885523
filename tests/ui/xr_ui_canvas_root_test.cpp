/*
 * Checks how a canvas root switches between a screen overlay and a world-space panel that follows
 * the main camera. The tests assemble a root, flip the shared flag with SetUse3DCanvas, then read
 * the canvas, the root's pose and the recorded events. The flag and its change event are static
 * and outlast a single test, so the fixture resets the one and unsubscribes from the other. Roots
 * are put together on an inactive object and activated last, because the canvas lookup and the
 * catch-up with the flag show their results at activation. Following is driven by stepping the
 * test clock.
 */
#include "ui/xr_ui_canvas_root.h"

#include "engine/camera.h"
#include "engine/screen.h"
#include "engine/ui_canvas.h"
#include "support/engine_fixture.h"

#include <glm/gtc/quaternion.hpp>

#include <vector>

namespace {

using engine::GameObject;
using engine::Vector3;
using Halvane::XRUICanvasRoot;
namespace ui = engine::ui;

// Compares component by component with an inclusive tolerance, so eps bounds each axis and not the
// distance. A NaN component fails the comparison.
testing::AssertionResult Near(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    if (glm::all(glm::lessThanEqual(glm::abs(a - b), Vector3(eps)))) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not within " << eps
                                       << " of (" << b.x << ", " << b.y << ", " << b.z << ")";
}

// The angle between two rotations, degrees.
float AngleBetween(const engine::Quaternion& a, const engine::Quaternion& b) {
    // The absolute value is needed because q and -q are the same rotation. The clamp keeps a dot
    // product rounded slightly above 1 from turning acos into NaN. Example: a dot of 0.7071 gives
    // acos 45 degrees, doubled to 90.
    const float d = std::min(1.f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))));
    return glm::degrees(2.f * std::acos(d));
}

// Gives each test a known flag and screen size, and collects both kinds of mode event in order.
class CanvasRoots : public testsupport::EngineTest {
protected:
    CanvasRoots() {
        // Written straight to the field, so this reset raises no event.
        XRUICanvasRoot::use3DCanvas = false;
        engine::Screen::SetResolution(1920, 1080);
        // Registered under this fixture as owner, which lets the destructor remove it without
        // keeping a handle.
        XRUICanvasRoot::OnCanvasModeChange().AddListener(this, [this](bool v) { global_.push_back(v); });
    }
    ~CanvasRoots() override {
        // The event is static and would otherwise keep a lambda that writes into a destroyed
        // fixture.
        XRUICanvasRoot::OnCanvasModeChange().RemoveListenersOf(this);
        XRUICanvasRoot::use3DCanvas = false;
        engine::Screen::SetResolution(1920, 1080);
    }

    // A root with a "Canvas" child carrying a canvas and its scaler (when withCanvas).
    XRUICanvasRoot* MakeRoot(bool withCanvas = true, bool active = true) {
        GameObject* go = GameObject::Create("root");
        // Kept inactive while children and listeners are added, so the root meets a complete
        // hierarchy when it wakes.
        go->SetActive(false);
        if (withCanvas) {
            canvasObject_ = GameObject::Create("Canvas");
            canvasObject_->transform()->SetParent(go->transform());
            canvas_ = canvasObject_->AddComponent<ui::Canvas>();
            canvasObject_->AddComponent<ui::CanvasScaler>();
        }
        auto* root = go->AddComponent<XRUICanvasRoot>();
        // Attached before activation, so a catch-up switch made while the root is being enabled is
        // recorded too.
        root->OnSingleXRCanvasModeChange().AddListener(this, [this](bool v) { single_.push_back(v); });
        go->SetActive(active);
        return root;
    }

    // A main camera at (1, 2, 3), heading 90 degrees, looking down 30 degrees, rolled 10.
    engine::Camera* MakeCamera() {
        auto* camera = GameObject::Create("MainCamera")->AddComponent<engine::Camera>();
        camera->isMain = true;
        camera->transform()->SetPosition({1, 2, 3});
        // The angles are pitch, heading and roll in x, y, z order. All three are non-zero so that
        // a test can tell which of them the root took over.
        camera->transform()->SetEulerAngles({30, 90, 10});
        return camera;
    }

    // global_ logs the static event and single_ the event of the root itself. Roots from several
    // MakeRoot calls would share single_.
    std::vector<bool> global_, single_;
    // Both pointers refer to the latest canvas MakeRoot built and stay null when it was asked for
    // none.
    GameObject* canvasObject_ = nullptr;
    ui::Canvas* canvas_ = nullptr;
};

TEST_F(CanvasRoots, SettingTheFlagToItsCurrentValueRaisesAndSwitchesNothing) {
    XRUICanvasRoot* root = MakeRoot();
    XRUICanvasRoot::SetUse3DCanvas(false);
    EXPECT_TRUE(global_.empty());
    EXPECT_TRUE(single_.empty());
    XRUICanvasRoot::SetUse3DCanvas(true);
    // The repeated value must add nothing, so each log still holds a single entry afterwards.
    XRUICanvasRoot::SetUse3DCanvas(true);
    EXPECT_EQ(global_, std::vector<bool>{true});
    EXPECT_EQ(single_, std::vector<bool>{true});
    EXPECT_TRUE(XRUICanvasRoot::Use3DCanvas());
    EXPECT_TRUE(root->canvas3DMode);
    XRUICanvasRoot::SetUse3DCanvas(false);
    EXPECT_EQ(global_, (std::vector<bool>{true, false}));
    EXPECT_EQ(single_, (std::vector<bool>{true, false}));
}

// Activation picks the child by its scaler, in sibling order, and looks no deeper than direct
// children.
TEST_F(CanvasRoots, CreationTakesTheFirstDirectChildWithAScaler) {
    GameObject* go = GameObject::Create("root");
    go->SetActive(false);
    auto child = [&](const char* name, engine::Transform* parent) {
        GameObject* c = GameObject::Create(name);
        c->transform()->SetParent(parent);
        return c;
    };
    // Comes first and has a canvas but no scaler of its own, so a search by canvas would wrongly
    // settle here.
    GameObject* plain = child("plain", go->transform());
    plain->AddComponent<ui::Canvas>();
    child("deep", plain->transform())->AddComponent<ui::CanvasScaler>();  // a grandchild: ignored
    GameObject* second = child("second", go->transform());
    auto* secondCanvas = second->AddComponent<ui::Canvas>();
    auto* secondScaler = second->AddComponent<ui::CanvasScaler>();
    // Also qualifies by its scaler, but loses to the earlier sibling.
    child("third", go->transform())->AddComponent<ui::CanvasScaler>();
    auto* root = go->AddComponent<XRUICanvasRoot>();
    go->SetActive(true);
    EXPECT_EQ(root->CanvasObject, second);
    EXPECT_EQ(root->canvas, secondCanvas);
    EXPECT_EQ(root->canvasScaler, secondScaler);
    EXPECT_EQ(root->GetID().size(), 36u) << "the entity's creation hook ran";
}

TEST_F(CanvasRoots, PresetCanvasFieldsAreKept) {
    auto* elsewhere = GameObject::Create("elsewhere")->AddComponent<ui::Canvas>();
    GameObject* go = GameObject::Create("root");
    go->SetActive(false);
    GameObject* c = GameObject::Create("Canvas");
    c->transform()->SetParent(go->transform());
    c->AddComponent<ui::Canvas>();
    c->AddComponent<ui::CanvasScaler>();
    auto* root = go->AddComponent<XRUICanvasRoot>();
    // Assigned before activation. The lookup must respect this value and still fill the two fields
    // left null from the child.
    root->canvas = elsewhere;
    go->SetActive(true);
    EXPECT_EQ(root->CanvasObject, c);
    EXPECT_EQ(root->canvas, elsewhere);
    EXPECT_EQ(root->canvasScaler, c->GetComponent<ui::CanvasScaler>());
}

// A screen size and the uniform local scale the canvas should get on it.
struct ScreenCase {
    int width, height;
    float scale;
};

TEST_F(CanvasRoots, ThreeDModeMakesAWorldPanelOneUnitAheadScaledForTheScreen) {
    // Landscape, portrait and square. The square screen expects the portrait scale, so equal sides
    // do not count as landscape.
    const ScreenCase cases[] = {{1920, 1080, 0.00025f}, {1080, 1920, 0.0005f}, {1000, 1000, 0.0005f}};
    XRUICanvasRoot* root = MakeRoot();
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // Changed while the root is in 2D mode, so the switch that follows has to work with the
        // new size.
        engine::Screen::SetResolution(c.width, c.height);
        XRUICanvasRoot::SetUse3DCanvas(true);
        EXPECT_EQ(canvas_->renderMode, ui::RenderMode::WorldSpace);
        EXPECT_TRUE(Near(canvasObject_->transform()->localPosition(), {0, 0, 1}));
        // The default tolerance of 1e-4 would accept an error of 40 percent on 0.00025, hence the
        // much tighter one.
        EXPECT_TRUE(Near(canvasObject_->transform()->localScale(), Vector3(c.scale), 1e-9f));
        EXPECT_TRUE(root->canvas3DMode);

        // Besides checking the way back, this makes the next pass a real change; setting true
        // twice in a row would switch nothing.
        XRUICanvasRoot::SetUse3DCanvas(false);
        EXPECT_EQ(canvas_->renderMode, ui::RenderMode::ScreenSpaceOverlay);
        EXPECT_TRUE(Near(canvasObject_->transform()->localPosition(), {0, 0, 0}));
        EXPECT_TRUE(Near(canvasObject_->transform()->localScale(), {1, 1, 1}));
        EXPECT_FALSE(root->canvas3DMode);
    }
}

TEST_F(CanvasRoots, ThreeDModePlacesTheRootAtTheCameraUprightAndTwoDModeAtTheOrigin) {
    engine::Camera* camera = MakeCamera();
    XRUICanvasRoot* root = MakeRoot();
    XRUICanvasRoot::SetUse3DCanvas(true);
    EXPECT_TRUE(Near(root->transform()->position(), camera->transform()->position()));
    // A heading of 90 degrees turns the +Z forward axis to +X. Had the pitch of 30 been taken over
    // as well, forward would have a y component.
    const Vector3 forward = root->transform()->forward();
    EXPECT_TRUE(Near(forward, {1, 0, 0})) << "turned to the camera's heading, not its pitch";
    EXPECT_TRUE(Near(root->transform()->up(), {0, 1, 0})) << "upright: no roll";
    // The canvas sits one unit ahead in the root's own space: (1, 2, 3) + (1, 0, 0) = (2, 2, 3).
    EXPECT_TRUE(Near(canvasObject_->transform()->position(), Vector3(1, 2, 3) + forward));

    // The camera has not moved, so the origin here comes from the mode and not from following.
    XRUICanvasRoot::SetUse3DCanvas(false);
    EXPECT_TRUE(Near(root->transform()->position(), {0, 0, 0}));
    EXPECT_NEAR(AngleBetween(root->transform()->rotation(), engine::IdentityRotation()), 0.f, 1e-3f);
}

TEST_F(CanvasRoots, ARootEnabledAfterTheChangeCatchesUpAndRaisesOnlyItsOwnEvent) {
    XRUICanvasRoot* root = MakeRoot(true, /*active=*/false);
    XRUICanvasRoot::SetUse3DCanvas(true);
    EXPECT_TRUE(single_.empty()) << "inactive roots do not listen";
    // Drops the entry from the flag change, so anything logged from here on would come from the
    // activation.
    global_.clear();
    root->gameObject()->SetActive(true);
    EXPECT_TRUE(root->canvas3DMode);
    EXPECT_EQ(canvas_->renderMode, ui::RenderMode::WorldSpace);
    EXPECT_EQ(single_, std::vector<bool>{true});
    EXPECT_TRUE(global_.empty());

    // Disables the component while its object stays active, the other way a root can miss a
    // change.
    root->SetEnabled(false);
    XRUICanvasRoot::SetUse3DCanvas(false);
    EXPECT_TRUE(root->canvas3DMode) << "a disabled root does not follow";
    root->SetEnabled(true);
    EXPECT_FALSE(root->canvas3DMode);
    EXPECT_EQ(single_, (std::vector<bool>{true, false}));
    // The flag is unchanged between these two calls, so enabling finds nothing to catch up with.
    root->SetEnabled(false);
    root->SetEnabled(true);
    EXPECT_EQ(single_.size(), 2u) << "no switch when the modes already agree";
}

TEST_F(CanvasRoots, WithoutACameraThreeDModeSwitchesTheCanvasButLeavesTheRoot) {
    XRUICanvasRoot* root = MakeRoot();
    root->transform()->SetPosition({5, 0, 0});
    XRUICanvasRoot::SetUse3DCanvas(true);
    EXPECT_EQ(canvas_->renderMode, ui::RenderMode::WorldSpace);
    // Runs the per-frame follow without a camera as well, not just the switch.
    clock_.StepFrames(3);
    EXPECT_TRUE(Near(root->transform()->position(), {5, 0, 0}));
    EXPECT_EQ(single_, std::vector<bool>{true});
}

// The missing canvas must not cut the switch short: the root is still placed and its event raised
// in both directions.
TEST_F(CanvasRoots, ARootWithoutACanvasStillMovesAndRaises) {
    engine::Camera* camera = MakeCamera();
    XRUICanvasRoot* root = MakeRoot(/*withCanvas=*/false);
    EXPECT_EQ(root->CanvasObject, nullptr);
    XRUICanvasRoot::SetUse3DCanvas(true);
    EXPECT_TRUE(Near(root->transform()->position(), camera->transform()->position()));
    EXPECT_EQ(single_, std::vector<bool>{true});
    XRUICanvasRoot::SetUse3DCanvas(false);
    EXPECT_EQ(single_, (std::vector<bool>{true, false}));
}

// One setting of the two angle switches. Heading has no entry because it is kept in each case.
struct FollowCase {
    const char* name;
    bool rotateX, rotateZ;
    Vector3 expectedEuler;  // of the root, after the camera turned to (30, 90, 10)
};

TEST_F(CanvasRoots, EachFrameTheRootFollowsTheCameraKeepingOnlyTheChosenAngles) {
    const FollowCase cases[] = {
        {"heading only", false, false, {0, 90, 0}},
        {"with pitch", true, false, {30, 90, 0}},
        {"with roll", false, true, {0, 90, 10}},
        {"all", true, true, {30, 90, 10}},
    };
    engine::Camera* camera = MakeCamera();
    XRUICanvasRoot* root = MakeRoot();
    XRUICanvasRoot::SetUse3DCanvas(true);
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.name);
        root->rotateX = c.rotateX;
        root->rotateZ = c.rotateZ;
        camera->transform()->SetPosition({4, 1, -2});
        camera->transform()->SetEulerAngles({30, 90, 10});
        // Smoothing is not turned on here, so a single frame must bring the root all the way to
        // the camera.
        clock_.Step();
        EXPECT_TRUE(Near(root->transform()->position(), {4, 1, -2}));
        // Compared as rotations, since different Euler triples can describe the same one.
        EXPECT_NEAR(AngleBetween(root->transform()->rotation(), engine::EulerToQuaternion(c.expectedEuler)), 0.f,
                    0.01f);
        // Moves the root away again. Without this, a root that had stopped following could pass
        // the next case with its old pose.
        camera->transform()->SetPosition({0, 0, 0});
        camera->transform()->SetEulerAngles({0, 0, 0});
        clock_.Step();
    }
}

TEST_F(CanvasRoots, FollowingStopsInTwoDModeAndHonoursItsSwitches) {
    engine::Camera* camera = MakeCamera();
    XRUICanvasRoot* root = MakeRoot();
    camera->transform()->SetPosition({7, 0, 0});
    clock_.Step();
    EXPECT_TRUE(Near(root->transform()->position(), {0, 0, 0})) << "2D mode: no following";

    XRUICanvasRoot::SetUse3DCanvas(true);
    // From here position is frozen at (7, 0, 0), where the switch placed it, while rotation goes
    // on following to 45 degrees.
    root->moveFollow = false;
    camera->transform()->SetPosition({9, 0, 0});
    camera->transform()->SetEulerAngles({0, 45, 0});
    clock_.Step();
    EXPECT_TRUE(Near(root->transform()->position(), {7, 0, 0})) << "placed at the switch, then left";
    EXPECT_NEAR(AngleBetween(root->transform()->rotation(), engine::EulerToQuaternion({0, 45, 0})), 0.f, 0.01f);

    root->moveFollow = true;
    // The reverse pairing: position catches up to 9 and the heading stays at 45 although the
    // camera turns to 120.
    root->rotateFollow = false;
    camera->transform()->SetEulerAngles({0, 120, 0});
    clock_.Step();
    EXPECT_TRUE(Near(root->transform()->position(), {9, 0, 0}));
    EXPECT_NEAR(AngleBetween(root->transform()->rotation(), engine::EulerToQuaternion({0, 45, 0})), 0.f, 0.01f);
}

TEST_F(CanvasRoots, SmoothFollowingEasesTowardTheCamera) {
    engine::Camera* camera = MakeCamera();
    // Camera and root start from the same neutral pose, so what is measured later is due to the
    // easing alone.
    camera->transform()->SetPosition({0, 0, 0});
    camera->transform()->SetEulerAngles({0, 0, 0});
    XRUICanvasRoot* root = MakeRoot();
    root->smoothMoveFollow = true;
    root->smoothRotateFollow = true;
    XRUICanvasRoot::SetUse3DCanvas(true);

    camera->transform()->SetPosition({2, 0, 0});
    camera->transform()->SetEulerAngles({0, 80, 0});
    clock_.Step(0.1);
    const float x = root->transform()->position().x;
    // Checked as a range: the root must have started moving but must neither arrive nor overshoot
    // within the first frame.
    EXPECT_GT(x, 0.f);
    EXPECT_LT(x, 2.f);
    EXPECT_GT(root->moveVelocity.x, 0.f) << "the velocity is carried to the next frame";
    // rotateSmooth 5 x 0.1 s: half of the way.
    EXPECT_NEAR(AngleBetween(root->transform()->rotation(), engine::IdentityRotation()), 40.f, 0.05f);

    // Six more simulated seconds, enough for position and heading to settle within the tolerances
    // below.
    for (int i = 0; i < 60; ++i) clock_.Step(0.1);
    EXPECT_TRUE(Near(root->transform()->position(), {2, 0, 0}, 1e-3f));
    EXPECT_NEAR(AngleBetween(root->transform()->rotation(), engine::EulerToQuaternion({0, 80, 0})), 0.f, 0.05f);
}

TEST_F(CanvasRoots, TheMainCameraIsTheEngineMainCameraInPhoneMode) {
    // Must run before MakeCamera, as it covers the case of no main camera.
    EXPECT_EQ(XRUICanvasRoot::MainCamera(), nullptr);
    engine::Camera* camera = MakeCamera();
    // The result is the camera's transform, not the camera component.
    EXPECT_EQ(XRUICanvasRoot::MainCamera(), camera->transform());
}

}  // namespace
