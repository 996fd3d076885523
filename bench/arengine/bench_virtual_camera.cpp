// BM_VirtualCameraFrame: one frame of the virtual camera (the desktop preview of a place): the
//   plaza's synthetic scene drawn at its 480 x 360 camera from poses along a walk towards the
//   facade, through the GL drawer the viewer installs (its own thread and context; the time
//   is what the frame costs the caller, hand-over included), read back as grey bytes.
//   Baseline, in the same run, from the same poses and on the same GL driver: the same
//   picture in the plainest direct way, on the benchmark's own thread and context: each
//   plane a textured quad through a projection matrix, the GPU's own mipmaps and repeat,
//   fixed-function depth, one glReadPixels of a one-channel framebuffer. `ratio` = ours over
//   baseline; `frame_ms` is what one frame costs the main thread, `fps` its bound; `cpu_ms`
//   the same frame drawn on the CPU (the path without a context); `mean_diff` the mean grey
//   difference between our picture and the baseline's (the same picture).
#include "arengine/plane_rasterizer.h"
#include "arengine/synthetic_place.h"
#include "interleaved.h"
#include "render/gl_util.h"
#include "render/surface.h"
#include "render/synthetic/gl_plane_rasterizer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <cmath>

namespace {

namespace synthetic = vistrel::synthetic;

const char* kPlainVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
uniform mat4 uMvp;
out vec2 uv;
void main() { uv = aUv; gl_Position = uMvp * vec4(aPos, 1.0); }
)";
const char* kPlainFragment = R"(#version 330 core
in vec2 uv;
uniform float uGain;
uniform sampler2D uTex;
out vec4 colour;
void main() { colour = vec4(uGain * texture(uTex, uv).r / 255.0); }
)";

// The plainest GL drawing of the planes: built once, then Draw per frame.
class PlainGl {
public:
    bool Open(const synthetic::Scene& scene, std::string& error) {
        surface_ = render::CreateOffscreenSurface(1, 1, error);
        if (!surface_) return false;
        program_ = render::BuildProgram("plain planes", kPlainVertex, kPlainFragment, error);
        if (!program_) return false;
        mvp_ = glGetUniformLocation(program_, "uMvp");
        gain_ = glGetUniformLocation(program_, "uGain");
        W_ = scene.width;
        H_ = scene.height;
        render::AttachRenderbuffers(fbo_, rb_, GL_R8, GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, W_, H_);
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        std::vector<float> vertices;
        for (const synthetic::Plane& p : scene.planes) {
            const glm::vec3 across = p.right * float(p.width / 2), up = p.up * float(p.height / 2);
            const float rx = float(p.repeatX), ry = float(p.repeatY);
            const glm::vec3 corners[4] = {p.center - across + up, p.center + across + up, p.center - across - up,
                                          p.center + across - up};
            const float uvs[4][2] = {{0, 0}, {rx, 0}, {0, ry}, {rx, ry}};
            for (int i = 0; i < 4; ++i) vertices.insert(vertices.end(), {corners[i].x, corners[i].y, corners[i].z, uvs[i][0], uvs[i][1]});
            GLuint t = 0;
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, p.texture.width, p.texture.height, 0, GL_RED, GL_FLOAT, p.texture.pixels.data());
            glGenerateMipmap(GL_TEXTURE_2D);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            textures_.push_back(t);
            gains_.push_back(p.gain);
        }
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        const auto& in = scene.intrinsics;
        // Intrinsics as a projection: image row 0 at framebuffer row 0, depth 0.01..1000 m.
        const float n = 0.01f, f = 1000;
        projection_ = glm::mat4(0);
        projection_[0][0] = float(2 * in.fx / W_);
        projection_[2][0] = float(2 * in.cx / W_ - 1);
        projection_[1][1] = float(-2 * in.fy / H_);
        projection_[2][1] = float(2 * in.cy / H_ - 1);
        projection_[2][2] = (f + n) / (f - n);
        projection_[3][2] = -2 * f * n / (f - n);
        projection_[2][3] = 1;
        sky_ = scene.sky;
        return glGetError() == GL_NO_ERROR;
    }

    void Draw(const vistrel::Pose& pose, std::uint8_t* grey) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, W_, H_);
        glClearColor(sky_ / 255, 0, 0, 1);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program_);
        glBindVertexArray(vao_);
        const glm::mat4 toCamera = glm::inverse(glm::translate(glm::mat4(1), pose.position) * glm::mat4_cast(pose.rotation));
        const glm::mat4 mvp = projection_ * toCamera;
        glUniformMatrix4fv(mvp_, 1, GL_FALSE, &mvp[0][0]);
        for (std::size_t i = 0; i < textures_.size(); ++i) {
            glUniform1f(gain_, gains_[i]);
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
            glDrawArrays(GL_TRIANGLE_STRIP, GLint(4 * i), 4);
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W_, H_, GL_RED, GL_UNSIGNED_BYTE, grey);
    }

    ~PlainGl() {
        if (!surface_) return;
        glDeleteTextures(GLsizei(textures_.size()), textures_.data());
        glDeleteBuffers(1, &vbo_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(2, rb_);
        glDeleteProgram(program_);
    }

private:
    std::unique_ptr<render::Surface> surface_;
    GLuint program_ = 0, vao_ = 0, vbo_ = 0, fbo_ = 0;
    GLuint rb_[2] = {0, 0};
    GLint mvp_ = -1, gain_ = -1;
    std::vector<GLuint> textures_;
    std::vector<float> gains_;
    glm::mat4 projection_{1};
    int W_ = 0, H_ = 0;
    float sky_ = 0;
};

void BM_VirtualCameraFrame(benchmark::State& state) {
    auto loaded = synthetic::LoadScene(HALVANE_SOURCE_DIR "/assets/SamplePlaces/Places/plaza/scene.json");
    if (!loaded) {
        state.SkipWithError(loaded.Error().c_str());
        return;
    }
    synthetic::Scene& scene = loaded.Value();
    const int W = scene.width, H = scene.height;
    const synthetic::DrawCamera view{W, H, scene.intrinsics, {}};
    auto gl = render::CreateGlPlaneRasterizer();
    if (gl->Description().rfind("GL", 0) != 0) {
        state.SkipWithError(gl->Description().c_str());
        return;
    }
    PlainGl plain;
    if (std::string error; !plain.Open(scene, error)) {
        state.SkipWithError(("the plain GL drawing: " + error).c_str());
        return;
    }
    std::vector<std::uint8_t> ours(static_cast<std::size_t>(W) * H), base(ours.size()), cpu(ours.size());
    // Textures made and uploaded on both sides before the clock runs.
    const vistrel::Pose first = synthetic::LookAt({0, 1.6f, -10}, {0, 1.6f, 6});
    gl->Draw(scene.planes, scene.sky, view, first, ours.data());
    plain.Draw(first, base.data());
    benchsupport::Interleaved timed;
    double diff = 0, cpuSeconds = 0;
    long long cpuRounds = 0;
    for (auto _ : state) {
        const long long rounds = timed.rounds;
        // Walking from 10 m to 2 m off the facade, turning a little.
        const float z = -10 + static_cast<float>(rounds % 40) * 0.2f;
        const vistrel::Pose pose = synthetic::LookAt({std::sin(rounds * 0.1f), 1.6f, z}, {0, 1.5f, 6});
        auto runOurs = [&] {
            if (!gl->Draw(scene.planes, scene.sky, view, pose, ours.data())) state.SkipWithError("the GL drawer drew nothing");
            benchmark::DoNotOptimize(ours.data());
        };
        auto runBase = [&] {
            plain.Draw(pose, base.data());
            benchmark::DoNotOptimize(base.data());
        };
        timed.Round(runOurs, runBase);
        state.PauseTiming();
        double sum = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) sum += std::abs(int(ours[i]) - int(base[i]));
        diff += sum / double(ours.size());
        if (rounds % 8 == 0) {  // the CPU path now and then: it is many times slower
            const auto t0 = std::chrono::steady_clock::now();
            synthetic::Draw(scene.planes, scene.sky, view, pose, cpu.data());
            cpuSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++cpuRounds;
        }
        state.ResumeTiming();
    }
    state.counters["frame_ms"] = timed.OursSeconds() * 1e3;
    state.counters["baseline_ms"] = timed.BaseSeconds() * 1e3;
    state.counters["fps"] = 1 / timed.OursSeconds();
    state.counters["ratio"] = timed.Ratio();
    state.counters["cpu_ms"] = cpuRounds ? cpuSeconds / double(cpuRounds) * 1e3 : 0;
    state.counters["mean_diff"] = diff / double(timed.rounds);
}
BENCHMARK(BM_VirtualCameraFrame)->Unit(benchmark::kMillisecond);

}  // namespace
