#pragma once
// Makes the simulated glasses replay a recorded walk for as long as a GlassesReplay lives:
// the RGB camera delivers the recording's frames (as YUV_420_888; JPEG walks play as their
// luminance with neutral colour) with their recorded capture times, and the head follows the
// recorded device poses, with the RGB camera at the head's own pose.
//
// One clock: the walk starts when the glasses' camera first asks for a frame (the AR scene's
// session has assembled the glasses' frame source) and runs on the device's clock, the
// engine's time as the glasses' session reads it; the camera hands over the frame due at
// that time and the head stands where it stood for that frame, so the frame source hands
// every image over with the pose it was recorded with, however long the app ran before.
// Until the walk starts the head stands at the first frame's pose. After the last frame the
// walk starts over, its capture times continuing one frame interval after the last one.
//
// Ending the replay (destroying it) stops the walk: the camera goes back to what it
// delivered before and the head stays where it was.
#include "arengine/recording.h"

#include <memory>

namespace vistrel {

class GlassesReplay {
public:
    // Null (nothing changed) for a recording without frames.
    static std::unique_ptr<GlassesReplay> Start(std::shared_ptr<const RecordingReader> recording);
    ~GlassesReplay();
    GlassesReplay(const GlassesReplay&) = delete;
    GlassesReplay& operator=(const GlassesReplay&) = delete;

    const RecordingReader& recording() const { return *recording_; }

private:
    struct Clock;
    GlassesReplay() = default;
    std::shared_ptr<const RecordingReader> recording_;
    std::shared_ptr<Clock> clock_;
    struct Saved;
    std::shared_ptr<Saved> saved_;
};

}  // namespace vistrel
