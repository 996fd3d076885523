#pragma once
// The AR scene's launchers. The AR-scene procedure calls SpatialMapSceneInit, InitComponent
// and StartScene, in this order, then listens to OnBackButtonClick.
#include "ar/cloud_localizer_luncher.h"
#include "framework/entities/scene_launcher.h"
#include "framework/events/typed_events.h"

#include "arengine/ar_session.h"
#include "config/config_records.h"
#include "engine/routine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CTInput;
namespace engine {
class Camera;
}
namespace uikit {
class ModalWindow;
}
namespace vistrel {
class AnnotationNode;
class GlassesReplay;
class VirtualCameraFrameSource;
}

namespace Halvane {

class AnnotationCreater;
class AnnotationContentCreater;
class ProgressSlider;

// The scene's player-input component: the camera the player's input acts through (a preview
// camera walked by Move and Look, pointer rays). The AR launchers give it the main camera;
// held weakly, as the camera may go first.
class PlayerInput : public engine::Component {
public:
    engine::Ref<engine::Camera> camera;
};

// The application's scene launcher: shows the debug-mode objects in debug mode.
class SceneLauncher : public KestFramework::SceneLauncher {
public:
    void OnCreate() override;
    void ShowDebugModeObjects(bool show);
};

class SpatialMapSceneLauncher : public SceneLauncher {
public:
    engine::GameObject* sessionObj = nullptr;
    vistrel::ARSession* session = nullptr;
    CloudLocalizerLuncher* clsLuncher = nullptr;
    std::vector<engine::GameObject*> defaultARObjects;
    std::vector<engine::GameObject*> fundationARObject;
    KestFramework::Events::PlainEvent OnBackButtonClick;

    void SpatialMapSceneInit();
    void LoadMainMenuScene();
    void OnDestroy() override;

protected:
    void OnSessionReady(vistrel::ARSessionState state);
    engine::Ref<vistrel::ARSession> subscribedSession_;
};

class ARAnnotationSceneLauncher : public SpatialMapSceneLauncher {
public:
    using CreatingProgress = std::function<void(vistrel::AnnotationNode*, float, float)>;

    PlayerInput* inputSystem = nullptr;
    uikit::ModalWindow* scanTip = nullptr;
    ProgressSlider* progressSlider = nullptr;  // the ProgressSlider field
    std::vector<AnnotationContentCreater*> aSpatialCreaters;
    std::string label;
    // Created by InitComponent; enabled once the scene has started, while the launcher is.
    std::unique_ptr<CTInput> inputActions;
    AnnotationCreater* annotationCreater = nullptr;

    ARAnnotationSceneLauncher();
    ~ARAnnotationSceneLauncher() override;

    const std::optional<ConfigTool::MapServiceInfo>& MapInfo() const { return mapInfo_; }

    void InitComponent();
    void StartScene();
    void InitComponentFinish(const std::string& message);
    void CreateAnnotation();
    void CreateContent(const std::vector<vistrel::AnnotationNode*>& annotations);
    engine::Routine CreatContentsAsync(std::vector<vistrel::AnnotationNode*> annotations, CreatingProgress creatingProgress);
    engine::Routine ChooseCameraConfig();

    // Every try of a creater on an annotation, in order (for the run report). outcome is
    // "none" (the creater did not handle it), "loading", "created" or "failed".
    struct ContentOutcome {
        std::string annotation, annotationId, creater, source, outcome, error;
    };
    const std::vector<ContentOutcome>& ContentOutcomes() const { return outcomes_; }
    // The annotations for which every creater failed (a particle-path node aside, which no
    // creater makes): one line each, naming the annotation and every creater's reason.
    const std::vector<std::string>& ContentErrors() const { return contentErrors_; }
    // Annotations handed to CreatContentsAsync, and those its loop has passed.
    int ContentsRequested() const { return contentsRequested_; }
    int AnnotationsTried() const { return annotationsTried_; }

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void OnDeviceReady(vistrel::ARSessionState state);
    // Apply ChooseFrameSource's choice to the session.
    void PlayRecording(const std::string& path);
    void UseVirtualCamera(vistrel::VirtualCameraFrameSource& walk, const std::string& scene);
    void OnSceneStarted(std::string message);
    bool startRequested_ = false;
    std::optional<ConfigTool::MapServiceInfo> mapInfo_;
    bool autoFocus_ = false;
    bool deviceSubscribed_ = false;
    std::vector<ContentOutcome> outcomes_;
    std::vector<std::string> contentErrors_;
    void CheckContentMade(std::size_t firstSlot);
    int contentsRequested_ = 0, annotationsTried_ = 0;
    std::unique_ptr<vistrel::GlassesReplay> glassesReplay_;  // the visit's walk on the glasses
};

// The plain AR scene launcher: the start routine drives it (SceneInit creates the input
// actions, SceneInitFinish starts the scene).
class ARSceneLauncher : public SpatialMapSceneLauncher {
public:
    PlayerInput* inputSystem = nullptr;
    uikit::ModalWindow* scanTip = nullptr;
    std::unique_ptr<CTInput> inputActions;

    ARSceneLauncher();
    ~ARSceneLauncher() override;

    void InitComponent(std::string message);
    void InitComponentFinish(std::string message);
    void StartScene();

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
};

// The start scene's launcher: nothing to load and nothing to release of its own.
class StartSceneLauncher : public SceneLauncher {
public:
    void LoadMainScene() {}
    void OnDestroy() override {}
};

// The input actions of the AR scene that is loaded (either launcher), or null when no AR
// scene is loaded or its launcher has not created them yet.
CTInput* ARSceneInputActions();

}  // namespace Halvane
