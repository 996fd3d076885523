/*
 * Builds rigs from the two ready-made templates and from templates made in the tests, and checks
 * their names, components, child cameras, the order of the hooks and the scene they go to. Nothing
 * steps a clock here: what a test expects has to be there as soon as Instantiate returns. Probe
 * writes to a static log that outlives an instance, so the test that reads it clears it first.
 */
#include "glasses/rig_template.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/input.h"
#include "glasses/session.h"
#include "glasses_fixture.h"

#include <string>
#include <vector>

namespace {

using engine::GameObject;

class RigTemplateTest : public testsupport::GlassesTest {};

TEST_F(RigTemplateTest, TheSessionRigHasItsSessionCameraRigAndThreeCameras) {
    GameObject* rig = glasses::SessionRigTemplate().Instantiate();
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->name(), "SessionRig");
    auto* session = rig->GetComponent<glasses::Session>();
    ASSERT_NE(session, nullptr);

    engine::Transform* cameraRig = rig->transform()->Find("CameraRig");
    ASSERT_NE(cameraRig, nullptr);
    auto* tracker = cameraRig->gameObject()->GetComponent<glasses::HeadPoseTracker>();
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(session->cameraRig(), tracker);

    struct Eye {
        const char* name;
        engine::Camera* camera;
        float x;
        bool isMain;
    };
    // Half the separation on each side keeps the two eye cameras a whole default separation apart,
    // the left one at negative x.
    const float half = glasses::kDefaultEyeSeparation / 2;
    for (const Eye& e : std::vector<Eye>{{"CenterCamera", tracker->centerCamera(), 0, true},
                                         {"LeftCamera", tracker->leftCamera(), -half, false},
                                         {"RightCamera", tracker->rightCamera(), half, false}}) {
        SCOPED_TRACE(e.name);
        engine::Transform* t = cameraRig->Find(e.name);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(e.camera, nullptr);
        // The tracker's pointer and the child found by name have to be the same camera.
        EXPECT_EQ(e.camera->transform(), t);
        EXPECT_EQ(e.camera->isMain, e.isMain);
        EXPECT_EQ(t->localPosition(), engine::Vector3(e.x, 0, 0));
    }
}

TEST_F(RigTemplateTest, TheInputRigHasItsInput) {
    GameObject* rig = glasses::InputRigTemplate().Instantiate();
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->name(), "InputRig");
    EXPECT_NE(rig->GetComponent<glasses::Input>(), nullptr);
}

// Records the hooks it sees and whether its sibling below was already there.
struct Probe : engine::Component {
    // Static because the template makes the probes itself; both instances write to one sequence.
    static inline std::vector<std::string> log;
    void OnCreate() override {
        log.push_back("create " + gameObject()->name() +
                      (gameObject()->transform()->childCount() ? " with children" : " alone"));
    }
    void OnEnable() override { log.push_back("enable " + gameObject()->name()); }
};

TEST_F(RigTemplateTest, AnInstanceIsCompleteBeforeItsHooksRunAndGoesToTheGivenScene) {
    Probe::log.clear();
    glasses::RigTemplate t("Probe", [](GameObject& root) {
        // Compared with the size at entry and not with zero: when the second instance is built,
        // the log already holds four entries.
        const size_t before = Probe::log.size();
        root.AddComponent<Probe>();
        glasses::AddChild(root, "Child").AddComponent<Probe>();
        EXPECT_EQ(Probe::log.size(), before) << "no hook runs while building";
    });
    engine::Scene* start = engine::SceneManager::LoadedScenes().front();
    GameObject* a = t.Instantiate(start);
    GameObject* b = t(start);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b) << "every call makes a new instance";
    EXPECT_EQ(a->scene(), start);
    EXPECT_TRUE(a->activeSelf());
    // Parent before child, and each create directly followed by its enable. The call operator has
    // to behave like Instantiate, hence the same four entries twice.
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"create Probe with children", "enable Probe", "create Child alone",
                                                    "enable Child", "create Probe with children", "enable Probe",
                                                    "create Child alone", "enable Child"}));
}

TEST_F(RigTemplateTest, AnEmptyTemplateMakesNothing) {
    glasses::RigTemplate empty;
    EXPECT_TRUE(empty.empty());
    // A null result alone would not show that nothing was made and left behind.
    const size_t before = engine_.liveObjectCount();
    EXPECT_EQ(empty.Instantiate(), nullptr);
    EXPECT_EQ(engine_.liveObjectCount(), before);
}

}  // namespace
