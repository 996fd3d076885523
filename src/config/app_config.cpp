/*
 * Fills AppConfig's pointers to the configuration items beside it when it starts; until OnStart
 * has run they are null.
 */
#include "config/app_config.h"

namespace Halvane {

AppConfig* AppConfig::Its = nullptr;

void AppConfig::OnStart() {
    RegionConfig = GetComponent<Halvane::RegionConfig>();
    MapInfoConfig = GetComponent<Halvane::MapInfoConfig>();
    DevicesConfig = GetComponent<Halvane::DevicesConfig>();
    ContentsConfig = GetComponent<Halvane::ContentsConfig>();
    AssetPathNoteConfig = GetComponent<Halvane::AssetPathNoteConfig>();
}

}  // namespace Halvane
