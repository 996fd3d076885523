// The development cloud under a hostile or careless world: links swapped into its pack after
// start, clients that connect and say nothing, and the faults a shell user injects.
#include "fixture.h"
#include "support/child_process.h"

#include <atomic>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>

namespace refcloud_test {
namespace {

namespace fs = std::filesystem;

// A copy of the sample pack that the test may change under the running server, beside a
// secret outside it.
struct PackCopy {
    // The copy is complete before the cloud starts, so the server sees an ordinary pack and the
    // tests make their changes afterwards.
    PackCopy() {
        fs::copy(SamplePack(), dir.Path() / "pack", fs::copy_options::recursive);
        // Both files outside the pack hold the same text, so one search of the reply body detects
        // a leak of either.
        std::ofstream(Outside() / "secret.txt") << "outside the pack";
        fs::create_directories(Outside() / "elsewhere");
        // It has the name of a picture in the pack, so when the Pictures folder is swapped for a
        // link to this directory, the requested path still leads to an existing file.
        std::ofstream(Outside() / "elsewhere/atrium.jpg") << "outside the pack";
        refcloud::Options options;
        options.packDir = dir.Path() / "pack";
        cloud = std::make_unique<refcloud::RefCloud>(options);
        http.caFile = cloud->CaFile().string();
    }
    fs::path Pack() const { return dir.Path() / "pack"; }
    fs::path Outside() const { return dir.Path(); }
    HttpResult GetPath(const std::string& path) const { return Get(cloud->BaseUrl() + path, http); }

    // Declared before cloud, and so destroyed after it: the server is gone before its pack
    // directory is.
    TempDir dir;
    std::unique_ptr<refcloud::RefCloud> cloud;
    HttpOptions http;
};

// Each case takes a path that is served, changes what lies there on disk, and expects 404 from the
// same running server. The cases link a plain file, a templated file and a parent folder to places
// outside, link to a neighbour inside the pack, and put a FIFO in place of the picture.
TEST(PackFiles, ALinkSwappedIntoThePackAfterStartServesNothing) {
    struct Case {
        const char* name;
        const char* path;
        std::function<void(const fs::path& pack, const fs::path& outside)> change;
    };
    const Case cases[] = {
        {"a file becomes a link out", "/files/Pictures/atrium.jpg",
         [](const fs::path& pack, const fs::path& outside) {
             // The original has to go first, because create_symlink fails when the name is taken.
             fs::remove(pack / "Pictures/atrium.jpg");
             fs::create_symlink(outside / "secret.txt", pack / "Pictures/atrium.jpg");
         }},
        {"a templated file becomes a link out", "/files/Configs/RegionDatas.json",
         [](const fs::path& pack, const fs::path& outside) {
             fs::remove(pack / "Configs/RegionDatas.json");
             fs::create_symlink(outside / "secret.txt", pack / "Configs/RegionDatas.json");
         }},
        {"a folder becomes a link out", "/files/Pictures/atrium.jpg",
         [](const fs::path& pack, const fs::path& outside) {
             // Here the last part of the path is a regular file and only its parent is a link, so
             // a check of the final name alone would let it through.
             fs::rename(pack / "Pictures", outside / "old-pictures");
             fs::create_symlink(outside / "elsewhere", pack / "Pictures");
         }},
        {"a link inside the pack", "/files/Pictures/atrium.jpg",
         [](const fs::path& pack, const fs::path&) {
             fs::remove(pack / "Pictures/atrium.jpg");
             // A relative target is resolved from the link's own directory, so this one leads to
             // Pictures/plaza_2.jpg. Links are refused even when they stay within the pack.
             fs::create_symlink("plaza_2.jpg", pack / "Pictures/atrium.jpg");
         }},
        {"a FIFO (never blocks a worker)", "/files/Pictures/atrium.jpg",
         [](const fs::path& pack, const fs::path&) {
             fs::remove(pack / "Pictures/atrium.jpg");
             // Opening a FIFO for reading normally blocks until a writer appears, and none ever
             // does here. A failed ASSERT leaves only this lambda, not the test.
             ASSERT_EQ(mkfifo((pack / "Pictures/atrium.jpg").c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy and a new cloud for each case, since the changes would otherwise pile up.
        PackCopy t;
        // Without this check a mistyped path would also give the 404 expected below.
        ASSERT_EQ(t.GetPath(c.path).status, 200) << "served before the change";
        c.change(t.Pack(), t.Outside());
        const HttpResult r = t.GetPath(c.path);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body.find("outside the pack"), std::string::npos);
    }
}

TEST(PackFiles, AFileRewrittenInPlaceIsServedAsItIsNow) {
    PackCopy t;
    // The path remains a regular file, so it is still served. The body must be the nine new bytes,
    // which rules out both content and a length remembered from start-up.
    std::ofstream(t.Pack() / "Pictures/atrium.jpg", std::ios::binary | std::ios::trunc) << "new bytes";
    const HttpResult r = t.GetPath("/files/Pictures/atrium.jpg");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "new bytes");
}

// Clients that connect and send nothing hold a worker each until their request deadline
// (longer than the test), fewer of them than the cloud waits on at once: a real request is
// still answered while all of them stay open.
TEST(IdleClients, FortyIdleConnectionsDoNotHoldUpARealRequest) {
    refcloud::Options options;
    options.packDir = SamplePack();
    // Twice the real client's 60 second time-out, so the request cannot succeed merely because the
    // idle connections expired first.
    options.readTimeout = std::chrono::minutes(2);
    refcloud::RefCloud cloud(options);
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        // Plain sockets connect without starting a TLS handshake, so the server is left waiting
        // for the very first byte.
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(s, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(cloud.Port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        idle.push_back(s);
    }
    HttpOptions http;
    http.caFile = cloud.CaFile().string();
    http.timeoutMs = 60000;  // a safety net far below the idle clients' time-out
    const HttpResult r = Get(cloud.BaseUrl() + "/files/Pictures/atrium.jpg", http);
    // EXPECT, not ASSERT, so that the loop below still closes the sockets after a failure.
    EXPECT_EQ(r.status, 200) << r.error;
    for (int s : idle) {
        char byte;
        // A non-blocking read tells the states apart: -1 with EAGAIN means open with nothing to
        // read, while 0 would mean that the server had closed the connection.
        const ssize_t n = recv(s, &byte, 1, MSG_DONTWAIT);
        EXPECT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "an idle client was dropped first";
        close(s);
    }
}

TEST(Faults, TheirCommandLineForm) {
    struct Good {
        const char* faultText;
        std::string path;
        refcloud::Fault fault;
    };
    // Settings left out of an initializer keep Fault's defaults, and all five fields are compared
    // below, so a parser that touched a setting not named in the text would fail. Note that
    // close-after=0 is valid, whereas truncate=0 is among the bad forms.
    const Good good[] = {
        {"/files/a.jpg,status=503", "/files/a.jpg", {.status = 503}},
        {"/files/a.jpg,delay=250,times=2", "/files/a.jpg", {.delayMs = 250, .times = 2}},
        {"/x,close-after=0", "/x", {.closeAfterBytes = 0}},
        {"/x,truncate=10,status=200", "/x", {.status = 200, .truncateBy = 10}},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.faultText);
        const auto [path, f] = refcloud::ParseFault(g.faultText);
        EXPECT_EQ(path, g.path);
        EXPECT_EQ(f.delayMs, g.fault.delayMs);
        EXPECT_EQ(f.status, g.fault.status);
        EXPECT_EQ(f.closeAfterBytes, g.fault.closeAfterBytes);
        EXPECT_EQ(f.truncateBy, g.fault.truncateBy);
        EXPECT_EQ(f.times, g.fault.times);
    }
    // Each bad text comes with a fragment that the error message must contain, so being refused
    // for the wrong reason also fails.
    const std::pair<const char*, const char*> bad[] = {
        {"files/a.jpg,status=503", "beginning with '/'"},
        {"/a?b=1,status=503", "without a query"},
        {"/a", "sets nothing"},
        {"/a,status=99", "an HTTP status"},
        {"/a,status=abc", "not 'abc'"},
        {"/a,delay=-5", "milliseconds"},
        {"/a,times=0", "above 0"},
        {"/a,truncate=0", "above 0"},
        {"/a,colour=red", "unknown setting 'colour'"},
        {"/a,status=", "an HTTP status"},
    };
    for (const auto& [faultText, why] : bad) {
        SCOPED_TRACE(faultText);
        try {
            refcloud::ParseFault(faultText);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
}

// From a shell: the first request for the picture fails with the injected status, the next
// one is served (--verbose shows each request); a bad fault is a bad option.
TEST(Faults, InjectedFromTheCommandLine) {
    TempDir dir;
    testsupport::ChildProcess cloud({HALVANE_CLOUD_EXE, "--ca-out", (dir.Path() / "ca.pem").string(), "--fault",
                                     "/files/Pictures/atrium.jpg,status=503,times=1", "--fault",
                                     "/files/Pictures/plaza_2.jpg,close-after=100", "--verbose"});
    std::smatch m;
    // Declared outside the loop because the matches in m point into it and are read after the loop
    // ends.
    std::string line;
    // Other lines, such as those about the faults, may come before the address, so reading goes on
    // until it appears. If the output ends first, m is empty and the check below prints what was
    // said.
    while (auto l = cloud.ReadLine()) {
        line = *l;
        if (std::regex_search(line, m, std::regex("listening on (https://127\\.0\\.0\\.1:[0-9]+)"))) break;
    }
    ASSERT_FALSE(m.empty()) << cloud.Output();
    HttpOptions http;
    http.caFile = (dir.Path() / "ca.pem").string();
    const std::string base = m[1].str();
    // With times=1 the first request uses up the fault, so the identical second one gets the
    // picture.
    EXPECT_EQ(Get(base + "/files/Pictures/atrium.jpg", http).status, 503);
    EXPECT_EQ(Get(base + "/files/Pictures/atrium.jpg", http).status, 200);
    const HttpResult cut = Get(base + "/files/Pictures/plaza_2.jpg", http);
    EXPECT_NE(cut.code, CURLE_OK) << "the body ends early";
    cloud.Signal(SIGTERM);
    // Waiting for the exit first means that the searches below see the complete output.
    EXPECT_EQ(cloud.Wait(), 0) << cloud.Output();
    for (const char* line : {"halvane-cloud: fault on /files/Pictures/atrium.jpg\n",
                             "halvane-cloud: GET /files/Pictures/atrium.jpg 503\n",
                             "halvane-cloud: GET /files/Pictures/atrium.jpg 200\n"})
        EXPECT_NE(cloud.Output().find(line), std::string::npos) << line << cloud.Output();

    const auto badFault = testsupport::RunToEnd({HALVANE_CLOUD_EXE, "--fault", "/a,colour=red"});
    // A bad option gives exit code 2, and the message from ParseFault reaches the user's terminal.
    EXPECT_EQ(badFault.code, 2);
    EXPECT_NE(badFault.output.find("unknown setting 'colour'"), std::string::npos) << badFault.output;
}

}  // namespace
}  // namespace refcloud_test

namespace refcloud_test {
namespace {

// A request-log callback runs with no lock of the cloud held: one that reads the log gets
// its answer, and the request it reports on is answered.
TEST(RequestLog, ACallbackThatReadsTheLogIsAnswered) {
    refcloud::Options options;
    options.packDir = SamplePack();
    // The callback has to be in the options before the cloud exists, so it goes through a pointer
    // that is filled in right after construction and before the first request.
    refcloud::RefCloud* self = nullptr;
    // Atomic because the callback may run on one of the cloud's threads while the test reads the
    // value on its own.
    std::atomic<std::size_t> seen{0};
    options.onRequest = [&](const refcloud::RequestLogEntry&) { seen = self->RequestLog().size(); };
    refcloud::RefCloud cloud(options);
    self = &cloud;
    HttpOptions http;
    http.caFile = cloud.CaFile().string();
    // If the callback blocked on a lock, this time-out would turn the hang into a failed request.
    http.timeoutMs = 60000;
    const HttpResult r = Get(cloud.BaseUrl() + "/files/Pictures/atrium.jpg", http);
    EXPECT_EQ(r.status, 200) << r.error;
    // One means that the request was already in the log when its callback ran, and that the
    // callback ran before the client had its full reply.
    EXPECT_EQ(seen.load(), 1u);
}

// Hostile requests cannot grow the log for ever: it keeps the latest requests, paths cut.
TEST(RequestLog, KeepsTheLatestRequestsWithTheirPathsCut) {
    refcloud::Options options;
    options.packDir = SamplePack();
    // Eight requests follow, so the three oldest entries have to be dropped to leave five.
    options.requestLogCapacity = 5;
    refcloud::RefCloud cloud(options);
    HttpOptions http;
    http.caFile = cloud.CaFile().string();
    http.timeoutMs = 60000;
    // With the digit added in the loop, each path is 7 + 4000 + 1 = 4008 characters long.
    const std::string longPath = "/files/" + std::string(4000, 'x');
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Get(cloud.BaseUrl() + longPath + std::to_string(i), http).status, 404);
    const auto log = cloud.RequestLog();
    ASSERT_EQ(log.size(), 5u);
    for (const auto& e : log) {
        // A cut path keeps kMaxLoggedPath characters and gains three dots, so a logged path can be
        // three longer than the constant.
        EXPECT_EQ(e.path.size(), refcloud::RefCloud::kMaxLoggedPath + 3);
        EXPECT_EQ(e.path.substr(e.path.size() - 3), "...");
        EXPECT_EQ(e.status, 404);
    }
}

}  // namespace
}  // namespace refcloud_test
