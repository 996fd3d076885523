/*
 * Checks which camera answers as the main one: the earliest enabled among those that are marked
 * main and active. The answer is worked out when asked, so changing a mark, disabling a camera or
 * deactivating its object shows at the next call.
 */
#include "engine/camera.h"

#include "support/engine_fixture.h"

namespace {

using engine::Camera;
using engine::GameObject;

class CameraMain : public testsupport::EngineTest {
protected:
    Camera* Make(const char* name, bool isMain) {
        auto* c = GameObject::Create(name)->AddComponent<Camera>();
        // Set after AddComponent, so the camera is already enabled before it is marked.
        c->isMain = isMain;
        return c;
    }
};

TEST_F(CameraMain, IsNullWithoutACameraMarkedMain) {
    EXPECT_EQ(Camera::main(), nullptr);
    Make("plain", false);
    EXPECT_EQ(Camera::main(), nullptr) << "a camera not marked main never answers";
}

TEST_F(CameraMain, SkipsInactiveAndDisabledCamerasAndHandsTheRoleOn) {
    Camera* first = Make("first", true);
    Camera* second = Make("second", true);
    EXPECT_EQ(Camera::main(), first);

    first->gameObject()->SetActive(false);
    EXPECT_EQ(Camera::main(), second) << "an inactive object's camera is skipped";
    first->gameObject()->SetActive(true);
    // Reactivating puts the first camera at the end of the order, so it does not take the role
    // back.
    EXPECT_EQ(Camera::main(), second) << "the order is the order of enabling";

    second->SetEnabled(false);
    EXPECT_EQ(Camera::main(), first) << "a disabled camera is skipped";
    first->SetEnabled(false);
    EXPECT_EQ(Camera::main(), nullptr);
}

TEST_F(CameraMain, ACameraUnderAnInactiveParentIsSkipped) {
    auto* parent = GameObject::Create("parent");
    auto* child = GameObject::Create("child");
    child->transform()->SetParent(parent->transform());
    auto* cam = child->AddComponent<Camera>();
    cam->isMain = true;
    // The child's own active flag is untouched; the parent's state alone takes its camera out.
    parent->SetActive(false);
    EXPECT_EQ(Camera::main(), nullptr);
    parent->SetActive(true);
    EXPECT_EQ(Camera::main(), cam);
}

TEST_F(CameraMain, ADestroyedCameraNoLongerAnswers) {
    Camera* cam = Make("doomed", true);
    Camera* other = Make("other", true);
    engine::Destroy(cam->gameObject());
    // The destroyed object is given a frame to go before the camera is asked for.
    clock_.Step();
    EXPECT_EQ(Camera::main(), other);
}

TEST_F(CameraMain, TheMarkIsReadAtEachCall) {
    Camera* a = Make("a", false);
    Camera* b = Make("b", true);
    EXPECT_EQ(Camera::main(), b);
    a->isMain = true;
    // a was enabled before b and kept that place while unmarked, so marking it is enough to win.
    EXPECT_EQ(Camera::main(), a);
}

}  // namespace
