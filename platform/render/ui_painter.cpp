/*
 * Lays out and draws UI canvases by walking their object trees, and turns pointer input into
 * clicks, slider moves and scrolling. Layout and Children call each other down the tree, first
 * with draw off to measure a height and then with draw on to fill the batch. The draw pass also
 * records visible boxes and hit areas in "next" lists, which EndFrame swaps in, so pointer calls
 * and rectangle queries work on the last finished frame. Modal windows and an open option list are
 * put aside during the walk and drawn last. Scroll offsets outlive the frame in scroll_, keyed by
 * object.
 */
#include "render/ui_painter.h"

#include "render/text.h"
#include "render/texture_cache.h"

#include "engine/assets/texture.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "uikit/list_item_picture_card.h"
#include "uikit/modal_window.h"
#include "uikit/rich_text.h"

#include <algorithm>
#include <charconv>
#include <typeinfo>
#include <cmath>

namespace render {
namespace {

using engine::Color;
using engine::GameObject;

// Sizes in canvas units.
constexpr float kPad = 10, kGap = 8, kButtonH = 56, kDropdownH = 48, kOptionH = 40, kToggleH = 40, kSliderH = 28,
                kCardH = 120, kImageH = 120, kBarH = 60;

constexpr Color kPanel{0.13f, 0.15f, 0.19f, 0.96f};
constexpr Color kButton{0.18f, 0.42f, 0.82f, 1};
constexpr Color kCard{0.20f, 0.23f, 0.29f, 1};
constexpr Color kField{0.25f, 0.27f, 0.32f, 1};
constexpr Color kAccent{0.35f, 0.78f, 0.95f, 1};
constexpr Color kDisabled{0.38f, 0.38f, 0.40f, 1};

// Channels stop at 1 and alpha is left as it was. With f = 1.2 a blue of 0.82 becomes 0.984, while
// white stays white.
Color Scale(Color c, float f) { return {std::min(1.f, c.r * f), std::min(1.f, c.g * f), std::min(1.f, c.b * f), c.a}; }

// Tests the object's own flag, and null counts as inactive. Children skips an inactive object
// together with its subtree, so ancestors need no test here.
bool Active(const GameObject* go) { return go && go->activeSelf(); }

// The largest box of the given width/height ratio centred inside `box` (a picture that keeps
// its shape inside its image rectangle).
Box FitInside(const Box& box, float aspect) {
    // Written as !(aspect > 0) so that a NaN ratio is turned away too. The size tests keep the
    // division below from meeting a zero height.
    if (!(aspect > 0) || box.w <= 0 || box.h <= 0) return box;
    // The box is wider than the picture, so height decides. A 200 x 100 box with ratio 1 gives a
    // 100 x 100 picture moved right by 50.
    if (box.w / box.h > aspect) return {box.x + (box.w - box.h * aspect) / 2, box.y, box.h * aspect, box.h};
    // Here width decides. A 100 x 100 box with ratio 2 gives a 100 x 50 picture moved down by 25.
    return {box.x, box.y + (box.h - box.w / aspect) / 2, box.w, box.w / aspect};
}

// What an object is drawn as: its first component of each kind, as GetComponent would find
// it, kept only when enabled. Each component type's kinds are worked out once, so the
// layout walk casts nothing per object.
struct Parts {
    engine::ui::Text* text = nullptr;
    uikit::RichText* rich = nullptr;
    engine::ui::Image* image = nullptr;
    engine::ui::Button* button = nullptr;
    uikit::ListItemPictureCard* card = nullptr;
    engine::ui::Dropdown* dropdown = nullptr;
    engine::ui::Toggle* toggle = nullptr;
    engine::ui::Slider* slider = nullptr;
    uikit::ModalWindow* modal = nullptr;
    engine::ui::RowList* rows = nullptr;
};

// One bit per kind, so that a component matching several kinds can carry them together and PartsOf
// can mask out the kinds already found.
enum : unsigned { kIsText = 1, kIsRich = 2, kIsImage = 4, kIsButton = 8, kIsCard = 16, kIsDropdown = 32, kIsToggle = 64,
                  kIsSlider = 128, kIsModal = 256, kIsRows = 512 };

// Returns the kind bits of a component's dynamic type. The casts run the first time a type is met,
// and later components of that type take the stored answer.
unsigned KindsOf(const engine::Component& c) {
    // Main thread only, as all drawing; a handful of types.
    static std::vector<std::pair<const std::type_info*, unsigned>> known;
    const std::type_info& type = typeid(c);
    // Types are compared by address. Should one type show up under two addresses, it would just be
    // worked out again and get a second entry with the same bits.
    for (const auto& [t, kinds] : known)
        if (t == &type) return kinds;
    unsigned k = 0;
    if (dynamic_cast<const engine::ui::Text*>(&c)) k |= kIsText;
    if (dynamic_cast<const uikit::RichText*>(&c)) k |= kIsRich;
    if (dynamic_cast<const engine::ui::Image*>(&c)) k |= kIsImage;
    if (dynamic_cast<const engine::ui::Button*>(&c)) k |= kIsButton;
    if (dynamic_cast<const uikit::ListItemPictureCard*>(&c)) k |= kIsCard;
    if (dynamic_cast<const engine::ui::Dropdown*>(&c)) k |= kIsDropdown;
    if (dynamic_cast<const engine::ui::Toggle*>(&c)) k |= kIsToggle;
    if (dynamic_cast<const engine::ui::Slider*>(&c)) k |= kIsSlider;
    if (dynamic_cast<const uikit::ModalWindow*>(&c)) k |= kIsModal;
    if (dynamic_cast<const engine::ui::RowList*>(&c)) k |= kIsRows;
    // A type that matches nothing is stored as well, with 0, so components unrelated to drawing
    // skip the casts from then on.
    known.emplace_back(&type, k);
    return k;
}

// Collects the object's components by kind in one pass and filters out disabled ones at the end. A
// kind that is absent or disabled is left null, which is what the callers test.
Parts PartsOf(const GameObject* go) {
    Parts p;
    unsigned seen = 0;
    for (const auto& owned : go->components()) {
        engine::Component* c = owned.get();
        // A component that is no longer alive must not claim its kind, or it would hide a live one
        // after it.
        if (!c->IsAlive()) continue;
        // Drops the kinds an earlier component already supplied, so the first of each kind wins.
        const unsigned k = KindsOf(*c) & ~seen;
        if (!k) continue;
        seen |= k;
        // The unchecked casts here rest on KindsOf having proved the type with dynamic_cast. A new
        // kind needs its bit, its cast there and its line here to agree.
        if (k & kIsText) p.text = static_cast<engine::ui::Text*>(c);
        if (k & kIsRich) p.rich = static_cast<uikit::RichText*>(c);
        if (k & kIsImage) p.image = static_cast<engine::ui::Image*>(c);
        if (k & kIsButton) p.button = static_cast<engine::ui::Button*>(c);
        if (k & kIsCard) p.card = static_cast<uikit::ListItemPictureCard*>(c);
        if (k & kIsDropdown) p.dropdown = static_cast<engine::ui::Dropdown*>(c);
        if (k & kIsToggle) p.toggle = static_cast<engine::ui::Toggle*>(c);
        if (k & kIsSlider) p.slider = static_cast<engine::ui::Slider*>(c);
        if (k & kIsModal) p.modal = static_cast<uikit::ModalWindow*>(c);
        if (k & kIsRows) p.rows = static_cast<engine::ui::RowList*>(c);
    }
    // Runs after the loop on purpose: a disabled first Text leaves text null even if an enabled
    // Text follows. Testing enabled() inside the loop would let the second one through.
    auto keep = [](auto*& c) {
        if (c && !c->enabled()) c = nullptr;
    };
    keep(p.text), keep(p.rich), keep(p.image), keep(p.button), keep(p.card), keep(p.dropdown), keep(p.toggle),
        keep(p.slider), keep(p.modal), keep(p.rows);
    return p;
}

// A plain image (no picture, no children) that comes first among its siblings is their
// backdrop: it fills the canvas's width from where they start (the canvas top for the
// canvas's first row) to its bottom, behind them.
bool IsBackdrop(const GameObject* go) {
    // Goes through PartsOf, so an object whose image is disabled does not count as a backdrop.
    // Inactive children do not stop it from being one.
    const Parts p = PartsOf(go);
    if (!p.image || p.image->sprite() || p.text || p.button) return false;
    for (engine::Transform* t : go->transform()->children())
        if (Active(t->gameObject())) return false;
    return true;
}

}  // namespace

// Empties the lists being built and leaves hits_, drawn_ and panels_ alone, so that pointer calls
// made while a frame is being drawn still see a complete one.
void UiPainter::BeginFrame() {
    nextHits_.clear();
    nextDrawn_.clear();
    nextPanels_.clear();
    ++frame_;
}

// The three lists are swapped together because hits and drawn boxes hold indexes into the panel
// list of their own frame.
void UiPainter::EndFrame() {
    hits_.swap(nextHits_);
    drawn_.swap(nextDrawn_);
    panels_.swap(nextPanels_);
    // Offsets of lists that are not drawn are kept until more than 256 have gathered, so a list
    // shown again comes back where it was. Past that, an entry last seen in frame 10 is dropped
    // from frame 13 on.
    if (scroll_.size() > 256)
        std::erase_if(scroll_, [&](const auto& e) { return e.second.seen + 2 < frame_; });
}

// Draws a canvas on a plane in the world. Layout runs in the panel's own coordinates starting at
// (0, 0), and toClip and viewport are stored so that OnPanel and ScreenBox can convert between
// these and the screen.
void UiPainter::DrawWorldCanvas(const engine::ui::Canvas& canvas, engine::Vector2 size, float scale, const glm::mat4& toClip,
                                const Box& viewport) {
    // Read before the push, so it is the index of the new entry. Record and AddHit stamp it on
    // what they add; -1, set again at the end, means the screen itself.
    panel_ = int(nextPanels_.size());
    nextPanels_.push_back({toClip, viewport, scale});
    DrawCanvas(canvas, {0, 0, size.x, size.y}, scale, true);
    panel_ = -1;
}

// Draws one canvas into area. It sets the members the whole walk reads, so it must finish before
// another canvas starts. With interactive off, boxes are still recorded but AddHit adds nothing.
void UiPainter::DrawCanvas(const engine::ui::Canvas& canvas, const Box& area, float scale, bool interactive) {
    // The scale stays set after the call: Wheel uses it, and so does PointerMove for presses that
    // are not on a panel.
    k_ = scale;
    canvasArea_ = area;
    interactive_ = interactive;
    // Filled by Layout during the draw pass. DrawModal can append to it as well, for a window or
    // open dropdown nested inside, which is why the loops below go by index and read the size anew
    // each time round.
    deferred_.clear();
    GameObject* root = canvas.gameObject();
    const float pad = kPad * k_ * 2;
    Children(root, area.x + pad, area.y + pad, area.w - 2 * pad, area, true, false);
    // Modal windows, then an open list, over everything else of the canvas.
    for (size_t i = 0; i < deferred_.size(); ++i)
        if (!deferred_[i].dropdown) DrawModal(deferred_[i].go);
    // Comes after the windows so that the list of a dropdown inside a window lies above that
    // window.
    for (size_t i = 0; i < deferred_.size(); ++i)
        if (deferred_[i].dropdown) DrawOptions(deferred_[i].dropdown, deferred_[i].rect);
}

// Stores the part of the box left after clipping, for RectOf and RectsOf. An object clipped away
// completely is not recorded, so those report nothing for it.
void UiPainter::Record(const GameObject* go, const Box& rect, const Box& clip) {
    const Box v = rect.Intersect(clip);
    if (v.w > 0 && v.h > 0) nextDrawn_.push_back({go, v, panel_});
}

// The order of calls matters: HitAt searches from the end, so a later hit lies on top of an
// earlier one. Containers therefore add theirs before they draw their children.
void UiPainter::AddHit(HitKind kind, const Box& rect, const Box& clip, engine::Component* control, int option,
                       GameObject* owner) {
    if (!interactive_) return;
    const Box v = rect.Intersect(clip);
    if (v.w <= 0 || v.h <= 0) return;
    // The token comes from the control, or from the owner when there is no control. It lets HitAt
    // pass over a hit whose object has died since the frame was drawn.
    const engine::Object* life = control ? static_cast<const engine::Object*>(control) : owner;
    nextHits_.push_back({kind, v, control, option, owner, life ? life->lifetimeToken() : std::weak_ptr<void>{}, panel_});
}

// Disabled wins over pressed, and pressed over hovered. The extra test of control keeps a null
// control from matching when nothing is pressed or hovered.
Color UiPainter::StateColor(const engine::Component* control, bool interactable, Color base) const {
    if (!interactable) return kDisabled;
    if (pressed_.get() == control && control) return Scale(base, 0.75f);
    if (hovered_.get() == control && control) return Scale(base, 1.2f);
    return base;
}

// Stacks the active children downwards and returns the height used, with gaps between them but
// none at the end. A child that uses no height adds no gap: at scale 1, heights 40, 0 and 20 give
// 40 + 8 + 20 = 68.
float UiPainter::Children(GameObject* go, float x, float y, float w, const Box& clip, bool draw, bool centre) {
    float h = 0;
    bool first = true;
    bool leading = true;
    for (engine::Transform* t : go->transform()->children()) {
        GameObject* child = t->gameObject();
        if (!Active(child)) continue;
        // The exchange clears leading at the first active child whatever the outcome, so later
        // siblings are not tested as backdrops.
        if (std::exchange(leading, false) && IsBackdrop(child)) {
            // The test below allows for the margin DrawCanvas puts above the first row, plus half
            // a unit for rounding. At scale 1 with the canvas at 0, siblings starting at 20 get a
            // backdrop from 0, while those starting at 300 get one from 300 down.
            if (draw) {
                // From the canvas top when the siblings start the canvas (a full-screen backdrop).
                const float top = y <= canvasArea_.y + 2 * kPad * k_ + 0.5f ? canvasArea_.y : y;
                const Box back = Box{canvasArea_.x, top, canvasArea_.w, canvasArea_.y + canvasArea_.h - top};
                batch_.Solid(back, PartsOf(child).image->color, clip);
                Record(child, back, clip);
            }
            // A backdrop takes no height, so the next sibling starts at the same y, over it.
            continue;
        }
        const float used = Layout(child, x, y + h + (first ? 0 : kGap * k_), w, clip, draw, centre);
        if (used > 0) {
            h += used + (first ? 0 : kGap * k_);
            first = false;
        }
    }
    return h;
}

// Draws or just measures one block of text and returns its height, which is the same either way,
// so a caller can measure first and place afterwards. Empty text takes no height.
float UiPainter::DrawText(const std::string& s, int size, bool bold, Color c, float x, float y, float w,
                          const Box& clip, bool draw, bool centre) {
    if (s.empty()) return 0;
    // Padding may have left no width or a negative one, so at least 1 is asked for.
    const TextLayout& layout = text_.Layout(s, size, bold, std::max(w, 1.f));
    if (!draw) return layout.height;
    // The block is centred as a whole by its layout width. Text wider than w starts at x instead
    // of sticking out to the left.
    const float ox = centre ? std::max(0.f, (w - layout.width) / 2) : 0;
    for (const PlacedGlyph& g : layout.glyphs) {
        const AtlasGlyph* a = text_.Glyph(g.font, g.glyph, layout.pixelSize);
        if (!a) continue;
        // The pen position is rounded to whole units before the glyph's own offsets are added.
        const Box r{std::round(x + ox + g.x) + a->left, std::round(y + g.y) - a->top, float(a->width), float(a->height)};
        batch_.Glyph(r, {a->u0, a->v0, a->u1, a->v1}, text_.atlas(), c, clip);
    }
    return layout.height;
}

// Reads the text once, drawing the piece before each tag in the style then in force, and returns
// the height. The size passed in is already scaled, while sizes in tags are scaled here.
float UiPainter::DrawRichText(const std::string& s, int size, Color c, float x, float y, float w, const Box& clip,
                              bool draw) {
    // Spans of one style flow left to right and wrap to the next line as a whole.
    struct Style {
        Color color;
        int size;
        bool bold;
    };
    Style style{c, size, false};
    std::vector<Style> stack;
    // penX and lineY are the pen's place relative to x and y. lineH is the height of the tallest
    // span on the current line so far.
    float penX = 0, lineY = 0, lineH = TextSystem::LineHeight(size);
    size_t i = 0;
    // Draws s[from, to) in the current style, breaking at new lines.
    auto flush = [&](size_t from, size_t to) {
        while (from < to) {
            // Limits the search to this piece. With no line break left, find gives npos and the
            // minimum becomes to.
            const size_t nl = std::min(s.find('\n', from), to);
            if (nl > from) {
                scratch_.assign(s, from, nl - from);
                const TextLayout& l = text_.Layout(scratch_, style.size, style.bold, 0);
                // A span at the start of a line is not moved, however wide it is, since another
                // line would give it no more room.
                if (penX > 0 && penX + l.width > w) {  // the span goes on the next line
                    penX = 0;
                    lineY += lineH;
                    lineH = TextSystem::LineHeight(style.size);
                }
                const float width = l.width;  // read before drawing: drawing may lay out again
                DrawText(scratch_, style.size, style.bold, style.color, x + penX, y + lineY, w - penX, clip, draw, false);
                // A large span makes its whole line taller, so the next line starts below it.
                lineH = std::max(lineH, TextSystem::LineHeight(style.size));
                penX += width;
            }
            if (nl < to) {
                penX = 0;
                lineY += lineH;
                lineH = TextSystem::LineHeight(style.size);
            }
            // When the piece ended without a line break, nl equals to, and this step past it ends
            // the loop.
            from = nl + 1;
        }
    };
    size_t textStart = 0;
    while (i < s.size()) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool closing = j < s.size() && s[j] == '/';
        if (closing) ++j;
        // A '<' opens a tag if a letter or '#' follows, after an optional '/', and a '>' comes
        // later. Otherwise it is ordinary text, so "3 < 5" is shown as written. The cast is needed
        // because isalpha must not be given a negative char.
        const bool tagStart = j < s.size() && (std::isalpha(static_cast<unsigned char>(s[j])) || s[j] == '#');
        const size_t end = s.find('>', j);
        if (!tagStart || end == std::string::npos) {
            ++i;
            continue;
        }
        // Must run before the style changes, as the text before the tag belongs to the old style.
        flush(textStart, i);
        const std::string_view tag(s.data() + j, end - j);
        // A closing tag brings back the style before the latest open one, without comparing names.
        // One with nothing open is ignored.
        if (closing) {
            if (!stack.empty()) {
                style = stack.back();
                stack.pop_back();
            }
        } else {
            // Pushed for unknown tags too, so that their closing tags take off their own entry and
            // not that of an outer tag.
            stack.push_back(style);
            if (tag == "b") style.bold = true;
            else if (tag.starts_with("size=")) {
                int v = 0;
                // The number ends with the tag, not with a null, hence the explicit end. If
                // nothing can be read, v stays 0 and the size is kept. At scale 1.5, size=20 gives
                // 30.
                std::from_chars(tag.data() + 5, tag.data() + tag.size(), v);
                if (v > 0) style.size = int(v * k_);
            } else if (tag.starts_with("color=#") && (tag.size() == 13 || tag.size() == 15)) {
                // "color=#" is 7 characters, so 13 means six hex digits and 15 means eight, the
                // last two being alpha. FF8000 gives red 1, green 128 / 255 and blue 0; FF800080
                // gives the same with alpha 128 / 255. Six digits take the alpha of the base
                // colour c.
                unsigned v = 0;
                std::from_chars(tag.data() + 7, tag.data() + tag.size(), v, 16);
                const bool alpha = tag.size() == 15;
                const unsigned rgb = alpha ? v >> 8 : v;
                style.color = {((rgb >> 16) & 255) / 255.f, ((rgb >> 8) & 255) / 255.f, (rgb & 255) / 255.f,
                               alpha ? (v & 255) / 255.f : c.a};
            }
        }
        i = textStart = end + 1;
    }
    flush(textStart, s.size());
    // Nothing placed and no line begun means height 0, so the caller adds no gap. Otherwise the
    // last line, which lineY does not include yet, is added.
    return penX > 0 || lineY > 0 ? lineY + lineH : 0;
}

// Places one object and its subtree at (x, y) in width w and returns the height taken. The first
// matching kind decides the form, in the order of the tests below, so an object with both a button
// and an image is a button. With draw off nothing is drawn, recorded or put aside.
float UiPainter::Layout(GameObject* go, float x, float y, float w, const Box& clip, bool draw, bool centre) {
    const float k = k_;
    const Parts parts = PartsOf(go);
    if (parts.modal) {
        // Put aside in the draw pass alone, or each measuring pass would add the window again. It
        // takes no height among its siblings.
        if (draw) deferred_.push_back({go, nullptr, {}});
        return 0;
    }
    auto* text = parts.text;
    auto* rich = parts.rich;
    auto* image = parts.image;
    auto* button = parts.button;
    auto* card = parts.card;
    auto* dropdown = parts.dropdown;
    auto* toggle = parts.toggle;
    auto* slider = parts.slider;

    // A card has a fixed height whatever it holds, so its contents are clipped to it and do not
    // stretch it. A button on the same object makes the whole card clickable.
    if (card) {
        const float h = kCardH * k;
        const Box box{x, y, w, h};
        if (draw) {
            batch_.Solid(box, button ? StateColor(button, button->IsInteractable(), kCard) : kCard, clip);
            Record(go, box, clip);
            if (button) AddHit(HitKind::Button, box, clip, button, -1, nullptr);
        }
        // Pictures side by side on the left, the texts in a column to their right.
        const float side = h - 2 * kPad * k;
        // At scale 1 a picture is 100 wide, so with one picture ix goes from 10 to 120 and the
        // texts get w - 130.
        float ix = x + kPad * k;
        for (engine::Transform* t : go->transform()->children()) {
            GameObject* c = t->gameObject();
            if (!Active(c)) continue;
            const Parts cp = PartsOf(c);
            if (!cp.image || cp.text) continue;
            // The cell is narrower than kImageH, so the image branch below makes the picture a
            // square that fills it.
            if (draw) Layout(c, ix, y + kPad * k, side, clip, true, false);
            ix += side + kPad * k;
        }
        float ty = y + kPad * k;
        for (engine::Transform* t : go->transform()->children()) {
            GameObject* c = t->gameObject();
            if (!Active(c)) continue;
            // The reverse of the test in the first loop, so a child lands either among the
            // pictures or in the text column. The two tests have to change together.
            if (const Parts cp = PartsOf(c); cp.image && !cp.text) continue;
            const float used = Layout(c, ix, ty, x + w - ix - kPad * k, box.Intersect(clip), draw, false);
            if (used > 0) ty += used + kGap * k / 2;
        }
        return h;
    }
    if (button || dropdown || toggle) {
        const float h = (button ? kButtonH : dropdown ? kDropdownH : kToggleH) * k;
        const Box box{x, y, w, h};
        engine::ui::Selectable* control = button ? static_cast<engine::ui::Selectable*>(button)
                                          : dropdown ? static_cast<engine::ui::Selectable*>(dropdown)
                                                     : toggle;
        const bool on = control->IsInteractable();
        // The control's own hit goes in before its children are drawn, so a control nested inside
        // it gets the pointer first.
        if (draw) {
            Record(go, box, clip);
            AddHit(button ? HitKind::Button : dropdown ? HitKind::Dropdown : HitKind::Toggle, box, clip, control, -1,
                   nullptr);
        }
        if (button) {
            // A plain image on the button supplies its colour. With a sprite, or with no image,
            // the default colour is used.
            if (draw) batch_.Solid(box, StateColor(control, on, image && !image->sprite() ? image->color : kButton), clip);
            // The contents are measured, then drawn centred in height: in a button 56 high, a
            // label 20 high starts 18 down. Contents taller than the button start at its top and
            // are clipped.
            const float inner = Children(go, x + kPad * k, y, w - 2 * kPad * k, clip, false, true);
            if (draw) Children(go, x + kPad * k, y + std::max(0.f, (h - inner) / 2), w - 2 * kPad * k, box.Intersect(clip), true, true);
        } else if (dropdown) {
            if (draw) {
                batch_.Solid(box, StateColor(control, on, kField), clip);
                // The arrow: a small downward wedge of three bars.
                const float ax = x + w - 30 * k, ay = y + h / 2 - 5 * k;
                // At scale 1 the bars are 18, 12 and 6 wide, each starting 3 further right and 3.5
                // further down than the one above.
                for (int i = 0; i < 3; ++i)
                    batch_.Solid({ax + i * 3 * k, ay + i * 3.5f * k, 18 * k - i * 6 * k, 3.5f * k}, Color::White(), clip);
                // The box goes along because DrawOptions places the list against it, after the
                // walk is over.
                if (openDropdown_.get() == dropdown) deferred_.push_back({go, dropdown, box});
            }
            // Of the 56 units, 12 are the left margin and 44 are kept free on the right, where the
            // arrow begins 30 from the edge.
            const float inner = Children(go, x + 12 * k, y, w - 56 * k, clip, false, false);
            if (draw) Children(go, x + 12 * k, y + std::max(0.f, (h - inner) / 2), w - 56 * k, box.Intersect(clip), true, false);
        } else {
            // At scale 1 the 28-unit box sits 6 down in the 40-unit row, its mark is 16 wide, and
            // the label starts 40 from the left.
            const float side = 28 * k;
            const Box check{x, y + (h - side) / 2, side, side};
            if (draw) {
                batch_.Solid(check, StateColor(control, on, kField), clip);
                if (toggle->isOn()) batch_.Solid({check.x + 6 * k, check.y + 6 * k, side - 12 * k, side - 12 * k}, kAccent, clip);
            }
            const float inner = Children(go, x + side + 12 * k, y, w - side - 12 * k, clip, false, false);
            if (draw)
                Children(go, x + side + 12 * k, y + std::max(0.f, (h - inner) / 2), w - side - 12 * k, box.Intersect(clip), true, false);
        }
        return h;
    }
    if (slider) {
        const float h = kSliderH * k;
        const Box track{x, y + h / 2 - 4 * k, w, 8 * k};
        const float range = slider->maxValue - slider->minValue;
        // Equal limits would divide by zero, so the knob then stays at the start. A value outside
        // the limits is held at the nearer end.
        const float f = range != 0 ? std::clamp((slider->value() - slider->minValue) / range, 0.f, 1.f) : 0.f;
        if (draw) {
            batch_.Solid(track, kField, clip);
            batch_.Solid({track.x, track.y, track.w * f, track.h}, slider->IsInteractable() ? kAccent : kDisabled, clip);
            // The knob is 20 wide and travels over w - 20, so it stays inside the slider at both
            // ends.
            batch_.Solid({x + (w - 20 * k) * f, y + 2 * k, 20 * k, h - 4 * k}, StateColor(slider, slider->IsInteractable(), Color::White()), clip);
            Record(go, {x, y, w, h}, clip);
            // The whole row takes presses, not just the thin track. SetSliderFrom later maps the
            // pointer across this rectangle as clipped.
            AddHit(HitKind::Slider, {x, y, w, h}, clip, slider, -1, nullptr);
        }
        return h + Children(go, x, y + h + kGap * k, w, clip, draw, centre) ;
    }
    // Text wins over rich text. Rich text with its tags turned off is drawn as plain text, tags
    // included, and can then be centred, which DrawRichText does not do.
    if (text || rich) {
        float h = 0;
        if (text) h = DrawText(text->text(), std::max(1, int(std::lround(text->fontSize * k))), false, text->color, x, y, w, clip, draw, centre);
        else if (rich->richText) h = DrawRichText(rich->text(), std::max(1, int(std::lround(rich->fontSize * k))), rich->color, x, y, w, clip, draw);
        else h = DrawText(rich->text(), std::max(1, int(std::lround(rich->fontSize * k))), false, rich->color, x, y, w, clip, draw, centre);
        if (draw && h > 0) Record(go, {x, y, w, h}, clip);
        // Children go below the text. The gap is used when the text has height, and is counted in
        // the result when the children have some too.
        const float more = Children(go, x, y + h + (h > 0 ? kGap * k : 0), w, clip, draw, centre);
        return h + (more > 0 ? more + (h > 0 ? kGap * k : 0) : 0);
    }
    if (image) {
        const auto& sprite = image->sprite();
        const bool hasChildren = std::any_of(go->transform()->children().begin(), go->transform()->children().end(),
                                             [](engine::Transform* t) { return Active(t->gameObject()); });
        float h = 0, iw = w;
        if (hasChildren) {
            // A box around children that show nothing (an empty text) has nothing to back.
            const float inner = Children(go, x + kPad * k, y + kPad * k, w - 2 * kPad * k, clip, false, centre);
            // Leaves before anything is drawn or recorded, and the 0 tells Children to add no gap
            // either.
            if (inner <= 0) return 0;
            h = inner + 2 * kPad * k;
        } else if (sprite && sprite->rect().width > 0 && sprite->rect().height > 0) {
            // Keeps the sprite's shape with the height capped. For w = 600 at scale 1, a 200 x 100
            // sprite has ratio 2, so the height is min(120, 300) = 120 and the width 240.
            const float aspect = sprite->rect().width / sprite->rect().height;
            h = std::min(kImageH * k, w / aspect);
            iw = h * aspect;
            if (w <= kImageH * k) h = iw = w;  // a square cell (a card's picture)
        } else {
            // With no picture to give a shape, a narrow place becomes a square and a wide one a
            // bar of fixed height.
            h = w <= kImageH * k ? w : kBarH * k;
        }
        const Box box{x, y, iw, h};
        if (draw) {
            // A sprite whose texture gives 0 here is not replaced by a solid box: neither branch
            // below draws, but the place is still taken and recorded.
            GLuint tex = sprite ? textures_.Get(sprite->texture()) : 0;
            if (tex) {
                const auto& t = *sprite->texture();
                const auto& r = sprite->rect();
                const float tw = float(t.width()), th = float(t.height());
                // The sprite's rectangle is in texture pixels and is divided by the texture's
                // size. In a texture 256 wide, x = 64 and width 64 give u from 0.25 to 0.5.
                const float u0 = std::clamp(r.x / tw, 0.f, 1.f), v0 = std::clamp(r.y / th, 0.f, 1.f);
                const float u1 = std::clamp((r.x + r.width) / tw, 0.f, 1.f), v1 = std::clamp((r.y + r.height) / th, 0.f, 1.f);
                batch_.Textured(image->preserveAspect ? FitInside(box, r.width / r.height) : box, {u0, v0, u1, v1}, tex,
                                image->color, clip);
            } else if (!sprite) {
                batch_.Solid(box, image->color, clip);
            }
            Record(go, box, clip);
            // Drawn after the image so that the children lie over it, and clipped to its box.
            if (hasChildren) Children(go, x + kPad * k, y + kPad * k, w - 2 * kPad * k, box.Intersect(clip), true, centre);
        }
        return h;
    }
    if (parts.rows) return Rows(go, *parts.rows, x, y, w, clip, draw, centre);
    // A plain container: its children stack; when they run past the canvas bottom the
    // container becomes a scrolled list clipped to the space left.
    if (!draw) return Children(go, x, y, w, clip, false, centre);
    // The space from y down to the canvas bottom, less a small margin.
    const float view = canvasArea_.y + canvasArea_.h - kPad * k - y;
    size_t activeChildren = 0;
    for (engine::Transform* t : go->transform()->children()) activeChildren += Active(t->gameObject());
    // A container with one active child does not scroll itself, which leaves that to a child
    // holding several. With no space left there is nothing to scroll in, so the children are drawn
    // in full.
    if (activeChildren < 2 || view <= 0) {
        const float h = Children(go, x, y, w, clip, true, centre);
        if (h > 0) Record(go, {x, y, w, h}, clip);
        return h;
    }
    const float content = Children(go, x, y, w, clip, false, centre);
    // Half a unit of slack keeps rounding from turning contents that just fit into a scrolled
    // list.
    if (content <= view + 0.5f) {
        Record(go, {x, y, w, content}, clip);
        return Children(go, x, y, w, clip, true, centre);
    }
    ScrollState& st = scroll_[go];
    st.content = content;
    st.view = view;
    st.seen = frame_;
    // PointerMove changes the offset without limits and the contents may have shrunk, so it is
    // brought back into range here before use. content - view is above 0 at this point.
    st.offset = std::clamp(st.offset, 0.f, content - view);
    const Box region{x, y, w, view};
    const Box inner = region.Intersect(clip);
    Record(go, region, clip);
    // Added before the children, so controls in the list win an ordinary search while a search for
    // scroll areas still finds this one underneath.
    AddHit(HitKind::Scroll, region, clip, nullptr, -1, go);
    Children(go, x, y - st.offset, w, inner, true, centre);
    // The scroll bar.
    const float barH = std::max(24 * k, view * view / content);
    // The bar's length is to the view as the view is to the content, but at least 24 units. With
    // view 300 and content 900 it is 100 long, and at the largest offset, 600, it starts at 200
    // and ends at the bottom.
    batch_.Solid({x + w - 5 * k, y + (view - barH) * (st.offset / (content - view)), 4 * k, barH},
                 {1, 1, 1, 0.45f}, clip);
    // A scrolled list takes the space left, not the height of its contents.
    return view;
}

// Draws a list that needs active children just for the rows in view. It works out that range, asks
// the owner through onRows to show it, then places the children by row number. The scroll length
// comes from rowCount, not from the children.
float UiPainter::Rows(GameObject* go, engine::ui::RowList& rows, float x, float y, float w, const Box& clip, bool draw,
                      bool centre) {
    const float k = k_, gap = kGap * k;
    auto firstActive = [&]() -> GameObject* {
        for (engine::Transform* t : go->transform()->children())
            if (Active(t->gameObject())) return t->gameObject();
        return nullptr;
    };
    // Every row is as tall as the first one shown; before any is, as tall as last time.
    float stride = rows.rowStride * k;
    if (GameObject* first = firstActive()) stride = Layout(first, x, y, w, clip, false, centre) + gap;
    // No rows, or a row height of 0, gives nothing to lay out and also keeps the divisions by
    // stride below sound.
    if (rows.rowCount <= 0 || stride <= gap) return 0;
    // The stride includes a gap and the last row needs none: 10 rows with stride 48 and gap 8 make
    // 472.
    const float content = float(rows.rowCount) * stride - gap;
    const float space = canvasArea_.y + canvasArea_.h - kPad * k - y;
    // With no space left the list still asks for up to one stride instead of a negative height.
    const float view = space <= 0 ? std::min(content, stride) : std::min(content, space);
    // Measuring stops here, before the scroll state is touched or the owner is called.
    if (!draw) return view;
    ScrollState& st = scroll_[go];
    st.content = content;
    st.view = view;
    st.seen = frame_;
    st.offset = std::clamp(st.offset, 0.f, content - view);
    // The rows that meet the view; the owner makes them the shown ones when they are not.
    const int from = std::clamp(int(st.offset / stride), 0, rows.rowCount - 1);
    // With stride 48, offset 100 and view 200, from is 2 and to is ceil(300 / 48) = 7, so rows 2
    // to 6 are wanted. At least one row is kept.
    const int to = std::clamp(int(std::ceil((st.offset + view) / stride)), from + 1, rows.rowCount);
    auto shown = [&] {
        int n = 0;
        for (engine::Transform* t : go->transform()->children()) n += Active(t->gameObject());
        return n;
    };
    // Called when the first row or the number shown differs from what is wanted. The call may
    // change the children and firstRow, so both are read afresh below.
    if (rows.onRows && (rows.firstRow != from || shown() != to - from)) rows.onRows(from, to - from);
    const Box region{x, y, w, view};
    const Box inner = region.Intersect(clip);
    Record(go, region, clip);
    // When all rows fit there is no scroll area, so the wheel can reach a list around this one.
    if (content > view) AddHit(HitKind::Scroll, region, clip, nullptr, -1, go);
    // Starts from the first row the owner reports, not from the one asked for, so rows stay in
    // their true places even if the two differ.
    float ry = y + float(rows.firstRow) * stride - st.offset;
    for (engine::Transform* t : go->transform()->children()) {
        GameObject* child = t->gameObject();
        if (!Active(child)) continue;
        if (ry < y + view && ry + stride > y) Layout(child, x, ry, w, inner, true, centre);
        // Counted for rows outside the view as well, since the position of the next row depends on
        // it.
        ry += stride;
    }
    if (content > view) {
        const float barH = std::max(24 * k, view * view / content);
        batch_.Solid({x + w - 5 * k, y + (view - barH) * (st.offset / (content - view)), 4 * k, barH}, {1, 1, 1, 0.45f},
                     clip);
    }
    // Handed back in canvas units, without the scale. rowStride is also read at the top of this
    // method while no row is active.
    rows.offset = st.offset / k;
    rows.viewHeight = view / k;
    rows.rowStride = stride / k;
    return view;
}

// Draws a window centred on the canvas. It calls Children and not Layout on the object, because
// Layout would see the modal and put it aside again without end.
void UiPainter::DrawModal(GameObject* go) {
    const float k = k_;
    auto* modal = PartsOf(go).modal;
    // A window that holds the interface dims the canvas and takes every press on it; a tip
    // that does not takes only the presses on its own box.
    const bool holds = !modal || modal->holdsInterface;
    // The block is added before the window's contents, so it covers what was drawn earlier while
    // the window's own controls lie above it.
    if (holds) {
        batch_.Solid(canvasArea_, {0, 0, 0, 0.5f}, canvasArea_);
        AddHit(HitKind::Block, canvasArea_, canvasArea_, nullptr, -1, go);
    }
    // At most 640 units wide, with at least 24 free on each side: at scale 1 a canvas of 1000
    // gives 640 and one of 500 gives 452.
    const float w = std::min(canvasArea_.w - 48 * k, 640 * k);
    // Measured at (0, 0) because the real position depends on the height found here.
    const float inner = Children(go, 0, 0, w - 4 * kPad * k, canvasArea_, false, true);
    const float h = inner + 4 * kPad * k;
    const Box box{canvasArea_.x + (canvasArea_.w - w) / 2, canvasArea_.y + (canvasArea_.h - h) / 2, w, h};
    if (!holds) AddHit(HitKind::Block, box, canvasArea_, nullptr, -1, go);
    batch_.Solid(box, kPanel, canvasArea_);
    batch_.Solid({box.x, box.y, box.w, 4 * k}, kAccent, canvasArea_);
    Record(go, box, canvasArea_);
    Children(go, box.x + 2 * kPad * k, box.y + 2 * kPad * k, w - 4 * kPad * k, box, true, true);
}

// Draws the open list directly, outside the layout walk, and adds one hit per option.
void UiPainter::DrawOptions(engine::ui::Dropdown* d, const Box& below) {
    const float k = k_;
    const float rowH = kOptionH * k;
    const float h = rowH * float(d->options.size());
    float y = below.y + below.h;
    // The list goes above the dropdown if it would pass the canvas bottom and fits above;
    // otherwise it stays below. On a canvas 600 high, a box from 500 to 548 with four options
    // needs 160, so the list starts at 340.
    if (y + h > canvasArea_.y + canvasArea_.h && below.y - h >= canvasArea_.y) y = below.y - h;
    const Box list{below.x, y, below.w, h};
    batch_.Solid(list, kPanel, canvasArea_);
    for (size_t i = 0; i < d->options.size(); ++i) {
        const Box row{list.x, list.y + rowH * float(i), list.w, rowH};
        const Color back = int(i) == d->value() ? Scale(kButton, 0.9f) : kPanel;
        batch_.Solid({row.x + 2 * k, row.y + 2 * k, row.w - 4 * k, row.h - 4 * k}, back, canvasArea_);
        const int size = std::max(1, int(std::lround(16 * k)));
        DrawText(d->options[i].text, size, false, Color::White(), row.x + 12 * k,
                 row.y + (rowH - TextSystem::LineHeight(size)) / 2, row.w - 24 * k, row.Intersect(canvasArea_), true, false);
        // The control is the dropdown itself and the option tells the rows apart. PointerDown
        // relies on this to see that a press on a row belongs to the open list.
        AddHit(HitKind::Option, row, canvasArea_, d, int(i), nullptr);
    }
}

// Finds where the screen point (x, y) falls on a panel, in the panel's own coordinates, by undoing
// its projection. Gives nothing when the point is outside the viewport, or the panel is edge on or
// behind the eye.
std::optional<UiPainter::Point> UiPainter::OnPanel(const Panel& panel, float x, float y, float* depth) {
    const Box& vp = panel.viewport;
    if (!vp.Contains(x, y)) return std::nullopt;
    // Maps pixels to the range -1 to 1, turning y over because it grows downwards on screen and
    // upwards in clip space. With a viewport from 0 to 800, x = 600 gives 0.5.
    const float nx = (x - vp.x) / vp.w * 2 - 1, ny = 1 - (y - vp.y) / vp.h * 2;
    // The panel's point (u, v, 0) whose clip position projects to (nx, ny): two linear
    // equations in u and v.
    const glm::mat4& m = panel.toClip;
    // From x / w = nx comes x - nx * w = 0, which is linear in u and v. glm indexes columns first,
    // and m[2] drops out because the panel lies at z = 0.
    const double a1 = m[0].x - nx * m[0].w, b1 = m[1].x - nx * m[1].w, c1 = m[3].x - nx * m[3].w;
    const double a2 = m[0].y - ny * m[0].w, b2 = m[1].y - ny * m[1].w, c2 = m[3].y - ny * m[3].w;
    const double det = a1 * b2 - a2 * b1;
    if (std::fabs(det) < 1e-12) return std::nullopt;  // seen edge on
    // Cramer's rule for a1 u + b1 v = -c1 and a2 u + b2 v = -c2.
    const double u = (-c1 * b2 + c2 * b1) / det, v = (-a1 * c2 + a2 * c1) / det;
    const double w = u * m[0].w + v * m[1].w + m[3].w;
    if (!(w > 0)) return std::nullopt;  // behind the eye
    // Clip w grows with the distance in front of the eye, so HitAt can compare panels by it.
    if (depth) *depth = float(w);
    return Point{float(u), float(v)};
}

// Finds the topmost hit at a point by searching from the last drawn to the first. With scrollOnly,
// other controls are looked through to the list beneath them. The pointer returned points into
// hits_, so it must not be kept past EndFrame.
const UiPainter::Hit* UiPainter::HitAt(float x, float y, bool scrollOnly) const {
    auto matches = [&](const Hit& h, float px, float py, bool& stop) {
        stop = false;
        if (!h.rect.Contains(px, py) || h.alive.expired()) return false;
        if (scrollOnly && h.kind != HitKind::Scroll) {
            // A search for a scroll area ends at a block, so the wheel does not move a list behind
            // a window that holds the interface. An ordinary search returns the block itself.
            stop = h.kind == HitKind::Block;
            return false;
        }
        return true;
    };
    // The screen's canvases are drawn over every panel.
    bool stop = false;
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
        if (it->panel >= 0) continue;
        if (matches(*it, x, y, stop)) return &*it;
        if (stop) return nullptr;
    }
    // Then the nearest panel under the pointer; on one panel, what was drawn last.
    const Hit* best = nullptr;
    float bestDepth = 0;
    int bestPanel = -1;
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
        // Once a panel has given its topmost hit, the hits drawn earlier on it need no look.
        if (it->panel < 0 || it->panel == bestPanel) continue;
        float depth = 0;
        const auto p = OnPanel(panels_[size_t(it->panel)], x, y, &depth);
        if (!p || (best && depth >= bestDepth)) continue;
        if (matches(*it, p->x, p->y, stop)) {
            best = &*it;
            bestDepth = depth;
            bestPanel = it->panel;
        } else if (stop) {
            // A modal window over that panel takes the pointer there.
            best = nullptr;
            bestDepth = depth;
            bestPanel = it->panel;
        }
    }
    return best;
}

// Tells what a press at this point would reach, by the same search as PointerDown, but changes no
// state.
UiPainter::Target UiPainter::TargetAt(float x, float y) const {
    const Hit* h = HitAt(x, y, false);
    // As in PointerDown: with a list open, a press beside it only closes it.
    if (auto* open = openDropdown_.get(); open && (!h || h->control != open)) return {nullptr, nullptr, open};
    if (!h || h->kind == HitKind::Scroll) return {};
    if (h->kind == HitKind::Block) return {nullptr, h->owner};
    return {h->control, nullptr};
}

// Looks in the hits of the finished frame, so it finds an option while its list is open, and on
// screen canvases alone.
std::optional<Box> UiPainter::RectOfOption(const engine::ui::Dropdown* d, int option) const {
    for (const Hit& h : hits_)
        if (h.kind == HitKind::Option && h.control == d && h.option == option && h.panel < 0) return h.rect;
    return std::nullopt;
}

// Turns a screen point into the space the press began in. pressedPanel_ is a copy taken at the
// press, so a drag keeps the same projection while panels_ is replaced frame by frame.
UiPainter::Point UiPainter::Local(float x, float y) const {
    if (!pressedPanel_) return {x, y};
    if (auto p = OnPanel(*pressedPanel_, x, y)) return *p;
    return {lastX_, lastY_};  // off the panel: where it last was
}

std::optional<Box> UiPainter::RectOf(const engine::Component* c) const {
    return c ? RectOf(c->gameObject()) : std::nullopt;
}

// Gives the first box recorded for the object; RectsOf gives them all, for an object drawn more
// than once in a frame.
std::optional<Box> UiPainter::RectOf(const GameObject* go) const {
    for (const Drawn& d : drawn_)
        if (d.go == go) return ScreenBox(d);
    return std::nullopt;
}

std::vector<Box> UiPainter::RectsOf(const GameObject* go) const {
    std::vector<Box> out;
    for (const Drawn& d : drawn_)
        if (d.go == go)
            if (auto b = ScreenBox(d)) out.push_back(*b);
    return out;
}

std::optional<Box> UiPainter::ScreenBox(const Drawn& d) const {
    if (d.panel < 0) return d.rect;
    // On a panel: the screen box around its four corners, all in front of the eye.
    const Panel& panel = panels_[size_t(d.panel)];
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const auto [cx, cy] : {std::pair{d.rect.x, d.rect.y}, {d.rect.x + d.rect.w, d.rect.y},
                                {d.rect.x, d.rect.y + d.rect.h}, {d.rect.x + d.rect.w, d.rect.y + d.rect.h}}) {
        const glm::vec4 c = panel.toClip * glm::vec4(cx, cy, 0, 1);
        // With a corner at or behind the eye, dividing by w would give a meaningless place, so no
        // box is returned.
        if (!(c.w > 0)) return std::nullopt;
        // The reverse of the mapping in OnPanel: 0 lands in the middle of the viewport, and y is
        // turned over again.
        const float sx = panel.viewport.x + (c.x / c.w + 1) / 2 * panel.viewport.w;
        const float sy = panel.viewport.y + (1 - c.y / c.w) / 2 * panel.viewport.h;
        x0 = std::min(x0, sx), y0 = std::min(y0, sy), x1 = std::max(x1, sx), y1 = std::max(y1, sy);
    }
    return Box{x0, y0, x1 - x0, y1 - y0};
}

// Takes x in the space of the press, as Local gives it. The rectangle kept from the press is used,
// so the scale holds through a drag.
void UiPainter::SetSliderFrom(float x) {
    auto* slider = dynamic_cast<engine::ui::Slider*>(pressed_.get());
    if (!slider || !slider->IsInteractable() || pressedRect_.w <= 0) return;
    // With the rectangle at 100 and 200 wide, x = 150 gives 0.25, so limits of 0 and 10 give 2.5.
    // Beyond the ends the value stays at a limit.
    const float f = std::clamp((x - pressedRect_.x) / pressedRect_.w, 0.f, 1.f);
    slider->SetValue(slider->minValue + (slider->maxValue - slider->minValue) * f);
}

void UiPainter::PointerDown(float x, float y) {
    const Hit* h = HitAt(x, y, false);
    if (auto* open = openDropdown_.get()) {
        // The open dropdown's own box and its options carry it as their control, so presses on
        // them go on below.
        if (!h || h->control != open) {
            openDropdown_ = {};  // a press outside an open list closes it and does nothing else
            return;
        }
    }
    // A second search, because a press on a button inside a list may still become a drag of that
    // list.
    const Hit* s = HitAt(x, y, true);
    // What the press landed on decides the space its drag moves in.
    const Hit* on = h ? h : s;
    // The panel has to be settled before Local is called, since Local converts by it.
    pressedPanel_.reset();
    if (on && on->panel >= 0) pressedPanel_ = panels_[size_t(on->panel)];
    const Point p = Local(x, y);
    pressX_ = lastX_ = p.x;
    pressY_ = lastY_ = p.y;
    scrollCandidate_ = s ? s->owner : nullptr;
    // Cleared before the early return below, so a press on empty space leaves nothing of an
    // earlier press behind.
    dragScroll_ = {};
    pressed_ = {};
    if (!h || h->kind == HitKind::Scroll || h->kind == HitKind::Block) return;
    pressed_ = h->control;
    pressedKind_ = h->kind;
    pressedOption_ = h->option;
    pressedRect_ = h->rect;
    // A slider follows the press at once. The other controls act in PointerUp.
    if (pressedKind_ == HitKind::Slider) SetSliderFrom(p.x);
}

void UiPainter::PointerMove(float x, float y) {
    const Hit* h = HitAt(x, y, false);
    hovered_ = h ? h->control : nullptr;
    const Point p = Local(x, y);
    // A held slider is tested first, so moving up or down on it does not start to scroll the list
    // around it.
    if (pressed_ && pressedKind_ == HitKind::Slider) {
        SetSliderFrom(p.x);
    } else if (!dragScroll_ && scrollCandidate_ && std::abs(p.y - pressY_) > 8 * (pressedPanel_ ? pressedPanel_->scale : k_)) {
        dragScroll_ = scrollCandidate_;  // the press becomes a drag of the list
        // Forgetting the control means that PointerUp will not click it at the end of the drag.
        pressed_ = {};
    }
    if (auto* list = dragScroll_.get()) {
        // Subtracting the movement makes the contents follow the pointer. The limits are applied
        // at the next draw, in Layout or Rows.
        if (auto it = scroll_.find(list); it != scroll_.end()) it->second.offset -= p.y - lastY_;
    }
    lastX_ = p.x;
    lastY_ = p.y;
}

// Completes a click if the release lands on the same control the press began on. A press that
// became a drag has no control left and ends without one.
void UiPainter::PointerUp(float x, float y) {
    engine::Component* pressed = pressed_.get();
    const HitKind kind = pressedKind_;
    const int option = pressedOption_;
    // The press is cleared before Click or Pick runs, so whatever they call finds no press in
    // progress.
    pressed_ = {};
    dragScroll_ = {};
    scrollCandidate_ = {};
    pressedPanel_.reset();
    if (!pressed || kind == HitKind::Slider) return;
    const Hit* h = HitAt(x, y, false);
    // Kind and option are compared too, because a dropdown's box and its options share one
    // control. Pressing one option and releasing on another picks neither.
    if (!h || h->control != pressed || h->kind != kind || h->option != option) return;
    switch (kind) {
        case HitKind::Button: static_cast<engine::ui::Button*>(pressed)->Click(); break;
        case HitKind::Toggle: static_cast<engine::ui::Toggle*>(pressed)->Click(); break;
        case HitKind::Dropdown: {
            auto* d = static_cast<engine::ui::Dropdown*>(pressed);
            // A click on the box of an open dropdown closes it. One that is not interactable is
            // not opened.
            openDropdown_ = openDropdown_.get() == d || !d->IsInteractable() ? nullptr : d;
            break;
        }
        case HitKind::Option:
            // The list is closed first, then the choice is passed on, so Pick runs with no list
            // open.
            openDropdown_ = {};
            static_cast<engine::ui::Dropdown*>(pressed)->Pick(option);
            break;
        default: break;
    }
}

// Scrolls the topmost list under the pointer. A positive dy moves towards the start, 48 units per
// step at the current scale.
void UiPainter::Wheel(float x, float y, float dy) {
    const Hit* s = HitAt(x, y, true);
    if (!s || !s->owner) return;
    if (auto it = scroll_.find(s->owner); it != scroll_.end()) {
        it->second.offset -= dy * 48 * k_;
        // Limited by the sizes of the last draw: with content 900 and view 300 the offset stops at
        // 600. The inner maximum keeps the upper limit from falling below 0.
        it->second.offset = std::clamp(it->second.offset, 0.f, std::max(0.f, it->second.content - it->second.view));
    }
}

}  // namespace render
