/*
 * Answers GET requests on a loopback port from a table of fixed replies. The constructor installs
 * one handler for every path, binds the port and starts a thread that listens; Serve fills the
 * table that the handler reads. Both take the same mutex, because the handler does not run on the
 * thread that calls Serve.
 */
#include "http_server.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace assetstest {

struct HttpServer::Impl {
    struct Reply {
        int status;
        std::string body;
        std::string type;
    };
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::map<std::string, Reply> replies;
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
    // One request per connection: a worker idling on a kept-alive connection would hold
    // up stop() for the keep-alive timeout.
    impl_->server.set_keep_alive_max_count(1);
    impl_->server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->replies.find(req.path);
        if (it == impl_->replies.end()) {
            res.status = 404;
            res.set_content("no such page", "text/plain");
            return;
        }
        res.status = it->second.status;
        res.set_content(it->second.body, it->second.type);
    });
    // The port is picked here, before the thread starts, so Url() is right as soon as the
    // constructor returns.
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
    // The bound socket already queues connections; listening may start a little later.
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

HttpServer::~HttpServer() {
    impl_->server.stop();
    // The thread uses impl_, so it has to end before impl_ is freed.
    if (impl_->thread.joinable()) impl_->thread.join();
}

void HttpServer::Serve(const std::string& path, int status, std::vector<std::uint8_t> body, std::string contentType) {
    std::lock_guard lock(impl_->mutex);
    // A second call for the same path replaces the earlier reply.
    impl_->replies[path] = {status, std::string(body.begin(), body.end()), std::move(contentType)};
}

std::string HttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

}  // namespace assetstest
