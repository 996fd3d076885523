/*
 * Turns camera frames into placed blocks by asking a localization service, or by replaying the
 * answers stored with the frames. OnInputFrame keeps the newest frame; OnUpdate first takes in a
 * finished request through Poll and then, once the interval has passed, lets Attempt either record
 * why nothing goes out or pass the frame on. A decoded answer ends in Deliver and an error in
 * Fail, and both write the attempt with Record before they raise the response events. Attempt n is
 * entry n-1 of timeline_; newestSent_, inFlight_ and placed_ carry state from one update to the
 * next.
 */
#include "arengine/vasta_tracker_frame_filter.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/web_request.h"
#include "wallclock/wallclock.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace vistrel {
namespace {

constexpr int kMaxUploadSide = 640;

// The service's own text from an error body ({"msg":..}), else the body's start.
std::string ErrorBodyText(const std::string& body) {
    try {
        const auto j = nlohmann::json::parse(body);
        // get_ref throws when the value is not a string, so the type is tested first. A body that
        // is not JSON throws in parse and ends at the plain cut below.
        if (j.is_object() && j.contains("msg") && j["msg"].is_string())
            return engine::ShortText(j["msg"].get_ref<const std::string&>());
    } catch (const std::exception&) {
    }
    return engine::ShortText(body, 120);
}

}  // namespace

std::string_view OutcomeName(LocalizationAttempt::Outcome o) {
    switch (o) {
    case LocalizationAttempt::Outcome::Answered: return "answered";
    case LocalizationAttempt::Outcome::NotSent: return "not sent";
    case LocalizationAttempt::Outcome::Failed: return "failed";
    case LocalizationAttempt::Outcome::InFlight: return "in flight";
    case LocalizationAttempt::Outcome::Aborted: return "aborted";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new outcome is not named here.
    return "failed";
}

// Optional parts are added only when they are set, so a skipped attempt stays short: "attempt 4
// (frame 250): not sent: no frame yet".
std::string LocalizationAttempt::Text() const {
    std::string s = fmt::format("attempt {} (frame {}): {}", index, frame, OutcomeName(outcome));
    if (status) s += fmt::format(", {}", StatusName(*status));
    if (!blocks.empty()) s += fmt::format(", blocks {}", fmt::join(blocks, ","));
    if (!reason.empty()) s += ": " + reason;
    if (serverResponseDuration) s += fmt::format(", response {:.3f} s", *serverResponseDuration);
    if (serverCalculationDuration) s += fmt::format(", calculation {:.3f} s", *serverCalculationDuration);
    if (bytesUp) s += fmt::format(", {} bytes up", bytesUp);
    return s;
}

// What must outlive the wait for an answer. The pose is that of the sent frame: newest_ has
// usually moved on by the time the answer comes, and placing blocks with its pose would shift them
// by the distance walked meanwhile.
struct VastaTrackerFrameFilter::InFlight {
    std::shared_ptr<engine::WebRequest> request;
    LocalizationAttempt attempt;
    Pose devicePose;
    // On the realtimeSinceStartup clock, not the unscaled time that the attempt's own time uses;
    // Poll must subtract it from the same clock.
    double sentAt = 0;
};

VastaLocalizationServiceConfig& VastaTrackerFrameFilter::GlobalServiceConfig() {
    // One instance for the whole process, made on the first call. It is returned by mutable
    // reference, so settings written here reach every filter that has UseGlobalServiceConfig set.
    static VastaLocalizationServiceConfig config;
    return config;
}

// Defaulted here and not in the header because InFlight is complete only in this file, and
// unique_ptr needs the complete type to delete it.
VastaTrackerFrameFilter::VastaTrackerFrameFilter() = default;
VastaTrackerFrameFilter::~VastaTrackerFrameFilter() = default;

const VastaLocalizationServiceConfig& VastaTrackerFrameFilter::Config() const {
    return UseGlobalServiceConfig ? GlobalServiceConfig() : ServiceConfig;
}

BlockHolder* VastaTrackerFrameFilter::MapHolder() {
    if (!mapHolder) mapHolder = GetComponentInChildren<BlockHolder>(true);
    // Annotation entities need a holder even where the scene put none: make it here.
    if (!mapHolder) mapHolder = gameObject()->AddComponent<BlockHolder>();
    return mapHolder.get();
}

void VastaTrackerFrameFilter::OnAssemble(ARSession* session) {
    FrameFilter::OnAssemble(session);
    // A filter switched off before the session started never runs its per-frame hook; say so
    // once, so the timeline explains why nothing is sent.
    if (!isActiveAndEnabled() && !recordedDisabled_) {
        // A new attempt starts with the outcome NotSent, so a reason is all it needs.
        LocalizationAttempt a = NewAttempt();
        a.reason = "filter disabled";
        Record(std::move(a));
        recordedDisabled_ = true;
    }
}

void VastaTrackerFrameFilter::OnEnable() {
    // Lets the next switch-off be recorded again. Without lastAttempt_ the first update after
    // enabling makes an attempt at once instead of waiting out the interval.
    recordedDisabled_ = false;
    lastAttempt_.reset();
}

void VastaTrackerFrameFilter::OnDisable() {
    // Without a session nothing is recorded here; OnAssemble does it if the filter is still off by
    // then. The shared flag keeps one switched-off period to one entry. A request in flight is
    // left alone and is picked up by Poll when updates resume.
    if (session_ && !recordedDisabled_) {
        LocalizationAttempt a = NewAttempt();
        a.reason = "filter disabled";
        Record(std::move(a));
        recordedDisabled_ = true;
    }
}

void VastaTrackerFrameFilter::OnDestroy() {
    if (!inFlight_) return;
    // Taken out of the member first, so RequestInFlight() is already false for handlers that
    // Record calls. No LocalizationUpdate is raised for an aborted request.
    std::unique_ptr<InFlight> aborted = std::move(inFlight_);
    aborted->request->Abort();
    // Listed where it was made, so the timeline shows the request that never got its answer.
    LocalizationAttempt a = aborted->attempt;
    a.outcome = LocalizationAttempt::Outcome::Aborted;
    a.frame = engine::Time::frameCount();
    a.time = engine::Time::unscaledTime();
    a.reason = "request aborted before its answer came (the localizer was closed)";
    Record(std::move(a));
}

void VastaTrackerFrameFilter::OnInputFrame(const InputFrame& frame) {
    // Frames are not queued: one that arrives between two attempts replaces the one before it.
    newest_ = frame;
    newestSent_ = false;
}

void VastaTrackerFrameFilter::OnUpdate() {
    if (!session_) return;
    // Runs on each update, ahead of the interval test, so an answer is not held back until the
    // next attempt is due, and a finished request does not block an attempt made in this same
    // update.
    Poll();
    const double now = engine::Time::unscaledTime();
    // An interval of zero or less counts as 1 ms, which in practice means an attempt on nearly
    // every update.
    const double interval = std::max(1, requestTimeParameters.RequestInterval) / 1000.0;
    // The small slack keeps rounding from pushing a due attempt to the next update. The interval
    // is a minimum and lateness is not caught up: with 1000 ms and an update every 0.3 s, attempts
    // come 1.2 s apart.
    if (lastAttempt_ && now - *lastAttempt_ < interval - 1e-9) return;
    lastAttempt_ = now;
    Attempt(now);
}

LocalizationAttempt VastaTrackerFrameFilter::NewAttempt() const {
    LocalizationAttempt a;
    // The number is taken from the timeline's length, so an attempt must be stored before the next
    // one is made, or two would share a number.
    a.index = static_cast<int>(timeline_.size()) + 1;
    a.frame = engine::Time::frameCount();
    a.time = engine::Time::unscaledTime();
    return a;
}

void VastaTrackerFrameFilter::Attempt(double now) {
    LocalizationAttempt a = NewAttempt();
    // The first condition that holds gives the reason, and a non-empty reason is what stops the
    // attempt. Validity comes first because the tracking status is read from the frame.
    if (!newest_.valid()) a.reason = "no frame yet";
    else if (inFlight_) a.reason = "previous request still in flight";
    else if (newestSent_) a.reason = "no new frame since the last request";
    else if (newest_.trackingStatus() == MotionTrackingStatus::NotTracking) a.reason = "tracking lost";
    if (!a.reason.empty()) {
        Record(std::move(a));
        return;
    }
    a.frameTimestampNs = newest_.timestampNs();
    a.frameIndex = newest_.index();
    // Set before the outcome is known, so a frame that fails on settings or encoding is not tried
    // again; the next attempt needs a newer frame.
    newestSent_ = true;
    if (answerSource == AnswerSource::Recorded) {
        // Counts as not sent and raises no response event, whereas a recorded answer that cannot
        // be decoded goes through Fail and does.
        if (!newest_.recordedAnswer()) {
            a.reason = "the frame has no recorded answer";
            Record(std::move(a));
            return;
        }
        auto answer = DecodeLocalizationAnswer(*newest_.recordedAnswer());
        if (!answer) return Fail(std::move(a), VastaTrackerLocalizationStatus::UnknownError,
                                 "recorded answer: " + engine::ShortText(answer.Error()), 0);
        // Delivered within this same call, with HTTP status 0 and no response duration, since no
        // request was made.
        return Deliver(std::move(a), answer.Value(), newest_.devicePose(), 0);
    }
    Send(a);
}

// Checks and encodes first, and puts the attempt in the timeline only once the request has
// started. A failure before that leaves through Fail, whose Record appends the entry. The argument
// may be moved from, so the caller must not use it afterwards.
void VastaTrackerFrameFilter::Send(LocalizationAttempt& a) {
    const VastaLocalizationServiceConfig& cfg = Config();
    if (cfg.ServerAddress.empty())
        return Fail(std::move(a), VastaTrackerLocalizationStatus::UnknownError, "no service address (ServerAddress is empty)", 0);
    if (cfg.APIKey.empty() || cfg.APISecret.empty() || cfg.AppID.empty())
        return Fail(std::move(a), VastaTrackerLocalizationStatus::UnknownError,
                    "incomplete service settings (key, secret or app id empty)", 0);

    const Image& img = newest_.image();
    std::string why;
    if (!UploadLuma(img, kMaxUploadSide, scaled_, why))
        return Fail(std::move(a), VastaTrackerLocalizationStatus::UnknownError, why, 0);
    const int w = scaled_.width, h = scaled_.height;
    LocalizationRequest req;
    req.timestampNs = newest_.timestampNs();
    req.width = w;
    req.height = h;
    // The factors come from the size really produced, one for each axis, so rounding of one side
    // is accounted for. 1920x1080 brought down to 640x360 gives 1/3 for both; without the casts
    // the integer division would give 0.
    req.intrinsics = newest_.cameraParameters().intrinsics().Scaled(static_cast<double>(w) / img.width(),
                                                                  static_cast<double>(h) / img.height());
    req.devicePose = newest_.devicePose();
    req.tracking = static_cast<int>(newest_.trackingStatus());
    if (!encoder_.EncodeGrey(scaled_.pixels.data(), w, h, req.jpeg))
        return Fail(std::move(a), VastaTrackerLocalizationStatus::UnknownError, "JPEG encoding failed: " + encoder_.error(), 0);
    // Must be final before the query is signed, because the signature is computed from these bytes
    // and the current wall-clock time.
    std::string body = EncodeLocalizationRequestBody(req);
    // Works on a copy, so an address set with no slash, one or several at its end gives the same
    // URL.
    std::string base = cfg.ServerAddress;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string url = base + std::string(kLocalizationPath) + "?" +
                            SignLocalizationQuery(cfg.AppID, cfg.APIKey, cfg.APISecret, wallclock::NowMs(), body);
    // Read before the body is moved into the request, which would leave its size unspecified.
    a.bytesUp = body.size();
    auto request = engine::WebRequest::Post(url, std::move(body));
    request->SetRequestHeader("Content-Type", "application/octet-stream");
    request->SetTimeout(std::max(1, requestTimeParameters.Timeout));
    request->SendWebRequest();
    // The attempt keeps its number and its place in the timeline while the answer is awaited.
    a.outcome = LocalizationAttempt::Outcome::InFlight;
    // Stored directly and not through Record, so the log line and AttemptRecorded wait for the
    // outcome. The entry also makes the timeline longer, which gives the attempts made meanwhile
    // the next numbers.
    timeline_.push_back(a);
    inFlight_ = std::make_unique<InFlight>(InFlight{request, a, newest_.devicePose(), engine::Time::realtimeSinceStartup()});
}

void VastaTrackerFrameFilter::Poll() {
    if (!inFlight_ || !inFlight_->request->isDone()) return;
    // Emptying the member before Deliver or Fail raises events lets handlers see that no request
    // is in flight. The local pointer keeps the request alive for the reference below until this
    // method returns.
    std::unique_ptr<InFlight> done = std::move(inFlight_);
    engine::WebRequest& r = *done->request;
    LocalizationAttempt a = done->attempt;
    // Frame and time now tell when the answer was seen; the index stays, since it leads Record
    // back to the attempt's place.
    a.frame = engine::Time::frameCount();
    a.time = engine::Time::unscaledTime();
    // Measured up to this poll, so it includes the wait between the end of the transfer and the
    // next update.
    a.serverResponseDuration = engine::Time::realtimeSinceStartup() - done->sentAt;
    auto buffer = r.downloadHandlerAs<engine::DownloadHandlerBuffer>();
    const std::string body = buffer ? buffer->text() : std::string();
    const long code = r.responseCode();
    using S = VastaTrackerLocalizationStatus;
    switch (r.result()) {
    case engine::WebRequest::Result::Success: {
        auto answer = DecodeLocalizationAnswer(body);
        // A successful HTTP exchange with an undecodable body is still a failure, but it keeps its
        // real HTTP code.
        if (!answer) return Fail(std::move(a), S::UnknownError, engine::ShortText(answer.Error()), code);
        return Deliver(std::move(a), answer.Value(), done->devicePose, code);
    }
    case engine::WebRequest::Result::ProtocolError:
        // The one HTTP error with a status of its own, so that listeners can tell a too short
        // interval from other refusals.
        if (code == 429)
            return Fail(std::move(a), S::RequestIntervalTooLow, "interval too low (HTTP 429): " + ErrorBodyText(body), code);
        return Fail(std::move(a), S::UnknownError, fmt::format("HTTP {}: {}", code, ErrorBodyText(body)), code);
    case engine::WebRequest::Result::ConnectionError: {
        // By the transport's code: its text may be that of an earlier failure it recovered from.
        if (r.timedOut())
            return Fail(std::move(a), S::RequestTimeout,
                        fmt::format("time-out after {} ms", requestTimeParameters.Timeout), code);
        if (r.tlsFailed()) return Fail(std::move(a), S::UnknownError, "TLS failure: " + engine::ShortText(r.error()), code);
        return Fail(std::move(a), S::UnknownError, "connection failed: " + engine::ShortText(r.error()), code);
    }
    default:
        return Fail(std::move(a), S::UnknownError, "request failed: " + engine::ShortText(r.error()), code);
    }
}

// Turns a decoded answer, live or recorded, into held and placed blocks, the timeline entry and
// the two events. It also runs for answers that found nothing, because blocks placed earlier must
// then be reported lost.
void VastaTrackerFrameFilter::Deliver(LocalizationAttempt a, const LocalizationAnswer& answer, const Pose& devicePose,
                                      long httpStatus) {
    a.outcome = LocalizationAttempt::Outcome::Answered;
    a.status = answer.status;
    a.serverCalculationDuration = answer.calculationDuration;
    // The service's own text, cut: it goes into the log line, the timeline, the status display
    // and the report.
    const std::string errorMessage = engine::ShortText(answer.errorMessage);
    if (answer.status != VastaTrackerLocalizationStatus::Found && !errorMessage.empty()) a.reason = errorMessage;

    LocalizationResponse response;
    // Nanoseconds to seconds: 1500000000 becomes 1.5.
    response.Timestamp = static_cast<double>(a.frameTimestampNs) * 1e-9;
    response.Status = answer.status;
    response.ServerResponseDuration = a.serverResponseDuration;
    response.ServerCalculationDuration = answer.calculationDuration;
    if (!errorMessage.empty()) response.ErrorMessage = errorMessage;

    BlockHolder* holder = MapHolder();
    std::unordered_set<std::string> seen;
    std::size_t ignored = 0;
    std::string firstIgnored;
    if (answer.status == VastaTrackerLocalizationStatus::Found && holder) {
        // The session's frame is the session object's; the holder wants poses local to its root.
        const engine::Transform* sessionT = session_ ? session_->transform() : transform();
        const Pose sessionWorld{sessionT->position(), sessionT->rotation()};
        BlockRootController* root = holder->BlockRoot();
        // Without a root the identity is used, and the local pose equals the world pose.
        const Pose rootWorld = root ? Pose{root->transform()->position(), root->transform()->rotation()} : Pose{};
        for (const LocalizedBlock& b : answer.blocks) {
            // An empty or already taken id is passed over silently and is not counted among the
            // ignored ones.
            if (b.id.empty() || seen.contains(b.id)) continue;
            // Only blocks the place has: an answer naming thousands must not make thousands.
            BlockController* block = holder->HoldAnswered(BlockInfo{b.id, b.name, b.timestamp});
            if (!block) {
                if (ignored++ == 0) firstIgnored = engine::ShortText(b.id, 64);
                continue;
            }
            response.Blocks.push_back(block);
            a.blocks.push_back(b.id);
            seen.insert(b.id);
            // With localization off the block is still listed in the response, but its transform
            // is left alone and it gets no entry in placed_.
            if (!resultPoseType.EnableLocalization) continue;
            // Read from the right: block to camera, camera to session, session to world, world to
            // root. With offsets along z alone, a block 2 ahead of a camera at 1, in a session at
            // 10 under a root at 10, gets -10 + 10 + 1 + 2 = 3.
            Pose local = Compose(Inverse(rootWorld), Compose(sessionWorld, Compose(devicePose, b.cameraFromBlock)));
            // A first sighting takes the whole new pose. After that, a block stored at x = 1 and
            // answered at 2 goes to 1.5 and then to 1.75. A lost block keeps its entry, so on its
            // return it is blended from its last pose.
            if (auto it = placed_.find(b.id); it != placed_.end() && resultPoseType.EnableStabilization) {
                local.position = glm::mix(it->second.position, local.position, 0.5f);
                local.rotation = glm::slerp(it->second.rotation, local.rotation, 0.5f);
            }
            placed_[b.id] = local;
            holder->Locate(b.id, LocalTransform{local.position, local.rotation, {1, 1, 1}});
        }
    }
    if (holder) {
        // With nothing found, seen is empty and every placed block is reported lost. Fail does not
        // come here, so a time-out leaves the placed blocks as they are.
        for (auto it = placed_.begin(); it != placed_.end();) {
            // A block taken back (the place does not have it) is forgotten here too.
            if (!holder->IsPlaceBlock(it->first) && holder->KnowsPlaceBlocks()) {
                holder->Lost(it->first);
                it = placed_.erase(it);
                continue;
            }
            if (!seen.contains(it->first)) holder->Lost(it->first);
            ++it;
        }
    }
    if (ignored > 0) {
        const std::string why =
            holder && holder->KnowsPlaceBlocks()
                ? fmt::format("the place has {} blocks", holder->PlaceBlockCount())
                : fmt::format("the place's blocks are not known yet: at most {} are taken from answers until they are",
                              BlockHolder::kMaxUnconfirmedBlocks);
        engine::Log::Warning(fmt::format("VastaTrackerFrameFilter attempt {}: the answer names {} block id{} that are "
                                         "not taken ({}), the first \"{}\"; ignored",
                                         a.index, ignored, ignored == 1 ? "" : "s", why, firstIgnored));
        if (a.reason.empty()) a.reason = fmt::format("{} block id{} ignored ({})", ignored, ignored == 1 ? "" : "s", why);
    }

    // Keeps all the blocks the answer named, ignored ones included; only the error text is
    // replaced by the cut one. It reads bytesUp, so it must come before the attempt is moved into
    // Record.
    VastaTrackerLocalizationResponse raw{answer, httpStatus, a.bytesUp};
    raw.answer.errorMessage = errorMessage;
    // Recorded before the events, so a handler that looks at Timeline() finds this attempt with
    // its outcome.
    Record(std::move(a));
    LocalizationUpdateRaw.Invoke(raw);
    LocalizationUpdate.Invoke(response);
}

// The counterpart of Deliver for attempts without a usable answer: same order of record and
// events, but no blocks and no change to the holder. Callers cut outside text before passing it as
// the reason.
void VastaTrackerFrameFilter::Fail(LocalizationAttempt a, VastaTrackerLocalizationStatus status, std::string reason,
                                   long httpStatus) {
    a.outcome = LocalizationAttempt::Outcome::Failed;
    a.status = status;
    a.reason = reason;
    LocalizationResponse response;
    response.Timestamp = static_cast<double>(a.frameTimestampNs) * 1e-9;
    response.Status = status;
    response.ServerResponseDuration = a.serverResponseDuration;
    response.ErrorMessage = reason;
    VastaTrackerLocalizationResponse raw;
    raw.answer.status = status;
    raw.answer.timestampNs = a.frameTimestampNs;
    raw.answer.errorMessage = reason;
    raw.httpStatus = httpStatus;
    raw.bytesUp = a.bytesUp;
    Record(std::move(a));
    LocalizationUpdateRaw.Invoke(raw);
    LocalizationUpdate.Invoke(response);
}

void VastaTrackerFrameFilter::Record(LocalizationAttempt a) {
    const std::string line = "=====VastaTrackerFrameFilter " + a.Text();
    if (a.outcome == LocalizationAttempt::Outcome::Failed) engine::Log::Warning(line);
    else engine::Log::Info(line);
    // A sent request fills the place it has held since it was made.
    const bool held = a.index >= 1 && static_cast<std::size_t>(a.index) <= timeline_.size();
    const std::size_t slot = held ? static_cast<std::size_t>(a.index) - 1 : timeline_.size();
    if (held) timeline_[slot] = std::move(a);
    else timeline_.push_back(std::move(a));
    // Handlers get a reference into the vector, which holds only until the timeline next grows;
    // copy the attempt to keep it.
    AttemptRecorded.Invoke(timeline_[slot]);
}

}  // namespace vistrel
