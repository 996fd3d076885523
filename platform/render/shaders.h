/*
 * GLSL sources kept as string constants, for a GL user to compile in pairs. A vertex and a
 * fragment stage fit together when the names and types of their varyings match, so renaming one
 * means changing both. The mesh and interface programs read their corners from vertex attributes.
 * The full-screen, camera picture and particle stages work theirs out from gl_VertexID, so the
 * draw call's vertex count and primitive type must suit that numbering.
 */
#pragma once
// The renderer's own GLSL programs (3.30 core).
namespace render::shaders {

// Meshes, instanced: each instance brings its model and normal matrices (see mesh_layout.h
// for the locations and the buffer they come from).
inline constexpr const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in mat4 aModel;
layout(location = 7) in mat3 aNormalMatrix;
uniform mat4 uViewProjection;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vNormal = aNormalMatrix * aNormal;
    vUv = aUv;
    gl_Position = uViewProjection * (aModel * vec4(aPos, 1.0));
}
)";

// Light is a fixed 0.4 plus up to 0.6 by angle: a surface facing the light gets 1.0, one at 60
// degrees 0.4 + 0.6 * 0.5 = 0.7, one turned away 0.4. The normal is normalised again because
// scaling and interpolation change its length; uLightDir is not, so it must arrive at unit length,
// pointing the way the light travels. Alpha is left unlit.
inline constexpr const char* kMeshFragment = R"(#version 330 core
in vec3 vNormal;
in vec2 vUv;
uniform vec4 uBaseColor;
uniform sampler2D uTex;
uniform int uHasTex;
uniform int uLit;
uniform vec3 uLightDir;
out vec4 fragColor;
void main() {
    vec4 c = uBaseColor;
    if (uHasTex != 0) c *= texture(uTex, vUv);
    if (uLit != 0) {
        float d = max(dot(normalize(vNormal), -uLightDir), 0.0);
        c.rgb *= 0.4 + 0.6 * d;
    }
    fragColor = c;
}
)";

// A full-screen triangle; uv runs 0..1 over the target, v = 0 at the bottom (GL's way).
inline constexpr const char* kFullScreenVertex = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    uv = p * 0.5 + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The camera picture, drawn over the rectangle uRect (NDC) with image rows top first.
inline constexpr const char* kBackgroundVertex = R"(#version 330 core
uniform vec4 uRect;
out vec2 vUv;
void main() {
    vec2 c = vec2((gl_VertexID & 1) != 0 ? 1.0 : 0.0, (gl_VertexID & 2) != 0 ? 1.0 : 0.0);
    vUv = vec2(c.x, 1.0 - c.y);
    gl_Position = vec4(mix(uRect.xy, uRect.zw, c), 1.0, 1.0);
}
)";

// With uI420 at 0 only uY is read and shown as grey. Otherwise U and V are centred on zero and
// added to a full-range Y: Y 0.5, U 0.5 and V 0.75 give red 0.5 + 1.402 * 0.25 = 0.85.
inline constexpr const char* kBackgroundFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uY;
uniform sampler2D uU;
uniform sampler2D uV;
uniform int uI420;
out vec4 fragColor;
void main() {
    float y = texture(uY, vUv).r;
    if (uI420 == 0) { fragColor = vec4(y, y, y, 1.0); return; }
    float u = texture(uU, vUv).r - 0.5;
    float v = texture(uV, vUv).r - 0.5;
    fragColor = vec4(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u, 1.0);
}
)";

// Takes its input as uv, not vUv, which is what lets it link with kFullScreenVertex.
inline constexpr const char* kCopyFragment = R"(#version 330 core
in vec2 uv;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, uv); }
)";

// The mode travels as a float beside the other attributes; adding 0.5 before the cut keeps a value
// just under 1 from becoming 0. It is flat, so one vertex decides for the whole triangle and its
// three vertices should carry the same mode.
inline constexpr const char* kInterfaceVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in float aMode;
uniform mat4 uTransform;
out vec2 vUv;
out vec4 vColor;
flat out int vMode;
void main() {
    vUv = aUv;
    vColor = aColor;
    vMode = int(aMode + 0.5);
    gl_Position = uTransform * vec4(aPos, 0.0, 1.0);
}
)";

// Mode 0 is plain colour and mode 1 a tinted texture. Other modes use the texture's red as
// coverage: red 0.5 under a colour of alpha 0.8 gives alpha 0.4.
inline constexpr const char* kInterfaceFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
flat in int vMode;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
    if (vMode == 0) fragColor = vColor;
    else if (vMode == 1) fragColor = texture(uTex, vUv) * vColor;
    else fragColor = vec4(vColor.rgb, vColor.a * texture(uTex, vUv).r);
}
)";

// Particles: one camera-facing quad per instance (world position and size, colour).
inline constexpr const char* kParticleVertex = R"(#version 330 core
layout(location = 0) in vec4 aCentreSize;
layout(location = 1) in vec4 aColor;
uniform mat4 uView;
uniform mat4 uProjection;
out vec2 vCorner;
out vec4 vColor;
void main() {
    vec2 corner = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    vCorner = corner;
    vColor = aColor;
    vec4 centre = uView * vec4(aCentreSize.xyz, 1.0);
    gl_Position = uProjection * (centre + vec4(corner * aCentreSize.w * 0.5, 0.0, 0.0));
}
)";

// Cuts the quad to a disc of radius 1 in corner units. Alpha is full out to 0.6, half at 0.8 and
// zero at the rim, so the discard leaves no hard edge.
inline constexpr const char* kParticleFragment = R"(#version 330 core
in vec2 vCorner;
in vec4 vColor;
out vec4 fragColor;
void main() {
    float r = length(vCorner);
    if (r > 1.0) discard;
    fragColor = vec4(vColor.rgb, vColor.a * (1.0 - smoothstep(0.6, 1.0, r)));
}
)";

}  // namespace render::shaders
