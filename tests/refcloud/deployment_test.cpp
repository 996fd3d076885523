// The request log, the deployment file, and the halvane-cloud executable.
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "fixture.h"
#include "support/child_process.h"


namespace refcloud_test {
namespace {

using nlohmann::json;
using Entry = refcloud::RequestLogEntry;

TEST_F(CloudTest, RequestLogRecordsMethodPathAndStatusWithoutTheQuery) {
    const std::string info = std::string("/assetslibrary/") + kRegionDatasId;
    GetPath(info + "?" + ContentQuery(kContentKey, kContentSecret, Now()));
    // This signature does not match, so the reply is 401; a refused request is logged like a
    // served one.
    GetPath(info + "?ocKey=x&timestamp=1&signature=y");
    GetPath("/files/Pictures/atrium.jpg");
    GetPath("/nothing-here");
    const std::vector<Entry> expected = {{"GET", info, 200},
                                         {"GET", info, 401},
                                         {"GET", "/files/Pictures/atrium.jpg", 200},
                                         {"GET", "/nothing-here", 404}};
    // Comparing whole vectors checks the order and the number of entries too, so an extra or
    // missing request fails here.
    EXPECT_EQ(cloud->RequestLog(), expected);
    cloud->ClearRequestLog();
    EXPECT_TRUE(cloud->RequestLog().empty());
    // Clearing empties the log but does not turn logging off: the next request becomes its first
    // entry.
    GetPath("/site");
    EXPECT_EQ(cloud->RequestLog(), (std::vector<Entry>{{"GET", "/site", 200}}));
}

TEST(RequestLogFile, GetsOneLineAppendedPerRequest) {
    TempDir dir;
    const auto logFile = dir.Path() / "requests.log";
    // The existing line shows that the log is appended to, not truncated. The temporary stream
    // closes at the end of the statement, so the line is in the file before the cloud is created.
    std::ofstream(logFile) << "earlier line\n";
    refcloud::Options options;
    options.packDir = SamplePack();
    options.requestLogFile = logFile;
    refcloud::RefCloud cloud(options);
    HttpOptions http;
    http.caFile = cloud.CaFile().string();
    Get(cloud.BaseUrl() + "/site", http);
    Get(cloud.BaseUrl() + std::string("/assetslibrary/") + kRegionDatasId + "?" +
            ContentQuery(kContentKey, kContentSecret, std::to_string(NowMs())),
        http);
    // The cloud is still running at this point, so each line has to reach the file as requests are
    // answered, not at shutdown.
    const std::string text = ReadFile(logFile);
    EXPECT_EQ(text, std::string("earlier line\nGET /site 200\nGET /assetslibrary/") +
                        kRegionDatasId + " 200\n");
    EXPECT_EQ(text.find("signature"), std::string::npos);
}

TEST_F(CloudTest, LoggedPathsCannotForgeLogLines) {
    // %0A is an encoded line feed and %20 a space. The log shows the spaces decoded but keeps %0A
    // as it came; a decoded line feed would split the entry and make its second half look like a
    // request of its own.
    GetPath("/a%0AGET%20/forged%20200");
    const auto log = cloud->RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/a%0AGET /forged 200");
    EXPECT_EQ(log[0].status, 404);
}

TEST_F(CloudTest, DeploymentFileHasTheAgreedShapeAndWorks) {
    TempDir dir;
    const auto file = dir.Path() / "deployment.json";
    cloud->WriteDeployment(file);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file-type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the content secret";

    const json d = json::parse(ReadFile(file));
    std::vector<std::string> keys;
    for (const auto& [k, v] : d.items()) keys.push_back(k);
    // nlohmann's json sorts keys; compare the order in the text instead.
    const std::string text = ReadFile(file);
    // Each key must start after the one before it. Zero works as the start because the opening
    // brace comes before the first key. The quotes are part of the search text, so a longer name
    // that merely contains a key does not match.
    std::size_t last = 0;
    for (const char* k : {"\"contentServiceUrl\"", "\"contentKey\"", "\"contentSecret\"",
                          "\"configContentIds\"", "\"annotationHostRemainder\"", "\"caFile\"",
                          "\"websiteUrl\""}) {
        const auto at = text.find(k);
        ASSERT_NE(at, std::string::npos) << k;
        EXPECT_GT(at, last) << k << " out of order";
        last = at;
    }
    // The loop above proves that the seven names are there; the count of parsed keys rules out an
    // eighth.
    EXPECT_EQ(keys.size(), 7u);

    const std::string port = std::to_string(cloud->Port());
    EXPECT_EQ(d["contentServiceUrl"], "https://127.0.0.1:" + port);
    EXPECT_EQ(d["contentKey"], kContentKey);
    EXPECT_EQ(d["contentSecret"], kContentSecret);
    EXPECT_EQ(d["annotationHostRemainder"], ".localhost:" + port);
    EXPECT_EQ(d["websiteUrl"], "https://127.0.0.1:" + port + "/site");
    const std::filesystem::path ca = d["caFile"].get<std::string>();
    EXPECT_TRUE(ca.is_absolute());
    // The file names the very certificate that the running cloud reports, and by absolute path, so
    // a reader may start from any working directory.
    EXPECT_EQ(ca, cloud->CaFile());

    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    const json& ids = d["configContentIds"];
    // Five entries here, plus five successful lookups by name below, mean that the set of ids is
    // exact.
    ASSERT_EQ(ids.size(), 5u);
    HttpOptions client;
    client.caFile = ca.string();
    for (const char* name :
         {"RegionDatas", "MapInfoConfig", "ContentsConfig", "DevicesConfig", "DebugRegionDatas"}) {
        // at() throws on a missing name, whereas operator[] on a const json object requires the
        // key to exist.
        const std::string id = ids.at(name);
        EXPECT_TRUE(std::regex_match(id, uuid)) << name;
        // Each id is a live content of the service, reachable with the file's own settings.
        const auto r = Get(d["contentServiceUrl"].get<std::string>() + "/assetslibrary/" + id + "?" +
                               ContentQuery(d["contentKey"], d["contentSecret"], std::to_string(NowMs())),
                           client);
        EXPECT_EQ(r.status, 200) << name;
    }
    EXPECT_EQ(Get(d["websiteUrl"], client).status, 200);
}

// halvane-cloud as a child process, its stdout on a pipe.
struct CloudProcess : testsupport::ChildProcess {
    // WithProgram is static because it runs while the base class is still to be constructed. It
    // puts the executable in front of the arguments, so callers pass only the options.
    explicit CloudProcess(std::vector<std::string> args)
        : ChildProcess(WithProgram(std::move(args)), {}, false) {}
    static std::vector<std::string> WithProgram(std::vector<std::string> args) {
        args.insert(args.begin(), HALVANE_CLOUD_EXE);
        return args;
    }
    // Sends `signal` (0: none) and returns the exit code.
    int Stop(int signal) {
        if (signal) Signal(signal);
        return Wait();
    }
};

TEST(CloudExecutable, AnnouncesItsAddressServesAndStopsCleanlyOnSignals) {
    // Each signal gets a fresh process and directory, so the log checked at the end holds one
    // run's request only.
    for (int signal : {SIGTERM, SIGINT}) {
        TempDir dir;
        const auto deployment = dir.Path() / "deployment.json";
        const auto ca = dir.Path() / "ca.pem";
        const auto log = dir.Path() / "requests.log";
        CloudProcess process({"--pack", SamplePack().string(), "--ca-out", ca.string(),
                              "--write-deployment", deployment.string(), "--request-log",
                              log.string()});
        // Output that ends without a line becomes an empty string, which fails the match below
        // instead of dereferencing an empty optional. The line keeps its newline, so the pattern
        // ends with one. The matches in m point into this string, so it has to outlive them.
        const std::string line = process.ReadLine().value_or("");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m,
                                     std::regex("halvane-cloud listening on (https://127\\.0\\.0\\.1:([0-9]+))\n")))
            << line;
        // Read straight after the announcement, so the cloud must have written the deployment file
        // before it prints the line. The CA file is relied on in the same way below.
        const json d = json::parse(ReadFile(deployment));
        EXPECT_EQ(d["contentServiceUrl"], m[1].str());
        EXPECT_EQ(d["caFile"], ca.string());

        HttpOptions client;
        client.caFile = ca.string();
        EXPECT_EQ(Get(m[1].str() + "/files/Pictures/atrium.jpg", client).status, 200);
        // Exit code 0 means that the process handled the signal and ended by itself; the default
        // action would have killed it.
        EXPECT_EQ(process.Stop(signal), 0) << "signal " << signal;
        EXPECT_EQ(ReadFile(log), "GET /files/Pictures/atrium.jpg 200\n");
    }
}

TEST(CloudExecutable, ReportsABadPackAndExits) {
    TempDir dir;
    // A fresh temporary directory holds no pack, so start-up has to fail.
    CloudProcess process({"--pack", dir.Path().string()});
    EXPECT_EQ(process.ReadLine(), std::nullopt);  // never announces
    EXPECT_EQ(process.Stop(0), 1);  // already exiting; just reap it
}

}  // namespace
}  // namespace refcloud_test
