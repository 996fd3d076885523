#pragma once
// Synthetic places drawn through GL (arengine/plane_rasterizer.h's contract): each plane a
// quad whose pixels find their texel as the CPU drawing does (the same ray, texture level
// and tile), depth per pixel, then the grey picture read back.
//
// The drawer has a thread and an offscreen context of its own: whatever context the
// calling thread has (the renderer's window or offscreen one) is left as it is, and Draw
// hands the picture over and waits for it. Made where no context can be made, it draws
// nothing (Draw is false and the caller draws on the CPU); Description then says why.
// A lens is drawn exactly too: through a lens every pixel tests every plane.
#include "arengine/plane_rasterizer.h"

#include <memory>

namespace render {

struct GlPlaneOptions {
    // Every fragment writes its own depth, as where the context has no 0..1 clip depth
    // (chosen by itself there; set, the way those machines draw is drawn here too).
    bool fragmentDepth = false;
};

std::unique_ptr<vistrel::synthetic::PlaneRasterizer> CreateGlPlaneRasterizer(const GlPlaneOptions& options = {});

}  // namespace render
