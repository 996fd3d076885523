#include "ref_cloud.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include "arengine/localization_protocol.h"
#include "guarded_server.h"
#include "localizer.h"
#include "pack.h"
#include "signing.h"
#include "tls_identity.h"
#include "fileio/fileio.h"
#include "hex/hex.h"

namespace refcloud {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

constexpr std::size_t kChunk = 256 * 1024;
// Templated files are read whole; anything this large is not a configuration file.
constexpr std::uintmax_t kMaxTemplatedSize = 16 * 1024 * 1024;
// Clients remembered for the request interval before the stale ones are dropped.
constexpr std::size_t kMaxKnownClients = 4096;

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

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool ParseTimestamp(const std::string& text, std::int64_t& out) {
    if (text.empty() || text.size() > 18) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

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

// What a route decided to answer; the body is either in memory or an open file.
struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::shared_ptr<FileHandle> file;  // when set, the body is this regular file
};

Reply ErrorReply(int status, const std::string& msg) {
    Reply r;
    r.status = status;
    r.body = ordered_json{{"statusCode", status}, {"msg", msg}}.dump();
    return r;
}

struct ServedFile {
    fs::path disk;
    bool templated = false;
    std::string packRel;  // a pack file: its name below the pack folder; empty for files added at run time
};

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

struct ContentState {
    fs::path disk;
    std::string urlPath;  // where its resource URL points
    std::string key;      // storage name; last segment is the file name
    std::int64_t modified = 0;
};

struct FaultState {
    Fault fault;
    int remaining = -1;
};

void WriteFileAtomically(const fs::path& file, const std::string& data, mode_t mode) {
    if (const std::string error = fileio::WriteFileAtomic(file, data, mode); !error.empty())
        throw std::runtime_error("cannot write " + file.string() + ": " + error);
}

}  // namespace

std::pair<std::string, Fault> ParseFault(const std::string& faultText) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = faultText.find(',', start);
        parts.push_back(faultText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    const std::string& path = parts[0];
    if (path.empty() || path.front() != '/' || path.find('?') != std::string::npos) {
        throw std::invalid_argument("a fault starts with the request path, beginning with '/' and without a query: '" + faultText + "'");
    }
    if (parts.size() == 1) throw std::invalid_argument("the fault for " + path + " sets nothing (delay=, status=, close-after=, truncate=, times=)");
    Fault fault;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const std::size_t eq = part.find('=');
        const std::string key = part.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : part.substr(eq + 1);
        std::uint64_t n = 0;
        const bool number = !value.empty() && value.size() <= 18 &&
                            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (number) n = std::stoull(value);
        auto need = [&](bool ok, const char* what) {
            if (!ok) throw std::invalid_argument("fault " + path + ": " + key + " takes " + what + ", not '" + value + "'");
        };
        if (key == "delay") {
            need(number && n <= 3600000, "milliseconds (up to an hour)");
            fault.delayMs = static_cast<int>(n);
        } else if (key == "status") {
            need(number && n >= 100 && n <= 599, "an HTTP status (100-599)");
            fault.status = static_cast<int>(n);
        } else if (key == "close-after") {
            need(number, "a number of bytes");
            fault.closeAfterBytes = n;
        } else if (key == "truncate") {
            need(number && n > 0, "a number of bytes above 0");
            fault.truncateBy = n;
        } else if (key == "times") {
            need(number && n > 0 && n <= 1000000, "a number of requests above 0");
            fault.times = static_cast<int>(n);
        } else {
            throw std::invalid_argument("fault " + path + ": unknown setting '" + key +
                                        "' (delay=, status=, close-after=, truncate=, times=)");
        }
    }
    return {path, fault};
}

std::string Deployment::ToJson() const {
    ordered_json ids = ordered_json::object();
    for (const char* name : kConfigNames) {
        const auto it = configContentIds.find(name);
        ids[name] = it == configContentIds.end() ? "" : it->second;
    }
    ordered_json j;
    j["contentServiceUrl"] = contentServiceUrl;
    j["contentKey"] = contentKey;
    j["contentSecret"] = contentSecret;
    j["configContentIds"] = ids;
    j["annotationHostRemainder"] = annotationHostRemainder;
    j["caFile"] = caFile;
    j["websiteUrl"] = websiteUrl;
    return j.dump();
}

class RefCloud::Impl {
public:
    explicit Impl(Options options) : options_(std::move(options)) {}
    ~Impl() {
        if (packFd_ >= 0) ::close(packFd_);
    }

    void Start();
    void Stop();

    Options options_;
    Pack pack_;
    TlsIdentity tls_;
    std::unique_ptr<GuardedServer> server_;
    std::thread listener_;
    int port_ = 0;
    std::string base_;
    int packFd_ = -1;  // the pack folder, for opening its files below it
    fs::path caFile_;
    fs::path tempDir_;  // made by us, removed on destruction

    mutable std::mutex mutex_;  // guards everything below that changes at run time
    std::map<std::string, ServedFile> files_;
    std::map<std::string, ContentState> contents_;
    std::map<std::string, FaultState> faults_;
    // The most recent requests only: a log of everything would let any caller grow the
    // process for ever (unauthenticated 404s with long paths cost nothing to send).
    std::deque<RequestLogEntry> log_;
    std::shared_ptr<Localizer> localizer_;
    // A client's last localization request: per place and connection peer.
    struct LastRequest {
        std::string place;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::string, LastRequest> lastLocalization_;
    std::map<std::string, int> minInterval_;  // per place
    std::ofstream logFile_;

    // The localization slots: requests computing now, out of slots_.
    std::mutex slotMutex_;
    std::condition_variable slotFreed_;
    std::size_t slots_ = 1, computing_ = 0;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> listenerDone_{false};
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stopped_ = false;

    // Sockets of responses whose body is being sent; Stop shuts them down so a worker
    // blocked on a slow client returns at once. A socket is listed only while its
    // response object lives, during which the connection's descriptor stays open.
    std::mutex inflightMutex_;
    std::multiset<int> inflight_;

private:
    void Handle(const httplib::Request& req, httplib::Response& res);
    Reply Route(const httplib::Request& req);
    Reply ContentService(const httplib::Request& req, const std::string& id);
    Reply AnnotationService(const httplib::Request& req, const std::string& id);
    Reply LocalizationService(const httplib::Request& req);
    // Whether this client sent the place's previous request less than its interval ago
    // (and if not, remembers this one).
    bool TooSoon(const std::string& place, const httplib::Request& req);
    Reply FileReply(const std::string& path);
    void Send(const httplib::Request& req, httplib::Response& res, Reply reply,
              const Fault& fault);
    void Record(const std::string& method, const std::string& path, int status);
    std::optional<Fault> TakeFault(const std::string& path);
    bool WaitOrStop(int ms);
};

void RefCloud::Impl::Start() {
    pack_ = Pack::Load(options_.packDir);
    for (const auto& [label, place] : pack_.places) minInterval_[label] = place.minRequestIntervalMs;
    slots_ = options_.maxConcurrent ? options_.maxConcurrent : std::max(1u, std::thread::hardware_concurrency());
    localizer_ = options_.localizer;
    if (!localizer_) {
        std::map<std::string, std::vector<fs::path>> recordings;
        for (const auto& [label, place] : pack_.places)
            for (const auto& r : place.recordings) recordings[label].push_back(pack_.dir / r);
        localizer_ = std::make_shared<RecordedAnswersLocalizer>(recordings);
    }

    std::vector<std::string> hosts = {"clsv3.localhost"};
    for (const auto& h : pack_.certificateHosts) hosts.push_back(h);
    tls_ = MakeTlsIdentity(hosts);

    server_ = std::make_unique<GuardedServer>(tls_.serverCertificate.get(), tls_.serverKey.get());
    if (!server_->is_valid()) throw std::runtime_error("TLS server setup failed");
    const std::size_t threads = options_.workerThreads;
    server_->new_task_queue = [threads] { return new ElasticPool(threads); };
    // Kept-alive connections, as a real service has (a client's second request skips the
    // TLS handshake), with short idle waits. Each waiting connection holds a worker until
    // its time-out, so workers start on demand: idle or silent clients cannot hold up a
    // real request. No Nagle delay: a reply's header and body go out as separate writes,
    // which would otherwise wait for the client's delayed ACK (40 ms per reply on a
    // kept-alive connection).
    server_->set_keep_alive_max_count(100);
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_timeout(static_cast<time_t>(options_.keepAliveTimeout.count()));
    server_->set_read_timeout(options_.readTimeout);
    server_->set_write_timeout(5, 0);
    server_->set_payload_max_length(1024 * 1024);
    // Slow clients: no request may take longer than the deadline to arrive, and only so
    // many connections may be waited on at once (see GuardedServer).
    server_->SetRequestDeadline(options_.requestDeadline);
    server_->SetMaxWaitingConnections(options_.maxWaitingConnections);
    // httplib's default also sets SO_REUSEPORT, which lets a second server bind the same
    // fixed port and silently take half of the connections. Only SO_REUSEADDR is wanted
    // (a restart can rebind while old connections linger in TIME_WAIT).
    int listenSocket = -1;
    server_->set_socket_options([&listenSocket](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenSocket = sock;
    });

    auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
    // Every path, newlines included (a decoded "%0A"), goes through Handle.
    const std::string any = R"([\s\S]*)";
    server_->Get(any, handler);
    server_->Post(any, handler);
    server_->Put(any, handler);
    server_->Delete(any, handler);
    server_->Patch(any, handler);
    server_->Options(any, handler);
    // Requests without a body are answered before httplib matches its routes: matching even
    // that pattern runs std::regex over the whole path, which was most of the CPU time of a
    // request for a long path (an unauthenticated flood of them). A request with a body
    // takes the usual way, which reads the body first.
    server_->set_pre_routing_handler([handler](const httplib::Request& req, httplib::Response& res) {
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
    server_->set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty() || res.content_provider_) return HandlerResponse::Unhandled;
            // A request given up while it was read: why, rather than that it was malformed.
            Reply r = ErrorReply(res.status, "request refused");
            switch (GuardedServer::CurrentCut()) {
                case GuardedServer::Cut::None: break;
                case GuardedServer::Cut::Deadline:
                    r = ErrorReply(408, "request not complete within " + std::to_string(options_.requestDeadline.count()) + " ms");
                    break;
                case GuardedServer::Cut::TooLarge:
                    r = ErrorReply(431, "request line and headers over " + std::to_string(GuardedServer::kMaxRequestHead) + " bytes");
                    break;
                case GuardedServer::Cut::Dropped: r = ErrorReply(503, "server busy"); break;
                case GuardedServer::Cut::Stopping: r = ErrorReply(503, "server stopping"); break;
            }
            if (GuardedServer::CurrentCut() != GuardedServer::Cut::None) res.set_header("Connection", "close");
            res.status = r.status;
            Record(req.method, req.path, r.status);
            res.set_content(r.body, r.contentType);
            return HandlerResponse::Handled;
        }));
    server_->set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
            Reply r = ErrorReply(500, "internal error");
            Record(req.method, req.path, r.status);
            res.status = r.status;
            res.set_content(r.body, r.contentType);
        });

    if (options_.port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
    } else {
        if (!server_->bind_to_port("127.0.0.1", options_.port)) {
            throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(options_.port));
        }
        port_ = options_.port;
    }
    base_ = "https://127.0.0.1:" + std::to_string(port_);
    // httplib listens with a backlog of 5: a burst of parallel connects (a client starting
    // several downloads at once) overflows it, and the dropped SYNs are retried only after
    // a second. Listening again on the bound socket just raises the backlog.
    if (listenSocket >= 0) ::listen(listenSocket, SOMAXCONN);

    packFd_ = ::open(pack_.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (packFd_ < 0) throw std::runtime_error("cannot open the pack folder " + pack_.dir.string());
    for (const auto& rel : pack_.ServedFiles()) {
        files_["/files/" + rel] = ServedFile{pack_.dir / rel, pack_.templated.count(rel) > 0, rel};
    }
    if (!pack_.website.empty()) {
        files_["/site"] = ServedFile{pack_.dir / pack_.website,
                                     pack_.templated.count(pack_.website) > 0, pack_.website};
    }
    for (const auto& [id, c] : pack_.contents) {
        contents_[id] = ContentState{pack_.dir / c.file, "/files/" + c.file, c.file, c.modified};
    }

    if (options_.caFile.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = (fs::path(tmp && *tmp ? tmp : "/tmp") / "halvane-cloud-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
        tempDir_ = tmpl;
        caFile_ = tempDir_ / "ca.pem";
    } else {
        caFile_ = fs::absolute(options_.caFile);
    }
    WriteFileAtomically(caFile_, tls_.caPem, 0644);

    if (!options_.requestLogFile.empty()) {
        logFile_.open(options_.requestLogFile, std::ios::app);
        if (!logFile_) {
            throw std::runtime_error("cannot open " + options_.requestLogFile.string());
        }
    }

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

void RefCloud::Impl::Stop() {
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

bool RefCloud::Impl::WaitOrStop(int ms) {
    std::unique_lock lock(stopMutex_);
    return !stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

std::optional<Fault> RefCloud::Impl::TakeFault(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto it = faults_.find(path);
    if (it == faults_.end()) return std::nullopt;
    Fault f = it->second.fault;
    if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
    return f;
}

void RefCloud::Impl::Record(const std::string& method, const std::string& rawPath, int status) {
    // The path arrives percent-decoded; control bytes are escaped again so that a request
    // cannot forge lines in the log file.
    std::string path;
    for (unsigned char c : rawPath) {
        if (c < 0x20 || c == 0x7f || c == '%') {
            path += '%';
            hex::AppendByte(path, c, hex::Case::Upper);
        } else {
            path += static_cast<char>(c);
        }
    }
    if (path.size() > kMaxLoggedPath) path = path.substr(0, kMaxLoggedPath) + "...";
    RequestLogEntry entry{method, path, status};
    {
        std::lock_guard lock(mutex_);
        log_.push_back(entry);
        while (log_.size() > options_.requestLogCapacity) log_.pop_front();
        if (logFile_.is_open()) {
            logFile_ << method << ' ' << path << ' ' << status << '\n';
            logFile_.flush();
        }
    }
    // Outside the lock: the callback may well ask the cloud for its log.
    if (options_.onRequest) options_.onRequest(entry);
}

void RefCloud::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    // The request is here whole: what follows is the server's time, not the client's.
    GuardedServer::RequestRead();
    const Fault fault = TakeFault(req.path).value_or(Fault{});
    if (fault.delayMs > 0 && !WaitOrStop(fault.delayMs)) {
        Reply r = ErrorReply(503, "server stopping");
        Record(req.method, req.path, r.status);
        res.status = r.status;
        res.set_content(r.body, r.contentType);
        return;
    }
    Reply reply = fault.status != 0
                      ? ErrorReply(fault.status, "injected status " + std::to_string(fault.status))
                      : Route(req);
    if (fault.body) {
        reply.body = *fault.body;
        reply.file.reset();
    }
    Record(req.method, req.path, reply.status);
    Send(req, res, std::move(reply), fault);
}

Reply RefCloud::Impl::Route(const httplib::Request& req) {
    if (req.path == vistrel::kLocalizationPath) {
        if (req.method != "POST") return ErrorReply(405, "method not allowed");
        return LocalizationService(req);
    }
    if (req.method != "GET" && req.method != "HEAD") return ErrorReply(405, "method not allowed");
    static const std::string kContent = "/assetslibrary/";
    static const std::string kAnnotation = "/cls/arannotation/";
    const std::string& path = req.path;
    if (path.rfind(kContent, 0) == 0) return ContentService(req, path.substr(kContent.size()));
    if (path.rfind(kAnnotation, 0) == 0) {
        return AnnotationService(req, path.substr(kAnnotation.size()));
    }
    return FileReply(path);
}

namespace {

// The raw query as the client sent it: the signature covers the unencoded text.
std::string_view RawQuery(const httplib::Request& req) {
    const std::string_view target = req.target;
    const auto q = target.find('?');
    return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

const std::string* Find(const QueryParams& params, std::string_view key) {
    for (const auto& [k, v] : params) {
        if (k == key) return &v;
    }
    return nullptr;
}

// Checks the timestamp and signature of a signed query; returns the refusal text, or
// nothing when the query is good.
std::optional<std::string> CheckSigned(const QueryParams& params, const std::string& secret,
                                       std::chrono::milliseconds window) {
    const std::string* ts = Find(params, "timestamp");
    const std::string* sig = Find(params, "signature");
    if (!ts || !sig) return "missing timestamp or signature";
    std::int64_t t = 0;
    if (!ParseTimestamp(*ts, t)) return "malformed timestamp";
    const std::int64_t skew = NowMs() - t;
    if (skew > window.count() || -skew > window.count()) {
        return "timestamp outside the accepted window";
    }
    if (!ConstantTimeEquals(*sig, ComputeSignature(params, secret))) return "signature mismatch";
    return std::nullopt;
}

}  // namespace

Reply RefCloud::Impl::ContentService(const httplib::Request& req, const std::string& id) {
    QueryParams params;
    if (!ParseRawQuery(RawQuery(req), params)) return ErrorReply(401, "malformed query");
    const std::string* key = Find(params, "ocKey");
    if (!key || !ConstantTimeEquals(*key, pack_.contentKey)) return ErrorReply(401, "invalid ocKey");
    if (auto refusal = CheckSigned(params, pack_.contentSecret, options_.timestampWindow)) {
        return ErrorReply(401, *refusal);
    }
    ContentState content;
    {
        std::lock_guard lock(mutex_);
        const auto it = contents_.find(id);
        if (it == contents_.end()) return ErrorReply(404, "unknown content id");
        content = it->second;
    }
    Reply r;
    r.body = ordered_json{{"result",
                           {{"modified", content.modified},
                            {"resourceUrl", base_ + EncodePath(content.urlPath)},
                            {"key", content.key}}}}
                 .dump();
    return r;
}

Reply RefCloud::Impl::AnnotationService(const httplib::Request& req, const std::string& id) {
    const auto annotation = pack_.annotations.find(id);
    if (annotation == pack_.annotations.end()) return ErrorReply(404, "unknown annotation id");
    const PackPlace& place = pack_.places.at(annotation->second.place);
    QueryParams params;
    if (!ParseRawQuery(RawQuery(req), params)) return ErrorReply(401, "malformed query");
    const std::string* apiKey = Find(params, "apiKey");
    const std::string* appId = Find(params, "appId");
    if (!apiKey || !ConstantTimeEquals(*apiKey, place.apiKey)) return ErrorReply(401, "invalid apiKey");
    if (!appId || *appId != place.appId) return ErrorReply(401, "invalid appId");
    if (auto refusal = CheckSigned(params, place.apiSecret, options_.timestampWindow)) {
        return ErrorReply(401, *refusal);
    }
    Reply r;
    r.body = ordered_json{
        {"result", {{"tesselUrl", base_ + EncodePath("/files/" + annotation->second.file)}}}}
                 .dump();
    return r;
}

// The place's minimum interval holds per client, so that many viewers of one place can each
// send at the rate it allows. The signed query carries nothing that tells two viewers of a
// place apart (they share its key and app id) and on loopback they share an address, so a
// client is its connection's peer, address and port: a viewer keeps its connection between
// requests sent closer together than the keep-alive wait; one that comes back on a new
// connection counts as a new client, which can only let a request through, never refuse one.
bool RefCloud::Impl::TooSoon(const std::string& place, const httplib::Request& req) {
    const std::string client = place + " " + req.remote_addr + ":" + std::to_string(req.remote_port);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    const auto interval = std::chrono::milliseconds(minInterval_[place]);
    if (const auto last = lastLocalization_.find(client);
        last != lastLocalization_.end() && now - last->second.at < interval)
        return true;
    // Connections come and go: entries past their place's interval can refuse nothing.
    if (lastLocalization_.size() >= kMaxKnownClients)
        std::erase_if(lastLocalization_, [&](const auto& e) {
            return now - e.second.at >= std::chrono::milliseconds(minInterval_[e.second.place]);
        });
    lastLocalization_[client] = {place, now};
    return false;
}

Reply RefCloud::Impl::LocalizationService(const httplib::Request& req) {
    QueryParams params;
    if (!ParseRawQuery(RawQuery(req), params)) return ErrorReply(401, "malformed query");
    const std::string* appId = Find(params, "appId");
    const std::string* apiKey = Find(params, "apiKey");
    const std::string* bodyHash = Find(params, "bodySha256");
    if (!appId) return ErrorReply(401, "missing appId");
    // The app id names the place whose credentials must have signed the request.
    const auto place = std::find_if(pack_.places.begin(), pack_.places.end(),
                                    [&](const auto& p) { return p.second.appId == *appId; });
    if (place == pack_.places.end()) return ErrorReply(401, "invalid appId");
    if (!apiKey || !ConstantTimeEquals(*apiKey, place->second.apiKey)) return ErrorReply(401, "invalid apiKey");
    if (auto refusal = CheckSigned(params, place->second.apiSecret, options_.timestampWindow)) {
        return ErrorReply(401, *refusal);
    }
    if (!bodyHash || !ConstantTimeEquals(*bodyHash, vistrel::Sha256Hex(req.body))) {
        return ErrorReply(401, "body does not match bodySha256");
    }
    if (TooSoon(place->first, req)) {
        Reply r = ErrorReply(429, "request interval too low");
        r.body = ordered_json{{"statusCode", 429}, {"msg", "request interval too low"},
                              {"status", "RequestIntervalTooLow"}}
                     .dump();
        return r;
    }
    auto request = vistrel::DecodeLocalizationRequestBody(req.body);
    if (!request) return ErrorReply(400, request.Error());
    std::shared_ptr<Localizer> localizer;
    {
        std::lock_guard lock(mutex_);
        localizer = localizer_;
    }
    using Clock = std::chrono::steady_clock;
    const auto queued = Clock::now();
    {
        std::unique_lock lock(slotMutex_);
        slotFreed_.wait(lock, [&] { return computing_ < slots_; });
        ++computing_;
    }
    struct Slot {
        Impl& impl;
        ~Slot() {
            {
                std::lock_guard lock(impl.slotMutex_);
                --impl.computing_;
            }
            impl.slotFreed_.notify_one();
        }
    };
    const auto started = Clock::now();
    vistrel::LocalizationAnswer answer;
    {
        Slot slot{*this};
        try {
            answer = localizer->Localize(place->first, request.Value());
        } catch (const std::invalid_argument& e) {
            // The localizer could not use the image or intrinsics at all.
            return ErrorReply(400, e.what());
        }
    }
    const auto done = Clock::now();
    if (!answer.calculationDuration) answer.calculationDuration = std::chrono::duration<double>(done - started).count();
    Reply r;
    r.body = vistrel::EncodeLocalizationAnswer(answer);
    char timing[96];
    std::snprintf(timing, sizeof timing, "queue;dur=%.1f, calc;dur=%.1f",
                  std::chrono::duration<double, std::milli>(started - queued).count(), *answer.calculationDuration * 1000);
    r.headers.emplace_back("Server-Timing", timing);
    return r;
}

Reply RefCloud::Impl::FileReply(const std::string& path) {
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

void RefCloud::Impl::Send(const httplib::Request& req, httplib::Response& res, Reply reply,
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
            Reply gone = ErrorReply(404, "file is gone");
            res.status = gone.status;
            res.set_content(gone.body, gone.contentType);
            return;
        }
        body->size = static_cast<std::uint64_t>(st.st_size);
    } else {
        body->text = std::move(reply.body);
        body->size = body->text.size();
    }

    const std::uint64_t limit =
        fault.closeAfterBytes ? std::min(*fault.closeAfterBytes, body->size) : body->size;
    const std::uint64_t declared = body->size + fault.truncateBy.value_or(0);
    if (declared == 0) {
        res.set_content("", reply.contentType);
        return;
    }

    if (req.ssl) {
        body->socket = SSL_get_fd(req.ssl);
        std::lock_guard lock(inflightMutex_);
        if (stopping_) return;  // headers only; the server is going away
        inflight_.insert(body->socket);
    }
    res.set_content_provider(
        static_cast<std::size_t>(declared), reply.contentType,
        [this, body, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (stopping_) return false;
            if (offset >= limit) {
                // Past the bytes this reply may carry (a cut or an overstated length):
                // failing here makes the server drop the connection mid-body.
                return false;
            }
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>({length, limit - offset, kChunk}));
            if (body->fd < 0) return sink.write(body->text.data() + offset, n);
            std::string buffer(n, '\0');
            std::size_t got = 0;
            while (got < n) {
                const ssize_t r = ::pread(body->fd, buffer.data() + got, n - got,
                                          static_cast<off_t>(offset + got));
                if (r <= 0) return false;  // the file shrank under us: end the body early
                got += static_cast<std::size_t>(r);
            }
            return sink.write(buffer.data(), n);
        },
        [this, body](bool) {
            if (body->socket < 0) return;
            std::lock_guard lock(inflightMutex_);
            const auto it = inflight_.find(body->socket);
            if (it != inflight_.end()) inflight_.erase(it);
        });
}

RefCloud::RefCloud(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    try {
        impl_->Start();
    } catch (...) {
        impl_->Stop();
        if (!impl_->tempDir_.empty()) {
            std::error_code ec;
            fs::remove_all(impl_->tempDir_, ec);
        }
        throw;
    }
}

RefCloud::~RefCloud() {
    impl_->Stop();
    if (!impl_->tempDir_.empty()) {
        std::error_code ec;
        fs::remove_all(impl_->tempDir_, ec);
    }
}

int RefCloud::Port() const { return impl_->port_; }
std::string RefCloud::BaseUrl() const { return impl_->base_; }
fs::path RefCloud::CaFile() const { return impl_->caFile_; }
std::string RefCloud::AnnotationHostRemainder() const {
    return ".localhost:" + std::to_string(impl_->port_);
}

Deployment RefCloud::GetDeployment() const {
    Deployment d;
    d.contentServiceUrl = impl_->base_;
    d.contentKey = impl_->pack_.contentKey;
    d.contentSecret = impl_->pack_.contentSecret;
    d.configContentIds = impl_->pack_.configContentIds;
    d.annotationHostRemainder = AnnotationHostRemainder();
    d.caFile = impl_->caFile_.string();
    d.websiteUrl = impl_->base_ + "/site";
    return d;
}

void RefCloud::WriteDeployment(const fs::path& file) const {
    WriteFileAtomically(file, GetDeployment().ToJson() + "\n", 0600);
}

std::vector<PlaceCredentials> RefCloud::Places() const {
    std::vector<PlaceCredentials> out;
    for (const auto& [label, p] : impl_->pack_.places) {
        PlaceCredentials c{label, p.apiKey, p.apiSecret, p.appId, {}};
        for (const auto& [id, a] : impl_->pack_.annotations) {
            if (a.place == label) c.annotationIds.push_back(id);
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::string RefCloud::AddFile(const std::string& urlPath, const fs::path& diskPath) {
    if (urlPath.empty() || urlPath.front() != '/' || urlPath.find('?') != std::string::npos ||
        urlPath.find('#') != std::string::npos) {
        throw std::invalid_argument("AddFile: a URL path begins with '/' and has no query");
    }
    std::lock_guard lock(impl_->mutex_);
    impl_->files_[urlPath] = ServedFile{fs::absolute(diskPath), false};
    return impl_->base_ + EncodePath(urlPath);
}

std::string RefCloud::AddContent(const std::string& contentId, const fs::path& diskPath,
                                 std::int64_t modified) {
    if (contentId.empty() || contentId.find('/') != std::string::npos) {
        throw std::invalid_argument("AddContent: bad content id");
    }
    const std::string name = diskPath.filename().string();
    const std::string key = "runtime/" + contentId + "/" + name;
    const std::string urlPath = "/files/" + key;
    std::lock_guard lock(impl_->mutex_);
    impl_->files_[urlPath] = ServedFile{fs::absolute(diskPath), false};
    impl_->contents_[contentId] = ContentState{fs::absolute(diskPath), urlPath, key, modified};
    return impl_->base_ + EncodePath(urlPath);
}

bool RefCloud::SetContentModified(const std::string& contentId, std::int64_t modified) {
    std::lock_guard lock(impl_->mutex_);
    const auto it = impl_->contents_.find(contentId);
    if (it == impl_->contents_.end()) return false;
    it->second.modified = modified;
    return true;
}

void RefCloud::SetLocalizer(std::shared_ptr<Localizer> localizer) {
    if (!localizer) {
        std::map<std::string, std::vector<fs::path>> recordings;
        for (const auto& [label, place] : impl_->pack_.places)
            for (const auto& r : place.recordings) recordings[label].push_back(impl_->pack_.dir / r);
        localizer = std::make_shared<RecordedAnswersLocalizer>(recordings);
    }
    std::lock_guard lock(impl_->mutex_);
    impl_->localizer_ = std::move(localizer);
}

void RefCloud::SetMinRequestInterval(const std::string& place, int milliseconds) {
    std::lock_guard lock(impl_->mutex_);
    impl_->minInterval_[place] = milliseconds;
}

void RefCloud::SetFault(const std::string& path, const Fault& fault) {
    std::lock_guard lock(impl_->mutex_);
    if (fault.times == 0) {
        impl_->faults_.erase(path);
        return;
    }
    impl_->faults_[path] = FaultState{fault, fault.times};
}

void RefCloud::ClearFault(const std::string& path) {
    std::lock_guard lock(impl_->mutex_);
    impl_->faults_.erase(path);
}

void RefCloud::ClearFaults() {
    std::lock_guard lock(impl_->mutex_);
    impl_->faults_.clear();
}

std::vector<RequestLogEntry> RefCloud::RequestLog() const {
    std::lock_guard lock(impl_->mutex_);
    return {impl_->log_.begin(), impl_->log_.end()};
}

void RefCloud::ClearRequestLog() {
    std::lock_guard lock(impl_->mutex_);
    impl_->log_.clear();
}

ConnectionStats RefCloud::Connections() const {
    return impl_->server_ ? impl_->server_->Stats() : ConnectionStats{};
}

void RefCloud::Stop() { impl_->Stop(); }

}  // namespace refcloud
