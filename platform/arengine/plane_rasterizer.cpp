/*
 * Keeps one process-wide maker in a function-local static, built on first use, and calls it anew
 * for each drawer requested.
 */
#include "arengine/plane_rasterizer.h"

namespace vistrel::synthetic {

namespace {
PlaneRasterizerMaker& Maker() {
    static PlaneRasterizerMaker maker;
    return maker;
}
}  // namespace

void SetPlaneRasterizerMaker(PlaneRasterizerMaker maker) { Maker() = std::move(maker); }

std::unique_ptr<PlaneRasterizer> MakePlaneRasterizer() {
    if (!Maker()) return nullptr;
    return Maker()();
}

}  // namespace vistrel::synthetic
