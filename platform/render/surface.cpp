/*
 * Makes a GL 3.3 core context current on the calling thread, either without any window through EGL
 * or in an SDL2 window, and reports the size of what is drawn into. Each factory builds an object
 * and runs its Open; when a step fails, the object is dropped and its destructor undoes the steps
 * that had succeeded. The offscreen kind owns a framebuffer that it rebuilds on a size change,
 * while the window kind draws into framebuffer 0 and rereads its sizes from SDL. GL calls, those
 * in Resize and the destructors included, need the context still current.
 */
#include "render/surface.h"

#include "render/gl_util.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <fmt/format.h>

namespace render {
namespace {

// Reading the EGL error also resets it, so this must run straight after the failed call, before
// any other EGL call.
std::string EglErrorText(const char* what) { return fmt::format("{} failed (EGL error 0x{:x})", what, eglGetError()); }

class OffscreenSurface final : public Surface {
public:
    // Release comes first because deleting GL objects needs the context current. The context is
    // then unbound, since EGL puts off destroying one that is still current. After a failed Open
    // the checks skip what was never made.
    ~OffscreenSurface() override {
        if (display_ != EGL_NO_DISPLAY) {
            if (context_ != EGL_NO_CONTEXT) {
                Release();
                eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                eglDestroyContext(display_, context_);
            }
            // The display is left initialised for the process (the next renderer takes it up
            // again): terminating it unloads the driver, whose process-long allocations then
            // look leaked to the sanitizer run's leak check.
        }
    }

    bool Open(int width, int height, std::string& error) {
        if (!epoxy_has_egl()) {
            error = "no EGL library";
            return false;
        }
        // Asked with no display because this is a client extension, known before any display
        // exists. The surfaceless platform needs no window system; where it is missing or yields
        // nothing, the default display is tried.
        if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
            display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY) display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display_ == EGL_NO_DISPLAY) {
            error = "no EGL display (is Mesa's EGL installed?)";
            return false;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display_, &major, &minor)) {
            // The error text is taken before eglTerminate, which would replace the code. Clearing
            // display_ then makes the destructor skip its EGL calls.
            error = EglErrorText("eglInitialize");
            eglTerminate(display_);
            display_ = EGL_NO_DISPLAY;
            return false;
        }
        // EGL starts each thread on OpenGL ES, so desktop GL must be chosen before the context is
        // created.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            error = EglErrorText("eglBindAPI(OpenGL)");
            return false;
        }
        const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // Finding no config is not a failure here: the context is then asked for without one,
        // which can work because no EGL surface is ever drawn into. A driver that refuses is
        // caught by the context check below.
        const bool haveConfig = eglChooseConfig(display_, configAttribs, &config, 1, &count) && count > 0;
        const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
        context_ = eglCreateContext(display_, haveConfig ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
        if (context_ == EGL_NO_CONTEXT) {
            error = EglErrorText("eglCreateContext(OpenGL 3.3 core)");
            return false;
        }
        // With no surface bound there is no usable default framebuffer, which is why this class
        // makes its own.
        if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
            error = EglErrorText("eglMakeCurrent(surfaceless)");
            return false;
        }
        // The version comes as major * 10 + minor, so 4.6 reads as 46 and 3.2 as 32, which is
        // refused. It can only be asked once a context is current.
        if (epoxy_gl_version() < 33) {
            error = fmt::format("OpenGL {}.{} is below 3.3", epoxy_gl_version() / 10, epoxy_gl_version() % 10);
            return false;
        }
        Resize(width, height);
        return true;
    }

    bool isWindow() const override { return false; }
    unsigned framebuffer() const override { return fbo_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // Sizes under 1 become 1. Asking for the present size keeps the framebuffer and its picture;
    // another size discards both, and the framebuffer's id may change, so read framebuffer() again
    // after a resize.
    void Resize(int width, int height) override {
        width = std::max(width, 1);
        height = std::max(height, 1);
        if (fbo_ && width == width_ && height == height_) return;
        Release();
        width_ = width;
        height_ = height;
        AttachRenderbuffers(fbo_, rb_, GL_RGBA8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, width_, height_);
        // Framebuffer 0 is left bound, so a caller must bind framebuffer() before drawing.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    std::string description() const override {
        return fmt::format("offscreen EGL, {} ({})", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                           reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    }

private:
    // Zeroing the ids makes a second call harmless and makes the next Resize build anew even at an
    // unchanged size.
    void Release() {
        if (!fbo_) return;
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(2, rb_);
        fbo_ = 0;
        rb_[0] = rb_[1] = 0;
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    GLuint fbo_ = 0;
    GLuint rb_[2] = {0, 0};
    int width_ = 0, height_ = 0;
};

class WindowSurface final : public Surface {
public:
    // Undone in the reverse order of Open, each step only if it was reached. SDL counts subsystem
    // starts, so the flags must match those in Open, and other users of SDL in the process keep
    // theirs running.
    ~WindowSurface() override {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    }

    bool Open(const std::string& title, int width, int height, bool vsync, std::string& error) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the app handles its own signals
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
            error = fmt::format("cannot start the video system: {}", SDL_GetError());
            return false;
        }
        sdlStarted_ = true;
        // These attributes apply to windows and contexts created afterwards, so they must be set
        // before SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) {
            error = fmt::format("cannot open a window: {}", SDL_GetError());
            return false;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) {
            error = fmt::format("cannot make an OpenGL 3.3 core context: {}", SDL_GetError());
            return false;
        }
        // The swap interval below belongs to the current context, so this has to come first.
        SDL_GL_MakeCurrent(window_, context_);
        // Adaptive vsync where offered, else plain vsync.
        if (vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
        // Set outright, because the driver's default may be to wait.
        if (!vsync) SDL_GL_SetSwapInterval(0);
        // SDL sends button and stick events only for controllers that have been opened. Ones
        // plugged in later are opened in PollEvents. An error count below zero just skips the
        // loop.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_IsGameController(i)) SDL_GameControllerOpen(i);
        // The window may not have the size asked for, and with high DPI its pixel size differs
        // from it, so both are read back.
        Refresh();
        return true;
    }

    bool isWindow() const override { return true; }
    unsigned framebuffer() const override { return 0; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int logicalWidth() const override { return logicalW_; }
    int logicalHeight() const override { return logicalH_; }
    bool minimised() const override { return minimisedSeen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }
    void Present() override { SDL_GL_SwapWindow(window_); }
    // Empties the queue. The surface updates its own size and minimised state before passing an
    // event on, so the handler already sees the new values.
    void PollEvents(const std::function<void(const SDL_Event&)>& handle) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // For an added device, which is a device index, as SDL_GameControllerOpen expects; in
            // other controller events it is an instance id.
            if (e.type == SDL_CONTROLLERDEVICEADDED) SDL_GameControllerOpen(e.cdevice.which);
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Refresh();
            // The window system's word counts as well as SDL's flag, which some backends set late.
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_MINIMIZED) minimisedSeen_ = true;
            if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_MAXIMIZED ||
                                              e.window.event == SDL_WINDOWEVENT_SHOWN))
                minimisedSeen_ = false;
            handle(e);
        }
    }
    // The size is in window units, not pixels: 1280 across on a display scaled by 2 gives width()
    // 2560. The window system may grant another size or act later; the size event then brings the
    // fields up to date.
    void Resize(int width, int height) override {
        SDL_SetWindowSize(window_, std::max(width, 1), std::max(height, 1));
        Refresh();
    }
    void Refresh() override {
        SDL_GL_GetDrawableSize(window_, &width_, &height_);
        SDL_GetWindowSize(window_, &logicalW_, &logicalH_);
    }
    std::string description() const override {
        return fmt::format("window, {} ({})", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                           reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    }

private:
    bool sdlStarted_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    int width_ = 0, height_ = 0, logicalW_ = 0, logicalH_ = 0;
    // Kept between polls: set by a minimise event and cleared only by a restored, maximised or
    // shown one.
    bool minimisedSeen_ = false;
};

}  // namespace

// On success the new context is current on the calling thread, and drawing belongs on that thread.
std::unique_ptr<Surface> CreateOffscreenSurface(int width, int height, std::string& error) {
    auto s = std::make_unique<OffscreenSurface>();
    if (!s->Open(width, height, error)) return nullptr;
    return s;
}

std::unique_ptr<Surface> CreateWindowSurface(const std::string& title, int width, int height, bool vsync,
                                             std::string& error) {
    auto s = std::make_unique<WindowSurface>();
    if (!s->Open(title, width, height, vsync, error)) return nullptr;
    return s;
}

}  // namespace render
