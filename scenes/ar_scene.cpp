// "Corvale/Scenes/ARScene": the AR session object with its frame sources, picker, frame
// player and cloud localizer (with its block holder), the localizer launcher, the annotation
// creaters, the scene launcher with its content creaters (content configuration, scene
// collection, particle path), the template collection, the progress slider, the scan tip,
// the back button, the status text, the debug-mode objects, the player input with the hand
// gesture events, and the block root with the user entity that follows the AR camera.
#include "scenes/scenes.h"

#include "ar/ar_camera_background.h"
#include "ar/ar_camera_follower.h"
#include "ar/ar_scene_launcher.h"
#include "ar/back_keys.h"
#include "ar/cloud_localizer_luncher.h"
#include "ar/frame_source_checking.h"
#include "ar/localization_status.h"
#include "arengine/ar_camera_manager.h"
#include "arengine/camera_device_frame_source.h"
#include "arengine/frame_player.h"
#include "arengine/nreal_frame_source.h"
#include "arengine/phone_frame_sources.h"
#include "arengine/virtual_camera_frame_source.h"
#include "content/annotation_creater.h"
#include "content/content_collections_creater.h"
#include "content/content_config_creater.h"
#include "content/contents_collection.h"
#include "content/particle_path_creater.h"
#include "content/sample_templates.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "framework/entities/root_entity.h"
#include "framework/entities/user_entity.h"
#include "input/nr_hand_tracking_events.h"
#include "shell/loading_view.h"
#include "uikit/main_button.h"
#include "uikit/modal_window.h"

#include "scene_building.h"

namespace Halvane::Scenes {
namespace {

using engine::GameObject;

constexpr engine::Color kStatusBackdrop{0, 0, 0, 0.72f};

template <class T>
T* Source(GameObject* session, const std::string& name) {
    auto* go = Child(session, name);
    auto* source = go->AddComponent<T>();
    go->AddComponent<FrameSourceSubInitializing>();
    return source;
}

void BuildARScene(engine::Scene&) {
    auto* root = GameObject::Create("ARScene");
    auto* launcherObject = Child(root, "ARAnnotationSceneLauncher");
    auto* launcher = launcherObject->AddComponent<ARAnnotationSceneLauncher>();

    // The block root: found blocks hang here; the root entity registers them.
    auto* blockRootObject = Child(root, "BlockRoot");
    auto* blockRoot = blockRootObject->AddComponent<vistrel::BlockRootController>();
    blockRootObject->AddComponent<KestFramework::RootEntity>();

    // The session stays inactive until the AR-scene procedure calls SpatialMapSceneInit, so
    // its launcher and annotation creater are created with their scene-set fields in place.
    auto* session = Child(root, "ARSession");
    session->SetActive(false);
    auto* ar = session->AddComponent<vistrel::ARSession>();
    session->AddComponent<vistrel::ARComponentPicker>();
    session->AddComponent<VistrelSessionStateEvents>();
    Source<vistrel::FramePlayer>(session, "FramePlayer");
    Source<vistrel::CameraDeviceFrameSource>(session, "CameraDeviceFrameSource");
    Source<vistrel::ARCoreFrameSource>(session, "ARCoreFrameSource");
    Source<vistrel::ARKitFrameSource>(session, "ARKitFrameSource");
    Source<vistrel::MotionTrackerFrameSource>(session, "MotionTrackerFrameSource");
    // Available only with the glasses' rig (glasses mode); the launcher names it there.
    Source<vistrel::NrealFrameSource>(session, "NrealFrameSource");
    // Available only with a place scene to walk (the desktop preview); the launcher names it.
    Source<vistrel::VirtualCameraFrameSource>(session, "VirtualCameraFrameSource");
    auto* trackerObject = Child(session, "VastaTracker");
    auto* filter = trackerObject->AddComponent<vistrel::VastaTrackerFrameFilter>();
    filter->mapHolder = trackerObject->AddComponent<vistrel::BlockHolder>();
    filter->mapHolder->blockRoot = blockRoot;
    auto* cls = session->AddComponent<CloudLocalizerLuncher>();
    cls->vistrelSession = ar;
    cls->spatialMap = blockRoot;
    auto* annotations = session->AddComponent<AnnotationCreater>();
    annotations->clsLuncher = cls;
    session->AddComponent<CloudLocalizerAnnotationCreater>();
    session->AddComponent<FramePlayerController>();
    auto* checking = session->AddComponent<FrameSourceChecking>();
    checking->Session = ar;
    Child(root, "ARCameraManager")->AddComponent<vistrel::ARCameraManager>()->session = ar;

    // The AR camera follows the device; the user entity rides on it.
    auto* cameraObject = Child(root, "ARCamera");
    cameraObject->AddComponent<engine::Camera>()->isMain = true;
    cameraObject->AddComponent<ARCameraFollower>()->session = ar;
    cameraObject->AddComponent<ARCameraBackground>()->session = ar;
    AddScanLineEffect(cameraObject);
    Child(cameraObject, "User")->AddComponent<KestFramework::UserEntity>();

    // The player's input: the launcher's actions act through the main camera; on the glasses
    // the hands' gestures arrive as events for the scene's objects to bind.
    auto* inputObject = Child(root, "PlayerInput");
    launcher->inputSystem = inputObject->AddComponent<PlayerInput>();
    inputObject->AddComponent<NRHandTrackingEvents>();

    // Content creaters in their order: content configuration, scene collection, particle path.
    auto* creaters = Child(root, "ContentCreaters");
    launcher->aSpatialCreaters = {Child(creaters, "ContentConfigCreater")->AddComponent<ContentConfigCreater>(),
                                  Child(creaters, "ContentCollectionsCreater")->AddComponent<ContentCollectionsCreater>(),
                                  Child(creaters, "ParticlePathCreater")->AddComponent<ParticlePathCreater>()};
    // The templates the place packs name (inactive: only their copies under annotations show).
    auto* collection = Child(root, "ContentsCollection");
    AddSampleTemplates(*collection->AddComponent<ContentsCollection>());

    // Interface: progress, scan tip, back button, status text, debug objects.
    auto* ui = Child(root, "UI");
    ui->AddComponent<engine::ui::Canvas>();
    ui->AddComponent<engine::ui::CanvasScaler>();
    auto* sliderObject = Child(ui, "ProgressSlider");
    auto* slider = sliderObject->AddComponent<ProgressSlider>();
    slider->Title = Label(sliderObject, "Title", "");
    slider->Progress = Label(sliderObject, "Progress", "");
    slider->Slider = Child(sliderObject, "Slider")->AddComponent<engine::ui::Slider>();
    launcher->progressSlider = slider;
    auto* tipObject = Child(ui, "ScanTip");
    auto* tip = tipObject->AddComponent<uikit::ModalWindow>();
    tip->titleText = "Scan";
    tip->descriptionText = "Point the camera at the place and walk slowly";
    tip->titleLabel = Label(tipObject, "Title", "");
    tip->descriptionLabel = Label(tipObject, "Description", "");
    // A hint while the user scans, not a question: it holds only the presses on its own box,
    // so the way back stays open until the place is found (or never is).
    tip->holdsInterface = false;
    tipObject->SetActive(false);
    launcher->scanTip = tip;
    // The tip asks the user to scan: it has done its job once the place is found.
    cls->OnFirstFound.AddListener(tip, [tip](const vistrel::LocalizationResponse&) { tip->Close(); });
    auto* backObject = Child(ui, "BackButton");
    auto* back = backObject->AddComponent<uikit::MainButton>();
    back->textLabel = Label(backObject, "Text", "Back");
    back->buttonText = "Back";
    back->onClick.AddListener(launcher, &SpatialMapSceneLauncher::LoadMainMenuScene);
    backObject->AddComponent<BackKeys>()->button = back;
    // The status and the attempts' line read over any camera picture on a dark backdrop.
    auto* statusBackdrop = Child(ui, "StatusBackdrop");
    statusBackdrop->AddComponent<engine::ui::Image>()->color = kStatusBackdrop;
    cls->stateText = Label(statusBackdrop, "StatusText", "");
    auto* timeline = Child(statusBackdrop, "TimelineText")->AddComponent<LocalizationTimelineText>();
    timeline->label = timeline->gameObject()->AddComponent<engine::ui::Text>();
    timeline->filter = filter;
    timeline->session = ar;

    auto* debug = Child(ui, "DebugStatus");
    debug->AddComponent<engine::ui::Image>()->color = kStatusBackdrop;
    auto* loging = debug->AddComponent<LocalizerStatusLoging>();
    loging->Status = Label(debug, "Text", "");
    cls->OnLocalizerRequest.AddListener(loging, &LocalizerStatusLoging::OnLocalizerResult);
    launcher->debugModeObjects = {debug};

    launcher->sessionObj = session;
    launcher->defaultARObjects = {};
    launcher->fundationARObject = {};
}

}  // namespace

void RegisterARScene() { engine::SceneManager::Register("Corvale/Scenes/ARScene", BuildARScene); }

}  // namespace Halvane::Scenes
