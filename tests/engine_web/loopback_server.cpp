#include "loopback_server.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace enginetest {

// Gives server and tests the same bytes from the size alone. The first term repeats after 256
// bytes, so the second adds 7 for each block of 2048 to make lost or swapped blocks visible: bytes
// 0, 1 and 2 are 0, 131 and 6, and byte 2048 is 7.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + (i >> 11) * 7) & 0xff);
    return s;
}

struct LoopbackServer::Impl {
    httplib::Server server;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable released;
    // Guarded by mutex. A counter rather than a flag, so a release frees the requests already
    // there while later ones stall again.
    int generation = 0;
};

namespace {

// The routes match digits only, so stoull can fail here just for a number too large for its type.
size_t SizeParam(const httplib::Request& req) { return static_cast<size_t>(std::stoull(req.matches[1].str())); }

// Sends the half-open range [from, to) in pieces: 150000 bytes go out as 65536, 65536 and 18928.
// Stops at the first write that fails.
bool WriteAll(httplib::DataSink& sink, const std::string& data, size_t from, size_t to) {
    constexpr size_t kChunk = 64 * 1024;
    for (size_t at = from; at < to; at += kChunk) {
        if (!sink.write(data.data() + at, std::min(kChunk, to - at))) return false;
    }
    return true;
}

}  // namespace

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    // A client that goes away mid-reply must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    auto& svr = impl_->server;
    // Enough workers that fifty parallel clients, each holding a kept-alive connection, never queue.
    svr.new_task_queue = [] { return new httplib::ThreadPool(72); };
    // Sends small writes at once instead of holding them back to be merged.
    svr.set_tcp_nodelay(true);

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
        // Shared with the provider, which runs after this handler has returned.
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
            // Each call sends up to 100000 bytes: a body of 250000 ends at 100000, 200000 and
            // 250000. An empty body skips the write and goes straight to done(), which is what
            // ends a chunked reply.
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
            // Read when the request arrives, not when the stall begins, so a release that comes in
            // between still counts.
            generation = impl_->generation;
        }
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [this, body, half, generation](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // The first call stops at the halfway mark whatever length
                                     // was asked for; the next one starts at that offset and
                                     // waits. /stall/1000 thus sends bytes 0 to 999, then holds
                                     // 1000 to 1999.
                                     if (offset < half) return WriteAll(sink, *body, offset, half);
                                     {
                                         std::unique_lock lock(impl_->mutex);
                                         // The limit of 20 seconds keeps a stall that nobody
                                         // releases from hanging for good. The second half is sent
                                         // after a timeout as well, and the lock is dropped before
                                         // writing.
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

    // Binding here rather than in the thread means port_ is known, and Url usable, once the
    // constructor returns.
    port_ = svr.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // listen_after_bind accepts connections as soon as it runs; the socket already queues them.
}

LoopbackServer::~LoopbackServer() {
    // Has to come first: a worker still waiting in a stall could otherwise delay the shutdown
    // until its 20 seconds run out.
    ReleaseStalls();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

// path must begin with a slash, as it is appended right after the port.
std::string LoopbackServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::ReleaseStalls() {
    {
        // Changing the counter under the lock prevents a waiter from missing the wake-up between
        // its check and its sleep. notify_all is needed because several requests may be stalled.
        std::lock_guard lock(impl_->mutex);
        ++impl_->generation;
    }
    impl_->released.notify_all();
}

}  // namespace enginetest
