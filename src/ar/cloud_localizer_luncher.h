#pragma once
// The component on the AR session object that binds the cloud localizer to the AR scene:
// request settings, the session's ready event, the found-block events and the debug text.
//
// For one response the events come in the order OnFirstFound (once per scene),
// OnMapFirstFound (once per block), OnMapFound (every found response), OnLocalizerRequest
// (every response). Only the first block of a response counts as found.
#include "arengine/ar_session.h"
#include "arengine/vasta_tracker_frame_filter.h"
#include "framework/events/typed_events.h"

#include "engine/object.h"
#include "engine/ui.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Halvane {

class FrameDataInput;
class IFrameDataInput;

struct RequestSetting {
    bool requestOn = true;
    float requestinterval = 1;  // seconds
};

// The localizer's request interval for a setting in seconds: to the millisecond, never
// below kMinRequestIntervalMs (a smaller, zero, negative or unreadable setting gives the floor).
inline constexpr int kMinRequestIntervalMs = 100;
int RequestIntervalMs(float seconds);

class CloudLocalizerEvent : public engine::Event<vistrel::LocalizationResponse> {};

struct CLSRequestResult {
    int Index = 0;
    vistrel::VastaTrackerLocalizationStatus Status = vistrel::VastaTrackerLocalizationStatus::UnknownError;
    std::string Error;
    vistrel::BlockController* Map = nullptr;
    float Time = 0;  // ms

    std::string ToString() const;
};

class CloudLocalizerLuncher : public engine::Component {
public:
    RequestSetting requestSetting;
    vistrel::ARSession* vistrelSession = nullptr;
    vistrel::BlockRootController* spatialMap = nullptr;
    FrameDataInput* customInputBehaviour = nullptr;
    engine::ui::Text* stateText = nullptr;
    // The session's cloud localizer, found below the session object when created.
    vistrel::VastaTrackerFrameFilter* cls = nullptr;

    KestFramework::Events::PlainEvent OnLocalizerReady;
    CloudLocalizerEvent OnFirstFound, OnMapFirstFound, OnMapFound, OnLocalizerRequest;

    const CLSRequestResult& LocalizerResult() const;  // throws std::logic_error when empty
    const std::string& DebugInfo() const { return debugInfo; }
    bool AnyMapFound() const { return !foundedMaps.empty(); }
    vistrel::VastaTrackerFrameFilter* CloudLocalizer() const { return cls; }
    vistrel::ARSession* VistrelSession() const { return vistrelSession; }
    void SetVistrelSession(vistrel::ARSession* s) { vistrelSession = s; }
    vistrel::BlockRootController* SpatialMapRoot() const { return spatialMap; }
    void SetSpatialMapRoot(vistrel::BlockRootController* r) { spatialMap = r; }
    IFrameDataInput* CustomInput() const;
    // Blocks found so far, by id, and their order of finding.
    const std::map<std::string, vistrel::BlockController*>& FoundedMaps() const { return foundedMaps; }
    const std::vector<std::string>& FoundOrder() const { return foundOrder_; }
    const std::optional<vistrel::LocalizationResponse>& LastResponse() const { return result; }
    const std::string& DeviceModel() const { return deviceModel; }

    void TrackingUpdateResult(const vistrel::LocalizationResponse& response);
    void RefashDebugInfo();

    void OnCreate() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    void OnSessionState(vistrel::ARSessionState state);
    void OnRaw(const vistrel::VastaTrackerLocalizationResponse& raw);

    std::optional<CLSRequestResult> requestResult;
    std::optional<vistrel::LocalizationResponse> result;
    std::optional<vistrel::VastaTrackerLocalizationResponse> response;
    std::map<std::string, vistrel::BlockController*> foundedMaps;
    std::vector<std::string> foundOrder_;
    std::string debugInfo;
    std::string deviceModel;
    engine::Ref<vistrel::ARSession> subscribedSession_;
    engine::Ref<vistrel::VastaTrackerFrameFilter> subscribedFilter_;
    int requestIndex_ = 0;
};

class VistrelSessionStateEvents : public engine::Component {
public:
    KestFramework::Events::MultiEvent<vistrel::ARSessionState> SessionStateChange;
    KestFramework::Events::PlainEvent SessionAssembling, SessionBroken, SessionReady, SessionRunning, SessionPaused;

    vistrel::ARSession* Session() const { return session_.get(); }
    vistrel::ARSessionState SessionState() const {
        return session_ ? session_->State() : vistrel::ARSessionState::UnInitialized;
    }

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void SessionStatusChanged(vistrel::ARSessionState state);

private:
    engine::Ref<vistrel::ARSession> session_;
};

class CloudLocalizerAnnotationCreater : public engine::Component {
public:
    CloudLocalizerLuncher* luncher = nullptr;
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;
    // Does nothing: the AR scene launcher starts annotation loading.
    void CreateAnnotation(const vistrel::LocalizationResponse&) {}

private:
    engine::Ref<CloudLocalizerLuncher> subscribed_;
};

}  // namespace Halvane
