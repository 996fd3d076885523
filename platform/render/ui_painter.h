#pragma once
// Draws the interface controls of canvases and routes pointer input to them.
//
// Controls carry no rectangles, so the painter lays a canvas out itself, in canvas units
// scaled to pixels: the children of an object stack from the top, each control taking a
// row sized by its kind (buttons, dropdowns, toggles, sliders, picture cards, images,
// texts); a list that runs past the canvas bottom scrolls (a list of rows with a RowList has
// objects only for the rows in view, which it asks its owner for); modal windows and open dropdown
// lists are drawn over the rest; a plain image first among its siblings is their backdrop;
// an image with children is a box around them (none when they show nothing).
// What was drawn where is kept until the next frame, for pointer input and for anyone
// asking where a control is. World-space panels take the pointer too: a pointer position is
// carried along its ray onto each panel drawn under it, the nearest panel's control wins,
// and screen-space canvases (drawn over every panel) come first.
#include "render/quad_batch.h"

#include "engine/math.h"
#include "engine/object.h"

#include <glm/mat4x4.hpp>

#include <memory>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine::ui {
class Canvas;
class Dropdown;
class RowList;
}  // namespace engine::ui

namespace render {

class TextSystem;
class TextureCache;

class UiPainter {
public:
    UiPainter(QuadBatch& batch, TextSystem& text, TextureCache& textures)
        : batch_(batch), text_(text), textures_(textures) {}

    // A frame's interface is drawn between these; pointer input and RectOf then see it.
    void BeginFrame();
    void EndFrame();
    // Draws one canvas over `area` (pixels, or canvas units for a world-space panel),
    // `scale` pixels per canvas unit. `interactive`: its controls take pointer input.
    void DrawCanvas(const engine::ui::Canvas& canvas, const Box& area, float scale, bool interactive);
    // Draws a world-space panel of `size` canvas units (y down), `scale` canvas units per
    // layout unit, that `toClip` maps to clip space, into `viewport` (framebuffer pixels, y
    // down); its controls take pointer input through their place on the screen.
    void DrawWorldCanvas(const engine::ui::Canvas& canvas, engine::Vector2 size, float scale, const glm::mat4& toClip,
                         const Box& viewport);

    // Pointer input in framebuffer pixels (y down). A press and release on the same
    // control clicks it; dragging moves a slider or scrolls a list; the wheel scrolls.
    void PointerDown(float x, float y);
    void PointerMove(float x, float y);
    void PointerUp(float x, float y);
    void Wheel(float x, float y, float dy);

    // Where a control (or any object's component) was drawn in the last frame, clipped to
    // what was visible (on a world-space panel: the screen box around it); nothing when it
    // was not drawn.
    std::optional<Box> RectOf(const engine::Component* c) const;
    std::optional<Box> RectOf(const engine::GameObject* go) const;
    // What a press at the framebuffer pixel (x, y) would land on, by the same hit testing
    // as PointerDown: the control that would take it, or the object of the modal window
    // that holds it there, or the open dropdown that a press beside its list only closes;
    // all null over nothing pressable.
    struct Target {
        const engine::Component* control = nullptr;
        const engine::GameObject* modal = nullptr;
        const engine::Component* closesList = nullptr;
    };
    Target TargetAt(float x, float y) const;
    // Where the row of an open dropdown's option was drawn on the screen in the last frame.
    std::optional<Box> RectOfOption(const engine::ui::Dropdown* d, int option) const;
    // Every place it was drawn in the last frame, in drawing order (a glasses view draws a
    // panel once for each eye).
    std::vector<Box> RectsOf(const engine::GameObject* go) const;
    // The dropdown whose list is open (null when none).
    const engine::ui::Dropdown* openDropdown() const { return openDropdown_.get(); }

private:
    enum class HitKind { Button, Toggle, Dropdown, Option, Slider, Scroll, Block };
    // A world-space panel as drawn in a frame.
    struct Panel {
        glm::mat4 toClip;
        Box viewport;
        float scale = 1;  // canvas units per layout unit
    };
    // Where a pointer is: framebuffer pixels, or canvas units on a panel.
    struct Point {
        float x = 0, y = 0;
    };
    struct Hit {
        HitKind kind;
        Box rect;
        engine::Component* control;
        int option;
        engine::GameObject* owner;  // scroll: the list's object
        std::weak_ptr<void> alive;  // the control's (the list's) lifetime
        int panel = -1;             // the panel it was drawn on (-1: the screen)
    };
    struct Drawn {
        const engine::GameObject* go;
        Box rect;
        int panel = -1;
    };
    struct ScrollState {
        float offset = 0, content = 0, view = 0;
        unsigned seen = 0;
    };
    struct Deferred {
        engine::GameObject* go;
        engine::ui::Dropdown* dropdown;
        Box rect;
    };

    float Layout(engine::GameObject* go, float x, float y, float w, const Box& clip, bool draw, bool centre);
    // A list of rows of which only those in view exist (see engine::ui::RowList).
    float Rows(engine::GameObject* go, engine::ui::RowList& rows, float x, float y, float w, const Box& clip, bool draw,
               bool centre);
    float Children(engine::GameObject* go, float x, float y, float w, const Box& clip, bool draw, bool centre);
    float DrawText(const std::string& s, int size, bool bold, engine::Color c, float x, float y, float w,
                   const Box& clip, bool draw, bool centre);
    float DrawRichText(const std::string& s, int size, engine::Color c, float x, float y, float w, const Box& clip,
                       bool draw);
    void DrawModal(engine::GameObject* go);
    void DrawOptions(engine::ui::Dropdown* d, const Box& below);
    void Record(const engine::GameObject* go, const Box& rect, const Box& clip);
    void AddHit(HitKind kind, const Box& rect, const Box& clip, engine::Component* control, int option,
                engine::GameObject* owner);
    void SetSliderFrom(float x);
    const Hit* HitAt(float x, float y, bool scrollOnly) const;
    // The point of the panel under the framebuffer pixel (x, y) and its depth; nothing when
    // the pixel is outside the panel's view or its ray misses the panel's plane in front.
    std::optional<Box> ScreenBox(const Drawn& d) const;
    static std::optional<Point> OnPanel(const Panel& panel, float x, float y, float* depth = nullptr);
    // The pointer in the space of what it pressed (the pressed panel's units, or pixels).
    Point Local(float x, float y) const;
    engine::Color StateColor(const engine::Component* control, bool interactable, engine::Color base) const;

    QuadBatch& batch_;
    TextSystem& text_;
    TextureCache& textures_;
    float k_ = 1;
    Box canvasArea_;
    bool interactive_ = false;
    int panel_ = -1;  // the panel being drawn
    std::vector<Hit> hits_, nextHits_;
    std::vector<Drawn> drawn_, nextDrawn_;
    std::vector<Panel> panels_, nextPanels_;
    std::vector<Deferred> deferred_;
    std::unordered_map<const engine::GameObject*, ScrollState> scroll_;
    unsigned frame_ = 0;

    // Pointer state.
    engine::Ref<engine::Component> hovered_;
    engine::Ref<engine::Component> pressed_;
    HitKind pressedKind_ = HitKind::Button;
    int pressedOption_ = -1;
    Box pressedRect_;
    std::optional<Panel> pressedPanel_;  // what the press landed on, kept while it drags
    engine::Ref<engine::GameObject> dragScroll_, scrollCandidate_;
    float pressX_ = 0, pressY_ = 0, lastX_ = 0, lastY_ = 0;
    engine::Ref<engine::ui::Dropdown> openDropdown_;
    std::string scratch_;
};

}  // namespace render
