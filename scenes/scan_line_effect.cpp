// The scan-line effect's three shaders (scene assets) and the effect put on a camera.
#include "scenes/scenes.h"

#include "engine/object.h"
#include "ui/scan_line_image_effect.h"

namespace Halvane::Scenes {
namespace {

// Edges of the picture's brightness: forward differences across and down, `_SampleDistance`
// texels apart. Unfiltered fetches with the fractional step interpolated by hand: on a software
// rasteriser a filtered tap costs four fetches plus the weights.
const char* kEdgeDetect = R"(#version 330 core
in vec2 uv;
uniform sampler2D _MainTex;
uniform float _SampleDistance;
out vec4 fragColor;
float lum(ivec2 p, ivec2 last) { return dot(texelFetch(_MainTex, min(p, last), 0).rgb, vec3(0.299, 0.587, 0.114)); }
void main() {
    ivec2 size = textureSize(_MainTex, 0), last = size - 1;
    ivec2 p = ivec2(uv * vec2(size));
    float d = max(_SampleDistance, 0.0);
    int n = int(d);
    float f = d - float(n);
    float c = lum(p, last);
    float x = mix(lum(p + ivec2(n, 0), last), lum(p + ivec2(n + 1, 0), last), f);
    float y = mix(lum(p + ivec2(0, n), last), lum(p + ivec2(0, n + 1), last), f);
    float e = clamp((abs(x - c) + abs(y - c)) * 4.0, 0.0, 1.0);
    fragColor = vec4(e, e, e, 1.0);
}
)";

// A blur over about three texels times `_SampleDistance` (at least one texel): two bilinear
// taps on the diagonal, each the mean of a 2x2 block, together covering the 3x3 block but its
// two off-diagonal corners.
const char* kBlur = R"(#version 330 core
in vec2 uv;
uniform sampler2D _MainTex;
uniform vec4 _MainTex_TexelSize;
uniform float _SampleDistance;
out vec4 fragColor;
void main() {
    vec2 d = _MainTex_TexelSize.xy * max(_SampleDistance * 1.5, 0.5);
    fragColor = 0.5 * (texture(_MainTex, uv - d) + texture(_MainTex, uv + d));
}
)";

// The picture with two rings sweeping out from the centre; `_FadeR_1` and `_FadeR_2` are
// their radii (as a fraction of the screen's height), the edges light up under them. The
// blurred edges are only read under a ring.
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
    vec4 base = texelFetch(_MainTex, ivec2(uv * vec2(textureSize(_MainTex, 0))), 0);
    vec2 p = (uv - 0.5) * vec2(_Screen_W / max(_Screen_H, 1.0), 1.0);
    float r = length(p);
    float l1 = ring(r, _FadeR_1), l2 = ring(r, _FadeR_2);
    vec3 c = base.rgb;
    if (l1 + l2 > 0.0) {
        float edge = texture(_EffectTex, uv).r;
        c += (_ScanColor1.rgb * l1 + _ScanColor2.rgb * l2) * (0.35 + edge);
    }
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
