#include "cloud/oc_config.h"

#include "cloud/deployment.h"
#include "engine/application.h"

namespace Halvane::ConfigTool {

const std::string& OCConfig::reginContentId() { return DeploymentSettings::ContentIds().RegionDatas; }
const std::string& OCConfig::reginDebugContentId() { return DeploymentSettings::ContentIds().DebugRegionDatas; }
const std::string& OCConfig::mapsInfoContentId() { return DeploymentSettings::ContentIds().MapInfoConfig; }
const std::string& OCConfig::contentsContentId() { return DeploymentSettings::ContentIds().ContentsConfig; }
const std::string& OCConfig::devicesContentId() { return DeploymentSettings::ContentIds().DevicesConfig; }

std::string OCConfig::GetConfigUrl(std::string_view fileName) {
    return engine::Application::streamingAssetsPath() + "/Configs/" + std::string(fileName);
}

}  // namespace Halvane::ConfigTool
