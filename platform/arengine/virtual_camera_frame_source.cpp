/*
 * Produces camera frames by drawing a synthetic scene from a viewpoint that the user steers.
 * CheckAvailability loads the scene, and OnAssemble then prepares the camera, the buffer pool, the
 * start pose and the rasterizer. From there each update goes through Tick, which applies the input
 * and, when a frame is due, has EmitFrame draw the view and send it on with its exact pose. The
 * viewpoint is kept as position, yaw and pitch, so it has no roll.
 */
#include "arengine/virtual_camera_frame_source.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "input/actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

// Degrees. Stopping short of 90 keeps the view from going over the top, and keeps a horizontal
// part in the view direction from which yaw can be read.
constexpr float kMaxPitch = 85;

// The path a walk starts on: "near" (the walk close to the mapped one), else the first.
const synthetic::Path* StartPath(const synthetic::Scene& scene) {
    // A path without keys is passed over even when it is the "near" one, so the caller may read
    // the front key of the result. The pointer is into the scene and lives no longer than it.
    if (auto it = scene.paths.find("near"); it != scene.paths.end() && !it->second.keys.empty()) return &it->second;
    for (const auto& [name, path] : scene.paths)
        if (!path.keys.empty()) return &path;
    return nullptr;
}

}  // namespace

Availability VirtualCameraFrameSource::CheckAvailability() {
    if (ScenePath.empty()) return Availability::No("no place scene set (ScenePath is empty)");
    // The path is noted before loading, so a failure is remembered too: the same path gives the
    // same error without another read until ScenePath changes.
    if (ScenePath != loadedPath_) {
        loadedPath_ = ScenePath;
        scene_.reset();
        loadError_.clear();
        auto r = synthetic::LoadScene(ScenePath);
        if (r) scene_ = std::make_unique<synthetic::Scene>(std::move(r).Value());
        else loadError_ = r.Error();
    }
    if (!scene_) return Availability::No(loadError_);
    if (scene_->planes.empty()) return Availability::No("the place scene " + ScenePath + " has no planes");
    return Availability::Yes();
}

std::vector<CameraConfiguration> VirtualCameraFrameSource::Configurations() const {
    // Empty until CheckAvailability has loaded a scene.
    if (!scene_) return {};
    return {{scene_->width, scene_->height}};
}

// Kept for later assemblies, where it takes precedence over the scene's paths, and applied at once
// when already assembled.
void VirtualCameraFrameSource::SetStartPose(const Pose& pose) {
    startPose_ = pose;
    if (IsAssembled()) SetPose(pose);
}

void VirtualCameraFrameSource::SetPose(const Pose& pose) {
    position_ = pose.position;
    const engine::Vector3 f = pose.rotation * engine::Vector3(0, 0, 1);
    // Yaw 0 looks along +z, and a view along +x gives 90. Pitch is positive downwards: a forward y
    // of -0.5 gives 30. The inner clamp matters because rounding can take y just past 1, where
    // asin returns NaN. Any roll in the pose is dropped.
    yaw_ = glm::degrees(std::atan2(f.x, f.z));
    pitch_ = std::clamp(glm::degrees(std::asin(std::clamp(-f.y, -1.f, 1.f))), -kMaxPitch, kMaxPitch);
}

Pose VirtualCameraFrameSource::CurrentPose() const {
    Pose p;
    p.position = position_;
    // Pitch is applied first, about the camera's x axis, then yaw about the vertical; the other
    // order would tilt the horizon. This undoes the split made in SetPose.
    p.rotation = glm::normalize(glm::angleAxis(glm::radians(yaw_), engine::Vector3(0, 1, 0)) *
                                glm::angleAxis(glm::radians(pitch_), engine::Vector3(1, 0, 0)));
    return p;
}

void VirtualCameraFrameSource::Steer(engine::Vector2 move, engine::Vector2 look, bool lookIsPointer, double dt) {
    // A pointer's movement already covers the whole frame, so it is not multiplied by dt; a
    // stick's rate is.
    const float turn = lookIsPointer ? PointerDegreesPerPixel : LookSpeed * static_cast<float>(dt);
    // Wraps into -180 to 180, so 190 becomes -170 and yaw does not grow with long turning.
    yaw_ = std::remainder(yaw_ + look.x * turn, 360.f);
    pitch_ = std::clamp(pitch_ - look.y * turn, -kMaxPitch, kMaxPitch);
    // Walking stays on the level whichever way the camera tilts.
    const float yaw = glm::radians(yaw_);
    const engine::Vector3 forward(std::sin(yaw), 0, std::cos(yaw)), right(std::cos(yaw), 0, -std::sin(yaw));
    // Only lengths above 1 are cut: a diagonal (1, 1) would walk 1.41 times too fast, while a
    // half-pushed stick keeps its slower pace.
    if (glm::length(move) > 1) move = glm::normalize(move);
    position_ += (forward * move.y + right * move.x) * (MoveSpeed * static_cast<float>(dt));
}

void VirtualCameraFrameSource::ReadActions(double dt) {
    engine::Vector2 move{0, 0}, look{0, 0};
    bool pointer = false;
    if (moveAction && moveAction->enabled()) move = moveAction->ReadValue().vector2();
    if (lookAction && lookAction->enabled()) {
        // A pointer's delta is a distance moved this frame; a stick's value is a rate. A mouse
        // turns the view only while its right button is held, so that it can still point at the
        // interface; a touch or a pen moves only while down.
        for (const input::Control* c : lookAction->controls()) {
            if (!c->device || !c->device->IsA("Pointer") || (c->value.x == 0 && c->value.y == 0)) continue;
            // Set even when a mouse without its button held is then skipped; otherwise the
            // fallback below could read that same movement as a stick's rate.
            pointer = true;
            if (c->device->IsA("Mouse")) {
                const input::Control* held = c->device->FindControl("rightButton");
                if (!held || held->value.magnitude() < 0.5f) continue;
            }
            look = c->value.vector2();
            break;
        }
        if (!pointer) look = lookAction->ReadValue().vector2();
    }
    if (move != engine::Vector2(0, 0) || look != engine::Vector2(0, 0)) Steer(move, look, pointer, dt);
}

Availability VirtualCameraFrameSource::OnAssemble() {
    if (Availability a = CheckAvailability(); !a.available) return a;
    camera_ = scene_->Camera();
    // Each buffer has room for one grey frame of the scene's size, and the pool has at least one
    // buffer whatever the capacity says.
    pool_ = std::make_unique<BufferPool>(RawFrameBytes(PixelFormat::Gray, scene_->width, scene_->height),
                                         static_cast<std::size_t>(std::max(1, BufferCapacity())));
    if (startPose_) {
        SetPose(*startPose_);
    } else if (const synthetic::Path* path = StartPath(*scene_)) {
        SetPose(synthetic::LookAt(path->keys.front().position, path->keys.front().lookAt));
    } else {
        SetPose(Pose{});
    }
    // Makes the first tick after assembly emit a frame without waiting for the interval.
    lastFrame_.reset();
    // A flag of its own, because a null rasterizer is a valid choice that means drawing on the
    // CPU. The default one is made at most once and kept across assemblies.
    if (!rasterizerChosen_) {
        rasterizer_ = synthetic::MakePlaneRasterizer();
        rasterizerChosen_ = true;
    }
    engine::Log::Info(fmt::format("=====VirtualCameraFrameSource walking {} ({}x{}, {} planes, drawn by {})", loadedPath_,
                                  scene_->width, scene_->height, scene_->planes.size(), DrawnBy()));
    return Availability::Yes();
}

// Only the pool goes; the scene stays loaded, so assembling again with the same path does not read
// it again.
void VirtualCameraFrameSource::OnDisassemble() { pool_.reset(); }

void VirtualCameraFrameSource::UseRasterizer(std::unique_ptr<synthetic::PlaneRasterizer> rasterizer) {
    rasterizer_ = std::move(rasterizer);
    rasterizerChosen_ = true;
}

std::string VirtualCameraFrameSource::DrawnBy() const { return rasterizer_ ? rasterizer_->Description() : "CPU"; }

void VirtualCameraFrameSource::OnUpdate() {
    if (FixedStep) {
        // Time is the sum of the steps and not the engine's clock, so timestamps and movement do
        // not depend on how fast updates really run.
        steppedTime_ += *FixedStep;
        Tick(steppedTime_, *FixedStep);
        return;
    }
    Tick(engine::Time::unscaledTime(), engine::Time::unscaledDeltaTime());
}

void VirtualCameraFrameSource::Tick(double now, double dt) {
    if (!IsAssembled() || !scene_) return;
    // Input is applied on every tick, also when no frame is due, so movement stays smooth at a low
    // frame rate.
    ReadActions(dt);
    // A rate of 30 gives about 0.033 s; zero or less gives a frame on every tick.
    const double interval = FramesPerSecond > 0 ? 1.0 / FramesPerSecond : 0;
    if (lastFrame_ && now - *lastFrame_ < interval - 1e-6) return;
    lastFrame_ = now;
    EmitFrame(now);
}

void VirtualCameraFrameSource::EmitFrame(double now) {
    std::shared_ptr<Buffer> buffer = pool_->tryAcquire();
    // With no buffer free the frame is dropped instead of waiting. Tick has already noted the
    // time, so the next try comes a full interval later, and since emitted_ is unchanged the
    // indices stay consecutive.
    if (!buffer) {
        ++dropped_;
        return;
    }
    const Pose pose = CurrentPose();
    const synthetic::DrawCamera view{scene_->width, scene_->height, scene_->intrinsics, {}};
    // When there is no rasterizer, or its Draw reports failure, the CPU draws the same view into
    // the same buffer.
    if (!rasterizer_ || !rasterizer_->Draw(scene_->planes, scene_->sky, view, pose, buffer->data()))
        synthetic::Draw(scene_->planes, scene_->sky, view, pose, buffer->data());
    buffer->resize(RawFrameBytes(PixelFormat::Gray, scene_->width, scene_->height));
    InputFrame frame = InputFrame::create(Image(std::move(buffer), PixelFormat::Gray, scene_->width, scene_->height), *camera_,
                                          0, pose, MotionTrackingStatus::Tracking);
    // The timestamp comes from the clock that paces the frames, in nanoseconds: 1.5 s becomes
    // 1500000000.
    frame.SetTimestampNs(static_cast<std::uint64_t>(std::llround(now * 1e9)));
    frame.SetIndex(static_cast<std::size_t>(emitted_));
    ++emitted_;
    Emit(frame);
}

}  // namespace vistrel
