// The pack check on the sample pack and on copies of it broken the ways an author breaks a
// pack: each mistake is one line naming the file and the key, and the secrets stay out of it.
#include "fixture.h"
#include "refcloud/pack_check.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <algorithm>
#include <functional>

namespace refcloud_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// ordered_json keeps the keys in file order, so an edited copy differs from the sample in the
// edited value and not in a reshuffled layout. Malformed text throws from parse.
ordered_json ReadJson(const fs::path& path) {
    std::ifstream in(path);
    return ordered_json::parse(in);
}

// The temporary stream is closed at the end of the statement, so the file is complete before a
// check or a child process reads it.
void WriteJson(const fs::path& path, const ordered_json& j) { std::ofstream(path) << j.dump(2); }

void EditJson(const fs::path& path, const std::function<void(ordered_json&)>& edit) {
    auto j = ReadJson(path);
    edit(j);
    WriteJson(path, j);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The counts of places, bundles and walks are exact: adding one to the sample pack means changing
// the number here. Maps have a lower bound alone.
TEST(PackCheck, TheSamplePackIsSound) {
    const auto check = refcloud::CheckPack(SamplePack());
    EXPECT_TRUE(check.ok()) << Joined(check.problems);
    EXPECT_EQ(check.places, 4);
    EXPECT_EQ(check.bundles, 2);
    EXPECT_EQ(check.walks, 6);
    EXPECT_GE(check.maps, 3);
}

struct Broken {
    const char* name;
    std::function<void(const fs::path& pack)> breakIt;
    std::vector<std::string> lines;  // the problems expected, whole; empty: the map reader's own words
    // GoogleTest finds this through argument-dependent lookup and prints the case's name in its
    // messages; without it the parameter would be shown as raw bytes.
    friend void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }
};

const fs::path kMapInfo = "Configs/MapInfoConfig.json";
const fs::path kContents = "Configs/ContentsConfig.json";
const fs::path kRegions = "Configs/RegionDatas.json";

// Each row damages a private copy of the pack in one way and lists the full text expected. The
// test sorts the reported problems before comparing, so a row with several lines must list them in
// sorted order, as the lab line before the plaza line under MissingContentEntry.
const Broken kBroken[] = {
    {"CredentialsDiffer",
     [](const fs::path& p) {
         // The test body searches the command's output for this same run of 64 letters, so the two
         // places must change together.
         EditJson(p / kMapInfo, [](ordered_json& j) { j["mapInfo"]["plaza"]["APISecret"] = std::string(64, 'e'); });
     },
     {"Configs/MapInfoConfig.json: mapInfo.plaza.APISecret: differs from manifest.json places.plaza.apiSecret"}},
    {"BundleNotServed",
     [](const fs::path& p) {
         EditJson(p / kContents, [](ordered_json& j) {
             j["Contents"]["Sign"]["Urls"]["Android"] = "{{BASE}}/files/Bundles/gone.glb";
         });
     },
     {"Configs/ContentsConfig.json: Contents.Sign.Urls.Android: names {{BASE}}/files/Bundles/gone.glb, which "
     "manifest.json does not serve (add it to \"files\")"}},
    {"BundleWithoutTheAsset",
     [](const fs::path& p) {
         // The id resolves to a bundle that exists but holds Arrow and Cube, so the complaint is
         // about the asset and not about the address.
         EditJson(p / kContents, [](ordered_json& j) {
             j["Contents"]["Pillar"]["Urls"]["Android"] = "id://df7c7cf3-2cd1-4584-953e-5b682d0cd311";
         });
     },
     {"Configs/ContentsConfig.json: Contents.Pillar.Urls.Android: the bundle holds no asset 'Pillar' (it holds: "
     "Arrow, Cube)"}},
    {"MissingContentEntry",
     [](const fs::path& p) {
         // Two annotation files name Arrow, so this one edit yields two problems, one for each
         // file.
         EditJson(p / kContents, [](ordered_json& j) { j["Contents"].erase("Arrow"); });
     },
     {"Annotations/lab_v0_3.json: annotations[0] 'Arrow': no entry in Configs/ContentsConfig.json Contents and no "
      "scene template of that name",
      "Annotations/plaza_v0_5.json: annotations[0] 'Arrow': no entry in Configs/ContentsConfig.json Contents and no "
      "scene template of that name"}},
    {"BadId",
     [](const fs::path& p) {
         EditJson(p / kMapInfo, [](ordered_json& j) { j["mapInfo"]["atrium"]["AraID"] = "atrium-notes"; });
     },
     {"Configs/MapInfoConfig.json: mapInfo.atrium.AraID: 'atrium-notes' is not a lower-case UUID"}},
    {"DuplicateLabel",
     [](const fs::path& p) {
         // Entry 2 takes the label of entry 0; the problem is reported at the later entry and
         // points back to the earlier one.
         EditJson(p / kRegions, [](ordered_json& j) { j["regionsConfig"][2]["Label"] = "plaza"; });
     },
     {"Configs/RegionDatas.json: regionsConfig[2].Label: 'plaza' is also regionsConfig[0]'s"}},
    {"UnknownDatum",
     [](const fs::path& p) {
         EditJson(p / kRegions, [](ordered_json& j) { j["regionsConfig"][0]["location"]["datum"] = "WGS84"; });
     },
     {"Configs/RegionDatas.json: regionsConfig[0].location.datum: 'WGS84' is none of WGS-84, GCJ-02, BD-09"}},
    {"WalkOfAnotherPlace",
     [](const fs::path& p) {
         EditJson(p / "manifest.json", [](ordered_json& j) {
             j["places"]["plaza"]["recordings"] = {"Places/atrium/walks/near.hvrec"};
         });
     },
     {"manifest.json: places.plaza.recordings: Places/atrium/walks/near.hvrec was recorded at 'atrium', not at "
     "'plaza'"}},
    {"CorruptMap",
     [](const fs::path& p) {
         // Overwrites the byte at offset 100 of each file in the folder. Opening with both in and
         // out keeps the rest of the contents, where out alone would truncate the file. The
         // expected list is left empty, so the test checks the shape of the message instead of its
         // wording.
         for (const auto& e : fs::directory_iterator(p / "Places/plaza/maps")) {
             std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(100);
             f.put('\x5a');
         }
     },
     {}},
};

class BrokenPack : public ::testing::TestWithParam<Broken> {};

// Checks each mistake twice, through CheckPack in this process and through the command line
// program on the same folder. The damage goes into a recursive copy, so the sample pack stays
// intact for the other tests.
TEST_P(BrokenPack, IsOneLineNamingFileAndKey) {
    const Broken& b = GetParam();
    testsupport::TempDir dir;
    const fs::path pack = dir.path() / "pack";
    fs::copy(SamplePack(), pack, fs::copy_options::recursive);
    b.breakIt(pack);

    auto check = refcloud::CheckPack(pack);
    // Fixes the order, so the comparison does not depend on the order in which the checker visits
    // the files.
    std::sort(check.problems.begin(), check.problems.end());
    // ASSERT is used in both branches because the code below reads problems[0]: a wrong or empty
    // list has to end the test here.
    if (b.lines.empty()) {
        ASSERT_EQ(check.problems.size(), 1u) << Joined(check.problems);
        // rfind with position 0 can match at the very start alone, so a result of 0 means the line
        // begins with "Places: ".
        EXPECT_EQ(check.problems[0].rfind("Places: ", 0), 0u) << check.problems[0];
        EXPECT_NE(check.problems[0].find("plaza/maps"), std::string::npos) << check.problems[0];
    } else {
        ASSERT_EQ(check.problems, b.lines);
    }

    // The command says the same and exits 2, and never quotes a secret.
    const auto run = testsupport::RunToEnd({HALVANE_CLOUD_EXE, "--check-pack", pack.string()});
    EXPECT_EQ(run.code, 2) << run.output;
    EXPECT_NE(run.output.find(check.problems[0]), std::string::npos) << run.output;
    // The secrets are read from the broken copy, the very manifest the command was given, so each
    // place's own secret is looked for in the output.
    const auto manifest = ReadJson(pack / "manifest.json");
    for (const auto& [label, place] : manifest["places"].items())
        EXPECT_EQ(run.output.find(place["apiSecret"].get<std::string>()), std::string::npos) << label;
    // The secret planted by CredentialsDiffer is in MapInfoConfig.json and not in the manifest, so
    // the loop above does not cover it.
    EXPECT_EQ(run.output.find(std::string(64, 'e')), std::string::npos);
}

// The row's name becomes the test's suffix, so it must be unique and made of letters and digits,
// for example Mistakes/BrokenPack.IsOneLineNamingFileAndKey/BadId.
INSTANTIATE_TEST_SUITE_P(Mistakes, BrokenPack, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<Broken>& info) { return std::string(info.param.name); });

// The cloud checks its pack at start too: a broken one is not served.
TEST(PackCheck, ABrokenPackIsNotServed) {
    testsupport::TempDir dir;
    const fs::path pack = dir.path() / "pack";
    fs::copy(SamplePack(), pack, fs::copy_options::recursive);
    // Changes the key in the config file alone, so it no longer agrees with the manifest.
    EditJson(pack / kMapInfo, [](ordered_json& j) { j["mapInfo"]["plaza"]["APIKey"] = std::string(32, '0'); });
    const auto run = testsupport::RunToEnd({HALVANE_CLOUD_EXE, "--pack", pack.string(), "--port", "0"});
    // A refused start exits with 1, whereas --check-pack exits with 2 for a broken pack.
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find("mapInfo.plaza.APIKey: differs"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("listening"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace refcloud_test
