#include "render/synthetic/gl_plane_rasterizer.h"

#include "render/gl_util.h"
#include "render/surface.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace render {
namespace {

namespace synthetic = vistrel::synthetic;

// Camera-space quad corners (the plane a little larger: the fragment stage decides which
// pixels are the plane's, as the CPU drawing does), or a triangle over the whole picture for
// a lens. Clip space puts image row v at framebuffer row v, so the read-back comes out top
// row first; near clipping is a little short of the drawing's 0.01 m, which the fragment
// stage applies. With clip control the depth is 0.009 / z, nearer larger, interpolated
// across the quad: single precision keeps the same relative resolution at any distance.
const char* kVertex = R"(
uniform vec3 uCorners[4];
uniform vec2 uAB[4];  // where the corners are across and down the plane (0..1 on it)
uniform vec4 uIntr;  // fx, fy, cx, cy
uniform vec2 uSize;  // width, height
#if !LENS
out vec3 vABZ;  // across, down, camera depth: interpolated with perspective, exact on a plane
#endif
void main() {
#if LENS
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
#else
    vec3 c = uCorners[gl_VertexID];
    vABZ = vec3(uAB[gl_VertexID], c.z);
    gl_Position = vec4(2.0 * uIntr.x * c.x / uSize.x + (2.0 * uIntr.z / uSize.x - 1.0) * c.z,
                       -2.0 * uIntr.y * c.y / uSize.y + (2.0 * uIntr.w / uSize.y - 1.0) * c.z,
#if FRAG_DEPTH
                       c.z - 0.018,
#else
                       0.009,
#endif
                       c.z);
#endif
}
)";

// Per pixel: where the pixel's ray meets the plane (through a pinhole the quad's own
// perspective interpolation; through a lens the ray the lens bends onto the pixel, met
// with the plane here), the texel footprint that picks the level, the tile, the cut-out
// mask and the gain: the CPU drawing's steps in single precision. Through a lens the
// footprint is the ray's exact change per pixel and the fragment writes its depth itself
// (0.01 / s, as the quads' depth); through a pinhole the footprint is the change of the
// texel coordinates between neighbouring pixels.
const char* kFragment = R"(
uniform vec4 uIntr;
uniform vec2 uLens;  // k1, k2
uniform vec3 uN, uR, uU;
uniform vec3 uKOrOu;
uniform vec4 uPlane;  // 1 / width, 1 / height, texels across, texels down (all tiles)
uniform vec2 uRepeat;
uniform vec2 uGradA, uGradB, uGradW;  // pinhole: d(a / s), d(b / s), d(1 / s) per pixel along x, y
uniform float uGain;
uniform int uLevels;
uniform int uMasked;
uniform sampler2D uTex;
uniform sampler2D uMask;
#if !LENS
in vec3 vABZ;
#endif
out vec4 colour;

float InTile(float a, float n) {
    if (n == 1.0) return a;
    float x = a * n;
    return x >= n ? 1.0 : x - floor(x);
}

void main() {
#if LENS
    float xd = (gl_FragCoord.x - uIntr.z) / uIntr.x, yd = (gl_FragCoord.y - uIntr.w) / uIntr.y;
    float x = xd, y = yd;
    float xdx = 1.0 / uIntr.x, ydx = 0.0, xdy = 0.0, ydy = 1.0 / uIntr.y;
    float k1 = uLens.x, k2 = uLens.y;
    float rd = sqrt(xd * xd + yd * yd);
    if (rd >= 1e-12) {
        float r = rd;
        for (int i = 0; i < 20; ++i) {
            float r2 = r * r;
            float f = r * (1.0 + k1 * r2 + k2 * r2 * r2) - rd, df = 1.0 + 3.0 * k1 * r2 + 5.0 * k2 * r2 * r2;
            if (!(df > 1e-6)) break;
            float step = f / df;
            r -= step;
            if (abs(step) < 1e-7 * max(r, 1e-3)) break;
        }
        if (!(r > 0.0)) r = rd;
        x = xd * r / rd;
        y = yd * r / rd;
    }
    {
        float r2 = x * x + y * y, f = 1.0 + k1 * r2 + k2 * r2 * r2, g = k1 + 2.0 * k2 * r2;
        float a = f + 2.0 * x * x * g, b = 2.0 * x * y * g, d = f + 2.0 * y * y * g;
        float det = a * d - b * b;
        if (abs(det) > 1e-12) {
            xdx = d / det / uIntr.x;
            ydx = -b / det / uIntr.x;
            xdy = -b / det / uIntr.y;
            ydy = a / det / uIntr.y;
        }
    }
    vec3 ray = vec3(x, -y, 1.0), stepX = vec3(xdx, -ydx, 0.0), stepY = vec3(xdy, -ydy, 0.0);
    float dn = dot(uN, ray), dr = dot(uR, ray), du = dot(uU, ray);
    if (abs(dn) < 1e-12) discard;
    float inv = 1.0 / dn, s = uKOrOu.x * inv;
    float pa = (uKOrOu.y + s * dr) * uPlane.x + 0.5, pb = 0.5 - (uKOrOu.z + s * du) * uPlane.y;
#else
    float pa = vABZ.x, pb = vABZ.y, s = vABZ.z;
#endif
    if (!(s > 0.01)) discard;
    if (!(pa >= 0.0 && pa <= 1.0 && pb >= 0.0 && pb <= 1.0)) discard;
    vec2 t = vec2(InTile(pa, uRepeat.x), InTile(pb, uRepeat.y));
    if (uMasked == 1) {
        ivec2 size = textureSize(uMask, 0);
        vec2 f = t * vec2(size);
        ivec2 at = ivec2(f.x > 0.0 ? min(int(min(f.x, 1e9)), size.x - 1) : 0, f.y > 0.0 ? min(int(min(f.y, 1e9)), size.y - 1) : 0);
        if (texelFetch(uMask, at, 0).r == 0.0) discard;
    }
#if LENS
    float ndx = dot(uN, stepX), rdx = dot(uR, stepX), udx = dot(uU, stepX);
    float ndy = dot(uN, stepY), rdy = dot(uR, stepY), udy = dot(uU, stepY);
    float k = uKOrOu.x * inv * inv;
    float dax = k * (rdx * dn - dr * ndx) * uPlane.x * uPlane.z, dbx = k * (udx * dn - du * ndx) * uPlane.y * uPlane.w;
    float day = k * (rdy * dn - dr * ndy) * uPlane.x * uPlane.z, dby = k * (udy * dn - du * ndy) * uPlane.y * uPlane.w;
    float footprint = max(max(abs(dax), abs(dbx)), max(abs(day), abs(dby)));
#else
    // a / s, b / s and 1 / s are affine in the pixel: a's change per pixel is
    // s (d(a / s) - a d(1 / s)), and b's likewise.
    vec2 da = s * (uGradA - pa * uGradW) * uPlane.z, db = s * (uGradB - pb * uGradW) * uPlane.w;
    float footprint = max(max(abs(da.x), abs(db.x)), max(abs(da.y), abs(db.y)));
#endif
    float level = 0.0;
    if (footprint > 1.41421356) level = min(floor(log2(footprint * 0.70710678)) + 1.0, float(uLevels));
#if LENS || FRAG_DEPTH
    gl_FragDepth = 0.01 / s;
#endif
    colour = vec4(uGain * textureLod(uTex, t, level).r / 255.0);
}
)";

// Textures kept between frames: every picture draws all of its planes, so a texture the
// last picture did not use is another scene's; those stay only while all kept come to at
// most a quarter of a scene's budget (a drawer going back and forth between two small
// scenes uploads nothing again).
constexpr std::size_t kKeptTexels = synthetic::kMaxSceneTexels / 4;

struct Program {
    GLuint id = 0;
    GLint corners = -1, ab = -1, gradA = -1, gradB = -1, gradW = -1, intr = -1, size = -1, lens = -1, n = -1, r = -1, u = -1, kOrOu = -1,
          plane = -1, repeat = -1, gain = -1, levels = -1, masked = -1;
};

struct KeptTexture {
    GLuint grey = 0, mask = 0;
    std::size_t texels = 0;
    std::uint64_t lastUse = 0;
};

class GlPlaneRasterizer final : public synthetic::PlaneRasterizer {
public:
    explicit GlPlaneRasterizer(const GlPlaneOptions& options) : options_(options) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error& e) {
            description_ = std::string("CPU (no drawing thread: ") + e.what() + ")";
            return;
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }
    ~GlPlaneRasterizer() override {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    bool Draw(std::vector<synthetic::Plane>& planes, float sky, const synthetic::DrawCamera& view, const vistrel::Pose& camera,
              std::uint8_t* grey) override {
        if (!context_) return false;
        // Levels are the CPU's, made here on the caller's thread, so the planes are only read
        // over there.
        for (synthetic::Plane& p : planes) p.texture.BuildLevels();
        bool drawn = false;
        const std::function<void()> job = [&] { drawn = DrawNow(planes, sky, view, camera, grey); };
        std::unique_lock lock(mutex_);
        job_ = &job;
        changed_.notify_all();
        changed_.wait(lock, [this] { return job_ == nullptr; });
        return drawn;
    }

    std::string Description() const override { return description_; }

private:
    void Run() {
        std::string error;
        auto surface = CreateOffscreenSurface(1, 1, error);
        if (surface) error = Setup();
        {
            std::lock_guard lock(mutex_);
            if (surface && error.empty()) {
                context_ = true;
                description_ = fmt::format("GL, {}", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
            } else {
                description_ = "CPU (no GL: " + error + ")";
            }
            started_ = true;
        }
        changed_.notify_all();
        if (context_) {
            std::unique_lock lock(mutex_);
            for (;;) {
                changed_.wait(lock, [this] { return quit_ || job_; });
                if (!job_) break;
                // Drawn with the hand-over's lock let go: the driver takes locks of its own.
                const std::function<void()>* job = job_;
                lock.unlock();
                (*job)();
                lock.lock();
                job_ = nullptr;
                changed_.notify_all();
            }
        }
        if (surface) {
            Teardown();
            surface.reset();
        }
        // The thread's own EGL state goes with it; the display stays for the process.
        if (epoxy_has_egl()) eglReleaseThread();
    }

    std::string Setup() {
        // Depth from the quads themselves needs 0..1 clip depth; without it the fragments
        // write their own.
        clipControl_ = !options_.fragmentDepth && (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
        std::string error;
        if (!Build(pinhole_, false, error) || !Build(lens_, true, error)) return error;
        glGenVertexArrays(1, &vao_);
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize_);
        if (clipControl_) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        return glGetError() == GL_NO_ERROR ? "" : "setting up the planes' programs failed";
    }

    bool Build(Program& p, bool lens, std::string& error) {
        const std::string head = fmt::format("#version 330 core\n#define LENS {}\n#define FRAG_DEPTH {}\n", lens ? 1 : 0,
                                             clipControl_ ? 0 : 1);
        p.id = BuildProgram(lens ? "synthetic planes, lens" : "synthetic planes", (head + kVertex).c_str(),
                            (head + kFragment).c_str(), error);
        if (!p.id) return false;
        const auto at = [&](const char* name) { return glGetUniformLocation(p.id, name); };
        p.corners = at("uCorners");
        p.ab = at("uAB");
        p.gradA = at("uGradA");
        p.gradB = at("uGradB");
        p.gradW = at("uGradW");
        p.intr = at("uIntr");
        p.size = at("uSize");
        p.lens = at("uLens");
        p.n = at("uN");
        p.r = at("uR");
        p.u = at("uU");
        p.kOrOu = at("uKOrOu");
        p.plane = at("uPlane");
        p.repeat = at("uRepeat");
        p.gain = at("uGain");
        p.levels = at("uLevels");
        p.masked = at("uMasked");
        glUseProgram(p.id);
        glUniform1i(at("uTex"), 0);
        glUniform1i(at("uMask"), 1);
        glUseProgram(0);
        return true;
    }

    void Teardown() {
        for (auto& [id, t] : kept_) Delete(t);
        kept_.clear();
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (rb_[0]) glDeleteRenderbuffers(2, rb_);
        if (vao_) glDeleteVertexArrays(1, &vao_);
        for (const Program* p : {&pinhole_, &lens_})
            if (p->id) glDeleteProgram(p->id);
    }

    static void Delete(KeptTexture& t) {
        glDeleteTextures(1, &t.grey);
        if (t.mask) glDeleteTextures(1, &t.mask);
    }

    void Target(int width, int height) {
        if (fbo_ && width == width_ && height == height_) return;
        width_ = width;
        height_ = height;
        render::AttachRenderbuffers(fbo_, rb_, GL_R8, GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT, width, height);
    }

    // The texture's levels as the CPU has them (the same texels at every level), read
    // bilinearly within a level and clamped at its edges as the CPU reads them.
    const KeptTexture& TextureFor(const synthetic::Texture& tex) {
        auto found = kept_.find(tex.id);
        if (found != kept_.end()) {
            found->second.lastUse = frame_;
            return found->second;
        }
        KeptTexture t;
        glGenTextures(1, &t.grey);
        glBindTexture(GL_TEXTURE_2D, t.grey);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(tex.levels.size()));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, tex.width, tex.height, 0, GL_RED, GL_FLOAT, tex.pixels.data());
        t.texels = static_cast<std::size_t>(tex.width) * tex.height;
        for (std::size_t i = 0; i < tex.levels.size(); ++i) {
            const auto& l = tex.levels[i];
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i + 1), GL_R32F, l.width, l.height, 0, GL_RED, GL_FLOAT,
                         l.pixels.data());
            t.texels += static_cast<std::size_t>(l.width) * l.height;
        }
        if (!tex.mask.empty()) {
            glGenTextures(1, &t.mask);
            glBindTexture(GL_TEXTURE_2D, t.mask);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, tex.width, tex.height, 0, GL_RED, GL_UNSIGNED_BYTE, tex.mask.data());
        }
        t.lastUse = frame_;
        keptTexels_ += t.texels;
        return kept_.emplace(tex.id, t).first->second;
    }

    void Forget() {
        if (keptTexels_ <= kKeptTexels) return;
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (it->second.lastUse == frame_) {
                ++it;
                continue;
            }
            keptTexels_ -= it->second.texels;
            Delete(it->second);
            it = kept_.erase(it);
        }
    }

    bool DrawNow(const std::vector<synthetic::Plane>& planes, float sky, const synthetic::DrawCamera& view,
                 const vistrel::Pose& camera, std::uint8_t* grey) {
        const int W = view.width, H = view.height;
        if (W < 1 || H < 1 || W > maxSize_ || H > maxSize_) return false;
        const std::size_t n = static_cast<std::size_t>(W) * H;
        const float clear = std::clamp(std::round(sky), 0.f, 255.f);
        if (!synthetic::Drawable(camera)) {
            std::fill(grey, grey + n, static_cast<std::uint8_t>(clear));
            return true;
        }
        ++frame_;
        Target(W, H);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, W, H);
        glClearColor(clear / 255.f, 0, 0, 1);
        glClearDepth(0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_GREATER);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const auto& in = view.intrinsics;
        const bool lens = !view.distortion.None();
        const Program& p = lens ? lens_ : pinhole_;
        glUseProgram(p.id);
        glBindVertexArray(vao_);
        glUniform4f(p.intr, float(in.fx), float(in.fy), float(in.cx), float(in.cy));
        glUniform2f(p.size, float(W), float(H));
        glUniform2f(p.lens, float(view.distortion.k1), float(view.distortion.k2));
        const glm::mat3 toCamera = glm::transpose(glm::mat3_cast(camera.rotation));
        for (const synthetic::Plane& plane : planes) {
            const synthetic::Texture& tex = plane.texture;
            const KeptTexture& kept = TextureFor(tex);
            const synthetic::PlaneView v = synthetic::ViewOf(plane, camera);
            if (!lens) {
                // A hundredth larger each way, and a centimetre: every pixel centre the
                // plane covers is inside, whatever the rounding of either side.
                const glm::vec3 across = plane.right * float(plane.width * 0.505 + 0.01);
                const glm::vec3 down = plane.up * float(plane.height * 0.505 + 0.01);
                const glm::vec3 c = plane.center - camera.position;
                const glm::vec3 corners[4] = {toCamera * (c - across - down), toCamera * (c + across - down),
                                              toCamera * (c - across + down), toCamera * (c + across + down)};
                glUniform3fv(p.corners, 4, &corners[0].x);
                const float ea = float((plane.width * 0.505 + 0.01) / plane.width);
                const float eb = float((plane.height * 0.505 + 0.01) / plane.height);
                const float ab[8] = {0.5f - ea, 0.5f + eb, 0.5f + ea, 0.5f + eb, 0.5f - ea, 0.5f - eb, 0.5f + ea, 0.5f - eb};
                glUniform2fv(p.ab, 4, ab);
                // The ray d = (x, y, 1) with x = (px - cx) / fx, y = -(py - cy) / fy meets the
                // plane at 1 / s = (n . d) / K, a / s = (Or / s + r . d) / width + 0.5 / s,
                // b / s = 0.5 / s - (Ou / s + u . d) / height: their changes per pixel.
                const double wx = v.normal.x / (in.fx * v.K), wy = -v.normal.y / (in.fy * v.K);
                const double rx = v.right.x / in.fx, ry = -v.right.y / in.fy, ux = v.up.x / in.fx, uy = -v.up.y / in.fy;
                glUniform2f(p.gradW, float(wx), float(wy));
                glUniform2f(p.gradA, float((v.Or * wx + rx) / plane.width + 0.5 * wx), float((v.Or * wy + ry) / plane.width + 0.5 * wy));
                glUniform2f(p.gradB, float(0.5 * wx - (v.Ou * wx + ux) / plane.height),
                            float(0.5 * wy - (v.Ou * wy + uy) / plane.height));
            }
            glUniform3f(p.n, v.normal.x, v.normal.y, v.normal.z);
            glUniform3f(p.r, v.right.x, v.right.y, v.right.z);
            glUniform3f(p.u, v.up.x, v.up.y, v.up.z);
            glUniform3f(p.kOrOu, float(v.K), float(v.Or), float(v.Ou));
            glUniform4f(p.plane, float(1 / plane.width), float(1 / plane.height), float(double(tex.width) * plane.repeatX),
                        float(double(tex.height) * plane.repeatY));
            glUniform2f(p.repeat, float(plane.repeatX), float(plane.repeatY));
            glUniform1f(p.gain, plane.gain);
            glUniform1i(p.levels, static_cast<GLint>(tex.levels.size()));
            glUniform1i(p.masked, kept.mask ? 1 : 0);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, kept.mask);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, kept.grey);
            if (lens)
                glDrawArrays(GL_TRIANGLES, 0, 3);
            else
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RED, GL_UNSIGNED_BYTE, grey);
        Forget();
        return glGetError() == GL_NO_ERROR;
    }

    const GlPlaneOptions options_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* job_ = nullptr;  // the caller's, while it waits
    bool started_ = false, quit_ = false;
    // Written by the drawing thread before `started_`, read-only afterwards.
    bool context_ = false;
    std::string description_;

    // The drawing thread's alone.
    Program pinhole_, lens_;
    bool clipControl_ = false;
    GLuint vao_ = 0, fbo_ = 0;
    GLuint rb_[2] = {0, 0};
    GLint maxSize_ = 0;
    int width_ = 0, height_ = 0;
    std::unordered_map<std::uint64_t, KeptTexture> kept_;
    std::size_t keptTexels_ = 0;
    std::uint64_t frame_ = 0;
};

}  // namespace

std::unique_ptr<synthetic::PlaneRasterizer> CreateGlPlaneRasterizer(const GlPlaneOptions& options) {
    return std::make_unique<GlPlaneRasterizer>(options);
}

}  // namespace render
