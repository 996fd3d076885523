#pragma once
// A virtual camera walking through a place's synthetic scene (synthetic_place.h): the desktop
// preview of a place. The user's pose moves with two input actions, Move (x: step right,
// y: step forward, walking on the level) and Look (a pointer's delta in pixels, a mouse's only
// while its right button is held, or a stick's rate), and each frame shows the scene from that
// pose, as a phone at the place would.
//
// Contract:
//   CheckAvailability  available when ScenePath names a scene file that reads whole; else
//                      the reason. The scene is read once per path and kept.
//   Assembling         the camera is the scene's (size and intrinsics); the pose starts at
//                      SetStartPose's, else at the first key of the scene's "near" path (else
//                      its first path), else the origin looking along +z.
//   Each engine frame  the pose moves by the actions' values over the engine's unscaled
//                      delta time; a frame is drawn and handed over at FramesPerSecond on
//                      the unscaled clock (the first at once), with the pose as its device
//                      pose (the scene's frame is the session's frame), the unscaled time as
//                      its capture time and tracking Tracking. Drawing is deterministic: a
//                      manual clock gives the same frames every run.
//   Drawing            through the drawer the app installed (plane_rasterizer.h: a GL
//                      context) when there is one, taken at assembly; on the CPU otherwise,
//                      and for any frame the drawer cannot draw. Both give the same picture
//                      within a few grey levels.
//   Buffers            frames live in a pool of bufferCapacity buffers; when the app holds
//                      all of them, the due frame is dropped (counted).
//   Actions            not owned; whoever sets them clears them before they go.
#include "arengine/ar_session.h"
#include "arengine/plane_rasterizer.h"
#include "arengine/synthetic_place.h"

#include <memory>
#include <optional>
#include <string>

namespace input {
class Action;
}

namespace vistrel {

class VirtualCameraFrameSource : public FrameSource {
public:
    static constexpr std::string_view kTypeName = "vistrel.VirtualCameraFrameSource";

    std::string ScenePath;
    float FramesPerSecond = 30;
    float MoveSpeed = 1.4f;             // metres a second at a full Move
    float LookSpeed = 90;               // degrees a second at a full stick
    float PointerDegreesPerPixel = 0.15f;
    input::Action* moveAction = nullptr;
    input::Action* lookAction = nullptr;
    // When set, every engine frame counts as this many seconds of walking and of frame
    // pacing, whatever the wall clock did: a scripted walk then goes the same way on any
    // machine. Unset (interactive), the camera moves in real time.
    std::optional<double> FixedStep;

    std::string_view TypeName() const override { return kTypeName; }
    Availability CheckAvailability() override;
    std::vector<CameraConfiguration> Configurations() const override;

    // Where the walk starts (applies at the next assembly, or now when assembled).
    void SetStartPose(const Pose& pose);
    // Puts the camera there now (the scripted user, tests).
    void SetPose(const Pose& pose);
    Pose CurrentPose() const;
    // Degrees: yaw about +y from +z towards +x, pitch positive looking down.
    float Yaw() const { return yaw_; }
    float Pitch() const { return pitch_; }
    // Moves the pose as `move` and `look` would over `dt` seconds (what each frame does
    // with the actions; `lookIsPointer`: look is a delta in pixels, not a rate).
    void Steer(engine::Vector2 move, engine::Vector2 look, bool lookIsPointer, double dt);

    // Draws with `rasterizer` from now on instead of the installed maker's (null: the CPU).
    void UseRasterizer(std::unique_ptr<synthetic::PlaneRasterizer> rasterizer);
    // What draws the frames: the drawer's description, or "CPU".
    std::string DrawnBy() const;

    const synthetic::Scene* Scene() const { return scene_.get(); }
    long long FramesEmitted() const { return emitted_; }
    long long FramesDropped() const { return dropped_; }

    void Tick(double now, double dt);
    void OnUpdate() override;

protected:
    Availability OnAssemble() override;
    void OnDisassemble() override;

private:
    void ReadActions(double dt);
    void EmitFrame(double now);

    std::unique_ptr<synthetic::Scene> scene_;
    std::string loadedPath_, loadError_;
    std::optional<Pose> startPose_;
    engine::Vector3 position_{0, 0, 0};
    float yaw_ = 0, pitch_ = 0;
    std::unique_ptr<BufferPool> pool_;
    std::unique_ptr<synthetic::PlaneRasterizer> rasterizer_;
    bool rasterizerChosen_ = false;  // set by UseRasterizer or at the first assembly
    std::optional<double> lastFrame_;
    double steppedTime_ = 0;  // the walk's own clock under FixedStep
    long long emitted_ = 0, dropped_ = 0;
};

}  // namespace vistrel
