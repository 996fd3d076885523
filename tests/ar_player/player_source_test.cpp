/*
 * Follows which camera counts as the user's as an app goes from phone mode to glasses mode. Until
 * a glasses source is loaded, the manager answers with the engine's main camera. Loading makes the
 * session and input rigs from the source's templates, and from then on the answer comes from the
 * running source, even while that source has no camera to give. The rigs exist as soon as loading
 * returns, but their centre camera is known only after a frame has run. The simulated device and
 * the application's statics outlive a single test, so the fixture resets both before and after.
 */
#include "ar/nreal_player_source.h"
#include "ar/xr_player_source_manager.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/input.h"
#include "glasses/rig_template.h"
#include "glasses/session.h"
#include "glasses/simulated_device.h"
#include "shell/application_entry.h"
#include "support/engine_fixture.h"

namespace {

using engine::GameObject;
using Halvane::NrealPlayerSource;
using Halvane::XRPlayerSourceManager;
using Halvane::XRPlayerSourceType;

// The start scene's part of the layout: "Managers/XRPlayerSourceManager/NrealPlayerSource".
class PlayerSources : public testsupport::EngineTest {
protected:
    PlayerSources() {
        glasses::SimulatedDevice::Instance().Reset();
        Halvane::ApplicationEntry::ResetStatics();
        // Needs a scene that is already loaded, since front() on an empty list is undefined. The
        // base fixture has to have provided one by now.
        start_ = engine::SceneManager::LoadedScenes().front();
    }
    // Some tests disconnect the device or register a manager; resetting again keeps that from the
    // next test.
    ~PlayerSources() override {
        Halvane::ApplicationEntry::ResetStatics();
        glasses::SimulatedDevice::Instance().Reset();
    }

    // Builds the manager with the source as its child, or without one to test that failure.
    // Without a source, source_ stays null.
    XRPlayerSourceManager* MakeManager(bool withSource = true) {
        auto* managerObject = GameObject::Create("XRPlayerSourceManager", start_);
        if (withSource) {
            auto* sourceObject = GameObject::Create("NrealPlayerSource", start_);
            sourceObject->transform()->SetParent(managerObject->transform());
            source_ = sourceObject->AddComponent<NrealPlayerSource>();
            source_->playerSourceTemplate = glasses::SessionRigTemplate();
            source_->nrealInputTemplate = glasses::InputRigTemplate();
        }
        // The manager component is added last, when the source is already a child and its
        // templates are set, so the manager can find it from the moment it is created.
        return managerObject->AddComponent<XRPlayerSourceManager>();
    }

    // The main menu's scene with its camera, loaded beside the start scene.
    engine::Camera* LoadMenuWithCamera() {
        // The builder runs when the scene is loaded, not here, so menuCamera_ stays null until the
        // load below has progressed.
        engine::SceneManager::Register("Test/Menu", [this](engine::Scene&) {
            menuCamera_ = GameObject::Create("SceneMainCamera")->AddComponent<engine::Camera>();
            menuCamera_->isMain = true;
        });
        auto op = engine::SceneManager::LoadSceneAsync("Test/Menu");
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns a pointer.
        EXPECT_TRUE(clock_.StepUntil([&] { return op->isDone(); }, 20));
        return menuCamera_;
    }

    // Looks the camera up through the session in the scene rather than through the manager, which
    // gives the tests an independent value to compare with. Null when no session exists.
    engine::Camera* GlassesCentreCamera() {
        auto* session = engine::FindObjectOfType<glasses::Session>();
        return session ? session->cameraRig()->centerCamera() : nullptr;
    }

    engine::Scene* start_ = nullptr;
    NrealPlayerSource* source_ = nullptr;
    engine::Camera* menuCamera_ = nullptr;
};

TEST_F(PlayerSources, InPhoneModeTheEngineMainCameraIsTheUsers) {
    XRPlayerSourceManager* manager = MakeManager();
    EXPECT_EQ(XRPlayerSourceManager::Instance(), manager);
    EXPECT_EQ(manager->NrealPlayerSource(), source_) << "found among the manager's children";
    EXPECT_EQ(XRPlayerSourceManager::MainCamera(), nullptr) << "no camera at all yet";
    EXPECT_EQ(XRPlayerSourceManager::MainCameraTransform(), nullptr);

    engine::Camera* phone = LoadMenuWithCamera();
    EXPECT_EQ(manager->RunningSource(), nullptr);
    EXPECT_EQ(manager->CurrentSourceType(), XRPlayerSourceType::Non);
    EXPECT_FALSE(XRPlayerSourceManager::HasSource());
    EXPECT_EQ(XRPlayerSourceManager::MainCamera(), phone);
    EXPECT_EQ(XRPlayerSourceManager::MainCameraTransform(), phone->transform());
    EXPECT_EQ(engine::FindObjectOfType<glasses::Session>(), nullptr) << "no rig is made in phone mode";
}

TEST_F(PlayerSources, EnteringGlassesModeSwitchesTheUsersCameraToTheGlassesCentreCamera) {
    XRPlayerSourceManager* manager = MakeManager();
    engine::Camera* phone = LoadMenuWithCamera();
    ASSERT_EQ(XRPlayerSourceManager::MainCameraTransform(), phone->transform());

    manager->LoadNrealPlayerSource();
    phone->gameObject()->SetActive(false);  // the glasses entry turns the menu's camera off
    EXPECT_EQ(manager->RunningSource(), source_);
    EXPECT_EQ(manager->CurrentSourceType(), XRPlayerSourceType::Nreal);
    EXPECT_TRUE(XRPlayerSourceManager::HasSource());
    // Loading has already switched the answer to the source, so there is one frame in which the
    // user has no camera at all, rather than the phone's.
    EXPECT_EQ(XRPlayerSourceManager::MainCameraTransform(), nullptr) << "the glasses session has not run yet";
    EXPECT_EQ(XRPlayerSourceManager::MainCamera(), nullptr);

    // This frame lets the new session run and make its centre camera available.
    clock_.Step();
    engine::Camera* centre = GlassesCentreCamera();
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(XRPlayerSourceManager::MainCameraTransform(), centre->transform());
    EXPECT_EQ(XRPlayerSourceManager::MainCamera(), centre);
    EXPECT_EQ(source_->CenterCamera().Value(), centre->transform());
    EXPECT_EQ(engine::Camera::main(), centre) << "with the menu's camera off the engine agrees";

    // Both cameras are active again from here, so the engine's own choice of main camera could
    // differ from the manager's.
    phone->gameObject()->SetActive(true);
    EXPECT_EQ(XRPlayerSourceManager::MainCamera(), centre) << "the running source answers, not the engine";
}

TEST_F(PlayerSources, LoadingTheGlassesSourceTwiceMakesOneInstanceOfEachRig) {
    XRPlayerSourceManager* manager = MakeManager();
    manager->LoadNrealPlayerSource();
    GameObject* instance = source_->SourceInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(source_->IsRunning());
    EXPECT_EQ(source_->NrealSession(), instance->GetComponent<glasses::Session>());
    ASSERT_NE(source_->NrInput(), nullptr);

    // Loading is repeated both before and after a frame, because the source must recognise that it
    // is running in either state. The same instance and a count of one for each rig show that
    // nothing was made again.
    manager->LoadNrealPlayerSource();
    clock_.Step();
    manager->LoadNrealPlayerSource();
    EXPECT_EQ(source_->SourceInstance(), instance);
    EXPECT_EQ(engine::FindObjectsOfType<glasses::Session>().size(), 1u);
    EXPECT_EQ(engine::FindObjectsOfType<glasses::Input>().size(), 1u);
    EXPECT_EQ(source_->CreateSourceInstance(), nullptr) << "a running source makes nothing and answers nothing";
}

TEST_F(PlayerSources, TheRigsLiveInTheManagersSceneAndOutliveTheMenu) {
    XRPlayerSourceManager* manager = MakeManager();
    LoadMenuWithCamera();
    // The check below means something only while the menu is the active scene: the rigs must land
    // in the manager's scene although another one is active.
    ASSERT_EQ(engine::SceneManager::activeScene()->path(), "Test/Menu");
    manager->LoadNrealPlayerSource();
    EXPECT_EQ(source_->SourceInstance()->scene(), start_);
    EXPECT_EQ(source_->NrInput()->gameObject()->scene(), start_);

    // Had the rigs been made in the menu's scene, they would go away with it here and the user
    // would lose the camera.
    auto op = engine::SceneManager::UnloadSceneAsync("Test/Menu");
    ASSERT_TRUE(clock_.StepUntil([&] { return op->isDone(); }, 20));
    clock_.Step();
    ASSERT_NE(source_->SourceInstance(), nullptr);
    ASSERT_NE(source_->NrInput(), nullptr);
    EXPECT_EQ(XRPlayerSourceManager::MainCamera(), GlassesCentreCamera());
}

TEST_F(PlayerSources, WithTheGlassesAbsentTheCameraCacheStaysEmptyUntilTheyAnswer) {
    // Disconnected before loading, so no centre camera can have been cached when the first checks
    // run.
    glasses::SimulatedDevice::Instance().SetConnected(false);
    XRPlayerSourceManager* manager = MakeManager();
    LoadMenuWithCamera();
    manager->LoadNrealPlayerSource();
    clock_.StepFrames(3);
    EXPECT_EQ(XRPlayerSourceManager::MainCameraTransform(), nullptr) << "no fallback to the phone camera";
    EXPECT_EQ(XRPlayerSourceManager::MainCamera(), nullptr);
    // The result holds either the camera's transform or an error text, so a caller can tell why
    // there is no viewpoint.
    auto why = source_->CenterCamera();
    EXPECT_FALSE(why);
    EXPECT_NE(why.GetError().find("the glasses are not connected"), std::string::npos) << why.GetError();

    // Reconnecting is enough: the next frame fills the cache without loading the source again.
    glasses::SimulatedDevice::Instance().SetConnected(true);
    clock_.Step();
    EXPECT_EQ(XRPlayerSourceManager::MainCamera(), GlassesCentreCamera());

    // From here the two accessors differ. The transform follows the present state of the glasses
    // and becomes null, while the camera comes from the cache filled while they were connected.
    glasses::SimulatedDevice::Instance().SetConnected(false);
    clock_.Step();
    EXPECT_EQ(XRPlayerSourceManager::MainCameraTransform(), nullptr);
    EXPECT_EQ(XRPlayerSourceManager::MainCamera(), GlassesCentreCamera()) << "a filled cache keeps its camera";
}

TEST_F(PlayerSources, AManagerWithoutAGlassesSourceLogsAndStaysInPhoneMode) {
    XRPlayerSourceManager* manager = MakeManager(false);
    engine::ScopedCapture cap;
    manager->LoadNrealPlayerSource();
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error,
                              "XRPlayerSourceManager.LoadNrealPlayerSource error: no NrealPlayerSource under "
                              "XRPlayerSourceManager"));
    EXPECT_EQ(manager->RunningSource(), nullptr);
    EXPECT_FALSE(XRPlayerSourceManager::HasSource());
}

TEST_F(PlayerSources, AnUnsetTemplateMakesNothingAndLeavesTheSourceStopped) {
    XRPlayerSourceManager* manager = MakeManager();
    // Cleared after MakeManager, which sets both templates.
    source_->playerSourceTemplate = nullptr;
    engine::ScopedCapture cap;
    manager->LoadNrealPlayerSource();
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error,
                              "XRPlayerSource.CreateSourceInstance error: playerSourceTemplate is not set on "
                              "NrealPlayerSource"));
    EXPECT_FALSE(source_->IsRunning());
    EXPECT_FALSE(XRPlayerSourceManager::HasSource());
    // The input template is still set, yet no input rig appears: a source that fails to make its
    // main instance does not go on to the input.
    EXPECT_EQ(engine::FindObjectOfType<glasses::Input>(), nullptr);
}

TEST_F(PlayerSources, AnUnsetInputTemplateIsLoggedAndTheViewpointNeverAnswers) {
    XRPlayerSourceManager* manager = MakeManager();
    // Unlike an unset playerSourceTemplate, this does not stop the source. It counts as running
    // without an input rig, and so MainCamera answers null even with the glasses connected and a
    // frame run.
    source_->nrealInputTemplate = nullptr;
    engine::ScopedCapture cap;
    manager->LoadNrealPlayerSource();
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error,
                              "NrealPlayerSource.OnSourceInit error: nrealInputTemplate is not set on NrealPlayerSource"));
    EXPECT_TRUE(source_->IsRunning());
    EXPECT_EQ(source_->NrInput(), nullptr);
    clock_.Step();
    EXPECT_EQ(XRPlayerSourceManager::MainCamera(), nullptr);
}

TEST_F(PlayerSources, TheEntryRegistersTheManagerAndItsShortcutFindsIt) {
    XRPlayerSourceManager* manager = MakeManager();
    // The manager exists already, but the entry's shortcut answers null until an entry component
    // has been created and has run a frame.
    EXPECT_EQ(Halvane::ApplicationEntry::XRPlayerSource(), nullptr);
    GameObject::Create("entry", start_)->AddComponent<Halvane::ApplicationEntry>();
    clock_.Step();
    EXPECT_EQ(Halvane::ApplicationEntry::XRPlayerSource(), manager);
}

TEST_F(PlayerSources, TheInstanceIsForgottenWithTheManager) {
    XRPlayerSourceManager* manager = MakeManager();
    manager->LoadNrealPlayerSource();
    // The source is a child of this object and goes with it; the step lets the destruction take
    // effect before the statics are checked.
    engine::Destroy(manager->gameObject());
    clock_.Step();
    EXPECT_EQ(XRPlayerSourceManager::Instance(), nullptr);
    EXPECT_FALSE(XRPlayerSourceManager::HasSource());
}

}  // namespace
