// Copies of every cloneable component: each field set away from its default survives
// Instantiate, every link into the component's own subtree points at the copy's own
// control, and no component keeps state outside the structs its copies carry.
#include "engine/assets/cloning.h"
#include "engine/assets/mesh.h"
#include "engine/camera.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "framework/ui/scroll_toggle_item.h"
#include "support/engine_fixture.h"
#include "ui/multilanguage/mesh_texture_language.h"
#include "ui/multilanguage/rich_text_language.h"
#include "ui/multilanguage/ui_image_language.h"
#include "ui/multilanguage/ui_text_language.h"
#include "uikit/list_item_picture_card.h"
#include "uikit/main_button.h"
#include "uikit/modal_window.h"
#include "uikit/rich_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using engine::GameObject;
namespace ui = engine::ui;
using KestFramework::LanguageType;

// Pairs a field's name, used only in the failure trace, with a function that moves that field off
// its default. std::function lets setters that capture a sprite sit in the same list as setters
// that capture nothing.
template <class C>
using Setters = std::vector<std::pair<const char*, std::function<void(C&)>>>;

// The last parameter carries no data: passing Fields{} lets the compiler deduce the struct list S.
// The component has to derive from each struct in the list, and each struct needs its own
// operator==. An empty list compares as equal.
template <class C, class... S>
bool SameFields(const C& a, const C& b, engine::CopiedStructs<S...>) {
    // The cast to the base struct picks that struct's comparison, so object identity and members
    // outside the copied structs play no part. The fold stops at the first struct that differs.
    return ((static_cast<const S&>(a) == static_cast<const S&>(b)) && ...);
}

// A default is whatever S{} gives, so a changed initialiser in a struct is followed here without
// an edit. The setters may then need new values, because they must land somewhere else.
template <class C, class... S>
bool AtDefaults(const C& c, engine::CopiedStructs<S...>) {
    return ((static_cast<const S&>(c) == S{}) && ...);
}

// One pixel of four bytes. Each call makes a new object, so two textures of the same name are
// still different pointers.
std::shared_ptr<engine::Texture2D> Texture(const char* name) {
    auto t = std::make_shared<engine::Texture2D>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
    t->SetName(name);
    return t;
}

// The listeners below do nothing because no event is raised here. Adding one only has to make the
// event differ from an empty one.
void Listener() {}
void IntListener(int) {}
void FloatListener(float) {}
void BoolListener(bool) {}

// Two generic checks driven by the type lists CopiedFields and CopiedLinks that each component
// declares. A link added to a listed struct is covered at once, because the links are walked. A
// new field also needs a setter in the tests below, because nothing here can enumerate fields.
class Clone : public testsupport::EngineTest {
protected:
    // Each setter alone, on a component of an inactive object (no hook runs), then a copy
    // of the object: the setter must move some field away from its default, and the copy
    // must hold every copied struct equal to the original's.
    template <class C>
    void ExpectEachFieldCopied(const char* kind, const Setters<C>& setters) {
        using Fields = typename C::CopiedFields;
        // A fresh object for each setter keeps one change from hiding the loss of another. A
        // failed ASSERT returns from this helper only, so the remaining setters of this component
        // are skipped while the calling test goes on to its next component.
        for (const auto& [field, set] : setters) {
            SCOPED_TRACE(std::string(kind) + "." + field);
            GameObject* go = GameObject::Create(kind);
            // Comes before AddComponent, so that the component is created on an object that is
            // already inactive.
            go->SetActive(false);
            C* original = go->AddComponent<C>();
            // Establishes the starting point. If creation itself had moved a field, the check
            // after the setter would pass even for a setter that does nothing.
            ASSERT_TRUE(AtDefaults(*original, Fields{}));
            set(*original);
            // Without this a setter that writes the default value would prove nothing: a copy that
            // dropped the field would hold the same default and still compare equal.
            ASSERT_FALSE(AtDefaults(*original, Fields{})) << "the setter leaves every copied field at its default";
            GameObject* copyObject = engine::Instantiate(go);
            ASSERT_NE(copyObject, nullptr);
            // The copy must be a different component, since comparing the original with itself
            // would succeed whatever Instantiate does.
            C* copy = copyObject->GetComponent<C>();
            ASSERT_NE(copy, nullptr);
            ASSERT_NE(copy, original);
            // Compares all the copied structs and not just the one the setter touched, so a copy
            // that disturbs a neighbouring field fails here as well.
            EXPECT_TRUE(SameFields(*original, *copy, Fields{}));
        }
    }

    // Every link of the component set to a control of its own on a grandchild (link k
    // under child k), then a copy, activated so that it resolves its links: each of the
    // copy's links is the control at the same place in the copy.
    template <class C>
    void ExpectEveryLinkRemapped(const char* kind) {
        SCOPED_TRACE(kind);
        GameObject* go = GameObject::Create(kind);
        go->SetActive(false);
        C* original = go->AddComponent<C>();
        // Counts the links in walking order and so decides which child belongs to which link. The
        // second walk goes through the same type list, and relies on getting the same order.
        int made = 0;
        // The original is passed on both sides, because this walk only needs the writable
        // reference. T is the control type behind the pointer: a field of type ui::Text* gives
        // ui::Text, so each link gets a control it can hold.
        ForEachLink(*original, *original, typename C::CopiedLinks{}, [&](auto* const&, auto*& field) {
            using T = std::remove_pointer_t<std::remove_reference_t<decltype(field)>>;
            GameObject* child = GameObject::Create("link " + std::to_string(made++));
            child->transform()->SetParent(go->transform(), false);
            // The control sits two levels below the component, so a lookup limited to the direct
            // children would not find it.
            GameObject* holder = GameObject::Create("holder");
            holder->transform()->SetParent(child->transform(), false);
            holder->AddComponent<T>();  // a decoy before the linked control
            // The linked control is the second T on its object, at index 1. A copy that kept the
            // path but took the first match would land on the decoy at index 0 and fail the last
            // check.
            field = holder->AddComponent<T>();
        });
        // With an empty link list both walks would do nothing and the test would pass without
        // having checked anything.
        ASSERT_GT(made, 0);

        GameObject* copyObject = engine::Instantiate(go);
        // Has to happen before the second walk, which reads the links as they stand once the copy
        // is active. The original stays inactive throughout.
        copyObject->SetActive(true);
        C* copy = copyObject->GetComponent<C>();
        ASSERT_NE(copy, nullptr);
        int checked = 0;
        // Walks both components in step: from is the original's pointer, to is the one at the same
        // place in the copy.
        ForEachLink(*original, *copy, typename C::CopiedLinks{}, [&](auto* const& from, auto*& to) {
            using T = std::remove_pointer_t<std::remove_reference_t<decltype(to)>>;
            SCOPED_TRACE("link " + std::to_string(checked));
            // The trace above has already used the old value of checked, so trace and child index
            // agree. Link 0 is looked up under child 0, link 1 under child 1.
            auto* child = copyObject->transform()->GetChild(static_cast<size_t>(checked++));
            const auto same = child->GetChild(0)->gameObject()->template GetComponents<T>();
            // The decoy and the linked control. This also guards the read of same[1]. A failure
            // leaves only the lambda, and since checked has already moved on, the next link still
            // meets its own child.
            ASSERT_EQ(same.size(), 2u);
            EXPECT_NE(to, from) << "the copy still points at the original's control";
            EXPECT_EQ(to, same[1]);
        });
        EXPECT_EQ(checked, made);
    }

private:
    // Runs EachLink for the structs from left to right, an order the comma fold guarantees. The
    // callback is taken by value, yet the counters still add up across structs, because the
    // lambdas capture them by reference.
    template <class C, class... S, class F>
    static void ForEachLink(const C& from, C& to, engine::CopiedStructs<S...>, F f) {
        (engine::cloning_detail::EachLink(static_cast<const S&>(from), static_cast<S&>(to), f), ...);
    }
};

// The component type is written out in each call because it cannot be deduced from a braced list.
// Fields inherited from a base, such as interactable, are listed for each control, so a
// CopiedFields that omits the base's struct is caught.
TEST_F(Clone, EveryFieldOfEveryEngineControlSurvivesACopy) {
    // Shared by the setters that capture it by reference. They run inside the calls below, while
    // it is still in scope.
    auto sprite = engine::Sprite::FromTexture(Texture("picture"));
    ExpectEachFieldCopied<ui::Text>("Text", {
        {"text", [](ui::Text& c) { c.SetText("copied"); }},
        {"color", [](ui::Text& c) { c.color = {0.1f, 0.2f, 0.3f, 0.4f}; }},
        {"fontSize", [](ui::Text& c) { c.fontSize = 31; }},
    });
    ExpectEachFieldCopied<ui::Image>("Image", {
        {"color", [](ui::Image& c) { c.color = engine::Color::Grey(); }},
        {"sprite", [&](ui::Image& c) { c.SetSprite(sprite); }},
        {"preserveAspect", [](ui::Image& c) { c.preserveAspect = true; }},
    });
    ExpectEachFieldCopied<ui::Button>("Button", {
        {"interactable", [](ui::Button& c) { c.interactable = false; }},
        {"onClick", [](ui::Button& c) { c.onClick.AddListener(&Listener); }},
    });
    // The value 0.25 lies inside the slider's default range of 0 to 1, so clamping leaves it as it
    // is. The range fields are changed on other sliders and do not affect it.
    ExpectEachFieldCopied<ui::Slider>("Slider", {
        {"interactable", [](ui::Slider& c) { c.interactable = false; }},
        {"minValue", [](ui::Slider& c) { c.minValue = -2; }},
        {"maxValue", [](ui::Slider& c) { c.maxValue = 9; }},
        {"value", [](ui::Slider& c) { c.SetValueWithoutNotify(0.25f); }},
        {"onValueChanged", [](ui::Slider& c) { c.onValueChanged.AddListener(&FloatListener); }},
    });
    ExpectEachFieldCopied<ui::Toggle>("Toggle", {
        {"interactable", [](ui::Toggle& c) { c.interactable = false; }},
        {"isOn", [](ui::Toggle& c) { c.SetIsOnWithoutNotify(true); }},
        {"onValueChanged", [](ui::Toggle& c) { c.onValueChanged.AddListener(&BoolListener); }},
    });
    ExpectEachFieldCopied<ui::Dropdown>("Dropdown", {
        {"interactable", [](ui::Dropdown& c) { c.interactable = false; }},
        {"options", [&](ui::Dropdown& c) { c.AddOptions({ui::Dropdown::OptionData{"one", sprite}}); }},
        {"value", [](ui::Dropdown& c) {
             // The options come first because a selected index is held to the options that exist.
             // With three of them, 2 is a valid index and differs from the default 0.
             c.AddOptions(std::vector<std::string>{"one", "two", "three"});
             c.SetValueWithoutNotify(2);
         }},
        {"onValueChanged", [](ui::Dropdown& c) { c.onValueChanged.AddListener(&IntListener); }},
    });
    // The camera lives on an object of its own, outside the one being copied. It is compared as a
    // plain field, so the copy must name the very same camera.
    ExpectEachFieldCopied<ui::Canvas>("Canvas", {
        {"renderMode", [](ui::Canvas& c) { c.renderMode = ui::RenderMode::WorldSpace; }},
        {"worldCamera", [](ui::Canvas& c) { c.worldCamera = GameObject::Create("eye")->AddComponent<engine::Camera>(); }},
        {"planeDistance", [](ui::Canvas& c) { c.planeDistance = 3; }},
        {"sortingOrder", [](ui::Canvas& c) { c.sortingOrder = -4; }},
    });
    ExpectEachFieldCopied<ui::CanvasScaler>("CanvasScaler", {
        {"uiScaleMode", [](ui::CanvasScaler& c) { c.uiScaleMode = ui::CanvasScaler::ScaleMode::ScaleWithScreenSize; }},
        {"scaleFactor", [](ui::CanvasScaler& c) { c.scaleFactor = 2.5f; }},
        {"referenceResolution", [](ui::CanvasScaler& c) { c.referenceResolution = {1920, 1080}; }},
        {"matchWidthOrHeight", [](ui::CanvasScaler& c) { c.matchWidthOrHeight = 0.5f; }},
        {"referencePixelsPerUnit", [](ui::CanvasScaler& c) { c.referencePixelsPerUnit = 64; }},
    });
}

TEST_F(Clone, EveryFieldOfCamerasAndMeshesSurvivesACopy) {
    ExpectEachFieldCopied<engine::Camera>("Camera", {
        {"fieldOfView", [](engine::Camera& c) { c.fieldOfView = 42; }},
        {"nearClipPlane", [](engine::Camera& c) { c.nearClipPlane = 0.05f; }},
        {"farClipPlane", [](engine::Camera& c) { c.farClipPlane = 80; }},
        {"isMain", [](engine::Camera& c) { c.isMain = true; }},
        {"clearFlags", [](engine::Camera& c) { c.clearFlags = engine::Camera::ClearFlags::Depth; }},
        {"backgroundColor", [](engine::Camera& c) { c.backgroundColor = engine::Color::Clear(); }},
        {"projectionMatrix", [](engine::Camera& c) { c.projectionMatrix = engine::Matrix4(2.0f); }},
    });
    // An empty mesh is enough, since it only has to differ from the default. Original and copy are
    // then compared through the struct's own equality.
    ExpectEachFieldCopied<engine::MeshFilter>("MeshFilter", {
        {"mesh", [](engine::MeshFilter& c) { c.SetMesh(std::make_shared<engine::Mesh>()); }},
    });
    ExpectEachFieldCopied<engine::MeshRenderer>("MeshRenderer", {
        {"materials", [](engine::MeshRenderer& c) {
             c.SetMaterials({engine::MaterialData{"sign", engine::Color::Grey(), Texture("sign"), 3}});
         }},
    });
}

// The flags are flipped away from their defaults: holdsInterface, richText and interactable start
// as true, so their setters write false. Writing true would be stopped by the check that a setter
// changes something.
TEST_F(Clone, EveryFieldOfTheKitsControlsSurvivesACopy) {
    auto sprite = engine::Sprite::FromTexture(Texture("picture"));
    ExpectEachFieldCopied<uikit::RichText>("RichText", {
        {"text", [](uikit::RichText& c) { c.SetText("<b>copied</b>"); }},
        {"color", [](uikit::RichText& c) { c.color = engine::Color::Grey(); }},
        {"fontSize", [](uikit::RichText& c) { c.fontSize = 12.5f; }},
        {"richText", [](uikit::RichText& c) { c.richText = false; }},
    });
    ExpectEachFieldCopied<uikit::ModalWindow>("ModalWindow", {
        {"titleText", [](uikit::ModalWindow& c) { c.titleText = "Title"; }},
        {"descriptionText", [](uikit::ModalWindow& c) { c.descriptionText = "Description"; }},
        {"holdsInterface", [](uikit::ModalWindow& c) { c.holdsInterface = false; }},
        {"onOpen", [](uikit::ModalWindow& c) { c.onOpen.AddListener(&Listener); }},
        {"onClose", [](uikit::ModalWindow& c) { c.onClose.AddListener(&Listener); }},
    });
    // The first two fields come from the button this component derives from. They pass only if its
    // own CopiedFields also names the inherited structs.
    ExpectEachFieldCopied<uikit::MainButton>("MainButton", {
        {"interactable", [](uikit::MainButton& c) { c.interactable = false; }},
        {"onClick", [](uikit::MainButton& c) { c.onClick.AddListener(&Listener); }},
        {"buttonText", [](uikit::MainButton& c) { c.buttonText = "Go"; }},
    });
    ExpectEachFieldCopied<uikit::ListItemPictureCard>("ListItemPictureCard", {
        {"titleText", [](uikit::ListItemPictureCard& c) { c.titleText = "Plaza"; }},
        {"descriptionText", [](uikit::ListItemPictureCard& c) { c.descriptionText = "1.2 km"; }},
        {"firstImage", [&](uikit::ListItemPictureCard& c) { c.firstImage = sprite; }},
        {"secondImage", [&](uikit::ListItemPictureCard& c) { c.secondImage = sprite; }},
    });
}

// The four components use the same two field names, but their entries hold different things:
// strings, strings with markup, sprites and textures. One entry is enough to make the list differ
// from an empty one.
TEST_F(Clone, EveryFieldOfTheLanguageComponentsSurvivesACopy) {
    const auto english = LanguageType::English;
    auto sprite = engine::Sprite::FromTexture(Texture("en"));
    ExpectEachFieldCopied<KestFramework::UiTextLanguage>("UiTextLanguage", {
        {"Label", [](KestFramework::UiTextLanguage& c) { c.Label = "title"; }},
        {"textLanguageConfig", [&](KestFramework::UiTextLanguage& c) { c.textLanguageConfig = {{english, "Hello"}}; }},
    });
    ExpectEachFieldCopied<KestFramework::RichTextLanguage>("RichTextLanguage", {
        {"Label", [](KestFramework::RichTextLanguage& c) { c.Label = "rich"; }},
        {"textLanguageConfig", [&](KestFramework::RichTextLanguage& c) { c.textLanguageConfig = {{english, "<b>Hi</b>"}}; }},
    });
    ExpectEachFieldCopied<KestFramework::UiImageLanguage>("UiImageLanguage", {
        {"Label", [](KestFramework::UiImageLanguage& c) { c.Label = "flag"; }},
        {"textLanguageConfig", [&](KestFramework::UiImageLanguage& c) { c.textLanguageConfig = {{english, sprite}}; }},
    });
    // This setter reads english without capturing it, which the language allows for a const enum
    // initialised with a constant. A sprite or texture declared outside would need a capture.
    ExpectEachFieldCopied<KestFramework::MeshTextureLanguage>("MeshTextureLanguage", {
        {"Label", [](KestFramework::MeshTextureLanguage& c) { c.Label = "sign"; }},
        {"textLanguageConfig", [](KestFramework::MeshTextureLanguage& c) { c.textLanguageConfig = {{english, Texture("sign")}}; }},
    });
}

// Covers the components that declare CopiedLinks. A link added to one of them is picked up by the
// walk, but another component with links needs a line of its own here.
TEST_F(Clone, EveryLinkIntoTheComponentsOwnSubtreePointsAtTheCopysControl) {
    ExpectEveryLinkRemapped<ui::Dropdown>("Dropdown");
    ExpectEveryLinkRemapped<uikit::ModalWindow>("ModalWindow");
    ExpectEveryLinkRemapped<uikit::MainButton>("MainButton");
    ExpectEveryLinkRemapped<uikit::ListItemPictureCard>("ListItemPictureCard");
    ExpectEveryLinkRemapped<KestFramework::UI::ScrollViewItem>("ScrollViewItem");
    ExpectEveryLinkRemapped<KestFramework::UI::ScrollToggleItem>("ScrollToggleItem");
}

// Each component as its bases alone, plus the members its copies rightly leave behind (the
// remembered links, a control taken at creation, a registration). A component larger than
// its bare form keeps a member that no copy carries.
struct BareText : engine::Component, ui::TextFields, engine::Cloneable {};
struct BareImage : engine::Component, ui::ImageFields, engine::Cloneable {};
// Has no Cloneable base, unlike the concrete controls below, which add it themselves. The bare
// forms have to mirror such differences, because a base can change the size.
struct BareSelectable : engine::Component, ui::SelectableFields {};
// Built on the real ui::Selectable and not on BareSelectable. A stray member there enlarges both
// sides of this comparison equally, so it is reported once, in the row for Selectable.
struct BareButton : ui::Selectable, ui::ButtonFields, engine::Cloneable {};
struct BareSlider : ui::Selectable, ui::SliderFields, engine::Cloneable {};
struct BareToggle : ui::Selectable, ui::ToggleFields, engine::Cloneable {};
// Fields and links are separate bases, since a copy treats them differently: fields are taken over
// as they are, links are redirected into the copy.
struct BareDropdown : ui::Selectable, ui::DropdownFields, ui::DropdownLinks, engine::Cloneable {
    engine::SubtreeLinks links;
};
struct BareCanvas : engine::Component, ui::CanvasFields, engine::Cloneable {};
struct BareCanvasScaler : engine::Component, ui::CanvasScalerFields, engine::Cloneable {};
struct BareCamera : engine::Component, engine::CameraFields, engine::Cloneable {};
struct BareMeshFilter : engine::Component, engine::MeshFilterFields, engine::Cloneable {};
struct BareMeshRenderer : engine::Component, engine::MeshRendererFields, engine::Cloneable {};
struct BareRichText : engine::Component, uikit::RichTextFields, engine::Cloneable {};
struct BareModalWindow : engine::Component, uikit::ModalWindowFields, uikit::ModalWindowLinks, engine::Cloneable {
    engine::SubtreeLinks links;
};
// Cloneable is not repeated, because ui::Button already brings it in. The SubtreeLinks member is
// still needed, because the button has no links of its own.
struct BareMainButton : ui::Button, uikit::MainButtonFields, uikit::MainButtonLinks {
    engine::SubtreeLinks links;
};
struct BareListItemPictureCard : engine::Component,
                                 uikit::ListItemPictureCardFields,
                                 uikit::ListItemPictureCardLinks,
                                 engine::Cloneable {
    engine::SubtreeLinks links;
};
struct BareScrollViewItem : engine::Component, KestFramework::UI::ScrollViewItemLinks, engine::Cloneable {
    engine::SubtreeLinks links;
};
// Adds just its own link struct: the remembered links and Cloneable already come with
// ScrollViewItem.
struct BareScrollToggleItem : KestFramework::UI::ScrollViewItem, KestFramework::UI::ScrollToggleItemLinks {};
// The optional string stands for the registration, which belongs to one component. It is listed
// here, outside the copied struct, because a copy registers for itself when it is enabled.
struct BareMultiLanguage : engine::Component, KestFramework::MultiLanguageFields {
    std::optional<std::string> registeredAs;
};
// This and the next two differ from MultiLanguage only in the type of their entries. They have
// rows of their own, so that a stray member is reported at the level that introduced it.
struct BareTextLanguageBase : KestFramework::MultiLanguage, KestFramework::TextLanguageFields {};
struct BareSpriteLanguageBase : KestFramework::MultiLanguage, KestFramework::SpriteLanguageFields {};
struct BareTextureLanguageBase : KestFramework::MultiLanguage, KestFramework::TextureLanguageFields {};
// The pointer stands for the control the component finds on its own object. A copy finds its own
// in the same way, so the pointer is not carried over.
struct BareUiTextLanguage : KestFramework::TextLanguageBase, engine::Cloneable {
    ui::Text* control;
};
struct BareRichTextLanguage : KestFramework::TextLanguageBase, engine::Cloneable {
    uikit::RichText* control;
};
struct BareUiImageLanguage : KestFramework::SpriteLanguageBase, engine::Cloneable {
    ui::Image* control;
};
struct BareMeshTextureLanguage : KestFramework::TextureLanguageBase, engine::Cloneable {
    engine::MeshRenderer* control;
};

// The language offers no way to list a class's members, so the test compares sizes. On a platform
// with 8-byte pointers, a pointer added directly to ui::Slider makes it 8 bytes larger than
// BareSlider, and the row for Slider fails.
TEST(CloneLayout, NoComponentKeepsAMemberOutsideTheStructsItsCopiesCarry) {
    struct Case {
        const char* kind;
        // The real component's size and the size expected from its bare form, in that order.
        // Swapping them would go unnoticed by the comparison.
        std::size_t size, bare;
    };
    // Nothing collects the components automatically: a new one needs a bare form above and a row
    // here.
    const Case cases[] = {
        {"Text", sizeof(ui::Text), sizeof(BareText)},
        {"Image", sizeof(ui::Image), sizeof(BareImage)},
        {"Selectable", sizeof(ui::Selectable), sizeof(BareSelectable)},
        {"Button", sizeof(ui::Button), sizeof(BareButton)},
        {"Slider", sizeof(ui::Slider), sizeof(BareSlider)},
        {"Toggle", sizeof(ui::Toggle), sizeof(BareToggle)},
        {"Dropdown", sizeof(ui::Dropdown), sizeof(BareDropdown)},
        {"Canvas", sizeof(ui::Canvas), sizeof(BareCanvas)},
        {"CanvasScaler", sizeof(ui::CanvasScaler), sizeof(BareCanvasScaler)},
        {"Camera", sizeof(engine::Camera), sizeof(BareCamera)},
        {"MeshFilter", sizeof(engine::MeshFilter), sizeof(BareMeshFilter)},
        {"MeshRenderer", sizeof(engine::MeshRenderer), sizeof(BareMeshRenderer)},
        {"RichText", sizeof(uikit::RichText), sizeof(BareRichText)},
        {"ModalWindow", sizeof(uikit::ModalWindow), sizeof(BareModalWindow)},
        {"MainButton", sizeof(uikit::MainButton), sizeof(BareMainButton)},
        {"ListItemPictureCard", sizeof(uikit::ListItemPictureCard), sizeof(BareListItemPictureCard)},
        {"ScrollViewItem", sizeof(KestFramework::UI::ScrollViewItem), sizeof(BareScrollViewItem)},
        {"ScrollToggleItem", sizeof(KestFramework::UI::ScrollToggleItem), sizeof(BareScrollToggleItem)},
        {"MultiLanguage", sizeof(KestFramework::MultiLanguage), sizeof(BareMultiLanguage)},
        {"TextLanguageBase", sizeof(KestFramework::TextLanguageBase), sizeof(BareTextLanguageBase)},
        {"SpriteLanguageBase", sizeof(KestFramework::SpriteLanguageBase), sizeof(BareSpriteLanguageBase)},
        {"TextureLanguageBase", sizeof(KestFramework::TextureLanguageBase), sizeof(BareTextureLanguageBase)},
        {"UiTextLanguage", sizeof(KestFramework::UiTextLanguage), sizeof(BareUiTextLanguage)},
        {"RichTextLanguage", sizeof(KestFramework::RichTextLanguage), sizeof(BareRichTextLanguage)},
        {"UiImageLanguage", sizeof(KestFramework::UiImageLanguage), sizeof(BareUiImageLanguage)},
        {"MeshTextureLanguage", sizeof(KestFramework::MeshTextureLanguage), sizeof(BareMeshTextureLanguage)},
    };
    // EXPECT and not ASSERT, so one run reports all the components that have grown.
    for (const Case& c : cases)
        EXPECT_EQ(c.size, c.bare) << c.kind
                                  << " has a member outside its copied structs: move it into one so that copies "
                                     "carry it, or add it to the bare form here if copies must not";
}

}  // namespace
