#include "ui/main_menu.h"

#include "config/app_config.h"
#include "content/project_asset_manager.h"
#include "engine/assets/instantiate.h"
#include "engine/browser.h"
#include "engine/log.h"
#include "framework/loader/app_path.h"
#include "framework/loader/texture_loader.h"
#include "location/datum.h"
#include "location/gps_util.h"
#include "location/location_service.h"
#include "shell/application_entry.h"
#include "ui/multilanguage/multi_language.h"
#include "uikit/list_item_picture_card.h"

#include <algorithm>
#include <limits>

namespace Halvane {

// ---- MainView --------------------------------------------------------------------

void MainView::OnCreate() {
    if (WebsiteButton) WebsiteButton->onClick.AddListener(this, [this] { OpenWebsite(); });
    const bool phoneOrEditor = ApplicationEntry::IsAndroid() || ApplicationEntry::IsEditor();
    if (phoneButtonObj) {
        phoneMainBtn = phoneButtonObj->GetComponent<uikit::MainButton>();
        if (phoneMainBtn) {
            phoneMainBtn->onClick.AddListener(this, &MainView::ClickEnter);
            phoneMainBtn->SetText(phoneOrEditor ? phoneEnterTitle : singleEnterTitle);
        }
    }
    if (nrealButtonObj) {
        nrealMainBtn = nrealButtonObj->GetComponent<uikit::MainButton>();
        if (nrealMainBtn) {
            nrealMainBtn->interactable = interactableNrealButton;
            nrealMainBtn->onClick.AddListener(this, &MainView::NrealEnter);
        }
        nrealButtonObj->SetActive(phoneOrEditor);
        if (phoneOrEditor && nrealMainBtn) nrealMainBtn->SetText(nrealEnterTitle);
    }
}

std::string MainView::OpenWebsite() {
    auto launch = engine::OpenUrlInBrowser(WebsiteURL);
    if (!launch.started) engine::Log::Error("MainView.OpenWebsite error: " + launch.error);
    return launch.started ? std::string() : launch.error;
}

// ---- MapSelectionView ------------------------------------------------------------

MapSelectionView::PlacePosition MapSelectionView::PositionOf(const RegionData& region) {
    PlacePosition p;
    if (!region.location) return p;
    const auto& at = *region.location;
    const std::string name = at.datum.value_or("WGS-84");
    const auto datum = ParseDatum(name);
    if (!datum) {
        // A position in an unknown datum could be hundreds of metres off: the place is listed
        // as one without a position rather than at a wrong distance.
        engine::Log::Error("MapSelectionView.InitMapList error: place " + region.Label + " has the datum '" + name +
                           "'; the known datums are WGS-84, GCJ-02 and BD-09");
        p.datum = name;
        return p;
    }
    p.datum = std::string(DatumName(*datum));
    p.wgs84 = ToWgs84(*datum, at.latitude, at.longitude);
    return p;
}

void MapSelectionView::InitMapList() {
    auto* config = ApplicationEntry::AppConfig();
    if (!config || !config->RegionConfig) return;
    auto current = config->RegionConfig->GetCurrentConfig();
    if (!current) return;
    std::vector<RegionData> regions = current->regionsConfig;

    struct Keyed {
        RegionData region;
        PlacePosition position;
        std::optional<double> km;
    };
    std::vector<Keyed> ordered;
    for (auto& r : regions) ordered.push_back({r, PositionOf(r), std::nullopt});
    LocationService* location = nullptr;
    if (ApplicationEntry::TryGetManager(location) && location->LocationCanUse() && location->LocationSuccess()) {
        if (auto fix = location->CurrentLocation()) {
            for (auto& k : ordered)
                if (k.position.wgs84)
                    k.km = GpsUtil::GetDistance(fix->latitude, fix->longitude, (*k.position.wgs84)[0],
                                                (*k.position.wgs84)[1]);
            // Places without a position go last: the largest finite distance.
            auto key = [](const Keyed& k) { return k.km.value_or(std::numeric_limits<double>::max()); };
            std::stable_sort(ordered.begin(), ordered.end(), [&](const Keyed& a, const Keyed& b) { return key(a) < key(b); });
        }
    }
    for (auto& k : ordered) {
        if (!k.region.Enable) continue;
        engine::ui::Button* button = CreateRegionItem(k.region);
        if (!button) continue;
        button->onClick.RemoveAllListeners();
        const std::string label = k.region.Label;
        button->onClick.AddListener(this, [this, label] { SelectResult.Invoke(label); });
        entries_.push_back({label, k.region.Name, k.km, k.position.datum, k.position.wgs84, k.region.Image,
                            k.region.Image2, button, button->gameObject()});
    }
}

void MapSelectionView::OnCreate() {
    // A download during a picture's load tells a fresh copy from the cache once it is shown.
    ProjectAssetManager::OnDownloaded.AddListener(this, [this](const FileInfo& info) {
        for (auto& [path, status] : pictureStatus_) {
            KestFramework::Loader::AppPath::PathType type;
            if (status == "pending" && KestFramework::Loader::AppPath::EnPath(path, type) == info.key)
                downloaded_.insert(path);
        }
    });
}

void MapSelectionView::OnDestroy() { ProjectAssetManager::OnDownloaded.RemoveListenersOf(this); }

void MapSelectionView::LoadPicture(const std::string& path, std::function<void(std::shared_ptr<engine::Sprite>)> onSprite,
                                   std::function<void(const std::string&)> onFail) {
    pictureStatus_.emplace(path, "pending");
    engine::Ref<MapSelectionView> self(this);
    ProjectAssetManager::LoadTexture(
        path, nullptr,
        [self, path, onSprite](const std::shared_ptr<KestFramework::Loader::TextureFile>& file) {
            // The picture counts as come once it is on its card.
            if (file) onSprite(engine::Sprite::FromTexture(file->Asset()));
            if (auto* v = self.get()) {
                auto& status = v->pictureStatus_[path];
                if (status == "pending")
                    status = !file                                              ? "failed"
                             : v->downloaded_.count(path)                       ? "download"
                             : ProjectAssetManager::UsesDownloadCache(path) ? "cache"
                                                                                : "local";
            }
        },
        [self, path, onFail](const std::string& error) {
            if (auto* v = self.get()) v->pictureStatus_[path] = "failed";
            onFail(error);
        });
}

engine::ui::Button* MapSelectionView::CreateRegionItem(const RegionData& region) {
    if (!ContentTemplate) {
        engine::Log::Error("MapSelectionView.CreateRegionItem error: no item template is set");
        return nullptr;
    }
    engine::GameObject* item = engine::Instantiate(ContentTemplate, ContentParent);
    item->SetActive(true);
    auto* card = item->GetComponentInChildren<uikit::ListItemPictureCard>();
    if (card) {
        card->titleText = region.Name;
        card->descriptionText = region.Description;
        card->firstImage = defaultImage;
        card->secondImage = defaultImage;
        card->Refresh();
    }
    engine::Ref<uikit::ListItemPictureCard> cardRef(card);
    const std::string image = region.Image, image2 = region.Image2;
    if (!image.empty()) {
        LoadPicture(
            image,
            [cardRef, image, image2](std::shared_ptr<engine::Sprite> sprite) {
                engine::Log::Info("=====CreateRegionItem.load image texture finish " + image);
                auto* c = cardRef.get();
                if (!c) return;
                c->firstImage = sprite;
                if (image2 == image) c->secondImage = sprite;
                c->Refresh();
            },
            [image](const std::string& error) {
                engine::Log::Info("=====CreateRegionItem.load image texture fail " + image);
                engine::Log::Error(error + "-----" + image);
            });
    }
    if (!image2.empty() && image2 != image) {
        LoadPicture(
            image2,
            [cardRef, image2](std::shared_ptr<engine::Sprite> sprite) {
                engine::Log::Info("=====CreateRegionItem.load image2 texture finish " + image2);
                auto* c = cardRef.get();
                if (!c) return;
                c->secondImage = sprite;
                c->Refresh();
            },
            [image2](const std::string& error) {
                engine::Log::Error("===== CreateRegionItem.load image2 texture fail:" + error + "-----" + image2);
            });
    }
    return item->GetComponentInChildren<engine::ui::Button>();
}

// ---- LanguageDropdown ------------------------------------------------------------

void LanguageDropdown::OnCreate() {
    if (!dropDown) return;
    dropDown->ClearOptions();
    std::vector<std::string> texts;
    for (auto& o : options) texts.push_back(o.uiText);
    dropDown->AddOptions(texts);
    int selected = 0;
    const auto current = KestFramework::MultiLanguage::Language();
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].language == current) selected = static_cast<int>(i);
    dropDown->SetValueWithoutNotify(selected);
    dropDown->onValueChanged.AddListener(this, &LanguageDropdown::OnValueChanged);
}

void LanguageDropdown::OnValueChanged(int index) {
    if (index < 0 || static_cast<size_t>(index) >= options.size()) return;
    KestFramework::MultiLanguage::SetLanguage(options[index].language);
}

}  // namespace Halvane

void ImageButton::SetImage(std::shared_ptr<engine::Sprite> sprite, std::shared_ptr<engine::Sprite> sprite2) {
    if (image1) image1->SetSprite(std::move(sprite));
    if (image2) image2->SetSprite(std::move(sprite2));
}

void ImageButton::SetTitle(const std::string& title, const std::string& secondTitle) {
    if (title1) title1->SetText(title);
    if (title2) title2->SetText(secondTitle);
}
