/*
 * Checks the small widget kit: a modal window, a captioned button, a picture card and a rich text
 * label. The tests build the hierarchy by hand and wire the child controls into the widget's
 * fields, then read what those controls show. Fields set on a window or card reach the controls on
 * Open or Refresh, not on assignment. Copying a template is covered too, since a copied widget has
 * to drive the controls of the copy.
 */
#include "engine/assets/instantiate.h"
#include "engine/assets/texture.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "support/engine_fixture.h"
#include "uikit/list_item_picture_card.h"
#include "uikit/main_button.h"
#include "uikit/modal_window.h"
#include "uikit/rich_text.h"

#include <string>
#include <vector>

namespace {

using engine::GameObject;

// Supplies the building blocks for the hierarchies: named children and small throwaway sprites.
class Kit : public testsupport::EngineTest {
protected:
    static GameObject* Child(GameObject* parent, const char* name) {
        GameObject* c = GameObject::Create(name);
        c->transform()->SetParent(parent->transform());
        return c;
    }
    static std::shared_ptr<engine::Sprite> Picture(const char* name) {
        // 2 x 2 pixels at 4 bytes each make the 16 bytes. Each call builds a new texture and
        // sprite, so pictures can be told apart by pointer.
        auto t = std::make_shared<engine::Texture2D>(2, 2, std::vector<std::uint8_t>(16, 9));
        t->SetName(name);
        return engine::Sprite::FromTexture(t);
    }
};

TEST_F(Kit, AModalWindowOpensAndClosesItsObjectAndReportsEachTransitionOnce) {
    GameObject* go = GameObject::Create("NetChackingTip");
    // The window's open state goes with its object, so it has to start inactive to count as
    // closed.
    go->SetActive(false);
    auto* window = go->AddComponent<uikit::ModalWindow>();
    window->titleLabel = Child(go, "Title")->AddComponent<engine::ui::Text>();
    window->descriptionLabel = Child(go, "Description")->AddComponent<engine::ui::Text>();
    std::vector<std::string> log;
    window->onOpen.AddListener([&] { log.push_back("open"); });
    window->onClose.AddListener([&] { log.push_back("close"); });
    window->titleText = "No network";
    window->descriptionText = "Check the connection";

    EXPECT_FALSE(window->isOpen());
    // Closing a window that is not open must leave the log empty.
    window->Close();
    window->Open();
    window->descriptionText = "Still checking";
    window->Open();  // asked again every frame: texts refresh, nothing else
    EXPECT_TRUE(window->isOpen());
    EXPECT_TRUE(go->activeInHierarchy());
    EXPECT_EQ(window->titleLabel->text(), "No network");
    EXPECT_EQ(window->descriptionLabel->text(), "Still checking");
    window->Close();
    window->Close();
    EXPECT_FALSE(go->activeSelf());
    // Two calls each to Open and Close took effect, yet one entry of each kind remains, because
    // just the transitions are reported.
    EXPECT_EQ(log, (std::vector<std::string>{"open", "close"}));
}

TEST_F(Kit, AMainButtonIsItsObjectsButtonWithACaption) {
    GameObject* go = GameObject::Create("phoneButton");
    auto* main = go->AddComponent<uikit::MainButton>();
    main->textLabel = Child(go, "Text")->AddComponent<engine::ui::Text>();
    // Looked up by the base type: code that knows nothing of the kit can still find and use this
    // button.
    EXPECT_EQ(go->GetComponent<engine::ui::Button>(), main);
    main->SetText("Enter");
    EXPECT_EQ(main->text(), "Enter");
    EXPECT_EQ(main->textLabel->text(), "Enter");

    int clicks = 0;
    go->GetComponent<engine::ui::Button>()->onClick.AddListener([&] { ++clicks; });
    main->Click();
    // A button that is not interactable swallows the click, so the count stays at 1.
    main->interactable = false;
    main->Click();
    EXPECT_EQ(clicks, 1);
}

TEST_F(Kit, APictureCardShowsItsFieldsOnRefreshAndSkipsMissingControls) {
    GameObject* go = GameObject::Create("item");
    auto* card = go->AddComponent<uikit::ListItemPictureCard>();
    card->titleLabel = Child(go, "Title")->AddComponent<engine::ui::Text>();
    card->firstImageView = Child(go, "Image1")->AddComponent<engine::ui::Image>();
    card->secondImageView = Child(go, "Image2")->AddComponent<engine::ui::Image>();
    auto first = Picture("a"), second = Picture("b");
    card->titleText = "Harbour";
    // descriptionLabel is still null here. Refresh must pass over it and go on to fill the other
    // controls.
    card->descriptionText = "no label for this one";
    card->firstImage = first;
    card->secondImage = second;
    EXPECT_EQ(card->firstImageView->sprite(), nullptr) << "nothing shows before Refresh";
    card->Refresh();
    EXPECT_EQ(card->titleLabel->text(), "Harbour");
    EXPECT_EQ(card->firstImageView->sprite(), first);
    EXPECT_EQ(card->secondImageView->sprite(), second);
}

// Instantiate must redirect references inside the copied hierarchy to the copies, or a list item
// would write into its template.
TEST_F(Kit, ACopiedCardAndButtonDriveTheirOwnControls) {
    GameObject* tmpl = GameObject::Create("ContentTemplate");
    tmpl->SetActive(false);
    auto* card = tmpl->AddComponent<uikit::ListItemPictureCard>();
    GameObject* title = Child(tmpl, "Title");
    card->titleLabel = title->AddComponent<engine::ui::Text>();
    // Puts the image views one level deeper than the title, so the redirection is tested below the
    // direct children as well.
    GameObject* images = Child(tmpl, "Images");
    card->firstImageView = Child(images, "Image1")->AddComponent<engine::ui::Image>();
    card->secondImageView = Child(images, "Image2")->AddComponent<engine::ui::Image>();
    auto* button = tmpl->AddComponent<uikit::MainButton>();
    // Card and button share one label. The copies must share one too, which is compared further
    // down.
    button->textLabel = title->GetComponent<engine::ui::Text>();
    GameObject* list = GameObject::Create("Content");

    GameObject* copy = engine::Instantiate(tmpl, list->transform());
    // The copy of an inactive template has to be activated separately.
    copy->SetActive(true);
    auto* copiedCard = copy->GetComponent<uikit::ListItemPictureCard>();
    auto* copiedButton = copy->GetComponent<uikit::MainButton>();
    ASSERT_NE(copiedCard, nullptr);
    ASSERT_NE(copiedButton, nullptr);
    const auto sprite = Picture("region");
    copiedCard->titleText = "Harbour";
    copiedCard->firstImage = copiedCard->secondImage = sprite;
    copiedCard->Refresh();

    // The parent shows that the label lies in the copy; the right text alone could also have come
    // from the template's label.
    EXPECT_EQ(copiedCard->titleLabel->gameObject()->transform()->parent(), copy->transform());
    EXPECT_EQ(copiedCard->titleLabel->text(), "Harbour");
    EXPECT_EQ(copiedCard->secondImageView->sprite(), sprite);
    EXPECT_EQ(copiedButton->textLabel, copiedCard->titleLabel);
    EXPECT_EQ(card->titleLabel->text(), "") << "the template is untouched";
    EXPECT_EQ(card->secondImageView->sprite(), nullptr);
}

// A marked-up input and the text that should remain.
struct PlainCase {
    const char* text;
    const char* plain;
};

TEST_F(Kit, RichTextReadsWithoutItsTags) {
    // Covers what is not a tag as well as what is: angle brackets used as comparison signs and a
    // tag without its end stay as written. In the doubled bracket case the first one is kept and
    // the tag after it removed, leaving "<x".
    const PlainCase cases[] = {
        {"<b>Maps</b>", "Maps"},
        {"<color=#ff0000>red</color> and <size=20>big</size>", "red and big"},
        {"1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},
        {"a <b unclosed", "a <b unclosed"},
        {"<<b>x</b>", "<x"},
        {"地图 <i>的</i>", "地图 的"},
    };
    // One component serves each case in turn, so SetText must also replace the previous result.
    auto& rich = *GameObject::Create("rich")->AddComponent<uikit::RichText>();
    for (const PlainCase& c : cases) {
        rich.SetText(c.text);
        EXPECT_EQ(rich.PlainText(), c.plain) << c.text;
    }
    // With rich text off, the brackets are ordinary characters and nothing is stripped.
    rich.richText = false;
    rich.SetText("<b>x</b>");
    EXPECT_EQ(rich.PlainText(), "<b>x</b>");
}

}  // namespace
