// BM_RenderSubmit: the CPU side of one frame (scene walk, layout, uniforms, draw calls) with
// 1,000 mesh objects (one cube, five materials) and a full map-list canvas, against the limit
// of that frame: the meshes as one instanced draw per mesh and material from an instance
// buffer filled beforehand, and the interface's vertices drawn from memory in as many
// batches. The GPU's own work is waited for outside both timings. `allocs_per_frame` counts
// the renderer's heap allocations (operator new) per frame once warm.
//
// BM_ScanLineEffect: the effect's three passes at 1280x720 against three plain full-screen
// passes with a trivial shader on the same pooled targets, each waited for to the end.
#include "render/mesh_layout.h"
#include "render/quad_batch.h"
#include "render/renderer.h"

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

// Fills all four bytes of every pixel with the same shade and makes a new texture on each call, so
// no two card pictures share one.
std::shared_ptr<engine::Sprite> Picture(std::uint8_t shade) {
    std::vector<std::uint8_t> px(64 * 64 * 4, shade);
    return engine::Sprite::FromTexture(std::make_shared<engine::Texture2D>(64, 64, std::move(px)));
}

// Sets up a headless engine with a start scene, a renderer and a main camera. A null renderer
// after construction means setup failed: the camera is null too, and callers must check before
// adding objects.
struct Bench {
    engine::Engine eng;
    std::unique_ptr<render::Renderer> renderer;
    // The objects made by AddModels, in creation order; InstancedFloor reads their materials and
    // matrices from here.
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
        // Leaves the object half built on purpose: the destructor copes with a null renderer, and
        // the benchmarks skip with a message.
        if (!renderer) return;
        renderer->Attach(eng);
        camera = GameObject::Create("Camera");
        camera->AddComponent<engine::Camera>()->isMain = true;
    }
    ~Bench() {
        // The renderer detaches while the engine is still running. After this body the members go
        // in reverse order, so the renderer is destroyed before the engine it was attached to.
        if (renderer) renderer->Detach();
        eng.Shutdown();
    }

    // Lays the cubes out on a grid 40 wide, in seven depths. Model 83 is in column 3, row 2, depth
    // step 6, which puts it at x -2.04, y -1.26, z 5.8.
    void AddModels(int n) {
        // One mesh shared by every model of this call, so that the models can be drawn as
        // instances of it.
        auto mesh = CubeMesh(0.05f);
        for (int i = 0; i < n; ++i) {
            auto* go = GameObject::Create("Model");
            go->transform()->SetPosition({(i % 40) * 0.12f - 2.4f, (i / 40) * 0.12f - 1.5f, 4 + (i % 7) * 0.3f});
            go->AddComponent<engine::MeshFilter>()->SetMesh(mesh);
            engine::MaterialData m;
            // Red takes one of five values from 0.2 to 0.8. Each object gets its own copy of the
            // material, so objects that look the same can be matched by value but not by identity.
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
            // The shades must fit a byte. With 8 entries the first runs from 40 to 180 and the
            // second from 200 down to 95; a twelfth entry would push the first past 255.
            card->firstImage = Picture(std::uint8_t(40 + i * 20));
            card->secondImage = Picture(std::uint8_t(200 - i * 15));
            // Comes last, once the labels, image views, texts and pictures of the card are all
            // set.
            card->Refresh();
        }
    }
};

// The limit of the same frame: everything the frame draws prepared beforehand, then the
// fewest calls that draw it. The meshes as one instanced draw per group of objects sharing a
// mesh and a material, from an instance buffer filled once; the interface's vertices (as many
// as the renderer drew, in as many batches) from memory. The mesh program, the vertex and
// instance layouts and their attribute locations are the renderer's own (mesh_layout.h), and
// so are the interface's program and vertex layout (quad_batch.h).
struct InstancedFloor {
    // GL names stay 0 until created. glDelete calls ignore 0, so the destructor can run after a
    // constructor that returned early.
    GLuint fbo = 0, color = 0, depth = 0;
    render::MeshProgram mesh;
    render::MeshBuffers cube;
    GLuint instances = 0, uiProgram = 0, uiVao = 0, uiVbo = 0;
    GLint uUiTransform = -1;
    // A run of instances of one colour within the shared instance buffer; first counts instances,
    // not bytes.
    struct Group {
        glm::vec4 color;
        size_t first;
        GLsizei count;
    };
    std::vector<Group> groups;
    // Kept in ordinary memory and uploaded again in every Frame, batch by batch.
    std::vector<render::QuadBatch::Vertex> uiVertices;
    std::vector<GLuint> textures;
    // At least 1, whatever the renderer reported, so the division in Frame and textures[0] stay
    // valid.
    int w, h, batches;
    // Another name for textures[0], so it is not deleted separately.
    GLuint white = 0;
    // Set at the very end of the constructor; false means a program did not build and Frame must
    // not be called.
    bool ok = false;

    // Needs the renderer's GL context, models with at least one material each, and the vertex and
    // batch counts of a frame already drawn.
    InstancedFloor(int width, int height, const std::vector<GameObject*>& models, const GameObject& camera, int uiVertexCount,
                   int uiBatches)
        : w(width), h(height), batches(std::max(uiBatches, 1)) {
        std::string error;
        if (!mesh.Build(error)) return;
        uiProgram = render::QuadBatch::BuildProgram(error);
        if (!uiProgram) return;
        uUiTransform = glGetUniformLocation(uiProgram, "uTransform");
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
        // The models' instances, grouped by colour (they share the cube).
        std::vector<glm::vec4> colors;
        // Runs parallel to colors: byColor[k] holds the instances whose colour is colors[k].
        std::vector<std::vector<render::MeshInstance>> byColor;
        for (auto* m : models) {
            const auto c = m->GetComponent<engine::MeshRenderer>()->materials()[0].baseColor;
            const glm::vec4 v{c.r, c.g, c.b, c.a};
            // A colour not yet seen gives k equal to colors.size(), and a new group is opened.
            // Models 0 to 4 open five groups and model 5 lands in group 0 again. Exact float
            // comparison works because equal colours come from the same expression in AddModels.
            size_t k = std::find(colors.begin(), colors.end(), v) - colors.begin();
            if (k == colors.size()) {
                colors.push_back(v);
                byColor.emplace_back();
            }
            byColor[k].push_back(render::MakeMeshInstance(m->transform()->localToWorldMatrix()));
        }
        std::vector<render::MeshInstance> all;
        for (size_t k = 0; k < colors.size(); ++k) {
            // The group must be recorded before its instances are appended, since all.size() is
            // then its start. With 1,000 models the five groups start at 0, 200, 400, 600 and 800.
            groups.push_back({colors[k], all.size(), GLsizei(byColor[k].size())});
            all.insert(all.end(), byColor[k].begin(), byColor[k].end());
        }
        glGenBuffers(1, &instances);
        glBindBuffer(GL_ARRAY_BUFFER, instances);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(render::MeshInstance)), all.data(), GL_STATIC_DRAW);
        // The instance buffer is created first because the mesh upload takes its name. The cube
        // has the same size as the one in AddModels.
        cube = render::UploadMesh(*CubeMesh(0.05f), instances);
        const auto* lens = camera.GetComponent<engine::Camera>();
        // The field of view is converted from degrees, and the width is cast so that 640 / 360 is
        // not cut to 1 by integer division.
        const glm::mat4 proj =
            glm::perspectiveLH_NO(glm::radians(lens->fieldOfView), float(w) / h, lens->nearClipPlane, lens->farClipPlane);
        // The inverse of the camera's placement takes world space to camera space. Unit scale is
        // passed so that a scaled camera object would not stretch the picture.
        const glm::mat4 view = glm::inverse(engine::TRS(camera.transform()->position(), camera.transform()->rotation(), {1, 1, 1}));
        viewProjection = proj * view;
        glGenVertexArrays(1, &uiVao);
        glGenBuffers(1, &uiVbo);
        glBindVertexArray(uiVao);
        glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
        // Attribute pointers are recorded in the bound vertex array and refer to the buffer bound
        // at that moment, so both must be bound before this call.
        render::QuadBatch::SetVertexLayout();
        glBindVertexArray(0);
        // Interface quads over the screen's top half, in as many batches as the renderer used.
        for (int i = 0; i < uiVertexCount; ++i) {
            // Steps of 37 across and 11 down, wrapped to stay in range. At 640x360, vertex 20 lies
            // at x 740 % 640 = 100 and y 220 % 180 = 40.
            const float x = float((i * 37) % w), y = float((i * 11) % (h / 2));
            uiVertices.push_back({x, y, 0.5f, 0.5f, 1, 1, 1, 1, float(i % 3)});
        }
        // One texture per batch, so that every batch needs a texture bind of its own. At 1x1 the
        // single level is the whole mipmap chain, which makes the texture complete without any
        // filter settings.
        textures.resize(batches);
        glGenTextures(batches, textures.data());
        const std::uint8_t px[4] = {255, 255, 255, 255};
        for (GLuint t : textures) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        }
        white = textures[0];
        ok = true;
    }
    // Needs the GL context to be alive still. In BM_RenderSubmit this object is declared after the
    // Bench and is therefore destroyed before it.
    ~InstancedFloor() {
        render::FreeMesh(cube);
        mesh.Free();
        if (uiProgram) glDeleteProgram(uiProgram);
        glDeleteBuffers(1, &instances);
        glDeleteBuffers(1, &uiVbo);
        glDeleteVertexArrays(1, &uiVao);
        glDeleteTextures(GLsizei(textures.size()), textures.data());
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &depth);
        glDeleteTextures(1, &color);
    }

    glm::mat4 viewProjection{1};

    // Draws the meshes, then the interface over them. It binds its own framebuffer, programs and
    // buffers and sets depth and blend state each time, because the renderer draws between two
    // calls.
    void Frame() {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, w, h);
        glClearColor(0.07f, 0.08f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(mesh.id);
        glUniformMatrix4fv(mesh.viewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
        glUniform1i(mesh.lit, 1);
        glUniform1i(mesh.hasTexture, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, white);
        glBindVertexArray(cube.vao);
        // A vertex array does not remember the GL_ARRAY_BUFFER binding, and PointMeshInstances
        // sets attribute pointers against whatever is bound there.
        glBindBuffer(GL_ARRAY_BUFFER, instances);
        for (const Group& g : groups) {
            // Moves the instance attributes to the start of this group, instance 400 for the third
            // colour of 1,000 models, so that the draw can count from there.
            render::PointMeshInstances(g.first);
            glUniform4f(mesh.baseColor, g.color.r, g.color.g, g.color.b, g.color.a);
            render::DrawMeshInstances(cube, 0, g.count);
        }
        glBindVertexArray(0);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Bottom is h and top is 0, so y runs downwards in pixels and (0, 0) is the top left
        // corner, as the interface vertices expect.
        const glm::mat4 ortho = glm::ortho(0.f, float(w), float(h), 0.f, -1.f, 1.f);
        glUseProgram(uiProgram);
        glUniformMatrix4fv(uUiTransform, 1, GL_FALSE, glm::value_ptr(ortho));
        glBindVertexArray(uiVao);
        glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
        // Rounds up so that no vertex is left over: 1,000 vertices in 3 batches give 334, 334 and
        // 332.
        const size_t vertices = uiVertices.size(), perBatch = (vertices + batches - 1) / batches;
        for (int b = 0; b < batches; ++b) {
            // The inner min keeps the unsigned subtraction from wrapping. With 11 vertices in 7
            // batches of 2, batch 5 takes the last one and batch 6 would start at 12; its count
            // becomes 0 and the loop ends.
            const size_t first = b * perBatch, count = std::min(perBatch, vertices - std::min(first, vertices));
            if (count == 0) break;
            glBindTexture(GL_TEXTURE_2D, textures[b]);
            // Replaces the buffer's whole contents, which is why the draw below starts at vertex 0
            // for every batch.
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof(render::QuadBatch::Vertex)), uiVertices.data() + first,
                         GL_STREAM_DRAW);
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(count));
        }
        glBindVertexArray(0);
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
    // Built after the warm frames, since it copies the last frame's interface counts and the
    // models' world matrices.
    InstancedFloor limit(w, h, b.models, *b.camera, b.renderer->interfaceVerticesLastFrame(), b.renderer->interfaceBatchesLastFrame());
    if (!limit.ok) {
        state.SkipWithError("the floor's programs do not build");
        return;
    }
    // One untimed frame, so that the floor's first use of its programs and buffers stays out of
    // the figures.
    limit.Frame();
    b.renderer->Finish();
    double renderSeconds = 0, limitSeconds = 0;
    long long allocs = 0, rounds = 0;
    for (auto _ : state) {
        // The order alternates so that neither side gains from its place: even rounds run the
        // limit first, odd rounds the renderer.
        const bool limitFirst = rounds % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == limitFirst) {
                const auto t0 = Clock::now();
                limit.Frame();
                limitSeconds += Seconds(Clock::now() - t0);
            } else {
                // The allocation counter is read outside the clock on both sides of the frame.
                const long long a0 = benchsupport::allocations.load();
                const auto t0 = Clock::now();
                // RenderFrame alone, not RunFrame, so the engine's update is not part of the
                // measured time.
                b.renderer->RenderFrame();
                renderSeconds += Seconds(Clock::now() - t0);
                allocs += benchsupport::allocations.load() - a0;
            }
            b.renderer->Finish();  // the GPU's work, outside both timings
        }
        ++rounds;
    }
    // A ratio of summed times, so long rounds weigh more than in a mean of ratios. The time the
    // framework reports itself covers both frames and both waits; the counters are the figures to
    // read.
    state.counters["ratio"] = renderSeconds / limitSeconds;
    state.counters["allocs_per_frame"] = double(allocs) / double(rounds);
    state.counters["render_ms"] = renderSeconds / rounds * 1e3;
    state.counters["limit_ms"] = limitSeconds / rounds * 1e3;
    state.counters["draw_calls"] = b.renderer->drawCallsLastFrame();
}
BENCHMARK(BM_RenderSubmit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One texture read per pixel and nothing else, so a pass with it costs about what filling the
// screen costs.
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
    // A repeating pattern of values from 0 to 250, so the background is not one flat colour.
    for (size_t i = 0; i < img->pixels.size(); ++i) img->pixels[i] = std::uint8_t((i * 7) % 251);
    b.camera->AddComponent<engine::CameraBackground>()->SetImage(img);
    auto* effect = Halvane::Scenes::AddScanLineEffect(b.camera);
    for (int i = 0; i < 5; ++i) b.eng.RunFrame(1.0 / 60);  // compiles the shaders, fills the pool
    effect->SetEnabled(false);                             // the bench runs its passes itself
    auto trivial = std::make_shared<engine::Shader>(engine::Shader{"Bench/Trivial", kTrivial});
    engine::Material plain(trivial);
    // Held for the whole run, so the pool cannot hand it out again as one of the targets taken
    // inside the loop.
    engine::RenderTexture* source = engine::RenderTexturePool::GetTemporary(w, h, 0);
    effect->OnRenderImage(source, nullptr);  // the pool now also holds the bench's own source
    b.renderer->Finish();
    // Taken after the warm-up, so that targets_created counts what the timed rounds alone add.
    const size_t targets = b.renderer->renderTargetsCreated();
    double effectSeconds = 0, plainSeconds = 0;
    long long rounds = 0;
    for (auto _ : state) {
        const bool plainFirst = rounds % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const auto t0 = Clock::now();
            if ((k == 0) == plainFirst) {
                // Both temporaries are held at once and so are distinct targets. Taking and
                // releasing them is inside the timing.
                engine::RenderTexture* a = engine::RenderTexturePool::GetTemporary(w, h, 0);
                engine::RenderTexture* bb = engine::RenderTexturePool::GetTemporary(w, h, 0);
                engine::Graphics::Blit(source, a, plain);
                engine::Graphics::Blit(a, bb, plain);
                engine::Graphics::Blit(source, nullptr, plain);
                engine::RenderTexturePool::ReleaseTemporary(a);
                engine::RenderTexturePool::ReleaseTemporary(bb);
                // Unlike in BM_RenderSubmit, the wait is timed here, because the passes' cost lies
                // on the GPU.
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
    // A writable array, since mkdtemp replaces the X's in place with the name it chose.
    char folder[] = "/tmp/halvane-bench-shots-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Declared before the Bench and so destroyed after it: the folder is removed once the renderer
    // that writes into it is gone. This also covers the early returns.
    struct Remove {
        std::string dir;
        ~Remove() { std::filesystem::remove_all(dir); }
    } remove{folder};
    // The capture state is global and the framework may call this function more than once, so each
    // call starts from a reset.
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
            // Round 0 runs the plain frame and then the shot, round 1 the shot first.
            const bool shot = (k == 0) != plainFirst;
            // The request is made before the clock starts; the frame that follows takes the
            // screenshot.
            if (shot) engine::ScreenCapture::Request("hitch");
            const auto t0 = Clock::now();
            b.eng.RunFrame(1.0 / 60);
            b.renderer->Finish();
            (shot ? shotSeconds : plainSeconds) += Seconds(Clock::now() - t0);
        }
        // The GPU has already been waited for, so this times the read-back without any drawing
        // still pending.
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(b.renderer->ReadPixels());
        readSeconds += Seconds(Clock::now() - t1);
        ++rounds;
        // Keep the writer's queue from growing without bound over a long run.
        if (rounds % 8 == 0) {
            // Pausing affects the framework's clock; the sums kept here stop before this point
            // anyway. At most eight screenshots are requested between two waits.
            state.PauseTiming();
            b.renderer->FinishScreenshots();
            state.ResumeTiming();
        }
    }
    // The writer must be done before the records are looked at, as the result of a screenshot
    // still in the queue would not be known.
    b.renderer->FinishScreenshots();
    const auto& records = engine::ScreenCapture::records();
    if (records.empty() || !records.back().error.empty()) {
        state.SkipWithError("no screenshot was written");
        return;
    }
    // The same frame once more, written and compared with what was drawn.
    engine::ScreenCapture::Request("check");
    b.eng.RunFrame(1.0 / 60);
    // Read before another frame is drawn, so these are the pixels the requested file should hold.
    const auto drawn = b.renderer->ReadPixels();
    b.renderer->FinishScreenshots();
    std::ifstream in(engine::ScreenCapture::records().back().file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto decoded = engine::DecodeImage(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // The form of std::equal with both ends also fails when the lengths differ, so a file of the
    // wrong size does not pass.
    if (!decoded || !std::equal(drawn.begin(), drawn.end(), decoded.texture->pixels().begin(),
                                decoded.texture->pixels().end())) {
        state.SkipWithError("the written file does not decode to the drawn pixels");
        return;
    }
    // The extra time of a frame with a screenshot. Means of 6.0 ms with and 5.5 ms without give
    // 0.5 ms; against a read-back of 0.4 ms the ratio is 1.25.
    const double mainMs = (shotSeconds - plainSeconds) / rounds * 1e3;
    // Noise can make the plain frames the slower ones, so a negative difference is reported as 0.
    state.counters["main_ms"] = std::max(0.0, mainMs);
    state.counters["readback_ms"] = readSeconds / rounds * 1e3;
    state.counters["ratio"] = std::max(0.0, mainMs) / (readSeconds / rounds * 1e3);
}
BENCHMARK(BM_ScreenshotHitch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
