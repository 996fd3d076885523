// BM_RenderSubmit: the CPU side of one frame (scene walk, layout, uniforms, draw calls) with
// 1,000 mesh instances and a full map-list canvas, against a plain loop issuing the same GL
// calls from data prepared beforehand (same programs, same draw calls, same vertex counts).
// The GPU's own work is waited for outside both timings. `allocs_per_frame` counts the
// renderer's heap allocations (operator new) per frame once warm.
//
// BM_ScanLineEffect: the effect's three passes at 1280x720 against three plain full-screen
// passes with a trivial shader on the same pooled targets, each waited for to the end.
#include "render/gl_util.h"
#include "render/renderer.h"
#include "render/shaders.h"

#include "engine/assets/mesh.h"
#include "engine/assets/texture.h"
#include "engine/camera.h"
#include "engine/camera_background.h"
#include "engine/engine.h"
#include "engine/graphics.h"
#include "engine/log.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "scenes/scene_building.h"
#include "scenes/scenes.h"
#include "tests/render/cube_mesh.h"
#include "ui/scan_line_image_effect.h"
#include "uikit/list_item_picture_card.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "alloc_counter.h"

namespace {

using engine::GameObject;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using Halvane::Scenes::Child;
using render::test::CubeMesh;

std::shared_ptr<engine::Sprite> Picture(std::uint8_t shade) {
    std::vector<std::uint8_t> px(64 * 64 * 4, shade);
    return engine::Sprite::FromTexture(std::make_shared<engine::Texture2D>(64, 64, std::move(px)));
}

struct Bench {
    engine::Engine eng;
    std::unique_ptr<render::Renderer> renderer;
    std::vector<GameObject*> models;
    GameObject* camera = nullptr;

    Bench(int w, int h, std::string screenshotDir = {}) {
        engine::Log::SetConsole(false);
        engine::SceneManager::Register("Bench/Start", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Bench/Start");
        render::RendererOptions o;
        o.headless = true;
        o.width = w;
        o.height = h;
        o.screenshotDir = std::move(screenshotDir);
        std::string error;
        renderer = render::Renderer::Create(o, error);
        if (!renderer) return;
        renderer->Attach(eng);
        camera = GameObject::Create("Camera");
        camera->AddComponent<engine::Camera>()->isMain = true;
    }
    ~Bench() {
        if (renderer) renderer->Detach();
        eng.Shutdown();
    }

    void AddModels(int n) {
        auto mesh = CubeMesh(0.05f);
        for (int i = 0; i < n; ++i) {
            auto* go = GameObject::Create("Model");
            go->transform()->SetPosition({(i % 40) * 0.12f - 2.4f, (i / 40) * 0.12f - 1.5f, 4 + (i % 7) * 0.3f});
            go->AddComponent<engine::MeshFilter>()->SetMesh(mesh);
            engine::MaterialData m;
            m.baseColor = {0.2f + (i % 5) * 0.15f, 0.5f, 0.8f, 1};
            go->AddComponent<engine::MeshRenderer>()->SetMaterials({m});
            models.push_back(go);
        }
    }

    // The map list as the main menu shows it: a title and a screenful of picture cards.
    void AddMapList(int entries) {
        auto* canvas = GameObject::Create("Canvas");
        canvas->AddComponent<engine::ui::Canvas>();
        auto* view = Child(canvas, "MapSelectionView");
        Child(view, "Title")->AddComponent<engine::ui::Text>()->SetText("Places");
        auto* content = Child(view, "Content");
        for (int i = 0; i < entries; ++i) {
            auto* item = Child(content, "Item");
            item->AddComponent<engine::ui::Button>();
            auto* card = item->AddComponent<uikit::ListItemPictureCard>();
            card->titleLabel = Child(item, "Title")->AddComponent<engine::ui::Text>();
            card->descriptionLabel = Child(item, "Description")->AddComponent<engine::ui::Text>();
            card->firstImageView = Child(item, "Image1")->AddComponent<engine::ui::Image>();
            card->secondImageView = Child(item, "Image2")->AddComponent<engine::ui::Image>();
            card->firstImageView->preserveAspect = card->secondImageView->preserveAspect = true;
            card->titleText = "Place number " + std::to_string(i + 1);
            card->descriptionText = "An open square in the old town, with an arrow, a cube and a sign.";
            card->firstImage = Picture(std::uint8_t(40 + i * 20));
            card->secondImage = Picture(std::uint8_t(200 - i * 15));
            card->Refresh();
        }
    }
};

// The same GL calls the renderer's frame makes, from prepared data.
struct PlainReplay {
    GLuint fbo = 0, color = 0, depth = 0;
    GLuint meshProgram = 0, uiProgram = 0, vao = 0, vbo = 0, ebo = 0, uiVao = 0, uiVbo = 0;
    GLint uMvp, uNormal, uColor, uHasTex, uLit, uLight, uTex, uUiTransform, uUiTex;
    std::vector<glm::mat4> mvps;
    std::vector<glm::mat3> normals;
    std::vector<glm::vec4> colors;
    std::vector<float> uiVertices;
    std::vector<GLuint> textures;
    int w, h, batches;
    GLuint white = 0;

    PlainReplay(int width, int height, const std::vector<GameObject*>& models, const GameObject& camera, int uiVertexCount,
                int uiBatches)
        : w(width), h(height), batches(std::max(uiBatches, 1)) {
        std::string error;
        meshProgram = render::BuildProgram("mesh", render::shaders::kMeshVertex, render::shaders::kMeshFragment, error);
        uiProgram = render::BuildProgram("interface", render::shaders::kInterfaceVertex, render::shaders::kInterfaceFragment, error);
        uMvp = glGetUniformLocation(meshProgram, "uMvp");
        uNormal = glGetUniformLocation(meshProgram, "uNormalMatrix");
        uColor = glGetUniformLocation(meshProgram, "uBaseColor");
        uHasTex = glGetUniformLocation(meshProgram, "uHasTex");
        uLit = glGetUniformLocation(meshProgram, "uLit");
        uLight = glGetUniformLocation(meshProgram, "uLightDir");
        uTex = glGetUniformLocation(meshProgram, "uTex");
        uUiTransform = glGetUniformLocation(uiProgram, "uTransform");
        uUiTex = glGetUniformLocation(uiProgram, "uTex");
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        auto cube = CubeMesh(0.05f);
        std::vector<float> v;
        for (size_t i = 0; i < cube->positions.size(); ++i) {
            const auto& p = cube->positions[i];
            const auto& n = cube->normals[i];
            const auto& t = cube->uvs[i];
            v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y});
        }
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
        glGenBuffers(1, &ebo);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * 4), v.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(cube->subMeshes[0].indices.size() * 4), cube->subMeshes[0].indices.data(), GL_STATIC_DRAW);
        for (int a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
        glGenVertexArrays(1, &uiVao);
        glGenBuffers(1, &uiVbo);
        glBindVertexArray(uiVao);
        glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
        for (int a = 0; a < 4; ++a) glEnableVertexAttribArray(a);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(0));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(8));
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(16));
        glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(32));
        glBindVertexArray(0);
        const glm::mat4 proj = glm::perspectiveLH_NO(glm::radians(60.f), float(w) / h, 0.3f, 1000.f);
        const glm::mat4 view = glm::inverse(engine::TRS(camera.transform()->position(), camera.transform()->rotation(), {1, 1, 1}));
        for (auto* m : models) {
            const glm::mat4 model = m->transform()->localToWorldMatrix();
            mvps.push_back(proj * view * model);
            normals.push_back(glm::transpose(glm::inverse(glm::mat3(model))));
            const auto c = m->GetComponent<engine::MeshRenderer>()->materials()[0].baseColor;
            colors.push_back({c.r, c.g, c.b, c.a});
        }
        // Interface quads over the screen's top half, in as many batches as the renderer used.
        for (int i = 0; i < uiVertexCount; ++i) {
            const float x = float((i * 37) % w), y = float((i * 11) % (h / 2));
            uiVertices.insert(uiVertices.end(), {x, y, 0.5f, 0.5f, 1, 1, 1, 1, float(i % 3)});
        }
        textures.resize(batches);
        glGenTextures(batches, textures.data());
        const std::uint8_t px[4] = {255, 255, 255, 255};
        for (GLuint t : textures) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        }
        white = textures[0];
    }

    void Frame() {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, w, h);
        glClearColor(0.07f, 0.08f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(meshProgram);
        const glm::vec3 light = glm::normalize(glm::vec3(0.3f, -0.8f, 0.5f));
        glUniform3fv(uLight, 1, glm::value_ptr(light));
        glUniform1i(uTex, 0);
        glActiveTexture(GL_TEXTURE0);
        for (size_t i = 0; i < mvps.size(); ++i) {
            glUniformMatrix4fv(uMvp, 1, GL_FALSE, glm::value_ptr(mvps[i]));
            glUniformMatrix3fv(uNormal, 1, GL_FALSE, glm::value_ptr(normals[i]));
            glUniform1i(uLit, 1);
            glBindVertexArray(vao);
            glUniform4f(uColor, colors[i].r, colors[i].g, colors[i].b, colors[i].a);
            glUniform1i(uHasTex, 0);
            glBindTexture(GL_TEXTURE_2D, white);
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
        }
        glBindVertexArray(0);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        const glm::mat4 ortho = glm::ortho(0.f, float(w), float(h), 0.f, -1.f, 1.f);
        const size_t perBatch = (uiVertices.size() / 9 + batches - 1) / batches;
        for (int b = 0; b < batches; ++b) {
            const size_t first = b * perBatch, count = std::min(perBatch, uiVertices.size() / 9 - std::min(first, uiVertices.size() / 9));
            if (count == 0) break;
            glUseProgram(uiProgram);
            glUniformMatrix4fv(uUiTransform, 1, GL_FALSE, glm::value_ptr(ortho));
            glUniform1i(uUiTex, 0);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, textures[b]);
            glBindVertexArray(uiVao);
            glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * 36), uiVertices.data() + first * 9, GL_STREAM_DRAW);
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(count));
            glBindVertexArray(0);
        }
        glDisable(GL_BLEND);
    }
};

void BM_RenderSubmit(benchmark::State& state) {
    const int w = 640, h = 360;
    Bench b(w, h);
    if (!b.renderer) {
        state.SkipWithError("no offscreen rendering here");
        return;
    }
    b.AddModels(1000);
    b.AddMapList(8);
    for (int i = 0; i < 5; ++i) b.eng.RunFrame(1.0 / 60);  // warm: uploads, glyphs, layouts
    b.renderer->Finish();
    PlainReplay plain(w, h, b.models, *b.camera, b.renderer->interfaceVerticesLastFrame(), b.renderer->interfaceBatchesLastFrame());
    plain.Frame();
    b.renderer->Finish();
    double renderSeconds = 0, plainSeconds = 0;
    long long allocs = 0, rounds = 0;
    for (auto _ : state) {
        const bool plainFirst = rounds % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == plainFirst) {
                const auto t0 = Clock::now();
                plain.Frame();
                plainSeconds += Seconds(Clock::now() - t0);
            } else {
                const long long a0 = benchsupport::allocations.load();
                const auto t0 = Clock::now();
                b.renderer->RenderFrame();
                renderSeconds += Seconds(Clock::now() - t0);
                allocs += benchsupport::allocations.load() - a0;
            }
            b.renderer->Finish();  // the GPU's work, outside both timings
        }
        ++rounds;
    }
    state.counters["ratio"] = renderSeconds / plainSeconds;
    state.counters["allocs_per_frame"] = double(allocs) / double(rounds);
    state.counters["render_ms"] = renderSeconds / rounds * 1e3;
    state.counters["plain_ms"] = plainSeconds / rounds * 1e3;
    state.counters["draw_calls"] = b.renderer->drawCallsLastFrame();
}
BENCHMARK(BM_RenderSubmit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

const char* kTrivial = R"(#version 330 core
in vec2 uv;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, uv); }
)";

void BM_ScanLineEffect(benchmark::State& state) {
    const int w = 1280, h = 720;
    Bench b(w, h);
    if (!b.renderer) {
        state.SkipWithError("no offscreen rendering here");
        return;
    }
    auto img = std::make_shared<engine::CameraImage>();
    img->width = 640;
    img->height = 360;
    img->pixels.resize(size_t(640) * 360);
    for (size_t i = 0; i < img->pixels.size(); ++i) img->pixels[i] = std::uint8_t((i * 7) % 251);
    b.camera->AddComponent<engine::CameraBackground>()->SetImage(img);
    auto* effect = Halvane::Scenes::AddScanLineEffect(b.camera);
    for (int i = 0; i < 5; ++i) b.eng.RunFrame(1.0 / 60);  // compiles the shaders, fills the pool
    effect->SetEnabled(false);                             // the bench runs its passes itself
    auto trivial = std::make_shared<engine::Shader>(engine::Shader{"Bench/Trivial", kTrivial});
    engine::Material plain(trivial);
    engine::RenderTexture* source = engine::RenderTexturePool::GetTemporary(w, h, 0);
    effect->OnRenderImage(source, nullptr);  // the pool now also holds the bench's own source
    b.renderer->Finish();
    const size_t targets = b.renderer->renderTargetsCreated();
    double effectSeconds = 0, plainSeconds = 0;
    long long rounds = 0;
    for (auto _ : state) {
        const bool plainFirst = rounds % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const auto t0 = Clock::now();
            if ((k == 0) == plainFirst) {
                engine::RenderTexture* a = engine::RenderTexturePool::GetTemporary(w, h, 0);
                engine::RenderTexture* bb = engine::RenderTexturePool::GetTemporary(w, h, 0);
                engine::Graphics::Blit(source, a, plain);
                engine::Graphics::Blit(a, bb, plain);
                engine::Graphics::Blit(source, nullptr, plain);
                engine::RenderTexturePool::ReleaseTemporary(a);
                engine::RenderTexturePool::ReleaseTemporary(bb);
                b.renderer->Finish();
                plainSeconds += Seconds(Clock::now() - t0);
            } else {
                effect->OnRenderImage(source, nullptr);
                b.renderer->Finish();
                effectSeconds += Seconds(Clock::now() - t0);
            }
        }
        ++rounds;
    }
    engine::RenderTexturePool::ReleaseTemporary(source);
    state.counters["ratio"] = effectSeconds / plainSeconds;
    state.counters["effect_ms"] = effectSeconds / rounds * 1e3;
    state.counters["plain_ms"] = plainSeconds / rounds * 1e3;
    state.counters["targets_created"] = double(b.renderer->renderTargetsCreated() - targets);
}
BENCHMARK(BM_ScanLineEffect)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What a screenshot costs the main thread: a frame that takes one over the same frame without,
// interleaved, against the floor of that work, the read-back of the pixels alone. The
// encoding and the file happen on the writer's thread; the written file must decode to the
// pixels read back.
void BM_ScreenshotHitch(benchmark::State& state) {
    const int w = 1280, h = 720;
    char folder[] = "/tmp/halvane-bench-shots-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    struct Remove {
        std::string dir;
        ~Remove() { std::filesystem::remove_all(dir); }
    } remove{folder};
    engine::ScreenCapture::Reset();
    Bench b(w, h, folder);
    if (!b.renderer) {
        state.SkipWithError("no offscreen rendering here");
        return;
    }
    b.AddModels(200);
    for (int i = 0; i < 5; ++i) b.eng.RunFrame(1.0 / 60);
    double shotSeconds = 0, plainSeconds = 0, readSeconds = 0;
    long long rounds = 0;
    for (auto _ : state) {
        const bool plainFirst = rounds % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool shot = (k == 0) != plainFirst;
            if (shot) engine::ScreenCapture::Request("hitch");
            const auto t0 = Clock::now();
            b.eng.RunFrame(1.0 / 60);
            b.renderer->Finish();
            (shot ? shotSeconds : plainSeconds) += Seconds(Clock::now() - t0);
        }
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(b.renderer->ReadPixels());
        readSeconds += Seconds(Clock::now() - t1);
        ++rounds;
        // Keep the writer's queue from growing without bound over a long run.
        if (rounds % 8 == 0) {
            state.PauseTiming();
            b.renderer->FinishScreenshots();
            state.ResumeTiming();
        }
    }
    b.renderer->FinishScreenshots();
    const auto& records = engine::ScreenCapture::records();
    if (records.empty() || !records.back().error.empty()) {
        state.SkipWithError("no screenshot was written");
        return;
    }
    // The same frame once more, written and compared with what was drawn.
    engine::ScreenCapture::Request("check");
    b.eng.RunFrame(1.0 / 60);
    const auto drawn = b.renderer->ReadPixels();
    b.renderer->FinishScreenshots();
    std::ifstream in(engine::ScreenCapture::records().back().file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto decoded = engine::DecodeImage(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!decoded || !std::equal(drawn.begin(), drawn.end(), decoded.texture->pixels().begin(),
                                decoded.texture->pixels().end())) {
        state.SkipWithError("the written file does not decode to the drawn pixels");
        return;
    }
    const double mainMs = (shotSeconds - plainSeconds) / rounds * 1e3;
    state.counters["main_ms"] = std::max(0.0, mainMs);
    state.counters["readback_ms"] = readSeconds / rounds * 1e3;
    state.counters["ratio"] = std::max(0.0, mainMs) / (readSeconds / rounds * 1e3);
}
BENCHMARK(BM_ScreenshotHitch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
