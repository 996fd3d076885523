// The viewer's own scenes drawn offscreen and operated through the pointer, as a user at the
// desktop preview would: the map list with its texts and pictures, the language dropdown
// turning the interface Chinese, screenshots in the report; and the viewer without any way
// to draw.
#include "main_menu/menu_fixture.h"

#include "app/glasses_view.h"
#include "ar/ar_scene_launcher.h"
#include "glasses/rgb_camera.h"
#include "render/renderer.h"
#include "render_test_support.h"

#include "app/scripted_user.h"
#include "ar/ar_runtime_settings.h"
#include "ar/ar_scene_launcher.h"
#include "engine/assets/texture.h"
#include "engine/location/location_service.h"
#include "uikit/main_button.h"
#include "uikit/modal_window.h"
#include "engine/graphics.h"
#include "engine/sprite.h"
#include "engine/ui_canvas.h"
#include "uikit/list_item_picture_card.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <sys/wait.h>

namespace mainmenu {
namespace {

using render::test::Bright;
using render::test::Frame;

class RenderedMenu : public MenuFlow {
protected:
    void Attach(int width = 1280, int height = 720) {
        render::RendererOptions o;
        o.headless = true;
        o.width = width;
        o.height = height;
        std::string error;
        renderer_ = render::Renderer::Create(o, error);
        ASSERT_TRUE(renderer_) << error;
        renderer_->Attach(*engine_);
    }
    void TearDown() override {
        if (renderer_) renderer_->Detach();
        if (engine_) StopApp();
        renderer_.reset();
    }
    Frame Grab() { return {renderer_->width(), renderer_->height(), renderer_->ReadPixels()}; }
    // Presses and releases at the centre of what was drawn for `c`.
    void Tap(const engine::Component* c) {
        auto r = renderer_->RectOf(c);
        ASSERT_TRUE(r) << "not drawn";
        renderer_->PointerDown(r->x + r->w / 2, r->y + r->h / 2);
        renderer_->PointerUp(r->x + r->w / 2, r->y + r->h / 2);
    }
    std::unique_ptr<render::Renderer> renderer_;
};

std::array<double, 3> Mean(const Frame& f, const render::Rect& r) {
    std::array<double, 3> sum{0, 0, 0};
    int n = 0;
    for (int y = int(r.y); y < int(r.y + r.h); ++y)
        for (int x = int(r.x); x < int(r.x + r.w); ++x, ++n)
            for (int c = 0; c < 3; ++c) sum[c] += f.at(x, y)[c];
    for (auto& s : sum) s /= std::max(n, 1);
    return sum;
}

std::array<double, 3> Mean(const engine::Texture2D& t) {
    std::array<double, 3> sum{0, 0, 0};
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x)
            for (int c = 0; c < 3; ++c) sum[c] += t.GetPixel(x, y)[c];
    for (auto& s : sum) s /= double(t.width()) * t.height();
    return sum;
}

TEST_F(RenderedMenu, TheMapListShowsEachEntrysTextsAndPictures) {
    const std::string base = cloud_->BaseUrl();
    ServeRegions(RegionFile({{"plaza", std::nullopt, true, base + "/files/Pictures/plaza_1.png", base + "/files/Pictures/plaza_2.jpg"},
                             {"atrium", std::nullopt, true, base + "/files/Pictures/atrium.jpg", ""}}));
    StartToMenu();
    Attach();
    clock_->Step();
    Tap(Menu()->Main->phoneMainBtn);  // the real way in: a press on the drawn button
    ASSERT_TRUE(StepUntil([&] {
        if (!PicturesSettled()) return false;
        for (const auto& e : Menu()->MapSelection->entries())
            if (e.item->GetComponentInChildren<uikit::ListItemPictureCard>()->firstImage == Menu()->MapSelection->defaultImage)
                return false;
        return true;
    })) << "the list and its pictures did not come";
    clock_->Step();
    const Frame f = Grab();
    const auto& entries = Menu()->MapSelection->entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.label);
        auto* card = e.item->GetComponentInChildren<uikit::ListItemPictureCard>();
        auto item = renderer_->RectOf(e.item);
        auto title = renderer_->RectOf(card->titleLabel);
        auto description = renderer_->RectOf(card->descriptionLabel);
        auto picture = renderer_->RectOf(card->firstImageView);
        ASSERT_TRUE(item && title && description && picture);
        for (const auto* inner : {&*title, &*description, &*picture}) {
            EXPECT_GE(inner->x, item->x);
            EXPECT_LE(inner->x + inner->w, item->x + item->w + 0.5f);
            EXPECT_GE(inner->y, item->y);
            EXPECT_LE(inner->y + inner->h, item->y + item->h + 0.5f);
        }
        EXPECT_GT(f.Count(*title, Bright), 30) << "title text drawn";
        EXPECT_GT(f.Count(*description, Bright), 100) << "description text drawn";
        // The picture's colours, not the default grey: its mean matches the texture's. It
        // keeps its shape (the sample photos are 3:2): centred in its square cell, the card
        // showing in the bands above and below, as beside the cell.
        const auto& texture = *card->firstImage->texture();
        const float aspect = float(texture.width()) / float(texture.height());
        ASSERT_GT(aspect, 1.2f);
        const float band = (picture->h - picture->w / aspect) / 2;
        const render::Rect shownPart{picture->x, picture->y + band + 1, picture->w, picture->h - 2 * band - 2};
        const auto shown = Mean(f, shownPart);
        const auto source = Mean(texture);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[c], source[c], 16) << "channel " << c;
        const std::uint8_t* beside = f.at(int(picture->x) - 2, int(picture->y + band / 2));
        auto onCard = [beside](const std::uint8_t* p) {
            return std::abs(p[0] - beside[0]) <= 3 && std::abs(p[1] - beside[1]) <= 3 && std::abs(p[2] - beside[2]) <= 3;
        };
        for (const render::Rect strip : {render::Rect{picture->x + 1, picture->y + 1, picture->w - 2, band - 2},
                                         render::Rect{picture->x + 1, picture->y + picture->h - band + 1, picture->w - 2, band - 2}})
            EXPECT_EQ(f.Count(strip, onCard), f.Count(strip, [](const std::uint8_t*) { return true; })) << "the card, not the picture";
    }
}

// Glasses mode in the window: the list floats before the wearer, drawn once in each eye of
// the window's two halves, with text large enough to read; a press takes a card only where
// the card is seen, once; and back from a place the list is there again, in both eyes.
TEST_F(RenderedMenu, InGlassesModeTheListShowsInBothEyesAndAgainAfterAPlace) {
    const std::string base = cloud_->BaseUrl();
    ServeRegions(RegionFile({{"plaza", std::nullopt, true, base + "/files/Pictures/plaza_1.png", ""},
                             {"atrium", std::nullopt, true, base + "/files/Pictures/atrium.jpg", ""}}));
    StartToMenu();
    Attach();
    Halvane::App::GlassesView glasses;
    engine_->SetRenderer([&] {
        glasses.Apply(*renderer_);
        renderer_->RenderFrame();
    });
    clock_->Step();
    Tap(Menu()->Main->nrealMainBtn);
    ASSERT_TRUE(Halvane::XRUICanvasRoot::Use3DCanvas());
    ASSERT_TRUE(StepUntil([&] { return PicturesSettled() && glasses::Frame::SessionRunning(); }))
        << "the list did not come on the glasses";
    StepFrames(2);

    // Each card's title once in each half, at the same height, the left eye seeing the panel
    // right of where the right eye does; `seen` gets each card's copy in the right eye.
    const int half = renderer_->width() / 2;
    auto bothEyes = [&](std::vector<render::Rect>& seen) {
        const Frame f = Grab();
        seen.clear();
        for (const auto& e : Menu()->MapSelection->entries()) {
            SCOPED_TRACE(e.label);
            auto* card = e.item->GetComponentInChildren<uikit::ListItemPictureCard>();
            const auto titles = renderer_->RectsOf(card->titleLabel->gameObject());
            const auto items = renderer_->RectsOf(e.item);
            ASSERT_EQ(titles.size(), 2u) << "one copy for each eye, none for the cameras no one sees";
            ASSERT_EQ(items.size(), 2u);
            const render::Rect& l = titles[0];
            const render::Rect& r = titles[1];
            EXPECT_LE(l.x + l.w, half + 0.5f);
            EXPECT_GE(r.x, half - 0.5f);
            EXPECT_NEAR(l.y, r.y, 1);
            EXPECT_GT(l.x - 0, r.x - half) << "the eyes see the panel from either side";
            for (const auto& t : titles) {
                EXPECT_GE(t.h, 11) << "a line of text readable on the glasses";
                EXPECT_GT(f.Count(t, Bright), 40) << "the title's text drawn";
            }
            seen.push_back(items[1]);
        }
    };
    std::vector<render::Rect> cards;
    bothEyes(cards);
    ASSERT_EQ(cards.size(), 2u);

    std::vector<std::string> picked;
    Menu()->MapSelection->SelectResult.AddListener(&picked, [&](std::string label) { picked.push_back(std::move(label)); });
    auto press = [&](float x, float y) {
        renderer_->PointerDown(x, y);
        renderer_->PointerUp(x, y);
        clock_->Step();
    };
    // The background beside a card, in either eye and between them, takes nothing.
    const render::Rect& c = cards[1];
    for (float x : {c.x - 12, c.x + c.w + 12, c.x - half - 12, float(half)}) press(x, c.y + c.h / 2);
    EXPECT_TRUE(picked.empty()) << "a press beside the cards picked " << (picked.empty() ? "" : picked[0]);
    ASSERT_TRUE(CurrentIs<Halvane::ProcedureMainSceneMaps>());
    // The card where the right eye sees it: that place, once.
    const std::string second = Menu()->MapSelection->entries()[1].label;
    press(c.x + c.w / 2, c.y + c.h / 2);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], second);

    ASSERT_TRUE(StepUntil([&] { return CurrentIs<Halvane::ProcedureARSceneLuncher>() != nullptr; }));
    StepFrames(5);
    auto* launcher = engine::FindObjectOfType<Halvane::ARAnnotationSceneLauncher>();
    ASSERT_NE(launcher, nullptr);
    launcher->LoadMainMenuScene();
    ASSERT_TRUE(StepUntil([&] { return PicturesSettled(); })) << "the list did not come back";
    StepFrames(2);
    EXPECT_FALSE(Menu()->SceneMainCamera->activeSelf()) << "the main scene's own camera stands before the eyes";
    bothEyes(cards);
}

// The ink of a text as a mask over its rectangle, to compare glyph shapes.
std::vector<bool> Ink(const Frame& f, const render::Rect& r, int w, int h) {
    std::vector<bool> mask(size_t(w) * h, false);
    for (int y = 0; y < h && y < int(r.h); ++y)
        for (int x = 0; x < w && x < int(r.w); ++x) mask[size_t(y) * w + x] = Bright(f.at(int(r.x) + x, int(r.y) + y));
    return mask;
}

TEST_F(RenderedMenu, PickingChineseInTheDropdownDrawsChineseGlyphs) {
    StartToMenu();
    Attach();
    clock_->Step();
    auto* dropdown = engine::FindObjectOfType<Halvane::LanguageDropdown>();
    ASSERT_TRUE(dropdown && dropdown->dropDown);
    // Each pick through the open list: English first (the list may start on Chinese, and a
    // pick of the shown entry changes nothing), then Chinese.
    auto pick = [&](KestFramework::LanguageType language) {
        Tap(dropdown->dropDown);
        clock_->Step();
        ASSERT_EQ(renderer_->openDropdown(), dropdown->dropDown) << "the list opened";
        int index = -1;
        for (size_t i = 0; i < dropdown->options.size(); ++i)
            if (dropdown->options[i].language == language) index = int(i);
        ASSERT_GE(index, 0);
        // The open list's rows lie under the dropdown, one row per option.
        auto box = renderer_->RectOf(dropdown->dropDown);
        ASSERT_TRUE(box);
        const float rowH = 40;
        const Frame open = Grab();
        EXPECT_GT(open.Count({box->x, box->y + box->h, box->w, rowH * dropdown->options.size()}, Bright), 50)
            << "the options are drawn";
        const float rowY = box->y + box->h + rowH * index + rowH / 2;
        renderer_->PointerDown(box->x + 40, rowY);
        renderer_->PointerUp(box->x + 40, rowY);
        EXPECT_EQ(KestFramework::MultiLanguage::Language(), language);
        clock_->StepFrames(2);
        EXPECT_EQ(renderer_->openDropdown(), nullptr);
    };
    pick(KestFramework::LanguageType::English);
    pick(KestFramework::LanguageType::Chinese);

    auto* website = Menu()->Main->WebsiteButton->gameObject()->GetComponentInChildren<engine::ui::Text>();
    ASSERT_EQ(website->text(), "官网");
    // The same text in characters no font has: the missing-glyph boxes.
    auto* box2 = engine::GameObject::Create("Boxes");
    box2->AddComponent<engine::ui::Canvas>();
    auto* boxes = engine::GameObject::Create("Text");
    boxes->transform()->SetParent(box2->transform(), false);
    auto* missing = boxes->AddComponent<engine::ui::Text>();
    missing->SetText("\xCD\xB8\xCD\xB8");  // U+0378 twice: unassigned
    missing->fontSize = website->fontSize;
    missing->color = website->color;
    clock_->Step();
    const Frame f = Grab();
    auto shown = renderer_->RectOf(website);
    auto tofu = renderer_->RectOf(missing);
    ASSERT_TRUE(shown && tofu);
    const int w = int(std::min(shown->w, tofu->w)), h = int(std::min(shown->h, tofu->h));
    const auto a = Ink(f, *shown, w, h);
    const auto b = Ink(f, *tofu, w, h);
    const int inkA = int(std::count(a.begin(), a.end(), true)), inkB = int(std::count(b.begin(), b.end(), true));
    EXPECT_GT(inkA, 20) << "the Chinese text draws";
    EXPECT_GT(inkB, 5) << "the reference boxes draw";
    int differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    EXPECT_GT(differ, std::max(inkA, inkB) / 2) << "the glyphs are not the missing-glyph box";
}

TEST_F(RenderedMenu, ScreenshotsOfTheMapListAndOfScriptStepsAreListedInTheReport) {
    Script("press phone\nwait maplist 1200\nwait pictures 1200\nwait 20\nscreenshot after_list\nquit\n");
    options_.screenshotDir = work_ / "shots";
    RunReport r = RunApp();
    ASSERT_EQ(r.screenshots.size(), 2u) << Joined(r.errors);
    std::map<std::string, RunReport::Screenshot> byName;
    for (const auto& s : r.screenshots) byName[s.name] = s;
    ASSERT_TRUE(byName.count("maplist") && byName.count("after_list"));
    EXPECT_LT(byName["maplist"].frame, byName["after_list"].frame);
    for (const auto& [name, s] : byName) {
        SCOPED_TRACE(name);
        EXPECT_EQ(s.error, "");
        ASSERT_TRUE(std::filesystem::exists(s.file)) << s.file;
        std::ifstream in(s.file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto decoded = engine::DecodeImage(bytes);
        ASSERT_TRUE(decoded) << decoded.error;
        EXPECT_EQ(decoded.texture->width(), 1280);
        EXPECT_EQ(decoded.texture->height(), 720);
        // The list's entries: bright text over the upper part of the picture.
        int bright = 0;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 1280; ++x) {
                const auto p = decoded.texture->GetPixel(x, y);
                bright += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        EXPECT_GT(bright, 300);
    }
    // The report file lists them too.
    options_.reportPath = work_ / "report.json";
    Script("press phone\nwait maplist 1200\nscreenshot ../../escape\nquit\n");
    r = RunApp();
    std::ifstream in(options_.reportPath);
    const auto j = nlohmann::json::parse(in);
    ASSERT_TRUE(j.contains("screenshots"));
    bool found = false;
    for (const auto& s : j["screenshots"]) {
        EXPECT_TRUE(s.contains("name") && s.contains("frame") && s.contains("file"));
        if (s["name"] == "../../escape") {
            found = true;
            // A name from a script never leaves the screenshot folder.
            EXPECT_EQ(std::filesystem::path(s["file"].get<std::string>()).parent_path(),
                      std::filesystem::absolute(options_.screenshotDir));
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(RenderedMenu, TheARViewIsCapturedWithTheCameraPictureOnceItsContentIsPlaced) {
    Script("press phone\nwait maplist 1200\npick label plaza\nwait localized\nwait content\nwait 5\nquit\n");
    const std::string pack = HALVANE_SOURCE_DIR "/assets/SamplePlaces";
    options_.location = "48.8584,2.2945";
    options_.recordings = {"plaza=" + pack + "/Places/plaza/walks/far.hvrec"};
    options_.screenshotDir = work_ / "shots";
    options_.maxFrames = 6000;
    RunReport r = RunApp();
    const RunReport::Screenshot* content = nullptr;
    for (const auto& s : r.screenshots)
        if (s.name == "content") content = &s;
    ASSERT_NE(content, nullptr) << Joined(r.errors);
    EXPECT_EQ(content->error, "");
    std::ifstream in(content->file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto decoded = engine::DecodeImage(bytes);
    ASSERT_TRUE(decoded) << decoded.error;
    // The lower part of the view is the replayed walk's picture: many grey levels, none of
    // them the empty view's clear colour.
    const auto& t = *decoded.texture;
    std::vector<int> histogram(256, 0);
    int clear = 0;
    for (int y = t.height() * 3 / 4; y < t.height(); ++y)
        for (int x = 0; x < t.width(); x += 3) {
            const auto p = t.GetPixel(x, y);
            ++histogram[p[1]];
            clear += p[0] == 18 && p[1] == 20 && p[2] == 26;
        }
    EXPECT_GT(std::count_if(histogram.begin(), histogram.end(), [](int n) { return n > 0; }), 20);
    EXPECT_EQ(clear, 0);
}

// Places farther with each one, listed in the file farthest first: nearest first on the list,
// place0 at the top.
std::vector<Place> PlacesFarthestFirst(int n) {
    std::vector<Place> places;
    for (int i = n - 1; i >= 0; --i) places.push_back({"place" + std::to_string(i), std::make_pair(48.0 + (i + 1) * 1e-4, 11.0)});
    return places;
}

// A list of 10,000 places scrolled with the wheel, a fast spin of 20 notches a frame: it moves
// the same distance in every frame until it stops at its end, every frame draws the rows
// then in view (the right places, where their rows are), and only about a screenful of item
// objects is ever made.
TEST_F(RenderedMenu, TenThousandPlacesScrollByTheWheelToTheirEndDrawingEveryFrame) {
    constexpr int kPlaces = 10000;
    ServeRegions(RegionFile(PlacesFarthestFirst(kPlaces)));
    engine::LocationService::SetFixedPosition(engine::FixedPosition{48.0, 11.0});
    StartToMenu();
    Attach(640, 360);
    clock_->Step();
    Tap(Menu()->Main->phoneMainBtn);
    ASSERT_TRUE(StepUntil([&] { return MapListShown(); })) << "the list did not come";
    clock_->Step();
    auto* view = Menu()->MapSelection;
    const auto& entries = view->entries();
    ASSERT_EQ(entries.size(), size_t(kPlaces));
    for (int i = 0; i < kPlaces; ++i) ASSERT_EQ(entries[size_t(i)].label, "place" + std::to_string(i)) << "nearest first";
    engine::GameObject* content = view->ContentParent->gameObject();
    auto* rows = content->GetComponent<engine::ui::RowList>();
    ASSERT_NE(rows, nullptr);
    const auto list = renderer_->RectOf(content);
    ASSERT_TRUE(list && rows->viewHeight > 0 && rows->rowStride > 0);
    const float k = list->h / rows->viewHeight;  // pixels per canvas unit
    const float stride = rows->rowStride;
    ASSERT_NEAR(rows->offset, 0, 1e-3);

    // What the frame drew: which rows, each in its place and showing its own place.
    float rowHeight = 0;  // a row's card without the gap below it, from a row drawn whole
    auto checkFrame = [&](int frame) {
        std::vector<int> drawn;
        for (int i = 0; i < kPlaces; ++i) {
            const auto& e = entries[size_t(i)];
            if (!e.item) continue;
            const auto r = renderer_->RectOf(e.item);
            if (!r) continue;
            drawn.push_back(i);
            auto* card = e.item->GetComponentInChildren<uikit::ListItemPictureCard>();
            ASSERT_NE(card, nullptr);
            ASSERT_EQ(card->titleLabel->text(), "Place " + e.label) << "frame " << frame;
            // A row drawn whole is where its row lies in the scrolled list.
            const float top = list->y + (float(i) * stride - rows->offset) * k;
            if (r->y > list->y + 0.5f && r->y + r->h < list->y + list->h - 0.5f) {
                ASSERT_NEAR(r->y, top, 1.0f) << "frame " << frame << ", row " << i;
                rowHeight = r->h / k;
            }
        }
        ASSERT_FALSE(drawn.empty()) << "frame " << frame << " drew no row";
        ASSERT_GT(rowHeight, 0);
        for (size_t j = 1; j < drawn.size(); ++j) ASSERT_EQ(drawn[j], drawn[j - 1] + 1) << "frame " << frame;
        // Exactly the rows that meet the view.
        int first = -1, last = -1;
        for (int i = 0; i < kPlaces; ++i)
            if (float(i) * stride < rows->offset + rows->viewHeight - 0.5f / k && float(i) * stride + rowHeight > rows->offset + 0.5f / k) {
                if (first < 0) first = i;
                last = i;
            }
        ASSERT_EQ(drawn.front(), first) << "frame " << frame << " at " << rows->offset;
        ASSERT_EQ(drawn.back(), last) << "frame " << frame << " at " << rows->offset;
    };
    checkFrame(0);
    if (HasFatalFailure()) return;

    const float spin = 20;
    const float before = rows->offset;
    renderer_->Wheel(list->x + list->w / 2, list->y + list->h / 2, -spin);
    clock_->Step();
    const float step = rows->offset - before;  // what one spin scrolls
    ASSERT_GT(step, 0);
    checkFrame(1);
    if (HasFatalFailure()) return;
    const float end = float(kPlaces) * stride - (stride - rowHeight) - rows->viewHeight;
    const int expectedFrames = int(std::ceil(end / step - 1e-3));
    int frames = 1;
    float last = rows->offset;
    while (frames < expectedFrames + 50) {
        renderer_->Wheel(list->x + list->w / 2, list->y + list->h / 2, -spin);
        clock_->Step();
        checkFrame(frames + 1);
        if (HasFatalFailure()) return;
        const float moved = rows->offset - last;
        last = rows->offset;
        if (moved == 0) break;
        ++frames;
        if (rows->offset < end - 0.5f) ASSERT_NEAR(moved, step, 0.05f) << "frame " << frames;
    }
    EXPECT_EQ(frames, expectedFrames) << "frames of wheel input to the end";
    EXPECT_NEAR(rows->offset, end, 0.5f);
    EXPECT_TRUE(entries.back().item && renderer_->RectOf(entries.back().item)) << "the last place is shown at the end";
    EXPECT_LE(view->itemObjectCount(), 12u) << "item objects are reused, not made per place";
    EXPECT_LE(view->shownRowCount(), int(std::ceil(rows->viewHeight / stride)) + 1);
}

// One picture shared by a thousand places is fetched once; rows that scroll into view long
// after it came show it at once, on both cells where the place names it twice, beside the
// default picture where it names it once.
TEST_F(RenderedMenu, APictureSharedByManyPlacesIsFetchedOnceAndShownOnEveryRow) {
    const std::string file = "/files/Pictures/atrium.jpg";
    const std::string picture = cloud_->BaseUrl() + file;
    auto places = PlacesFarthestFirst(1000);
    for (size_t i = 0; i < places.size(); ++i) {
        places[i].image = picture;
        if (i % 2) places[i].image2 = picture;
    }
    ServeRegions(RegionFile(places));
    engine::LocationService::SetFixedPosition(engine::FixedPosition{48.0, 11.0});
    StartToMenu();
    Attach(640, 360);
    clock_->Step();
    Tap(Menu()->Main->phoneMainBtn);
    ASSERT_TRUE(StepUntil([&] { return PicturesSettled(); })) << "the list and its picture did not come";
    auto* view = Menu()->MapSelection;
    ASSERT_EQ(view->pictureStatus().at(picture), "download");
    engine::GameObject* content = view->ContentParent->gameObject();
    int checkedRows = 0;
    std::shared_ptr<engine::Sprite> shown;
    for (int frame = 0; frame < 120; ++frame) {
        const auto list = renderer_->RectOf(content);
        ASSERT_TRUE(list);
        renderer_->Wheel(list->x + list->w / 2, list->y + list->h / 2, -20);
        clock_->Step();
        for (const auto& e : view->entries()) {
            if (!e.item || !renderer_->RectOf(e.item)) continue;
            auto* card = e.item->GetComponentInChildren<uikit::ListItemPictureCard>();
            ASSERT_NE(card->firstImage, view->defaultImage) << e.label << " in frame " << frame;
            if (!shown) shown = card->firstImage;
            EXPECT_EQ(card->firstImage, shown) << "one picture for every place";
            EXPECT_EQ(card->firstImageView->sprite(), shown) << "and on the card's view";
            EXPECT_EQ(card->secondImage, e.image2.empty() ? view->defaultImage : shown) << e.label;
            ++checkedRows;
        }
    }
    EXPECT_GT(view->firstShownRow(), 300) << "the rows scrolled far from the first";
    EXPECT_GT(checkedRows, 300);
    int fetches = 0;
    for (const auto& r : cloud_->RequestLog()) fetches += r.path == file;
    EXPECT_EQ(fetches, 1);
}

// A scripted pick of a place far down a list of 10,000: the scripted user spins the wheel
// over the list towards it, and once it is drawn presses it as a pointer would.
TEST_F(RenderedMenu, AScriptedPickReachesAPlaceFarDownALongList) {
    ServeRegions(RegionFile(PlacesFarthestFirst(10000)));
    options_.location = "48.0,11.0";
    Script("press phone\nwait maplist 1200\npick label place9990\nquit\n");
    RunReport r = RunApp();
    EXPECT_EQ(r.scriptError, "");
    EXPECT_EQ(r.selectedMap, std::optional<std::string>("place9990")) << Joined(r.errors);
    ASSERT_EQ(r.mapList.size(), 10000u) << "the report lists every place";
    EXPECT_EQ(r.mapList.front().label, "place0");
    EXPECT_EQ(r.mapList[9990].label, "place9990");
}

// The way out of an AR scene whose place is never found: the localization service answers
// every frame with 503, the scan tip stays open over the view, and a press on the drawn
// Back button still leaves the scene for the map list.
TEST_F(RenderedMenu, WhileTheServiceFailsAndTheScanTipShowsBackLeavesTheARScene) {
    refcloud::Fault down;
    down.status = 503;
    cloud_->SetFault("/vasta/v1/localize", down);
    const std::string pack = HALVANE_SOURCE_DIR "/assets/SamplePlaces";
    // What --recording and --location set for a run of the app.
    auto& ar = Halvane::ARRuntimeSettings::Current();
    struct Forget {
        ~Forget() { Halvane::ARRuntimeSettings::Current() = {}; }
    } forget;
    ar = {};
    ar.recordings["plaza"] = pack + "/Places/plaza/walks/far.hvrec";
    engine::LocationService::SetFixedPosition(engine::FixedPosition{48.8584, 2.2945});
    StartToMenu();
    Attach();
    clock_->Step();
    Tap(Menu()->Main->phoneMainBtn);
    ASSERT_TRUE(StepUntil([&] { return MapListShown(); })) << "the list did not come";
    clock_->Step();
    const Halvane::MapSelectionView::Entry* plaza = nullptr;
    for (const auto& e : Menu()->MapSelection->entries())
        if (e.label == "plaza") plaza = &e;
    ASSERT_NE(plaza, nullptr);
    Tap(plaza->button);

    // In the AR scene: the tip shows, and the service has refused a few frames.
    auto backButton = [] {
        uikit::MainButton* back = nullptr;
        for (auto* b : engine::FindObjectsOfType<uikit::MainButton>())
            if (b->gameObject()->name() == "BackButton") back = b;
        return back;
    };
    auto refused = [&] {
        int n = 0;
        for (const auto& e : cloud_->RequestLog()) n += e.path == "/vasta/v1/localize" && e.status == 503;
        return n;
    };
    ASSERT_TRUE(StepUntil([&] {
        auto* launcher = engine::FindObjectOfType<Halvane::ARAnnotationSceneLauncher>();
        return launcher && launcher->scanTip && launcher->scanTip->isOpen() && refused() >= 3 && backButton() &&
               backButton()->IsInteractable();
    })) << "the AR scene did not start with its tip, or the service was not asked (" << refused() << " refusals)";
    clock_->Step();
    auto* launcher = engine::FindObjectOfType<Halvane::ARAnnotationSceneLauncher>();
    auto* tip = launcher->scanTip;
    EXPECT_TRUE(tip->isOpen()) << "nothing was found, so the tip still asks the user to scan";
    auto tipBox = renderer_->RectOf(tip->gameObject());
    auto back = renderer_->RectOf(backButton());
    ASSERT_TRUE(tipBox && back) << "both drawn";
    // The tip's own box holds a press on it; the Back button lies outside it and takes one.
    EXPECT_EQ(renderer_->TargetAt(tipBox->x + tipBox->w / 2, tipBox->y + tipBox->h / 2).modal, tip->gameObject());
    EXPECT_EQ(renderer_->TargetAt(back->x + back->w / 2, back->y + back->h / 2).control, backButton());

    int backEvents = 0;
    launcher->OnBackButtonClick.AddListener(&backEvents, [&] { ++backEvents; });
    Tap(backButton());
    EXPECT_EQ(backEvents, 1);
    ASSERT_TRUE(StepUntil([&] { return MapListShown() && !engine::FindObjectOfType<Halvane::ARAnnotationSceneLauncher>(true); }))
        << "the press on Back did not lead back to the map list";
}

// A user who presses Back from the first frame it is drawn: no press is taken while nobody
// listens to it yet (it would be lost), and one of them leads back to the list.
TEST_F(RenderedMenu, BackTakesNoPressBeforeTheSceneListensToIt) {
    auto& ar = Halvane::ARRuntimeSettings::Current();
    struct Forget {
        ~Forget() { Halvane::ARRuntimeSettings::Current() = {}; }
    } forget;
    ar = {};
    ar.recordings["plaza"] = HALVANE_SOURCE_DIR "/assets/SamplePlaces/Places/plaza/walks/far.hvrec";
    engine::LocationService::SetFixedPosition(engine::FixedPosition{48.8584, 2.2945});
    StartToMenu();
    Attach();
    clock_->Step();
    Tap(Menu()->Main->phoneMainBtn);
    ASSERT_TRUE(StepUntil([&] { return MapListShown(); }));
    clock_->Step();
    for (const auto& e : Menu()->MapSelection->entries())
        if (e.label == "plaza") Tap(e.button);
    int lost = 0, presses = 0;
    bool left = false, clicked = false;
    engine::Ref<uikit::MainButton> watched;
    ASSERT_TRUE(StepUntil([&] {
        auto* launcher = engine::FindObjectOfType<Halvane::ARAnnotationSceneLauncher>();
        if (!launcher || left) return left && MapListShown();
        for (auto* b : engine::FindObjectsOfType<uikit::MainButton>()) {
            if (b->gameObject()->name() != "BackButton") continue;
            if (watched.get() != b) {
                watched = b;
                b->onClick.AddListener(&lost, [&] { clicked = true; });
            }
            auto r = renderer_->RectOf(b);
            if (!r) continue;
            const bool listened = launcher->OnBackButtonClick.ListenerCount() > 0;
            clicked = false;
            ++presses;
            renderer_->PointerDown(r->x + r->w / 2, r->y + r->h / 2);
            renderer_->PointerUp(r->x + r->w / 2, r->y + r->h / 2);
            if (clicked && !listened) ++lost;
            if (clicked && listened) left = true;
            break;
        }
        return false;
    })) << "never back in the list";
    EXPECT_GT(presses, 0);
    EXPECT_EQ(lost, 0) << "presses went to a back button nobody listened to";
}

// A scripted press lands where a pointer's would: not through a modal window over the
// button (the step fails naming the window), and on the button once the window is closed.
TEST_F(RenderedMenu, AScriptedPressCannotReachAButtonUnderAModalWindow) {
    StartToMenu();
    Attach();
    auto* tip = Menu()->NetChackingTip;
    ASSERT_NE(tip, nullptr);
    tip->Open();
    clock_->Step();
    auto user = [&] {
        auto* go = engine::GameObject::Create("ScriptedUser");
        auto* u = go->AddComponent<Halvane::App::ScriptedUser>();
        std::string error;
        u->steps = *Halvane::App::ParseScript("press phone\n", error);
        u->screen = renderer_.get();
        u->showWaitFrames = 30;
        return engine::Ref<Halvane::App::ScriptedUser>(u);
    };
    auto first = user();
    ASSERT_TRUE(StepUntil([&] { return first->finished(); }));
    EXPECT_EQ(first->error(), "script line 1 'press phone': the phone entry button is covered by the modal window "
                              "'NetChackingTip' (waited 30 frames)");
    clock_->StepFrames(3);
    EXPECT_TRUE(CurrentIs<Halvane::ProcedureMainSceneMenu>()) << "the press did not go through the window";

    tip->Close();
    clock_->Step();
    auto second = user();
    ASSERT_TRUE(StepUntil([&] { return second->finished(); }));
    EXPECT_EQ(second->error(), "");
    EXPECT_TRUE(StepUntil([&] { return MapListShown(); })) << "the press on the uncovered button opened the list";
}

// Runs the viewer binary with `env` prepended; returns its exit code and output.
int RunViewer(const std::string& env, const std::string& args, std::string& output) {
    const std::string cmd = env + " " HALVANE_BINARY " --streaming-assets " HALVANE_SOURCE_DIR "/assets/StreamingAssets " +
                            args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf;
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) output.append(buf.data(), n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ViewerWithoutPictures, NoDisplayAndNoEglRunsHeadlessButRefusesScreenshotsAndScripts) {
    testsupport::TempDir dir;
    // No EGL vendor library can be found: EGL has no display to offer.
    const std::string noEgl = "env -u DISPLAY -u WAYLAND_DISPLAY __EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json";
    const std::string common = " --persistent-data " + dir.str() + " --max-frames 5";
    std::string out;
    EXPECT_EQ(RunViewer(noEgl, common, out), 0) << out;
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
    EXPECT_NE(out.find("exit: max-frames"), std::string::npos) << out;

    out.clear();
    EXPECT_EQ(RunViewer(noEgl, common + " --screenshot-dir " + dir.str() + "/shots", out), 2) << out;
    EXPECT_NE(out.find("cannot take screenshots: no display and no offscreen rendering"), std::string::npos) << out;

    // A scripted user presses what is drawn: without any way to draw, the run is refused.
    std::ofstream(dir.path() / "user.script") << "wait 2\nquit\n";
    const std::string script = " --script " + (dir.path() / "user.script").string();
    out.clear();
    EXPECT_EQ(RunViewer(noEgl, common + script, out), 2) << out;
    EXPECT_NE(out.find("the scripted user presses the interface where it is drawn, and nothing can be drawn: no display "
                       "and no offscreen rendering"),
              std::string::npos)
        << out;

    // With EGL there, the same headless runs take the screenshots and draw for the script.
    out.clear();
    EXPECT_EQ(RunViewer("env -u DISPLAY -u WAYLAND_DISPLAY", common + " --screenshot-dir " + dir.str() + "/shots", out), 0) << out;
    out.clear();
    EXPECT_EQ(RunViewer("env -u DISPLAY -u WAYLAND_DISPLAY", common + script, out), 0) << out;
}

}  // namespace
}  // namespace mainmenu
