/*
 * Runs the AR scenes from their first setup to their teardown. The shared base activates the
 * session object and swaps scene objects once the session reports its frame source. The annotation
 * launcher then reads the place's settings, picks live frames, a recording or a virtual walk, and
 * configures the localizer. From there events drive it: a ready localizer requests the
 * annotations, and their arrival starts a coroutine that asks the content creaters to fill them
 * one after another. The plain AR launcher handles only input and the scan tip.
 */
#include "ar/ar_scene_launcher.h"

#include "ar/ar_runtime_settings.h"
#include "ar/frame_source_policy.h"
#include "ar/xr_player_source_manager.h"
#include "arengine/ar_camera_manager.h"
#include "arengine/camera_device_frame_source.h"
#include "arengine/frame_player.h"
#include "arengine/glasses_replay.h"
#include "arengine/nreal_frame_source.h"
#include "arengine/phone_frame_sources.h"
#include "arengine/virtual_camera_frame_source.h"
#include "config/app_config.h"
#include "config/config_items.h"
#include "content/annotation_content_creater.h"
#include "content/annotation_creater.h"
#include "content/particle_path_creater.h"
#include "content/project_asset_manager.h"
#include "input/ct_input.h"
#include "shell/application_entry.h"
#include "shell/loading_view.h"
#include "uikit/modal_window.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"

#include <fmt/format.h>

namespace Halvane {

// ---- SceneLauncher -----------------------------------------------------------------------

void SceneLauncher::OnCreate() {
    KestFramework::SceneLauncher::OnCreate();
    ShowDebugModeObjects(ApplicationEntry::IsDebugMode());
}

void SceneLauncher::ShowDebugModeObjects(bool show) {
    // Empty entries in the list are skipped.
    for (auto* go : debugModeObjects)
        if (go) go->SetActive(show);
}

// ---- The AR launchers' input ----------------------------------------------------------

namespace {

// A new set of actions (the previous one, if any, goes away disabled), and the main camera for
// the player-input component.
void CreateInputActions(std::unique_ptr<CTInput>& actions, PlayerInput* inputSystem) {
    actions = std::make_unique<CTInput>();
    if (inputSystem) inputSystem->camera = engine::Camera::main();
}

// The enable and disable hooks: the actions follow the launcher once the scene has started.
void FollowLauncher(CTInput* actions, bool initFinish, bool enabled) {
    // Before the start has finished this does nothing in either direction, so an early enable hook
    // cannot switch input on too soon.
    if (!actions || !initFinish) return;
    if (enabled) actions->Enable();
    else actions->Disable();
}

void StartSceneInput(CTInput* actions, bool initFinish, uikit::ModalWindow* scanTip) {
    // Only the actions wait for the start to finish; the tip opens either way.
    if (initFinish && actions) actions->Enable();
    if (scanTip) scanTip->Open();
}

}  // namespace

CTInput* ARSceneInputActions() {
    // A launcher that has not created its actions yet is passed over and the other kind is tried.
    // The returned pointer still belongs to the launcher, so it must not be kept beyond the
    // launcher's life or past a new CreateInputActions call.
    if (auto* a = engine::FindObjectOfType<ARAnnotationSceneLauncher>(true); a && a->inputActions) return a->inputActions.get();
    if (auto* a = engine::FindObjectOfType<ARSceneLauncher>(true); a && a->inputActions) return a->inputActions.get();
    return nullptr;
}

// ---- SpatialMapSceneLauncher -------------------------------------------------------------

void SpatialMapSceneLauncher::SpatialMapSceneInit() {
    // Sets session and clsLuncher, which the annotation launcher's InitComponent reads, so this
    // has to run before it. Without a session object both are left as they were.
    if (!sessionObj) return;
    sessionObj->SetActive(true);
    session = sessionObj->GetComponent<vistrel::ARSession>();
    if (session) {
        session->StateChanged.AddListener(this, &SpatialMapSceneLauncher::OnSessionReady);
        // Remembered apart from session, so that OnDestroy removes the listener from the very
        // session it was added to, even if session has been changed since.
        subscribedSession_ = session;
    }
    clsLuncher = sessionObj->GetComponent<CloudLocalizerLuncher>();
}

void SpatialMapSceneLauncher::OnSessionReady(vistrel::ARSessionState state) {
    if (state != vistrel::ARSessionState::Ready || !session) return;
    const vistrel::FrameSource* source = session->Assembly();
    if (!source) return;
    const std::string_view type = source->TypeName();
    // The two phone sources swap the default objects for the fundationARObject set. The glasses
    // source below only hides the default ones, and other sources leave both sets as the scene has
    // them.
    if (type == vistrel::ARCoreFrameSource::kTypeName || type == vistrel::ARKitFrameSource::kTypeName) {
        for (auto* go : defaultARObjects)
            if (go) go->SetActive(false);
        for (auto* go : fundationARObject)
            if (go) go->SetActive(true);
        return;
    }
    if (type == "vistrel.NrealFrameSource") {
        for (auto* go : defaultARObjects)
            if (go) go->SetActive(false);
    }
}

void SpatialMapSceneLauncher::LoadMainMenuScene() { OnBackButtonClick.Invoke(); }

void SpatialMapSceneLauncher::OnDestroy() {
    if (auto* s = subscribedSession_.get()) s->StateChanged.RemoveListener(this, &SpatialMapSceneLauncher::OnSessionReady);
}

// ---- ARAnnotationSceneLauncher -----------------------------------------------------------

ARAnnotationSceneLauncher::ARAnnotationSceneLauncher() = default;
// Defined here, where CTInput is a complete type, because destroying inputActions has to delete
// one.
ARAnnotationSceneLauncher::~ARAnnotationSceneLauncher() = default;

void ARAnnotationSceneLauncher::OnCreate() {
    SpatialMapSceneLauncher::OnCreate();
    SceneInitFinish.AddListener(this, &ARAnnotationSceneLauncher::OnSceneStarted);
}

// Prepares the visit to one place, and the order matters. The label comes first because the map
// record, the player's place check and the recording lookup depend on it. The input actions come
// before the choice of frame source because the virtual walk borrows two of them. The localizer is
// set up last, and a scene without one still gets its frames.
void ARAnnotationSceneLauncher::InitComponent() {
    if (auto v = ApplicationEntry::DataNode ? ApplicationEntry::DataNode->GetData<std::string>("MapLabel") : std::nullopt)
        label = *v;
    CreateInputActions(inputActions, inputSystem);

    // Map service record: a label missing from the dictionary gives empty settings.
    mapInfo_ = ConfigTool::MapServiceInfo{};
    if (auto* cfg = ApplicationEntry::AppConfig(); cfg && cfg->MapInfoConfig)
        if (auto info = cfg->MapInfoConfig->GetCurrentConfig())
            if (auto it = info->mapInfo.find(label); it != info->mapInfo.end()) mapInfo_ = it->second;

    // Whatever chose the recording (the devices record, the debug file, the desktop's
    // settings), a walk made at another place is refused: its frames would be answered as
    // this place's, or not at all, and the content would land where nothing stands.
    if (sessionObj)
        if (auto* player = sessionObj->GetComponentInChildren<vistrel::FramePlayer>(true)) player->PlaceLabel = label;
    // A replay left from an earlier setup ends here, before a new source is chosen.
    glassesReplay_.reset();

    std::optional<ConfigTool::DevicesConfigData> devices;
    if (auto* cfg = ApplicationEntry::AppConfig(); cfg && cfg->DevicesConfig) devices = cfg->DevicesConfig->GetCurrentConfig();
    if (devices && sessionObj) {
        // Kept in a member because OnDeviceReady needs it later, when this devices record is gone.
        // The same flag is written to each kind of source in its own form: a plain switch for the
        // phone sources, and continuous or medium focus for the other two.
        autoFocus_ = devices->AutoFocus;
        for (auto* s : vistrel::ComponentsInTree<vistrel::ARCoreFrameSource>(sessionObj)) s->AutoFocus = autoFocus_;
        for (auto* s : vistrel::ComponentsInTree<vistrel::ARKitFrameSource>(sessionObj)) s->AutoFocus = autoFocus_;
        for (auto* s : vistrel::ComponentsInTree<vistrel::MotionTrackerFrameSource>(sessionObj))
            s->DesiredMotionTrackerParameters.FocusMode = autoFocus_ ? vistrel::MotionTrackerCameraDeviceFocusMode::Continousauto
                                                                     : vistrel::MotionTrackerCameraDeviceFocusMode::Medium;
        for (auto* s : vistrel::ComponentsInTree<vistrel::CameraDeviceFrameSource>(sessionObj))
            s->FocusMode = autoFocus_ ? vistrel::CameraDeviceFocusMode::Continousauto : vistrel::CameraDeviceFocusMode::Medium;
        // The flag keeps a repeated setup from adding the listener a second time, which would
        // start the camera choice twice for one ready session.
        if (session && !deviceSubscribed_) {
            session->StateChanged.AddListener(this, &ARAnnotationSceneLauncher::OnDeviceReady);
            deviceSubscribed_ = true;
        }
    }
    const ARRuntimeSettings& desktop = ARRuntimeSettings::Current();
    auto* walk = sessionObj ? sessionObj->GetComponentInChildren<vistrel::VirtualCameraFrameSource>(true) : nullptr;
    // ChooseFrameSource weighs the candidates and this code only carries out its answer. The last
    // argument says whether the session has a virtual camera at all; a VirtualCamera answer must
    // depend on it, because walk is dereferenced below.
    const FrameSourceChoice choice = ChooseFrameSource({devices ? devices->EifPath : std::string(), DebugReplayRequested(),
                                                        desktop.VirtualSceneFor(label), desktop.RecordingFor(label),
                                                        walk != nullptr});
    if (sessionObj && choice.kind == FrameSourceChoice::Kind::VirtualCamera) UseVirtualCamera(*walk, choice.path);
    if (sessionObj && choice.kind == FrameSourceChoice::Kind::Recording) PlayRecording(choice.path);

    if (!clsLuncher) return;
    // The annotation creater is looked up on the localizer's own object.
    annotationCreater = clsLuncher->GetComponent<AnnotationCreater>();
    if (auto* cls = clsLuncher->cls) {
        // The place's own service record replaces the global configuration, so each place can use
        // a different server and map.
        cls->UseGlobalServiceConfig = false;
        cls->ServiceConfig = {mapInfo_->ServerAddress, mapInfo_->APIKey, mapInfo_->APISecret, mapInfo_->CloudLocalizerAppID};
        cls->answerSource = ARRuntimeSettings::Current().AnswerSourceNow();
    }
    engine::Log::Info("===== cls info: address: " + mapInfo_->ServerAddress + " , clsID: " + mapInfo_->CloudLocalizerAppID);
    // First link of the chain: the localizer becomes ready, CreateAnnotation requests the
    // annotations, and their arrival calls CreateContent through the listener added below.
    clsLuncher->OnLocalizerReady.AddListener(this, &ARAnnotationSceneLauncher::CreateAnnotation);
    if (!annotationCreater) return;
    annotationCreater->ApiKey = mapInfo_->APIKey;
    annotationCreater->ApiSecret = mapInfo_->APISecret;
    annotationCreater->ClsAppID = mapInfo_->CloudLocalizerAppID;
    annotationCreater->AnnotationID = mapInfo_->AraID;
    annotationCreater->Host = mapInfo_->Host;
    annotationCreater->OnAnnotationCreated.AddListener(this, &ARAnnotationSceneLauncher::CreateContent);
}

// Sends a recording either to the glasses replay or to the session's frame player, and sets the
// component picker so that only the chosen one supplies frames.
void ARAnnotationSceneLauncher::PlayRecording(const std::string& path) {
    auto* picker = sessionObj->GetComponent<vistrel::ARComponentPicker>();
    // In glasses mode the walk plays on the glasses' camera and head instead.
    auto* sources = XRPlayerSourceManager::Instance();
    if (sources && sources->CurrentSourceType() == XRPlayerSourceType::Nreal) {
        auto reader = vistrel::RecordingReader::Open(path);
        // A recording without a label is accepted anywhere; only a label that is present and
        // different marks another place. With the scene at "A", a walk labelled "B" is refused and
        // an unlabelled one plays.
        const bool otherPlace = reader.HasValue() && !reader.Value()->header().label.empty() &&
                                reader.Value()->header().label != label;
        // A walk of another place goes to the frame player, which refuses it with the reason.
        if (reader.HasValue() && !otherPlace)
            glassesReplay_ =
                vistrel::GlassesReplay::Start(std::shared_ptr<const vistrel::RecordingReader>(std::move(reader.Value())));
        if (glassesReplay_) {
            // The replay feeds the glasses' own frame source, so the picker is pointed at that
            // source and the frame player is turned off.
            if (picker) {
                picker->FramePlayer = vistrel::ARComponentPicker::PickStrategy::Disable;
                picker->FrameSource = vistrel::ARComponentPicker::PickStrategy::Specified;
                picker->SpecifiedFrameSource = sessionObj->GetComponentInChildren<vistrel::NrealFrameSource>(true);
            }
            return;
        }
        // Logged when the file could not be opened or the replay did not start. A walk of another
        // place gets no warning here, since the player gives the reason.
        if (!otherPlace) engine::Log::Warning("The walk \"" + path + "\" cannot play on the glasses; it plays as a recording");
    }
    if (picker) {
        // The reverse of the glasses setup: the player supplies the frames and the live sources
        // are turned off.
        picker->FramePlayer = vistrel::ARComponentPicker::PickStrategy::FirstAvailableActiveChild;
        picker->FrameSource = vistrel::ARComponentPicker::PickStrategy::Disable;
    }
    if (auto* player = sessionObj->GetComponentInChildren<vistrel::FramePlayer>(true)) {
        player->FilePathType = vistrel::WritablePathType::Absolute;
        player->FilePath = path;
    }
}

void ARAnnotationSceneLauncher::UseVirtualCamera(vistrel::VirtualCameraFrameSource& walk, const std::string& scene) {
    const ARRuntimeSettings& desktop = ARRuntimeSettings::Current();
    // Walked with the player's Move and Look; the actions live as long as this launcher.
    walk.ScenePath = scene;
    // Without input actions the walk gets null for both and has nothing to steer it.
    walk.moveAction = inputActions ? inputActions->Player().Move() : nullptr;
    walk.lookAction = inputActions ? inputActions->Player().Look() : nullptr;
    if (desktop.virtualStart) walk.SetStartPose(*desktop.virtualStart);
    walk.FixedStep = desktop.scriptedStep;
    if (auto* picker = sessionObj->GetComponent<vistrel::ARComponentPicker>()) {
        // The picker is given this exact source, so another source in the session's tree cannot be
        // picked in its place.
        picker->FramePlayer = vistrel::ARComponentPicker::PickStrategy::Disable;
        picker->FrameSource = vistrel::ARComponentPicker::PickStrategy::Specified;
        picker->SpecifiedFrameSource = &walk;
    }
}

void ARAnnotationSceneLauncher::OnDeviceReady(vistrel::ARSessionState state) {
    if (state != vistrel::ARSessionState::Ready) return;
    auto* manager = engine::FindObjectOfType<vistrel::ARCameraManager>(true);
    if (!manager) return;
    // The focus wish goes to the camera manager only now, once the session is ready, and the
    // camera's configuration is then chosen over the following frames.
    manager->SetAutoFocusRequested(autoFocus_);
    StartCoroutine(ChooseCameraConfig());
}

void ARAnnotationSceneLauncher::StartScene() {
    // Remembered because the actions cannot be enabled before the start routine ends;
    // OnSceneStarted looks at this flag and enables them then.
    startRequested_ = true;
    StartSceneInput(inputActions.get(), InitFinish(), scanTip);
}

// The procedure starts the scene in the frame the scene has loaded, before the start routine
// has finished, so the actions would never be enabled: they are once it has.
void ARAnnotationSceneLauncher::OnSceneStarted(std::string) {
    // A launcher that was disabled in the meantime is left alone, as its own OnEnable will switch
    // the actions on later.
    if (startRequested_ && isActiveAndEnabled()) FollowLauncher(inputActions.get(), InitFinish(), true);
}

void ARAnnotationSceneLauncher::OnEnable() { FollowLauncher(inputActions.get(), InitFinish(), true); }
void ARAnnotationSceneLauncher::OnDisable() { FollowLauncher(inputActions.get(), InitFinish(), false); }

void ARAnnotationSceneLauncher::InitComponentFinish(const std::string& message) {
    // The message replaces the label read in InitComponent, but the settings looked up with the
    // earlier label are not read again.
    label = message;
    StartScene();
}

void ARAnnotationSceneLauncher::CreateAnnotation() {
    // Passes back the values that InitComponent stored on the creater, so a change made to those
    // fields before the localizer is ready takes effect here.
    if (annotationCreater)
        annotationCreater->LoadTesselRequest(annotationCreater->ApiKey, annotationCreater->ApiSecret,
                                             annotationCreater->ClsAppID, annotationCreater->AnnotationID,
                                             annotationCreater->Host, nullptr, nullptr);
}

void ARAnnotationSceneLauncher::CreateContent(const std::vector<vistrel::AnnotationNode*>& annotations) {
    StartCoroutine(CreatContentsAsync(annotations, nullptr));
}

// Takes the annotations one at a time and offers each to the creaters in list order until one
// returns an object. The list is taken by value because the coroutine goes on after its caller has
// returned, when a reference could dangle.
engine::Routine ARAnnotationSceneLauncher::CreatContentsAsync(std::vector<vistrel::AnnotationNode*> annotations,
                                                               CreatingProgress creatingProgress) {
    const float count = static_cast<float>(annotations.size());
    // Added to rather than set, so the total covers repeated calls. Null annotations count here
    // and are also counted as tried below, which lets the two numbers meet.
    contentsRequested_ += static_cast<int>(annotations.size());
    // The callbacks may run after the launcher is gone; they test this reference before touching
    // its members.
    engine::Ref<ARAnnotationSceneLauncher> self(this);
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        vistrel::AnnotationNode* annotation = annotations[i];
        if (!annotation) {
            ++annotationsTried_;
            continue;
        }
        const std::string name = annotation->gameObject()->name();
        // Shared between the coroutine and the callbacks, so a load that reports late still has a
        // valid flag to set.
        auto loadFinish = std::make_shared<bool>(false);
        engine::GameObject* content = nullptr;
        // Marks where this annotation's outcomes begin, so that CheckContentMade can judge its
        // tries together.
        const std::size_t firstSlot = outcomes_.size();
        for (AnnotationContentCreater* creater : aSpatialCreaters) {
            if (!creater) continue;
            if (progressSlider) {
                progressSlider->Show();
                progressSlider->SetUp(name, "0.0%", 0);
            }
            // The outcome of this creater's try: "none" until it reports (a creater that does
            // not handle the annotation never does), then loading, created or failed.
            const std::size_t slot = outcomes_.size();
            // The callbacks keep the slot's index and not a reference, because later additions may
            // move the vector's elements.
            outcomes_.push_back(
                {name, annotation->Info.ID, creater->gameObject()->name(), creater->ContentSource(*annotation), "none", ""});
            auto onProgress = [this, self, name, annotation, creatingProgress, i, count, slot](float f) {
                if (!self) return;
                // Only "none" moves on to "loading", so a late progress report cannot overwrite a
                // final outcome.
                if (outcomes_[slot].outcome == "none") outcomes_[slot].outcome = "loading";
                if (progressSlider) progressSlider->SetUp(name, fmt::format("{:.2f}%", f * 100), f);
                if (creatingProgress) {
                    try {
                        // The last argument is the progress over the whole list: half of the
                        // second of four annotations gives (1 + 0.5) / 4 = 0.375. An exception
                        // from the callback is logged and does not stop the load.
                        creatingProgress(annotation, f, (static_cast<float>(i) + f) / count);
                    } catch (const std::exception& e) {
                        engine::Log::Error(std::string("ARAnnotationSceneLauncher.CreatContentsAsync progress error: ") +
                                           e.what());
                    }
                }
            };
            auto onFinish = [this, self, loadFinish, slot] {
                *loadFinish = true;
                if (!self) return;
                outcomes_[slot].outcome = "created";
                if (progressSlider) progressSlider->Hide();
            };
            auto onError = [this, self, loadFinish, slot, firstSlot](const std::string& message) {
                // For the first error raised while the creaters are still being tried, the flag is
                // false and the check is left to the loop. Once the loop has given up waiting the
                // flag is true, so a failure arriving then has to run the check itself.
                const bool late = *loadFinish;  // after the loop moved on: a load that failed
                *loadFinish = true;
                if (!self) return;
                outcomes_[slot].outcome = "failed";
                outcomes_[slot].error = message;
                if (progressSlider) progressSlider->Hide();
                if (late) CheckContentMade(firstSlot);
            };
            content = creater->CreateContent(annotation, onProgress, onFinish, onError);
            if (content) {
                // A returned object counts as created even if its load has not reported yet, but a
                // failure already recorded is kept.
                if (outcomes_[slot].outcome == "none" || outcomes_[slot].outcome == "loading") outcomes_[slot].outcome = "created";
                break;
            }
        }
        if (!content) {
            // No creater placed content now: the loop goes on; a started load reports later.
            *loadFinish = true;
            CheckContentMade(firstSlot);
            // An annotation without an object still moves the overall progress on: the second of
            // four reports (1 + 1) / 4 = 0.5.
            if (creatingProgress) creatingProgress(annotation, 0, (static_cast<float>(i) + 1) / count);
        }
        ++annotationsTried_;
        // Holds back the next annotation until the placed content reports success or failure.
        if (!*loadFinish) co_await engine::WaitUntil([loadFinish] { return *loadFinish; });
    }
}

// Reports an annotation only when each of its tries has failed. Two failures give one error line
// with both reasons, while one failure beside a "none" or "loading" stays silent, and a load that
// fails later brings the check back.
void ARAnnotationSceneLauncher::CheckContentMade(std::size_t firstSlot) {
    // Without creaters no slot was added, so firstSlot equals the size and there is nothing to
    // judge.
    if (firstSlot >= outcomes_.size()) return;
    const std::string& name = outcomes_[firstSlot].annotation;
    // Path nodes are exempt from this report, even if their tries failed.
    if (ParticlePathCreater::ParseNodeName(name).isPathNode) return;
    std::string reasons;
    // The slots of one annotation lie next to each other, so the scan ends at the first different
    // ID.
    for (std::size_t s = firstSlot; s < outcomes_.size() && outcomes_[s].annotationId == outcomes_[firstSlot].annotationId; ++s) {
        const ContentOutcome& o = outcomes_[s];
        if (o.outcome != "failed") return;  // made, still loading, or not this creater's
        reasons += (reasons.empty() ? "" : "; ") + o.creater + ": " + o.error;
    }
    // A place whose annotation names a model nobody has: the author's mistake, so it says where
    // to look rather than leaving the block found and empty.
    const std::string line = "the annotation '" + name + "' (" + outcomes_[firstSlot].annotationId +
                             ") has no content: " + reasons +
                             " (it needs an entry in the contents configuration, ContentsConfig.json, or a scene "
                             "template of that name)";
    contentErrors_.push_back(line);
    engine::Log::Error("ARAnnotationSceneLauncher.CreatContentsAsync error: " + line);
}

engine::Routine ARAnnotationSceneLauncher::ChooseCameraConfig() {
    auto* manager = engine::FindObjectOfType<vistrel::ARCameraManager>(true);
    // Gives a manager that is not running yet one frame; the loop below then asks once per frame
    // until the configurations are available.
    if (!manager || !manager->subsystemExists() || !manager->subsystemRunning()) co_await engine::NextFrame{};
    if (!manager) co_return;
    std::vector<vistrel::CameraConfiguration> configs;
    while (!manager->TryGetConfigurations(configs)) co_await engine::NextFrame{};
    // The first configuration at least 960 wide wins, not the widest: from widths 640, 1280 and
    // 1920 it takes 1280. If none is wide enough the current one stays.
    for (const auto& c : configs)
        if (c.width >= 960) {
            manager->SetCurrentConfiguration(c);
            break;
        }
}

void ARAnnotationSceneLauncher::OnDestroy() {
    // Coroutines stop first, so that no further content is requested while the rest is taken
    // apart.
    StopAllCoroutines();
    // The walk ends with the visit: the glasses' head stays still on the map list, and the
    // next visit plays its own place's walk.
    glassesReplay_.reset();
    if (clsLuncher) clsLuncher->OnLocalizerReady.RemoveListener(this, &ARAnnotationSceneLauncher::CreateAnnotation);
    if (annotationCreater)
        annotationCreater->OnAnnotationCreated.RemoveListener(this, &ARAnnotationSceneLauncher::CreateContent);
    if (auto* s = subscribedSession_.get()) s->StateChanged.RemoveListener(this, &ARAnnotationSceneLauncher::OnDeviceReady);
    // Unfinished loads are cancelled before the loaded assets are released. Both calls act on the
    // asset manager as a whole and not on this launcher's content alone.
    ProjectAssetManager::CancleAllLoad();
    ProjectAssetManager::UnloadAll();
    // The base goes last and removes its own listener from the same session.
    SpatialMapSceneLauncher::OnDestroy();
}

// ---- ARSceneLauncher ----------------------------------------------------------------------

ARSceneLauncher::ARSceneLauncher() = default;
ARSceneLauncher::~ARSceneLauncher() = default;

void ARSceneLauncher::OnCreate() {
    SpatialMapSceneLauncher::OnCreate();
    // Both setup steps are driven by the scene's events. StartScene therefore runs from the finish
    // event itself and needs no remembered request like the annotation launcher's.
    SceneInit.AddListener(this, &ARSceneLauncher::InitComponent);
    SceneInitFinish.AddListener(this, &ARSceneLauncher::InitComponentFinish);
}

void ARSceneLauncher::InitComponent(std::string) { CreateInputActions(inputActions, inputSystem); }
void ARSceneLauncher::InitComponentFinish(std::string) { StartScene(); }
void ARSceneLauncher::StartScene() { StartSceneInput(inputActions.get(), InitFinish(), scanTip); }
void ARSceneLauncher::OnEnable() { FollowLauncher(inputActions.get(), InitFinish(), true); }
void ARSceneLauncher::OnDisable() { FollowLauncher(inputActions.get(), InitFinish(), false); }

}  // namespace Halvane
