#include "file_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <tuple>

#include "hex/hex.h"
#include "pack.h"
#include "records/writer.h"
#include "signing.h"

namespace refcloud {

namespace fs = std::filesystem;

namespace {

// Templated files are read whole; anything this large is not a configuration file.
constexpr std::uintmax_t kMaxTemplatedSize = 16 * 1024 * 1024;

struct ContentResult {
    std::int64_t modified = 0;
    std::string resourceUrl;
    std::string key;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("modified", &ContentResult::modified),
                               records::Field("resourceUrl", &ContentResult::resourceUrl),
                               records::Field("key", &ContentResult::key));
    }
};

struct ContentAnswer {
    ContentResult result;

    static constexpr auto Fields() { return std::make_tuple(records::Field("result", &ContentAnswer::result)); }
};

std::string ContentTypeFor(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".glb") return "model/gltf-binary";
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Percent-encodes everything but unreserved characters and '/', so a URL built from a
// pack file name always parses back to the same path. Upper-case digits, as RFC 3986
// recommends: a client caches a file under its address's last segment as written, so the
// form must not change (libcurl's encoder writes lower-case ones).
std::string EncodePath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            hex::AppendByte(out, c, hex::Case::Upper);
        }
    }
    return out;
}

// Opens `rel` below the folder `root` one component at a time, following no symbolic link,
// and only when it ends in a regular file (never blocking on a FIFO). -1 otherwise.
int OpenBeneath(int root, const std::string& rel) {
    if (root < 0 || rel.empty()) return -1;
    int dir = root;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = rel.find('/', start);
        const std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            if (dir != root) ::close(dir);
            return -1;
        }
        const bool last = slash == std::string::npos;
        const int flags = last ? O_RDONLY | O_NONBLOCK : O_PATH | O_DIRECTORY;
        const int next = ::openat(dir, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        if (dir != root) ::close(dir);
        if (next < 0) return -1;
        if (last) {
            struct stat st {};
            if (::fstat(next, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(next);
                return -1;
            }
            return next;
        }
        dir = next;
        start = slash + 1;
    }
}

// A file added at run time by the host program: its own path, the last component no link.
int OpenRegular(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FileService::FileService(const Pack& pack, std::string baseUrl, int port, std::chrono::milliseconds timestampWindow)
    : pack_(pack), base_(std::move(baseUrl)), port_(port), window_(timestampWindow) {
    packFd_ = ::open(pack_.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (packFd_ < 0) throw std::runtime_error("cannot open the pack folder " + pack_.dir.string());
    for (const auto& rel : pack_.ServedFiles()) {
        files_["/files/" + rel] = ServedFile{pack_.dir / rel, pack_.templated.count(rel) > 0, rel};
    }
    if (!pack_.website.empty()) {
        files_["/site"] = ServedFile{pack_.dir / pack_.website, pack_.templated.count(pack_.website) > 0, pack_.website};
    }
    for (const auto& [id, c] : pack_.contents) contents_[id] = Content{"/files/" + c.file, c.file, c.modified};
}

FileService::~FileService() {
    if (packFd_ >= 0) ::close(packFd_);
}

std::string FileService::UrlFor(const std::string& urlPath) const { return base_ + EncodePath(urlPath); }

Reply FileService::ContentInfo(const ServiceRequest& req, const std::string& id) const {
    QueryParams params;
    if (!ParseRawQuery(req.rawQuery, params)) return ErrorReply(401, "malformed query");
    const std::string* key = FindParam(params, "ocKey");
    if (!key || !ConstantTimeEquals(*key, pack_.contentKey)) return ErrorReply(401, "invalid ocKey");
    if (auto refusal = CheckSigned(params, pack_.contentSecret, window_)) return ErrorReply(401, *refusal);
    Content content;
    {
        std::lock_guard lock(mutex_);
        const auto it = contents_.find(id);
        if (it == contents_.end()) return ErrorReply(404, "unknown content id");
        content = it->second;
    }
    Reply r;
    r.body = records::ToJson(ContentAnswer{{content.modified, UrlFor(content.urlPath), content.key}});
    return r;
}

Reply FileService::File(const std::string& path) const {
    ServedFile served;
    {
        std::lock_guard lock(mutex_);
        const auto it = files_.find(path);
        if (it == files_.end()) return ErrorReply(404, "no such path");
        served = it->second;
    }
    const int fd = served.packRel.empty() ? OpenRegular(served.disk) : OpenBeneath(packFd_, served.packRel);
    if (fd < 0) return ErrorReply(404, "file is gone");
    Reply r;
    r.file = std::make_shared<FileHandle>(fd);
    r.contentType = ContentTypeFor(served.disk);
    if (!served.templated) return r;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return ErrorReply(404, "file is gone");
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxTemplatedSize) return ErrorReply(500, "templated file too large");
    std::string text;
    char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) return ErrorReply(404, "file is gone");
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxTemplatedSize) return ErrorReply(500, "templated file too large");
    }
    r.file.reset();
    r.body = ApplyTemplate(std::move(text), base_, "127.0.0.1:" + std::to_string(port_), std::to_string(port_));
    return r;
}

std::string FileService::AddFile(const std::string& urlPath, const fs::path& diskPath) {
    if (urlPath.empty() || urlPath.front() != '/' || urlPath.find('?') != std::string::npos ||
        urlPath.find('#') != std::string::npos) {
        throw std::invalid_argument("AddFile: a URL path begins with '/' and has no query");
    }
    {
        std::lock_guard lock(mutex_);
        files_[urlPath] = ServedFile{fs::absolute(diskPath), false, {}};
    }
    return UrlFor(urlPath);
}

std::string FileService::AddContent(const std::string& contentId, const fs::path& diskPath, std::int64_t modified) {
    if (contentId.empty() || contentId.find('/') != std::string::npos) {
        throw std::invalid_argument("AddContent: bad content id");
    }
    const std::string key = "runtime/" + contentId + "/" + diskPath.filename().string();
    const std::string urlPath = "/files/" + key;
    {
        std::lock_guard lock(mutex_);
        files_[urlPath] = ServedFile{fs::absolute(diskPath), false, {}};
        contents_[contentId] = Content{urlPath, key, modified};
    }
    return UrlFor(urlPath);
}

bool FileService::SetContentModified(const std::string& contentId, std::int64_t modified) {
    std::lock_guard lock(mutex_);
    const auto it = contents_.find(contentId);
    if (it == contents_.end()) return false;
    it->second.modified = modified;
    return true;
}

}  // namespace refcloud
