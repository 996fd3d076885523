// A place pack is checked when the server starts: a broken manifest stops the start with
// a message naming the problem, and nothing outside the pack folder is ever served.
#include <fstream>

#include <nlohmann/json.hpp>

#include "fixture.h"

namespace refcloud_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The base that the tests alter one field at a time. All five config names share one content id,
// whose file is the c.json that SetUp writes, so a single file on disk satisfies them.
json MinimalManifest() {
    json ids = json::object();
    const char* id = "aaaaaaaa-0000-0000-0000-000000000001";
    for (const char* name :
         {"RegionDatas", "MapInfoConfig", "ContentsConfig", "DevicesConfig", "DebugRegionDatas"}) {
        ids[name] = id;
    }
    // nlohmann::json turns a brace list into an object when each element is a pair starting with a
    // string: {{"file", "c.json"}, {"modified", 1}} becomes {"file":"c.json","modified":1}. Any
    // other element would make the whole list an array.
    return {{"deployment",
             {{"contentKey", std::string(32, 'a')},
              {"contentSecret", std::string(64, 'b')},
              {"configContentIds", ids}}},
            {"contents", {{id, {{"file", "c.json"}, {"modified", 1}}}}},
            {"places", {{"p", {{"apiKey", "k"}, {"apiSecret", "s"}, {"appId", "a"}}}}}};
}

class PackTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test gets its own folder with a
    // fresh c.json.
    void SetUp() override { std::ofstream(dir.Path() / "c.json") << "{}"; }

    // Starts a server on `manifest`; returns the error text, empty when it started.
    std::string Start(const json& manifest) {
        // Replaces the manifest of the previous call, so many cases can run one after another in
        // the same folder.
        std::ofstream(dir.Path() / "manifest.json") << manifest.dump();
        refcloud::Options options;
        options.packDir = dir.Path();
        try {
            refcloud::RefCloud cloud(options);
            // Leaving the block destroys the cloud, so no server from this call is left when the
            // next one starts.
            return "";
        } catch (const std::runtime_error& e) {
            return e.what();
        }
    }

    TempDir dir;
};

TEST_F(PackTest, MinimalPackStarts) { EXPECT_EQ(Start(MinimalManifest()), ""); }

TEST_F(PackTest, BrokenManifestsAreRefusedWithAReason) {
    // A sibling of the pack folder, named after it so that parallel runs do not collide:
    // refcloud-test-ab12cd gives refcloud-test-ab12cd-outside.json.
    const fs::path outside = fs::path(dir.Path()).parent_path() / (dir.Path().filename().string() + "-outside.json");
    std::ofstream(outside) << "{}";
    // The link's own name is plain and lies inside the pack; its target gives it away, hence a
    // different reason from the "../c.json" case.
    fs::create_symlink(outside, dir.Path() / "link.json");

    const auto withFile = [](const std::string& file) {
        json m = MinimalManifest();
        m["contents"]["aaaaaaaa-0000-0000-0000-000000000001"]["file"] = file;
        return m;
    };
    struct Case {
        const char* name;
        json manifest;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"parent folder", withFile("../c.json"), "bad file name"},
        {"absolute path", withFile("/etc/passwd"), "bad file name"},
        {"missing file", withFile("nope.json"), "missing file"},
        {"symlink out of the pack", withFile("link.json"), "leaves the pack folder"},
    };
    {
        json m = MinimalManifest();
        // One character short of the 32 in the minimal manifest.
        m["deployment"]["contentKey"] = std::string(31, 'a');
        cases.push_back({"short key", m, "contentKey"});
    }
    {
        json m = MinimalManifest();
        m["deployment"]["configContentIds"].erase("DebugRegionDatas");
        cases.push_back({"missing config id", m, "DebugRegionDatas"});
    }
    {
        json m = MinimalManifest();
        // Shaped like the valid id, but contents has no such key.
        m["deployment"]["configContentIds"]["DevicesConfig"] = "bbbbbbbb-0000-0000-0000-000000000001";
        cases.push_back({"config id naming no content", m, "DevicesConfig"});
    }
    {
        json m = MinimalManifest();
        // The file exists and the one place is "p", so the place name is the sole mistake.
        m["annotations"] = {{"x", {{"file", "c.json"}, {"place", "elsewhere"}}}};
        cases.push_back({"annotation of an unknown place", m, "unknown place"});
    }
    {
        json m = MinimalManifest();
        // The file is present in the folder, which is not enough: the manifest does not list it as
        // served.
        m["templated"] = {"manifest.json"};
        cases.push_back({"templating a file that is not served", m, "templated"});
    }
    {
        json m = MinimalManifest();
        m["certificateHosts"] = {"halvane.example"};
        cases.push_back({"certificate host outside loopback", m, ".localhost"});
    }
    for (const auto& c : cases) {
        const std::string error = Start(c.manifest);
        // Start returns an empty string on success, so a case that starts by mistake fails here as
        // well.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": \"" << error << "\"";
    }
    // TempDir removes its own folder and would leave this sibling behind.
    fs::remove(outside);
    EXPECT_NE(Start(json::array()).find("object"), std::string::npos);
    // Written directly because Start dumps a json value, which is well-formed text by
    // construction.
    std::ofstream(dir.Path() / "manifest.json") << "{ not json";
    refcloud::Options options;
    options.packDir = dir.Path();
    EXPECT_THROW(refcloud::RefCloud cloud(options), std::runtime_error);
}

TEST_F(PackTest, PlaceholdersAreFilledInTemplatedFilesOnly) {
    std::ofstream(dir.Path() / "c.json") << R"({"a":"{{BASE}}/x","b":"{{HOSTPORT}}","c":"{{PORT}}"})";
    // Holds the same placeholder as c.json but is listed under files and not under templated, so
    // it must come back unchanged.
    std::ofstream(dir.Path() / "plain.json") << R"({"a":"{{BASE}}"})";
    json m = MinimalManifest();
    m["templated"] = {"c.json"};
    m["files"] = {"plain.json"};
    std::ofstream(dir.Path() / "manifest.json") << m.dump();
    refcloud::Options options;
    options.packDir = dir.Path();
    refcloud::RefCloud cloud(options);
    HttpOptions http;
    // Get verifies the certificate, so the client has to trust the CA file of this very cloud.
    http.caFile = cloud.CaFile().string();
    const std::string port = std::to_string(cloud.Port());
    EXPECT_EQ(Get(cloud.BaseUrl() + "/files/c.json", http).body,
              R"({"a":"https://127.0.0.1:)" + port + R"(/x","b":"127.0.0.1:)" + port +
                  R"(","c":")" + port + R"("})");
    EXPECT_EQ(Get(cloud.BaseUrl() + "/files/plain.json", http).body, R"({"a":"{{BASE}}"})");
}

}  // namespace
}  // namespace refcloud_test
