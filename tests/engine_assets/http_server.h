#pragma once
// A plain-HTTP server on 127.0.0.1 (ephemeral port) that serves fixed bodies with a chosen
// status, for the handlers' HTTP-status rules.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace assetstest {

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves `body` at `path` with `status`. Call before requests are sent.
    void Serve(const std::string& path, int status, std::vector<std::uint8_t> body, std::string contentType);
    std::string Url(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace assetstest
