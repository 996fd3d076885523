#include "engine/web/web_system.h"

#include "engine/log.h"
#include "engine/web/download_handler.h"
#include "engine/web/download_handler_access.h"
#include "engine/web/file_url.h"
#include "engine/web/web_request.h"
#include "fileio/fileio.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace engine {
namespace {

using Result = WebRequest::Result;
using Access = detail::DownloadHandlerAccess;

constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kAborted = "Request aborted";
constexpr long kMaxRedirects = 10;
constexpr long kReceiveBuffer = 256 * 1024;
// Parallel connections per host; further transfers to that host wait inside the transport
// for a free (kept-alive) connection. Without a cap, fifty requests open fifty connections
// at once, which overflows a small server's accept backlog: dropped connection attempts are
// retried only after 1, 3, 7... seconds (measured against the loopback test server).
constexpr long kMaxHostConnections = 6;
// The longest single sleep of the I/O thread. The poll also returns for the transport's own
// timers (timeouts, low-speed checks) and when the main thread wakes it with new work or
// shutdown, so this bound is only a safety net, not a tick.
constexpr int kPollTimeoutMs = 1000;
// The largest local file read on the main thread at send (about 50 us from a warm cache).
constexpr std::int64_t kLocalAtOnceMaxBytes = 256 * 1024;

struct TransferSettings {
    std::string userAgent = "Halvane";
    // The extra trusted CAs (PEM), when one is set; the system's store is always trusted.
    std::shared_ptr<const std::string> extraCaPem;
    long connectTimeoutMs = 30000;
    long lowSpeedLimit = 1;
    long lowSpeedTimeS = 60;
    long totalTimeoutMs = 0;
};

using CaStore = std::shared_ptr<X509_STORE>;

// Adds every certificate of `pem` to `store`; returns how many were added.
int AddPemCertificates(X509_STORE* store, const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    int added = 0;
    while (bio) {
        X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!cert) break;
        if (!store || X509_STORE_add_cert(store, cert) == 1) ++added;
        X509_free(cert);
    }
    ERR_clear_error();  // the end of the text reads as a "no start line" error
    return added;
}

// The trusted certificates of every TLS connection: the system's bundle plus the extra PEM
// text. Parsed once per CA setting and shared by every connection (OpenSSL reference-counts
// the store), instead of parsing about 150 system certificates per handshake.
CaStore MakeCaStore(const std::string* extraPem) {
    CaStore store(X509_STORE_new(), &X509_STORE_free);
    if (!store) return store;
    if (X509_STORE_load_file(store.get(), kSystemCaBundle) != 1) {
        ERR_clear_error();
        Log::Warning(fmt::format("WebSystem: no system CA store at {}", kSystemCaBundle));
    }
    if (extraPem) AddPemCertificates(store.get(), *extraPem);
    return store;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

const char* ReasonPhrase(long code) {
    switch (code) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 413: return "Payload Too Large";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

// "HTTP/1.1 404 Not Found" as received; HTTP/2 carries no reason phrase, so one is added.
std::string StatusText(const std::string& statusLine, long code) {
    std::string_view line = Trim(statusLine);
    if (line.empty()) line = "HTTP";
    size_t firstSpace = line.find(' ');
    size_t secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace != std::string_view::npos && !Trim(line.substr(secondSpace)).empty()) return std::string(line);
    std::string version(line.substr(0, firstSpace));
    std::string text = fmt::format("{} {}", version, code);
    if (const char* reason = ReasonPhrase(code); *reason) text += fmt::format(" {}", reason);
    return text;
}

}  // namespace

namespace detail {

// What the connections made under one CA setting share: the certificate store, and a curl
// share handle with the connection cache, TLS sessions and resolved names. A new CA
// setting starts a new generation, so no connection or session verified under the old
// setting serves a request sent after the change; the old one is released when its last
// transfer ends. I/O thread only, so the share needs no locks.
struct TlsGeneration {
    std::shared_ptr<const std::string> extraPem;
    CaStore store;
    CURLSH* share = nullptr;

    TlsGeneration(std::shared_ptr<const std::string> pem, CaStore s) : extraPem(std::move(pem)), store(std::move(s)) {
        share = curl_share_init();
        if (!share) return;
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~TlsGeneration() {
        if (share) curl_share_cleanup(share);
    }
    TlsGeneration(const TlsGeneration&) = delete;
    TlsGeneration& operator=(const TlsGeneration&) = delete;
};

// One request's transfer, shared by the main thread and the I/O thread.
struct Transfer {
    // Fixed before the I/O thread sees the transfer.
    std::string url;
    std::vector<std::string> headerLines;
    std::shared_ptr<const std::string> body;  // set for POST
    std::shared_ptr<DownloadHandler> handler;
    TransferSettings settings;

    // I/O thread only.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string statusLine;
    HeaderMap receiving;
    bool handlerStarted = false;
    bool handlerFailed = false;
    bool headersPublished = false;

    // Either thread.
    std::atomic<std::int64_t> received{0};
    std::atomic<std::int64_t> expected{-1};
    std::atomic<bool> abortRequested{false};
    std::shared_ptr<TlsGeneration> tls;  // I/O thread, while the transfer is attached

    // Written by the I/O thread, read by PollFrame, under `mutex`. Once `finished` is set
    // the I/O thread no longer touches the transfer or its handler.
    std::mutex mutex;
    bool finished = false;
    Result result = Result::InProgress;
    std::string error;
    int transportCode = 0;  // the CURLcode of a connection error
    long responseCode = 0;
    HeaderMap headers;
    int headersVersion = 0;
};

}  // namespace detail

using detail::TlsGeneration;
using detail::Transfer;

struct WebSystem::Impl {
    // Main thread.
    TransferSettings settings;
    std::chrono::nanoseconds localReadBudget = std::chrono::milliseconds(2);
    std::chrono::nanoseconds localReadSpent{0};  // since the last PollFrame
    std::vector<std::shared_ptr<WebRequestAsyncOperation>> running;
    std::thread thread;
    CURLM* multi = nullptr;

    std::atomic<std::uint64_t> connectionsOpened{0};

    // Hand-over to the I/O thread.
    std::mutex commandMutex;
    std::vector<std::shared_ptr<Transfer>> toAdd;
    std::vector<std::shared_ptr<Transfer>> toAbort;
    std::vector<std::string> toRemove;
    bool stopping = false;

    // I/O thread.
    std::unordered_map<Transfer*, std::shared_ptr<Transfer>> active;
    // The generation of the CA setting last used, dropped at Shutdown (closing its
    // connections). Its certificate store is kept apart and survives Shutdown: it depends
    // only on the setting, and parsing the system's bundle is the costly part.
    std::shared_ptr<TlsGeneration> tls;
    std::shared_ptr<const std::string> storeFor;
    CaStore store;
    bool storeBuilt = false;
    std::shared_ptr<TlsGeneration> TlsFor(const std::shared_ptr<const std::string>& extraPem);
    static CURLcode OnSslContext(CURL* easy, void* sslContext, void* user);

    void StartThread();
    void Wake() {
        if (multi) curl_multi_wakeup(multi);
    }

    // I/O thread.
    void Loop();
    void Begin(const std::shared_ptr<Transfer>& t);
    void Finish(Transfer& t, CURLcode code);
    void Detach(Transfer& t);

    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnWrite(char* data, size_t size, size_t count, void* user);
    static bool StartBody(Transfer& t);
    static void PublishHeaders(Transfer& t);
};

WebSystem& WebSystem::Get() {
    static WebSystem system;
    return system;
}

WebSystem::WebSystem() : impl_(std::make_unique<Impl>()) { curl_global_init(CURL_GLOBAL_DEFAULT); }

WebSystem::~WebSystem() {
    Shutdown();
    impl_->running.clear();
    curl_global_cleanup();
}

void WebSystem::SetExtraCaFile(const std::string& path) {
    impl_->settings.extraCaPem.reset();
    if (path.empty()) return;
    std::string extra = fileio::ReadWholeFile(path).value_or("");
    if (extra.empty()) {
        Log::Error(fmt::format("WebSystem.SetExtraCaFile cannot read {}", path));
        return;
    }
    if (AddPemCertificates(nullptr, extra) == 0) {
        Log::Error(fmt::format("WebSystem.SetExtraCaFile: {} holds no PEM certificate", path));
        return;
    }
    impl_->settings.extraCaPem = std::make_shared<const std::string>(std::move(extra));
}

void WebSystem::SetUserAgent(std::string userAgent) { impl_->settings.userAgent = std::move(userAgent); }

void WebSystem::SetConnectTimeout(std::chrono::milliseconds timeout) {
    impl_->settings.connectTimeoutMs = static_cast<long>(timeout.count());
}

void WebSystem::SetLowSpeedAbort(long bytesPerSecond, std::chrono::seconds period) {
    impl_->settings.lowSpeedLimit = bytesPerSecond;
    impl_->settings.lowSpeedTimeS = static_cast<long>(period.count());
}

void WebSystem::SetTotalTimeout(std::chrono::milliseconds timeout) {
    impl_->settings.totalTimeoutMs = static_cast<long>(timeout.count());
}

void WebSystem::SetLocalReadBudget(std::chrono::microseconds budget) { impl_->localReadBudget = budget; }

size_t WebSystem::runningRequestCount() const { return impl_->running.size(); }

std::uint64_t WebSystem::connectionsOpened() const { return impl_->connectionsOpened.load(); }

bool WebSystem::ServeLocalAtOnce(const std::shared_ptr<WebRequestAsyncOperation>& operation) {
    using Clock = std::chrono::steady_clock;
    if (impl_->localReadSpent >= impl_->localReadBudget) return false;
    WebRequest& r = *operation->webRequest();
    DownloadHandler& handler = *r.handler_;
    if (r.method_ != "GET" || !Access::CheapOnMainThread(handler)) return false;
    const std::optional<std::string> path = PathFromFileUrl(r.url_);
    if (!path) return false;
    const auto start = Clock::now();
    // Non-blocking open: a FIFO or device under the name never stalls the main thread.
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    std::vector<std::uint8_t> bytes;
    std::uint8_t* into = nullptr;
    bool inStorage = false;
    size_t size = 0, got = 0;
    const bool small = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLocalAtOnceMaxBytes;
    if (small) {
        size = static_cast<size_t>(st.st_size);
        // Straight into the buffer the body ends in: the handler's own storage when it
        // offers one, else a vector the handler may keep as its buffer (with the spare
        // capacity it wants past the body). Either way the bytes are not copied again.
        into = Access::WholeStorage(handler, size);
        inStorage = into != nullptr;
        if (!inStorage) {
            bytes.reserve(size + DownloadHandler::kWholeBodySpare);
            bytes.resize(size);
            into = bytes.data();
        }
        while (got < size) {
            const ssize_t n = ::read(fd, into + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    // Not a small regular file, it changed while read, or a body the handler would work
    // too long on (a big picture): the transport reads it instead.
    if (!small || got != size || !Access::CheapOnMainThreadFor(handler, {into, size})) {
        impl_->localReadSpent += Clock::now() - start;
        return false;
    }

    Result result = Result::Success;
    const size_t length = size;
    const bool received = inStorage ? Access::WholeStored(handler) : Access::ReceiveWhole(handler, bytes);
    if (!received) Access::Abort(handler);
    if (!received || !Access::Complete(handler, 0)) {
        result = Result::DataProcessingError;
        r.error_ = Access::FailText(handler);
        if (r.error_.empty()) r.error_ = "Download handler failed";
    }
    r.done_ = true;
    r.result_ = result;
    r.responseCode_ = 0;
    r.downloadedBytes_ = received ? length : 0;
    r.downloadProgress_ = 1;
    Access::Publish(handler, true);
    operation->Publish(1, true);
    impl_->localReadSpent += Clock::now() - start;
    return true;
}

bool WebSystem::RefuseLocal(const std::shared_ptr<WebRequestAsyncOperation>& operation) {
    WebRequest& r = *operation->webRequest();
    const std::optional<std::string> path = PathFromFileUrl(r.url_);
    if (!path) return false;
    struct stat st {};
    // A name that is not there is the transport's to report, in its own words.
    if (::stat(path->c_str(), &st) != 0) return false;
    std::string why;
    if (!S_ISREG(st.st_mode))
        why = fmt::format("{} is not a regular file (a folder, FIFO, socket or device is never read)", *path);
    else if (st.st_size > kMaxLocalFileBytes)
        why = fmt::format("{} is {} bytes, more than the {} bytes a local file may have", *path, st.st_size,
                          kMaxLocalFileBytes);
    else
        return false;
    DownloadHandler& handler = *r.handler_;
    Access::Abort(handler);
    r.done_ = true;
    r.result_ = Result::ConnectionError;
    r.error_ = std::move(why);
    r.responseCode_ = 0;
    r.downloadedBytes_ = 0;
    r.downloadProgress_ = 1;
    Access::Publish(handler, false);
    operation->Publish(1, true);
    return true;
}

void WebSystem::Send(const std::shared_ptr<WebRequestAsyncOperation>& operation) {
    if (ServeLocalAtOnce(operation)) return;
    if (RefuseLocal(operation)) return;
    WebRequest& request = *operation->webRequest();
    auto t = std::make_shared<Transfer>();
    t->url = request.url_;
    for (const auto& [name, value] : request.requestHeaders_)
        t->headerLines.push_back(value.empty() ? name + ";" : name + ": " + value);
    t->handler = request.handler_;
    t->body = request.body_;
    t->settings = impl_->settings;
    if (request.timeoutMs_ > 0) t->settings.totalTimeoutMs = request.timeoutMs_;
    request.transfer_ = t;
    impl_->running.push_back(operation);
    {
        std::lock_guard lock(impl_->commandMutex);
        impl_->toAdd.push_back(std::move(t));
    }
    impl_->StartThread();
    impl_->Wake();
}

void WebSystem::DiscardFile(std::string path) {
    {
        std::lock_guard lock(impl_->commandMutex);
        impl_->toRemove.push_back(std::move(path));
    }
    impl_->StartThread();
    impl_->Wake();
}

void WebSystem::Abort(const std::shared_ptr<Transfer>& transfer) {
    transfer->abortRequested = true;
    {
        std::lock_guard lock(impl_->commandMutex);
        impl_->toAbort.push_back(transfer);
    }
    impl_->Wake();
}

void WebSystem::PollFrame() {
    impl_->localReadSpent = std::chrono::nanoseconds(0);
    auto& running = impl_->running;
    size_t kept = 0;
    for (size_t i = 0; i < running.size(); ++i) {
        auto operation = std::move(running[i]);
        WebRequest& r = *operation->webRequest();
        Transfer& t = *r.transfer_;
        bool finished;
        {
            std::lock_guard lock(t.mutex);
            finished = t.finished;
            if (t.headersVersion != r.headersVersion_) {
                r.responseHeaders_ = t.headers;
                r.headersVersion_ = t.headersVersion;
            }
            r.responseCode_ = t.responseCode;
            if (finished) {
                r.result_ = t.result;
                r.error_ = t.error;
                r.transportCode_ = t.transportCode;
            }
        }
        std::int64_t bytes = t.received.load();
        std::int64_t expected = t.expected.load();
        r.downloadedBytes_ = static_cast<std::uint64_t>(bytes);
        if (finished) {
            r.downloadProgress_ = 1;
        } else if (expected > 0) {
            r.downloadProgress_ = std::min(1.0f, static_cast<float>(static_cast<double>(bytes) / double(expected)));
        }
        if (finished) {
            r.done_ = true;
            Access::Publish(*t.handler, t.handlerStarted);
            r.transfer_.reset();
            operation->Publish(1, true);
        } else {
            operation->Publish(r.downloadProgress_, false);
            running[kept++] = std::move(operation);
        }
    }
    running.resize(kept);
}

void WebSystem::Shutdown() {
    if (!impl_->thread.joinable()) return;
    {
        std::lock_guard lock(impl_->commandMutex);
        impl_->stopping = true;
    }
    impl_->Wake();
    impl_->thread.join();
    curl_multi_cleanup(impl_->multi);
    impl_->multi = nullptr;
    impl_->tls.reset();
    impl_->stopping = false;
}

void WebSystem::Impl::StartThread() {
    if (thread.joinable()) return;
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);

    thread = std::thread([this] { Loop(); });
}

void WebSystem::Impl::Loop() {
    std::vector<std::shared_ptr<Transfer>> adds, aborts;
    std::vector<std::string> removals;
    auto removeFiles = [&removals] {
        for (const auto& path : removals) ::unlink(path.c_str());
        removals.clear();
    };
    for (;;) {
        bool stop;
        {
            std::lock_guard lock(commandMutex);
            adds.swap(toAdd);
            aborts.swap(toAbort);
            removals.insert(removals.end(), std::make_move_iterator(toRemove.begin()),
                            std::make_move_iterator(toRemove.end()));
            toRemove.clear();
            stop = stopping;
        }
        for (auto& t : adds) {
            if (stop) t->abortRequested = true;
            if (t->abortRequested)
                Finish(*t, CURLE_ABORTED_BY_CALLBACK);
            else
                Begin(t);
        }
        adds.clear();
        for (auto& t : aborts) {
            if (active.count(t.get())) Finish(*t, CURLE_ABORTED_BY_CALLBACK);
        }
        aborts.clear();
        if (stop) {
            while (!active.empty()) {
                Transfer& t = *active.begin()->second;
                t.abortRequested = true;
                Finish(t, CURLE_ABORTED_BY_CALLBACK);
            }
            removeFiles();
            return;
        }

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            // Finish detaches the handle; read the result first.
            CURLcode code = msg->data.result;
            if (t) Finish(*t, code);
        }
        // After the transfers have had their turn: new ones have sent their requests.
        removeFiles();
        curl_multi_poll(multi, nullptr, 0, kPollTimeoutMs, nullptr);
    }
}

void WebSystem::Impl::Begin(const std::shared_ptr<Transfer>& tp) {
    Transfer& t = *tp;
    CURL* e = curl_easy_init();
    if (!e) {
        std::snprintf(t.errorBuffer, sizeof t.errorBuffer, "%s", "Could not create a transfer");
        Finish(t, CURLE_OUT_OF_MEMORY);
        return;
    }
    t.easy = e;
    const TransferSettings& s = t.settings;
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // Only what the engine's content lives on. A server must not redirect to file://.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "file,http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // The transport loads no CA file of its own; every TLS context gets the shared store.
    // Its own store cache (one per multi handle, not per setting) is off: it would hand the
    // first connection's store to every later one and override the callback's.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    t.tls = TlsFor(s.extraCaPem);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Impl::OnSslContext);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
    if (t.tls->share) curl_easy_setopt(e, CURLOPT_SHARE, t.tls->share);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, s.totalTimeoutMs);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, s.lowSpeedLimit);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, s.lowSpeedTimeS);
    if (!s.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, s.userAgent.c_str());
    if (t.body) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body->size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body->data());
        // No "Expect: 100-continue" round trip before the body.
        t.headerList = curl_slist_append(t.headerList, "Expect:");
    }
    for (const auto& line : t.headerLines) t.headerList = curl_slist_append(t.headerList, line.c_str());
    if (t.headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    CURLMcode added = curl_multi_add_handle(multi, e);
    if (added != CURLM_OK) {
        std::snprintf(t.errorBuffer, sizeof t.errorBuffer, "%s", curl_multi_strerror(added));
        Finish(t, CURLE_FAILED_INIT);
        return;
    }
    active.emplace(&t, tp);
}

std::shared_ptr<TlsGeneration> WebSystem::Impl::TlsFor(const std::shared_ptr<const std::string>& extraPem) {
    if (!storeBuilt || storeFor != extraPem) {
        store = MakeCaStore(extraPem.get());
        storeFor = extraPem;
        storeBuilt = true;
    }
    if (!tls || tls->extraPem != extraPem) tls = std::make_shared<TlsGeneration>(extraPem, store);
    return tls;
}

CURLcode WebSystem::Impl::OnSslContext(CURL*, void* sslContext, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    if (!t.tls || !t.tls->store) return CURLE_SSL_CACERT_BADFILE;
    // Takes a reference: the context keeps the store for as long as it lives.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), t.tls->store.get());
    return CURLE_OK;
}

size_t WebSystem::Impl::OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line = Trim(std::string_view(data, n));
    if (line.starts_with("HTTP/")) {
        // Each response of a redirect chain starts afresh; only the last one is kept.
        t.statusLine = std::string(line);
        t.receiving.clear();
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string name(Trim(line.substr(0, colon)));
        std::string_view value = Trim(line.substr(colon + 1));
        auto [it, inserted] = t.receiving.try_emplace(std::move(name), value);
        if (!inserted) it->second.append(", ").append(value);
    }
    return n;
}

void WebSystem::Impl::PublishHeaders(Transfer& t) {
    if (t.headersPublished) return;
    t.headersPublished = true;
    long code = 0;
    if (t.easy) curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    std::lock_guard lock(t.mutex);
    t.headers = t.receiving;
    t.responseCode = code;
    ++t.headersVersion;
}

bool WebSystem::Impl::StartBody(Transfer& t) {
    t.handlerStarted = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    t.expected = length;
    PublishHeaders(t);
    if (!Access::Start(*t.handler, length)) {
        t.handlerFailed = true;
        return false;
    }
    return true;
}

size_t WebSystem::Impl::OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    // Returning short stops the transfer at once instead of at the next loop turn.
    if (t.abortRequested.load(std::memory_order_relaxed)) return 0;
    if (!t.handlerStarted && !StartBody(t)) return 0;
    if (!Access::Receive(*t.handler, {reinterpret_cast<const std::uint8_t*>(data), n})) {
        t.handlerFailed = true;
        return 0;
    }
    t.received.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
    return n;
}

void WebSystem::Impl::Finish(Transfer& t, CURLcode code) {
    std::shared_ptr<Transfer> keep;  // the active map may hold the last I/O-side reference
    if (auto it = active.find(&t); it != active.end()) {
        keep = std::move(it->second);
        active.erase(it);
    }
    Result result = Result::Success;
    std::string error;
    DownloadHandler& handler = *t.handler;

    if (code == CURLE_OK && !t.abortRequested) {
        if (!t.handlerStarted && !StartBody(t)) code = CURLE_WRITE_ERROR;
    }
    long status = 0;
    long connects = 0;
    if (t.easy) {
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
    }
    connectionsOpened += static_cast<std::uint64_t>(connects);

    CURLcode transportCode = CURLE_OK;
    if (t.abortRequested) {
        Access::Abort(handler);
        result = Result::ConnectionError;
        error = kAborted;
        transportCode = CURLE_ABORTED_BY_CALLBACK;
    } else if (t.handlerFailed) {
        Access::Abort(handler);
        result = Result::DataProcessingError;
        error = Access::FailText(handler);
        if (error.empty()) error = "Download handler failed";
    } else if (code != CURLE_OK) {
        Access::Abort(handler);
        result = Result::ConnectionError;
        error = t.errorBuffer[0] ? std::string(Trim(t.errorBuffer)) : std::string(curl_easy_strerror(code));
        transportCode = code;
    } else {
        bool handled = Access::Complete(handler, status);
        if (status >= 400) {
            result = Result::ProtocolError;
            error = StatusText(t.statusLine, status);
        } else if (!handled) {
            result = Result::DataProcessingError;
            error = Access::FailText(handler);
            if (error.empty()) error = "Download handler failed";
        }
    }
    PublishHeaders(t);
    Detach(t);

    std::lock_guard lock(t.mutex);
    t.result = result;
    t.error = std::move(error);
    t.transportCode = static_cast<int>(transportCode);
    t.responseCode = status;
    t.finished = true;
}

void WebSystem::Impl::Detach(Transfer& t) {
    if (t.easy) {
        curl_multi_remove_handle(multi, t.easy);
        curl_easy_cleanup(t.easy);
        t.easy = nullptr;
    }
    t.tls.reset();
    if (t.headerList) {
        curl_slist_free_all(t.headerList);
        t.headerList = nullptr;
    }
}

}  // namespace engine
