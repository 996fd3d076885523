/*
 * Checks how a chosen language reaches text, rich text, image and mesh components, and how the
 * choice is stored and read back. Components register in a static map by label while they are
 * enabled. SetLanguage stores the number, applies the language to the registered components in
 * label order and then raises an event; a component enabled later picks up the current language by
 * itself. The map, the event, the cached language and the preferences outlive a single test, so
 * the fixture resets them. Components are built on inactive objects and activated last, because
 * enabling is what reads their label and entries.
 */
#include "ui/multilanguage/mesh_texture_language.h"
#include "ui/multilanguage/multi_language.h"
#include "ui/multilanguage/rich_text_language.h"
#include "ui/multilanguage/ui_image_language.h"
#include "ui/multilanguage/ui_text_language.h"

#include "engine/application.h"
#include "engine/assets/mesh.h"
#include "engine/assets/texture.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"
#include "uikit/rich_text.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using engine::GameObject;
using KestFramework::LanguageType;
using KestFramework::MultiLanguage;
using KestFramework::UiTextLanguage;

// The zero value, which Language() returns while nothing has been chosen. The tests also rely on
// Chinese being 1 and English being 2, both in the stored preference and in the recorded strings.
constexpr LanguageType kNone{};
constexpr LanguageType kChinese = LanguageType::Chinese;
constexpr LanguageType kEnglish = LanguageType::English;

// Records every language it is given; throws when asked to.
class Probe : public MultiLanguage {
public:
    // Must be set before the probe can receive a language, because it is dereferenced without a
    // check.
    std::vector<std::string>* log = nullptr;
    bool throws = false;
    void OnLanguageSetting(LanguageType type) override {
        // Recorded before the throw, so a failing probe still shows up in the order of calls.
        // Label a with English gives "a:2".
        log->push_back(Label + ":" + std::to_string(static_cast<int>(type)));
        if (throws) throw std::runtime_error("broken control");
    }
};

// Gives each test its own preferences folder and an empty registry.
class Languages : public testsupport::EngineTest {
protected:
    Languages() {
        // The path has to be set before Restart, which reloads the preferences from it.
        engine::Application::SetPersistentDataPath(dir_.str());
        Restart();
        MultiLanguage::mutilLanguageItems.clear();
    }
    ~Languages() override {
        // The event is static and its handlers capture locals of the test, so they must not remain
        // after it. Handlers are added with this as their owner, which lets one call remove them
        // all.
        MultiLanguage::OnLanguageChanged().RemoveListenersOf(this);
        MultiLanguage::mutilLanguageItems.clear();
        MultiLanguage::language.reset();
    }

    // What a new run sees: the settings read again from the same folder, nothing cached.
    static void Restart() {
        engine::Prefs::Reload();
        // Forces the next Language() call back to the preferences. Registered components are left
        // alone here; the map is cleared by the constructor and destructor.
        MultiLanguage::language.reset();
    }

    // Builds the object in an order that matters: the control and its authored text first, then
    // the language component with its label and entries, and activation last. On an active object
    // the component could be enabled while its label and entries are still empty.
    UiTextLanguage* MakeText(const std::string& label, const std::string& authored,
                             std::vector<KestFramework::TextLanguageBase::LanguageConfig> configs) {
        GameObject* go = GameObject::Create(label);
        go->SetActive(false);
        go->AddComponent<engine::ui::Text>()->SetText(authored);
        auto* c = go->AddComponent<UiTextLanguage>();
        c->Label = label;
        c->textLanguageConfig = std::move(configs);
        go->SetActive(true);
        return c;
    }
    UiTextLanguage* MakeGreeting(const std::string& label = "greeting") {
        return MakeText(label, "authored", {{kChinese, "你好"}, {kEnglish, "Hello"}});
    }
    // Follows the same order as MakeText. Here the log pointer, too, must be in place before
    // activation, since enabling may deliver a language at once.
    Probe* MakeProbe(const std::string& label, bool throws = false) {
        GameObject* go = GameObject::Create(label);
        go->SetActive(false);
        auto* p = go->AddComponent<Probe>();
        p->Label = label;
        p->log = &applied_;
        p->throws = throws;
        go->SetActive(true);
        return p;
    }
    // A new object on each call, so the tests can tell textures apart by pointer.
    static std::shared_ptr<engine::Texture2D> Texture(const char* name) {
        auto t = std::make_shared<engine::Texture2D>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
        t->SetName(name);
        return t;
    }

    testsupport::TempDir dir_;
    std::vector<std::string> applied_;
};

TEST_F(Languages, OnTheFirstRunNoLanguageIsChosenAndAuthoredContentStays) {
    UiTextLanguage* text = MakeGreeting();
    // Asking for the language must not store anything either, which the last check of this test
    // confirms.
    EXPECT_EQ(MultiLanguage::Language(), kNone);
    EXPECT_EQ(text->text->text(), "authored");
    EXPECT_FALSE(engine::Prefs::HasKey("language")) << "reading does not write";
}

TEST_F(Languages, ChangingTheLanguageReappliesItToEveryKindOfComponent) {
    UiTextLanguage* text = MakeGreeting();

    GameObject* richObject = GameObject::Create("rich");
    richObject->SetActive(false);
    richObject->AddComponent<uikit::RichText>()->SetText("<b>authored</b>");
    auto* rich = richObject->AddComponent<KestFramework::RichTextLanguage>();
    rich->Label = "rich";
    rich->textLanguageConfig = {{kEnglish, "<b>Maps</b>"}, {kChinese, "<b>地图</b>"}};
    richObject->SetActive(true);

    auto chineseFlag = engine::Sprite::FromTexture(Texture("zh"));
    auto englishFlag = engine::Sprite::FromTexture(Texture("en"));
    GameObject* imageObject = GameObject::Create("image");
    imageObject->SetActive(false);
    imageObject->AddComponent<engine::ui::Image>();
    auto* image = imageObject->AddComponent<KestFramework::UiImageLanguage>();
    image->Label = "flag";
    image->textLanguageConfig = {{kChinese, chineseFlag}, {kEnglish, englishFlag}};
    imageObject->SetActive(true);

    auto chineseSign = Texture("sign-zh");
    auto englishSign = Texture("sign-en");
    auto authoredSign = Texture("sign");
    GameObject* meshObject = GameObject::Create("mesh");
    meshObject->SetActive(false);
    auto* renderer = meshObject->AddComponent<engine::MeshRenderer>();
    // Two materials, so the test can tell replacing the first texture from replacing all of them.
    // The second starts with no texture and must stay that way.
    renderer->SetMaterials({engine::MaterialData{"sign", engine::Color::White(), authoredSign},
                            engine::MaterialData{"frame", engine::Color::White(), nullptr}});
    auto* mesh = meshObject->AddComponent<KestFramework::MeshTextureLanguage>();
    mesh->Label = "sign";
    mesh->textLanguageConfig = {{kChinese, chineseSign}, {kEnglish, englishSign}};
    meshObject->SetActive(true);

    // The components were given no control: activation made them find the one on their own object.
    EXPECT_EQ(rich->text, richObject->GetComponent<uikit::RichText>());
    EXPECT_EQ(image->text, imageObject->GetComponent<engine::ui::Image>());
    EXPECT_EQ(mesh->mesh, renderer);
    // One entry per label: greeting, rich, flag and sign.
    EXPECT_EQ(MultiLanguage::mutilLanguageItems.size(), 4u);

    std::vector<std::string> seenByHandler;
    // Reads the text from inside the handler, so the recorded strings prove the order. If the
    // event came first, the first entry would be "2 authored" and not "2 Hello".
    MultiLanguage::OnLanguageChanged().AddListener(this, [&](LanguageType t) {
        // Raised after the components have it.
        seenByHandler.push_back(std::to_string(static_cast<int>(t)) + " " + text->text->text());
    });

    MultiLanguage::SetLanguage(kEnglish);
    EXPECT_EQ(text->text->text(), "Hello");
    EXPECT_EQ(rich->text->text(), "<b>Maps</b>");
    EXPECT_EQ(image->text->sprite(), englishFlag);
    EXPECT_EQ(renderer->materials()[0].baseColorTexture, englishSign);
    EXPECT_EQ(renderer->materials()[1].baseColorTexture, nullptr) << "only the main material";

    MultiLanguage::SetLanguage(kChinese);
    EXPECT_EQ(text->text->text(), "你好");
    // PlainText leaves out the markup, so the stored "<b>地图</b>" comes back without its tags.
    EXPECT_EQ(rich->text->PlainText(), "地图");
    EXPECT_EQ(image->text->sprite(), chineseFlag);
    EXPECT_EQ(renderer->materials()[0].baseColorTexture, chineseSign);
    EXPECT_EQ(seenByHandler, (std::vector<std::string>{"2 Hello", "1 你好"}));
    // The preference holds the later of the two choices, as the number of Chinese.
    EXPECT_EQ(engine::Prefs::GetInt("language"), 1);
}

TEST_F(Languages, SettingTheCurrentLanguageAgainWritesAndRaisesNothing) {
    UiTextLanguage* text = MakeGreeting();
    int raised = 0;
    MultiLanguage::OnLanguageChanged().AddListener(this, [&](LanguageType) { ++raised; });
    MultiLanguage::SetLanguage(kEnglish);
    // Removing the stored key and editing the text make a repeated write or a repeated application
    // visible. Without these two steps the second SetLanguage could do its full work and leave the
    // same result.
    engine::Prefs::DeleteKey("language");
    text->text->SetText("edited");
    MultiLanguage::SetLanguage(kEnglish);
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(engine::Prefs::HasKey("language"));
    EXPECT_EQ(text->text->text(), "edited");
}

TEST_F(Languages, AComponentEnabledLaterShowsTheCurrentLanguageAtOnce) {
    MultiLanguage::SetLanguage(kEnglish);
    UiTextLanguage* text = MakeGreeting();
    EXPECT_EQ(text->text->text(), "Hello");
}

TEST_F(Languages, AComponentWithoutAnEntryForTheLanguageKeepsItsContent) {
    UiTextLanguage* text = MakeText("only-chinese", "authored", {{kChinese, "地图"}});
    MultiLanguage::SetLanguage(kEnglish);
    EXPECT_EQ(text->text->text(), "authored");
    MultiLanguage::SetLanguage(kChinese);
    EXPECT_EQ(text->text->text(), "地图");
    MultiLanguage::SetLanguage(kEnglish);
    // Falling back to the authored text would need a saved original. The component just leaves its
    // control alone when no entry matches.
    EXPECT_EQ(text->text->text(), "地图") << "still the last language it had an entry for";
}

TEST_F(Languages, TheFirstMatchingEntryWins) {
    UiTextLanguage* text = MakeText("twice", "authored", {{kEnglish, "first"}, {kEnglish, "second"}});
    MultiLanguage::SetLanguage(kEnglish);
    EXPECT_EQ(text->text->text(), "first");
}

TEST_F(Languages, TheChosenLanguageSurvivesARestart) {
    MultiLanguage::SetLanguage(kChinese);
    Restart();
    // Makes sure the cached value is really gone, so that the next line must read the preferences.
    EXPECT_FALSE(MultiLanguage::language.has_value());
    EXPECT_EQ(MultiLanguage::Language(), kChinese);
    // The restored choice also reaches a component created afterwards, with no SetLanguage call in
    // the new run.
    EXPECT_EQ(MakeGreeting()->text->text(), "你好");
}

TEST_F(Languages, ComponentsAreRegisteredExactlyWhileEnabled) {
    UiTextLanguage* text = MakeGreeting();
    text->SetEnabled(false);
    EXPECT_EQ(MultiLanguage::mutilLanguageItems.count("greeting"), 0u);
    // The disabled component is out of the map, so this change passes it by. Enabling it below
    // catches it up.
    MultiLanguage::SetLanguage(kEnglish);
    EXPECT_EQ(text->text->text(), "authored");
    text->SetEnabled(true);
    EXPECT_EQ(text->text->text(), "Hello");
    EXPECT_EQ(MultiLanguage::mutilLanguageItems.at("greeting").get(), text);
    // Destroying an enabled component must take it out of the map, which would otherwise still
    // list it at the next change.
    engine::DestroyImmediate(text->gameObject());
    EXPECT_TRUE(MultiLanguage::mutilLanguageItems.empty());
}

TEST_F(Languages, ComponentsAreAppliedInLabelOrderAndOneFailureStopsNoneOfTheOthers) {
    // Created in the order c, a, b, so that neither creation order nor its reverse can pass for
    // label order. The probe that throws comes first by label, with two still to follow.
    MakeProbe("c");
    MakeProbe("a", /*throws=*/true);
    MakeProbe("b");
    // Drops whatever the probes recorded while they were being enabled.
    applied_.clear();
    int raised = 0;
    MultiLanguage::OnLanguageChanged().AddListener(this, [&](LanguageType) {
        ++raised;
        throw std::runtime_error("broken handler");
    });
    // Added after the throwing handler, so it is not reached, and raised stays at 1.
    MultiLanguage::OnLanguageChanged().AddListener(this, [&](LanguageType) { ++raised; });
    engine::ScopedCapture capture;
    MultiLanguage::SetLanguage(kEnglish);
    EXPECT_EQ(applied_, (std::vector<std::string>{"a:2", "b:2", "c:2"}));
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "broken control"));
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "broken handler"));
    // Failures in components and handlers do not undo the change: the language stays in force and
    // is stored.
    EXPECT_EQ(MultiLanguage::Language(), kEnglish);
    EXPECT_EQ(engine::Prefs::GetInt("language"), 2);
    EXPECT_EQ(raised, 1) << "the event's own rule: a throwing handler ends that raise";
}

TEST_F(Languages, ASecondComponentWithATakenLabelIsNotRegisteredAndCannotUnregisterTheFirst) {
    UiTextLanguage* first = MakeGreeting("greeting");
    engine::ScopedCapture capture;
    // Set between the two creations: first gets the language from this call, second gets it when
    // it is enabled, although its label is already taken.
    MultiLanguage::SetLanguage(kEnglish);
    UiTextLanguage* second = MakeGreeting("greeting");
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Warning, "\"greeting\""));
    EXPECT_EQ(second->text->text(), "Hello") << "it still shows the language in force at its enable";
    EXPECT_EQ(MultiLanguage::mutilLanguageItems.at("greeting").get(), first);

    // Disabling the unregistered component must not erase by label alone, since the entry under
    // that label belongs to first.
    second->SetEnabled(false);
    EXPECT_EQ(MultiLanguage::mutilLanguageItems.at("greeting").get(), first);
    // A further change shows that first is still reached, beyond its entry being there.
    MultiLanguage::SetLanguage(kChinese);
    EXPECT_EQ(first->text->text(), "你好");
}

TEST_F(Languages, AComponentThatDisablesAnotherDuringAChangeSkipsIt) {
    UiTextLanguage* later = MakeGreeting("z-later");
    GameObject* go = GameObject::Create("switcher");
    go->SetActive(false);
    // Disables another component while a change is being applied, so the map loses an entry in the
    // middle of the pass.
    struct Switcher : MultiLanguage {
        engine::Component* target = nullptr;
        void OnLanguageSetting(LanguageType type) override {
            // Limited to English, so nothing happens when the switcher is activated with no
            // language chosen.
            if (type == LanguageType::English && target) target->SetEnabled(false);
        }
    };
    auto* switcher = go->AddComponent<Switcher>();
    // The label sorts before "z-later", so the switcher runs first and its target is still waiting
    // for its turn.
    switcher->Label = "a-switcher";
    switcher->target = later;
    go->SetActive(true);
    MultiLanguage::SetLanguage(kEnglish);
    EXPECT_EQ(later->text->text(), "authored");
}

// A copy of an object (Instantiate) takes each language component with its label and
// entries and its own control: the copy follows the language on its own controls.
TEST_F(Languages, ACopiedObjectsComponentsWorkOnTheCopysControls) {
    auto englishFlag = engine::Sprite::FromTexture(Texture("en"));
    auto englishSign = Texture("sign-en");
    GameObject* original = GameObject::Create("original");
    // Stays inactive to the end, so its components do not register and the copies find their
    // labels free.
    original->SetActive(false);
    original->AddComponent<engine::ui::Text>()->SetText("authored");
    original->AddComponent<engine::ui::Image>();
    original->AddComponent<engine::MeshRenderer>()->SetMaterials(
        {engine::MaterialData{"sign", engine::Color::White(), Texture("sign")}});
    auto* text = original->AddComponent<UiTextLanguage>();
    text->Label = "text";
    text->textLanguageConfig = {{kEnglish, "Hello"}};
    auto* image = original->AddComponent<KestFramework::UiImageLanguage>();
    image->Label = "image";
    image->textLanguageConfig = {{kEnglish, englishFlag}};
    auto* mesh = original->AddComponent<KestFramework::MeshTextureLanguage>();
    mesh->Label = "mesh";
    mesh->textLanguageConfig = {{kEnglish, englishSign}};
    GameObject* richOriginal = GameObject::Create("rich original");
    richOriginal->SetActive(false);
    richOriginal->AddComponent<uikit::RichText>()->SetText("authored");
    auto* rich = richOriginal->AddComponent<KestFramework::RichTextLanguage>();
    rich->Label = "rich";
    rich->textLanguageConfig = {{kEnglish, "<b>Maps</b>"}};
    // Chosen before the copies exist: they receive it through being enabled, not through this
    // call.
    MultiLanguage::SetLanguage(kEnglish);

    GameObject* copy = engine::Instantiate(original);
    // A copy of an inactive object is inactive too. Activating it makes its components find their
    // controls, register and apply the language.
    copy->SetActive(true);
    GameObject* richCopy = engine::Instantiate(richOriginal);
    richCopy->SetActive(true);

    auto* copiedText = copy->GetComponent<UiTextLanguage>();
    auto* copiedImage = copy->GetComponent<KestFramework::UiImageLanguage>();
    auto* copiedMesh = copy->GetComponent<KestFramework::MeshTextureLanguage>();
    auto* copiedRich = richCopy->GetComponent<KestFramework::RichTextLanguage>();
    // Stops here if a component is absent, because the lines below dereference all four pointers.
    ASSERT_TRUE(copiedText && copiedImage && copiedMesh && copiedRich);
    EXPECT_EQ(copiedText->Label, "text");
    EXPECT_EQ(copiedRich->Label, "rich");
    // The controls are compared with those found on the copy itself. Correct text alone would not
    // show which object the component is linked to.
    EXPECT_EQ(copiedText->text, copy->GetComponent<engine::ui::Text>());
    EXPECT_EQ(copiedImage->text, copy->GetComponent<engine::ui::Image>());
    EXPECT_EQ(copiedMesh->mesh, copy->GetComponent<engine::MeshRenderer>());
    EXPECT_EQ(copiedRich->text, richCopy->GetComponent<uikit::RichText>());
    EXPECT_EQ(copiedText->text->text(), "Hello");
    EXPECT_EQ(copiedImage->text->sprite(), englishFlag);
    // Checked through the copied component's own renderer, since the original's material still has
    // the authored texture.
    EXPECT_EQ(copiedMesh->mesh->materials()[0].baseColorTexture, englishSign);
    EXPECT_EQ(copiedRich->text->text(), "<b>Maps</b>");
    EXPECT_EQ(original->GetComponent<engine::ui::Text>()->text(), "authored") << "the original is inactive";
}

}  // namespace
