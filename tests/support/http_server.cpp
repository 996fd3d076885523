/*
 * Runs an httplib server on its own thread and answers from a table of registered replies or from
 * fixed routes. GET requests consult the table before routing, POST requests in a catch-all route.
 * One mutex guards the table and the stall generation, which worker threads share with the test's
 * thread. Construction returns only once the listener runs, and destruction releases stalled
 * replies before it stops the server and joins the thread.
 */
#include "support/http_server.h"

#include <httplib.h>

#include <chrono>
#include <map>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

// The factor 131 is odd, so 256 neighbouring bytes all differ, and the second term shifts each
// 2048-byte block by 7. Byte 0 is 0, byte 1 is 131 and byte 2048 is 7, where the first term alone
// would give 0 again. The sequence repeats after 512 KiB.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + (i >> 11) * 7) & 0xff);
    return s;
}

struct HttpServer::Impl {
    struct Reply {
        int status;
        std::string body;
        std::string type;
    };
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> listenerDone{false};
    std::mutex mutex;
    std::condition_variable released;
    // A counter instead of a flag: a release frees the stalls that began before it, later ones
    // wait again, and nothing needs resetting.
    int generation = 0;
    std::map<std::string, Reply> replies;
};

namespace {

// The routes' \d+ guarantees at least one digit, but a number too large for stoull throws.
size_t SizeParam(const httplib::Request& req) { return static_cast<size_t>(std::stoull(req.matches[1].str())); }

// Sends the half-open range [from, to) in pieces of at most 64 KiB: 150000 bytes go out as 65536,
// 65536 and 18928. Stops at the first refused write; an empty range succeeds without writing.
bool WriteAll(httplib::DataSink& sink, const std::string& data, size_t from, size_t to) {
    constexpr size_t kChunk = 64 * 1024;
    for (size_t at = from; at < to; at += kChunk) {
        if (!sink.write(data.data() + at, std::min(kChunk, to - at))) return false;
    }
    return true;
}

}  // namespace

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
    // A client that goes away mid-reply must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    auto& svr = impl_->server;
    // Enough workers that fifty parallel clients, each holding a kept-alive connection, never queue.
    svr.new_task_queue = [] { return new httplib::ThreadPool(72); };
    svr.set_tcp_nodelay(true);
    // Connections stay alive for back-to-back requests, but a worker waits on an idle one
    // for a second at most: stopping waits for those waits to end.
    svr.set_keep_alive_timeout(1);
    using HandlerResponse = httplib::Server::HandlerResponse;
    // Copies the registered reply into the response under the lock. On false the response is
    // untouched, so the caller can fall through to a route or answer 404.
    auto reply = [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->replies.find(req.path);
        if (it == impl_->replies.end()) return false;
        res.status = it->second.status;
        res.set_content(it->second.body, it->second.type);
        return true;
    };
    // Before routing the request's body is not read yet: a POST is answered by its route
    // (below), once the body has come, or its client would see the connection reset.
    svr.set_pre_routing_handler([reply](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST") return HandlerResponse::Unhandled;
        return reply(req, res) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
    });
    // The fixed routes are GET only, so a POST to /text is a 404 unless Serve registered that
    // path.
    svr.Post(R"(/.*)", [reply](const httplib::Request& req, httplib::Response& res) {
        if (!reply(req, res)) res.status = 404;
    });

    svr.Get("/text", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Reply", "abc");
        res.set_content("hello from loopback", "text/plain");
    });
    svr.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such page", "text/plain");
    });
    svr.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    svr.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // Shared ownership, because the provider still reads the body after this handler has
        // returned.
        auto body = std::make_shared<std::string>(Pattern(SizeParam(req)));
        if (body->empty()) return res.set_content("", "application/octet-stream");  // a provider needs a length
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return WriteAll(sink, *body, offset, offset + length);
                                 });
    });
    svr.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        auto body = std::make_shared<std::string>(Pattern(SizeParam(req)));
        res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
            // Each call sends at most 100000 bytes from where the last one ended: 250000 bytes
            // take three calls, and the third also ends the reply. An empty body ends at once
            // without a write.
            size_t end = std::min(body->size(), offset + 100 * 1000);
            if (offset < end && !sink.write(body->data() + offset, end - offset)) return false;
            if (end == body->size()) sink.done();
            return true;
        });
    });
    svr.Get(R"(/stall/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        size_t half = SizeParam(req);
        auto body = std::make_shared<std::string>(Pattern(2 * half));
        int generation;
        {
            std::lock_guard lock(impl_->mutex);
            // Read before the first half is sent, so a release that arrives between that half and
            // the wait below is noticed and not lost.
            generation = impl_->generation;
        }
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [this, body, half, generation](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // Writing less than the announced length makes httplib call
                                     // again with the new offset. For /stall/1000 the first call
                                     // sends bytes 0 to 999, and the next starts at 1000 and
                                     // waits.
                                     if (offset < half) return WriteAll(sink, *body, offset, half);
                                     {
                                         std::unique_lock lock(impl_->mutex);
                                         // A timeout is not an error: the second half is sent
                                         // either way. The lock ends with this block, so the mutex
                                         // is not held during the write.
                                         impl_->released.wait_for(lock, std::chrono::seconds(20),
                                                                  [&] { return impl_->generation != generation; });
                                     }
                                     if (!WriteAll(sink, *body, offset, offset + length)) {
                                         ++clientsGone_;
                                         return false;
                                     }
                                     return true;
                                 });
    });
    svr.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("X-Echo") + "|" + req.get_header_value("User-Agent"), "text/plain");
    });
    svr.Get("/redirect-text", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/text"); });
    svr.Get("/redirect-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/hostname");
    });

    // Binding apart from listening makes the port known before the thread starts.
    port_ = svr.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
    // The bound socket already queues connections, so clients may connect before this runs.
    impl_->thread = std::thread([this] {
        impl_->server.listen_after_bind();
        // Set when listening ends for whatever reason, so that a listener that fails at once
        // cannot leave the loop below spinning.
        impl_->listenerDone = true;
    });
    // httplib ignores stop() until its accept loop has begun: a server destroyed right
    // after start would otherwise wait for ever on a listener that starts later.
    while (!svr.is_running() && !impl_->listenerDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!svr.is_running()) {
        // The destructor does not run when a constructor throws, and destroying a thread that is
        // still joinable would terminate the process.
        impl_->thread.join();
        throw std::runtime_error("test server: did not start listening");
    }
}

HttpServer::~HttpServer() {
    // Comes first because join waits for the workers, and a stalled one could otherwise hold it up
    // for as much as 20 seconds.
    ReleaseStalls();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void HttpServer::Serve(const std::string& path, int status, std::vector<std::uint8_t> body, std::string contentType) {
    std::lock_guard lock(impl_->mutex);
    // Registering the same path again replaces the earlier reply.
    impl_->replies[path] = {status, std::string(body.begin(), body.end()), std::move(contentType)};
}

// The path is appended as it is, so it must begin with a slash.
std::string HttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpServer::ReleaseStalls() {
    {
        // Changed under the lock so that a worker between testing the generation and going to
        // sleep cannot miss it. All waiters are notified, as several replies may be stalled at
        // once.
        std::lock_guard lock(impl_->mutex);
        ++impl_->generation;
    }
    impl_->released.notify_all();
}

}  // namespace testsupport
