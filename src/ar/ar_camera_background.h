#pragma once
// Puts the AR session's newest frame behind the AR camera's drawing: the frame's picture
// (grey or I420 as it came; a JPEG frame decoded to its brightness) with its intrinsics at
// the picture's own size, once per new frame.
#include "arengine/ar_session.h"

#include "engine/object.h"

#include <cstdint>

namespace engine {
class CameraBackground;
}

namespace Halvane {

class ARCameraBackground : public engine::Component {
public:
    vistrel::ARSession* session = nullptr;  // scene-set, else the first one found
    // On the camera's object; added when missing.
    engine::CameraBackground* background = nullptr;

    void OnCreate() override;
    // After the session took this frame's input (per-frame step), before drawing.
    void OnLateUpdate() override;

private:
    std::uint64_t shownStamp_ = 0;
    std::size_t shownIndex_ = static_cast<std::size_t>(-1);
};

}  // namespace Halvane
