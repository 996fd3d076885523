#pragma once
// Where frames go: an SDL2 window with a GL 3.3 core context, or an EGL surfaceless context
// (Mesa's software rasteriser) drawing into an offscreen framebuffer. The two differ only in
// where the default framebuffer comes from.
#include <functional>
#include <memory>
#include <string>

union SDL_Event;

namespace render {

class Surface {
public:
    virtual ~Surface() = default;
    virtual bool isWindow() const = 0;
    // The framebuffer frames end in (0 for a window) and its size in pixels.
    virtual unsigned framebuffer() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Window: size in window (logical) units; equals the pixel size without high DPI.
    virtual int logicalWidth() const { return width(); }
    virtual int logicalHeight() const { return height(); }
    virtual bool minimised() const { return false; }
    virtual void Present() {}
    // Window: handles pending events, passing each to `handle`. Offscreen: nothing.
    virtual void PollEvents(const std::function<void(const SDL_Event&)>& handle) {}
    // Offscreen: changes the framebuffer's size. Window: asks the window to take the size.
    virtual void Resize(int width, int height) = 0;
    // The window's framebuffer changed size (a resize event); refreshes the pixel size.
    virtual void Refresh() {}
    virtual std::string description() const = 0;
};

// Null with `error` set when there is no EGL, no usable device or no GL 3.3 core context.
std::unique_ptr<Surface> CreateOffscreenSurface(int width, int height, std::string& error);
std::unique_ptr<Surface> CreateWindowSurface(const std::string& title, int width, int height, bool vsync,
                                             std::string& error);

}  // namespace render
