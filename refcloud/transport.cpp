#include "transport.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <stdexcept>

#include "fileio/fileio.h"
#include "guarded_server.h"
#include "tls_identity.h"

namespace refcloud {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 256 * 1024;

// Workers started on demand up to a bound: a connection that says nothing holds its worker
// until the read time-out, and a fixed small pool lets a handful of such clients keep every
// real request waiting. Started workers stay until shutdown.
class ElasticPool : public httplib::TaskQueue {
public:
    explicit ElasticPool(std::size_t max) : max_(std::max<std::size_t>(1, max)) {}
    ~ElasticPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(fn));
        if (idle_ < jobs_.size() && threads_.size() < max_) threads_.emplace_back([this] { Work(); });
        cv_.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ && threads_.empty()) return;
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

private:
    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;  // stopping, nothing left to do
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const std::size_t max_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

void WriteFileOrThrow(const fs::path& file, const std::string& data, mode_t mode) {
    if (const std::string error = fileio::WriteFileAtomic(file, data, mode); !error.empty())
        throw std::runtime_error("cannot write " + file.string() + ": " + error);
}

// The raw query as the client sent it: the signature covers the unencoded text.
std::string_view RawQuery(const httplib::Request& req) {
    const std::string_view target = req.target;
    const auto q = target.find('?');
    return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

void SetReply(httplib::Response& res, const Reply& r) {
    res.status = r.status;
    res.set_content(r.body, r.contentType);
}

}  // namespace

struct Transport::Handlers {
    static void Handle(Transport& t, const httplib::Request& req, httplib::Response& res);
    static void Send(Transport& t, const httplib::Request& req, httplib::Response& res, Reply reply,
                     const Fault& fault);
    static void Install(Transport& t, GuardedServer& server);
};

Transport::Transport(const Options& options, const std::vector<std::string>& extraHosts)
    : requestDeadline_(options.requestDeadline),
      log_(options.requestLogCapacity, options.requestLogFile, options.onRequest) {
    try {
        std::vector<std::string> hosts = {"clsv3.localhost"};
        hosts.insert(hosts.end(), extraHosts.begin(), extraHosts.end());
        tls_ = std::make_unique<TlsIdentity>(MakeTlsIdentity(hosts));

        server_ = std::make_unique<GuardedServer>(tls_->serverCertificate.get(), tls_->serverKey.get());
        if (!server_->is_valid()) throw std::runtime_error("TLS server setup failed");
        const std::size_t threads = options.workerThreads;
        server_->new_task_queue = [threads] { return new ElasticPool(threads); };
        // Kept-alive connections, as a real service has (a client's second request skips the
        // TLS handshake), with short idle waits. Each waiting connection holds a worker until
        // its time-out, so workers start on demand: idle or silent clients cannot hold up a
        // real request. No Nagle delay: a reply's header and body go out as separate writes,
        // which would otherwise wait for the client's delayed ACK (40 ms per reply on a
        // kept-alive connection).
        server_->set_keep_alive_max_count(100);
        server_->set_tcp_nodelay(true);
        server_->set_keep_alive_timeout(static_cast<time_t>(options.keepAliveTimeout.count()));
        server_->set_read_timeout(options.readTimeout);
        server_->set_write_timeout(5, 0);
        server_->set_payload_max_length(1024 * 1024);
        // Slow clients: no request may take longer than the deadline to arrive, and only so
        // many connections may be waited on at once (see GuardedServer).
        server_->SetRequestDeadline(options.requestDeadline);
        server_->SetMaxWaitingConnections(options.maxWaitingConnections);
        // httplib's default also sets SO_REUSEPORT, which lets a second server bind the same
        // fixed port and silently take half of the connections. Only SO_REUSEADDR is wanted
        // (a restart can rebind while old connections linger in TIME_WAIT).
        int listenSocket = -1;
        server_->set_socket_options([&listenSocket](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listenSocket = sock;
        });
        Handlers::Install(*this, *server_);

        if (options.port == 0) {
            port_ = server_->bind_to_any_port("127.0.0.1");
            if (port_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
        } else {
            if (!server_->bind_to_port("127.0.0.1", options.port)) {
                throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(options.port));
            }
            port_ = options.port;
        }
        base_ = "https://127.0.0.1:" + std::to_string(port_);
        // httplib listens with a backlog of 5: a burst of parallel connects (a client starting
        // several downloads at once) overflows it, and the dropped SYNs are retried only after
        // a second. Listening again on the bound socket just raises the backlog.
        if (listenSocket >= 0) ::listen(listenSocket, SOMAXCONN);

        if (options.caFile.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            std::string tmpl = (fs::path(tmp && *tmp ? tmp : "/tmp") / "halvane-cloud-XXXXXX").string();
            if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
            tempDir_ = tmpl;
            caFile_ = tempDir_ / "ca.pem";
        } else {
            caFile_ = fs::absolute(options.caFile);
        }
        WriteFileOrThrow(caFile_, tls_->caPem, 0644);
    } catch (...) {
        if (!tempDir_.empty()) {
            std::error_code ec;
            fs::remove_all(tempDir_, ec);
        }
        throw;
    }
}

Transport::~Transport() {
    Stop();
    if (!tempDir_.empty()) {
        std::error_code ec;
        fs::remove_all(tempDir_, ec);
    }
}

void Transport::Listen(Route route) {
    route_ = std::move(route);
    // The socket is listening once bound, so clients may connect before this thread runs.
    listener_ = std::thread([this] {
        // A client that hangs up mid-body must not kill the host process: writes then fail
        // with EPIPE instead. Blocking the signal here (the workers inherit this mask)
        // leaves the process-wide disposition of the tests and benchmarks alone.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        server_->listen_after_bind();
        listenerDone_ = true;
    });
    // httplib ignores stop() until its accept loop has begun, so a Stop right after start
    // would otherwise leave the listener running for ever.
    while (!server_->is_running() && !listenerDone_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!server_->is_running()) throw std::runtime_error("the server did not start listening");
}

void Transport::Stop() {
    {
        std::lock_guard lock(stopMutex_);
        if (stopped_) return;
        stopped_ = true;
        stopping_ = true;
    }
    stopCv_.notify_all();
    {
        std::lock_guard lock(inflightMutex_);
        for (int fd : inflight_) ::shutdown(fd, SHUT_RDWR);
    }
    if (server_) {
        server_->CutAll();
        server_->stop();
    }
    if (listener_.joinable()) listener_.join();
}

bool Transport::WaitOrStop(int ms) {
    std::unique_lock lock(stopMutex_);
    return !stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

ConnectionStats Transport::Connections() const { return server_ ? server_->Stats() : ConnectionStats{}; }

void Transport::Handlers::Install(Transport& t, GuardedServer& server) {
    auto handler = [&t](const httplib::Request& req, httplib::Response& res) { Handle(t, req, res); };
    // Every path, newlines included (a decoded "%0A"), goes through Handle.
    const std::string any = R"([\s\S]*)";
    server.Get(any, handler);
    server.Post(any, handler);
    server.Put(any, handler);
    server.Delete(any, handler);
    server.Patch(any, handler);
    server.Options(any, handler);
    // Requests without a body are answered before httplib matches its routes: matching even
    // that pattern runs std::regex over the whole path, which was most of the CPU time of a
    // request for a long path (an unauthenticated flood of them). A request with a body
    // takes the usual way, which reads the body first.
    server.set_pre_routing_handler([handler](const httplib::Request& req, httplib::Response& res) {
        static const std::set<std::string> kRouted = {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"};
        const bool body = req.has_header("Transfer-Encoding") ||
                          (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
        if (body || kRouted.count(req.method) == 0) return httplib::Server::HandlerResponse::Unhandled;
        handler(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    // Errors httplib raises itself (a malformed request, an unknown method) get the same
    // JSON body and a log entry; replies made by Handle already carry a body.
    using HandlerResponse = httplib::Server::HandlerResponse;
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [&t](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty() || res.content_provider_) return HandlerResponse::Unhandled;
            // A request given up while it was read: why, rather than that it was malformed.
            Reply r = ErrorReply(res.status, "request refused");
            switch (GuardedServer::CurrentCut()) {
                case GuardedServer::Cut::None: break;
                case GuardedServer::Cut::Deadline:
                    r = ErrorReply(408, "request not complete within " + std::to_string(t.requestDeadline_.count()) + " ms");
                    break;
                case GuardedServer::Cut::TooLarge:
                    r = ErrorReply(431, "request line and headers over " + std::to_string(GuardedServer::kMaxRequestHead) + " bytes");
                    break;
                case GuardedServer::Cut::Dropped: r = ErrorReply(503, "server busy"); break;
                case GuardedServer::Cut::Stopping: r = ErrorReply(503, "server stopping"); break;
            }
            if (GuardedServer::CurrentCut() != GuardedServer::Cut::None) res.set_header("Connection", "close");
            t.log_.Record(req.method, req.path, r.status);
            SetReply(res, r);
            return HandlerResponse::Handled;
        }));
    server.set_exception_handler([&t](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        const Reply r = ErrorReply(500, "internal error");
        t.log_.Record(req.method, req.path, r.status);
        SetReply(res, r);
    });
}

void Transport::Handlers::Handle(Transport& t, const httplib::Request& req, httplib::Response& res) {
    // The request is here whole: what follows is the server's time, not the client's.
    GuardedServer::RequestRead();
    const Fault fault = t.faults_.Take(req.path).value_or(Fault{});
    if (fault.delayMs > 0 && !t.WaitOrStop(fault.delayMs)) {
        const Reply r = ErrorReply(503, "server stopping");
        t.log_.Record(req.method, req.path, r.status);
        SetReply(res, r);
        return;
    }
    Reply reply;
    if (fault.status != 0) {
        reply = ErrorReply(fault.status, "injected status " + std::to_string(fault.status));
    } else {
        const ServiceRequest request{req.method, req.path, RawQuery(req), req.body,
                                     req.remote_addr + ":" + std::to_string(req.remote_port)};
        reply = t.route_(request);
    }
    if (fault.body) {
        reply.body = *fault.body;
        reply.file.reset();
    }
    t.log_.Record(req.method, req.path, reply.status);
    Send(t, req, res, std::move(reply), fault);
}

void Transport::Handlers::Send(Transport& t, const httplib::Request& req, httplib::Response& res, Reply reply,
                               const Fault& fault) {
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);

    // The body source: one shared object so the provider and the releaser agree on it.
    struct Body {
        std::string text;
        std::shared_ptr<FileHandle> file;
        int fd = -1;
        std::uint64_t size = 0;
        int socket = -1;
    };
    auto body = std::make_shared<Body>();
    if (reply.file) {
        body->file = std::move(reply.file);
        body->fd = body->file->fd;
        struct stat st {};
        if (::fstat(body->fd, &st) != 0) {
            SetReply(res, ErrorReply(404, "file is gone"));
            return;
        }
        body->size = static_cast<std::uint64_t>(st.st_size);
    } else {
        body->text = std::move(reply.body);
        body->size = body->text.size();
    }

    const std::uint64_t limit = fault.closeAfterBytes ? std::min(*fault.closeAfterBytes, body->size) : body->size;
    const std::uint64_t declared = body->size + fault.truncateBy.value_or(0);
    if (declared == 0) {
        res.set_content("", reply.contentType);
        return;
    }

    if (req.ssl) {
        body->socket = SSL_get_fd(req.ssl);
        std::lock_guard lock(t.inflightMutex_);
        if (t.stopping_) return;  // headers only; the server is going away
        t.inflight_.insert(body->socket);
    }
    Transport* self = &t;
    res.set_content_provider(
        static_cast<std::size_t>(declared), reply.contentType,
        [self, body, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (self->stopping_) return false;
            if (offset >= limit) {
                // Past the bytes this reply may carry (a cut or an overstated length):
                // failing here makes the server drop the connection mid-body.
                return false;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({length, limit - offset, kChunk}));
            if (body->fd < 0) return sink.write(body->text.data() + offset, n);
            std::string buffer(n, '\0');
            std::size_t got = 0;
            while (got < n) {
                const ssize_t r = ::pread(body->fd, buffer.data() + got, n - got, static_cast<off_t>(offset + got));
                if (r <= 0) return false;  // the file shrank under us: end the body early
                got += static_cast<std::size_t>(r);
            }
            return sink.write(buffer.data(), n);
        },
        [self, body](bool) {
            if (body->socket < 0) return;
            std::lock_guard lock(self->inflightMutex_);
            const auto it = self->inflight_.find(body->socket);
            if (it != self->inflight_.end()) self->inflight_.erase(it);
        });
}

}  // namespace refcloud
