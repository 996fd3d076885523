#pragma once
// The renderer: draws what the scenes hold, once per frame, as step 9 of Engine::RunFrame.
//
// Per camera, in order: the AR camera picture (CameraBackground), meshes (base colour and
// texture, one directional light, depth; the objects that share a mesh and a material drawn
// at once, instanced), particle systems, world-space canvases; then the
// camera's image effects; after every camera, the screen-space canvases by sorting order.
// In glasses mode a camera draws twice, left and right eye side by side, each through the
// camera's effects. Every camera (every eye) clears what it draws into, so one whose view the
// later ones cover entirely is not drawn at all, and its panels take no pointer. A
// world-space canvas keeps the size it had on the screen, in canvas units, and is laid out
// across its scaler's reference width.
//
// Window or offscreen: with a display and no `headless`, an SDL2 window (resizable, high
// DPI, vsync; its events, closing it among them, are window_events.h's); otherwise an EGL
// surfaceless context drawing into an offscreen framebuffer of the asked size.
// Screen::SetResolution follows the framebuffer. This header includes no GL: the app and
// tests stay GL-free.
#include "engine/graphics.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class Camera;
class Component;
class Engine;
class GameObject;
}  // namespace engine

namespace render {

class Surface;

struct RendererOptions {
    bool headless = false;  // offscreen even when a display is there
    int width = 1280, height = 720;
    bool vsync = true;
    std::string title = "Halvane";
    // Folder for screen captures; empty: captures are refused with a clear error.
    std::string screenshotDir;
    // Lowers the largest texture side (0: the GPU's limit), as a smaller GPU would have.
    int maxTextureSize = 0;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

// Where each eye of a glasses view looks from, relative to the camera, and its projection.
struct EyeView {
    engine::Vector3 offset{0, 0, 0};
    engine::Quaternion rotation{1, 0, 0, 0};
    engine::Matrix4 projection{1};
};

class Renderer {
public:
    // Null with `error` set when neither a window nor an offscreen context can be made.
    static std::unique_ptr<Renderer> Create(const RendererOptions& options, std::string& error);
    ~Renderer();

    // Installs this renderer as the engine's render step and as the graphics backend.
    void Attach(engine::Engine& engine);
    void Detach();

    // Draws one frame now (what the engine's render step calls).
    void RenderFrame();
    bool isWindow() const;
    // What frames are drawn into; a window's events are read from it (window_events.h).
    Surface& surface();
    int width() const;
    int height() const;
    std::string description() const;
    // Offscreen: a new framebuffer size. Window: asks the window for it.
    void Resize(int width, int height);

    // The last drawn frame, RGBA8, rows top first, opaque as the screen shows it.
    std::vector<std::uint8_t> ReadPixels() const;
    // Writes the last drawn frame as a PNG now; "" on success, else the reason.
    std::string SavePng(const std::string& path) const;
    // Requested screenshots are read back in the frame and written by a worker thread; this
    // waits for them and records them (engine::ScreenCapture::records() does it too).
    void FinishScreenshots();

    // Pointer input in framebuffer pixels, as the window delivers it (tests drive it too).
    void PointerDown(float x, float y);
    void PointerMove(float x, float y);
    void PointerUp(float x, float y);
    void Wheel(float x, float y, float dy);
    // Where a control was drawn in the last frame (framebuffer pixels).
    std::optional<Rect> RectOf(const engine::Component* c) const;
    std::optional<Rect> RectOf(const engine::GameObject* go) const;
    // Every place it was drawn in the last frame, in drawing order (once for each eye of a
    // glasses view).
    std::vector<Rect> RectsOf(const engine::GameObject* go) const;

    // The dropdown whose option list is open (null when none).
    const engine::Component* openDropdown() const;
    // What a press at (x, y) would land on, by the pointer's own hit testing: the control
    // that takes it, or the object of the modal window that holds it, or the open dropdown
    // that a press beside its list only closes; all null over nothing.
    struct PointerTarget {
        const engine::Component* control = nullptr;
        const engine::GameObject* modal = nullptr;
        const engine::Component* closesList = nullptr;
    };
    PointerTarget TargetAt(float x, float y) const;
    // Where an open dropdown's option row was drawn in the last frame.
    std::optional<Rect> RectOfOption(const engine::Component* dropdown, int option) const;

    // Glasses mode: each camera marked for it draws two eye views side by side.
    void SetStereo(const engine::Camera* camera, std::optional<std::pair<EyeView, EyeView>> eyes);

    // Waits until the GPU has done every command given so far.
    void Finish() const;

    // Counters for tests and benchmarks. A group of instanced meshes counts as one draw call.
    int drawCallsLastFrame() const;
    // Interface vertices and their draw calls in the last frame.
    int interfaceVerticesLastFrame() const;
    int interfaceBatchesLastFrame() const;
    size_t renderTargetsCreated() const;
    // Meshes whose GPU copies the renderer holds (a dead mesh's go within a second or so).
    size_t meshesHeld() const;
    long long framesDrawn() const { return frames_; }

    struct Impl;

private:
    std::vector<std::uint8_t> ReadFramebuffer() const;  // rows bottom up, as GL has them; opaque
    void RecordWrittenScreenshots();
    Renderer() = default;
    std::unique_ptr<Impl> impl_;
    long long frames_ = 0;
};

}  // namespace render
