// "Corvale/Scenes/MainMenu": the main view (phone and glasses entries, web-site button,
// language dropdown), the map selection list with its item template and default picture,
// the network tip, the scene camera, and the canvases under their display-mode roots.
#include "scenes/scenes.h"

#include "cloud/deployment.h"
#include "engine/assets/texture.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "ui/main_menu.h"
#include "ui/multilanguage/ui_text_language.h"
#include "ui/xr_ui_canvas_root.h"
#include "ui/xr_ui_mode_change_global_handler.h"
#include "ui/xr_ui_mode_change_single_handler.h"
#include "uikit/list_item_picture_card.h"
#include "uikit/main_button.h"
#include "uikit/modal_window.h"

#include "scene_building.h"

namespace Halvane::Scenes {
namespace {

using engine::GameObject;
using KestFramework::LanguageType;

// A text that follows the language: Chinese and English versions.
void Translate(engine::ui::Text* text, const std::string& label, const std::string& zh, const std::string& en) {
    auto* l = text->gameObject()->AddComponent<KestFramework::UiTextLanguage>();
    l->Label = label;
    l->textLanguageConfig = {{LanguageType::Chinese, zh}, {LanguageType::English, en}};
}

// A display-mode root with its canvas below it, and the root's own listener.
GameObject* CanvasRoot(GameObject* parent, const std::string& name) {
    auto* root = Child(parent, name);
    auto* xr = root->AddComponent<XRUICanvasRoot>();
    auto* canvasObject = Child(root, "Canvas");
    xr->CanvasObject = canvasObject;
    canvasObject->AddComponent<engine::ui::Canvas>();
    // On the screen the controls keep their pixel size; turned into a panel before the
    // glasses' eyes, the panel is laid out 640 units across, so that its text reads there.
    canvasObject->AddComponent<engine::ui::CanvasScaler>()->referenceResolution = {640, 360};
    root->AddComponent<XRUIModeChangeSingleHandler>()->xrCanvas = xr;
    return canvasObject;
}

uikit::MainButton* MainButton(GameObject* parent, const std::string& name, const std::string& text) {
    auto* go = Child(parent, name);
    auto* b = go->AddComponent<uikit::MainButton>();
    b->textLabel = Label(go, "Text", text);
    b->buttonText = text;
    return b;
}

void BuildMainMenu(engine::Scene&) {
    auto* root = GameObject::Create("MainMenu");
    auto* menu = root->AddComponent<MainMenuScene>();

    auto* camera = Child(root, "SceneMainCamera");
    camera->AddComponent<engine::Camera>()->isMain = true;
    menu->SceneMainCamera = camera;

    auto* ui = Child(root, "UI");
    ui->AddComponent<XRUIModeChangeGlobalHandler>();

    // Main view.
    auto* mainCanvas = CanvasRoot(ui, "MainViewRoot");
    auto* mainViewObj = Child(mainCanvas, "MainView");
    mainViewObj->SetActive(false);
    auto* view = mainViewObj->AddComponent<MainView>();
    view->WebsiteURL = DeploymentSettings::WebsiteUrl();
    auto* phone = MainButton(mainViewObj, "PhoneEnter", "Enter");
    auto* nreal = MainButton(mainViewObj, "NrealEnter", "Nreal Enter");
    view->phoneButtonObj = phone->gameObject();
    view->nrealButtonObj = nreal->gameObject();
    auto* site = Child(mainViewObj, "WebsiteButton");
    view->WebsiteButton = site->AddComponent<engine::ui::Button>();
    Translate(Label(site, "Text", "Website"), "main.website", "官网", "Website");
    auto* language = Child(mainViewObj, "LanguageDropdown");
    auto* dropdown = language->AddComponent<engine::ui::Dropdown>();
    dropdown->captionText = Label(language, "Caption", "");
    auto* languageDropdown = language->AddComponent<LanguageDropdown>();
    languageDropdown->dropDown = dropdown;
    languageDropdown->options = {{LanguageType::Chinese, "中文"}, {LanguageType::English, "English"}};
    menu->MainView = mainViewObj;
    menu->Main = view;

    // Map selection.
    auto* mapCanvas = CanvasRoot(ui, "MapSelectionRoot");
    auto* mapViewObj = Child(mapCanvas, "MapSelectionView");
    mapViewObj->SetActive(false);
    auto* maps = mapViewObj->AddComponent<MapSelectionView>();
    Translate(Label(mapViewObj, "Title", "Places"), "maps.title", "地点", "Places");
    auto* content = Child(mapViewObj, "Content");
    maps->ContentParent = content->transform();
    maps->ContentTemplate = BuildMapItemTemplate(mapViewObj);
    maps->defaultImage = DefaultMapPicture();
    menu->MapSelectionView = mapViewObj;
    menu->MapSelection = maps;

    // The tip shown while there is no internet connection.
    auto* tipCanvas = CanvasRoot(ui, "TipRoot");
    auto* tipObj = Child(tipCanvas, "NetChackingTip");
    tipObj->SetActive(false);
    auto* tip = tipObj->AddComponent<uikit::ModalWindow>();
    tip->titleText = "Network";
    tip->descriptionText = "Checking the network connection...";
    tip->titleLabel = Label(tipObj, "Title", "");
    tip->descriptionLabel = Label(tipObj, "Description", "");
    menu->NetChackingTip = tip;
}

}  // namespace

std::shared_ptr<engine::Sprite> DefaultMapPicture() {
    // A plain grey picture until a place's own pictures have loaded.
    std::vector<std::uint8_t> pixels(8 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 160;
        pixels[i + 3] = 255;
    }
    auto texture = std::make_shared<engine::Texture2D>(8, 8, std::move(pixels));
    texture->SetName("DefaultMapImage");
    return engine::Sprite::FromTexture(texture);
}

GameObject* BuildMapItemTemplate(GameObject* parent) {
    auto* item = Child(parent, "MapItemTemplate");
    item->SetActive(false);
    item->AddComponent<engine::ui::Button>();
    auto* card = item->AddComponent<uikit::ListItemPictureCard>();
    card->titleLabel = Label(item, "Title", "");
    card->descriptionLabel = Label(item, "Description", "");
    card->firstImageView = Child(item, "Image1")->AddComponent<engine::ui::Image>();
    card->secondImageView = Child(item, "Image2")->AddComponent<engine::ui::Image>();
    // A place's photos come in any shape: shown whole in their cells, never stretched.
    card->firstImageView->preserveAspect = card->secondImageView->preserveAspect = true;
    return item;
}

void RegisterMainMenu() { engine::SceneManager::Register("Corvale/Scenes/MainMenu", BuildMainMenu); }

}  // namespace Halvane::Scenes
