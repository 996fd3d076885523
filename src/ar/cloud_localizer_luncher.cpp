/*
 * Binds the cloud localizer filter and the AR session to the scene. OnCreate resolves both,
 * applies the request settings and subscribes; each localization response then passes through
 * TrackingUpdateResult, which stores it, refreshes the debug text and raises the found events in a
 * fixed order. Two smaller components sit beside it: one turns session state changes into separate
 * events, the other listens for the first found block. Subscriptions are remembered in weak
 * references, so teardown reaches the objects that were really subscribed, even if the public
 * pointers have changed since.
 */
#include "ar/cloud_localizer_luncher.h"

#include "ar/frame_source_checking.h"
#include "ar/frame_source_policy.h"
#include "ar/localization_status.h"
#include "shell/application_entry.h"

#include "engine/log.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <stdexcept>

namespace Halvane {

// The error line appears only when there is a message. The time line carries no newline, so the
// map part brings its own and the text has no trailing one.
std::string CLSRequestResult::ToString() const {
    std::string s = "\tStatus: " + std::string(vistrel::StatusName(Status)) + "\n";
    if (!Error.empty()) s += "\tErrorMessage: " + Error + "\n";
    s += fmt::format("\tIndex: {}\n", Index);
    s += fmt::format("\tTime (ms): {}", Time);
    if (Map) s += "\n\tSpatialMap Name: " + Map->Info.Name + "\n\tSpatialMap ID: " + Map->Info.ID;
    return s;
}

int RequestIntervalMs(float seconds) {
    // Kept to the millisecond: dropping the fraction first would turn 0.5 s into 0 ms, an
    // attempt every frame. Nothing below the floor, whatever the setting says.
    const double ms = static_cast<double>(seconds) * 1000.0;
    // Written as a negated test because every comparison with NaN is false. A setting of 0.05 s
    // gives 50 ms and is raised to 100; 0.25 s passes and gives 250.
    if (!(ms >= kMinRequestIntervalMs)) return kMinRequestIntervalMs;  // also NaN
    // Capped before the narrowing to int: 3,000,000 s would be 3,000,000,000 ms, more than a
    // 32-bit int holds.
    if (ms >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(std::lround(ms));
}

const CLSRequestResult& CloudLocalizerLuncher::LocalizerResult() const {
    if (!requestResult) throw std::logic_error("CloudLocalizerLuncher.LocalizerResult: no request result yet");
    return *requestResult;
}

// Defined here because the header only forward-declares FrameDataInput, and converting to its
// IFrameDataInput base needs the full class.
IFrameDataInput* CloudLocalizerLuncher::CustomInput() const { return customInputBehaviour; }

void CloudLocalizerLuncher::OnCreate() {
    deviceModel = ApplicationEntry::IsAndroid() ? AndroidDeviceString() : std::string();
    if (!vistrelSession) vistrelSession = GetComponent<vistrel::ARSession>();
    cls = GetComponentInChildren<vistrel::VastaTrackerFrameFilter>(true);
    // For a debug replay the picker takes a frame player among the active children and no frame
    // source, so the recording feeds the session. Otherwise the picker is left as it was set.
    if (DebugReplayRequested()) {
        if (auto* picker = GetComponent<vistrel::ARComponentPicker>()) {
            picker->FramePlayer = vistrel::ARComponentPicker::PickStrategy::FirstAvailableActiveChild;
            picker->FrameSource = vistrel::ARComponentPicker::PickStrategy::Disable;
        }
    }
    if (cls) {
        cls->LocalizationUpdate.AddListener(this, &CloudLocalizerLuncher::TrackingUpdateResult);
        cls->LocalizationUpdateRaw.AddListener(this, &CloudLocalizerLuncher::OnRaw);
        subscribedFilter_ = cls;
        cls->requestTimeParameters.RequestInterval = RequestIntervalMs(requestSetting.requestinterval);
        cls->SetEnabled(requestSetting.requestOn);
    }
    if (vistrelSession) {
        vistrelSession->StateChanged.AddListener(this, &CloudLocalizerLuncher::OnSessionState);
        subscribedSession_ = vistrelSession;
    }
}

void CloudLocalizerLuncher::OnStart() {
    // Needs cls from OnCreate. TrackingUpdateResult later reads this root back through the
    // filter's map holder.
    if (spatialMap && cls && cls->MapHolder()) cls->MapHolder()->SetBlockRoot(spatialMap);
}

void CloudLocalizerLuncher::OnUpdate() { RefashDebugInfo(); }

void CloudLocalizerLuncher::OnDestroy() {
    if (auto* s = subscribedSession_.get()) s->StateChanged.RemoveListener(this, &CloudLocalizerLuncher::OnSessionState);
    if (auto* f = subscribedFilter_.get()) {
        f->LocalizationUpdate.RemoveListener(this, &CloudLocalizerLuncher::TrackingUpdateResult);
        f->LocalizationUpdateRaw.RemoveListener(this, &CloudLocalizerLuncher::OnRaw);
    }
}

void CloudLocalizerLuncher::OnSessionState(vistrel::ARSessionState state) {
    if (state == vistrel::ARSessionState::Ready) OnLocalizerReady.Invoke();
}

void CloudLocalizerLuncher::OnRaw(const vistrel::VastaTrackerLocalizationResponse& raw) { response = raw; }

void CloudLocalizerLuncher::RefashDebugInfo() {
    debugInfo = LauncherDebugText(vistrelSession, cls, result, deviceModel);
    if (stateText) stateText->SetText(debugInfo);
}

void CloudLocalizerLuncher::TrackingUpdateResult(const vistrel::LocalizationResponse& r) {
    result = r;
    RefashDebugInfo();
    engine::Log::Info(debugInfo);
    CLSRequestResult rr;
    rr.Index = ++requestIndex_;
    rr.Status = r.Status;
    rr.Error = r.ErrorMessage.value_or("");
    // Null when the response has no blocks; ToString then leaves the map lines out.
    rr.Map = r.Blocks.empty() ? nullptr : r.Blocks.front();
    // The response gives seconds and the result keeps milliseconds: 0.25 becomes 250, a missing
    // duration 0.
    rr.Time = static_cast<float>(r.ServerResponseDuration.value_or(0) * 1000);
    // Stored before any event is raised, so listeners can already call LocalizerResult for this
    // response.
    requestResult = rr;
    if (r.Status == vistrel::VastaTrackerLocalizationStatus::Found) {
        if (cls && cls->MapHolder() && cls->MapHolder()->BlockRoot())
            cls->MapHolder()->BlockRoot()->SetActiveControl(vistrel::ActiveControlStrategy::HideBeforeFirstFound);
        vistrel::BlockController* block = r.Blocks.empty() ? nullptr : r.Blocks.front();
        const std::string id = block ? block->Info.ID : std::string();
        // A block without an ID is never recorded and raises no first-found event, though
        // OnMapFound below still fires.
        if (!id.empty() && !foundedMaps.count(id)) {
            block->SetActiveControl(vistrel::ActiveControlStrategy::HideBeforeFirstFound);
            // Must run before the insertion below, since AnyMapFound tests whether foundedMaps is
            // empty. OnFirstFound listeners therefore don't see the block in FoundedMaps yet,
            // while OnMapFirstFound listeners do.
            if (!AnyMapFound()) OnFirstFound.Invoke(r);
            foundedMaps[id] = block;
            foundOrder_.push_back(id);
            OnMapFirstFound.Invoke(r);
        }
        OnMapFound.Invoke(r);
    }
    OnLocalizerRequest.Invoke(r);
}

void VistrelSessionStateEvents::OnCreate() {
    session_ = GetComponent<vistrel::ARSession>();
    if (auto* s = session_.get()) s->StateChanged.AddListener(this, &VistrelSessionStateEvents::SessionStatusChanged);
}

void VistrelSessionStateEvents::OnEnable() {
    if (auto* s = session_.get()) {
        // OnCreate has already subscribed when the component is first enabled; removing before
        // adding keeps it to one subscription, so each state change is reported once.
        s->StateChanged.RemoveListener(this, &VistrelSessionStateEvents::SessionStatusChanged);
        s->StateChanged.AddListener(this, &VistrelSessionStateEvents::SessionStatusChanged);
    }
}

void VistrelSessionStateEvents::OnDisable() {
    if (auto* s = session_.get()) s->StateChanged.RemoveListener(this, &VistrelSessionStateEvents::SessionStatusChanged);
}

void VistrelSessionStateEvents::OnDestroy() { OnDisable(); }

void VistrelSessionStateEvents::SessionStatusChanged(vistrel::ARSessionState state) {
    using S = vistrel::ARSessionState;
    switch (state) {
    case S::Assembling: SessionAssembling.Invoke(); break;
    case S::Broken: SessionBroken.Invoke(); break;
    case S::Ready: SessionReady.Invoke(); break;
    case S::Running: SessionRunning.Invoke(); break;
    case S::Paused: SessionPaused.Invoke(); break;
    case S::UnInitialized: break;
    }
    // Raised after the specific event, and for UnInitialized too, which has no event of its own.
    SessionStateChange.Invoke(state);
}

void CloudLocalizerAnnotationCreater::OnCreate() { luncher = GetComponent<CloudLocalizerLuncher>(); }

void CloudLocalizerAnnotationCreater::OnStart() {
    if (!luncher) return;
    luncher->OnFirstFound.AddListener(this, &CloudLocalizerAnnotationCreater::CreateAnnotation);
    subscribed_ = luncher;
}

void CloudLocalizerAnnotationCreater::OnDestroy() {
    if (auto* l = subscribed_.get()) l->OnFirstFound.RemoveListener(this, &CloudLocalizerAnnotationCreater::CreateAnnotation);
}

}  // namespace Halvane
