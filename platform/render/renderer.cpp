/*
 * Draws a whole engine frame through OpenGL: camera pictures, meshes, particles, world panels,
 * image effects and the interface, and hands screenshots to a writer thread. RenderFrame walks the
 * scenes once into lists, groups the meshes into instanced draws, runs a pass per camera or eye
 * over those shared lists, then lays the screen canvases on top and presents. Impl holds the GL
 * objects and is also the engine's graphics backend, so effects called during a pass come back
 * into its Blit and target pool.
 */
#include "render/renderer.h"

#include "render/gl_util.h"
#include "render/mesh_layout.h"
#include "render/png_encoder.h"
#include "pngenc/pngenc.h"
#include "render/shaders.h"
#include "render/quad_batch.h"
#include "render/surface.h"
#include "render/text.h"
#include "render/texture_cache.h"
#include "render/ui_painter.h"

#include "engine/assets/mesh.h"
#include "engine/camera.h"
#include "engine/camera_background.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/particles.h"
#include "engine/screen.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "fileio/fileio.h"

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace render {
namespace {

// Inverts the camera's placement in the world. The transform's scale is left out, so a scaled
// camera object does not stretch the view. The eye's pose is multiplied on the right, which makes
// its offset and rotation relative to the camera rather than to the world.
glm::mat4 ViewMatrix(const engine::Transform& t, const EyeView* eye) {
    glm::mat4 world = engine::TRS(t.position(), t.rotation(), {1, 1, 1});
    if (eye) world = world * engine::TRS(eye->offset, eye->rotation, {1, 1, 1});
    return glm::inverse(world);
}

// Turns a screenshot's name into a single file name: "menu/main 1" becomes "menu_main_1", and
// "../a" becomes ".._a" and then "_a" once the leading dots are gone. A name with nothing left
// becomes "screenshot". The cast matters because isalnum is undefined for negative char values.
std::string SafeFileName(const std::string& name) {
    std::string out;
    for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    while (!out.empty() && out.front() == '.') out.erase(out.begin());
    return out.empty() ? "screenshot" : out;
}

}  // namespace

namespace {
// The renderer whose screenshots engine::ScreenCapture finishes before it answers.
Renderer* gScreenshotWriter = nullptr;
}  // namespace

// The surface is declared ahead of the batch, the text and the texture cache because members are
// destroyed in reverse order: what holds GL objects goes while the surface still exists. Keep new
// members that free GL objects below it.
struct Renderer::Impl : engine::GraphicsBackend {
    RendererOptions options;
    std::unique_ptr<Surface> surface;
    engine::Engine* engine = nullptr;
    QuadBatch batch;
    TextSystem text;
    TextureCache textures;
    std::unique_ptr<UiPainter> ui;
    PngWriter pngWriter;
    std::set<std::string> screenshotFiles;  // every file named so far, pending ones too
    MeshProgram meshProgram;
    GLuint backgroundProgram = 0, copyProgram = 0, emptyVao = 0;
    GLint uBgRect = -1, uBgI420 = -1, uBgPlanes[3] = {-1, -1, -1}, uCopyTex = -1;
    // A single white pixel, bound wherever a sampler needs a texture and there is none to give it.
    GLuint white = 0;
    int drawCalls = 0;

    // What the frame's scene walk found, reused frame to frame.
    std::vector<engine::MeshRenderer*> meshes;
    std::vector<engine::ui::Canvas*> canvases;
    std::vector<engine::CameraBackground*> backgrounds;
    std::vector<engine::ImageEffect*> effects;
    std::vector<engine::ParticleSystem*> particleSystems;
    GLuint particleProgram = 0, particleVao = 0, particleVbo = 0;
    GLint uParticleView = -1, uParticleProjection = -1;
    std::vector<float> particleData;  // per instance: centre, size, colour

    struct GpuMesh {
        // The map's key is a bare address, which a new mesh can be given once the old one has
        // died. Comparing this owner with the mesh asked for tells the two apart.
        std::weak_ptr<const engine::Mesh> owner;
        MeshBuffers buffers;
    };
    std::unordered_map<const engine::Mesh*, GpuMesh> gpuMeshes;
    unsigned meshSweepCounter = 0;

    // The frame's meshes as instanced draws: every submesh of every drawn renderer is an item;
    // items that share a mesh, a submesh and a material (colour and texture) form a group,
    // drawn at once from consecutive instances of the instance buffer. Built once a frame and
    // drawn by every camera (every eye); all reused frame to frame.
    struct MeshItem {
        const GpuMesh* mesh;
        std::uint32_t subMesh;
        GLuint texture;
        std::uint32_t color[4];  // the colour's bits: equal bits, same material
        std::uint32_t order;     // the item's place in the scene walk
        std::uint32_t instance;  // into frameInstances
    };
    struct MeshGroup {
        const GpuMesh* mesh;
        std::uint32_t subMesh;
        GLuint texture;
        engine::Color color;
        std::uint32_t order;  // its first item's
        size_t first;
        GLsizei count;
    };
    std::vector<MeshInstance> frameInstances;  // one per renderer, in walk order
    std::vector<MeshItem> meshItems;
    std::vector<MeshGroup> meshGroups;
    std::vector<MeshInstance> instanceData;  // as the instance buffer holds it, group by group
    GLuint instanceBuffer = 0;
    // Size of the buffer's store, which only grows; the part in use can be smaller.
    size_t instanceBufferBytes = 0;

    struct BackgroundTextures {
        // The serial of the picture the planes were filled from. While it matches the
        // background's, nothing is uploaded again.
        unsigned long long serial = 0;
        GLuint planes[3] = {0, 0, 0};
        int width = 0, height = 0;
        bool i420 = false;
    };
    std::unordered_map<const engine::CameraBackground*, BackgroundTextures> backgroundTextures;

    // Cameras listed here are drawn twice, the first view into the left half of the frame and the
    // second into the right half.
    std::unordered_map<const engine::Camera*, std::pair<EyeView, EyeView>> stereo;

    // Render targets: the pool behind RenderTexturePool while this renderer is attached.
    struct Target {
        engine::RenderTexture rt;
        GLuint fbo = 0, color = 0, depth = 0;
        bool inUse = false;
        long long lastUsed = 0;
    };
    // A deque because GetTemporary hands out pointers into its elements, and adding at the back
    // leaves those valid. Elements are never erased, since backendId is an index into it.
    std::deque<Target> targets;
    size_t targetsCreated = 0;
    long long frame = 0;
    // Where a pass with no destination goes: the camera's target framebuffer and viewport.
    GLuint finalFbo = 0;
    int finalViewport[4] = {0, 0, 0, 0};
    // Whether the destination handed to the running effect was drawn into.
    engine::RenderTexture* watched = nullptr;
    bool watchedWritten = false;

    struct Program {
        std::weak_ptr<const engine::Shader> owner;
        GLuint id = 0;
        bool failed = false;
    };
    std::unordered_map<const engine::Shader*, Program> programs;

    // The body runs before any member is destroyed, so the surface is still there for these calls.
    // A background that never got textures holds zeros, which glDeleteTextures ignores.
    ~Impl() override {
        for (auto& [_, m] : gpuMeshes) FreeMesh(m);
        for (auto& [_, b] : backgroundTextures) glDeleteTextures(3, b.planes);
        for (auto& t : targets) FreeTarget(t);
        for (auto& [_, p] : programs)
            if (p.id) glDeleteProgram(p.id);
        meshProgram.Free();
        for (GLuint p : {backgroundProgram, copyProgram, particleProgram})
            if (p) glDeleteProgram(p);
        if (instanceBuffer) glDeleteBuffers(1, &instanceBuffer);
        if (particleVao) glDeleteVertexArrays(1, &particleVao);
        if (particleVbo) glDeleteBuffers(1, &particleVbo);
        if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
        if (white) glDeleteTextures(1, &white);
    }

    // Builds the programs and the objects shared by all frames. On failure it returns at once, and
    // whatever was made stays in the members for the destructor to free.
    bool Init(std::string& error) {
        if (!batch.Init(error)) return false;
        meshProgram.Build(error);
        backgroundProgram = BuildProgram("camera background", shaders::kBackgroundVertex, shaders::kBackgroundFragment, error);
        copyProgram = BuildProgram("copy", shaders::kFullScreenVertex, shaders::kCopyFragment, error);
        particleProgram = BuildProgram("particles", shaders::kParticleVertex, shaders::kParticleFragment, error);
        if (!meshProgram.id || !backgroundProgram || !copyProgram || !particleProgram) return false;
        uParticleView = glGetUniformLocation(particleProgram, "uView");
        uParticleProjection = glGetUniformLocation(particleProgram, "uProjection");
        glGenVertexArrays(1, &particleVao);
        glGenBuffers(1, &particleVbo);
        glBindVertexArray(particleVao);
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
        glEnableVertexAttribArray(0);
        // Each particle is eight floats, 32 bytes: centre and size at byte 0, colour at byte 16.
        // DrawParticles writes them in this order, so the two have to change together. The divisor
        // of 1 moves on once per instance, so all four corners of a quad read the same particle.
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
        glVertexAttribDivisor(0, 1);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(16));
        glVertexAttribDivisor(1, 1);
        glBindVertexArray(0);
        glGenBuffers(1, &instanceBuffer);
        uBgRect = glGetUniformLocation(backgroundProgram, "uRect");
        uBgI420 = glGetUniformLocation(backgroundProgram, "uI420");
        uBgPlanes[0] = glGetUniformLocation(backgroundProgram, "uY");
        uBgPlanes[1] = glGetUniformLocation(backgroundProgram, "uU");
        uBgPlanes[2] = glGetUniformLocation(backgroundProgram, "uV");
        uCopyTex = glGetUniformLocation(copyProgram, "_MainTex");
        // Samplers never change unit: set once.
        glUseProgram(backgroundProgram);
        for (int plane = 0; plane < 3; ++plane) glUniform1i(uBgPlanes[plane], plane);
        glUseProgram(copyProgram);
        glUniform1i(uCopyTex, 0);
        glUseProgram(0);
        // A core profile draws nothing without a vertex array bound, even when the vertex shader
        // reads no attributes. The full-screen and background passes bind this empty one.
        glGenVertexArrays(1, &emptyVao);
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        const std::uint8_t px[4] = {255, 255, 255, 255};
        // The default minifying filter wants a full mipmap chain, and for a 1x1 texture one level
        // is the full chain, so no filter has to be set.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        std::string fontNote;
        // Font trouble does not stop the renderer: both a failed load and a successful one that
        // left a note end as a warning.
        if (!text.Load(fontNote) || !fontNote.empty()) engine::Log::Warning("Renderer: " + fontNote);
        if (options.maxTextureSize > 0) textures.SetMaxSize(options.maxTextureSize);
        ui = std::make_unique<UiPainter>(batch, text, textures);
        return true;
    }

    // ---- render targets ----
    static void FreeTarget(Target& t) {
        if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
        if (t.color) glDeleteTextures(1, &t.color);
        if (t.depth) glDeleteRenderbuffers(1, &t.depth);
        t.fbo = t.color = t.depth = 0;
    }

    // Hands out a free target of the same size and format, or makes one, preferring a slot whose
    // GL objects were trimmed over a new slot. Depth is matched only as present or absent, so a
    // request for 16 bits is met by a 24-bit target. Sizes below 1 become 1. Nothing is cleared: a
    // reused target still holds its last picture.
    engine::RenderTexture* GetTemporary(int width, int height, int depthBits, engine::RenderTextureFormat format) override {
        width = std::max(width, 1);
        height = std::max(height, 1);
        for (auto& t : targets)
            if (!t.inUse && t.fbo && t.rt.width == width && t.rt.height == height && (t.rt.depthBits > 0) == (depthBits > 0) &&
                t.rt.format == format) {
                t.inUse = true;
                t.lastUsed = frame;
                return &t.rt;
            }
        Target* t = nullptr;
        for (auto& free : targets)
            if (!free.fbo) t = &free;
        if (!t) {
            targets.emplace_back();
            t = &targets.back();
            // The slot's index, set once and kept when the slot is refilled. TargetOf finds the
            // target through it.
            t->rt.backendId = unsigned(targets.size() - 1);
        }
        t->rt.width = width;
        t->rt.height = height;
        t->rt.depthBits = depthBits > 0 ? 24 : 0;
        t->rt.format = format;
        glGenTextures(1, &t->color);
        glBindTexture(GL_TEXTURE_2D, t->color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenFramebuffers(1, &t->fbo);
        // Making a target leaves its framebuffer bound while reusing one leaves the binding alone,
        // so callers must bind what they draw into after asking for a target.
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->color, 0);
        if (depthBits > 0) {
            glGenRenderbuffers(1, &t->depth);
            glBindRenderbuffer(GL_RENDERBUFFER, t->depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depth);
        }
        t->inUse = true;
        t->lastUsed = frame;
        ++targetsCreated;
        return &t->rt;
    }

    // Finds the pool entry behind a texture, or null for a null pointer, an index past the pool,
    // or a texture that is not the pool's own object. The address comparison catches a copy that
    // carries a valid index. BindTarget takes null to mean the final framebuffer; the sampling
    // code takes it to mean the white texture.
    Target* TargetOf(const engine::RenderTexture* rt) {
        if (!rt || rt->backendId >= targets.size() || &targets[rt->backendId].rt != rt) return nullptr;
        return &targets[rt->backendId];
    }

    // Only marks the target free. Its GL objects stay for the next request of the same kind until
    // TrimTargets drops them.
    void ReleaseTemporary(engine::RenderTexture* rt) override {
        if (Target* t = TargetOf(rt)) t->inUse = false;
    }

    // Targets left unused for a while (after a resize) are freed.
    void TrimTargets() {
        // A free target last handed out in frame 100 is dropped from frame 221 on, when the
        // difference first exceeds 120. The slot itself stays, so that the indices of the others
        // hold.
        for (auto& t : targets)
            if (t.fbo && !t.inUse && frame - t.lastUsed > 120) FreeTarget(t);
    }

    // Compiles a shader's program on first use and keeps it by address, with the owner check that
    // guards against a reused address. A failure is kept too, so a broken shader is compiled and
    // logged once rather than on every Blit. The returned reference stays valid while other
    // shaders are added, because an unordered_map does not move its elements.
    const Program& ProgramFor(const std::shared_ptr<const engine::Shader>& shader) {
        auto it = programs.find(shader.get());
        if (it != programs.end() && it->second.owner.lock() == shader) return it->second;
        if (it != programs.end() && it->second.id) glDeleteProgram(it->second.id);
        Program p;
        p.owner = shader;
        std::string error;
        p.id = BuildProgram(shader->name, shaders::kFullScreenVertex, shader->fragmentSource.c_str(), error);
        if (!p.id) {
            p.failed = true;
            engine::Log::Error("Renderer: " + error);
        }
        return programs[shader.get()] = p;
    }

    void BindTarget(engine::RenderTexture* destination) {
        // For the camera's last effect both pointers are null, so drawing to the final framebuffer
        // counts as written as well.
        if (destination == watched) watchedWritten = true;
        if (Target* t = TargetOf(destination)) {
            glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
            glViewport(0, 0, t->rt.width, t->rt.height);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, finalFbo);
            glViewport(finalViewport[0], finalViewport[1], finalViewport[2], finalViewport[3]);
        }
    }

    // Draws a full-screen pass with the material's shader. It returns false before BindTarget when
    // there is no shader or it failed to compile, so watchedWritten stays false and
    // DrawCameraWithEffects copies the picture on instead.
    bool Blit(engine::RenderTexture* source, engine::RenderTexture* destination, engine::Material& material) override {
        if (!material.shader()) return false;
        const Program& p = ProgramFor(material.shader());
        if (p.failed) return false;
        BindTarget(destination);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(p.id);
        int unit = 0;
        // Gives the next texture unit to a sampler the program really has. A location of -1 means
        // the name is not an active uniform, and then no unit is spent on it.
        auto bindTexture = [&](const char* name, const engine::RenderTexture* rt) {
            const GLint loc = glGetUniformLocation(p.id, name);
            if (loc < 0) return;
            const Target* t = TargetOf(rt);
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, t ? t->color : white);
            glUniform1i(loc, unit++);
        };
        bindTexture("_MainTex", source);
        if (source) {
            const GLint texel = glGetUniformLocation(p.id, "_MainTex_TexelSize");
            // One texel's size and the texture's size in pixels: 1280x720 gives about 0.00078,
            // 0.00139, 1280, 720.
            if (texel >= 0) glUniform4f(texel, 1.f / source->width, 1.f / source->height, float(source->width), float(source->height));
        }
        for (const auto& [name, rt] : material.textures()) bindTexture(name.c_str(), rt);
        for (const auto& [name, v] : material.floats())
            if (GLint loc = glGetUniformLocation(p.id, name.c_str()); loc >= 0) glUniform1f(loc, v);
        for (const auto& [name, c] : material.colors())
            if (GLint loc = glGetUniformLocation(p.id, name.c_str()); loc >= 0) glUniform4f(loc, c.r, c.g, c.b, c.a);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // Textures elsewhere are bound without choosing a unit, so unit 0 has to be the active one
        // again.
        glActiveTexture(GL_TEXTURE0);
        ++drawCalls;
        return true;
    }

    // Passes the picture on unchanged, with blending off so that the source's alpha is copied
    // rather than applied.
    void Copy(engine::RenderTexture* source, engine::RenderTexture* destination) {
        BindTarget(destination);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(copyProgram);
        const Target* t = TargetOf(source);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, t ? t->color : white);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++drawCalls;
    }

    // ---- meshes ----
    static void FreeMesh(GpuMesh& m) { render::FreeMesh(m.buffers); }

    // Returns the mesh's buffers, uploading them the first time; null when there is no mesh or it
    // has no positions. An entry left by a dead mesh at the same address is freed first. The
    // pointer stays valid while other meshes are added, which MeshItem and MeshGroup rely on for
    // the rest of the frame.
    GpuMesh* Upload(const std::shared_ptr<const engine::Mesh>& mesh) {
        if (!mesh || mesh->positions.empty()) return nullptr;
        auto it = gpuMeshes.find(mesh.get());
        if (it != gpuMeshes.end()) {
            if (it->second.owner.lock() == mesh) return &it->second;
            FreeMesh(it->second);
            gpuMeshes.erase(it);
        }
        GpuMesh g;
        g.owner = mesh;
        g.buffers = UploadMesh(*mesh, instanceBuffer);
        return &(gpuMeshes[mesh.get()] = std::move(g));
    }

    // A mesh that died leaves its buffers behind until swept (about once a second at 60 Hz):
    // a long session visiting place after place would otherwise keep every visit's meshes.
    void SweepDeadMeshes() {
        if (++meshSweepCounter % 60 != 0) return;
        for (auto it = gpuMeshes.begin(); it != gpuMeshes.end();) {
            if (!it->second.owner.expired()) {
                ++it;
                continue;
            }
            FreeMesh(it->second);
            it = gpuMeshes.erase(it);
        }
    }

    // Equal bits are compared instead of equal floats because the sort needs a strict order, which
    // a NaN would break. The cost is that 0 and -0 count as different colours. The copy goes
    // through memcpy since reading floats through an integer pointer is undefined.
    static void ColorBits(const engine::Color& c, std::uint32_t (&out)[4]) {
        static_assert(sizeof(engine::Color) == sizeof(out));
        std::memcpy(out, &c, sizeof(out));
    }

    // Groups the frame's meshes and fills the instance buffer. Meshes and textures are
    // uploaded here, before any camera draws, so that the draws only bind. Within a group the
    // instances keep the scene's order, and groups go in the order of their first object:
    // meshes are opaque and depth-tested, so the picture is the one drawn object by object,
    // but where two surfaces of different groups lie at exactly the same depth.
    void PrepareMeshes() {
        // The sweep has to come first: it erases entries of gpuMeshes, and the items and groups
        // built below point into that map until the frame is drawn.
        SweepDeadMeshes();
        frameInstances.clear();
        meshItems.clear();
        meshGroups.clear();
        instanceData.clear();
        for (engine::MeshRenderer* r : meshes) {
            auto* filter = r->gameObject()->GetComponent<engine::MeshFilter>();
            if (!filter) continue;
            const GpuMesh* g = Upload(filter->mesh());
            if (!g) continue;
            // The index its matrices will have if they are pushed below. When every submesh is
            // empty nothing is pushed, and the next renderer takes the same number.
            const auto instance = std::uint32_t(frameInstances.size());
            bool drawn = false;
            const auto& materials = r->materials();
            for (size_t s = 0; s < g->buffers.subMeshes.size(); ++s) {
                if (g->buffers.subMeshes[s].second == 0) continue;
                // Submeshes beyond the last material use the last one: three submeshes with two
                // materials take 0, 1 and 1. A renderer without materials is drawn white and
                // untextured.
                const engine::MaterialData* m = materials.empty() ? nullptr : &materials[std::min(s, materials.size() - 1)];
                MeshItem item{g, std::uint32_t(s), m ? textures.Get(m->baseColorTexture) : 0, {},
                              std::uint32_t(meshItems.size()), instance};
                ColorBits(m ? m->baseColor : engine::Color::White(), item.color);
                meshItems.push_back(item);
                drawn = true;
            }
            if (drawn) frameInstances.push_back(MakeMeshInstance(r->transform()->localToWorldMatrix()));
        }
        // With no items there are no groups either, so DrawMeshes returns early and the instance
        // buffer can keep its old contents.
        if (meshItems.empty()) return;
        auto material = [](const MeshItem& i) {
            // The submesh is part of the key because each one is its own range of the index
            // buffer, and an instanced draw covers just one range.
            return std::tie(i.subMesh, i.texture, i.color[0], i.color[1], i.color[2], i.color[3]);
        };
        // Puts items that can share a draw next to each other. Ending on the unique order gives
        // one possible result without a stable sort and keeps scene order within a group.
        // std::less is used because a plain < on pointers to unrelated objects has no guaranteed
        // order.
        std::sort(meshItems.begin(), meshItems.end(), [&](const MeshItem& a, const MeshItem& b) {
            if (a.mesh != b.mesh) return std::less<const GpuMesh*>()(a.mesh, b.mesh);
            if (material(a) != material(b)) return material(a) < material(b);
            return a.order < b.order;
        });
        for (size_t i = 0; i < meshItems.size(); ++i) {
            const MeshItem& it = meshItems[i];
            if (i > 0 && meshItems[i - 1].mesh == it.mesh && material(meshItems[i - 1]) == material(it)) {
                ++meshGroups.back().count;
                continue;
            }
            engine::Color c;
            static_assert(sizeof(engine::Color) == sizeof(it.color));
            std::memcpy(&c, it.color, sizeof(c));
            // `first` names the group's first item until the groups are in drawing order.
            meshGroups.push_back({it.mesh, it.subMesh, it.texture, c, it.order, i, 1});
        }
        std::sort(meshGroups.begin(), meshGroups.end(), [](const MeshGroup& a, const MeshGroup& b) { return a.order < b.order; });
        // Lays the instances out in drawing order. Say the scene has meshes B, A, B and A sorts
        // first: the items are A1, B0, B2, and the groups are A with first 0 and count 1, and B
        // with first 1 and count 2. Ordered by first object, B comes before A, so B gets first 0
        // and A gets first 2. A renderer with several submeshes has its matrices repeated, once
        // for each group it is in, because a draw reads consecutive instances.
        for (MeshGroup& group : meshGroups) {
            const size_t firstItem = group.first;
            group.first = instanceData.size();
            for (size_t i = firstItem; i < firstItem + size_t(group.count); ++i)
                instanceData.push_back(frameInstances[meshItems[i].instance]);
        }
        const size_t bytes = instanceData.size() * sizeof(MeshInstance);
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        // Doubling keeps a slowly growing scene from resizing often. With 100 bytes an instance, a
        // store of 1000 bytes that must hold 11 instances grows to 2000, while a need of 5000 is
        // met exactly.
        if (bytes > instanceBufferBytes) instanceBufferBytes = std::max(bytes, instanceBufferBytes * 2);
        // A fresh store each frame, so that last frame's draws still reading the old one never
        // hold this one up.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instanceBufferBytes), nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), instanceData.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    // The frame's groups with this camera's view: each bind and uniform only when it changes
    // from the group before.
    void DrawMeshes(const glm::mat4& viewProj) {
        if (meshGroups.empty()) return;
        glUseProgram(meshProgram.id);
        glUniformMatrix4fv(meshProgram.viewProjection, 1, GL_FALSE, glm::value_ptr(viewProj));
        glActiveTexture(GL_TEXTURE0);
        // Binding a vertex array does not change GL_ARRAY_BUFFER, so this one bind serves
        // PointMeshInstances for every group.
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        GLuint vao = 0, texture = 0;
        int lit = -1, hasTexture = -1;
        // The remembered values start out arbitrary and could match the first group's, while the
        // program and the texture unit still hold what an earlier pass left. This flag makes the
        // first group set everything.
        bool first = true;
        engine::Color color{};
        for (const MeshGroup& g : meshGroups) {
            const MeshBuffers& m = g.mesh->buffers;
            if (first || m.vao != vao) glBindVertexArray(vao = m.vao);
            // Needed for every group, even when the mesh stays the same: the group's first
            // instance is part of the attribute pointers, and those are stored in the vertex
            // array.
            PointMeshInstances(g.first);
            if (first || int(m.lit) != lit) glUniform1i(meshProgram.lit, lit = int(m.lit));
            if (first || !(g.color == color)) glUniform4f(meshProgram.baseColor, g.color.r, g.color.g, g.color.b, g.color.a);
            color = g.color;
            const GLuint tex = g.texture ? g.texture : white;
            if (first || int(g.texture != 0) != hasTexture) glUniform1i(meshProgram.hasTexture, hasTexture = int(g.texture != 0));
            if (first || tex != texture) glBindTexture(GL_TEXTURE_2D, texture = tex);
            first = false;
            DrawMeshInstances(m, g.subMesh, g.count);
            ++drawCalls;
        }
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    // Every live particle of every system as one instanced draw per system: a soft round
    // quad facing the camera, fading out over the last fifth of its life.
    void DrawParticles(const glm::mat4& view, const glm::mat4& proj) {
        if (particleSystems.empty()) return;
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Particles are still tested against the meshes, but they write no depth, so a nearly
        // clear quad does not cut out what is drawn behind it later.
        glDepthMask(GL_FALSE);
        glUseProgram(particleProgram);
        glUniformMatrix4fv(uParticleView, 1, GL_FALSE, glm::value_ptr(view));
        glUniformMatrix4fv(uParticleProjection, 1, GL_FALSE, glm::value_ptr(proj));
        glBindVertexArray(particleVao);
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
        for (engine::ParticleSystem* system : particleSystems) {
            const auto particles = std::as_const(*system).ParticleBuffer();
            if (particles.empty()) continue;
            // Positions are moved into the world here on the CPU, so the shader needs only the
            // camera's matrices, which are the same for all systems.
            const glm::mat4 toWorld = system->SimulationToWorld();
            particleData.clear();
            for (const engine::Particle& p : particles) {
                const glm::vec4 w = toWorld * glm::vec4(p.position, 1);
                // With a lifetime of 5 the fade takes the last 1: at 2 remaining the factor is
                // clamped to 1, at 0.5 it is 0.5. A lifetime of zero or less gives 1 and avoids
                // the division.
                const float life = p.startLifetime > 0 ? std::clamp(p.remainingLifetime / (0.2f * p.startLifetime), 0.f, 1.f) : 1.f;
                const engine::Color& c = p.startColor;
                particleData.insert(particleData.end(), {w.x, w.y, w.z, p.startSize, c.r, c.g, c.b, c.a * life});
            }
            // Each system replaces the store, so the buffer is used again without disturbing the
            // draw already issued for the system before.
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(particleData.size() * sizeof(float)), particleData.data(), GL_STREAM_DRAW);
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(particles.size()));
            ++drawCalls;
        }
        glBindVertexArray(0);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    // ---- camera picture ----
    engine::CameraBackground* BackgroundOf(const engine::Camera* camera) {
        for (auto* b : backgrounds)
            if (b->gameObject() == camera->gameObject()) return b;
        return nullptr;
    }

    // The picture's rectangle in the viewport: it covers the view, keeping its aspect.
    struct Fit {
        float scale = 1, ox = 0, oy = 0;
    };
    static Fit FitImage(const engine::CameraImage& img, int vw, int vh) {
        Fit f;
        // The larger ratio wins, so the picture fills the view and the excess is cut off evenly. A
        // 640x480 picture in a 1280x720 view has ratios 2 and 1.5: it is drawn at 1280x960 with ox
        // 0 and oy -120, losing 120 rows at the top and at the bottom.
        f.scale = std::max(float(vw) / img.width, float(vh) / img.height);
        f.ox = (vw - img.width * f.scale) / 2;
        f.oy = (vh - img.height * f.scale) / 2;
        return f;
    }

    // The projection through the picture's intrinsics, so that a point lands on the pixel
    // of the picture where the camera saw it.
    static glm::mat4 IntrinsicsProjection(const engine::CameraImage& img, int vw, int vh, float n, float far) {
        const Fit f = FitImage(img, vw, vh);
        glm::mat4 p(0.f);
        // After the division by depth, x on the screen is p[0][0] * x/z + p[2][0]. For fx 600, cx
        // 320, scale 2, ox 0 and a view 1280 wide, these are 1.875 and 0, so a point straight
        // ahead lands in the middle.
        p[0][0] = 2 * f.scale * img.fx / vw;
        p[2][0] = 2 * (f.ox + f.scale * img.cx) / vw - 1;
        p[1][1] = 2 * f.scale * img.fy / vh;
        // The sign is the reverse of the x line's because picture rows run down while clip space y
        // runs up.
        p[2][1] = 1 - 2 * (f.oy + f.scale * img.cy) / vh;
        // This entry and the next map depth n to -1 and depth far to 1. The 1 in p[2][3] makes w
        // the depth itself, for a camera that looks along +z like the perspectiveLH_NO projection
        // in DrawCamera.
        p[2][2] = (far + n) / (far - n);
        p[3][2] = -2 * far * n / (far - n);
        p[2][3] = 1;
        return p;
    }

    // `eyeProjection`: one eye of a glasses view. The picture then stands for the world seen
    // through the display: each of its pixels goes where the eye's projection puts the
    // direction the camera saw it in, so content over it lands where it would be seen.
    void DrawBackground(engine::CameraBackground& bg, int vw, int vh, const glm::mat4* eyeProjection = nullptr) {
        const auto& img = bg.image();
        // Without a complete picture nothing is drawn, and the colour the camera was cleared to
        // stays.
        if (!img || !img->IsComplete()) return;
        auto& t = backgroundTextures[&bg];
        const bool i420 = img->format == engine::CameraImage::Format::I420;
        // Uploads once per new picture. A second eye or another pass over the same background
        // finds the serial unchanged and goes straight to drawing.
        if (t.serial != bg.serial() || !t.planes[0]) {
            if (!t.planes[0]) glGenTextures(3, t.planes);
            // The colour planes have half the size, rounded up so that an odd last column or row
            // is covered: 641x481 has planes of 321x241.
            const int cw = (img->width + 1) / 2, ch = (img->height + 1) / 2;
            const std::uint8_t* data = img->pixels.data();
            // Rows are packed without padding. GL's default alignment of 4 would skew a plane
            // whose width is not a multiple of 4.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            for (int plane = 0; plane < (i420 ? 3 : 1); ++plane) {
                const int w = plane ? cw : img->width, h = plane ? ch : img->height;
                glBindTexture(GL_TEXTURE_2D, t.planes[plane]);
                // Storage is made anew only when the size or the format changes; otherwise the old
                // storage is refilled. The format counts because going from one plane to three
                // meets two textures that may have no storage yet.
                if (t.width != img->width || t.height != img->height || t.i420 != i420)
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, data);
                else
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, data);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                // The planes lie one after the other. For a 640x480 I420 picture the second starts
                // at byte 307200 and the third at 384000.
                data += size_t(w) * h;
            }
            t.serial = bg.serial();
            t.width = img->width;
            t.height = img->height;
            t.i420 = i420;
        }
        const Fit f = FitImage(*img, vw, vh);
        // The picture's rectangle in clip coordinates, which may reach past the view. The 640x480
        // picture in a 1280x720 view spans -1 to 1 across and about -1.33 to 1.33 up, and GL clips
        // the rest.
        float x0 = 2 * f.ox / vw - 1, x1 = 2 * (f.ox + img->width * f.scale) / vw - 1;
        float y1 = 1 - 2 * f.oy / vh, y0 = 1 - 2 * (f.oy + img->height * f.scale) / vh;
        // Without focal lengths the directions cannot be found, so an eye view then keeps the
        // covering rectangle. With them, a picture 640 wide with fx 600 and cx 320 has its side
        // edges at x/z -0.533 and 0.533, which the eye's projection then places.
        if (eyeProjection && img->fx > 0 && img->fy > 0) {
            const glm::mat4& p = *eyeProjection;
            // The picture's edges as directions (x/z right, y/z up; its rows run down).
            x0 = p[0][0] * (-img->cx / img->fx) + p[2][0];
            x1 = p[0][0] * ((img->width - img->cx) / img->fx) + p[2][0];
            y1 = p[1][1] * (img->cy / img->fy) + p[2][1];
            y0 = p[1][1] * ((img->cy - img->height) / img->fy) + p[2][1];
        }
        // With the depth test off GL writes no depth either, so the picture stays behind
        // everything drawn after it.
        glDisable(GL_DEPTH_TEST);
        glUseProgram(backgroundProgram);
        glUniform4f(uBgRect, x0, y0, x1, y1);
        glUniform1i(uBgI420, i420 ? 1 : 0);
        for (int plane = 0; plane < 3; ++plane) {
            glActiveTexture(GL_TEXTURE0 + plane);
            // A picture with one plane puts that plane on all three units, so none of the samplers
            // is left with a texture of an earlier format or one without storage.
            glBindTexture(GL_TEXTURE_2D, t.planes[i420 ? plane : 0]);
        }
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glActiveTexture(GL_TEXTURE0);
        ++drawCalls;
    }

    // ---- the frame ----
    std::vector<engine::Scene*> scenes;

    // Finds what the frame draws: active objects, enabled components, depth first. Nothing is
    // changed during the walk, so it reads the scene graph in place.
    void Collect(engine::GameObject* g) {
        // Returning here also skips the children, so an inactive object hides its whole subtree
        // without each child being asked.
        if (!g->activeSelf()) return;
        for (const auto& owned : g->components()) {
            engine::Component* c = owned.get();
            if (!c->IsAlive() || !c->isActiveAndEnabled()) continue;
            // A component goes into the first list that fits and no other. Lists keep walk order,
            // which later decides the order of effects on one camera and of meshes.
            if (auto* m = dynamic_cast<engine::MeshRenderer*>(c)) meshes.push_back(m);
            else if (auto* cv = dynamic_cast<engine::ui::Canvas*>(c)) canvases.push_back(cv);
            else if (auto* b = dynamic_cast<engine::CameraBackground*>(c)) backgrounds.push_back(b);
            else if (auto* e = dynamic_cast<engine::ImageEffect*>(c)) effects.push_back(e);
            else if (auto* p = dynamic_cast<engine::ParticleSystem*>(c)) particleSystems.push_back(p);
        }
        for (engine::Transform* t : g->transform()->children()) Collect(t->gameObject());
    }

    // Rebuilds the lists of raw pointers from scratch for each frame, so they must not be read
    // once the frame is over and objects may have been destroyed.
    void CollectScene() {
        meshes.clear();
        canvases.clear();
        backgrounds.clear();
        effects.clear();
        particleSystems.clear();
        engine::SceneManager::LoadedScenes(scenes);
        // Walked last, so among canvases with equal sorting order those of the persistent scene
        // are drawn on top.
        if (auto* p = engine::SceneManager::persistentScene()) scenes.push_back(p);
        for (engine::Scene* s : scenes)
            for (engine::GameObject* g : s->rootObjects()) Collect(g);
        // By sorting order, keeping scene order among equals (an insertion sort: few
        // canvases, and no buffer to allocate).
        for (size_t i = 1; i < canvases.size(); ++i)
            for (size_t j = i; j > 0 && canvases[j - 1]->sortingOrder > canvases[j]->sortingOrder; --j)
                std::swap(canvases[j - 1], canvases[j]);
    }

    // One camera (or one eye of it) drawn into the viewport (x, y, w, h) of the framebuffer.
    struct Pass {
        engine::Camera* camera;
        // Null for a camera drawn as one picture. Otherwise it points into the stereo map, so the
        // entry must stay until the passes are done.
        const EyeView* eye;
        int x, y, w, h;
    };
    std::vector<Pass> passes;
    std::vector<int> edgesX, edgesY;

    // Every pass clears its viewport, so one whose viewport the later passes cover entirely
    // is never seen: it is not drawn, and its panels take no pointer (a press lands only on
    // what is on the screen, never on a copy drawn over).
    bool CoveredByLater(size_t i) {
        const Pass& p = passes[i];
        auto inside = [](const Pass& q, double x, double y) { return x >= q.x && x < q.x + q.w && y >= q.y && y < q.y + q.h; };
        // Cuts the pass into a grid at every edge of the later viewports and asks whether each
        // cell is covered. A 1280-wide camera followed by a stereo pair gets the x edges 0, 640,
        // 640 and 1280. The empty cell between the two 640s is skipped, the left eye covers the
        // first cell and the right eye the last, so the camera is not drawn although neither eye
        // covers it alone.
        edgesX.assign({p.x, p.x + p.w});
        edgesY.assign({p.y, p.y + p.h});
        bool any = false;
        for (size_t j = i + 1; j < passes.size(); ++j) {
            const Pass& q = passes[j];
            for (int x : {q.x, q.x + q.w})
                if (x > p.x && x < p.x + p.w) edgesX.push_back(x);
            for (int y : {q.y, q.y + q.h})
                if (y > p.y && y < p.y + p.h) edgesY.push_back(y);
            any = true;
        }
        if (!any) return false;
        std::sort(edgesX.begin(), edgesX.end());
        std::sort(edgesY.begin(), edgesY.end());
        // Each cell between the edges lies wholly inside or outside each later viewport.
        for (size_t a = 0; a + 1 < edgesX.size(); ++a)
            for (size_t b = 0; b + 1 < edgesY.size(); ++b) {
                if (edgesX[a] == edgesX[a + 1] || edgesY[b] == edgesY[b + 1]) continue;
                // The centre is taken in doubles so that it stays inside even a cell one pixel
                // wide: between 640 and 641 it is 640.5.
                const double cx = (edgesX[a] + edgesX[a + 1]) / 2.0, cy = (edgesY[b] + edgesY[b + 1]) / 2.0;
                bool covered = false;
                for (size_t j = i + 1; j < passes.size() && !covered; ++j) covered = inside(passes[j], cx, cy);
                if (!covered) return false;
            }
        return true;
    }

    // A canvas turned from the screen into the world keeps the size it had on the screen, in
    // canvas units, and lays its controls out across its reference width: the panel shows
    // what the screen would, at the size its author designed it for (`layoutScale`: canvas
    // units per layout unit). Without a scaler the reference is 800 units wide.
    engine::Vector2 WorldPanelSize(const engine::ui::Canvas& canvas, float& layoutScale) const {
        // For a framebuffer 2560 wide on a window of logical width 1280, dpi is 2. Without a
        // scaler the panel is 1280 units wide and layoutScale is 1280 / 800, or 1.6.
        const float w = float(std::max(surface->width(), 1)), h = float(std::max(surface->height(), 1));
        const float dpi = surface->logicalWidth() > 0 ? w / float(surface->logicalWidth()) : 1.f;
        auto* scaler = canvas.gameObject()->GetComponent<engine::ui::CanvasScaler>();
        float onScreen = dpi;
        float referenceWidth = 800;
        if (scaler) {
            onScreen = scaler->EffectiveScaleFactor();
            // Only the constant pixel size mode multiplies in the display's pixel ratio; other
            // modes use the scaler's factor as it is. RenderFrame applies the same rule to screen
            // canvases, so keep the two alike.
            if (scaler->uiScaleMode == engine::ui::CanvasScaler::ScaleMode::ConstantPixelSize) onScreen *= dpi;
            if (scaler->referenceResolution.x > 0) referenceWidth = scaler->referenceResolution.x;
        }
        // The floor keeps a scale of zero from dividing the panel's size to infinity.
        onScreen = std::max(onScreen, 0.01f);
        const engine::Vector2 size{w / onScreen, h / onScreen};
        layoutScale = std::max(size.x / referenceWidth, 0.01f);
        return size;
    }

    // Draws the camera's content into the bound framebuffer, viewport (0, 0, vw, vh).
    void DrawCamera(const engine::Camera& camera, int vw, int vh, const EyeView* eye) {
        glEnable(GL_DEPTH_TEST);
        // glClear obeys the depth mask, so depth writes have to be on before the clear or the old
        // depth would remain.
        glDepthMask(GL_TRUE);
        glClearColor(0.07f, 0.08f, 0.10f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        engine::CameraBackground* bg = BackgroundOf(&camera);
        // Keeps the near plane above zero and the far plane at least twice as far away, so that
        // the projections never divide by a difference of zero.
        const float n = std::max(camera.nearClipPlane, 1e-4f), f = std::max(camera.farClipPlane, n * 2);
        glm::mat4 proj;
        const auto* img = bg && bg->image() && bg->image()->IsComplete() ? bg->image().get() : nullptr;
        // An eye brings its own projection. Otherwise a picture with focal lengths sets it, so
        // that content lines up with what the camera saw, and the field of view serves only when
        // there is neither.
        if (eye) proj = eye->projection;
        else if (img && img->fx > 0 && img->fy > 0) proj = IntrinsicsProjection(*img, vw, vh, n, f);
        else proj = glm::perspectiveLH_NO(glm::radians(camera.fieldOfView), float(vw) / float(std::max(vh, 1)), n, f);
        if (bg) DrawBackground(*bg, vw, vh, eye ? &proj : nullptr);
        // DrawBackground switches the depth test off, so it is switched on again for the meshes.
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        const glm::mat4 view = ViewMatrix(*camera.transform(), eye);
        const glm::mat4 viewProj = proj * view;
        // Opaque meshes go first and leave their depth, then particles and panels blend over them
        // and are hidden only where a mesh stands in front.
        DrawMeshes(viewProj);
        DrawParticles(view, proj);
        // World-space panels, in canvas units centred on their transform, y down.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // A panel's quads all lie in one plane. Without depth writes they layer in the order they
        // are drawn instead of competing at equal depth.
        glDepthMask(GL_FALSE);
        for (auto* canvas : canvases) {
            if (canvas->renderMode != engine::ui::RenderMode::WorldSpace) continue;
            float layoutScale = 1;
            const engine::Vector2 size = WorldPanelSize(*canvas, layoutScale);
            // Read from right to left: centre the panel, turn y up, place it in the world. On a
            // 1280x720 panel the top left corner (0, 0) moves to (-640, -360), then to (-640,
            // 360).
            const glm::mat4 model = canvas->transform()->localToWorldMatrix() *
                                    glm::scale(glm::mat4(1), {1, -1, 1}) *
                                    glm::translate(glm::mat4(1), {-size.x / 2, -size.y / 2, 0});
            batch.Begin(viewProj * model);
            // Where this camera's picture ends up on the framebuffer (y down), for the pointer.
            const Box viewport{float(finalViewport[0]), float(surface->height() - finalViewport[1] - finalViewport[3]),
                               float(finalViewport[2]), float(finalViewport[3])};
            ui->DrawWorldCanvas(*canvas, size, layoutScale, viewProj * model, viewport);
            // Draws the panel's quads while blending and the depth mask are still set for them,
            // and leaves no vertex array bound.
            batch.Flush();
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    // The camera (or one eye of it) into the viewport (x, y, vw, vh) of `fbo`, through its effects.
    void DrawCameraWithEffects(const engine::Camera& camera, GLuint fbo, int x, int y, int vw, int vh,
                               const EyeView* eye = nullptr) {
        // The camera's enabled effects, in component order.
        size_t first = effects.size();
        size_t count = 0;
        for (size_t i = 0; i < effects.size(); ++i)
            if (effects[i]->gameObject() == camera.gameObject()) {
                if (first == effects.size()) first = i;
                ++count;
            }
        // Set before anything is drawn: BindTarget uses these for a pass without a destination,
        // and DrawCamera uses the viewport to tell the pointer where the picture is, even while it
        // draws into an offscreen target.
        finalFbo = fbo;
        finalViewport[0] = x;
        finalViewport[1] = y;
        finalViewport[2] = vw;
        finalViewport[3] = vh;
        if (count == 0) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glViewport(x, y, vw, vh);
            // The viewport does not limit glClear. Without the scissor, the clear of the right eye
            // would wipe the left eye's half.
            glEnable(GL_SCISSOR_TEST);
            glScissor(x, y, vw, vh);
            DrawCamera(camera, vw, vh, eye);
            glDisable(GL_SCISSOR_TEST);
            return;
        }
        // The camera's picture needs depth for its meshes; the targets between effects are asked
        // for without it.
        engine::RenderTexture* source = GetTemporary(vw, vh, 24, engine::RenderTextureFormat::RGBA8);
        BindTarget(source);
        DrawCamera(camera, vw, vh, eye);
        size_t done = 0;
        for (size_t i = first; i < effects.size(); ++i) {
            engine::ImageEffect* effect = effects[i];
            if (effect->gameObject() != camera.gameObject()) continue;
            const bool last = ++done == count;
            // The last effect gets a null destination and so draws to the framebuffer. With four
            // effects that take no targets of their own, the picture goes from A to B, B to C, C
            // to B again and B to the screen. A is not picked again because it has depth.
            engine::RenderTexture* destination = last ? nullptr : GetTemporary(vw, vh, 0, engine::RenderTextureFormat::RGBA8);
            // A pass that wrote nothing to its destination (a material that failed, an
            // effect that turned itself off) leaves the picture as it was.
            watched = destination;
            watchedWritten = false;
            effect->OnRenderImage(source, destination);
            if (!watchedWritten) Copy(source, destination);
            // Released only after the effect and a possible Copy have read it, since a free target
            // may be handed out as the very next destination.
            ReleaseTemporary(source);
            source = destination;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
};

// Tries a window first, unless headless is asked for or neither display variable is set, and falls
// back to drawing offscreen. When both fail, the error names both reasons. It returns null on any
// failure, and the destructor then cleans up a half-built renderer.
std::unique_ptr<Renderer> Renderer::Create(const RendererOptions& options, std::string& error) {
    std::unique_ptr<Surface> surface;
    std::string windowError;
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!options.headless && display) {
        surface = CreateWindowSurface(options.title, options.width, options.height, options.vsync, windowError);
        if (!surface) engine::Log::Warning("Renderer: " + windowError + "; drawing offscreen");
    }
    if (!surface) {
        std::string eglError;
        surface = CreateOffscreenSurface(options.width, options.height, eglError);
        if (!surface) {
            error = "no display and no offscreen rendering (" + eglError + ")";
            if (!windowError.empty()) error = windowError + "; and no offscreen rendering (" + eglError + ")";
            return nullptr;
        }
    }
    std::unique_ptr<Renderer> r(new Renderer());
    r->impl_ = std::make_unique<Impl>();
    r->impl_->options = options;
    r->impl_->surface = std::move(surface);
    if (!r->impl_->Init(error)) return nullptr;
    Renderer* self = r.get();
    gScreenshotWriter = self;
    // The callback holds a bare pointer to this renderer, which is why the destructor takes it
    // back.
    engine::ScreenCapture::SetPendingWriter([self] { self->FinishScreenshots(); });
    // The size is read back from the surface, which need not be the one asked for in the options.
    engine::Screen::SetResolution(r->width(), r->height());
    engine::Log::Info("Renderer: " + r->description());
    return r;
}

Renderer::~Renderer() {
    if (impl_) {
        // Waits for pending files and records them while the renderer still exists. The hook is
        // then removed only if it is this one's, so a renderer created later keeps its own.
        FinishScreenshots();
        if (gScreenshotWriter == this) {
            gScreenshotWriter = nullptr;
            engine::ScreenCapture::SetPendingWriter(nullptr);
        }
    }
    Detach();
}

// Makes the engine call RenderFrame and routes its graphics calls to Impl. Both hooks point into
// this object, so Detach has to run before it goes, as the destructor sees to.
void Renderer::Attach(engine::Engine& engine) {
    impl_->engine = &engine;
    engine.SetRenderer([this] { RenderFrame(); });
    engine::Graphics::SetBackend(impl_.get());
}

void Renderer::Detach() {
    if (!impl_) return;
    // Each hook is cleared only if it is still this renderer's. The engine may be gone already, so
    // its pointer is compared with the current engine before it is used. Calling this twice is
    // harmless, because the pointer is null afterwards.
    if (engine::Graphics::backend() == impl_.get()) engine::Graphics::SetBackend(nullptr);
    if (impl_->engine && engine::Engine::Exists() && &engine::Engine::Current() == impl_->engine)
        impl_->engine->SetRenderer(nullptr);
    impl_->engine = nullptr;
}

bool Renderer::isWindow() const { return impl_->surface->isWindow(); }
Surface& Renderer::surface() { return *impl_->surface; }
int Renderer::width() const { return impl_->surface->width(); }
int Renderer::height() const { return impl_->surface->height(); }
std::string Renderer::description() const { return impl_->surface->description(); }
// The counters are zeroed at the start of RenderFrame, before the check for a minimised window, so
// a frame that was skipped reads 0.
int Renderer::drawCallsLastFrame() const { return impl_->drawCalls; }
int Renderer::interfaceVerticesLastFrame() const { return impl_->batch.vertices(); }
int Renderer::interfaceBatchesLastFrame() const { return impl_->batch.drawCalls(); }
void Renderer::Finish() const { glFinish(); }
size_t Renderer::renderTargetsCreated() const { return impl_->targetsCreated; }
// Includes meshes that have died but were not swept yet.
size_t Renderer::meshesHeld() const { return impl_->gpuMeshes.size(); }

void Renderer::Resize(int width, int height) {
    impl_->surface->Resize(width, height);
    engine::Screen::SetResolution(this->width(), this->height());
}

void Renderer::SetStereo(const engine::Camera* camera, std::optional<std::pair<EyeView, EyeView>> eyes) {
    if (eyes) impl_->stereo[camera] = *eyes;
    else impl_->stereo.erase(camera);
}

void Renderer::RenderFrame() {
    Impl& m = *impl_;
    ++m.frame;
    m.drawCalls = 0;
    m.batch.ResetCounters();
    Surface& s = *m.surface;
    const int w = s.width(), h = s.height();
    // Taken before the size check so that requests are answered in this frame even when nothing is
    // drawn.
    auto requests = engine::ScreenCapture::TakeRequests();
    if (s.minimised() || w <= 0 || h <= 0) {
        // Nothing is seen: nothing is drawn, and a capture has nothing to show.
        for (auto& name : requests)
            engine::ScreenCapture::Record({name, engine::Time::frameCount(), "", "the window is minimised"});
        return;
    }
    if (engine::Screen::width() != w || engine::Screen::height() != h) engine::Screen::SetResolution(w, h);
    m.TrimTargets();
    m.textures.Sweep();
    m.CollectScene();
    // Runs once, ahead of all passes, as every camera and eye draws the same groups and instance
    // buffer.
    m.PrepareMeshes();
    m.ui->BeginFrame();

    const GLuint fbo = s.framebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.07f, 0.08f, 0.10f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m.passes.clear();
    for (engine::Camera* camera : engine::Camera::allCameras()) {
        auto eyes = m.stereo.find(camera);
        if (eyes == m.stereo.end()) {
            m.passes.push_back({camera, nullptr, 0, 0, w, h});
            continue;
        }
        // The right half takes the odd pixel: a width of 1281 splits into 640 and 641. The lower
        // bound of 1 keeps a very narrow window from giving an empty viewport.
        const int half = std::max(1, w / 2);
        m.passes.push_back({camera, &eyes->second.first, 0, 0, half, h});
        m.passes.push_back({camera, &eyes->second.second, half, 0, std::max(1, w - half), h});
    }
    for (size_t i = 0; i < m.passes.size(); ++i) {
        const Impl::Pass& p = m.passes[i];
        if (!m.CoveredByLater(i)) m.DrawCameraWithEffects(*p.camera, fbo, p.x, p.y, p.w, p.h, p.eye);
    }

    // Screen-space canvases over everything, by sorting order.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float dpi = s.logicalWidth() > 0 ? float(w) / float(s.logicalWidth()) : 1.f;
    // Maps pixels to clip space with y down: (0, 0) is the top left corner and (w, h) the bottom
    // right.
    m.batch.Begin(glm::ortho(0.f, float(w), float(h), 0.f, -1.f, 1.f));
    for (auto* canvas : m.canvases) {
        if (canvas->renderMode == engine::ui::RenderMode::WorldSpace) continue;
        auto* scaler = canvas->gameObject()->GetComponent<engine::ui::CanvasScaler>();
        float scale = dpi;
        if (scaler) {
            scale = scaler->EffectiveScaleFactor();
            if (scaler->uiScaleMode == engine::ui::CanvasScaler::ScaleMode::ConstantPixelSize) scale *= dpi;
        }
        m.ui->DrawCanvas(*canvas, {0, 0, float(w), float(h)}, std::max(scale, 0.01f), true);
    }
    m.batch.Flush();
    m.ui->EndFrame();
    glDisable(GL_BLEND);
    // The batch keeps its own count, world panels included, so it is added once at the end.
    m.drawCalls += m.batch.drawCalls();
    ++frames_;

    // Picks up files that earlier frames handed over. A screenshot submitted below is recorded by
    // a later frame or by FinishScreenshots.
    RecordWrittenScreenshots();
    for (auto& name : requests) {
        if (m.options.screenshotDir.empty()) {
            engine::ScreenCaptureRecord rec{name, engine::Time::frameCount(), "", "no screenshot folder is set (--screenshot-dir)"};
            engine::Log::Error("Screenshot '" + name + "' not taken: " + rec.error);
            engine::ScreenCapture::Record(std::move(rec));
            continue;
        }
        std::string file = (std::filesystem::path(m.options.screenshotDir) / (SafeFileName(name) + ".png")).string();
        // A second "menu" becomes menu-2.png and a third menu-3.png. The set knows only names
        // given out by this renderer, not files that were already in the folder.
        for (int n = 2; m.screenshotFiles.count(file); ++n)
            file = (std::filesystem::path(m.options.screenshotDir) / fmt::format("{}-{}.png", SafeFileName(name), n)).string();
        m.screenshotFiles.insert(file);
        // Only the read-back on this thread; rows are flipped while encoding.
        m.pngWriter.Submit(name + '\n' + std::to_string(engine::Time::frameCount()), file, width(), height(), true,
                           ReadFramebuffer());
    }
    // Comes after the read-back, since a window's back buffer is undefined once it has been
    // presented.
    s.Present();
}

void Renderer::RecordWrittenScreenshots() {
    for (auto& done : impl_->pngWriter.TakeDone()) {
        const auto cut = done.tag.find('\n');
        engine::ScreenCaptureRecord rec{done.tag.substr(0, cut), std::stoll(done.tag.substr(cut + 1)),
                                        done.error.empty() ? done.path : "", done.error};
        if (!rec.error.empty()) engine::Log::Error("Screenshot '" + rec.name + "' not taken: " + rec.error);
        engine::ScreenCapture::Record(std::move(rec));
    }
}

void Renderer::FinishScreenshots() {
    // Flush first: it returns when the worker is idle, so TakeDone then sees every submitted file.
    impl_->pngWriter.Flush();
    RecordWrittenScreenshots();
}

std::vector<std::uint8_t> Renderer::ReadFramebuffer() const {
    const int w = width(), h = height();
    // The cast comes first so that the product is computed as size_t rather than int.
    std::vector<std::uint8_t> rgba(size_t(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->surface->framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // The screen shows no alpha: what translucent interface left in the offscreen target's
    // alpha would make a capture see-through where the screen is not.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

std::vector<std::uint8_t> Renderer::ReadPixels() const {
    const int w = width(), h = height();
    std::vector<std::uint8_t> rgba = ReadFramebuffer();
    // GL's rows run bottom up.
    const size_t row = size_t(w) * 4;
    // Swaps rows from both ends toward the middle. With 3 rows only the outer two change places
    // and the middle one stays.
    for (int y = 0; y < h / 2; ++y) std::swap_ranges(rgba.begin() + y * row, rgba.begin() + (y + 1) * row, rgba.begin() + (h - 1 - y) * row);
    return rgba;
}

std::string Renderer::SavePng(const std::string& path) const {
    std::vector<std::uint8_t> png;
    // Rows are left bottom up, and the last argument of the image description tells the encoder
    // so. Unlike queued screenshots, this encodes and writes on the calling thread and returns an
    // empty string on success.
    const std::vector<std::uint8_t> rgba = ReadFramebuffer();
    if (auto e = pngenc::Encode({rgba.data(), width(), height(), pngenc::Layout::Rgba, false, true}, png,
                                pngenc::Compression::Fast);
        !e.empty())
        return "cannot write " + path + ": " + e;
    if (auto e = fileio::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
        !e.empty())
        return "cannot write " + path + ": " + e;
    return {};
}

void Renderer::PointerDown(float x, float y) { impl_->ui->PointerDown(x, y); }
void Renderer::PointerMove(float x, float y) { impl_->ui->PointerMove(x, y); }
void Renderer::PointerUp(float x, float y) { impl_->ui->PointerUp(x, y); }
void Renderer::Wheel(float x, float y, float dy) { impl_->ui->Wheel(x, y, dy); }

std::optional<Rect> Renderer::RectOf(const engine::Component* c) const {
    auto b = impl_->ui->RectOf(c);
    return b ? std::optional<Rect>(Rect{b->x, b->y, b->w, b->h}) : std::nullopt;
}
std::optional<Rect> Renderer::RectOf(const engine::GameObject* go) const {
    auto b = impl_->ui->RectOf(go);
    return b ? std::optional<Rect>(Rect{b->x, b->y, b->w, b->h}) : std::nullopt;
}

std::vector<Rect> Renderer::RectsOf(const engine::GameObject* go) const {
    std::vector<Rect> out;
    for (const Box& b : impl_->ui->RectsOf(go)) out.push_back({b.x, b.y, b.w, b.h});
    return out;
}

const engine::Component* Renderer::openDropdown() const { return impl_->ui->openDropdown(); }

Renderer::PointerTarget Renderer::TargetAt(float x, float y) const {
    const auto t = impl_->ui->TargetAt(x, y);
    return {t.control, t.modal, t.closesList};
}

std::optional<Rect> Renderer::RectOfOption(const engine::Component* dropdown, int option) const {
    // The cast gives null for a null component or one that is not a dropdown, and the result is
    // then empty.
    auto* d = dynamic_cast<const engine::ui::Dropdown*>(dropdown);
    auto b = d ? impl_->ui->RectOfOption(d, option) : std::nullopt;
    return b ? std::optional<Rect>(Rect{b->x, b->y, b->w, b->h}) : std::nullopt;
}

}  // namespace render
