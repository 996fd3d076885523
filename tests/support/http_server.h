#pragma once
// The tests' one plain-HTTP server on 127.0.0.1 (ephemeral port), shared by the web,
// asset-handler tests and the download benchmark.
//
// Fixed routes:
//   /text            "hello from loopback", header "X-Reply: abc"
//   /missing         404 with the body "no such page"
//   /empty           200 with an empty body
//   /bytes/N         N bytes of Pattern(N), Content-Length announced
//   /chunked/N       N bytes of Pattern(N), chunked (length unknown to the client)
//   /stall/N         announces 2N bytes, sends N, then waits for ReleaseStalls() (capped
//                    at 20 s) before sending the rest
//   /echo            body "<X-Echo header>|<User-Agent header>"
//   /redirect-text   302 to /text
//   /redirect-file   302 to file:///etc/hostname
// Plus any path registered with Serve(), which takes precedence (for GET and POST alike).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Deterministic, position-dependent bytes, so a misplaced chunk shows.
std::string Pattern(size_t size);

class HttpServer {
public:
    // Returns once the server accepts connections, so it may be destroyed at any time.
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    std::string Url(std::string_view path) const;

    // Serves `body` at exactly `path` with `status`. Call before requests are sent.
    void Serve(const std::string& path, int status, std::vector<std::uint8_t> body, std::string contentType);

    // Lets every stalled reply go on.
    void ReleaseStalls();
    // Stalled replies that found their client gone when they went on.
    int clientsGone() const { return clientsGone_.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::atomic<int> clientsGone_{0};
};

}  // namespace testsupport
