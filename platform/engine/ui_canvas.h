#pragma once
// Canvases: the roots of drawn interface, and their scalers. Data for a renderer.
#include "engine/assets/cloning.h"
#include "engine/math.h"
#include "engine/object.h"

namespace engine {
class Camera;
}

namespace engine::ui {

enum class RenderMode {
    ScreenSpaceOverlay,  // drawn over everything, in screen pixels
    ScreenSpaceCamera,   // drawn by `worldCamera`, planeDistance in front of it
    WorldSpace,          // a panel placed by its transform in the world
};

// The fields of each that its copies carry (see assets/cloning.h).
struct CanvasFields {
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    // The camera of ScreenSpaceCamera (and of pointer events in WorldSpace); a link, not
    // owned, and kept as is by copies.
    Camera* worldCamera = nullptr;
    float planeDistance = 100;
    int sortingOrder = 0;
    friend bool operator==(const CanvasFields&, const CanvasFields&) = default;
};

class Canvas : public Component, public CanvasFields, public Cloneable {
public:
    using CopiedFields = CopiedStructs<CanvasFields>;
    Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }
};

struct CanvasScalerFields {
    enum class ScaleMode {
        ConstantPixelSize,    // scaleFactor as set
        ScaleWithScreenSize,  // fitted from referenceResolution to the screen
    };
    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1;
    Vector2 referenceResolution{800, 600};
    // 0 fits the width, 1 the height, between them a logarithmic blend of the two.
    float matchWidthOrHeight = 0;
    float referencePixelsPerUnit = 100;
    friend bool operator==(const CanvasScalerFields&, const CanvasScalerFields&) = default;
};

// How a screen-space canvas's units map to screen pixels.
class CanvasScaler : public Component, public CanvasScalerFields, public Cloneable {
public:
    // The factor a renderer applies, read from Screen afresh. A non-positive reference or
    // screen side gives scaleFactor instead (there is nothing to fit).
    float EffectiveScaleFactor() const;

    using CopiedFields = CopiedStructs<CanvasScalerFields>;
    Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }
};

}  // namespace engine::ui
