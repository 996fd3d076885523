// The desktop window, on a virtual X display this test starts (Xvfb): it draws what the
// canvases hold (seen through a capture), takes pointer and keyboard events from the window
// system (a frame's mouse motions from the X server adding up), follows resizes down to 1x1,
// and a close from the window manager ends the viewer with exitReason "window closed".
#include "render_test_support.h"
#include "virtual_display.h"

#include "engine/assets/texture.h"
#include "engine/graphics.h"
#include "engine/input_events.h"
#include "engine/screen.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "input/actions.h"
#include "render/window_events.h"
#include "support/temp_dir.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace render::test {
namespace {

namespace fs = std::filesystem;


Frame Capture(Offscreen& w) {
    engine::ScreenCapture::Reset();
    engine::ScreenCapture::Request("window");
    w.Step();
    Frame f;
    if (engine::ScreenCapture::records().size() != 1 || !engine::ScreenCapture::records()[0].error.empty()) return f;
    std::ifstream in(engine::ScreenCapture::records()[0].file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto decoded = engine::DecodeImage(bytes);
    if (!decoded) return f;
    f.width = decoded.texture->width();
    f.height = decoded.texture->height();
    f.rgba.assign(decoded.texture->pixels().begin(), decoded.texture->pixels().end());
    return f;
}

render::RendererOptions WindowOptions(const std::string& dir) {
    render::RendererOptions o;
    o.screenshotDir = dir;
    o.vsync = false;
    return o;
}

TEST_F(WindowTest, DrawsTakesPointerAndKeysAndFollowsResizes) {
    testsupport::TempDir dir;
    Offscreen w(640, 480, WindowOptions(dir.str()), true);
    ASSERT_TRUE(w.renderer) << w.error;
    render::WindowEvents window(*w.renderer, w.engine.get());
    ASSERT_TRUE(w.renderer->isWindow()) << w.renderer->description();

    auto* canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::ui::Canvas>();
    auto* go = engine::GameObject::Create("Button");
    go->transform()->SetParent(canvas->transform(), false);
    auto* button = go->AddComponent<engine::ui::Button>();
    auto* label = engine::GameObject::Create("Text");
    label->transform()->SetParent(go->transform(), false);
    label->AddComponent<engine::ui::Text>()->SetText("Press me");
    int clicks = 0;
    button->onClick.AddListener(&clicks, [&] { ++clicks; });
    w.Step(2);
    window.Pump();

    const Frame f = Capture(w);
    ASSERT_EQ(f.width, w.renderer->width());
    auto rect = w.renderer->RectOf(label->GetComponent<engine::ui::Text>());
    ASSERT_TRUE(rect);
    EXPECT_GT(f.Count(*rect, Bright), 30) << "the button's label shows in the window";

    // A click from the window system, at the button (window units are pixels here).
    auto b = w.renderer->RectOf(button);
    ASSERT_TRUE(b);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = int(b->x + b->w / 2);
        e.button.y = int(b->y + b->h / 2);
        SDL_PushEvent(&e);
    }
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_w;
    SDL_PushEvent(&key);
    engine::InputEvents::Take();
    window.Pump();
    EXPECT_EQ(clicks, 1);
    const auto events = engine::InputEvents::Take();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const engine::InputEvent& e) {
        return e.kind == engine::InputEvent::Kind::KeyDown && e.key == engine::Key::W;
    }));

    // Resizes, down to a single pixel: the frame still draws and captures.
    for (auto [width, height] : {std::pair{300, 200}, {1, 1}, {640, 480}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        w.renderer->Resize(width, height);
        for (int i = 0; i < 20 && (w.renderer->width() != width || w.renderer->height() != height); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            window.Pump();
        }
        EXPECT_EQ(w.renderer->width(), width);
        EXPECT_EQ(engine::Screen::width(), width);
        const Frame shot = Capture(w);
        EXPECT_EQ(shot.width, width);
        EXPECT_EQ(shot.height, height);
    }

    // Minimised: nothing is drawn and a capture says why; the frames go on; restored, it draws again.
    for (Uint8 event : {Uint8(SDL_WINDOWEVENT_MINIMIZED), Uint8(SDL_WINDOWEVENT_RESTORED)}) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
        SDL_PushEvent(&e);
        window.Pump();
        engine::ScreenCapture::Reset();
        engine::ScreenCapture::Request("window");
        const int frame = engine::Time::frameCount();
        w.Step();
        EXPECT_GT(engine::Time::frameCount(), frame);
        ASSERT_EQ(engine::ScreenCapture::records().size(), 1u);
        EXPECT_EQ(engine::ScreenCapture::records()[0].error, event == SDL_WINDOWEVENT_MINIMIZED ? "the window is minimised" : "");
    }

    // The window manager's close.
    EXPECT_FALSE(window.closed());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    window.Pump();
    EXPECT_TRUE(window.closed());
}

// The top-level window titled `title`, or 0.
::Window FindWindow(Display* d, const std::string& title) {
    ::Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

TEST_F(WindowTest, ClosingTheViewersWindowEndsTheRunAsWindowClosed) {
    testsupport::TempDir dir;
    const std::string report = dir.str() + "/report.json";
    const std::string cmd = std::string(HALVANE_BINARY) + " --streaming-assets " HALVANE_SOURCE_DIR
                            "/assets/StreamingAssets --persistent-data " + dir.str() + " --max-frames 100000 --report " +
                            report + " > " + dir.str() + "/out.txt 2>&1";
    const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    Display* d = XOpenDisplay(display_.name().c_str());
    ASSERT_NE(d, nullptr);
    ::Window win = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);  // a safety net only
    while (!win && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        win = FindWindow(d, "Halvane");
    }
    ASSERT_NE(win, 0u) << "the viewer's window did not appear";
    // What a window manager sends when the user closes the window; sent again every couple of
    // seconds until the viewer exits, since a window found by its name may not be taking
    // events yet (a user clicks again too).
    auto sendClose = [&] {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = win;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, win, False, NoEventMask, &e);
        XFlush(d);
    };
    // A close sent as the window goes is refused with BadWindow, which would end the test.
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int status = 0;
    bool exited = false;
    const auto exitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);  // a safety net only
    for (int polls = 0; !(exited = waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < exitDeadline;
         ++polls) {
        if (polls % 100 == 0) sendClose();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    XCloseDisplay(d);
    XSetErrorHandler(previous);
    ASSERT_TRUE(exited) << "the viewer went on after its window was closed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"exitReason\": \"window closed\""), std::string::npos) << text;
}

// Mouse buttons, the wheel and touches from the window system reach the input system's
// devices; mouse events that the window system made up from a touch do not reach the mouse.
TEST_F(WindowTest, MouseWheelAndTouchesReachTheInputDevices) {
    Offscreen w(640, 480, WindowOptions(testsupport::TempDir().str()), true);
    ASSERT_TRUE(w.renderer) << w.error;
    render::WindowEvents window(*w.renderer, w.engine.get());
    input::InputSystem::Reset();
    // (The pointer's own place is the X server's: real motion events may come along, so
    // positions are checked where the events are made by hand, not here.)
    auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 30;
    e.button.y = 40;
    push(e);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.which = SDL_TOUCH_MOUSEID;  // made up from a touch
    push(e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    e.wheel.preciseY = 1;
    push(e);
    e = {};
    e.type = SDL_FINGERDOWN;
    e.tfinger.touchId = 77;
    e.tfinger.fingerId = 3;
    e.tfinger.x = 0.5f;
    e.tfinger.y = 0.25f;
    push(e);
    engine::InputEvents::Take();
    window.Pump();
    input::InputSystem::Update();

    input::Device* mouse = input::InputSystem::FindDevice("Mouse");
    input::Device* screen = input::InputSystem::FindDevice("Touchscreen");
    ASSERT_NE(mouse, nullptr);
    ASSERT_NE(screen, nullptr);
    const float height = float(engine::Screen::height());
    const struct {
        input::Device* device;
        const char* control;
        input::Value value;
    } cases[] = {
        {mouse, "rightButton", {1}},
        {mouse, "leftButton", {0}},
        {mouse, "scroll", {0, 1}},
        {screen, "touch0/press", {1}},
        {screen, "primaryTouch/press", {1}},
        {screen, "touch0/position", {0.5f * w.renderer->width(), height - 0.25f * w.renderer->height()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        const input::Value v = c.device->FindControl(c.control)->value;
        EXPECT_NEAR(v.x, c.value.x, 1e-3);
        EXPECT_NEAR(v.y, c.value.y, 1e-3);
    }
    // A wheel turn lasts one update.
    input::InputSystem::Update();
    EXPECT_EQ(mouse->FindControl("scroll")->value, input::Value{});
    input::InputSystem::Reset();
}

// Runs a command line; true when it ran and exited with 0.
bool RunCommand(const std::string& command) {
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Real motions from the X server (xdotool's fake input, as a mouse makes them): four moves of
// 25 px that arrive within one frame move the pointer's delta 100 px in that frame, as one
// move of 100 px does; the look action sees each frame's sum once.
TEST_F(WindowTest, TheMouseMotionsOfAFrameFromTheWindowSystemAddUp) {
    if (!RunCommand("command -v xdotool > /dev/null")) GTEST_SKIP() << "xdotool is not installed (scripts/deps installs it)";
    Offscreen w(640, 480, WindowOptions(testsupport::TempDir().str()), true);
    ASSERT_TRUE(w.renderer) << w.error;
    render::WindowEvents window(*w.renderer, w.engine.get());
    input::InputSystem::Reset();
    auto asset = input::ActionAsset::FromJson(R"({"maps": [{"name": "Player",
        "actions": [{"name": "Look", "type": "Value", "expectedControlType": "Vector2"}],
        "bindings": [{"path": "<Pointer>/delta", "action": "Look"}]}]})");
    asset->Enable();
    std::vector<input::Value> looks;
    asset->FindAction("Look")->performed.AddListener(engine::ListenerToken::New(&looks),
                                                     [&](const input::CallbackContext& c) { looks.push_back(c.value); });
    ::Window x11 = 0;
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GL_GetCurrentWindow(), &info));
        x11 = info.info.x11.window;
    }
    const std::string id = std::to_string(x11);
    // Sends `moves` to the X server, waits until the window has them all queued (the last one
    // at (x, y)), then takes them in one frame; the number of motion events it took.
    auto frameOf = [&](const std::string& moves, int x, int y) {
        if (!RunCommand("xdotool " + moves)) {
            ADD_FAILURE() << "xdotool " << moves;
            return 0;
        }
        SDL_Event queued[64];
        int n = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a safety net only
        while (std::chrono::steady_clock::now() < deadline) {
            SDL_PumpEvents();
            n = SDL_PeepEvents(queued, 64, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
            if (n > 0 && queued[n - 1].motion.x == x && queued[n - 1].motion.y == y) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(n > 0 && queued[n - 1].motion.x == x && queued[n - 1].motion.y == y) << "the motions reached the window";
        looks.clear();
        window.Pump();
        input::InputSystem::Update();
        return n;
    };
    // Into the window first: the pointer's first motion there carries no distance of its own.
    frameOf("mousemove --window " + id + " 100 200", 100, 200);
    input::InputSystem::Update();  // that frame's delta goes back to zero
    input::Device* mouse = input::InputSystem::FindDevice("Mouse");
    ASSERT_NE(mouse, nullptr);
    const struct {
        const char* name;
        std::string moves;
        int events;
    } cases[] = {
        {"one move", "mousemove_relative -- 100 -40", 1},
        {"four moves", "mousemove_relative -- 25 -10 mousemove_relative -- 25 -10 mousemove_relative -- 25 -10 "
                       "mousemove_relative -- 25 -10",
         4},
        {"uneven moves, one back", "mousemove_relative -- 70 -50 mousemove_relative -- -10 0 mousemove_relative -- 40 10", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frameOf(c.moves, 200, 160), c.events) << "motion events in the frame";
        EXPECT_EQ(mouse->FindControl("delta")->value, (input::Value{100, 40})) << "deltas point up";
        ASSERT_EQ(looks.size(), 1u) << "the look action sees the frame once";
        EXPECT_EQ(looks[0], (input::Value{100, 40}));
        input::InputSystem::Update();
        EXPECT_EQ(mouse->FindControl("delta")->value, input::Value{}) << "a frame without motion";
        // Back where it was, for the next case.
        frameOf("mousemove_relative -- -100 40", 100, 200);
        input::InputSystem::Update();
    }
    asset->Disable();
    input::InputSystem::Reset();
}

}  // namespace
}  // namespace render::test
