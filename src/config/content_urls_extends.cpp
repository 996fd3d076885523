/*
 * Chooses between a content object's two build addresses by running platform.
 */
#include "config/content_urls_extends.h"

#include "engine/application.h"

namespace Halvane::ConfigTool {

std::string ContentUrlsExtends::GetUrl(const ContentUrls& urls) {
    const auto p = engine::Application::platform();
    // Tested first, so the editor gets Android's address whatever platform it reports.
    if (p == engine::RuntimePlatform::Android || engine::Application::isEditor()) return urls.Android;
    if (p == engine::RuntimePlatform::IPhonePlayer) return urls.IPhonePlayer;
    return {};
}

}  // namespace Halvane::ConfigTool
