// The sample place pack holds together: what its configuration files name exists on the
// server, its credentials agree with the manifest, its bundles hold the assets the
// annotations ask for, and its generated files are what the generator makes.
#include <nlohmann/json.hpp>
#include <png.h>
#include <tiny_gltf.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <set>

#include "fixture.h"

namespace refcloud_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Adds to CloudTest the app's two-step download: a signed content-info request, then a plain GET
// of the resourceUrl in its reply. Config does this for a configuration file and Resolve for a
// path found inside one, so the tests read what the running server hands out rather than the files
// on disk. TopLevelNodes then looks into a downloaded bundle without writing it out.
class SamplePackTest : public CloudTest {
protected:
    // Fetches a configuration file the way the app does: content info, then the resource.
    json Config(const std::string& name) {
        const json d = json::parse(Halvane::DeploymentJson(cloud->GetDeployment()));
        // The name must be a key of configContentIds: d is const, and the const operator[] of
        // nlohmann::json does not add a missing key.
        const std::string id = d["configContentIds"][name];
        const auto info = GetPath("/assetslibrary/" + id + "?" + ContentQuery(kContentKey, kContentSecret, Now()));
        // GoogleTest's ASSERT macros return void, so a helper with a return value has to use
        // EXPECT and carry on. After a refusal the next line still parses the body.
        EXPECT_EQ(info.status, 200) << name;
        const auto file = Get(json::parse(info.body)["result"]["resourceUrl"], http);
        EXPECT_EQ(file.status, 200) << name;
        return json::parse(file.body);
    }

    // Downloads a content path of the configuration ("id://..." or an https address).
    HttpResult Resolve(const std::string& path) {
        const std::string idPrefix = "id://";
        if (path.rfind(idPrefix, 0) == 0) {
            const auto info = GetPath("/assetslibrary/" + path.substr(idPrefix.size()) + "?" +
                                      ContentQuery(kContentKey, kContentSecret, Now()));
            // Handing back the refused info reply lets the caller see the status of the step that
            // failed.
            if (info.status != 200) return info;
            return Get(json::parse(info.body)["result"]["resourceUrl"], http);
        }
        // Any other path is taken as a complete address and fetched as it stands, without a signed
        // query.
        return Get(path, http);
    }

    // Returns the names of the root nodes of the bundle's first scene; their children are left
    // out. A bundle that fails to load records a test failure and gives an empty set, so a
    // caller's count() is 0.
    static std::set<std::string> TopLevelNodes(const std::string& glb) {
        tinygltf::TinyGLTF loader;
        // Only the node tree matters here; images are left undecoded.
        loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int,
                                 const unsigned char*, int, void*) { return true; },
                              nullptr);
        tinygltf::Model model;
        std::string err, warn;
        const bool ok = loader.LoadBinaryFromMemory(
            &model, &err, &warn, reinterpret_cast<const unsigned char*>(glb.data()),
            static_cast<unsigned int>(glb.size()));
        EXPECT_TRUE(ok) << err;
        std::set<std::string> names;
        if (ok) {
            // A scene lists its roots as indices into model.nodes, hence the second lookup for the
            // name. at() throws on a bundle without a scene or with a bad index.
            for (int n : model.scenes.at(0).nodes) names.insert(model.nodes.at(n).name);
        }
        return names;
    }
};

TEST_F(SamplePackTest, MapInfoAgreesWithTheManifestsPlaceCredentials) {
    const json mapInfo = Config("MapInfoConfig")["mapInfo"];
    const auto places = cloud->Places();
    // Without a lower bound the loop below would pass on an empty list of places.
    ASSERT_GE(places.size(), 2u);
    for (const auto& place : places) {
        // Checked before the lookup because mapInfo is const and its operator[] needs an existing
        // key.
        ASSERT_TRUE(mapInfo.contains(place.label)) << place.label;
        const json& info = mapInfo[place.label];
        EXPECT_EQ(info["APIKey"], place.apiKey) << place.label;
        EXPECT_EQ(info["APISecret"], place.apiSecret) << place.label;
        EXPECT_EQ(info["CloudLocalizerAppID"], place.appId) << place.label;
        // A place may have several annotations; the configuration has to name one of them.
        const std::string ara = info["AraID"];
        EXPECT_NE(std::find(place.annotationIds.begin(), place.annotationIds.end(), ara),
                  place.annotationIds.end())
            << place.label;
        // The annotation service answers at the host the app will use for this place.
        std::string host = info["Host"];
        // An empty Host setting selects the default host, made from "clsv3" and the remainder the
        // cloud reports. A filled one is used unchanged.
        if (host.empty()) host = "clsv3" + cloud->AnnotationHostRemainder();
        const auto r = Get("https://" + host + "/cls/arannotation/" + ara + "?" +
                               AnnotationQuery(place.appId, place.apiKey, place.apiSecret, Now()),
                           http);
        EXPECT_EQ(r.status, 200) << place.label << ": " << r.error << r.body;
    }
}

TEST_F(SamplePackTest, RegionListsCoverTheCasesTheMapListHandles) {
    const json regions = Config("RegionDatas")["regionsConfig"];
    // Each flag records that some region shows the case. They are independent, so one region can
    // set two of them, for example a disabled one without a location.
    bool nearParis = false, withoutLocation = false, disabled = false;
    for (const auto& r : regions) {
        const json& loc = r["location"];
        // A null location has to be caught first, since reading latitude as a double from it would
        // throw.
        if (loc.is_null()) withoutLocation = true;
        else if (std::abs(loc["latitude"].get<double>() - 48.8566) < 0.01 &&
                 std::abs(loc["longitude"].get<double>() - 2.3522) < 0.01) {
            nearParis = true;
        }
        // Stands outside the location branches so that it is tested for regions with and without a
        // location.
        if (!r["Enable"].get<bool>()) disabled = true;
    }
    EXPECT_TRUE(nearParis);
    EXPECT_TRUE(withoutLocation);
    EXPECT_TRUE(disabled);
    const json debug = Config("DebugRegionDatas")["regionsConfig"];
    ASSERT_FALSE(debug.empty());
    EXPECT_TRUE(debug[0]["DebugMode"].get<bool>());
}

TEST_F(SamplePackTest, EveryPictureTheRegionListsNameCanBeDownloaded) {
    for (const char* list : {"RegionDatas", "DebugRegionDatas"}) {
        // Held by name: a loop over a member of the returned temporary would walk freed memory.
        const json regions = Config(list)["regionsConfig"];
        ASSERT_FALSE(regions.empty()) << list;
        // Counts the non-empty paths, so a list whose regions all leave their pictures empty fails
        // instead of passing with nothing downloaded.
        int pictures = 0;
        for (const auto& region : regions) {
            for (const char* key : {"Image", "Image2"}) {
                const std::string path = region[key];
                if (path.empty()) continue;
                ++pictures;
                const auto r = Resolve(path);
                EXPECT_EQ(r.status, 200) << list << " " << key << " " << path;
                // A reply without the header gives an empty type, which fails the next check with
                // the path in its message, where at() alone would throw.
                const std::string type = r.headers.count("content-type") ? r.headers.at("content-type") : "";
                EXPECT_TRUE(type == "image/png" || type == "image/jpeg") << path << " " << type;
            }
        }
        EXPECT_GT(pictures, 0) << list << " names no picture";
    }
}

TEST_F(SamplePackTest, EveryAnnotationNameHasContentWhoseBundleHoldsThatAsset) {
    const json contents = Config("ContentsConfig")["Contents"];
    // The key of each entry is both the annotation's name and the node name its bundle must have
    // at top level.
    for (const auto& [name, item] : contents.items()) {
        for (const char* platform : {"Android", "IPhonePlayer"}) {
            const auto bundle = Resolve(item["Urls"][platform]);
            // Stops here on a refusal, because the body would then be an error reply and not a
            // bundle.
            ASSERT_EQ(bundle.status, 200) << name << " " << platform;
            EXPECT_TRUE(TopLevelNodes(bundle.body).count(name)) << name << " not in its bundle";
        }
    }
    // Scene templates and particle-path nodes get their content from the AR scene instead.
    const json scene = json::parse(ReadFile(SamplePack() / "manifest.json"))["sceneTemplates"];
    const std::set<std::string> templates = scene["names"];
    const std::string pathNode = scene["pathNodePrefix"];
    for (const char* file : {"plaza_v0_5.json", "atrium_v0_4.json", "lab_v0_3.json"}) {
        const json tessel = json::parse(ReadFile(SamplePack() / "Annotations" / file));
        for (const auto& a : tessel["annotations"]) {
            // An entry without a type counts as a node; only those marked as relationships are
            // skipped.
            if (a.value("type", "node") == "relationship") continue;
            // The name is found in one of two places, inside "properties" or directly on the
            // annotation, and both forms are accepted.
            const std::string name =
                a.contains("properties") ? a["properties"]["name"] : a["name"];
            if (templates.count(name) || name.rfind(pathNode, 0) == 0) continue;
            EXPECT_TRUE(contents.contains(name)) << file << ": " << name;
        }
    }
}

TEST_F(SamplePackTest, AnnotationFilesCoverEveryFormatVersion) {
    std::set<std::string> versions;
    for (const auto& entry : fs::directory_iterator(SamplePack() / "Annotations")) {
        const std::string v = json::parse(ReadFile(entry.path()))["version"];
        // Keeps only the first three characters, so "0.5.1" counts as "0.5". This fits versions
        // with one digit on each side of the dot.
        versions.insert(v.substr(0, 3));
    }
    // Compares whole sets: a version that no file uses fails, and so does a file with a version
    // not listed here.
    EXPECT_EQ(versions, (std::set<std::string>{"0.3", "0.4", "0.5"}));
}

TEST(SamplePackFiles, BundlesNameTheirAssetsAsTopLevelNodes) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int,
                             const unsigned char*, int, void*) { return true; },
                          nullptr);
    // For each bundle, the exact set of root names, and one node that must exist below a root
    // rather than as one.
    const struct {
        const char* file;
        std::set<std::string> assets;
        const char* child;
    } cases[] = {{"Bundles/markers.glb", {"Arrow", "Cube"}, "ArrowHead"},
                 {"Bundles/props.glb", {"Sign", "Pillar"}, "SignPost"}};
    for (const auto& c : cases) {
        tinygltf::Model model;
        std::string err, warn;
        ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &err, &warn, (SamplePack() / c.file).string()))
            << c.file << ": " << err;
        std::set<std::string> top;
        for (int n : model.scenes.at(0).nodes) top.insert(model.nodes.at(n).name);
        EXPECT_EQ(top, c.assets) << c.file;
        bool childFound = false;
        for (const auto& node : model.nodes) {
            // True only if the node exists and is not a root: ArrowHead must be in markers.glb,
            // yet absent from {"Arrow", "Cube"}.
            if (node.name == c.child) childFound = top.count(c.child) == 0;
        }
        EXPECT_TRUE(childFound) << c.file << " lacks child node " << c.child;
        EXPECT_LT(fs::file_size(SamplePack() / c.file), 16u * 1024) << "keep the sample small";
    }
}

TEST(SamplePackFiles, PicturesDecodeAsRealImages) {
    for (const char* png : {"plaza_1.png", "archive.png", "debug_lab.png"}) {
        png_image image{};
        // libpng's simplified API refuses an image whose version field was not set before the
        // first call.
        image.version = PNG_IMAGE_VERSION;
        const std::string path = (SamplePack() / "Pictures" / png).string();
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << png;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        image.format = PNG_FORMAT_RGB;
        EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << png;
        EXPECT_EQ(image.width, 96u);
        EXPECT_EQ(image.height, 64u);
    }
    for (const char* jpg : {"plaza_2.jpg", "atrium.jpg"}) {
        const std::string data = ReadFile(SamplePack() / "Pictures" / jpg);
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0, sub = 0, space = 0;
        // Room for 96 x 64 pixels of three bytes, 18432 in all, matching the size and TJPF_RGB
        // format given to tjDecompress2. Its pitch of 0 means rows packed at 96 * 3 = 288 bytes.
        std::vector<unsigned char> pixels(96 * 64 * 3);
        EXPECT_EQ(tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(data.data()),
                                      data.size(), &w, &h, &sub, &space),
                  0)
            << jpg;
        EXPECT_EQ(tjDecompress2(tj, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                pixels.data(), 96, 0, 64, TJPF_RGB, 0),
                  0)
            << jpg;
        tjDestroy(tj);
        // The size from the header is checked separately because TurboJPEG can scale a picture to
        // fit the requested size and still report success.
        EXPECT_EQ(w, 96);
        EXPECT_EQ(h, 64);
    }
}

TEST(SamplePackFiles, CommittedGeneratedFilesAreWhatTheGeneratorMakes) {
    TempDir dir;
    // The generator gets the temporary directory as its only argument, so the committed files stay
    // untouched while comparing.
    const std::string command = std::string(GLBGEN_EXE) + " " + dir.Path().string() + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::size_t compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
        if (!entry.is_regular_file()) continue;
        // The path below the output directory is also the path below the pack, so the generator
        // has to lay out its files as the pack does.
        const auto rel = entry.path().lexically_relative(dir.Path());
        // Compares inside EXPECT_TRUE so that a difference prints the file name and not the
        // contents of both files.
        EXPECT_TRUE(ReadFile(entry.path()) == ReadFile(SamplePack() / rel))
            << rel << " differs: run the glbgen_assets target and commit the result";
        ++compared;
    }
    // The loop visits only what was generated. The exact count catches a generator that writes
    // nothing or drops a file, and has to be changed when its set of outputs changes.
    EXPECT_EQ(compared, 7u);
}

}  // namespace
}  // namespace refcloud_test
