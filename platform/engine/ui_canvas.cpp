#include "engine/ui_canvas.h"

#include "engine/screen.h"

#include <algorithm>
#include <cmath>

namespace engine::ui {

float CanvasScaler::EffectiveScaleFactor() const {
    if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor;
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    if (w <= 0 || h <= 0 || referenceResolution.x <= 0 || referenceResolution.y <= 0) return scaleFactor;
    // Blending in log space makes a screen twice as wide and half as high come out at 1
    // for a match of 0.5, which a linear blend would not.
    const float logW = std::log2(w / referenceResolution.x);
    const float logH = std::log2(h / referenceResolution.y);
    const float t = std::clamp(matchWidthOrHeight, 0.f, 1.f);
    return std::exp2(logW + (logH - logW) * t);
}

}  // namespace engine::ui
