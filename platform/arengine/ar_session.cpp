/*
 * Chooses a frame source below the session, assembles it and passes its frames to the filters.
 * OnUpdate drives Assemble until a source is ready or the session is Broken; the chosen source
 * receives the session as its sink, and frames come back through handle. SetState carries every
 * state change to the history, the log and the listeners. Pausing stops frames from being taken
 * in, and OnDestroy disassembles the source.
 */
#include "arengine/ar_session.h"

#include "engine/log.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vistrel {

std::string_view StateName(ARSessionState s) {
    switch (s) {
    case ARSessionState::UnInitialized: return "UnInitialized";
    case ARSessionState::Assembling: return "Assembling";
    case ARSessionState::Broken: return "Broken";
    case ARSessionState::Ready: return "Ready";
    case ARSessionState::Running: return "Running";
    case ARSessionState::Paused: return "Paused";
    }
    return "UnInitialized";
}

Availability FrameSource::Assemble(ARSession* session, InputFrameSink* sink) {
    session_ = session;
    sink_ = sink;
    // A valid camera that is already set is kept; otherwise one is picked before OnAssemble runs.
    if (!IsValidCamera(sceneCamera_.get())) sceneCamera_ = PickCamera();
    Availability a = OnAssemble();
    if (!a.available) {
        // A null sink marks the source as not assembled, so a later Disassemble does not call
        // OnDisassemble after a failed start.
        sink_ = nullptr;
        session_ = nullptr;
    }
    return a;
}

void FrameSource::Disassemble() {
    // Makes a repeated call, or one without a successful Assemble, do nothing.
    if (!sink_) return;
    OnDisassemble();
    sink_ = nullptr;
    session_ = nullptr;
}

void ARSession::SetState(ARSessionState s) {
    // Repeated requests for the same state are dropped, so a session that retries Assemble every
    // frame reports Assembling only once.
    if (s == state_) return;
    state_ = s;
    history_.push_back(s);
    engine::Log::Info(fmt::format("=====ARSession state: {}", StateName(s)));
    // Invoked last, so listeners already see the new state and its history entry.
    StateChanged.Invoke(s);
}

void ARSession::OnUpdate() {
    // Broken is not retried here; only a fresh session or one waiting for a pending source
    // assembles.
    if (state_ == ARSessionState::UnInitialized || (state_ == ARSessionState::Assembling && waitingForSource_)) Assemble();
}

void ARSession::Assemble() {
    SetState(ARSessionState::Assembling);
    auto* picker = GetComponent<ARComponentPicker>();
    const ARComponentPicker defaults;
    // Without a picker component, a default-constructed one supplies the strategies.
    const ARComponentPicker& rule = picker ? *picker : defaults;

    std::vector<std::string> reasons;
    // Reset on each attempt, since pick sets it again if a source is still pending.
    waitingForSource_ = false;
    // Returns the first available source of the requested kind in tree order, or null. Sources
    // passed over as inactive or unavailable leave a reason; those excluded by kind or by the
    // Specified strategy do not.
    auto pick = [&](bool players, ARComponentPicker::PickStrategy strategy,
                    FrameSource* specified) -> FrameSource* {
        if (strategy == ARComponentPicker::PickStrategy::Disable) return nullptr;
        for (FrameSource* s : ComponentsInTree<FrameSource>(gameObject())) {
            if (s->IsFramePlayer() != players) continue;
            if (strategy == ARComponentPicker::PickStrategy::Specified && s != specified) continue;
            if (!s->isActiveAndEnabled()) {
                reasons.push_back(fmt::format("{}: not active", s->TypeName()));
                continue;
            }
            Availability a = s->CheckAvailability();
            if (a.available) return s;
            if (a.pending) {
                // A source ahead of the rest is still finding out: none behind it may be
                // picked in its place, so the whole choice waits for the next frame.
                waitingForSource_ = true;
                return nullptr;
            }
            reasons.push_back(fmt::format("{}: {}", s->TypeName(), a.reason));
        }
        return nullptr;
    };
    FrameSource* chosen = pick(true, rule.FramePlayer, rule.SpecifiedFramePlayer.get());
    // Frame players come first; other sources are tried only when no player was found and none is
    // pending.
    if (!chosen && !waitingForSource_) chosen = pick(false, rule.FrameSource, rule.SpecifiedFrameSource.get());
    // The state stays Assembling, which together with the flag makes OnUpdate try again.
    if (waitingForSource_) return;
    if (chosen) {
        // A source that reported itself available can still fail to assemble. Its reason is then
        // recorded and the session goes to Broken without trying another source.
        Availability a = chosen->Assemble(this, this);
        if (!a.available) {
            reasons.push_back(fmt::format("{}: {}", chosen->TypeName(), a.reason));
            chosen = nullptr;
        }
    }
    if (!chosen) {
        // Reasons are joined in the order met: "A: not active" and "B: busy" become "A: not
        // active; B: busy".
        brokenReason_ = reasons.empty() ? "no frame source below the session" : fmt::format("{}", fmt::join(reasons, "; "));
        engine::Log::Error("ARSession.Assemble: no frame source is available: " + brokenReason_);
        SetState(ARSessionState::Broken);
        return;
    }
    frameSource_ = chosen;
    // The list is rebuilt from the tree, so filters added after this point receive no frames.
    filters_.clear();
    for (FrameFilter* f : ComponentsInTree<FrameFilter>(gameObject())) {
        f->OnAssemble(this);
        filters_.emplace_back(f);
    }
    engine::Log::Info(fmt::format("=====ARSession assembled frame source: {}", chosen->TypeName()));
    SetState(ARSessionState::Ready);
}

void ARSession::handle(const InputFrame& frame) {
    // Frames that arrive while paused or broken are dropped whole: neither the latest frame nor
    // the count changes.
    if (state_ == ARSessionState::Paused || state_ == ARSessionState::Broken) return;
    latest_ = frame;
    tracking_ = frame.trackingStatus();
    ++framesReceived_;
    // The first frame taken in after Ready starts Running, before any filter sees that frame.
    if (state_ == ARSessionState::Ready) SetState(ARSessionState::Running);
    for (const auto& f : filters_)
        if (FrameFilter* filter = f.get(); filter && filter->isActiveAndEnabled()) filter->OnInputFrame(frame);
}

void ARSession::OnPause(bool paused) {
    if (paused) {
        // Other states ignore a pause, so beforePause_ holds only Ready or Running and resuming
        // returns to one of these.
        if (state_ == ARSessionState::Ready || state_ == ARSessionState::Running) {
            beforePause_ = state_;
            SetState(ARSessionState::Paused);
        }
    } else if (state_ == ARSessionState::Paused) {
        SetState(beforePause_);
    }
}

void ARSession::OnDestroy() {
    // The source is disassembled first, while the session's own references are still in place.
    if (FrameSource* s = frameSource_.get()) s->Disassemble();
    frameSource_ = nullptr;
    filters_.clear();
    latest_ = InputFrame();
}

}  // namespace vistrel
