#include "config/config_item.h"

#include "cloud/oc_config.h"
#include "cloud/vistrel_request.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/web/web_request.h"
#include "framework/loader/assets_loader_manager.h"
#include "framework/util/do_encoding.h"
#include "framework/util/quick_routine.h"
#include "shell/application_entry.h"

#include <regex>

namespace Halvane {
namespace {

std::string Text(const std::optional<std::string>& s) { return s ? *s : std::string(); }

bool NetworkReachable() {
    return engine::Application::internetReachability() != engine::NetworkReachability::NotReachable;
}

}  // namespace

std::string RedactSecrets(std::string_view text) {
    // Keys that hold credentials in the configuration files; matched ignoring case like the
    // reader does, so "apisecret" is hidden too.
    static const std::regex secret(R"RE(("(?:APIKey|APISecret|Secret|ocKey|contentKey|contentSecret)"\s*:\s*)"(?:[^"\\]|\\.)*")RE",
                                   std::regex::icase);
    return std::regex_replace(std::string(text), secret, "$1\"***\"");
}

void ConfigItem<void>::LogUnreadable(const char* copy, const std::string& error) const {
    engine::Log::Error(std::string(FullName()) + " error: the " + copy + " config does not read as its record: " + error);
}

void ConfigItem<void>::StartLoadingCore() {
    ClearConfigCore();
    // Each call has its own pair of flags, so reports of an earlier pair still set
    // LoadingConfig from their own pair.
    struct Flags {
        bool loadNet = true;
        bool loadLocal = true;
    };
    auto flags = std::make_shared<Flags>();
    loading_ = true;
    const std::string name(FullName());
    auto alive = std::weak_ptr<void>(lifetimeToken());
    GetNetConfig([this, flags, name, alive](bool allFinish, bool result, const std::optional<std::string>& data,
                                            const std::optional<std::string>& error) {
        if (alive.expired()) return;
        engine::Log::Info("=====" + name + " get net config " + name + " ----- result: " + (result ? "True" : "False") +
                          " ----- config: " + RedactSecrets(Text(data)) + " ----- error: " + Text(error));
        if (result && data) OnNetDataLoaded(*data);
        if (allFinish) {
            flags->loadNet = false;
            loading_ = flags->loadNet || flags->loadLocal;
        }
    });
    GetLocalConfig([this, flags, name, alive](bool result, const std::optional<std::string>& data,
                                              const std::optional<std::string>& error) {
        if (alive.expired()) return;
        engine::Log::Info("=====" + name + " get local config " + name + " ----- result: " + (result ? "True" : "False") +
                          " ----- config: " + RedactSecrets(Text(data)) + " ----- error: " + Text(error));
        if (result && data) OnLocalDataLoaded(*data);
        flags->loadLocal = false;
        loading_ = flags->loadNet || flags->loadLocal;
    });
}

void ConfigItem<void>::WhenReachable(std::function<void()> go) {
    if (NetworkReachable()) go();
    else StartCoroutine(KestFramework::QuickRoutine::WaitUntil(NetworkReachable, std::move(go)));
}

void ConfigItem<void>::FetchCloudCopy(const std::string& contentId, std::function<void(std::string)> onText,
                                      std::function<void()> onFail) const {
    auto fail = [onFail](const std::string&) { onFail(); };
    ConfigTool::VistrelRequest::GetContentInfo(
        contentId,
        [name = std::string(FullName()), onText, onFail, fail](const Vistrel::Network::OC::GetContentResult& info) {
            if (info.result.resourceUrl.empty()) {
                onFail();  // a reply without a result
                return;
            }
            const std::string url = info.result.resourceUrl;
            ConfigTool::VistrelRequest::GetSuccessAsset(
                url,
                [onText](const std::vector<std::uint8_t>& bytes) { onText(KestFramework::DoEncoding::GetStringUTF8(bytes)); },
                nullptr,
                [name, url, onFail](const std::string& reason) {
                    engine::Log::Error(name + " error: the cloud copy " + engine::UrlForLog(url) +
                                       " did not arrive: " + reason + "; it is not used");
                    onFail();
                });
        },
        fail);
}

void ConfigItem<void>::LoadNetCopy(const NetConfigCallback& callback) {
    const std::string name(FullName());
    if (ConfigFileName().empty()) {
        callback(true, false, std::nullopt, name + " error: ContentID is empty");
        return;
    }
    WhenReachable([this, callback, name] {
        engine::Log::Info("===== get net config " + name);
        const std::string id = OCContentID();
        if (id.empty()) {
            callback(true, false, std::nullopt, name + " error: Content id is empty");
            return;
        }
        FetchCloudCopy(
            id, [callback](std::string text) { callback(true, true, std::move(text), std::nullopt); },
            [callback, name] { callback(true, false, std::nullopt, name + " error: Content data request fail"); });
    });
}

void ConfigItem<void>::LoadLocalCopy(const LocalConfigCallback& callback) {
    const std::string name(FullName());
    const std::string file = ConfigFileName();
    if (file.empty()) {
        callback(false, std::nullopt, name + " error:  File name is empty");
        return;
    }
    auto* loader = ApplicationEntry::AssetLoader();
    if (!loader) {
        callback(false, std::nullopt, name + " error: no assets loader manager is registered");
        return;
    }
    loader->LoadText(
        ConfigTool::OCConfig::GetConfigUrl(file), nullptr,
        [callback](const std::shared_ptr<KestFramework::Loader::TextFile>& f) {
            if (f && f->Asset()) callback(true, f->Asset()->text(), std::nullopt);
            else callback(false, std::nullopt, std::string("the file holds no text"));
        },
        [callback, name](const std::string& e) { callback(false, std::nullopt, name + " error: " + e); });
}

}  // namespace Halvane
