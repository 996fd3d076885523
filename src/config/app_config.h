/*
 * Gives other code one static pointer, Its, through which the configuration items are reached; it
 * is set in OnCreate, and the item pointers follow in OnStart.
 */
#pragma once
// Gathers the five configuration items, which sit on the same object.
#include "config/asset_path_note_config.h"
#include "config/config_items.h"
#include "framework/util/manager_behaviour.h"

namespace Halvane {

class AppConfig : public KestFramework::ManagerBehaviour {
public:
    static AppConfig* Its;

    Halvane::RegionConfig* RegionConfig = nullptr;
    Halvane::MapInfoConfig* MapInfoConfig = nullptr;
    Halvane::DevicesConfig* DevicesConfig = nullptr;
    Halvane::ContentsConfig* ContentsConfig = nullptr;
    Halvane::AssetPathNoteConfig* AssetPathNoteConfig = nullptr;

    void OnCreate() override { Its = this; }
    void OnStart() override;
    void OnDestroy() override {
        // A newer instance may have taken over Its; destroying the older one must not clear it.
        if (Its == this) Its = nullptr;
    }
};

}  // namespace Halvane
