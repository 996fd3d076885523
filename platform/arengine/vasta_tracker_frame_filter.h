#pragma once
// The cloud localizer: a frame filter that sends frames to the localization service and
// places the blocks it finds through the block holder.
//
// Contract (all on the main thread):
//   Every RequestInterval ms of the engine's unscaled clock, while enabled and assembled, it
//   makes one attempt. An attempt sends the newest frame when there is one it has not sent,
//   no request is in flight and tracking is not lost; otherwise it is recorded as not sent,
//   with the reason. At most one request is ever in flight.
//   A sent frame: its luma downscaled so the long side is at most 640 px, JPEG-encoded
//   (TurboJPEG), with the intrinsics scaled to match, the device pose and the capture time,
//   signed with ServiceConfig's key, secret and app id, POSTed through the engine's web
//   layer (TLS verified), ended after Timeout ms.
//   With answerSource Recorded the answer recorded with the frame is used instead of the
//   service (no network, the same answers every run): the deterministic replay.
//   Every answer or failure becomes one LocalizationResponse, raised through
//   LocalizationUpdateRaw and then LocalizationUpdate. Found blocks the place has are held by
//   MapHolder (BlockHolder::HoldAnswered: an answer's blocks are bounded by the place's, each
//   id taken once; the ids it does not take are ignored with one warning per answer, and the
//   attempt's reason says how many) and,
//   with EnableLocalization, placed at (device pose at capture) x (camera from block) in the
//   session's frame; with EnableStabilization a block already placed moves half way to each
//   new pose instead of jumping. Held blocks absent from an answer are reported lost.
//   Every attempt, whatever its outcome, is one entry of Timeline() and one log line; keys,
//   secrets and signed queries are never logged. Attempts are numbered 1..n in the order they
//   are made, and Timeline() lists them in that order: a sent request holds its place
//   (outcome "in flight") while the attempts after it are recorded, and takes its outcome
//   there when the answer comes. A request still in flight when the filter is destroyed (the
//   user left the scene) is aborted and recorded as such.
//   A time-out or a TLS failure is told by the transport's result code, never by its text.
//   The service's texts (an answer's errorMessage, an error body's msg, the transport's
//   text) reach the log, the timeline and the responses cut to engine::kMaxOutsideTextBytes.
#include "arengine/ar_session.h"
#include "arengine/block_holder.h"
#include "arengine/frame_upload.h"
#include "arengine/localization_protocol.h"

#include "engine/event.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class WebRequest;
}

namespace vistrel {

struct VastaLocalizationServiceConfig {
    std::string ServerAddress;
    std::string APIKey;
    std::string APISecret;
    std::string AppID;
};

struct RequestTimeParameters {
    int Timeout = 6000;          // ms
    int RequestInterval = 1000;  // ms
};

struct ResultPoseTypeParameters {
    bool EnableLocalization = true;
    bool EnableStabilization = false;
};

struct LocalizationResponse {
    double Timestamp = 0;  // capture time of the frame, seconds
    VastaTrackerLocalizationStatus Status = VastaTrackerLocalizationStatus::UnknownError;
    std::vector<BlockController*> Blocks;
    std::optional<double> ServerResponseDuration;     // seconds, request sent to answer seen
    std::optional<double> ServerCalculationDuration;  // seconds, as the service reports
    std::optional<std::string> ErrorMessage;
};

// The answer as it came, before blocks were placed.
struct VastaTrackerLocalizationResponse {
    LocalizationAnswer answer;
    long httpStatus = 0;
    std::size_t bytesUp = 0;
};

struct LocalizationAttempt {
    enum class Outcome { Answered, NotSent, Failed, InFlight, Aborted };
    int index = 0;                 // 1-based, every attempt
    long long frame = 0;           // engine frame count when decided
    double time = 0;               // engine unscaled time when decided (s)
    Outcome outcome = Outcome::NotSent;
    std::string reason;            // why not sent / why failed; empty when answered
    std::optional<VastaTrackerLocalizationStatus> status;
    std::vector<std::string> blocks;  // ids found
    std::optional<double> serverResponseDuration, serverCalculationDuration;
    std::size_t bytesUp = 0;
    std::uint64_t frameTimestampNs = 0;
    std::size_t frameIndex = 0;

    std::string Text() const;
};
std::string_view OutcomeName(LocalizationAttempt::Outcome o);

enum class AnswerSource { Service = 0, Recorded = 1 };

class VastaTrackerFrameFilter : public FrameFilter {
public:
    static constexpr std::string_view kTypeName = "vistrel.VastaTrackerFrameFilter";

    bool UseGlobalServiceConfig = true;
    VastaLocalizationServiceConfig ServiceConfig;
    RequestTimeParameters requestTimeParameters;
    ResultPoseTypeParameters resultPoseType;
    AnswerSource answerSource = AnswerSource::Service;
    // The block holder found blocks go to; found on this object or below when unset, and
    // added to this object on first use when there is none.
    engine::Ref<BlockHolder> mapHolder;

    engine::Event<const LocalizationResponse&> LocalizationUpdate;
    engine::Event<const VastaTrackerLocalizationResponse&> LocalizationUpdateRaw;
    engine::Event<const LocalizationAttempt&> AttemptRecorded;

    // The service settings used when UseGlobalServiceConfig is set.
    static VastaLocalizationServiceConfig& GlobalServiceConfig();

    VastaTrackerFrameFilter();
    ~VastaTrackerFrameFilter() override;

    BlockHolder* MapHolder();
    const std::vector<LocalizationAttempt>& Timeline() const { return timeline_; }
    bool RequestInFlight() const { return inFlight_ != nullptr; }

    void OnAssemble(ARSession* session) override;
    void OnInputFrame(const InputFrame& frame) override;
    void OnUpdate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    struct InFlight;
    const VastaLocalizationServiceConfig& Config() const;
    void Attempt(double now);
    void Send(LocalizationAttempt& a);
    void Poll();
    void Deliver(LocalizationAttempt a, const LocalizationAnswer& answer, const Pose& devicePose, long httpStatus);
    void Fail(LocalizationAttempt a, VastaTrackerLocalizationStatus status, std::string reason, long httpStatus);
    void Record(LocalizationAttempt a);
    LocalizationAttempt NewAttempt() const;

    InputFrame newest_;
    bool newestSent_ = false;
    std::optional<double> lastAttempt_;
    std::unique_ptr<InFlight> inFlight_;
    std::vector<LocalizationAttempt> timeline_;
    std::map<std::string, Pose> placed_;
    GreyImage scaled_;
    JpegEncoder encoder_;
    bool recordedDisabled_ = false;
};

}  // namespace vistrel
