// Slow and hostile clients against the development cloud: connections that dribble their
// handshake, headers or body are cut, many of them cannot keep real viewers waiting, and a
// flood of unauthenticated requests leaves the process's memory where it was.
#include "fixture.h"
#include "support/child_process.h"
#include "support/localization_client.h"

#include "arengine/localization_protocol.h"
#include "arengine/recording.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace refcloud_test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// `receiveBuffer` (bytes, 0: the system's): a small one makes a client that does not read
// hold back a reply's writes sooner.
int ConnectTcp(int port, int receiveBuffer = 0) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (receiveBuffer > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return -1;
    }
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

// Waits up to `cap` for `done`; the cap is a safety net, not a time the test relies on.
template <class F>
bool WaitUntil(F done, std::chrono::milliseconds cap = 60s) {
    const auto end = Clock::now() + cap;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A TLS client that verifies the cloud's certificate with its CA file, on a plain socket
// so that a test can send its request a byte at a time.
class TlsClient {
public:
    explicit TlsClient(const std::filesystem::path& caFile) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    }
    ~TlsClient() { SSL_CTX_free(ctx_); }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Connects and completes the handshake (waiting at most `timeout` for the server).
    // Null when either fails.
    SSL* Connect(int port, int& fd, std::chrono::milliseconds timeout, int receiveBuffer = 0) const {
        fd = ConnectTcp(port, receiveBuffer);
        if (fd < 0) return nullptr;
        timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        SSL_set1_host(ssl, "127.0.0.1");
        if (SSL_connect(ssl) != 1) {
            SSL_free(ssl);
            close(fd);
            fd = -1;
            return nullptr;
        }
        return ssl;
    }

private:
    SSL_CTX* ctx_;
};

// What a slow client holds back.
enum class Slowness {
    Handshake,  // a TLS record header announcing 16 KB, then the record a byte at a time
    Headers,    // handshake done, then the request line and headers a byte at a time
    Body,       // headers done (Content-Length 100000), then the body a byte at a time
};

const char* Name(Slowness s) {
    switch (s) {
        case Slowness::Handshake: return "handshake";
        case Slowness::Headers: return "headers";
        case Slowness::Body: return "body";
    }
    return "?";
}

// One slow connection: what it has sent so far, a byte more per Dribble.
class SlowConnection {
public:
    SlowConnection(const TlsClient& tls, int port, Slowness slowness, std::chrono::milliseconds handshakeTimeout)
        : slowness_(slowness) {
        if (slowness == Slowness::Handshake) {
            fd_ = ConnectTcp(port);
            // A handshake record header: type 22, TLS 1.0 framing, 16384 bytes to come.
            static const char kRecordHeader[] = {0x16, 0x03, 0x01, 0x40, 0x00};
            if (fd_ >= 0 && send(fd_, kRecordHeader, sizeof kRecordHeader, MSG_NOSIGNAL) != sizeof kRecordHeader) Close();
            return;
        }
        ssl_ = tls.Connect(port, fd_, handshakeTimeout);
        if (!ssl_) return;
        const std::string start =
            slowness == Slowness::Headers
                ? "GET /files/Pictures/atrium.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                : "POST /vasta/v1/localize HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n";
        // From here on nothing waits on the server: a slow client only polls.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        if (SSL_write(ssl_, start.data(), static_cast<int>(start.size())) != static_cast<int>(start.size())) Close();
    }
    ~SlowConnection() { Close(); }
    SlowConnection(const SlowConnection&) = delete;
    SlowConnection& operator=(const SlowConnection&) = delete;

    bool Open() const { return fd_ >= 0; }

    // Whether the server has answered or hung up (without waiting). Session tickets the
    // server sends after the handshake make the socket readable too; they are not an answer.
    bool ServerGaveUp() {
        if (fd_ < 0) return true;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        if (!ssl_) return true;
        char byte;
        const int n = SSL_peek(ssl_, &byte, 1);
        return !(n <= 0 && SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ);
    }

    // Sends one more byte; false when the connection is gone.
    bool Dribble() {
        if (fd_ < 0) return false;
        const char byte = slowness_ == Slowness::Headers ? 'a' : 'x';
        if (slowness_ == Slowness::Headers && !headerStarted_) {
            headerStarted_ = true;
            const std::string name = "X-Slow: ";
            if (SSL_write(ssl_, name.data(), static_cast<int>(name.size())) <= 0) return false;
        }
        const bool sent = ssl_ ? SSL_write(ssl_, &byte, 1) == 1 : send(fd_, &byte, 1, MSG_NOSIGNAL) == 1;
        return sent;
    }

    // What the server sent before it hung up (the status line when it answered), reading
    // for at most `cap`.
    std::string Reply(std::chrono::milliseconds cap) {
        std::string got;
        const auto end = Clock::now() + cap;
        char buffer[4096];
        while (Clock::now() < end) {
            pollfd p{fd_, POLLIN, 100};
            if (poll(&p, 1, 100) <= 0) continue;
            const int n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer)
                               : static_cast<int>(recv(fd_, buffer, sizeof buffer, 0));
            if (ssl_ && n <= 0 && SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ) continue;
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    void Close() {
        if (ssl_) SSL_free(ssl_);
        ssl_ = nullptr;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    Slowness slowness_;
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    bool headerStarted_ = false;
};

// A whole-request deadline: a client that keeps sending, a byte well within every read
// time-out, is still cut once its request has taken longer than the deadline, in the
// handshake, the headers or the body, and is told why when it got as far as a request.
TEST(SlowClients, AreCutAtTheRequestDeadline) {
    refcloud::Options options;
    options.packDir = SamplePack();
    options.readTimeout = std::chrono::minutes(5);  // never what cuts them here
    options.requestDeadline = 1s;
    refcloud::RefCloud cloud(options);
    // The three at once, each its own client.
    auto run = [&](Slowness slowness) {
        SCOPED_TRACE(Name(slowness));
        const TlsClient tls(cloud.CaFile());
        const auto started = Clock::now();
        SlowConnection c(tls, cloud.Port(), slowness, 60s);
        ASSERT_TRUE(c.Open());
        // A byte every few milliseconds until the server gives up; the cap is far below the
        // read time-out.
        const bool cut = WaitUntil([&] { return c.ServerGaveUp() || !c.Dribble(); }, 120s);
        const auto held = Clock::now() - started;
        ASSERT_TRUE(cut) << "still held after two minutes";
        EXPECT_GE(held, options.requestDeadline) << "cut before its deadline";
        const std::string reply = c.Reply(10s);
        if (slowness == Slowness::Handshake) {
            EXPECT_EQ(reply.find("HTTP/1.1"), std::string::npos) << "no HTTP answer to a TLS handshake";
        } else {
            EXPECT_EQ(reply.rfind("HTTP/1.1 408", 0), 0u) << reply;
            EXPECT_NE(reply.find("\"statusCode\":408"), std::string::npos) << reply;
        }
    };
    std::vector<std::future<void>> clients;
    for (const Slowness slowness : {Slowness::Handshake, Slowness::Headers, Slowness::Body})
        clients.push_back(std::async(std::launch::async, run, slowness));
    for (auto& c : clients) c.get();
    EXPECT_TRUE(WaitUntil([&] { return cloud.Connections().cutAtDeadline == 3; }))
        << cloud.Connections().cutAtDeadline;
    // The cloud still answers.
    HttpOptions http;
    http.caFile = cloud.CaFile().string();
    EXPECT_EQ(Get(cloud.BaseUrl() + "/files/Pictures/atrium.jpg", http).status, 200);
}

// Stopping does not wait for slow clients: each is ended at once, mid-handshake too, long
// before any of its time-outs.
TEST(SlowClients, StopEndsThemAtOnce) {
    refcloud::Options options;
    options.packDir = SamplePack();
    options.readTimeout = std::chrono::minutes(10);
    options.requestDeadline = std::chrono::minutes(10);
    refcloud::RefCloud cloud(options);
    TlsClient tls(cloud.CaFile());
    std::vector<std::unique_ptr<SlowConnection>> slow;
    for (const Slowness slowness : {Slowness::Handshake, Slowness::Headers, Slowness::Body}) {
        slow.push_back(std::make_unique<SlowConnection>(tls, cloud.Port(), slowness, 60s));
        ASSERT_TRUE(slow.back()->Open()) << Name(slowness);
    }
    ASSERT_TRUE(WaitUntil([&] { return cloud.Connections().waiting == slow.size(); }));
    auto stopped = std::async(std::launch::async, [&] { cloud.Stop(); });
    // A cap far below the clients' time-outs; Stop takes milliseconds.
    ASSERT_EQ(stopped.wait_for(120s), std::future_status::ready) << "Stop waited on a slow client";
    for (auto& c : slow) EXPECT_TRUE(WaitUntil([&] { return c->ServerGaveUp(); }));
    EXPECT_EQ(cloud.Connections().open, 0u);
}

// Connections the server is still waiting on (no whole request yet) are capped: one more
// drops the one that has waited longest, so a fresh client is always let in and the
// others keep their place.
TEST(SlowClients, BeyondTheCapTheLongestWaitingIsDropped) {
    refcloud::Options options;
    options.packDir = SamplePack();
    options.readTimeout = std::chrono::minutes(5);
    options.requestDeadline = std::chrono::minutes(5);
    options.maxWaitingConnections = 4;
    refcloud::RefCloud cloud(options);
    std::vector<int> silent;
    for (std::size_t i = 0; i < options.maxWaitingConnections; ++i) {
        silent.push_back(ConnectTcp(cloud.Port()));
        ASSERT_GE(silent.back(), 0);
        // One at a time, so that which one waited longest is known.
        ASSERT_TRUE(WaitUntil([&] { return cloud.Connections().waiting == i + 1; }));
    }
    HttpOptions http;
    http.caFile = cloud.CaFile().string();
    const HttpResult r = Get(cloud.BaseUrl() + "/files/Pictures/atrium.jpg", http);
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(cloud.Connections().dropped, 1u);
    auto closedByServer = [](int s) {
        char byte;
        return recv(s, &byte, 1, MSG_DONTWAIT) == 0;
    };
    EXPECT_TRUE(WaitUntil([&] { return closedByServer(silent[0]); })) << "the longest waiting is dropped";
    for (std::size_t i = 1; i < silent.size(); ++i) {
        char byte;
        const ssize_t n = recv(silent[i], &byte, 1, MSG_DONTWAIT);
        EXPECT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "connection " << i << " was dropped too";
    }
    for (int s : silent) close(s);
}

std::string PlazaFrameBody() {
    const std::string body = testsupport::RecordedFrameBody(SamplePack() / "Places/plaza/walks/far.hvrec");
    EXPECT_FALSE(body.empty());
    return body;
}

struct ViewerFigures {
    int requests = 0;
    int timeouts = 0;
    int failures = 0;  // any other transport error or an unexpected status
    std::vector<double> latenciesMs;
    std::string firstFailure;
};

// A normal viewer: its content request over a fresh connection (a new handshake each time,
// the hardest case under load) and its localization requests over a kept-alive one, at
// the place's rate, each with the viewer's localization time-out.
void RunViewer(const refcloud::RefCloud& cloud, const refcloud::PlaceCredentials& plaza, const std::string& frame,
               std::chrono::milliseconds timeout, const std::atomic<bool>& stop, ViewerFigures& out) {
    testsupport::LocalizationClient keptAlive(cloud, plaza, static_cast<long>(timeout.count()));
    auto record = [&](int code, long status, const char* what, Clock::duration took) {
        ++out.requests;
        out.latenciesMs.push_back(std::chrono::duration<double, std::milli>(took).count());
        if (code == CURLE_OPERATION_TIMEDOUT) ++out.timeouts;
        if (code != CURLE_OK || status != 200) {
            ++out.failures;
            if (out.firstFailure.empty())
                out.firstFailure = std::string(what) + ": " + curl_easy_strerror(CURLcode(code)) + " status " +
                                   std::to_string(status);
        }
    };
    while (!stop) {
        HttpOptions http;
        http.caFile = cloud.CaFile().string();
        http.timeoutMs = timeout.count();
        auto t0 = Clock::now();
        const HttpResult content = Get(cloud.BaseUrl() + "/assetslibrary/" + kRegionDatasId + "?" +
                                           ContentQuery(kContentKey, kContentSecret, std::to_string(NowMs())),
                                       http);
        record(content.code, content.status, "content", Clock::now() - t0);

        t0 = Clock::now();
        const auto reply = keptAlive.Post(frame);
        record(reply.curlCode, reply.status, "localization", Clock::now() - t0);
        // The place allows one request per client every 200 ms, counted between their
        // arrivals: waiting from the answer, not from the sending, keeps the gap above it
        // however late this request reached the cloud.
        std::this_thread::sleep_for(250ms);
    }
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// `viewers` normal viewers for `runFor`, beside whatever load the test makes; their figures
// together (each viewer must have had a request through).
ViewerFigures RunViewersFor(const refcloud::RefCloud& cloud, const refcloud::PlaceCredentials& plaza,
                            const std::string& frame, int viewers, std::chrono::milliseconds timeout,
                            std::chrono::seconds runFor) {
    std::atomic<bool> stop{false};
    std::vector<ViewerFigures> figures(static_cast<std::size_t>(viewers));
    std::vector<std::thread> threads;
    for (auto& f : figures) threads.emplace_back([&] { RunViewer(cloud, plaza, frame, timeout, stop, f); });
    std::this_thread::sleep_for(runFor);
    stop = true;
    for (auto& t : threads) t.join();
    ViewerFigures all;
    for (const auto& f : figures) {
        all.requests += f.requests;
        all.timeouts += f.timeouts;
        all.failures += f.failures;
        all.latenciesMs.insert(all.latenciesMs.end(), f.latenciesMs.begin(), f.latenciesMs.end());
        if (all.firstFailure.empty()) all.firstFailure = f.firstFailure;
        EXPECT_GT(f.requests, 0) << "a viewer never got a request through";
    }
    return all;
}

// Ends the slow peers: the flag under the lock their ticks wait on, then each joined.
void StopSlowPeers(std::mutex& tickMutex, std::atomic<bool>& stopSlow, std::condition_variable& tickCv,
                   std::vector<std::thread>& slow) {
    {
        std::lock_guard lock(tickMutex);
        stopSlow = true;
    }
    tickCv.notify_all();
    for (auto& t : slow) t.join();
}

void PrintLoad(const char* slowKind, const ViewerFigures& all, int slowConnections, int slowCuts,
               const refcloud::ConnectionStats& stats) {
    std::printf("viewers: %d requests, %d time-outs, %d failures, latency median %.1f ms, p99 %.1f ms, max %.1f ms\n"
                "%s: %d connections, %d cuts seen; cloud: %llu accepted, %llu cut at the deadline, %llu dropped beyond the cap\n",
                all.requests, all.timeouts, all.failures, Percentile(all.latenciesMs, 0.5),
                Percentile(all.latenciesMs, 0.99), Percentile(all.latenciesMs, 1.0), slowKind, slowConnections, slowCuts,
                static_cast<unsigned long long>(stats.accepted), static_cast<unsigned long long>(stats.cutAtDeadline),
                static_cast<unsigned long long>(stats.dropped));
}

// Many slow clients (a third each dribbling its handshake, headers or body, one byte per
// tick, reconnecting when cut) while normal viewers use the cloud with its default limits:
// every viewer request is answered within the viewer's time-out. More slow clients than
// the cap on waiting connections, so the run holds as long as it lasts: the slow clients'
// connections keep being dropped and coming back. HALVANE_SLOW_LOAD_SECONDS lengthens it.
TEST(SlowClients, ManyCannotKeepViewersWaiting) {
    constexpr int kSlowClients = 128;
    constexpr int kViewers = 8;
    constexpr auto kTick = 1s;
    constexpr auto kViewerTimeout = 6000ms;  // the viewer's localization time-out
    const char* lengthText = std::getenv("HALVANE_SLOW_LOAD_SECONDS");
    const auto runFor = std::chrono::seconds(lengthText ? std::atoi(lengthText) : 4);

    refcloud::Options options;
    options.packDir = SamplePack();
    refcloud::RefCloud cloud(options);
    refcloud::PlaceCredentials plaza;
    for (const auto& p : cloud.Places())
        if (p.label == "plaza") plaza = p;
    const std::string frame = PlazaFrameBody();

    std::atomic<bool> stopSlow{false};
    std::atomic<int> slowConnected{0}, slowEverConnected{0}, slowCuts{0};
    std::mutex tickMutex;
    std::condition_variable tickCv;
    std::vector<std::thread> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        slow.emplace_back([&, i] {
            const Slowness slowness = static_cast<Slowness>(i % 3);
            const TlsClient tls(cloud.CaFile());  // its own, as separate attackers have
            std::unique_ptr<SlowConnection> c;
            bool counted = false;
            while (!stopSlow) {
                if (!c || !c->Open()) {
                    c = std::make_unique<SlowConnection>(tls, cloud.Port(), slowness, 2s);
                    if (c->Open()) {
                        ++slowConnected;
                        if (!counted) ++slowEverConnected;
                        counted = true;
                    }
                } else if (c->ServerGaveUp() || !c->Dribble()) {
                    // Back at the next tick, as a slow attacker checks its connections.
                    ++slowCuts;
                    c->Close();
                }
                std::unique_lock lock(tickMutex);
                tickCv.wait_for(lock, kTick, [&] { return stopSlow.load(); });
            }
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return slowEverConnected == kSlowClients; }, 120s))
        << slowEverConnected << " of the slow clients connected";

    const ViewerFigures all = RunViewersFor(cloud, plaza, frame, kViewers, kViewerTimeout, runFor);
    StopSlowPeers(tickMutex, stopSlow, tickCv, slow);
    const auto stats = cloud.Connections();
    PrintLoad("slow clients", all, slowConnected.load(), slowCuts.load(), stats);
    EXPECT_EQ(all.timeouts, 0);
    EXPECT_EQ(all.failures, 0) << all.firstFailure;
    // The pressure was real: there were more slow clients than the cloud waits on.
    EXPECT_GT(stats.dropped, 0u);
}


// A copy of the sample pack whose bundle is a large file (sparse: it costs no disk), so that
// its reply cannot sit whole in the sockets' buffers.
struct PackWithALargeBundle {
    static constexpr std::uintmax_t kBundleBytes = 64u << 20;
    PackWithALargeBundle() {
        std::filesystem::copy(SamplePack(), dir.Path() / "pack", std::filesystem::copy_options::recursive);
        std::filesystem::resize_file(dir.Path() / "pack/Bundles/props.glb", kBundleBytes);
    }
    std::filesystem::path Pack() const { return dir.Path() / "pack"; }
    TempDir dir;
};

// A client that asks for a large reply and takes it a TLS record at a time, each time it is
// asked to: never silent for long enough to meet the server's write time-out.
class SlowReader {
public:
    SlowReader(const TlsClient& tls, int port, std::chrono::milliseconds handshakeTimeout) {
        ssl_ = tls.Connect(port, fd_, handshakeTimeout, 16 * 1024);
        if (!ssl_) return;
        const std::string request = "GET /files/Bundles/props.glb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (SSL_write(ssl_, request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
            Close();
            return;
        }
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~SlowReader() { Close(); }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;

    bool Open() const { return fd_ >= 0; }
    std::uint64_t BytesRead() const { return bytes_; }

    // Reads at most one record (without waiting); false once the server has ended the
    // connection.
    bool Take() {
        if (!ssl_) return false;
        char buffer[16 * 1024];
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        if (n > 0) {
            bytes_ += static_cast<std::uint64_t>(n);
            return true;
        }
        return SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ;
    }

    void Close() {
        if (ssl_) SSL_free(ssl_);
        ssl_ = nullptr;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// A reply is bounded like a request: a client that reads a large one steadily but slowly,
// well within the write time-out each time, is cut once the reply has taken longer than the
// deadline, and its worker is free again.
TEST(SlowReaders, AreCutAtTheDeadline) {
    PackWithALargeBundle pack;
    refcloud::Options options;
    options.packDir = pack.Pack();
    options.requestDeadline = 1s;
    refcloud::RefCloud cloud(options);
    const TlsClient tls(cloud.CaFile());
    SlowReader reader(tls, cloud.Port(), 60s);
    ASSERT_TRUE(reader.Open());
    const auto started = Clock::now();
    // A record every few milliseconds: the whole reply would take far longer than the
    // deadline, never a pause near the write time-out.
    const bool cut = WaitUntil(
        [&] {
            reader.Take();
            return cloud.Connections().cutAtDeadline == 1 && cloud.Connections().open == 0;
        },
        120s);
    const auto held = Clock::now() - started;
    ASSERT_TRUE(cut) << "still served after two minutes: " << reader.BytesRead() << " bytes read";
    EXPECT_GE(held, options.requestDeadline) << "cut before its deadline";
    EXPECT_LT(reader.BytesRead(), PackWithALargeBundle::kBundleBytes) << "the reply was not cut";
    // The cloud still answers.
    HttpOptions http;
    http.caFile = cloud.CaFile().string();
    EXPECT_EQ(Get(cloud.BaseUrl() + "/files/Pictures/atrium.jpg", http).status, 200);
}

// Many clients reading a large reply slowly (a record every tenth of a second, often enough
// that the server's writes never wait the write time-out; reconnecting when cut)
// while normal viewers use the cloud with its default limits: every viewer request is
// answered within the viewer's time-out. Slow readers that have made the server wait count
// among the connections it waits on, so beyond the cap they are dropped and the workers stay
// free. HALVANE_SLOW_LOAD_SECONDS lengthens the run.
TEST(SlowReaders, ManyCannotKeepViewersWaiting) {
    constexpr int kSlowReaders = 128;
    constexpr int kViewers = 8;
    constexpr auto kTick = 100ms;
    constexpr auto kViewerTimeout = 6000ms;  // the viewer's localization time-out
    const char* lengthText = std::getenv("HALVANE_SLOW_LOAD_SECONDS");
    const auto runFor = std::chrono::seconds(lengthText ? std::atoi(lengthText) : 4);

    PackWithALargeBundle pack;
    refcloud::Options options;
    options.packDir = pack.Pack();
    refcloud::RefCloud cloud(options);
    refcloud::PlaceCredentials plaza;
    for (const auto& p : cloud.Places())
        if (p.label == "plaza") plaza = p;
    const std::string frame = PlazaFrameBody();

    std::atomic<bool> stopSlow{false};
    std::atomic<int> slowEverConnected{0}, slowConnections{0}, slowCuts{0};
    std::mutex tickMutex;
    std::condition_variable tickCv;
    std::vector<std::thread> slow;
    for (int i = 0; i < kSlowReaders; ++i) {
        slow.emplace_back([&] {
            const TlsClient tls(cloud.CaFile());  // its own, as separate attackers have
            std::unique_ptr<SlowReader> r;
            bool counted = false;
            while (!stopSlow) {
                if (!r || !r->Open()) {
                    r = std::make_unique<SlowReader>(tls, cloud.Port(), 2s);
                    if (r->Open()) {
                        ++slowConnections;
                        if (!counted) ++slowEverConnected;
                        counted = true;
                    }
                } else if (!r->Take()) {
                    ++slowCuts;
                    r->Close();
                }
                std::unique_lock lock(tickMutex);
                tickCv.wait_for(lock, kTick, [&] { return stopSlow.load(); });
            }
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return slowEverConnected == kSlowReaders; }, 120s))
        << slowEverConnected << " of the slow readers connected";
    // The pressure is real before the viewers come: the server is waiting on slow readers
    // up to its cap.
    EXPECT_TRUE(WaitUntil([&] { return cloud.Connections().waiting >= options.maxWaitingConnections; }, 120s))
        << cloud.Connections().waiting;

    const ViewerFigures all = RunViewersFor(cloud, plaza, frame, kViewers, kViewerTimeout, runFor);
    StopSlowPeers(tickMutex, stopSlow, tickCv, slow);
    const auto stats = cloud.Connections();
    PrintLoad("slow readers", all, slowConnections.load(), slowCuts.load(), stats);
    EXPECT_EQ(all.timeouts, 0);
    EXPECT_EQ(all.failures, 0) << all.firstFailure;
    EXPECT_GT(stats.dropped, 0u) << "more slow readers than the cap, yet none was dropped";
}

// httplib bounds each header line (8 KB) but not their number: a client that sends header
// lines without end is refused once line and headers pass their limit (64 KB), and the
// connection is closed, instead of the server storing all it sends. Just under the limit
// the request is served.
TEST(HostileRequests, EndlessHeadersAreRefusedAtTheirLimit) {
    refcloud::Options options;
    options.packDir = SamplePack();
    refcloud::RefCloud cloud(options);
    TlsClient tls(cloud.CaFile());
    const std::string headerLine = "X-Filler: " + std::string(7990, 'a') + "\r\n";
    struct Case {
        const char* name;
        std::size_t headerLines;  // 0: without end
        int status;
    };
    for (const Case& c : {Case{"just under the limit", 7, 200}, Case{"without end", 0, 431}}) {
        SCOPED_TRACE(c.name);
        cloud.ClearRequestLog();
        int fd = -1;
        SSL* ssl = tls.Connect(cloud.Port(), fd, 60s);
        ASSERT_NE(ssl, nullptr);
        timeval cap{60, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &cap, sizeof cap);
        std::string head = "GET /files/Pictures/atrium.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        bool sent = SSL_write(ssl, head.data(), static_cast<int>(head.size())) > 0;
        std::size_t total = head.size();
        // Without end: until the server has hung up, or far past anything it should take.
        for (std::size_t i = 0; sent && (c.headerLines == 0 ? total < (64u << 20) : i < c.headerLines); ++i) {
            sent = SSL_write(ssl, headerLine.data(), static_cast<int>(headerLine.size())) > 0;
            total += headerLine.size();
        }
        if (c.headerLines > 0) {
            EXPECT_TRUE(sent);
            SSL_write(ssl, "\r\n", 2);
        } else {
            EXPECT_FALSE(sent) << "the server took " << total << " bytes of headers";
        }
        ASSERT_TRUE(WaitUntil([&] { return !cloud.RequestLog().empty(); }));
        EXPECT_EQ(cloud.RequestLog().front().status, c.status);
        SSL_free(ssl);
        close(fd);
    }
}

// The resident memory of a process, in bytes (0 when it cannot be read).
std::uint64_t ResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// The CPU time a process has used, user and system, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A flood of unauthenticated requests for long unknown paths (each logged, each answered
// 404) leaves the cloud's memory where it was once serving: its log keeps only the latest.
TEST(HostileRequests, LeaveTheCloudsMemoryWhereItStarted) {
    constexpr int kRequests = 40'000;
    constexpr int kSenders = 8;
    constexpr std::uint64_t kAllowedGrowth = 50ull << 20;
    TempDir dir;
    const auto ca = dir.Path() / "ca.pem";
    testsupport::ChildProcess cloud({HALVANE_CLOUD_EXE, "--ca-out", ca.string(), "--quiet"});
    std::smatch m;
    std::string base;
    while (auto line = cloud.ReadLine())
        if (std::regex_search(*line, m, std::regex("listening on (https://127\\.0\\.0\\.1:[0-9]+)"))) {
            base = m[1].str();
            break;
        }
    ASSERT_FALSE(base.empty()) << cloud.Output();
    const int port = std::stoi(base.substr(base.rfind(':') + 1));
    const std::string longPath = "/files/" + std::string(8000, 'x');
    // Each sender sends its requests a connection's worth (100) at a time, pipelined, as a
    // flood would: the handshakes and the client's own costs are not the point.
    auto send = [&](int count, std::atomic<int>& notFound) {
        const TlsClient tls(ca);
        for (int sent = 0; sent < count;) {
            const int batch = std::min(100, count - sent);
            std::string requests;
            for (int i = 0; i < batch; ++i)
                requests += "GET " + longPath + std::to_string(sent + i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                            (i + 1 == batch ? "Connection: close\r\n\r\n" : "\r\n");
            sent += batch;
            int fd = -1;
            SSL* ssl = tls.Connect(port, fd, 60s);
            if (!ssl) continue;
            std::string replies;
            if (SSL_write(ssl, requests.data(), static_cast<int>(requests.size())) == static_cast<int>(requests.size())) {
                char buffer[16 * 1024];
                for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) replies.append(buffer, static_cast<std::size_t>(n));
            }
            for (std::size_t at = 0; (at = replies.find("HTTP/1.1 404 ", at)) != std::string::npos; ++at) ++notFound;
            SSL_free(ssl);
            close(fd);
        }
    };
    // What the cloud holds once it has served a little with every sender at once.
    std::atomic<int> warmUp{0};
    {
        std::vector<std::thread> senders;
        for (int i = 0; i < kSenders; ++i) senders.emplace_back([&] { send(50, warmUp); });
        for (auto& t : senders) t.join();
    }
    const std::uint64_t start = ResidentBytes(cloud.Pid());
    ASSERT_GT(start, 0u);
    std::atomic<int> notFound{0};
    const auto t0 = Clock::now();
    const double cpu0 = CpuSeconds(cloud.Pid());
    {
        std::vector<std::thread> senders;
        for (int i = 0; i < kSenders; ++i) senders.emplace_back([&] { send(kRequests / kSenders, notFound); });
        for (auto& t : senders) t.join();
    }
    const std::uint64_t end = ResidentBytes(cloud.Pid());
    std::printf("%d hostile requests in %.1f s (cloud CPU %.1f s): RSS %.1f MB -> %.1f MB\n", kRequests,
                std::chrono::duration<double>(Clock::now() - t0).count(), CpuSeconds(cloud.Pid()) - cpu0,
                static_cast<double>(start) / (1 << 20),
                static_cast<double>(end) / (1 << 20));
    EXPECT_EQ(notFound.load(), kRequests);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine (256 MB) and adds their shadow:
    // resident memory no longer measures the cloud's own. The flood still runs for its faults.
    (void)kAllowedGrowth;
#else
    EXPECT_LE(end, start + kAllowedGrowth);
#endif
    cloud.Signal(SIGTERM);
    EXPECT_EQ(cloud.Wait(), 0) << cloud.Output();
}

}  // namespace
}  // namespace refcloud_test
