/*
 * Runs the camera picture through edge, blur and compose passes, with the sweep's two fade values
 * driving the last one. Enabling resets those values, and rendering advances them before handing
 * them to the compose material. A failed pass skips the later ones, but both temporary targets are
 * still released.
 */
#include "ui/scan_line_image_effect.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/screen.h"

#include <algorithm>

namespace OxalinCore {

void ScanLineImageEffect::OnEnable() {
    fadeR1 = 0.6f;
    fadeR2 = 0;
}

void ScanLineImageEffect::AdvanceSweep(float deltaTime) {
    // The share of the remaining way to 1.6 covered in this step: at speed 0.6 and 1/60 s it is
    // 0.02, taking fadeR1 from 0.6 to 0.62. The clamp keeps a long frame from overshooting 1.6.
    const float t = std::clamp(deltaTime * ScanSpeed * 2, 0.f, 1.f);
    fadeR1 += (1.6f - fadeR1) * t;
    if (fadeR1 >= 1.4f) fadeR1 = 0;
    fadeR2 += (1.6f - fadeR2) * t;
    // Waiting for fadeR1 keeps the lines apart: in small steps from 0.6 and 0, fadeR1 restarts
    // with fadeR2 near 1.28, and fadeR2 restarts near 1.4.
    if (fadeR2 >= 1.35f && fadeR1 >= 0.6f) fadeR2 = 0;
}

void ScanLineImageEffect::OnRenderImage(engine::RenderTexture* source, engine::RenderTexture* destination) {
    if (!EdgeDetectMat || !BlurMat || !ScanLineMat) return;  // the picture stays as drawn
    const int w = engine::Screen::width(), h = engine::Screen::height();
    const int depth = 0;
    const auto format = source ? source->format : engine::RenderTextureFormat::RGBA8;
    engine::RenderTexture* a = engine::RenderTexturePool::GetTemporary(w, h, depth, format);
    engine::RenderTexture* b = engine::RenderTexturePool::GetTemporary(w, h, depth, format);

    EdgeDetectMat->SetFloat("_SampleDistance", EdgeDetectSampleDistance);
    bool ok = engine::Graphics::Blit(source, a, *EdgeDetectMat);
    BlurMat->SetFloat("_SampleDistance", BlurSampleDistance);
    ok = ok && engine::Graphics::Blit(a, b, *BlurMat);
    ScanLineMat->SetTexture("_EffectTex", b);
    ScanLineMat->SetColor("_ScanColor1", ScanLineColor1);
    ScanLineMat->SetColor("_ScanColor2", ScanLineColor2);
    ScanLineMat->SetFloat("_Screen_W", float(w));
    ScanLineMat->SetFloat("_Screen_H", float(h));
    // Once a frame, also when the camera draws twice (the two eyes of glasses mode).
    if (engine::Time::frameCount() != sweptFrame_) {
        AdvanceSweep(engine::Time::deltaTime());
        sweptFrame_ = engine::Time::frameCount();
    }
    ScanLineMat->SetFloat("_FadeR_1", fadeR1);
    ScanLineMat->SetFloat("_FadeR_2", fadeR2);
    ok = ok && engine::Graphics::Blit(source, destination, *ScanLineMat);
    // The material must not keep a target that goes back to the pool.
    ScanLineMat->SetTexture("_EffectTex", nullptr);
    engine::RenderTexturePool::ReleaseTemporary(a);
    engine::RenderTexturePool::ReleaseTemporary(b);
    if (!ok) {
        engine::Log::Error("ScanLineImageEffect: a pass could not run (see the shader error above); the effect is turned off");
        SetEnabled(false);
    }
}

}  // namespace OxalinCore
