/*
 * Drives the renderer without a window. Each test builds a small scene under one canvas, steps the
 * engine so that the scene is laid out and drawn, then checks pixels of the read-back frame, the
 * rectangles RectOf reports, or what pointer calls did to the controls. The Offscreen comes first
 * in each test, before any game object. After a change that moves, shows or hides something, the
 * tests step again before they read rectangles or pixels. Presses are aimed with those rectangles
 * rather than with fixed coordinates, so they follow the layout.
 */
#include "render_test_support.h"

#include "engine/assets/texture.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "engine/log.h"
#include "support/temp_dir.h"
#include "uikit/list_item_picture_card.h"
#include "uikit/modal_window.h"
#include "uikit/rich_text.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace render::test {
namespace {

using engine::GameObject;

// Returns the new object so that a component can be added in the same expression. The parent must
// not be null, as its transform is read at once. Tests that need one control above another create
// the upper one first.
GameObject* Child(GameObject* parent, const std::string& name) {
    auto* go = GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
}

// The text gets an object of its own below the parent, and the component is returned rather than
// that object, so a caller can pass it to RectOf or change its text later. An empty text is
// allowed: the modal windows and the row list start with one and fill it afterwards.
engine::ui::Text* Label(GameObject* parent, const std::string& text, int size = 20) {
    auto* t = Child(parent, "Text")->AddComponent<engine::ui::Text>();
    t->SetText(text);
    t->fontSize = size;
    return t;
}

// The canvas is a root object without a parent; the tests hang everything they draw below it.
GameObject* MakeCanvas() {
    auto* go = GameObject::Create("Canvas");
    go->AddComponent<engine::ui::Canvas>();
    return go;
}

// Checks both that the text leaves bright pixels where RectOf places it and that it does not spill
// downwards.
TEST(RenderOffscreen, DrawsTextOfAnOverlayCanvas) {
    Offscreen off;
    ASSERT_TRUE(off.renderer) << off.error;
    auto* canvas = MakeCanvas();
    auto* text = Label(canvas, "Hello places", 32);
    off.Step(2);
    auto rect = off.renderer->RectOf(text);
    ASSERT_TRUE(rect);
    const Frame f = off.Grab();
    // The second count starts 4 px below the text and its rectangle runs past the bottom of the
    // frame, which Count clips, so it looks at the area below the text.
    EXPECT_GT(f.Count(*rect, Bright), 50);
    // Nothing bright outside the text's rectangle.
    EXPECT_EQ(f.Count({0, rect->y + rect->h + 4, 640, 480}, Bright), 0);
}

// The longer side decides the scale: 256 against a limit of 64 is a factor of 4, so 256x64 becomes
// 64x16. The colours of the two halves must survive the scaling, and the warning must give the
// texture's name and both sizes.
TEST(RenderOffscreen, ATextureOverTheGpuLimitIsDrawnScaledDownWithAWarning) {
    render::RendererOptions o;
    o.maxTextureSize = 64;  // as a small GPU would allow
    Offscreen off(640, 480, o);
    ASSERT_TRUE(off.renderer) << off.error;
    // The capture begins before the texture is made and drawn, so the warning is caught whichever
    // of these steps raises it.
    engine::ScopedCapture log;
    auto* canvas = MakeCanvas();
    auto* image = Child(canvas, "Picture")->AddComponent<engine::ui::Image>();
    // 256 x 64: orange on the left half, blue on the right.
    std::vector<std::uint8_t> px(256 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            // Four bytes a pixel, row after row: the first blue pixel, x = 128 in row 0, starts at
            // byte 512.
            std::uint8_t* p = px.data() + (size_t(y) * 256 + x) * 4;
            const bool left = x < 128;
            p[0] = left ? 250 : 20;
            p[1] = left ? 120 : 60;
            p[2] = left ? 20 : 240;
            p[3] = 255;
        }
    auto tex = std::make_shared<engine::Texture2D>(256, 64, std::move(px));
    // The warning quotes this name, so the text expected at the end depends on it.
    tex->SetName("wide");
    image->SetSprite(engine::Sprite::FromTexture(tex));
    off.Step(2);
    auto rect = off.renderer->RectOf(image);
    ASSERT_TRUE(rect);
    const Frame f = off.Grab();
    // A quarter and three quarters of the width are the middles of the two halves, well away from
    // the border where scaling may mix orange and blue.
    const auto* left = f.at(int(rect->x + rect->w * 0.25f), int(rect->y + rect->h / 2));
    const auto* right = f.at(int(rect->x + rect->w * 0.75f), int(rect->y + rect->h / 2));
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 60);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Warning,
                              "Texture 'wide' is 256x64, over this GPU's limit of 64 pixels per side; drawn at 64x16"));
}

// A card's pictures fill their square cells unless the image asks to keep its shape: then a
// wide picture sits centred in the cell with the card showing above and below it.
TEST(RenderOffscreen, ACardPictureKeepsItsShapeOnlyWhenItsImageAsksForIt) {
    Offscreen off;
    ASSERT_TRUE(off.renderer) << off.error;
    auto* canvas = MakeCanvas();
    auto* card = Child(canvas, "Card");
    card->AddComponent<uikit::ListItemPictureCard>();
    std::vector<std::uint8_t> px(64 * 32 * 4);
    // The vector starts zeroed, so setting the first and fourth byte of each pixel gives opaque
    // (250, 0, 0).
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 250, px[i + 3] = 255;  // 2:1, red
    auto sprite = engine::Sprite::FromTexture(std::make_shared<engine::Texture2D>(64, 32, std::move(px)));
    auto* stretched = Child(card, "Stretched")->AddComponent<engine::ui::Image>();
    auto* kept = Child(card, "Kept")->AddComponent<engine::ui::Image>();
    stretched->SetSprite(sprite);
    kept->SetSprite(sprite);
    kept->preserveAspect = true;
    off.Step(2);
    const Frame f = off.Grab();
    auto red = [](const std::uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; };
    for (auto* image : {stretched, kept}) {
        // RectOf gives the image's cell and not the part the picture covers: the cell is square
        // for both images, though the kept picture fills only half of it.
        auto cell = off.renderer->RectOf(image);
        ASSERT_TRUE(cell);
        EXPECT_NEAR(cell->w, cell->h, 1) << "a square cell";
        // In a cell 100 px high a centred 2:1 picture covers 25 to 75. The top band, 2 to 22, lies
        // clear above it, and the middle band, 30 to 70, lies wholly inside it. The 2 px inset at
        // the sides keeps edge pixels out of the counts.
        const render::Rect top{cell->x + 2, cell->y + 2, cell->w - 4, cell->h * 0.2f};
        const render::Rect middle{cell->x + 2, cell->y + cell->h * 0.3f, cell->w - 4, cell->h * 0.4f};
        // A predicate that holds for every pixel counts the area of the band, so equal counts mean
        // that no pixel in it is anything but red.
        EXPECT_EQ(f.Count(middle, red), f.Count(middle, [](const std::uint8_t*) { return true; }));
        if (image == kept) EXPECT_EQ(f.Count(top, red), 0) << "the card shows above the picture";
        else EXPECT_EQ(f.Count(top, red), f.Count(top, [](const std::uint8_t*) { return true; }));
    }
}

// The controls a user operates with the pointer, each through a press, drag or wheel where
// it was drawn.
TEST(RenderControls, APointerDragsSlidersFlipsTogglesAndScrollsLists) {
    Offscreen off(640, 480);
    ASSERT_TRUE(off.renderer) << off.error;
    auto* canvas = MakeCanvas();
    auto* slider = Child(canvas, "Slider")->AddComponent<engine::ui::Slider>();
    slider->minValue = 0;
    slider->maxValue = 10;
    auto* toggleObject = Child(canvas, "Toggle");
    auto* toggle = toggleObject->AddComponent<engine::ui::Toggle>();
    Label(toggleObject, "Sound");
    auto* list = Child(canvas, "List");
    std::vector<engine::ui::Button*> rows;
    for (int i = 0; i < 20; ++i) {
        auto* row = Child(list, "Row");
        rows.push_back(row->AddComponent<engine::ui::Button>());
        Label(row, "Row " + std::to_string(i + 1));
    }
    off.Step();
    // A lambda that returns a value cannot use ASSERT_TRUE, which returns nothing, so a control
    // that is not drawn is recorded as a failure and the point (0, 0) is returned in its place.
    auto centre = [&](const engine::Component* c) {
        auto r = off.renderer->RectOf(c);
        EXPECT_TRUE(r);
        return r ? std::pair{r->x + r->w / 2, r->y + r->h / 2} : std::pair{0.f, 0.f};
    };

    // Slider: press at its left end, drag to three quarters.
    auto s = off.renderer->RectOf(slider);
    ASSERT_TRUE(s);
    // Starts outside the slider's range of 0 to 10, so the check below also shows that the
    // listener ran.
    float last = -1;
    slider->onValueChanged.AddListener(&last, [&](float v) { last = v; });
    off.renderer->PointerDown(s->x + 1, s->y + s->h / 2);
    EXPECT_NEAR(slider->value(), 0, 0.1);
    // Three quarters of the way along a range of 0 to 10 is 7.5; the value must follow the pointer
    // in fractions, not in whole steps.
    off.renderer->PointerMove(s->x + s->w * 0.75f, s->y + s->h / 2);
    off.renderer->PointerUp(s->x + s->w * 0.75f, s->y + s->h / 2);
    EXPECT_NEAR(slider->value(), 7.5, 0.1);
    EXPECT_NEAR(last, 7.5, 0.1);

    // Toggle: a click flips it; a press dragged off it before release does not.
    auto [tx, ty] = centre(toggle);
    off.renderer->PointerDown(tx, ty);
    off.renderer->PointerUp(tx, ty);
    EXPECT_TRUE(toggle->isOn());
    // The toggle is on by now, so a flip by this press would turn it off. The release is 200 px
    // below the toggle.
    off.renderer->PointerDown(tx, ty);
    off.renderer->PointerUp(tx, ty + 200);
    EXPECT_TRUE(toggle->isOn());

    // The list runs past the bottom: the wheel and a drag scroll it, clicks still land.
    off.Step();
    // This rectangle also serves later as a place over the list for the wheel, even when the first
    // row itself has scrolled away.
    auto first = off.renderer->RectOf(rows[0]);
    ASSERT_TRUE(first);
    EXPECT_FALSE(off.renderer->RectOf(rows[19])) << "the last row is below the view";
    // Index 5 is the sixth row. It is far enough down to stay in view when the list moves up by
    // three notches, so its rectangle can be compared before and after.
    const auto fifth = off.renderer->RectOf(rows[5]);
    ASSERT_TRUE(fifth);
    // A negative amount scrolls towards the end, 48 px a notch: -3 moves the rows up by 144 px.
    // The rectangles are read again only after a step.
    off.renderer->Wheel(first->x + 10, first->y + 10, -3);
    off.Step();
    auto moved = off.renderer->RectOf(rows[5]);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->y, fifth->y - 3 * 48, 1) << "the wheel scrolls the list up";
    EXPECT_FALSE(off.renderer->RectOf(rows[0])) << "the first row left the view";
    // Thirty more notches arrive before a single step. The last row must be in view afterwards, so
    // the list has to stop at its end and not run past it.
    for (int i = 0; i < 10; ++i) off.renderer->Wheel(first->x + 10, first->y + 10, -3);
    off.Step();
    EXPECT_TRUE(off.renderer->RectOf(rows[19])) << "scrolled to the end";
    const auto endRect = *off.renderer->RectOf(rows[19]);
    // A drag downwards scrolls back; it is no click.
    int clicked = -1;
    // The index is captured by value, as the loop variable is gone when a click comes; -1 stands
    // for no click.
    for (int i = 0; i < 20; ++i) rows[i]->onClick.AddListener(&rows[i], [&clicked, i] { clicked = i; });
    // The pointer goes from 5 to 60 px below the row's top, so the row must follow by 55 px. Press
    // and release both belong to the drag, and no row's listener may run.
    off.renderer->PointerDown(endRect.x + 10, endRect.y + 5);
    off.renderer->PointerMove(endRect.x + 10, endRect.y + 60);
    off.renderer->PointerUp(endRect.x + 10, endRect.y + 60);
    EXPECT_EQ(clicked, -1);
    off.Step();
    auto after = off.renderer->RectOf(rows[19]);
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->y, endRect.y + 55, 2);
    // After scrolling back, row 15 must still be in view, or centre records a failure. The click
    // shows that an earlier drag does not keep later presses from counting.
    auto [rx, ry] = centre(rows[15]);
    off.renderer->PointerDown(rx, ry);
    off.renderer->PointerUp(rx, ry);
    EXPECT_EQ(clicked, 15);
}

// A list of a thousand rows of which its owner keeps objects only for the rows asked for:
// the painter asks for the rows that meet the view only when they change, draws each
// where its row lies, scrolls by the wheel and by a drag as a whole list, and a press on a
// drawn row reaches the button now standing for it.
TEST(RenderControls, ARowListAsksForTheRowsInViewAndDrawsThemWhereTheyLie) {
    Offscreen off(640, 480);
    ASSERT_TRUE(off.renderer) << off.error;
    auto* canvas = MakeCanvas();
    Label(canvas, "Places");
    auto* listObject = Child(canvas, "List");
    auto* list = listObject->AddComponent<engine::ui::RowList>();
    // The list knows only the number of rows; the objects that stand for them are made in show, as
    // many as are asked for.
    list->rowCount = 1000;
    // One reusable row object. The object at index i stands for row firstRow + i, and its text and
    // listener change whenever the rows asked for change.
    struct Row {
        engine::ui::Button* button;
        engine::ui::Text* text;
    };
    std::vector<Row> objects;
    std::vector<std::pair<int, int>> asked;
    int clicked = -1;
    // The owner's side of the list: it adds objects until there are enough, hides the surplus, and
    // gives each remaining one the text and click of its new row. With first = 12 and count = 3,
    // objects 0 to 2 become rows 12, 13 and 14.
    auto show = [&](int first, int count) {
        while (int(objects.size()) < count) {
            auto* row = Child(listObject, "Row");
            objects.push_back({row->AddComponent<engine::ui::Button>(), Label(row, "")});
        }
        for (int i = 0; i < int(objects.size()); ++i) {
            objects[size_t(i)].button->gameObject()->SetActive(i < count);
            // A hidden object keeps the text and listener of its former row; it is inactive, and
            // check passes over it too.
            if (i >= count) continue;
            const int row = first + i;
            objects[size_t(i)].text->SetText("Row " + std::to_string(row));
            // The listeners of the former row go first, so that a press reports only the row the
            // object stands for now.
            objects[size_t(i)].button->onClick.RemoveAllListeners();
            objects[size_t(i)].button->onClick.AddListener(&clicked, [&clicked, row] { clicked = row; });
        }
        // Set together with the objects' new contents: it says which row the first object stands
        // for, and a mismatch would put the rows in the wrong places.
        list->firstRow = first;
    };
    // Each request is recorded before it is served, so the test can tell how often the painter
    // asks and for which rows.
    list->onRows = [&](int first, int count) {
        asked.emplace_back(first, count);
        show(first, count);
    };
    show(0, 3);  // fewer than the view holds: the painter asks for the rest
    off.Step(3);
    ASSERT_EQ(asked.size(), 1u) << "asked once, not every frame";
    const auto view = off.renderer->RectOf(listObject);
    // The test sets neither rowStride nor viewHeight. Both must be above zero here, since the
    // lines below divide by them.
    ASSERT_TRUE(view && list->rowStride > 0 && list->viewHeight > 0);
    // Frame pixels per unit of the list: offset, rowStride and viewHeight are in the list's own
    // units, while rectangles and pointer positions are in pixels.
    const float k = view->h / list->viewHeight;
    EXPECT_EQ(asked[0].first, 0);
    // Rounded up, so that a row cut by the bottom edge is asked for too: a view of 300 with a
    // stride of 48 holds 6.25 rows and needs 7.
    EXPECT_EQ(asked[0].second, int(std::ceil(list->viewHeight / list->rowStride)));
    // Each shown row where its row lies, showing its row.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        int drawn = 0;
        for (int i = 0; i < int(objects.size()); ++i) {
            auto* b = objects[size_t(i)].button;
            if (!b->gameObject()->activeSelf()) continue;
            const int row = list->firstRow + i;
            EXPECT_EQ(objects[size_t(i)].text->text(), "Row " + std::to_string(row));
            const auto r = off.renderer->RectOf(b);
            // An active object may still have no rectangle when its row lies outside the view.
            if (!r) continue;
            ++drawn;
            // Only rows wholly inside the view have their place checked. Row 12 with a stride of
            // 50 and an offset of 580 lies 600 - 580 = 20 units below the view's top, times k in
            // pixels.
            if (r->y > view->y + 0.5f && r->y + r->h < view->y + view->h - 0.5f)
                EXPECT_NEAR(r->y, view->y + (row * list->rowStride - list->offset) * k, 1) << "row " << row;
        }
        // Without this the loop would also pass when nothing is drawn.
        EXPECT_GE(drawn, 2);
    };
    check("at the top");
    off.renderer->Wheel(view->x + 20, view->y + 20, -7);
    off.Step();
    ASSERT_EQ(asked.size(), 2u);
    // Cutting off the fraction keeps a partly hidden first row: an offset of 336 with a stride of
    // 50 gives 6.72, so row 6 is the first one asked for.
    EXPECT_EQ(asked[1].first, int(list->offset / list->rowStride));
    EXPECT_GT(list->offset, list->rowStride) << "the wheel moved the list by more than a row";
    check("after the wheel");
    // A drag upwards by two rows' height scrolls on; it is no click.
    const float before = list->offset;
    off.renderer->PointerDown(view->x + 20, view->y + view->h - 20);
    // The pointer moves in pixels, hence the factor k; the offset grows by the same two strides in
    // list units. The drag starts near the bottom to leave room for the way up.
    off.renderer->PointerMove(view->x + 20, view->y + view->h - 20 - 2 * list->rowStride * k);
    off.renderer->PointerUp(view->x + 20, view->y + view->h - 20 - 2 * list->rowStride * k);
    EXPECT_EQ(clicked, -1);
    off.Step();
    EXPECT_NEAR(list->offset, before + 2 * list->rowStride, 0.5f);
    check("after the drag");
    // Far down and back: the wheel stops at the last row.
    for (int i = 0; i < 400; ++i) {
        // A step follows each turn of the wheel, so the painter can ask for new rows all the way
        // down instead of once at the end.
        off.renderer->Wheel(view->x + 20, view->y + 20, -20);
        off.Step();
    }
    // The first row plus the number of active objects is one past the last row shown: 993 with 7
    // objects ends at row 999, the last of the thousand.
    EXPECT_EQ(list->firstRow + int(std::count_if(objects.begin(), objects.end(), [](const Row& r) {
                                       return r.button->gameObject()->activeSelf();
                                   })),
              1000);
    check("at the end");
    // A press on a drawn row reaches the row it now stands for.
    const Row* middle = &objects[1];
    const auto r = off.renderer->RectOf(middle->button);
    ASSERT_TRUE(r);
    off.renderer->PointerDown(r->x + r->w / 2, r->y + r->h / 2);
    off.renderer->PointerUp(r->x + r->w / 2, r->y + r->h / 2);
    EXPECT_EQ(clicked, list->firstRow + 1);
    EXPECT_GT(clicked, 990);
    // Reuse is the point of the list: after passing a thousand rows the owner still has no more
    // than eight objects.
    EXPECT_LE(objects.size(), 8u) << "objects only for the rows in view";
}

// The same point on the button is pressed twice, with the window open and then closed. The second
// press counts, which shows that the first missed because of the window and not because of where
// it was aimed.
TEST(RenderControls, AnOpenModalWindowShowsOverTheRestAndTakesThePointer) {
    Offscreen off(640, 480);
    ASSERT_TRUE(off.renderer) << off.error;
    auto* canvas = MakeCanvas();
    auto* under = Child(canvas, "Button")->AddComponent<engine::ui::Button>();
    Label(under->gameObject(), "Behind");
    int clicks = 0;
    under->onClick.AddListener(&clicks, [&] { ++clicks; });
    auto* modalObject = Child(canvas, "Tip");
    auto* modal = modalObject->AddComponent<uikit::ModalWindow>();
    modal->titleText = "Network";
    modal->descriptionText = "Checking the network connection...";
    // Both labels start empty, so bright pixels in their rectangles later show that the window put
    // its own texts into them.
    modal->titleLabel = Label(modalObject, "");
    modal->descriptionLabel = Label(modalObject, "");
    // Closed before the first step, so that the button's rectangle is taken from a frame without
    // the window.
    modal->Close();
    off.Step();
    auto b = off.renderer->RectOf(under);
    ASSERT_TRUE(b);
    modal->Open();
    off.Step();
    auto box = off.renderer->RectOf(modalObject);
    ASSERT_TRUE(box);
    const Frame f = off.Grab();
    EXPECT_GT(f.Count(*off.renderer->RectOf(modal->titleLabel), Bright), 20);
    EXPECT_GT(f.Count(*off.renderer->RectOf(modal->descriptionLabel), Bright), 50);
    // The middle of the 640 x 480 frame is (320, 240).
    EXPECT_NEAR(box->x + box->w / 2, 320, 1) << "centred";
    EXPECT_NEAR(box->y + box->h / 2, 240, 1);
    off.renderer->PointerDown(b->x + 5, b->y + 5);
    off.renderer->PointerUp(b->x + 5, b->y + 5);
    EXPECT_EQ(clicks, 0) << "the window keeps the press from what lies below";
    modal->Close();
    off.Step();
    off.renderer->PointerDown(b->x + 5, b->y + 5);
    off.renderer->PointerUp(b->x + 5, b->y + 5);
    EXPECT_EQ(clicks, 1);
}

// A window that holds the interface dims it and takes every press; a tip that does not
// leaves the controls around it as they are and takes only the presses on its own box.
TEST(RenderControls, OnlyAWindowThatHoldsTheInterfaceTakesThePressesBesideIt) {
    // The same scene runs twice, each time with a fresh engine and renderer, and differs only in
    // holdsInterface.
    for (const bool holds : {true, false}) {
        SCOPED_TRACE(holds ? "holds the interface" : "a tip");
        Offscreen off(640, 480);
        ASSERT_TRUE(off.renderer) << off.error;
        auto* canvas = MakeCanvas();
        std::vector<engine::ui::Button*> buttons;
        // One counter for each button, so that a press that slips through to any of them shows in
        // the comparison at the end.
        std::vector<int> clicks(6, 0);
        for (int i = 0; i < 6; ++i) {
            auto* b = Child(canvas, "Button" + std::to_string(i))->AddComponent<engine::ui::Button>();
            Label(b->gameObject(), "Row " + std::to_string(i));
            b->onClick.AddListener(&clicks, [&clicks, i] { ++clicks[size_t(i)]; });
            buttons.push_back(b);
        }
        auto* tipObject = Child(canvas, "Tip");
        auto* tip = tipObject->AddComponent<uikit::ModalWindow>();
        tip->holdsInterface = holds;
        tip->titleText = "Scan";
        tip->descriptionText = "Point the camera at the place";
        tip->titleLabel = Label(tipObject, "");
        tip->descriptionLabel = Label(tipObject, "");
        tip->Close();
        off.Step();
        const auto top = off.renderer->RectOf(buttons[0]);
        ASSERT_TRUE(top);
        // Taken with the tip closed, as the measure for whether opening it changes the pixels
        // around it.
        const Frame before = off.Grab();
        tip->Open();
        off.Step();
        const auto box = off.renderer->RectOf(tipObject);
        ASSERT_TRUE(box);
        ASSERT_GT(box->y, top->y + top->h) << "the first row lies beside the tip's box";
        const Frame after = off.Grab();
        const int px = int(top->x) + 4, py = int(top->y) + 4;
        // Compares the blue of one pixel just inside the first button in both frames: it must be
        // equal for a tip and must differ for a window that holds the interface.
        EXPECT_EQ(before.at(px, py)[2] == after.at(px, py)[2], !holds) << "dimmed only by a window that holds";

        const float bx = box->x + box->w / 2, by = box->y + box->h / 2;
        EXPECT_EQ(off.renderer->TargetAt(bx, by).modal, tipObject);
        off.renderer->PointerDown(bx, by);
        off.renderer->PointerUp(bx, by);
        off.renderer->PointerDown(top->x + 5, top->y + 5);
        off.renderer->PointerUp(top->x + 5, top->y + 5);
        // Two presses were made, one on the box and one on the first button. The one on the box
        // never counts; the one beside it reaches the button only when the window is a tip, giving
        // 1 and five zeros.
        EXPECT_EQ(clicks, (std::vector<int>{holds ? 0 : 1, 0, 0, 0, 0, 0})) << "the box holds what lies under it";
    }
}

// What a press would land on is what a press does: with a dropdown's list open, a press
// beside it only closes the list, and an option's row belongs to its dropdown.
TEST(RenderControls, WhereAPressWouldLandIsWhatAPressDoes) {
    Offscreen off(640, 480);
    ASSERT_TRUE(off.renderer) << off.error;
    auto* canvas = MakeCanvas();
    auto* button = Child(canvas, "Button")->AddComponent<engine::ui::Button>();  // above the list
    auto* dropdown = Child(canvas, "Dropdown")->AddComponent<engine::ui::Dropdown>();
    dropdown->AddOptions(std::vector<std::string>{"One", "Two"});
    int clicks = 0;
    button->onClick.AddListener(&clicks, [&] { ++clicks; });
    off.Step();
    const auto d = off.renderer->RectOf(dropdown);
    const auto b = off.renderer->RectOf(button);
    ASSERT_TRUE(d && b);
    const float bx = b->x + b->w / 2, by = b->y + b->h / 2;
    // The same point is asked about three times: with the list closed, open, and closed again.
    // Only the open list may change the answer.
    EXPECT_EQ(off.renderer->TargetAt(bx, by).control, button);
    // A press and release on the closed dropdown opens its list; the step after it draws the
    // options, whose rectangles are needed next.
    off.renderer->PointerDown(d->x + 5, d->y + 5);
    off.renderer->PointerUp(d->x + 5, d->y + 5);
    off.Step();
    ASSERT_EQ(off.renderer->openDropdown(), dropdown);
    // Options count from 0, so this is "Two".
    const auto row = off.renderer->RectOfOption(dropdown, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(off.renderer->TargetAt(row->x + row->w / 2, row->y + row->h / 2).control, dropdown);
    ASSERT_GT(row->y, b->y + b->h) << "the list drops below, away from the button";
    const auto beside = off.renderer->TargetAt(bx, by);
    // No control is named, though the button is drawn there: the target tells which list the press
    // would close instead.
    EXPECT_EQ(beside.control, nullptr);
    EXPECT_EQ(beside.closesList, dropdown);
    off.renderer->PointerDown(bx, by);
    off.renderer->PointerUp(bx, by);
    EXPECT_EQ(clicks, 0) << "the press only closed the list";
    // The list is closed by the press itself, before any further step.
    EXPECT_EQ(off.renderer->openDropdown(), nullptr);
    off.Step();
    EXPECT_EQ(off.renderer->TargetAt(bx, by).control, button);
}

TEST(RenderControls, RichTextDrawsItsTagsAsStylesAndABackdropFillsTheCanvas) {
    Offscreen off(640, 480);
    ASSERT_TRUE(off.renderer) << off.error;
    auto* canvas = MakeCanvas();
    auto* root = Child(canvas, "LoadingViewRoot");
    auto* back = Child(root, "BackGround")->AddComponent<engine::ui::Image>();
    // Half of 255 is 127.5, so the backdrop check below takes 127 as well as 128.
    back->color = engine::Color::Grey();
    auto* rich = Child(root, "Rich")->AddComponent<uikit::RichText>();
    rich->fontSize = 28;
    rich->SetText("<color=#ff2020>Red</color> and <b>bold</b> <size=40>big</size>");
    off.Step();
    const Frame f = off.Grab();
    // The backdrop from the top-left corner to the bottom-right one.
    for (auto [x, y] : {std::pair{1, 1}, {638, 478}, {320, 400}}) EXPECT_TRUE(f.at(x, y)[0] == 128 || f.at(x, y)[0] == 127) << x << "," << y;
    auto r = off.renderer->RectOf(rich);
    ASSERT_TRUE(r);
    // The tag's colour is (255, 32, 32), which passes these limits, while white text fails them on
    // green and blue.
    const int red = f.Count(*r, [](const std::uint8_t* p) { return p[0] > 200 && p[1] < 90 && p[2] < 90; });
    const int white = f.Count(*r, Bright);
    EXPECT_GT(red, 30) << "the coloured span";
    EXPECT_GT(white, 60) << "the plain, bold and big spans";
    // A line is 1.25 times its font size: 40 gives 50 px, where the text's own size of 28 would
    // give only 35.
    EXPECT_GE(r->h, 40 * 1.25f - 1) << "the big span sets the line's height";
}

// White text over a picture as bright as itself reads only on a backdrop: an image around a
// text is a dark box just around it, the text bright inside; with no text the box goes too.
TEST(RenderControls, ATextOnItsBackdropReadsOverABrightPictureAndAnEmptyOneLeavesNoBox) {
    Offscreen off(640, 480);
    ASSERT_TRUE(off.renderer) << off.error;
    auto* canvas = MakeCanvas();
    Child(canvas, "Picture")->AddComponent<engine::ui::Image>()->color = engine::Color::White();
    auto* box = Child(canvas, "StatusBackdrop");
    // Black at 0.72 over white leaves 255 * 0.28, about 71, which is well under the limit of 110
    // that counts as dark.
    box->AddComponent<engine::ui::Image>()->color = {0, 0, 0, 0.72f};
    auto* status = Label(box, "Tracking Status: Tracking\nStatus: Found", 16);
    off.Step();
    Frame f = off.Grab();
    const auto text = off.renderer->RectOf(status);
    const auto back = off.renderer->RectOf(box);
    ASSERT_TRUE(text && back);
    EXPECT_LT(back->x, text->x);
    EXPECT_LT(back->y, text->y);
    EXPECT_GT(back->y + back->h, text->y + text->h);
    EXPECT_LE(back->h, text->h + 40) << "a box around the text, not a band to the canvas bottom";
    auto dark = [](const std::uint8_t* p) { return p[0] < 110 && p[1] < 110 && p[2] < 110; };
    const int textPixels = f.Count(*text, [](const std::uint8_t*) { return true; });
    EXPECT_GT(f.Count(*text, Bright), 60) << "the text";
    // Letters cover less than half of their rectangle, so more than half of it must show the
    // backdrop.
    EXPECT_GT(f.Count(*text, dark), textPixels / 2) << "on its dark backdrop";
    EXPECT_EQ(f.Count({0, back->y + back->h + 2, 640, 40}, dark), 0) << "the picture below stays as it is";
    // A capture shows it as the screen does: opaque, the backdrop as dark as drawn (a
    // translucent capture would show lighter over a viewer's white).
    testsupport::TempDir dir;
    const std::string file = dir.str() + "/status.png";
    // SavePng returns an error text, which is empty on success.
    ASSERT_EQ(off.renderer->SavePng(file), "");
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto decoded = engine::DecodeImage(bytes);
    ASSERT_TRUE(decoded) << decoded.error;
    // Three pixels inside the box's corner, where the backdrop shows over the white picture.
    const auto corner = decoded.texture->GetPixel(int(back->x) + 3, int(back->y) + 3);
    EXPECT_EQ(corner[3], 255);
    EXPECT_NEAR(corner[0], 255 * (1 - 0.72), 3) << "black at 0.72 over white";
    // Counts over the whole picture, as a single pixel that is not opaque would let a viewer's
    // background through.
    int seeThrough = 0;
    for (int y = 0; y < decoded.texture->height(); ++y)
        for (int x = 0; x < decoded.texture->width(); ++x) seeThrough += decoded.texture->GetPixel(x, y)[3] != 255;
    EXPECT_EQ(seeThrough, 0);

    // The box still has its image and only its text is empty; that alone must take away its
    // rectangle and every dark pixel in the frame.
    status->SetText("");
    off.Step();
    f = off.Grab();
    EXPECT_FALSE(off.renderer->RectOf(box)) << "nothing to back";
    EXPECT_EQ(f.Count({0, 0, 640, 480}, dark), 0);
}

}  // namespace
}  // namespace render::test
