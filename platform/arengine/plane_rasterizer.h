#pragma once
// Drawing a synthetic place somewhere else than on this CPU: a GL context (under render/)
// draws the same picture as synthetic::Draw, much faster on the same machine. The AR engine
// knows drawers only through this interface; the app installs a maker of them where it has a
// GL context, and a virtual camera takes one when it is assembled.
//
// Contract:
//   Draw         the picture synthetic::Draw(planes, sky, view, camera, grey) makes, within a
//                few grey levels where texture filtering rounds otherwise; a pose that is not
//                drawable gives sky as there. False (grey left undefined) when it cannot draw
//                (no context, a size beyond its limits): the caller draws on the CPU then.
//                Textures are kept by id between calls (their contract: unchanged once drawn).
//                Called from one thread at a time; returns when `grey` is written.
//   Description  what draws ("GL ..., <renderer>"), for logs.
#include "arengine/synthetic_place.h"

#include <functional>
#include <memory>
#include <string>

namespace vistrel::synthetic {

class PlaneRasterizer {
public:
    virtual ~PlaneRasterizer() = default;
    virtual bool Draw(std::vector<Plane>& planes, float sky, const DrawCamera& view, const Pose& camera,
                      std::uint8_t* grey) = 0;
    virtual std::string Description() const = 0;
};

using PlaneRasterizerMaker = std::function<std::unique_ptr<PlaneRasterizer>()>;

// The process's maker of drawers (none by default: everything draws on the CPU). Set and
// read on the main thread; an empty maker removes it.
void SetPlaneRasterizerMaker(PlaneRasterizerMaker maker);
// A drawer from the installed maker, or null when none is installed or it made none.
std::unique_ptr<PlaneRasterizer> MakePlaneRasterizer();

}  // namespace vistrel::synthetic
