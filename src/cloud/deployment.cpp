/*
 * Reads the deployment's JSON settings, checks them and hands them to the parts that use them.
 * LoadDeployment reads the text, turns it into a record and runs ValidateDeployment, whose small
 * checkers each return an error or nothing. ApplyDeployment does no checking of its own, so it
 * must be given settings that passed. It spreads them over the content service, the annotation
 * host and the web system, and keeps the rest in a static store that DeploymentSettings reads.
 */
#include "cloud/deployment.h"

#include <string_view>
#include <system_error>

#include "cloud/cls_info.h"
#include "cloud/oc_config.h"
#include "engine/web/web_system.h"
#include "fileio/fileio.h"
#include "records/reader.h"

namespace Halvane {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool IsHexDigits(std::string_view text, size_t count) {
    // The length is compared first, so an empty or cut-off value fails before its characters are
    // looked at.
    if (text.size() != count) return false;
    for (char c : text)
        if (!IsHex(c)) return false;
    return true;
}

bool IsLowerUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // In the 8-4-4-4-12 layout the hyphens fall at these indexes: 8, then 8+1+4 = 13, then 18
        // and 23.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !IsLowerHex(text[i])) return false;
    }
    return true;
}

bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool IsPort(std::string_view text) {
    // At most five digits keeps the value at 99999 or below, so the sum cannot overflow. "65536"
    // passes this test and fails the range check at the end; "0" fails there too.
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// host[:port]: a DNS name or IPv4 text, or a bracketed IPv6 address.
bool IsAuthority(std::string_view text) {
    std::string_view host = text, port;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        // A closing bracket at index 1 means "[]", an empty address. For "[::1]:8443" it is at
        // index 4, which leaves "::1" to check and ":8443" as the rest.
        if (close == std::string_view::npos || close < 2) return false;
        for (char c : text.substr(1, close - 1))
            if (!IsHex(c) && c != ':' && c != '.') return false;
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) return true;
        return rest.front() == ':' && IsPort(rest.substr(1));
    }
    // The split is at the first colon, so an IPv6 address without brackets fails in IsPort, as
    // does "host:" with its empty port.
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (!IsPort(port)) return false;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    for (char c : host)
        if (!IsHostChar(c)) return false;
    // Two dots in a row would mean an empty label inside the name.
    return host.find("..") == std::string_view::npos;
}

// "https://" or "http://"; the rest after it, or nothing.
std::optional<std::string_view> AfterScheme(std::string_view url) {
    for (std::string_view scheme : {"https://", "http://"})
        if (url.substr(0, scheme.size()) == scheme) return url.substr(scheme.size());
    return std::nullopt;
}

// Takes the path first, while records::Error is filled with the message first.
records::Error At(std::string path, std::string message) { return records::Error{std::move(message), std::move(path)}; }

std::optional<records::Error> CheckServiceUrl(std::string_view url) {
    const char* key = "contentServiceUrl";
    if (url.empty()) return At(key, "the content service address is missing");
    const auto rest = AfterScheme(url);
    if (!rest) return At(key, "the content service address must begin with https:// (or http://)");
    if (url.back() == '/') return At(key, "the content service address must not end with '/'");
    if (!IsAuthority(*rest))
        return At(key, "the content service address must be a scheme and a host[:port] only "
                       "(no path, user info, query or fragment)");
    return std::nullopt;
}

std::optional<records::Error> CheckHostRemainder(std::string_view remainder) {
    // The prefix is needed because IsAuthority refuses a leading dot: ".example.net" is checked as
    // "clsv3.example.net". A remainder of just ":8443" passes too, as "clsv3:8443".
    const char* key = "annotationHostRemainder";
    if (remainder.empty()) return At(key, "the annotation service's host remainder is missing");
    // What it completes must be a host[:port]; "clsv3" stands for any prefix.
    if (!IsAuthority("clsv3" + std::string(remainder)))
        return At(key, "the annotation service's host remainder must be host-name characters "
                       "with an optional :port (e.g. \".example.net\")");
    return std::nullopt;
}

std::optional<records::Error> CheckCaFile(const std::string& file) {
    const char* key = "caFile";
    if (file.empty()) return std::nullopt;
    const std::filesystem::path path(file);
    if (!path.is_absolute()) return At(key, "the CA file must be an absolute path: '" + file + "'");
    // With an error code the file test does not throw; a path that cannot be examined simply
    // counts as not a regular file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return At(key, "the CA file is not a readable regular file: '" + file + "'");
    return std::nullopt;
}

std::optional<records::Error> CheckWebsiteUrl(std::string_view url) {
    const char* key = "websiteUrl";
    if (url.empty()) return std::nullopt;
    const auto rest = AfterScheme(url);
    if (!rest || rest->empty() || rest->front() == '/')
        return At(key, "the web-site link must be an https:// (or http://) address");
    // Read as unsigned char because, where char is signed, UTF-8 bytes from 0x80 up would be
    // negative and count as control characters.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return At(key, "the web-site link must not hold spaces or control characters");
    return std::nullopt;
}

struct Store {
    bool applied = false;
    DeploymentContentIds ids;
    std::string website;
};

Store& Applied() {
    static Store store;
    return store;
}

}  // namespace

std::optional<records::Error> ValidateDeployment(const Deployment& d) {
    if (auto e = CheckServiceUrl(d.contentServiceUrl)) return e;
    // The message gives only the length, which helps to find a cut-off value without showing the
    // key.
    if (!IsHexDigits(d.contentKey, 32))
        return At("contentKey", "the content key must be 32 hexadecimal digits (it has " +
                                    std::to_string(d.contentKey.size()) + " characters)");
    if (!IsHexDigits(d.contentSecret, 64))
        return At("contentSecret", "the content secret must be 64 hexadecimal digits (it has " +
                                       std::to_string(d.contentSecret.size()) + " characters)");
    // Each name becomes the last part of the error's path, and the array's order decides which bad
    // id is reported first. The pointers refer into d, so nothing is copied.
    const std::pair<const char*, const std::string*> ids[] = {
        {"RegionDatas", &d.configContentIds.RegionDatas},
        {"MapInfoConfig", &d.configContentIds.MapInfoConfig},
        {"ContentsConfig", &d.configContentIds.ContentsConfig},
        {"DevicesConfig", &d.configContentIds.DevicesConfig},
        {"DebugRegionDatas", &d.configContentIds.DebugRegionDatas},
    };
    for (const auto& [name, value] : ids) {
        if (value->empty()) return At(std::string("configContentIds.") + name, "the content id is missing");
        if (!IsLowerUuid(*value))
            return At(std::string("configContentIds.") + name,
                      "the content id must be a lower-case UUID of 36 characters (8-4-4-4-12)");
    }
    if (auto e = CheckHostRemainder(d.annotationHostRemainder)) return e;
    if (auto e = CheckCaFile(d.caFile)) return e;
    if (auto e = CheckWebsiteUrl(d.websiteUrl)) return e;
    return std::nullopt;
}

records::Result<Deployment> LoadDeployment(const std::filesystem::path& path) {
    const std::string where = "Deployment file '" + path.string() + "'";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        // Asked only to word the message: a directory exists but is not a regular file.
        const bool exists = std::filesystem::exists(path, ec);
        return records::Result<Deployment>::Fail(
            {where + (exists ? " is not a regular file" : " does not exist"), {}});
    }
    std::string why;
    // The file can still fail to open or change after the test above, so the read reports its own
    // reason.
    const auto text = fileio::ReadRegularFile(path, &why);
    if (!text) return records::Result<Deployment>::Fail({where + " cannot be read: " + why, {}});
    auto read = records::FromJson<Deployment>(*text);
    if (!read) {
        // The error is copied and only its message extended, so the path of the offending key
        // reaches the caller.
        records::Error e = read.GetError();
        e.message = where + " does not read as deployment settings: " + e.message;
        return records::Result<Deployment>::Fail(std::move(e));
    }
    if (auto invalid = ValidateDeployment(read.Value())) {
        invalid->message = where + ": " + invalid->message;
        return records::Result<Deployment>::Fail(std::move(*invalid));
    }
    return read;
}

void ApplyDeployment(const Deployment& d) {
    // The values are assigned by position and are all text, so a changed order would still
    // compile; keep key, secret, address.
    ConfigTool::OCConfig::ocConfig = {d.contentKey, d.contentSecret, d.contentServiceUrl};
    Vistrel::Network::Service::CLSInfo::SetDefaultHostRemainder(d.annotationHostRemainder);
    engine::WebSystem::Get().SetExtraCaFile(d.caFile);
    Store& store = Applied();
    store.applied = true;
    store.ids = d.configContentIds;
    store.website = d.websiteUrl;
}

bool DeploymentSettings::IsApplied() { return Applied().applied; }
// The reference is to the static store, so it stays valid, but a later ApplyDeployment changes
// what it shows.
const DeploymentContentIds& DeploymentSettings::ContentIds() { return Applied().ids; }
const std::string& DeploymentSettings::WebsiteUrl() { return Applied().website; }

}  // namespace Halvane
