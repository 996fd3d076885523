#pragma once
// The configuration and file side of the cloud: the content service (a content id's
// modification time and resource URL, signed with the pack's content key) and the plain
// download host ("/files/...", "/site" and the files added at run time).
//
// Files of the pack are opened below the pack folder only, one path component at a time
// without following symbolic links, so a link swapped into the pack after start serves
// nothing (404). Thread-safe; runs no callback.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "reply.h"

namespace refcloud {

struct Pack;

class FileService {
public:
    // Serves `pack` (which must outlive this) at `baseUrl`, the cloud's address on `port`.
    // Throws std::runtime_error when the pack folder cannot be opened.
    FileService(const Pack& pack, std::string baseUrl, int port, std::chrono::milliseconds timestampWindow);
    ~FileService();
    FileService(const FileService&) = delete;
    FileService& operator=(const FileService&) = delete;

    // The content service's answer for `contentId`.
    Reply ContentInfo(const ServiceRequest& request, const std::string& contentId) const;
    // The file served at the exact URL path `path`; templated files with the cloud's
    // address filled in.
    Reply File(const std::string& path) const;

    // The full URL of a URL path, percent-encoded as the client must send it back.
    std::string UrlFor(const std::string& urlPath) const;

    // See RefCloud::AddFile, AddContent and SetContentModified.
    std::string AddFile(const std::string& urlPath, const std::filesystem::path& diskPath);
    std::string AddContent(const std::string& contentId, const std::filesystem::path& diskPath,
                           std::int64_t modified);
    bool SetContentModified(const std::string& contentId, std::int64_t modified);

private:
    struct ServedFile {
        std::filesystem::path disk;
        bool templated = false;
        std::string packRel;  // a pack file: its name below the pack folder; empty for files added at run time
    };
    struct Content {
        std::string urlPath;  // where its resource URL points
        std::string key;      // storage name; last segment is the file name
        std::int64_t modified = 0;
    };

    const Pack& pack_;
    const std::string base_;
    const int port_;
    const std::chrono::milliseconds window_;
    int packFd_ = -1;  // the pack folder, for opening its files below it

    mutable std::mutex mutex_;  // guards the two maps
    std::map<std::string, ServedFile> files_;
    std::map<std::string, Content> contents_;
};

}  // namespace refcloud
