#include "app/render_session.h"

#include "engine/engine.h"
#include "render/renderer.h"
#include "render/synthetic/gl_plane_rasterizer.h"
#include "render/window_events.h"

#include <cstdlib>
#include <filesystem>

namespace Halvane::App {

std::unique_ptr<RenderSession> RenderSession::Open(engine::Engine& engine, bool headless,
                                                   const std::string& screenshotDir, bool scripted,
                                                   std::string& error, std::string& note) {
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!headless && !display) note = "no display (DISPLAY and WAYLAND_DISPLAY are unset): running headless";
    const bool wantWindow = !headless && display;
    // Nobody would see the pictures, and no scripted user needs to know where controls are.
    if (!wantWindow && screenshotDir.empty() && !scripted) return nullptr;
    if (!screenshotDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(screenshotDir, ec);
        if (!std::filesystem::is_directory(screenshotDir, ec)) {
            error = "cannot use the screenshot folder " + screenshotDir + (ec ? " (" + ec.message() + ")" : "");
            return nullptr;
        }
    }
    render::RendererOptions options;
    options.headless = !wantWindow;
    if (!wantWindow && screenshotDir.empty()) {
        // Drawn only so that the scripted user presses where controls are: the layout scales
        // with the canvas, and a quarter of the pixels costs a quarter of the software
        // rasteriser's time.
        options.width = 640;
        options.height = 360;
    }
    options.screenshotDir = screenshotDir.empty() ? "" : std::filesystem::absolute(screenshotDir).string();
    std::string why;
    auto renderer = render::Renderer::Create(options, why);
    if (!renderer) {
        if (!screenshotDir.empty()) {
            error = "cannot take screenshots: " + why;
            return nullptr;
        }
        if (scripted) {
            error = "the scripted user presses the interface where it is drawn, and nothing can be drawn: " + why;
            return nullptr;
        }
        note = why + ": running headless without pictures";
        return nullptr;
    }
    // A GL context works here, so virtual cameras draw their places through GL too.
    vistrel::synthetic::SetPlaneRasterizerMaker([] { return render::CreateGlPlaneRasterizer(); });
    renderer->Attach(engine);
    auto session = std::unique_ptr<RenderSession>(new RenderSession());
    session->engine_ = &engine;
    session->renderer_ = std::move(renderer);
    session->events_ = std::make_unique<render::WindowEvents>(*session->renderer_, &engine);
    engine.SetWindowPump([s = session.get()] { s->events_->Pump(); });
    // In glasses mode the eyes are set up afresh before each frame is drawn.
    engine.SetRenderer([s = session.get()] {
        s->glasses_.Apply(*s->renderer_);
        s->renderer_->RenderFrame();
    });
    return session;
}

RenderSession::~RenderSession() {
    vistrel::synthetic::SetPlaneRasterizerMaker(nullptr);
    if (engine_ && engine::Engine::Exists() && &engine::Engine::Current() == engine_) engine_->SetWindowPump(nullptr);
    if (renderer_) renderer_->Detach();
}

bool RenderSession::windowClosed() const { return events_->closed(); }

}  // namespace Halvane::App
