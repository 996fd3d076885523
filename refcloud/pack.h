#pragma once
// A place pack as its manifest describes it (format in refcloud/README.md).
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace refcloud {

struct PackContent {
    std::string file;  // relative to the pack folder, '/'-separated
    std::int64_t modified = 0;
};

struct PackPlace {
    std::string apiKey;
    std::string apiSecret;
    std::string appId;
    // Walk recordings with recorded localization answers (relative files).
    std::vector<std::string> recordings;
    // The localization service refuses a client of this place that sends sooner than this
    // after its previous request (0: no limit).
    int minRequestIntervalMs = 0;
};

struct PackAnnotation {
    std::string file;
    std::string place;
};

struct Pack {
    std::filesystem::path dir;  // absolute
    std::string contentKey;
    std::string contentSecret;
    std::map<std::string, std::string> configContentIds;
    std::string website;  // relative file served at "/site"; may be empty
    std::map<std::string, PackContent> contents;
    std::map<std::string, PackPlace> places;
    std::map<std::string, PackAnnotation> annotations;
    std::vector<std::string> files;
    std::set<std::string> templated;
    std::vector<std::string> certificateHosts;

    // Every relative file the pack serves (contents, annotations, files, website).
    std::set<std::string> ServedFiles() const;

    // Reads and checks `dir`/manifest.json: credentials of the documented form, every named
    // file a regular file inside the pack, every reference resolvable. Throws
    // std::runtime_error naming the first problem.
    static Pack Load(const std::filesystem::path& dir);
};

// The names the configuration content ids are given under, in deployment-file order.
extern const char* const kConfigNames[5];

// Replaces "{{BASE}}", "{{HOSTPORT}}" and "{{PORT}}" in a templated file's text.
std::string ApplyTemplate(std::string text, const std::string& base, const std::string& hostPort,
                          const std::string& port);

}  // namespace refcloud
