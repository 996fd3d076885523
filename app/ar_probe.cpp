/*
 * Keeps one record for each visit of the AR scene and turns a record into JSON or lines for
 * people. Step, called with the frame number, finds the live launcher and copies what it and its
 * parts hold into the last entry of visits_, so the record outlasts the scene. Lists read from the
 * scene are rebuilt on each call, while the frame counts to the first block and to settled content
 * are set once. Hand gestures come through listeners instead, as does a timeline change made after
 * the last Step. Those listeners hold the probe's address, so the destructor takes them off.
 */
#include "app/ar_probe.h"

#include "ar/ar_scene_launcher.h"
#include "ar/cloud_localizer_luncher.h"
#include "ar/localization_status.h"
#include "input/nr_hand_tracking_events.h"
#include "content/annotation_creater.h"
#include "content/contents_collection.h"
#include "uikit/modal_window.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace Halvane::App {
namespace {
// The probe constructed last, or null once that one is destroyed.
ARSceneProbe* instance = nullptr;

// The point's place in the session's latest camera picture, by the picture's intrinsics,
// seen from the main camera (which follows the device).
std::optional<std::array<float, 2>> ViewOf(const engine::Vector3& world, vistrel::ARSession* session) {
    const engine::Camera* camera = engine::Camera::main();
    if (!camera || !session || !session->LatestFrame().valid()) return std::nullopt;
    const vistrel::CameraParameters& p = session->LatestFrame().cameraParameters();
    if (p.width() <= 0 || p.height() <= 0) return std::nullopt;
    const engine::Transform* t = camera->transform();
    // The conjugate of a unit rotation is its inverse, so this takes the world point into camera
    // space, with x right, y up and z ahead.
    const engine::Vector3 c = glm::conjugate(t->rotation()) * (world - t->position());
    // Leaving here for points at or before the near plane also keeps the divisions by c.z below
    // away from zero.
    if (c.z <= camera->nearClipPlane) return std::nullopt;
    const auto& k = p.intrinsics();
    // Pinhole projection, then division by the picture size. With fx 1000, cx 640, width 1280 and
    // a point at x 0.5, z 2, the column is 1000 * 0.25 + 640 = 890, so 0.695 across. The y term is
    // subtracted because picture rows count downwards. Nothing is clamped: a point in front of the
    // camera but outside the picture gives a value below 0 or above 1.
    return std::array<float, 2>{float((k.fx * c.x / c.z + k.cx) / p.width()), float((k.cy - k.fy * c.y / c.z) / p.height())};
}

std::string PhaseName(GesturePhase p) {
    switch (p) {
    case GesturePhase::Start: return "Start";
    case GesturePhase::End: return "End";
    case GesturePhase::Update: return "Update";
    case GesturePhase::Cancle: return "Cancle";
    default: return "Non";
    }
}

// Climbs from the transform itself towards the root and stops at the first BlockController, so the
// nearest block wins. A null transform, or one under no block, gives an empty ID.
std::string BlockOf(engine::Transform* t) {
    for (; t; t = t->parent())
        if (auto* b = t->gameObject()->GetComponent<vistrel::BlockController>()) return b->Info.ID;
    return {};
}
}  // namespace

ARSceneProbe::ARSceneProbe() { instance = this; }

// The listeners capture this, so they must come off before the probe's memory goes. Either
// reference may be null here, if nothing was listened to.
ARSceneProbe::~ARSceneProbe() {
    if (auto* hands = hands_.get()) {
        hands->LeftHandEvent.RemoveListenersOf(this);
        hands->RightHandEvent.RemoveListenersOf(this);
    }
    if (auto* filter = filter_.get()) filter->AttemptRecorded.RemoveListenersOf(this);
    // A probe constructed later has already taken the place, and its registration must stay.
    if (instance == this) instance = nullptr;
}

ARSceneProbe* ARSceneProbe::Instance() { return instance; }

// The pointer leads into visits_, which can move its records when Step starts a new visit, so ask
// again after each Step rather than keep it.
const ARSceneRecord* ARSceneProbe::current() const { return live_ && !visits_.empty() ? &visits_.back() : nullptr; }

// Without a launcher the visit ends but its record stays in visits_. Parts of the scene that are
// absent in this frame are skipped, and their fields keep what an earlier frame read.
void ARSceneProbe::Step(long long frame) {
    auto* launcher = engine::FindObjectOfType<ARAnnotationSceneLauncher>(true);
    if (!launcher) {
        live_ = false;
        // Forgetting the address lets the next launcher start a new visit even if it is allocated
        // at the same place as the old one.
        launcher_ = nullptr;
        return;
    }
    if (launcher != launcher_) {
        launcher_ = launcher;
        live_ = true;
        visits_.emplace_back();
        visits_.back().startFrame = frame;
    }
    // This reference holds to the end of the call because nothing below adds to visits_.
    ARSceneRecord& r = visits_.back();
    r.label = launcher->label;
    if (launcher->MapInfo()) {
        r.serviceAddress = launcher->MapInfo()->ServerAddress;
        r.appId = launcher->MapInfo()->CloudLocalizerAppID;
    }
    if (auto* s = launcher->session) {
        r.sessionStates.clear();
        for (auto st : s->StateHistory()) r.sessionStates.emplace_back(vistrel::StateName(st));
        r.frameSource = s->Assembly() ? std::string(s->Assembly()->TypeName()) : "";
        r.brokenReason = s->BrokenReason();
    }
    if (auto* cls = launcher->clsLuncher) {
        // Copied whole each time, so an attempt listed while in flight shows its outcome after a
        // later copy.
        if (cls->cls) r.timeline = cls->cls->Timeline();
        if (cls->cls && cls->cls != filter_.get()) {
            // A request aborted when the scene is left is recorded as the filter goes, after
            // the last frame this probe reads: the filter tells it then.
            if (auto* old = filter_.get()) old->AttemptRecorded.RemoveListenersOf(this);
            filter_ = cls->cls;
            // The listener keeps an index, not a reference: visits_ may have moved its records by
            // the time the event comes, and this visit may no longer be the last.
            const std::size_t visit = visits_.size() - 1;
            vistrel::VastaTrackerFrameFilter* filter = cls->cls;
            filter->AttemptRecorded.AddListener(this, [this, visit, filter](const vistrel::LocalizationAttempt&) {
                if (visit < visits_.size()) visits_[visit].timeline = filter->Timeline();
            });
        }
        // Poses are read again each frame, so the record ends with the last ones seen before the
        // scene was left. An id whose block is null is left out.
        r.blocksFound.clear();
        for (const auto& id : cls->FoundOrder()) {
            auto* b = cls->FoundedMaps().at(id);
            if (!b) continue;
            r.blocksFound.push_back({id, b->Info.Name, b->transform()->localPosition(), b->transform()->localRotation()});
        }
        // Set once per visit and counted from its start: a visit begun at frame 120 with its first
        // map at frame 300 gives 180.
        if (!r.framesToFirstFound && cls->AnyMapFound()) r.framesToFirstFound = frame - r.startFrame;
    }
    if (auto* creater = launcher->annotationCreater) {
        r.annotationErrors = creater->LoadErrors();
        // Rebuilt each frame, since both the entity and the camera may have moved and the view
        // depends on both.
        r.annotations.clear();
        for (auto* a : creater->allAnnotation()) {
            if (!a) continue;
            auto* parent = a->transform()->parent();
            r.annotations.push_back({a->gameObject()->name(), a->Info.ID, parent ? parent->gameObject()->name() : "",
                                     BlockOf(a->transform()), ViewOf(a->transform()->position(), launcher->session)});
        }
    }
    if (auto* status = engine::FindObjectOfType<LocalizerStatusLoging>(true); status && status->Status) {
        const std::string& text = status->Status->text();
        const auto at = text.find("Frame Source: ");
        // In "Frame Source: Nreal\n..." the match is at 0 and the line break at 19, so 19
        // characters are taken. With no line break the count is huge, and substr stops at the end
        // of the text.
        if (at != std::string::npos) r.statusFrameSource = text.substr(at, text.find('\n', at) - at);
    }
    if (auto* timeline = engine::FindObjectOfType<LocalizationTimelineText>(true); timeline && timeline->label)
        r.statusText = timeline->label->text();
    // Comparing with hands_ keeps the listeners from being added again each frame, which would
    // count every gesture twice or more.
    if (auto* hands = engine::FindObjectOfType<NRHandTrackingEvents>(true); hands && hands != hands_.get()) {
        hands_ = hands;
        auto record = [this](const NRHandState& s) {
            // An event that comes while no visit is in progress is dropped rather than added to
            // the finished record.
            if (!live_ || visits_.empty()) return;
            ARSceneRecord::HandEvent e{s.handType == glasses::HandEnum::LeftHand ? "left" : "right",
                                       std::string(glasses::GestureName(s.gestureType)), PhaseName(s.phase)};
            auto& list = visits_.back().handEvents;
            // Only the last entry is compared. Left-hand point events Start, Update, Update,
            // Update, End become three entries with counts 1, 3, 1, but a right-hand event between
            // two Updates splits the run.
            if (!list.empty() && list.back().hand == e.hand && list.back().gesture == e.gesture && list.back().phase == e.phase)
                ++list.back().count;
            else
                list.push_back(std::move(e));
        };
        hands->LeftHandEvent.AddListener(this, record);
        hands->RightHandEvent.AddListener(this, record);
    }
    if (launcher->scanTip) {
        r.scanTipOpen = launcher->scanTip->isOpen();
        // Stays true for the rest of the visit once the tip has been seen open, while scanTipOpen
        // follows the current state.
        r.scanTipOpened = r.scanTipOpened || r.scanTipOpen;
    }
    r.contentErrors = launcher->ContentErrors();
    r.contents.clear();
    for (const auto& c : launcher->ContentOutcomes())
        if (c.outcome != "none") r.contents.push_back({c.annotation, c.creater, c.source, c.outcome, c.error});
    r.contentsRequested = launcher->ContentsRequested();
    r.annotationsTried = launcher->AnnotationsTried();
    r.contentsCreated = static_cast<int>(
        std::count_if(r.contents.begin(), r.contents.end(), [](auto& c) { return c.outcome == "created"; }));
    // At least one request is needed, so a scene that has asked for nothing does not count as
    // settled. With 3 requested and 3 tried, one entry still "loading" holds this back; any other
    // outcome, an error included, does not.
    const bool allPlaced = r.contentsRequested > 0 && r.annotationsTried == r.contentsRequested &&
                           std::none_of(r.contents.begin(), r.contents.end(), [](auto& c) { return c.outcome == "loading"; });
    r.allContentSettled = allPlaced;
    // allContentSettled may turn false again if more content is requested, but the frame count
    // keeps the first time it held.
    if (!r.framesToAllContent && allPlaced) r.framesToAllContent = frame - r.startFrame;
}

// Session, localization, annotations and content each get a line, in that order; the last attempt
// has its own line only when there was one.
std::vector<std::string> ARSceneRecordSummary(const ARSceneRecord& r) {
    std::vector<std::string> out;
    std::string states;
    for (const auto& s : r.sessionStates) states += (states.empty() ? "" : " -> ") + s;
    out.push_back("AR scene '" + r.label + "': session " + states +
                  (r.frameSource.empty() ? "" : " on " + r.frameSource) +
                  (r.brokenReason.empty() ? "" : " (broken: " + r.brokenReason + ")"));
    using Outcome = vistrel::LocalizationAttempt::Outcome;
    // Each attempt falls in exactly one of the four, so they add up to the size of the timeline.
    std::size_t answered = 0, failed = 0, notSent = 0, unanswered = 0;
    for (const auto& a : r.timeline) {
        if (a.outcome == Outcome::Answered) ++answered;
        else if (a.outcome == Outcome::Failed) ++failed;
        else if (a.outcome == Outcome::NotSent) ++notSent;
        else ++unanswered;  // in flight, or aborted when the scene was left
    }
    out.push_back("  localization: " + std::to_string(r.timeline.size()) + " attempts (" + std::to_string(answered) +
                  " answered, " + std::to_string(failed) + " failed, " + std::to_string(notSent) + " not sent" +
                  (unanswered ? ", " + std::to_string(unanswered) + " unanswered" : "") + "), " +
                  std::to_string(r.blocksFound.size()) + " block(s) found" +
                  (r.framesToFirstFound ? ", first after " + std::to_string(*r.framesToFirstFound) + " frames" : ""));
    if (!r.timeline.empty()) out.push_back("  last attempt: " + r.timeline.back().Text());
    out.push_back("  annotations: " + std::to_string(r.annotations.size()) + " entities" +
                  (r.annotationErrors.empty() ? "" : ", error: " + r.annotationErrors.front()));
    // contentsCreated counts entries with the outcome "created", so it can differ from the number
    // requested even when everything has settled.
    out.push_back("  content: " + std::to_string(r.contentsCreated) + " created for " + std::to_string(r.contentsRequested) +
                  " annotations" +
                  (r.framesToAllContent ? ", settled after " + std::to_string(*r.framesToAllContent) + " frames" : ""));
    return out;
}

// ordered_json keeps keys in the order they are added, so the order of the statements below is the
// order in the output.
std::string ARSceneRecordJson(const ARSceneRecord& r) {
    using J = nlohmann::ordered_json;
    // An empty optional becomes null, which keeps "did not happen" apart from a real 0.
    auto opt = [](const auto& o) { return o ? J(*o) : J(); };
    J j;
    j["label"] = r.label;
    j["serviceAddress"] = r.serviceAddress;
    j["appId"] = r.appId;
    j["sessionStates"] = r.sessionStates;
    j["frameSource"] = r.frameSource;
    if (!r.brokenReason.empty()) j["brokenReason"] = r.brokenReason;
    // Starting from an explicit array makes an empty list print as [] rather than null; the lists
    // below do the same.
    J timeline = J::array();
    for (const auto& a : r.timeline) {
        J e{{"attempt", a.index}, {"frame", a.frame}, {"outcome", std::string(vistrel::OutcomeName(a.outcome))}};
        e["status"] = a.status ? J(std::string(vistrel::StatusName(*a.status))) : J();
        e["reason"] = a.reason;
        e["blocks"] = a.blocks;
        e["serverResponseDuration"] = opt(a.serverResponseDuration);
        e["serverCalculationDuration"] = opt(a.serverCalculationDuration);
        e["bytesUp"] = a.bytesUp;
        // Null only when the attempt was not sent and has no frame timestamp. A frame index of 0
        // by itself is not taken as "no frame".
        e["recordedFrame"] = a.outcome == vistrel::LocalizationAttempt::Outcome::NotSent && a.frameTimestampNs == 0
                                 ? J()
                                 : J(a.frameIndex);
        timeline.push_back(e);
    }
    j["localizationTimeline"] = timeline;
    J blocks = J::array();
    for (const auto& b : r.blocksFound)
        blocks.push_back({{"id", b.id},
                          {"name", b.name},
                          {"position", {b.position.x, b.position.y, b.position.z}},
                          {"rotation", {b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w}}});
    j["blocksFound"] = blocks;
    J annotations = J::array();
    for (const auto& a : r.annotations)
        annotations.push_back({{"name", a.name},
                               {"id", a.id},
                               {"parent", a.parent},
                               {"block", a.block},
                               {"view", a.view ? J(*a.view) : J()}});
    j["annotations"] = annotations;
    j["annotationErrors"] = r.annotationErrors;
    j["contentErrors"] = r.contentErrors;
    J contents = J::array();
    for (const auto& c : r.contents)
        contents.push_back({{"annotation", c.annotation},
                            {"creater", c.creater},
                            {"source", c.source},
                            {"outcome", c.outcome},
                            {"error", c.error}});
    j["contents"] = contents;
    j["scanTipOpened"] = r.scanTipOpened;
    j["scanTipOpen"] = r.scanTipOpen;
    j["framesToFirstFound"] = opt(r.framesToFirstFound);
    j["framesToAllContent"] = opt(r.framesToAllContent);
    j["statusFrameSource"] = r.statusFrameSource;
    j["statusText"] = r.statusText;
    J hands = J::array();
    for (const auto& h : r.handEvents)
        hands.push_back({{"hand", h.hand}, {"gesture", h.gesture}, {"phase", h.phase}, {"count", h.count}});
    j["handEvents"] = hands;
    // dump() throws if a string in the record is not valid UTF-8.
    return j.dump();
}

}  // namespace Halvane::App
