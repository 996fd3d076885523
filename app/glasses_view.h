#pragma once
// The glasses in the window: while the glasses' camera rig runs, the window stands for the
// glasses' two displays, side by side, left eye on the left. Every camera then draws what
// the wearer's eyes see: from each eye's pose on the head (a camera of the rig: the rig's
// head; any other camera: the head is where the camera is) through the display's
// projection, fitted to its half of the window. The renderer draws only what is seen, so
// the last camera wins each half and only its panels take the pointer.
#include <vector>

#include "engine/object.h"

namespace engine {
class Camera;
}
namespace render {
class Renderer;
}

namespace Halvane::App {

class GlassesView {
public:
    // Before each frame is drawn.
    void Apply(render::Renderer& renderer);

private:
    // The cameras given eye views last frame: their settings go when the rig stops or they go.
    std::vector<const engine::Camera*> stereo_;
};

}  // namespace Halvane::App
