#pragma once
// The viewer's pictures: a window when there is a display, else offscreen when screenshots
// are wanted or a scripted user presses the interface (it presses what is drawn, where it
// is drawn, as a pointer would), else none. Screenshots go to the folder given by
// --screenshot-dir, named after the capture (a script step, the map list, content placed).
#include "app/glasses_view.h"

#include <memory>
#include <string>

namespace engine {
class Engine;
}
namespace render {
class Renderer;
class WindowEvents;
}

namespace Halvane::App {

class RenderSession {
public:
    // Null without an error when nothing is to be drawn (headless, no screenshots and no
    // scripted user), or when there is no way to draw and nothing needs the pictures (`note`
    // then says why). Null with `error` when screenshots are wanted or a scripted user is to
    // press the interface, and nothing can be drawn.
    static std::unique_ptr<RenderSession> Open(engine::Engine& engine, bool headless, const std::string& screenshotDir,
                                               bool scripted, std::string& error, std::string& note);
    ~RenderSession();

    // The window's events (input, resize, close) are pumped between frames by the engine's
    // clocks, from Open on; this says whether the window was closed.
    bool windowClosed() const;
    render::Renderer& renderer() { return *renderer_; }

private:
    engine::Engine* engine_ = nullptr;
    std::unique_ptr<render::Renderer> renderer_;
    std::unique_ptr<render::WindowEvents> events_;
    GlassesView glasses_;
};

}  // namespace Halvane::App
