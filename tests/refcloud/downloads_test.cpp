// Plain downloads, the fault modes, and stopping while transfers are in flight.
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "fixture.h"

namespace refcloud_test {
namespace {

// The same size and seed give the same bytes on every run, because the standard fixes the output
// of mt19937. The cast keeps the low 8 bits of each number, so zero bytes and line feeds occur in
// the data as well.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

class DownloadTest : public CloudTest {
protected:
    // Registers a file of `size` random bytes at `urlPath` and returns its content.
    std::string AddRandomFile(const std::string& urlPath, std::size_t size) {
        // The size doubles as the seed, so two files of equal size have equal content. A test that
        // must tell two files apart has to give them different sizes.
        const std::string data = RandomBytes(size, static_cast<unsigned>(size));
        // The counter gives each call its own file on disk, so registering a URL again never
        // overwrites the earlier file.
        const auto file = dir.Path() / ("f" + std::to_string(counter++));
        // The temporary stream is flushed and closed at the end of this statement, before the
        // cloud is told about the file.
        std::ofstream(file, std::ios::binary) << data;
        cloud->AddFile(urlPath, file);
        return data;
    }

    TempDir dir;
    int counter = 0;
};

TEST_F(DownloadTest, FilesArriveByteExactWithTheirLength) {
    // The sizes cover an empty body, a single byte, a round 256 KiB, and 3145735 bytes, which is
    // no multiple of a power-of-two buffer and so leaves a short last piece.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{256 * 1024},
                             std::size_t{3 * 1024 * 1024 + 7}}) {
        const std::string path = "/bench/file-" + std::to_string(size) + ".bin";
        const std::string data = AddRandomFile(path, size);
        const auto r = GetPath(path);
        // Stops here on a failed transfer, since the header lookup below throws when the header is
        // absent.
        ASSERT_EQ(r.code, CURLE_OK) << size << ": " << r.error;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.headers.at("content-length"), std::to_string(size));
        // EXPECT_TRUE on the comparison keeps megabytes of binary data out of a failure message.
        EXPECT_TRUE(r.body == data) << "body differs for size " << size;
    }
}

TEST_F(DownloadTest, PackFilesAreServedWithTheirTypes) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {{"Bundles/props.glb", "model/gltf-binary"},
                 {"Pictures/atrium.jpg", "image/jpeg"},
                 {"Annotations/lab_v0_3.json", "application/json"}};
    for (const auto& c : cases) {
        const auto r = GetPath(std::string("/files/") + c.path);
        ASSERT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.headers.at("content-type"), c.type);
        EXPECT_TRUE(r.body == ReadFile(SamplePack() / c.path)) << c.path;
    }
}

TEST_F(DownloadTest, AddFileReplacesAnEarlierRegistration) {
    AddRandomFile("/same", 10);
    // The sizes 10 and 20 make the contents differ, so a body from the first registration would be
    // noticed.
    const std::string second = AddRandomFile("/same", 20);
    EXPECT_EQ(GetPath("/same").body, second);
}

TEST_F(DownloadTest, StatusOverrideAnswersWithThatStatusAndAJsonBody) {
    AddRandomFile("/f", 100);
    refcloud::Fault fault;
    fault.status = 503;
    cloud->SetFault("/f", fault);
    const auto r = GetPath("/f?ignored=1");  // the query is not part of the matched path
    EXPECT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(nlohmann::json::parse(r.body).at("statusCode"), 503);
}

TEST_F(DownloadTest, StatusOverrideAppliesToTheServicesToo) {
    const std::string path = std::string("/assetslibrary/") + kRegionDatasId;
    refcloud::Fault fault;
    fault.status = 500;
    cloud->SetFault(path, fault);
    // The request is correctly signed, so the 500 can only come from the fault and not from a
    // refused signature.
    const auto r = GetPath(path + "?" + ContentQuery(kContentKey, kContentSecret, Now()));
    EXPECT_EQ(r.status, 500);
}

TEST_F(DownloadTest, ClosedMidBodyDeliversExactlyThePrefixThenFails) {
    const std::string data = AddRandomFile("/f", 100 * 1024);
    refcloud::Fault fault;
    // The header still promises the full 102400 bytes while the connection closes after 1000,
    // which is how the client can tell that the body is incomplete.
    fault.closeAfterBytes = 1000;
    cloud->SetFault("/f", fault);
    const auto r = GetPath("/f");
    EXPECT_NE(r.code, CURLE_OK);
    EXPECT_EQ(r.headers.at("content-length"), std::to_string(data.size()));
    ASSERT_EQ(r.body.size(), 1000u);
    EXPECT_TRUE(r.body == data.substr(0, 1000));
}

TEST_F(DownloadTest, TruncatedBodyDeclaresMoreThanItSends) {
    const std::string data = AddRandomFile("/f", 10 * 1024);
    refcloud::Fault fault;
    // The file's 10240 bytes all arrive, but the declared length is 10740. What is off is the
    // header, so the client fails while waiting for 500 bytes that never come.
    fault.truncateBy = 500;
    cloud->SetFault("/f", fault);
    const auto r = GetPath("/f");
    EXPECT_NE(r.code, CURLE_OK);
    EXPECT_EQ(r.headers.at("content-length"), std::to_string(data.size() + 500));
    EXPECT_TRUE(r.body == data);
}

TEST_F(DownloadTest, DelayHoldsTheReplyBack) {
    const std::string data = AddRandomFile("/f", 100);
    refcloud::Fault fault;
    // Far longer than the client waits (stopping the server cuts it short).
    fault.delayMs = 600000;
    cloud->SetFault("/f", fault);
    // A copy keeps the fixture's CA file and leaves its own time-out untouched for the second
    // request.
    HttpOptions impatient = http;
    impatient.timeoutMs = 300;
    EXPECT_EQ(Get(cloud->BaseUrl() + "/f", impatient).code, CURLE_OPERATION_TIMEDOUT);
    // This fault has no limit on its count, so it would delay the next request as well if it
    // stayed.
    cloud->ClearFault("/f");
    // Without the fault the reply comes at once; the client's usual patience allows for a
    // loaded machine.
    const auto r = Get(cloud->BaseUrl() + "/f", http);
    EXPECT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.body, data);
}

TEST_F(DownloadTest, FaultsMatchTheExactPathAndCanBeLimitedInCount) {
    const std::string data = AddRandomFile("/a", 100);
    AddRandomFile("/a/b", 100);
    refcloud::Fault fault;
    fault.status = 500;
    // Two requests for /a use the fault up and the third is served. The request for /a/b comes
    // first and must neither match nor use up one of the two.
    fault.times = 2;
    cloud->SetFault("/a", fault);
    EXPECT_EQ(GetPath("/a/b").status, 200);
    EXPECT_EQ(GetPath("/a").status, 500);
    EXPECT_EQ(GetPath("/a").status, 500);
    EXPECT_EQ(GetPath("/a").status, 200);

    refcloud::Fault notFound;
    notFound.status = 404;
    cloud->SetFault("/a", notFound);
    // The 404 fault is set without a count, so only ClearFaults can explain the normal reply that
    // follows.
    cloud->ClearFaults();
    EXPECT_EQ(GetPath("/a").body, data);
}

TEST_F(DownloadTest, FaultsCombine) {
    const std::string data = AddRandomFile("/f", 4000);
    refcloud::Fault fault;
    fault.status = 500;
    fault.truncateBy = 10;
    cloud->SetFault("/f", fault);
    const auto r = GetPath("/f");
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.code, CURLE_OK);  // the error body is cut short as well
}

TEST_F(DownloadTest, StopCutsADelayedReplyShort) {
    AddRandomFile("/f", 100);
    refcloud::Fault fault;
    fault.delayMs = 60000;
    cloud->SetFault("/f", fault);
    auto pending = std::async(std::launch::async, [&] { return GetPath("/f"); });
    // Gives the request time to reach the server and enter its 60 second delay, so that Stop meets
    // a waiting reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cloud->Stop();
    const auto r = pending.get();
    // Either the reply said the server is stopping or the connection went away; what
    // must not happen is the client waiting out its own timeout.
    EXPECT_NE(r.code, CURLE_OPERATION_TIMEDOUT);
    if (r.code == CURLE_OK) {
        EXPECT_EQ(r.status, 503);
    }
}

TEST_F(DownloadTest, StopEndsADownloadInFlight) {
    AddRandomFile("/big", 32 * 1024 * 1024);
    std::promise<void> started;
    // onData is called for each piece received, but a promise may be set only once; exchange lets
    // just the first call through.
    std::atomic<bool> signalled{false};
    HttpOptions slow = http;
    slow.maxRecvBytesPerSecond = 256 * 1024;  // would take two minutes to finish
    // At 256 KiB per second, 32 MiB takes 128 seconds, so the download cannot finish within this
    // limit. An end that is not a time-out must therefore come from Stop.
    slow.timeoutMs = 60000;
    slow.onData = [&](std::size_t) {
        if (!signalled.exchange(true)) started.set_value();
        return true;
    };
    auto pending = std::async(std::launch::async, [&] { return Get(cloud->BaseUrl() + "/big", slow); });
    // Waits for the first data, so Stop arrives in the middle of the body and not before the
    // transfer has begun.
    started.get_future().wait();
    cloud->Stop();
    const auto r = pending.get();
    EXPECT_NE(r.code, CURLE_OK);
    EXPECT_NE(r.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(r.body.size(), 32u * 1024 * 1024);
}

TEST_F(DownloadTest, ManyConcurrentClientsAreAllServed) {
    const std::string data = AddRandomFile("/f", 64 * 1024);
    std::vector<std::future<HttpResult>> results;
    for (int i = 0; i < 24; ++i) {
        // The async policy starts a thread per request. With the default policy the calls might be
        // deferred and run one by one inside get().
        results.push_back(std::async(std::launch::async, [&] { return GetPath("/f"); }));
    }
    for (auto& f : results) {
        const auto r = f.get();
        EXPECT_EQ(r.code, CURLE_OK) << r.error;
        EXPECT_TRUE(r.body == data);
    }
}

}  // namespace
}  // namespace refcloud_test
