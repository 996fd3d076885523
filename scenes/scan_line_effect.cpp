// The scan-line effect's three shaders (scene assets) and the effect put on a camera.
#include "scenes/scenes.h"

#include "engine/object.h"
#include "ui/scan_line_image_effect.h"

namespace Halvane::Scenes {
namespace {

// Edges of the picture's brightness: forward differences across and down, `_SampleDistance`
// texels apart.
const char* kEdgeDetect = R"(#version 330 core
in vec2 uv;
uniform sampler2D _MainTex;
uniform vec4 _MainTex_TexelSize;
uniform float _SampleDistance;
out vec4 fragColor;
float lum(vec2 p) { return dot(texture(_MainTex, p).rgb, vec3(0.299, 0.587, 0.114)); }
void main() {
    vec2 d = _MainTex_TexelSize.xy * _SampleDistance;
    float c = lum(uv);
    float e = clamp((abs(lum(uv + vec2(d.x, 0.0)) - c) + abs(lum(uv + vec2(0.0, d.y)) - c)) * 4.0, 0.0, 1.0);
    fragColor = vec4(e, e, e, 1.0);
}
)";

// A blur over about three texels times `_SampleDistance` (at least one texel): four
// bilinear taps between the texels, each the mean of a 2x2 block.
const char* kBlur = R"(#version 330 core
in vec2 uv;
uniform sampler2D _MainTex;
uniform vec4 _MainTex_TexelSize;
uniform float _SampleDistance;
out vec4 fragColor;
void main() {
    vec2 d = _MainTex_TexelSize.xy * max(_SampleDistance * 1.5, 0.5);
    fragColor = 0.25 * (texture(_MainTex, uv + vec2(-d.x, -d.y)) + texture(_MainTex, uv + vec2(d.x, -d.y)) +
                        texture(_MainTex, uv + vec2(-d.x, d.y)) + texture(_MainTex, uv + vec2(d.x, d.y)));
}
)";

// The picture with two rings sweeping out from the centre; `_FadeR_1` and `_FadeR_2` are
// their radii (as a fraction of the screen's height), the edges light up under them.
const char* kScanLine = R"(#version 330 core
in vec2 uv;
uniform sampler2D _MainTex;
uniform sampler2D _EffectTex;
uniform vec4 _ScanColor1;
uniform vec4 _ScanColor2;
uniform float _Screen_W;
uniform float _Screen_H;
uniform float _FadeR_1;
uniform float _FadeR_2;
out vec4 fragColor;
float ring(float r, float at) {
    float x = (r - at) / 0.08;
    return at > 0.0 ? max(1.0 - x * x, 0.0) : 0.0;
}
void main() {
    vec4 base = texture(_MainTex, uv);
    float edge = texture(_EffectTex, uv).r;
    vec2 p = (uv - 0.5) * vec2(_Screen_W / max(_Screen_H, 1.0), 1.0);
    float r = length(p);
    float l1 = ring(r, _FadeR_1), l2 = ring(r, _FadeR_2);
    vec3 c = base.rgb;
    c += _ScanColor1.rgb * l1 * (0.35 + edge);
    c += _ScanColor2.rgb * l2 * (0.35 + edge);
    fragColor = vec4(min(c, vec3(1.0)), base.a);
}
)";

std::shared_ptr<engine::Material> Material(const char* name, const char* source) {
    auto shader = std::make_shared<engine::Shader>(engine::Shader{name, source});
    return std::make_shared<engine::Material>(std::move(shader));
}

}  // namespace

OxalinCore::ScanLineImageEffect* AddScanLineEffect(engine::GameObject* camera) {
    auto* effect = camera->AddComponent<OxalinCore::ScanLineImageEffect>();
    effect->EdgeDetectMat = Material("Oxalin/EdgeDetect", kEdgeDetect);
    effect->BlurMat = Material("Oxalin/Blur", kBlur);
    effect->ScanLineMat = Material("Oxalin/ScanLine", kScanLine);
    return effect;
}

}  // namespace Halvane::Scenes
