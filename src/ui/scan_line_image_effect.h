#pragma once
// A full-screen effect on a camera: the camera's picture goes through an edge pass and a
// blur pass, and is composed with the picture while two coloured scan lines sweep across.
// Three full-screen passes after the camera has drawn, into two temporary targets of the
// screen's size from the engine's pool (none is made per frame once the pool holds them).
//
// When a material's shader cannot be used, the effect logs which and turns itself off; the
// camera's picture is then shown as drawn.
#include "engine/graphics.h"
#include "engine/math.h"

#include <memory>

namespace OxalinCore {

class ScanLineImageEffect : public engine::ImageEffect {
public:
    std::shared_ptr<engine::Material> EdgeDetectMat;
    std::shared_ptr<engine::Material> BlurMat;
    std::shared_ptr<engine::Material> ScanLineMat;
    engine::Color ScanLineColor1{128 / 255.f, 1, 1, 1};
    engine::Color ScanLineColor2{59 / 255.f, 93 / 255.f, 1, 1};
    float EdgeDetectSampleDistance = 1.8f;
    float BlurSampleDistance = 0.3f;
    float ScanSpeed = 0.6f;
    float fadeR1 = 0;
    float fadeR2 = 0;

    void OnEnable() override;
    void OnRenderImage(engine::RenderTexture* source, engine::RenderTexture* destination) override;
    // One step of the sweep over a frame of `deltaTime` seconds.
    void AdvanceSweep(float deltaTime);

private:
    long long sweptFrame_ = -1;
};

}  // namespace OxalinCore
