// BM_MapListFrame: the main thread's time per frame of the map list while a user scrolls it,
// a wheel notch a frame down to its end and back, at 10,000 places over the same at 10
// places. Both lists are drawn offscreen at 1280x720 in the same run, their frames
// interleaved. `growth` times the frame's own work on the main thread (the GPU's is waited
// for outside it); `frame_growth` includes that wait (the same screenful for both). Every row shows a different name and description,
// so rows coming into view are laid out and shaped for the first time.
#include "render/renderer.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "scenes/scene_building.h"
#include "ui/main_menu.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using engine::GameObject;
using Halvane::Scenes::Child;
using Halvane::Scenes::Label;
using Clock = std::chrono::steady_clock;

// The map list as the main menu builds it: a title, the content and an item template.
struct MapList {
    GameObject* canvas = nullptr;
    GameObject* content = nullptr;
    Halvane::MapSelectionView* view = nullptr;
    float direction = -1;  // a notch down (the list moves up)
    float lastOffset = -1;

    MapList(int places, const std::shared_ptr<engine::Sprite>& picture) {
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<engine::ui::Canvas>();
        auto* obj = Child(canvas, "MapSelectionView");
        view = obj->AddComponent<Halvane::MapSelectionView>();
        Label(obj, "Title", "Places");
        content = Child(obj, "Content");
        auto* item = Halvane::Scenes::BuildMapItemTemplate(obj);
        view->ContentParent = content->transform();
        view->ContentTemplate = item;
        view->defaultImage = picture;
        std::vector<Halvane::RegionData> regions(static_cast<size_t>(places));
        for (int i = 0; i < places; ++i) {
            auto& r = regions[size_t(i)];
            r.Label = "place" + std::to_string(i);
            r.Name = "Place number " + std::to_string(i + 1);
            r.Description = "An open square in the old town, number " + std::to_string(i * 7 + 3) + ", with a sign.";
            r.Enable = true;
            r.location = Halvane::ConfigTool::Location{};
            r.location->latitude = 48.0 + (i % 997) * 1e-4;
            r.location->longitude = 11.0 + (i % 991) * 1e-4;
        }
        view->ListRegions(regions, std::array<double, 2>{48.0, 11.0});
    }

    // One notch towards the end it is heading for; at an end, back the other way.
    void Scroll(render::Renderer& r) {
        auto box = r.RectOf(content);
        if (!box) return;
        auto* rows = content->GetComponent<engine::ui::RowList>();
        const float offset = rows ? rows->offset : 0;
        if (offset == lastOffset) direction = -direction;
        lastOffset = offset;
        r.Wheel(box->x + box->w / 2, box->y + box->h / 2, direction);
    }
};

void BM_MapListFrame(benchmark::State& state) {
    engine::Log::SetConsole(false);
    engine::Engine eng;
    engine::SceneManager::Register("Bench/MapList", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("Bench/MapList");
    render::RendererOptions o;
    o.headless = true;
    o.width = 1280;
    o.height = 720;
    std::string error;
    auto renderer = render::Renderer::Create(o, error);
    if (!renderer) {
        state.SkipWithError(("no offscreen rendering here: " + error).c_str());
        eng.Shutdown();
        return;
    }
    renderer->Attach(eng);
    GameObject::Create("Camera")->AddComponent<engine::Camera>()->isMain = true;
    const auto picture = Halvane::Scenes::DefaultMapPicture();
    MapList small(10, picture), large(10000, picture);
    MapList* lists[2] = {&small, &large};
    double cpu[2] = {0, 0}, whole[2] = {0, 0};
    long long frames[2] = {0, 0};
    auto frame = [&](int which, bool timed) {
        lists[which]->canvas->SetActive(true);
        lists[1 - which]->canvas->SetActive(false);
        lists[which]->Scroll(*renderer);
        const auto t0 = Clock::now();
        eng.RunFrame(1.0 / 60);
        const auto t1 = Clock::now();
        renderer->Finish();
        if (timed) {
            cpu[which] += std::chrono::duration<double>(t1 - t0).count();
            whole[which] += std::chrono::duration<double>(Clock::now() - t0).count();
            ++frames[which];
        }
    };
    for (int i = 0; i < 20; ++i) frame(i % 2, false);  // warm: uploads, glyphs, the first layouts
    for (auto _ : state) {
        frame(0, true);
        frame(1, true);
    }
    auto ms = [&](const double* s, int which) { return s[which] / double(std::max(frames[which], 1LL)) * 1e3; };
    // `growth`: the main thread's own work of a frame (the scene, the layout, the draw calls);
    // `frame_growth`: the same up to the end of the GPU's work, whose raster floor is shared.
    state.counters["places10_ms"] = ms(cpu, 0);
    state.counters["places10000_ms"] = ms(cpu, 1);
    state.counters["growth"] = ms(cpu, 1) / ms(cpu, 0);
    state.counters["frame_growth"] = ms(whole, 1) / ms(whole, 0);
    state.counters["item_objects"] = double(large.view->itemObjectCount());
    renderer->Detach();
    eng.Shutdown();
}
BENCHMARK(BM_MapListFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
