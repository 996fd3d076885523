#pragma once
// What scene code asks of the renderer without seeing it: materials (a fragment shader and
// its named parameters), temporary render targets from a pool, full-screen passes (Blit),
// image effects run on a camera after it has drawn, and screen captures. The renderer
// installs a GraphicsBackend; without one (a run with no renderer) passes do nothing and
// temporary targets are plain records.
#include "engine/math.h"
#include "engine/object.h"

#include <map>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace engine {

// A fragment shader kept as source text, compiled by the renderer on first use. It reads
// `_MainTex` (the pass's source) at `uv` and writes `fragColor`; its other uniforms are the
// material's parameters.
struct Shader {
    std::string name;
    std::string fragmentSource;
};

class RenderTexture;

class Material {
public:
    explicit Material(std::shared_ptr<const Shader> shader) : shader_(std::move(shader)) {}
    const std::shared_ptr<const Shader>& shader() const { return shader_; }

    void SetFloat(const std::string& name, float v) { floats_[name] = v; }
    void SetColor(const std::string& name, Color c) { colors_[name] = c; }
    void SetTexture(const std::string& name, RenderTexture* t) { textures_[name] = t; }
    float GetFloat(const std::string& name) const;
    Color GetColor(const std::string& name) const;
    RenderTexture* GetTexture(const std::string& name) const;

    const std::map<std::string, float>& floats() const { return floats_; }
    const std::map<std::string, Color>& colors() const { return colors_; }
    const std::map<std::string, RenderTexture*>& textures() const { return textures_; }

private:
    std::shared_ptr<const Shader> shader_;
    std::map<std::string, float> floats_;
    std::map<std::string, Color> colors_;
    std::map<std::string, RenderTexture*> textures_;
};

enum class RenderTextureFormat { RGBA8 };

// A render target. Made and kept by the backend's pool; scene code holds it only between
// GetTemporary and ReleaseTemporary.
class RenderTexture {
public:
    int width = 0, height = 0, depthBits = 0;
    RenderTextureFormat format = RenderTextureFormat::RGBA8;
    unsigned backendId = 0;  // the backend's handle
};

class GraphicsBackend {
public:
    virtual ~GraphicsBackend() = default;
    virtual RenderTexture* GetTemporary(int width, int height, int depthBits, RenderTextureFormat format) = 0;
    virtual void ReleaseTemporary(RenderTexture* rt) = 0;
    // Draws `source` through `material` into `destination` (null: the camera's target).
    // False when the material's shader cannot be used (it failed to compile or link).
    virtual bool Blit(RenderTexture* source, RenderTexture* destination, Material& material) = 0;
};

class Graphics {
public:
    static void SetBackend(GraphicsBackend* backend);
    static GraphicsBackend* backend();
    // True when the pass ran. Without a backend nothing runs and the result is true (there
    // is nothing to show, which is not a fault of the material).
    static bool Blit(RenderTexture* source, RenderTexture* destination, Material& material);
};

namespace RenderTexturePool {
// A target of the given size from the pool; the same target comes back once released.
RenderTexture* GetTemporary(int width, int height, int depthBits = 0,
                            RenderTextureFormat format = RenderTextureFormat::RGBA8);
void ReleaseTemporary(RenderTexture* rt);
}  // namespace RenderTexturePool

// A component that post-processes its camera's picture. The renderer calls OnRenderImage
// after the camera has drawn, with the drawn picture as source and the camera's target as
// destination, for every enabled effect on the camera's object in component order. An
// effect that draws nothing into the destination leaves the picture as drawn.
class ImageEffect : public Component {
public:
    virtual void OnRenderImage(RenderTexture* source, RenderTexture* destination) = 0;
};

// Screen captures asked for by anyone (a scripted user, the app at a milestone); the
// renderer takes them at the end of the frame's drawing.
struct ScreenCaptureRecord {
    std::string name;
    long long frame = 0;
    std::string file;   // where the picture went; empty when it failed
    std::string error;  // empty on success
};

class ScreenCapture {
public:
    static void Request(std::string name);
    // The requests not yet served, taken by the renderer.
    static std::vector<std::string> TakeRequests();
    static void Record(ScreenCaptureRecord record);
    // Every capture taken so far. Pictures still being written (the renderer writes them off
    // the main thread) are finished first, so each recorded file is there when it is read.
    static const std::vector<ScreenCaptureRecord>& records();
    static void Reset();
    // Set by whoever writes captures in the background: finishes them and records them.
    static void SetPendingWriter(std::function<void()> finish);
};

}  // namespace engine
