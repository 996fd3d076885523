#pragma once
// What the cloud's services see of a request and what they answer, so that the services
// know nothing of the HTTPS server in front of them (refcloud/transport.h).
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace refcloud {

// A request as the services see it. The views are valid for the call they are passed to.
struct ServiceRequest {
    std::string_view method;
    std::string_view path;      // percent-decoded, without the query
    std::string_view rawQuery;  // as the client sent it: signatures cover the undecoded text
    std::string_view body;
    std::string peer;           // the connection's "address:port"
};

// An open file descriptor, closed with its last owner.
struct FileHandle {
    int fd = -1;
    explicit FileHandle(int f) : fd(f) {}
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
};

// What a service decided to answer; the body is either in memory or an open file.
struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::shared_ptr<FileHandle> file;  // when set, the body is this regular file
};

// `status` with the JSON error body every refusal carries: {"statusCode":N,"msg":"..."}.
Reply ErrorReply(int status, const std::string& msg);

}  // namespace refcloud
