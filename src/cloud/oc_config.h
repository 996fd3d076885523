#pragma once
// The names of the configuration files, the content ids of their cloud copies and the
// content service's access settings.
//
// The file names are fixed; the content ids and `ocConfig` are deployment settings, set
// by Halvane::ApplyDeployment (cloud/deployment.h) and empty until then. Main thread.
#include <string>
#include <string_view>

#include "cloud/oc_configuration.h"

namespace Halvane::ConfigTool {

class OCConfig {
public:
    static constexpr std::string_view reginFileName = "RegionDatas.json";
    // Carried; no file is read under this name.
    static constexpr std::string_view reginDebugFileName = "RegionDatas_Debug.json";
    static constexpr std::string_view mapsInfoFileName = "MapInfoConfig.json";
    static constexpr std::string_view contentsContentFileName = "ContentsConfig.json";
    static constexpr std::string_view devicesFileName = "DevicesConfig.json";

    // Content ids of the cloud copies (lower-case 36-character UUID text).
    static const std::string& reginContentId();
    static const std::string& reginDebugContentId();
    static const std::string& mapsInfoContentId();
    static const std::string& contentsContentId();
    static const std::string& devicesContentId();

    // Key, secret and server address of the content service. The key and the secret are
    // secret material: never log them.
    static inline Vistrel::Config::OCConfiguration ocConfig;

    // The streaming-assets folder + "/Configs/" + fileName: where a file's local copy lies.
    static std::string GetConfigUrl(std::string_view fileName);
};

}  // namespace Halvane::ConfigTool
