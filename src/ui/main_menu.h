#pragma once
// The main scene's views: the main view (phone and glasses entries, the web-site button),
// the map selection list ordered by distance from the phone, the language dropdown and an
// image button. The procedures open and close the views and listen to their events.
#include "config/config_records.h"
#include "framework/events/typed_events.h"
#include "ui/multilanguage/language_type.h"

#include "engine/object.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "uikit/main_button.h"
#include "uikit/modal_window.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uikit {
class ListItemPictureCard;
}

namespace Halvane {

class MainView : public engine::Component {
public:
    KestFramework::Events::PlainEvent OnEnterClick;
    KestFramework::Events::PlainEvent OnNrealEnterClick;
    // Set when the scene is built (the deployment's web-site link).
    std::string WebsiteURL;
    std::string singleEnterTitle = "Enter";
    std::string phoneEnterTitle = "Enter";
    std::string nrealEnterTitle = "Nreal Enter";
    engine::ui::Button* WebsiteButton = nullptr;
    engine::GameObject* phoneButtonObj = nullptr;
    engine::GameObject* nrealButtonObj = nullptr;
    uikit::MainButton* phoneMainBtn = nullptr;
    uikit::MainButton* nrealMainBtn = nullptr;
    bool interactableNrealButton = true;

    void OnCreate() override;
    void ClickEnter() { OnEnterClick.Invoke(); }
    void NrealEnter() { OnNrealEnterClick.Invoke(); }
    // Opens WebsiteURL in the system browser; returns the error text ("" when started).
    std::string OpenWebsite();
};

class MapSelectionView : public engine::Component {
public:
    KestFramework::Events::StringEvent SelectResult;
    engine::Transform* ContentParent = nullptr;
    engine::GameObject* ContentTemplate = nullptr;
    std::shared_ptr<engine::Sprite> defaultImage;

    void OnStart() override { InitMapList(); }
    // Builds the list once from the region configuration and the location state.
    void InitMapList();
    // Lists the enabled regions, nearest to `phone` (latitude, longitude) first when it is
    // given, else in the given order.
    void ListRegions(const std::vector<RegionData>& regions, std::optional<std::array<double, 2>> phone);
    // A new item object under ContentParent showing the region; returns its button.
    engine::ui::Button* CreateRegionItem(const RegionData& region);

    // What the list holds, in display order (reports, scripted users). Only the rows in
    // view have item objects: `button` and `item` are set while the entry's row is shown,
    // null otherwise, and an item object shows one row after another as the list scrolls.
    struct Entry {
        std::string label;
        std::string name;
        std::optional<double> distanceKm;
        std::string datum;                            // as authored; empty: no position
        std::optional<std::array<double, 2>> wgs84;   // latitude, longitude; none: no usable position
        std::string image, image2;
        engine::ui::Button* button = nullptr;
        engine::GameObject* item = nullptr;
    };
    const std::vector<Entry>& entries() const { return entries_; }
    // How each picture path of the list ended: "pending", "cache", "download", "local" (a file
    // loaded where it is, not through the download cache) or "failed".
    const std::map<std::string, std::string>& pictureStatus() const { return pictureStatus_; }
    // Counts the changes to entries() and pictureStatus(): who copies them copies again only
    // when it moved (a long list is not copied every frame).
    std::uint64_t changes() const { return changes_; }

    void OnCreate() override;
    void OnDestroy() override;

    // A place's position as the list measures it: in WGS-84, whatever datum it was authored in.
    struct PlacePosition {
        std::string datum;
        std::optional<std::array<double, 2>> wgs84;
    };
    static PlacePosition PositionOf(const RegionData& region);

    // The rows that have item objects: [first, first + count).
    int firstShownRow() const { return firstRow_; }
    int shownRowCount() const { return shownRows_; }
    // How many item objects the list has made (the most rows it has shown at once).
    size_t itemObjectCount() const { return slots_.size(); }

private:
    struct Slot {
        engine::GameObject* item = nullptr;
        uikit::ListItemPictureCard* card = nullptr;
        engine::ui::Button* button = nullptr;
        int row = -1;
    };
    // Gives rows [first, first + count) item objects, making objects only when there are
    // fewer than rows; the others are hidden.
    void ShowRows(int first, int count);
    void ShowOn(Slot& slot, const RegionData& region);
    void RequestPictures(const RegionData& region);
    void PictureCame(const std::string& path, std::shared_ptr<engine::Sprite> sprite);
    std::shared_ptr<engine::Sprite> PictureOf(const std::string& path) const;
    void LoadPicture(const std::string& path, std::function<void(std::shared_ptr<engine::Sprite>)> onSprite,
                     std::function<void(const std::string&)> onFail);
    std::vector<Entry> entries_;
    std::vector<RegionData> regions_;  // the listed regions, in display order
    std::vector<Slot> slots_;          // item objects, in the order of ContentParent's children
    int firstRow_ = 0, shownRows_ = 0;
    engine::Ref<engine::ui::RowList> rows_;
    std::map<std::string, std::shared_ptr<engine::Sprite>> pictures_;  // each path's picture, loaded once
    std::map<std::string, std::string> pictureStatus_;
    std::uint64_t changes_ = 0;
    std::set<std::string> downloaded_;  // paths whose picture a download brought
};

class MainMenuScene : public engine::Component {
public:
    engine::GameObject* MainView = nullptr;
    engine::GameObject* MapSelectionView = nullptr;
    engine::GameObject* SceneMainCamera = nullptr;
    Halvane::MainView* Main = nullptr;
    Halvane::MapSelectionView* MapSelection = nullptr;
    uikit::ModalWindow* NetChackingTip = nullptr;

    void OpenMainMenu() { SetActive(MainView, true); }
    void CloseMainMenu() { SetActive(MainView, false); }
    void OpenMapsList() { SetActive(MapSelectionView, true); }
    void CloseMapsList() { SetActive(MapSelectionView, false); }
    void CloseAllView() {
        CloseMainMenu();
        CloseMapsList();
    }

private:
    static void SetActive(engine::GameObject* go, bool active) {
        if (go) go->SetActive(active);
    }
};

struct LanguageDropDownOptions {
    KestFramework::LanguageType language = KestFramework::LanguageType{};
    std::string uiText;
};

class LanguageDropdown : public engine::Component {
public:
    std::vector<LanguageDropDownOptions> options;
    engine::ui::Dropdown* dropDown = nullptr;

    void OnCreate() override;
    void OnValueChanged(int index);
};

}  // namespace Halvane

// Two titles and two images; a control that is not set is skipped.
class ImageButton : public engine::Component {
public:
    engine::ui::Text* title1 = nullptr;
    engine::ui::Text* title2 = nullptr;
    engine::ui::Image* image1 = nullptr;
    engine::ui::Image* image2 = nullptr;

    void SetImage(std::shared_ptr<engine::Sprite> sprite, std::shared_ptr<engine::Sprite> sprite2);
    void SetTitle(const std::string& title, const std::string& secondTitle);
};
