/*
 * Drives the main menu: the entry buttons, the list of places to choose from, the language
 * dropdown and a two-picture button. The place list takes its regions from the app configuration,
 * sorts them by distance when the phone's position is known, and keeps regions_ and entries_ in
 * step, one index per row. Only the rows in view get item objects: ShowRows hands a small pool of
 * slots to the visible rows, and ShowOn fills a slot and asks for its pictures. Pictures arrive
 * later through PictureCame, which redraws the slots that use them.
 */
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
#include <cmath>
#include <limits>

namespace Halvane {

// ---- MainView --------------------------------------------------------------------

void MainView::OnCreate() {
    if (WebsiteButton) WebsiteButton->onClick.AddListener(this, [this] { OpenWebsite(); });
    // On Android and in the editor both entry buttons are offered, each with its own title.
    // Elsewhere the second is hidden and the first takes the single-entry title.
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

// Returns an empty string when the browser was started, otherwise the error text, which is also
// logged. The click listener ignores the result.
std::string MainView::OpenWebsite() {
    auto launch = engine::OpenUrlInBrowser(WebsiteURL);
    if (!launch.started) engine::Log::Error("MainView.OpenWebsite error: " + launch.error);
    return launch.started ? std::string() : launch.error;
}

// ---- MapSelectionView ------------------------------------------------------------

MapSelectionView::PlacePosition MapSelectionView::PositionOf(const RegionData& region) {
    // There are three outcomes: no location leaves both fields empty, an unknown datum keeps only
    // its name, and a known one gives the standard name and the position converted to WGS-84.
    PlacePosition p;
    if (!region.location) return p;
    const auto& at = *region.location;
    // A location that names no datum is taken as WGS-84.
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
    // Stays empty unless the location service is usable, has succeeded and has a fix; the places
    // then keep the order of the configuration.
    std::optional<std::array<double, 2>> phone;
    LocationService* location = nullptr;
    if (ApplicationEntry::TryGetManager(location) && location->LocationCanUse() && location->LocationSuccess())
        if (auto fix = location->CurrentLocation()) phone = std::array<double, 2>{fix->latitude, fix->longitude};
    ListRegions(current->regionsConfig, phone);
}

namespace {
// Rows given item objects before the list has been drawn: more than a tall phone shows.
constexpr int kRowsBeforeDrawn = 12;
}  // namespace

void MapSelectionView::ListRegions(const std::vector<RegionData>& regions, std::optional<std::array<double, 2>> phone) {
    // Sorting moves these small records instead of whole regions. The pointers refer to the
    // caller's vector and are used only within this call.
    struct Keyed {
        const RegionData* region;
        PlacePosition position;
        std::optional<double> km;
    };
    std::vector<Keyed> ordered;
    ordered.reserve(regions.size());
    for (auto& r : regions) ordered.push_back({&r, PositionOf(r), std::nullopt});
    if (phone) {
        for (auto& k : ordered)
            if (k.position.wgs84)
                k.km = GpsUtil::GetDistance((*phone)[0], (*phone)[1], (*k.position.wgs84)[0], (*k.position.wgs84)[1]);
        // Places without a position go last: the largest finite distance.
        auto key = [](const Keyed& k) { return k.km.value_or(std::numeric_limits<double>::max()); };
        // The sort is stable, so places at equal distance, and those without a position, keep
        // their configured order. Distances of 5 km, none and 2 km come out as 2, 5, none.
        std::stable_sort(ordered.begin(), ordered.end(), [&](const Keyed& a, const Keyed& b) { return key(a) < key(b); });
    }
    for (auto& k : ordered) {
        const RegionData& r = *k.region;
        // Disabled places are skipped in both lists together, so an index means the same place in
        // regions_ and entries_.
        if (!r.Enable) continue;
        regions_.push_back(r);
        entries_.push_back({r.Label, r.Name, k.km, k.position.datum, k.position.wgs84, r.Image, r.Image2, nullptr, nullptr});
    }
    ++changes_;
    // The entries are already filled at this point, so the list's data exists even when no row can
    // be drawn.
    if (!ContentTemplate) {
        if (!entries_.empty()) engine::Log::Error("MapSelectionView.CreateRegionItem error: no item template is set");
        return;
    }
    // The painter asks for the rows it is about to draw; until it has, a screenful is shown.
    int first = 0, count = int(entries_.size());
    // Without a parent there is no scrolling list to ask for rows, so every entry is shown.
    if (ContentParent) {
        engine::GameObject* content = ContentParent->gameObject();
        auto* rows = content->GetComponent<engine::ui::RowList>();
        if (!rows) rows = content->AddComponent<engine::ui::RowList>();
        rows_ = rows;
        // The row list may call back after this view is gone, so the callback holds a Ref and
        // checks it on each call.
        engine::Ref<MapSelectionView> self(this);
        rows->onRows = [self](int from, int n) {
            if (auto* v = self.get()) v->ShowRows(from, n);
        };
        rows->rowCount = int(entries_.size());
        count = kRowsBeforeDrawn;
        // The extra row covers a view that cuts a row at both ends. With a height of 1000 and a
        // stride of 300, ceil(3.33) + 1 gives 5, and at offset 250 rows 0 to 4 are indeed all
        // partly visible.
        if (rows->viewHeight > 0 && rows->rowStride > 0) count = int(std::ceil(rows->viewHeight / rows->rowStride)) + 1;
        // The stride is raised to at least 1 so that a list not yet laid out does not divide by
        // zero.
        first = std::clamp(int(rows->offset / std::max(rows->rowStride, 1.f)), 0, std::max(0, int(entries_.size()) - 1));
    }
    ShowRows(first, count);
}

void MapSelectionView::ShowRows(int first, int count) {
    const int total = int(entries_.size());
    // Any request is cut to the rows that exist: with 10 entries, first 8 and count 5 become rows
    // 8 and 9. An empty list gives first 0 and count 0.
    first = std::clamp(first, 0, std::max(0, total - 1));
    count = std::clamp(count, 0, total - first);
    // The rows shown last time give up their objects first, because the slots behind them may be
    // about to show other rows.
    for (int i = firstRow_; i < firstRow_ + shownRows_ && i < total; ++i) entries_[i].button = nullptr, entries_[i].item = nullptr;
    // The pool grows only as far as needed. Slot i shows row first + i, so a new slot starts with
    // the region of the row it will hold; the index stays in range because count is at most total
    // - first. The loop ends early when no item can be made.
    while (int(slots_.size()) < count && CreateRegionItem(regions_[size_t(first) + slots_.size()])) {
    }
    count = std::min(count, int(slots_.size()));
    for (int i = 0; i < int(slots_.size()); ++i) {
        Slot& slot = slots_[size_t(i)];
        if (i >= count) {
            // Surplus slots are hidden and kept for reuse. Row -1 makes PictureCame pass over them
            // and forces a refill when they are needed again.
            slot.row = -1;
            if (slot.item->activeSelf()) slot.item->SetActive(false);
            continue;
        }
        const int row = first + i;
        // A slot is refilled only when its row changes, so repeated requests for the same range
        // cost little. Moving first from 3 to 4 refills each visible slot.
        if (slot.row != row) ShowOn(slot, regions_[size_t(row)]);
        slot.row = row;
        if (!slot.item->activeSelf()) slot.item->SetActive(true);
        entries_[size_t(row)].button = slot.button;
        entries_[size_t(row)].item = slot.item;
    }
    // Remembered so that the next call can clear the entries of exactly these rows.
    firstRow_ = first;
    shownRows_ = count;
    if (auto* rows = rows_.get()) {
        rows->firstRow = first;
        rows->rowCount = total;
    }
}

void MapSelectionView::OnCreate() {
    // A download during a picture's load tells a fresh copy from the cache once it is shown.
    ProjectAssetManager::OnDownloaded.AddListener(this, [this](const FileInfo& info) {
        // Downloads are reported by key, so each pending path is translated to its key for the
        // comparison. LoadPicture's callback later looks the path up in downloaded_.
        for (auto& [path, status] : pictureStatus_) {
            KestFramework::Loader::AppPath::PathType type;
            if (status == "pending" && KestFramework::Loader::AppPath::EnPath(path, type) == info.key)
                downloaded_.insert(path);
        }
    });
}

void MapSelectionView::OnDestroy() {
    ProjectAssetManager::OnDownloaded.RemoveListenersOf(this);
    // The row list is a separate component, so its callback is detached here.
    if (auto* rows = rows_.get()) rows->onRows = nullptr;
}

void MapSelectionView::LoadPicture(const std::string& path, std::function<void(std::shared_ptr<engine::Sprite>)> onSprite,
                                   std::function<void(const std::string&)> onFail) {
    // The path is marked before the load starts: RequestPictures then sees it as taken, and the
    // callbacks find it pending even if they run at once.
    pictureStatus_.emplace(path, "pending");
    ++changes_;
    engine::Ref<MapSelectionView> self(this);
    ProjectAssetManager::LoadTexture(
        path, nullptr,
        [self, path, onSprite](const std::shared_ptr<KestFramework::Loader::TextureFile>& file) {
            // The picture counts as come once it is on its card.
            if (file) onSprite(engine::Sprite::FromTexture(file->Asset()));
            if (auto* v = self.get()) {
                auto& status = v->pictureStatus_[path];
                // Only a pending status is settled here, so an outcome already recorded is not
                // overwritten.
                if (status == "pending") {
                    // The order of the tests matters: a picture fetched during this load also
                    // belongs to the download cache, so "download" has to be tested before
                    // "cache".
                    status = !file                                              ? "failed"
                             : v->downloaded_.count(path)                       ? "download"
                             : ProjectAssetManager::UsesDownloadCache(path) ? "cache"
                                                                                : "local";
                    ++v->changes_;
                }
            }
        },
        [self, path, onFail](const std::string& error) {
            if (auto* v = self.get()) {
                // The path stays in pictureStatus_ after a failure, so rows drawn later do not
                // request it again and keep the default image.
                v->pictureStatus_[path] = "failed";
                ++v->changes_;
            }
            onFail(error);
        });
}

// Adds one slot to the pool. The card and button are looked up once here, so that refilling the
// slot for another row needs no search.
engine::ui::Button* MapSelectionView::CreateRegionItem(const RegionData& region) {
    if (!ContentTemplate) {
        engine::Log::Error("MapSelectionView.CreateRegionItem error: no item template is set");
        return nullptr;
    }
    engine::GameObject* item = engine::Instantiate(ContentTemplate, ContentParent);
    if (!item) return nullptr;
    // Activated explicitly, so the template itself may be kept inactive.
    item->SetActive(true);
    Slot slot{item, item->GetComponentInChildren<uikit::ListItemPictureCard>(),
              item->GetComponentInChildren<engine::ui::Button>()};
    ShowOn(slot, region);
    slots_.push_back(slot);
    return slot.button;
}

void MapSelectionView::ShowOn(Slot& slot, const RegionData& region) {
    if (auto* card = slot.card) {
        card->titleText = region.Name;
        card->descriptionText = region.Description;
        card->firstImage = PictureOf(region.Image);
        // An empty second picture, or one still loading, shows the default.
        card->secondImage = PictureOf(region.Image2);
        card->Refresh();
    }
    if (auto* button = slot.button) {
        // Slots are reused, so the previous row's listener must go first; otherwise one click
        // would report both the old place and the new one.
        button->onClick.RemoveAllListeners();
        // The label is copied into the listener, which thus does not depend on the region
        // reference after this call.
        const std::string label = region.Label;
        button->onClick.AddListener(this, [this, label] { SelectResult.Invoke(label); });
    }
    // The card already shows the default or a loaded picture by now; whatever is still to come is
    // filled in by PictureCame.
    RequestPictures(region);
}

// A path that is empty, not loaded yet, or stored with a null sprite gives the default image.
std::shared_ptr<engine::Sprite> MapSelectionView::PictureOf(const std::string& path) const {
    if (path.empty()) return defaultImage;
    auto it = pictures_.find(path);
    return it != pictures_.end() && it->second ? it->second : defaultImage;
}

void MapSelectionView::PictureCame(const std::string& path, std::shared_ptr<engine::Sprite> sprite) {
    // Stored before the redraw because PictureOf reads it from here. Rows out of view pick it up
    // when ShowOn next fills a slot for them.
    pictures_[path] = std::move(sprite);
    for (Slot& slot : slots_) {
        if (slot.row < 0 || !slot.card) continue;
        const RegionData& r = regions_[size_t(slot.row)];
        if (r.Image != path && r.Image2 != path) continue;
        slot.card->firstImage = PictureOf(r.Image);
        slot.card->secondImage = PictureOf(r.Image2);
        slot.card->Refresh();
    }
}

// Each picture is loaded once, when a row that shows it first comes into view; every row
// showing it then takes it from the list's pictures.
void MapSelectionView::RequestPictures(const RegionData& region) {
    engine::Ref<MapSelectionView> self(this);
    // The callbacks may run long after this call, so they capture copies of the paths.
    const std::string image = region.Image, image2 = region.Image2;
    if (!image.empty() && !pictureStatus_.count(image)) {
        LoadPicture(
            image,
            [self, image](std::shared_ptr<engine::Sprite> sprite) {
                engine::Log::Info("=====CreateRegionItem.load image texture finish " + image);
                if (auto* v = self.get()) v->PictureCame(image, std::move(sprite));
            },
            [image](const std::string& error) {
                engine::Log::Info("=====CreateRegionItem.load image texture fail " + image);
                engine::Log::Error(error + "-----" + image);
            });
    }
    // When both pictures share a path, one load is enough, since PictureCame sets both images of
    // the card.
    if (!image2.empty() && image2 != image && !pictureStatus_.count(image2)) {
        LoadPicture(
            image2,
            [self, image2](std::shared_ptr<engine::Sprite> sprite) {
                engine::Log::Info("=====CreateRegionItem.load image2 texture finish " + image2);
                if (auto* v = self.get()) v->PictureCame(image2, std::move(sprite));
            },
            [image2](const std::string& error) {
                engine::Log::Error("===== CreateRegionItem.load image2 texture fail:" + error + "-----" + image2);
            });
    }
}

// ---- LanguageDropdown ------------------------------------------------------------

void LanguageDropdown::OnCreate() {
    if (!dropDown) return;
    // The dropdown is refilled in the order of `options`, because OnValueChanged uses the chosen
    // position as an index into that list.
    dropDown->ClearOptions();
    std::vector<std::string> texts;
    for (auto& o : options) texts.push_back(o.uiText);
    dropDown->AddOptions(texts);
    // If no option matches the current language the first stays selected; if several match, the
    // last one wins.
    int selected = 0;
    const auto current = KestFramework::MultiLanguage::Language();
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].language == current) selected = static_cast<int>(i);
    // The value is set silently and the listener added afterwards, so showing the current language
    // does not trigger SetLanguage.
    dropDown->SetValueWithoutNotify(selected);
    dropDown->onValueChanged.AddListener(this, &LanguageDropdown::OnValueChanged);
}

void LanguageDropdown::OnValueChanged(int index) {
    // The negative test comes before the cast, which would turn -1 into a huge unsigned number.
    if (index < 0 || static_cast<size_t>(index) >= options.size()) return;
    KestFramework::MultiLanguage::SetLanguage(options[index].language);
}

}  // namespace Halvane

// Either image may be unset and is then skipped; a null sprite is still passed on to an image that
// exists.
void ImageButton::SetImage(std::shared_ptr<engine::Sprite> sprite, std::shared_ptr<engine::Sprite> sprite2) {
    if (image1) image1->SetSprite(std::move(sprite));
    if (image2) image2->SetSprite(std::move(sprite2));
}

void ImageButton::SetTitle(const std::string& title, const std::string& secondTitle) {
    if (title1) title1->SetText(title);
    if (title2) title2->SetText(secondTitle);
}
