#pragma once
// Helpers for pixel tests: an offscreen renderer attached to a fresh engine, and counts of
// pixels by colour over rectangles of the read-back frame.
#include "render/renderer.h"

#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace render::test {

struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
    // Pixels of the rectangle (clipped to the frame) for which pred holds.
    int Count(const render::Rect& r, const std::function<bool(const std::uint8_t*)>& pred) const {
        int n = 0;
        for (int y = std::max(0, int(r.y)); y < std::min(height, int(r.y + r.h)); ++y)
            for (int x = std::max(0, int(r.x)); x < std::min(width, int(r.x + r.w)); ++x) n += pred(at(x, y));
        return n;
    }
};

inline bool Bright(const std::uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

struct Offscreen {
    std::unique_ptr<engine::Engine> engine = std::make_unique<engine::Engine>();
    std::unique_ptr<render::Renderer> renderer;
    std::string error;

    // `window`: an SDL window instead (a display must be there).
    explicit Offscreen(int w = 640, int h = 480, render::RendererOptions o = {}, bool window = false) {
        o.headless = !window;
        o.width = w;
        o.height = h;
        renderer = render::Renderer::Create(o, error);
        if (renderer) renderer->Attach(*engine);
    }
    ~Offscreen() {
        if (renderer) renderer->Detach();
        engine->Shutdown();
        renderer.reset();
        engine.reset();
    }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine->RunFrame(1.0 / 60);
    }
    Frame Grab() const { return {renderer->width(), renderer->height(), renderer->ReadPixels()}; }
};

}  // namespace render::test
