/*
 * Ties the four items to their file names and cloud content ids, and gives the region item a cloud
 * load of its own. That load can deliver two texts for one start, so the region item also merges
 * what arrives instead of replacing it. Both fetches report through one shared pair of flags,
 * which decides when the whole load has ended.
 */
#include "config/config_items.h"

#include "cloud/oc_config.h"
#include "engine/log.h"
#include "shell/application_entry.h"

namespace Halvane {

using ConfigTool::OCConfig;

std::string RegionConfig::ConfigFileName() const { return std::string(OCConfig::reginFileName); }
std::string RegionConfig::OCContentID() const { return OCConfig::reginContentId(); }
std::string MapInfoConfig::ConfigFileName() const { return std::string(OCConfig::mapsInfoFileName); }
std::string MapInfoConfig::OCContentID() const { return OCConfig::mapsInfoContentId(); }
std::string ContentsConfig::ConfigFileName() const { return std::string(OCConfig::contentsContentFileName); }
std::string ContentsConfig::OCContentID() const { return OCConfig::contentsContentId(); }
std::string DevicesConfig::ConfigFileName() const { return std::string(OCConfig::devicesFileName); }
std::string DevicesConfig::OCContentID() const { return OCConfig::devicesContentId(); }

// The text is read before anything held is touched, so an unreadable second list leaves the first
// one as it was.
void RegionConfig::OnNetDataLoaded(const std::string& configData) {
    auto parsed = Read(configData);
    if (!parsed) {
        LogUnreadable("net", parsed.ErrorText());
        return;
    }
    // Nothing removes duplicates: 3 held places and 2 arriving ones give 5, even when labels
    // repeat. The item must therefore be cleared before a new load, or the old places would stay.
    if (NetConfig) {
        auto& held = NetConfig->regionsConfig;
        for (auto& r : parsed.Value().regionsConfig) held.push_back(std::move(r));
    } else {
        NetConfig = std::move(parsed).Value();
    }
}

void RegionConfig::GetNetConfig(NetConfigCallback callback) {
    WhenReachable([this, callback] {
        const std::string name(FullName());
        engine::Log::Info("===== get net config " + name);
        struct Flags {
            bool contentLoadFinish = false;
            bool debugLoadFinish = false;
        };
        // Shared ownership, because the fetch callbacks can run after this function has returned
        // and must still see the same flags.
        auto flags = std::make_shared<Flags>();
        const bool debug = ApplicationEntry::IsDebugMode();
        // No debug fetch is started in this case, so its flag is set beforehand; otherwise
        // allFinish could never become true.
        if (!debug) flags->debugLoadFinish = true;
        // Each report first marks its own list ended, so only the last one carries allFinish.
        auto report = [callback, flags](bool Flags::*done, bool result, std::optional<std::string> data,
                                        std::optional<std::string> error) {
            flags.get()->*done = true;
            callback(flags->contentLoadFinish && flags->debugLoadFinish, result, data, error);
        };
        auto fetch = [this, report](const std::string& id, bool Flags::*done, std::string failText) {
            FetchCloudCopy(
                id, [report, done](std::string text) { report(done, true, std::move(text), std::nullopt); },
                [report, done, failText] { report(done, false, std::nullopt, failText); });
        };
        const std::string id = OCContentID();
        // An empty id fails at once, without a request. In debug mode this report carries
        // allFinish false, and the debug list is still fetched below.
        if (id.empty()) report(&Flags::contentLoadFinish, false, std::nullopt, name + " error: Content id is empty");
        else fetch(id, &Flags::contentLoadFinish, name + " error: Content data request fail");
        if (debug)
            fetch(OCConfig::reginDebugContentId(), &Flags::debugLoadFinish,
                  name + " error: Debug Content data request fail");
    });
}

}  // namespace Halvane
