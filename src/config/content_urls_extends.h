#pragma once
// The address of a content object's build for the running platform.
#include "config/config_records.h"

#include <string>

namespace Halvane::ConfigTool {

class ContentUrlsExtends {
public:
    // Android's address on Android and in the editor (the editor previews the phone app),
    // the iPhone address on iPhone, and "" on any other platform.
    static std::string GetUrl(const ContentUrls& urls);
};

}  // namespace Halvane::ConfigTool
