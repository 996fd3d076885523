/*
 * Loads a configuration from two sources side by side, the cloud copy and the local file.
 * StartLoadingCore clears the item, raises loading_ and calls GetNetConfig and GetLocalConfig;
 * each result is logged with credentials masked and applied if it succeeded, and loading_ falls
 * once both sources have finished. LoadNetCopy and LoadLocalCopy do the fetching for callers that
 * supply a callback, and report a failure through it as an error text.
 */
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

#include <cctype>
#include <optional>

namespace Halvane {
namespace {

std::string Text(const std::optional<std::string>& s) { return s ? *s : std::string(); }

bool NetworkReachable() {
    return engine::Application::internetReachability() != engine::NetworkReachability::NotReachable;
}

}  // namespace

namespace {

// Keys that hold credentials in the configuration files; matched ignoring case like the
// reader does, so "apisecret" is hidden too.
constexpr std::string_view kSecretKeys[] = {"APIKey", "APISecret", "Secret", "ocKey", "contentKey", "contentSecret"};

// Compares whole keys, not parts: "apikey" matches "APIKey", while "APIKeyId" fails on its length.
bool IsSecretKey(std::string_view key) {
    for (std::string_view name : kSecretKeys) {
        if (name.size() != key.size()) continue;
        bool same = true;
        // The casts matter: std::tolower is undefined for the negative values that a plain char
        // can hold for non-ASCII bytes.
        for (std::size_t i = 0; same && i < key.size(); ++i)
            same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return true;
    }
    return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// When a secret key's string value starts at `at` (the key's opening quote): the end of
// the key's colon and spaces, and the end of the value; the text is not parsed as JSON,
// so damaged or partial texts are redacted too.
struct SecretAt {
    // Index of the value's opening quote, and below it the index just past its closing quote.
    std::size_t valueStart = 0;
    std::size_t valueEnd = 0;
};

// Walks from the key over the colon to the end of the value, and returns nothing if any of these
// is not there. In `"Secret" : "ab"` with at = 0, the key ends at 7, the colon is at 9, and the
// value runs from 11 to 15, both quotes included.
std::optional<SecretAt> FindSecret(std::string_view text, std::size_t at) {
    const std::size_t keyEnd = text.find('"', at + 1);
    if (keyEnd == std::string_view::npos || !IsSecretKey(text.substr(at + 1, keyEnd - at - 1))) return std::nullopt;
    std::size_t i = keyEnd + 1;
    while (i < text.size() && IsSpace(text[i])) ++i;
    // Without a colon the quoted word is itself a value that merely equals a key name.
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    ++i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    // Numbers, objects and null are not string values and are left as they stand.
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    const std::size_t valueStart = i;
    for (++i; i < text.size(); ++i) {
        if (text[i] == '"') return SecretAt{valueStart, i + 1};
        if (text[i] == '\\') {
            // An escape takes the next character, but not a line break.
            if (i + 1 >= text.size() || text[i + 1] == '\n' || text[i + 1] == '\r') return std::nullopt;
            // Steps over the escaped character, so that \" inside a secret is not taken for its
            // end.
            ++i;
        }
    }
    return std::nullopt;
}

}  // namespace

// One pass over the text: each quote that opens a secret key with a string value has the
// value replaced; everything else is copied as it stands.
std::string RedactSecrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Everything before this index is already in `out` or was replaced.
    std::size_t copied = 0;
    for (std::size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at + 1)) {
        const auto secret = FindSecret(text, at);
        if (!secret) continue;
        // Copies up to the value's opening quote, so the key, the colon and the spacing survive:
        // `"Secret" : "ab"` becomes `"Secret" : "***"`.
        out.append(text.substr(copied, secret->valueStart - copied));
        out += "\"***\"";
        copied = secret->valueEnd;
        // The loop searches from at + 1, which is now the first character after the value, so
        // quotes inside a secret are never tried as keys.
        at = secret->valueEnd - 1;
    }
    out.append(text.substr(copied));
    return out;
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
    // Raised before either source is asked, because a source may call back at once, from inside
    // the call. The other flag is still true then, so loading_ does not fall too early.
    loading_ = true;
    const std::string name(FullName());
    // Reports can arrive after this item is gone. The callbacks test this token before touching
    // any member, since `this` alone would not show it.
    auto alive = std::weak_ptr<void>(lifetimeToken());
    GetNetConfig([this, flags, name, alive](bool allFinish, bool result, const std::optional<std::string>& data,
                                            const std::optional<std::string>& error) {
        if (alive.expired()) return;
        engine::Log::Info("=====" + name + " get net config " + name + " ----- result: " + (result ? "True" : "False") +
                          " ----- config: " + RedactSecrets(Text(data)) + " ----- error: " + Text(error));
        // The data is applied before the flag falls, so code that sees loading_ false finds the
        // result of this report in place.
        if (result && data) OnNetDataLoaded(*data);
        // The net source may report more than once; only the report marked as last ends its half.
        if (allFinish) {
            flags->loadNet = false;
            // With the net copy finished and the local one outstanding this is false || true, so
            // loading goes on.
            loading_ = flags->loadNet || flags->loadLocal;
        }
    });
    GetLocalConfig([this, flags, name, alive](bool result, const std::optional<std::string>& data,
                                              const std::optional<std::string>& error) {
        if (alive.expired()) return;
        engine::Log::Info("=====" + name + " get local config " + name + " ----- result: " + (result ? "True" : "False") +
                          " ----- config: " + RedactSecrets(Text(data)) + " ----- error: " + Text(error));
        if (result && data) OnLocalDataLoaded(*data);
        // The local source has no such mark: its first report ends its half, and the data of a
        // later one is still applied.
        flags->loadLocal = false;
        loading_ = flags->loadNet || flags->loadLocal;
    });
}

// Runs `go` within this call when there is a network, otherwise from a coroutine once there is
// one. No time limit is set, so offline the caller's callback stays outstanding.
void ConfigItem<void>::WhenReachable(std::function<void()> go) {
    if (NetworkReachable()) go();
    else StartCoroutine(KestFramework::QuickRoutine::WaitUntil(NetworkReachable, std::move(go)));
}

// Works in two requests: the content information gives the download address, and the download
// gives the text. The callbacks hold copies of the name and of onText and onFail but not `this`,
// so they do not depend on the item still existing.
void ConfigItem<void>::FetchCloudCopy(const std::string& contentId, std::function<void(std::string)> onText,
                                      std::function<void()> onFail) const {
    // Drops the error text, because GetContentInfo has logged it already.
    auto fail = [onFail](const std::string&) { onFail(); };
    ConfigTool::VistrelRequest::GetContentInfo(
        contentId,
        [name = std::string(FullName()), onText, onFail, fail](const Vistrel::Network::OC::GetContentResult& info) {
            if (info.result.resourceUrl.empty()) {
                onFail();  // a reply without a result
                return;
            }
            const std::string url = info.result.resourceUrl;
            // Accepts only a success status; otherwise the body of an error page would be passed
            // on as the configuration.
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

// Makes a single attempt, so each outcome is reported with allFinish = true.
void ConfigItem<void>::LoadNetCopy(const NetConfigCallback& callback) {
    const std::string name(FullName());
    if (ConfigFileName().empty()) {
        callback(true, false, std::nullopt, name + " error: ContentID is empty");
        return;
    }
    WhenReachable([this, callback, name] {
        engine::Log::Info("===== get net config " + name);
        // Asked only once the network is there, so the id is the one valid at the time of the
        // request and not at the time of the call.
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

// Without a file name or a loader the callback runs before this returns; otherwise it runs when
// the loader reports.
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
            // A load that succeeds but yields no asset counts as a failure, so a true result comes
            // with a text.
            if (f && f->Asset()) callback(true, f->Asset()->text(), std::nullopt);
            else callback(false, std::nullopt, std::string("the file holds no text"));
        },
        [callback, name](const std::string& e) { callback(false, std::nullopt, name + " error: " + e); });
}

}  // namespace Halvane
