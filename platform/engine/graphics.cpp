/*
 * Forwards blits and temporary textures to the installed backend, or falls back to plain
 * bookkeeping when there is none. Screen captures pass through two separate lists: names wait as
 * requests until taken, and finished records accumulate until Reset. All of this state is global
 * to the process and has no locking.
 */
#include "engine/graphics.h"

#include <algorithm>
#include <list>

namespace engine {
namespace {
GraphicsBackend* gBackend = nullptr;
std::vector<std::string> gRequests;
std::vector<ScreenCaptureRecord> gRecords;
std::function<void()> gPendingWriter;

// Without a backend, temporaries are plain records kept for reuse.
struct PlainPool {
    // A list keeps element addresses stable as it grows, so pointers already handed out stay
    // valid.
    std::list<RenderTexture> all;
    std::vector<RenderTexture*> free;
} gPlain;
}  // namespace

float Material::GetFloat(const std::string& name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.f : it->second;
}
Color Material::GetColor(const std::string& name) const {
    auto it = colors_.find(name);
    return it == colors_.end() ? Color::Clear() : it->second;
}
RenderTexture* Material::GetTexture(const std::string& name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : it->second;
}

void Graphics::SetBackend(GraphicsBackend* backend) { gBackend = backend; }
GraphicsBackend* Graphics::backend() { return gBackend; }
bool Graphics::Blit(RenderTexture* source, RenderTexture* destination, Material& material) {
    // Without a backend nothing is drawn, yet the call reports success.
    return gBackend ? gBackend->Blit(source, destination, material) : true;
}

RenderTexture* RenderTexturePool::GetTemporary(int width, int height, int depthBits, RenderTextureFormat format) {
    if (gBackend) return gBackend->GetTemporary(width, height, depthBits, format);
    for (auto it = gPlain.free.begin(); it != gPlain.free.end(); ++it) {
        RenderTexture* rt = *it;
        // Reuse needs an exact match: a free 256x256 texture does not serve a 128x128 request,
        // which adds a new one.
        if (rt->width == width && rt->height == height && rt->depthBits == depthBits && rt->format == format) {
            gPlain.free.erase(it);
            return rt;
        }
    }
    gPlain.all.push_back(RenderTexture{width, height, depthBits, format, 0});
    return &gPlain.all.back();
}

void RenderTexturePool::ReleaseTemporary(RenderTexture* rt) {
    if (!rt) return;
    // The backend is looked up again here, so release a texture under the same backend that
    // supplied it.
    if (gBackend) return gBackend->ReleaseTemporary(rt);
    // Releasing an already free texture is ignored; a duplicate entry could hand it to two
    // callers.
    if (std::find(gPlain.free.begin(), gPlain.free.end(), rt) == gPlain.free.end()) gPlain.free.push_back(rt);
}

void ScreenCapture::Request(std::string name) { gRequests.push_back(std::move(name)); }
std::vector<std::string> ScreenCapture::TakeRequests() { return std::exchange(gRequests, {}); }
void ScreenCapture::Record(ScreenCaptureRecord record) { gRecords.push_back(std::move(record)); }
const std::vector<ScreenCaptureRecord>& ScreenCapture::records() {
    // Runs on every call, before the list is returned, so records the writer adds are included.
    if (gPendingWriter) gPendingWriter();
    return gRecords;
}
void ScreenCapture::SetPendingWriter(std::function<void()> finish) { gPendingWriter = std::move(finish); }
// The pending writer stays installed.
void ScreenCapture::Reset() {
    gRequests.clear();
    gRecords.clear();
}

}  // namespace engine
