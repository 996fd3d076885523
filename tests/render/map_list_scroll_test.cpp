// The map list of 10,000 places in a window (on a virtual X display), flung from its top to
// its end and back: every frame shows the rows at the offset the wheel moved it to, never a
// frame behind; the list reaches its end in exactly the frames the scroll needs; and a
// frame's objects stay those of a screenful, however long the list.
#include "render_test_support.h"
#include "virtual_display.h"

#include "engine/camera.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "scenes/scene_building.h"
#include "ui/main_menu.h"
#include "uikit/list_item_picture_card.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace render::test {
namespace {

using engine::GameObject;

using MapListWindow = WindowTest;

// The list as the main menu builds it, with `places` places, each named by its row.
Halvane::MapSelectionView* BuildList(int places, GameObject*& content) {
    auto* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<engine::ui::Canvas>();
    auto* obj = Halvane::Scenes::Child(canvas, "MapSelectionView");
    auto* view = obj->AddComponent<Halvane::MapSelectionView>();
    Halvane::Scenes::Label(obj, "Title", "Places");
    content = Halvane::Scenes::Child(obj, "Content");
    view->ContentParent = content->transform();
    view->ContentTemplate = Halvane::Scenes::BuildMapItemTemplate(obj);
    view->defaultImage = Halvane::Scenes::DefaultMapPicture();
    std::vector<Halvane::RegionData> regions(static_cast<size_t>(places));
    for (int i = 0; i < places; ++i) {
        regions[size_t(i)].Label = "place" + std::to_string(i);
        regions[size_t(i)].Name = "Place " + std::to_string(i);
        regions[size_t(i)].Description = "Row " + std::to_string(i) + " of the list";
        regions[size_t(i)].Enable = true;
    }
    view->ListRegions(regions, std::nullopt);
    return view;
}

TEST_F(MapListWindow, TenThousandPlacesScrollAFlingAFrameToTheEndAndBack) {
    engine::Log::SetConsole(false);
    render::RendererOptions o;
    o.vsync = false;
    Offscreen window(960, 540, o, /*window=*/true);
    ASSERT_TRUE(window.renderer) << window.error;
    engine::SceneManager::Register("Test/MapList", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("Test/MapList");
    GameObject::Create("Camera")->AddComponent<engine::Camera>()->isMain = true;
    constexpr int kPlaces = 10000;
    GameObject* content = nullptr;
    auto* view = BuildList(kPlaces, content);
    window.Step(4);  // the list settles in its first frames
    auto* rows = content->GetComponent<engine::ui::RowList>();
    ASSERT_NE(rows, nullptr);
    ASSERT_GT(rows->rowStride, 0);
    const auto box = window.renderer->RectOf(content);
    ASSERT_TRUE(box);
    // Where rows stand at the top: the first row's place, and a row's stride in pixels.
    ASSERT_NE(view->entries()[0].item, nullptr);
    ASSERT_NE(view->entries()[1].item, nullptr);
    const auto row0 = window.renderer->RectOf(view->entries()[0].item);
    const auto row1 = window.renderer->RectOf(view->entries()[1].item);
    ASSERT_TRUE(row0 && row1);
    const float pixelsPerUnit = (row1->y - row0->y) / rows->rowStride;

    // What the frame just drawn must show: the row under the top of the view at the offset
    // scrolled to, on its item object, drawn where that offset puts it.
    auto check = [&](int frame) {
        SCOPED_TRACE("frame " + std::to_string(frame) + ", offset " + std::to_string(rows->offset));
        const int first = int(rows->offset / rows->rowStride);
        ASSERT_EQ(view->firstShownRow(), first);
        const auto& entry = view->entries()[size_t(first)];
        ASSERT_NE(entry.item, nullptr);
        auto* card = entry.item->GetComponent<uikit::ListItemPictureCard>();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->titleLabel->text(), "Place " + std::to_string(first));
        const auto drawn = window.renderer->RectOf(entry.item);
        ASSERT_TRUE(drawn) << "row " << first << " was not drawn";
        // (a row partly scrolled out is recorded as far as it shows)
        const float top = row0->y + (float(first) * rows->rowStride - rows->offset) * pixelsPerUnit;
        EXPECT_NEAR(drawn->y, std::max(top, box->y), 1.0f);
    };

    // A fast fling: 40 wheel notches of 48 units in every frame. Every frame but the last of
    // each way moves the whole fling; the last stops at the end.
    constexpr float kNotches = 40, kPerFrame = kNotches * 48;
    const float end = float(kPlaces) * rows->rowStride - rows->viewHeight;
    const int framesToEnd = int(std::ceil(end / kPerFrame));
    const size_t objectsBefore = view->itemObjectCount();
    size_t mostObjects = 0;
    for (float direction : {-1.f, 1.f}) {
        std::vector<float> moves;
        for (float last = rows->offset;; last = rows->offset) {
            window.renderer->Wheel(box->x + box->w / 2, box->y + box->h / 2, direction * kNotches);
            window.Step();
            if (rows->offset == last) break;
            moves.push_back(std::fabs(rows->offset - last));
            check(int(moves.size()));
            if (HasFatalFailure() || int(moves.size()) > 2 * framesToEnd) break;
            mostObjects = std::max(mostObjects, view->itemObjectCount());
        }
        SCOPED_TRACE(direction < 0 ? "down" : "up");
        ASSERT_EQ(int(moves.size()), framesToEnd);
        for (size_t i = 0; i + 1 < moves.size(); ++i) EXPECT_FLOAT_EQ(moves[i], kPerFrame) << "frame " << i + 1;
        EXPECT_GT(moves.back(), 0);
        EXPECT_LE(moves.back(), kPerFrame);
        const auto& edge = direction < 0 ? view->entries().back() : view->entries().front();
        ASSERT_NE(edge.item, nullptr) << "the list's edge row is not shown at its end";
        const auto drawn = window.renderer->RectOf(edge.item);
        ASSERT_TRUE(drawn);
        EXPECT_GE(drawn->y, box->y - 1);
        EXPECT_LE(drawn->y + drawn->h, box->y + box->h + 1);
    }
    // The item objects of the first screenful (made before the list knew its row height) are
    // all it ever has: rows come and go on them.
    EXPECT_EQ(mostObjects, objectsBefore);
    EXPECT_LE(objectsBefore, 16u);
}

}  // namespace
}  // namespace render::test
