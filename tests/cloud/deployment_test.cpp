// The deployment file: reading, validation and what applying it sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cloud/cls_info.h"
#include "cloud/deployment.h"
#include "cloud/oc_config.h"
#include "cloud/vistrel_request.h"
#include "cloud_fixture.h"

namespace cloudtest {
namespace {

using Halvane::ApplyDeployment;
using Halvane::DeploymentSettings;
using Halvane::LoadDeployment;
using Halvane::ConfigTool::OCConfig;
using nlohmann::json;

// Tests here take the file the reference cloud writes, change some of its JSON, write it out and
// load it again. The starting point is known to load, so a refusal comes from the change.
class DeploymentTest : public CloudTest {
protected:
    // The file the reference cloud writes, as JSON to vary.
    json Written() {
        cloud().WriteDeployment(temp_.path() / "written.json");
        return json::parse(ReadText(temp_.path() / "written.json"));
    }
    // Without a name, repeated calls in one test replace the same file, so a path from an earlier
    // call then leads to the newer contents.
    std::filesystem::path Write(const json& j, const std::string& name = "deployment.json") {
        const auto file = temp_.path() / name;
        WriteText(file, j.dump());
        return file;
    }
};

// The cloud and the viewer share the file's record: what one writes the other reads back
// whole, every field, and nothing but the record's own keys is in the file.
TEST_F(DeploymentTest, TheFileTheReferenceCloudWritesIsReadAsWritten) {
    cloud().WriteDeployment(temp_.path() / "deployment.json");
    const auto read = LoadDeployment(temp_.path() / "deployment.json");
    // An assertion and not an expectation, because the lines below read the value, which is there
    // only on success.
    ASSERT_TRUE(read) << read.ErrorText();
    const refcloud::Deployment expected = cloud().GetDeployment();
    EXPECT_EQ(read.Value(), expected);
    // The comparison above would also hold if both sides had lost an id, so each of the five is
    // checked to be filled.
    for (const std::string& id : {expected.configContentIds.RegionDatas, expected.configContentIds.MapInfoConfig,
                                  expected.configContentIds.ContentsConfig, expected.configContentIds.DevicesConfig,
                                  expected.configContentIds.DebugRegionDatas})
        EXPECT_FALSE(id.empty());
    EXPECT_EQ(read.Value().contentServiceUrl, cloud().BaseUrl());
    EXPECT_EQ(read.Value().caFile, cloud().CaFile().string());
}

TEST_F(DeploymentTest, ApplyingItSetsTheServiceTheHostTheCaAndTheIds) {
    // SetUp has already stored these settings. They are emptied here so that the checks below can
    // pass only through ApplyDeployment.
    engine::WebSystem::Get().SetExtraCaFile("");
    OCConfig::ocConfig = {};
    Vistrel::Network::Service::CLSInfo::SetDefaultHostRemainder("");
    cloud().WriteDeployment(temp_.path() / "deployment.json");
    const auto read = LoadDeployment(temp_.path() / "deployment.json");
    ASSERT_TRUE(read) << read.ErrorText();
    ApplyDeployment(read.Value());

    const Halvane::Deployment& d = read.Value();
    EXPECT_EQ(OCConfig::ocConfig, (Vistrel::Config::OCConfiguration{d.contentKey, d.contentSecret, d.contentServiceUrl}));
    // The default host is "clsv", the version number and the remainder run together, so version 3
    // gives "clsv3" followed directly by the remainder. A remainder therefore has to bring its own
    // leading dot or hyphen.
    EXPECT_EQ(Vistrel::Network::Service::CLSInfo::DefaultHost(3), "clsv3" + d.annotationHostRemainder);
    EXPECT_TRUE(DeploymentSettings::IsApplied());
    EXPECT_EQ(DeploymentSettings::ContentIds(), d.configContentIds);
    EXPECT_EQ(DeploymentSettings::WebsiteUrl(), d.websiteUrl);
    // The same ids are read once more through the names the fetching code uses, which would reveal
    // two of them being swapped on the way.
    EXPECT_EQ(OCConfig::reginContentId(), d.configContentIds.RegionDatas);
    EXPECT_EQ(OCConfig::reginDebugContentId(), d.configContentIds.DebugRegionDatas);
    EXPECT_EQ(OCConfig::mapsInfoContentId(), d.configContentIds.MapInfoConfig);
    EXPECT_EQ(OCConfig::contentsContentId(), d.configContentIds.ContentsConfig);
    EXPECT_EQ(OCConfig::devicesContentId(), d.configContentIds.DevicesConfig);

    // The applied settings are enough to reach the content service: its CA is trusted and
    // the signature is accepted.
    int results = 0;
    std::string error;
    // The callbacks write to locals by reference, so the frames have to run to the end before this
    // test returns.
    Halvane::ConfigTool::VistrelRequest::GetContentInfo(
        OCConfig::mapsInfoContentId(), [&](const auto&) { ++results; }, [&](const std::string& e) { error = e; });
    ASSERT_TRUE(RunUntilIdle());
    // One result exactly: 0 means the request failed, and its error is then printed; 2 would mean
    // the callback ran twice.
    EXPECT_EQ(results, 1) << error;
}

TEST_F(DeploymentTest, FileNamesAndTheLocalCopiesFolder) {
    EXPECT_EQ(OCConfig::reginFileName, "RegionDatas.json");
    EXPECT_EQ(OCConfig::reginDebugFileName, "RegionDatas_Debug.json");
    EXPECT_EQ(OCConfig::mapsInfoFileName, "MapInfoConfig.json");
    EXPECT_EQ(OCConfig::contentsContentFileName, "ContentsConfig.json");
    EXPECT_EQ(OCConfig::devicesFileName, "DevicesConfig.json");
    // The folder is a process-wide setting that TearDown does not restore, so the test keeps the
    // old value and puts it back itself.
    const std::string previous = engine::Application::streamingAssetsPath();
    engine::Application::SetStreamingAssetsPath("/opt/halvane/StreamingAssets");
    // The address is the streaming assets folder, then "/Configs/", then the file name.
    EXPECT_EQ(OCConfig::GetConfigUrl(OCConfig::mapsInfoFileName), "/opt/halvane/StreamingAssets/Configs/MapInfoConfig.json");
    engine::Application::SetStreamingAssetsPath(previous);
}

TEST_F(DeploymentTest, KeysAreMatchedIgnoringCaseAndUnknownKeysIgnored) {
    json j = Written();
    // The value moves to a key that differs only in its capital letter. The old key has to be
    // erased as well, or the exact spelling would still be found and the test would prove nothing.
    j["ContentKey"] = j["contentKey"];
    j.erase("contentKey");
    j["comment"] = "development cloud";
    const auto read = LoadDeployment(Write(j));
    ASSERT_TRUE(read) << read.ErrorText();
    EXPECT_EQ(read->contentKey, cloud().GetDeployment().contentKey);
}

TEST_F(DeploymentTest, OptionalSettingsMayBeEmptyAndPlainHttpIsAccepted) {
    json j = Written();
    j["caFile"] = "";
    j["websiteUrl"] = "";
    // A bracketed IPv6 address with a port: the colons inside the brackets must not be taken for
    // the one before the port.
    j["contentServiceUrl"] = "http://[::1]:8080";
    // A remainder may start with a hyphen; with version 3 it makes the host
    // "clsv3-cn.example.net".
    j["annotationHostRemainder"] = "-cn.example.net";
    const auto read = LoadDeployment(Write(j));
    ASSERT_TRUE(read) << read.ErrorText();
}

TEST_F(DeploymentTest, AMissingOrUnreadableFileIsAnErrorNamingThePath) {
    // Neither the file nor its folder exists.
    const auto missing = temp_.path() / "nowhere" / "deployment.json";
    const auto a = LoadDeployment(missing);
    ASSERT_FALSE(a);
    EXPECT_NE(a.ErrorText().find(missing.string()), std::string::npos) << a.ErrorText();
    EXPECT_NE(a.ErrorText().find("does not exist"), std::string::npos) << a.ErrorText();

    // A folder exists but cannot be read as a file. Only the path is required in this message, as
    // "does not exist" would not fit.
    const auto b = LoadDeployment(temp_.path());
    ASSERT_FALSE(b);
    EXPECT_NE(b.ErrorText().find(temp_.str()), std::string::npos) << b.ErrorText();
}

TEST_F(DeploymentTest, TextThatDoesNotReadAsTheRecordIsAnErrorNamingThePath) {
    // The last member is the key at which reading stopped. It is empty where the text as a whole
    // is at fault, as with an array in place of an object.
    const struct {
        const char* name;
        std::string text;
        std::string where;
    } cases[] = {
        {"malformed", "{\"contentServiceUrl\": ", "contentServiceUrl"},
        {"empty", "", ""},
        {"array", "[]", ""},
        {"wrong type", "{\"contentKey\": 5}", "contentKey"},
        {"not UTF-8", "{\"websiteUrl\": \"\xC3\x28\"}", "websiteUrl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = temp_.path() / "bad.json";
        WriteText(file, c.text);
        const auto read = LoadDeployment(file);
        ASSERT_FALSE(read);
        EXPECT_NE(read.GetError().message.find(file.string()), std::string::npos) << read.ErrorText();
        // This wording belongs to text that cannot be read into the record at all; values that are
        // read and then refused are covered by the next test.
        EXPECT_NE(read.GetError().message.find("does not read as deployment settings"), std::string::npos);
        EXPECT_EQ(read.GetError().path, c.where) << read.ErrorText();
    }
}

TEST_F(DeploymentTest, EveryInvalidSettingIsRefusedByNameWithoutEchoingSecrets) {
    // Written once and copied for each case, so every case differs from a valid file in one
    // setting.
    const json base = Written();
    const std::string secret = base["contentSecret"];
    const std::string key = base["contentKey"];
    const std::string url = base["contentServiceUrl"];
    // Many of the values miss by a single property. The key cut to 25 characters plus the seven of
    // "../../x" is 32 long again, so a check of the length alone would let it through. The secret
    // with a space also keeps its length, and the content id without hyphens has 36 characters
    // like a proper one.
    const struct {
        const char* name;
        std::string pointer;  // JSON pointer of the changed value
        json value;           // null: the key is removed
        std::string errorPath;
    } cases[] = {
        {"key too short", "/contentKey", key.substr(1), "contentKey"},
        {"key too long", "/contentKey", key + "0", "contentKey"},
        {"key not hex", "/contentKey", std::string(32, 'g'), "contentKey"},
        {"key ending in ../../x", "/contentKey", key.substr(0, 25) + "../../x", "contentKey"},
        {"key missing", "/contentKey", nullptr, "contentKey"},
        {"secret too short", "/contentSecret", secret.substr(1), "contentSecret"},
        {"secret with a space", "/contentSecret", secret.substr(1) + " ", "contentSecret"},
        {"address not https", "/contentServiceUrl", "ftp://127.0.0.1:1", "contentServiceUrl"},
        {"address without scheme", "/contentServiceUrl", "127.0.0.1:1", "contentServiceUrl"},
        {"address with trailing slash", "/contentServiceUrl", url + "/", "contentServiceUrl"},
        {"address ending in ../../x", "/contentServiceUrl", url + "/../../x", "contentServiceUrl"},
        {"address with a path", "/contentServiceUrl", url + "/api", "contentServiceUrl"},
        {"address with user info", "/contentServiceUrl", "https://user:pw@127.0.0.1:1", "contentServiceUrl"},
        {"address with a query", "/contentServiceUrl", url + "?x=1", "contentServiceUrl"},
        {"address with a bad port", "/contentServiceUrl", "https://127.0.0.1:99999", "contentServiceUrl"},
        {"address empty", "/contentServiceUrl", "", "contentServiceUrl"},
        {"content id upper-case", "/configContentIds/RegionDatas", "841EC825-5A4E-485C-B125-F6565625B3FC",
         "configContentIds.RegionDatas"},
        {"content id short", "/configContentIds/MapInfoConfig", "77a98d1e-5a0e-4c30-997f-5f7d9ebcd70",
         "configContentIds.MapInfoConfig"},
        {"content id without hyphens", "/configContentIds/ContentsConfig", "2d40ec683f854e81a80e808a1b15d707aaaa",
         "configContentIds.ContentsConfig"},
        {"content id ending in ../../x", "/configContentIds/DevicesConfig", "9e562485-8c01-4b25-8154-9edd31../../x",
         "configContentIds.DevicesConfig"},
        {"content id missing", "/configContentIds/DebugRegionDatas", nullptr, "configContentIds.DebugRegionDatas"},
        {"host remainder ending in ../../x", "/annotationHostRemainder", ".localhost/../../x",
         "annotationHostRemainder"},
        {"host remainder with a space", "/annotationHostRemainder", ".local host", "annotationHostRemainder"},
        {"host remainder empty", "/annotationHostRemainder", "", "annotationHostRemainder"},
        {"CA file relative", "/caFile", "ca.pem", "caFile"},
        {"CA file missing", "/caFile", "/nonexistent/ca.pem", "caFile"},
        {"web site not http", "/websiteUrl", "javascript:alert(1)", "websiteUrl"},
        {"web site with a space", "/websiteUrl", "https://127.0.0.1:1/a b", "websiteUrl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json j = base;
        const json::json_pointer pointer(c.pointer);
        // Null stands for removal, and erasing works on the enclosing object. For
        // "/configContentIds/DebugRegionDatas" the parent pointer is "/configContentIds" and the
        // last part "DebugRegionDatas"; for "/contentKey" the parent is the whole document.
        if (c.value.is_null())
            j[pointer.parent_pointer()].erase(pointer.back());
        else
            j[pointer] = c.value;
        const auto file = Write(j);
        const auto read = LoadDeployment(file);
        ASSERT_FALSE(read);
        // The reported path joins its parts with dots, so the pointer
        // "/configContentIds/RegionDatas" comes back as "configContentIds.RegionDatas".
        EXPECT_EQ(read.GetError().path, c.errorPath) << read.ErrorText();
        EXPECT_NE(read.GetError().message.find(file.string()), std::string::npos) << read.ErrorText();
        // The changed secrets differ from the real one at their ends, so a search for the whole
        // secret would miss an echoed variant. The 60 characters from the second one on are
        // present in all of them.
        EXPECT_EQ(read.ErrorText().find(secret.substr(1, 60)), std::string::npos);
        // The same for the key: characters 2 to 25 survive in each changed key that is built from
        // it, including the one cut after 25 characters.
        EXPECT_EQ(read.ErrorText().find(key.substr(1, 24)), std::string::npos);
    }
}

}  // namespace
}  // namespace cloudtest
