/*
 * Runs asset loads from the request to the decoded result against a test cloud, then compares the
 * callbacks, the index of downloaded files, the files on disk and the cloud's request log.
 * Requests name content by web address, by identifier or by a folder prefix. Start() must come
 * first in the fixture's tests: it waits for the index and empties the request log, so the counts
 * cover just what follows. Tests of a later run call StopApp() and Start() again over the same
 * data folder. The last test needs no application, as it checks how cache names are formed.
 */
#include "content/project_asset_manager.h"

#include "config/app_config.h"
#include "engine/application.h"
#include "engine/assets/texture.h"
#include "framework/loader/asset_bundle_loader.h"
#include "framework/loader/texture_loader.h"
#include "support/app_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using Halvane::ProjectAssetManager;
using KestFramework::Loader::TextureFile;

const char* kPictureId = "18f8e2a0-6c7b-44c4-ace7-13dccb672d7c";  // Pictures/plaza_1.png in the sample pack
const char* kBundleId = "df7c7cf3-2cd1-4584-953e-5b682d0cd311";   // Bundles/markers.glb

// Loads end through callbacks while frames run, so the helpers start a load, step frames until its
// outcome is done, and hand the outcome to the test for checking.
class ProjectAssets : public testsupport::AppTest {
protected:
    // What the callbacks of one load have reported so far. It is held by a shared pointer that the
    // callbacks copy, so it stays valid however late they are called.
    struct Outcome {
        bool finished = false;
        // Empty means that no failure was reported. The error callbacks therefore store a
        // placeholder when the reported text is empty, otherwise Done() would miss the failure and
        // a wait would go on.
        std::string error;
        std::vector<float> progress;
        std::shared_ptr<TextureFile> texture;
        bool Done() const { return finished || !error.empty(); }
    };
    void Start() {
        StartApp();
        // The index is not there as soon as the application starts. Notes() follows these same
        // pointers without a check, so no test may use it before this wait has succeeded.
        ASSERT_TRUE(StepUntil([] {
            auto* c = Halvane::ApplicationEntry::AppConfig();
            return c && c->AssetPathNoteConfig && c->AssetPathNoteConfig->Config;
        }));
        // Start-up may send requests of its own. A few more frames run before the log is emptied,
        // so that those sent by then are not counted as the test's downloads.
        StepFrames(5);
        cloud_->ClearRequestLog();
    }
    // Returns at once with an outcome that is still being filled. Use it directly to start several
    // loads in one frame, or when no callback is expected; otherwise LoadAndWait is the one to
    // call.
    std::shared_ptr<Outcome> LoadTexture(const std::string& path) {
        auto o = std::make_shared<Outcome>();
        ProjectAssetManager::LoadTexture(
            path, [o](float p) { o->progress.push_back(p); },
            [o](const std::shared_ptr<TextureFile>& f) {
                o->finished = true;
                o->texture = f;
            },
            [o](const std::string& e) { o->error = e.empty() ? "(empty error)" : e; });
        return o;
    }
    // A picture or a bundle; with `wait`, frames run until it ends.
    std::shared_ptr<Outcome> LoadAny(const std::string& path, bool bundle, bool wait = true) {
        if (!bundle) return wait ? LoadAndWait(path) : LoadTexture(path);
        auto o = std::make_shared<Outcome>();
        // A finish callback counts as finished only when it brings a file with an asset. Without
        // one the outcome stays undone, and the wait below reports the path.
        ProjectAssetManager::LoadAssetBundle(
            path, nullptr,
            [o](const std::shared_ptr<KestFramework::Loader::AssetBundleFile>& f) { o->finished = f && f->Asset(); },
            [o](const std::string& e) { o->error = e.empty() ? "(empty error)" : e; });
        if (wait) {
            // The fatal ASSERT macros return without a value, so they cannot be used in a function
            // that returns one. Callers therefore still have to check the outcome after a failed
            // wait.
            EXPECT_TRUE(StepUntil([o] { return o->Done(); })) << path;
        }
        return o;
    }
    std::shared_ptr<Outcome> LoadAndWait(const std::string& path) {
        auto o = LoadTexture(path);
        EXPECT_TRUE(StepUntil([o] { return o->Done(); })) << path;
        return o;
    }
    // Counts file requests since the log was last emptied. An empty fragment is found in every
    // path, so Downloads("") gives the total, while Downloads("plaza_1.png") counts one file.
    // Questions to the content service are not included, because their paths do not begin with
    // "/files/".
    int Downloads(const std::string& fragment) {
        int n = 0;
        for (auto& e : cloud_->RequestLog())
            if (e.path.find("/files/") == 0 && e.path.find(fragment) != std::string::npos) ++n;
        return n;
    }
    // Counts the questions about identifiers, kept apart from downloads so that a test can show
    // that a copy was checked but not fetched.
    int InfoRequests() {
        int n = 0;
        for (auto& e : cloud_->RequestLog())
            if (e.path.rfind("/assetslibrary/", 0) == 0) ++n;
        return n;
    }
    std::string Url(const std::string& file) { return cloud_->BaseUrl() + "/files/" + file; }
    // Copies the pixels into a vector, so that two textures are compared by content and not by
    // identity.
    static std::vector<std::uint8_t> Pixels(const std::shared_ptr<engine::Texture2D>& t) {
        auto p = t->pixels();
        return std::vector<std::uint8_t>(p.begin(), p.end());
    }
    static std::vector<std::uint8_t> Pixels(const std::shared_ptr<TextureFile>& t) { return Pixels(t->Asset()); }
    // Decodes a file straight from disk with the engine. This gives reference pixels that owe
    // nothing to the download, the cache or the loader being tested.
    static std::shared_ptr<engine::Texture2D> Decoded(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto r = engine::DecodeImage(bytes, file.filename().string());
        EXPECT_TRUE(r) << r.error;
        return r.texture;
    }
    // Nothing is checked for null here, so call it only while the application runs and after
    // Start() has returned.
    Halvane::AssetPathNoteConfig* Notes() { return Halvane::ApplicationEntry::AppConfig()->AssetPathNoteConfig; }
};

TEST_F(ProjectAssets, AWebAddressIsDownloadedOnceThenLoadedWithProgressInHalves) {
    Start();
    auto o = LoadAndWait(Url("Pictures/plaza_2.jpg"));
    ASSERT_TRUE(o->finished) << o->error;
    ASSERT_TRUE(o->texture && o->texture->Asset());
    EXPECT_GT(o->texture->Asset()->width(), 0);
    EXPECT_EQ(Downloads("plaza_2.jpg"), 1);
    EXPECT_TRUE(fs::exists(data_.path() / "Contents/plaza_2.jpg"));
    auto record = Notes()->GetDownloadFile(Url("Pictures/plaza_2.jpg"));
    ASSERT_TRUE(record);
    // The recorded path is relative to the data folder, so it has to be joined to that folder
    // before the file can be opened.
    EXPECT_EQ(record->filePath, "Contents/plaza_2.jpg");
    EXPECT_EQ(record->extension, ".jpg");
    ASSERT_FALSE(o->progress.empty());
    // Equal neighbours count as sorted, so a repeated value passes, but a fall such as 0.5 to 0 at
    // the change from download to local load would not.
    EXPECT_TRUE(std::is_sorted(o->progress.begin(), o->progress.end()));
    EXPECT_LE(o->progress.front(), 0.5f) << "the download reports the first half";
    // The local load reports the second half; a small picture is decoded when it is sent, so
    // it may end without a frame in which it runs, and its end is still reported as 1.
    EXPECT_EQ(o->progress.back(), 1.f);
}

TEST_F(ProjectAssets, ALaterRunLoadsFromTheSavedIndexWithoutAnyDownload) {
    Start();
    ASSERT_TRUE(LoadAndWait(Url("Pictures/plaza_2.jpg"))->finished);
    ASSERT_TRUE(LoadAndWait(std::string("id://") + kPictureId)->finished);
    StopApp();  // quitting saves the index

    // The data folder is kept while the log is emptied again, so the counts below belong to the
    // second run alone.
    Start();
    auto web = LoadAndWait(Url("Pictures/plaza_2.jpg"));
    auto id = LoadAndWait(std::string("id://") + kPictureId);
    EXPECT_TRUE(web->finished) << web->error;
    EXPECT_TRUE(id->finished) << id->error;
    EXPECT_EQ(Downloads(""), 0) << "both came from the cache";
    // The single question comes from the identifier; a web address has no version to ask about and
    // goes straight to its cached file.
    EXPECT_EQ(InfoRequests(), 1) << "an identifier still asks whether its copy is current";
}

TEST_F(ProjectAssets, AnIdentifierIsDownloadedAgainOnlyWhenTheServiceReportsANewerVersion) {
    Start();
    const std::string path = std::string("id://") + kPictureId;
    ASSERT_TRUE(LoadAndWait(path)->finished);
    // Releases what is loaded, so that the next request has to choose between the local copy and a
    // download instead of reusing the texture in memory.
    ProjectAssetManager::UnloadAll();
    ASSERT_TRUE(LoadAndWait(path)->finished);
    EXPECT_EQ(Downloads("plaza_1.png"), 1) << "same modification time: the local copy";
    const auto recorded = Notes()->GetDownloadFile(kPictureId)->modifired;
    // One more than the recorded time is the smallest step that counts as newer, so this tests the
    // boundary of the comparison.
    ASSERT_TRUE(cloud_->SetContentModified(kPictureId, recorded + 1));
    ProjectAssetManager::UnloadAll();
    ASSERT_TRUE(LoadAndWait(path)->finished);
    EXPECT_EQ(Downloads("plaza_1.png"), 2);
    // The new time must replace the old one in the index. If the old one stayed, the service would
    // look newer at each later load and the file would be fetched again every time.
    EXPECT_EQ(Notes()->GetDownloadFile(kPictureId)->modifired, recorded + 1);
}

TEST_F(ProjectAssets, ADeletedLocalFileIsDownloadedAgain) {
    Start();
    ASSERT_TRUE(LoadAndWait(Url("Pictures/atrium.jpg"))->finished);
    // Only the file goes; its record stays in the index. The load must therefore look at the disk
    // too, since a record alone does not prove that there is a copy to read.
    fs::remove(data_.path() / "Contents/atrium.jpg");
    ProjectAssetManager::UnloadAll();
    ASSERT_TRUE(LoadAndWait(Url("Pictures/atrium.jpg"))->finished);
    EXPECT_EQ(Downloads("atrium.jpg"), 2);
}

TEST_F(ProjectAssets, FailuresReachTheCallerWithTheirTexts) {
    Start();
    // Opened after Start(), so messages logged during start-up cannot satisfy the checks below.
    engine::ScopedCapture cap;
    auto missing = LoadAndWait(Url("Pictures/none.png"));
    EXPECT_FALSE(missing->finished);
    EXPECT_NE(missing->error.find("404"), std::string::npos) << missing->error;
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "===== DownloadAsset fail: "));
    // A record without a file behind it would claim a cached copy that was never written.
    EXPECT_FALSE(Notes()->GetDownloadFile(Url("Pictures/none.png"))) << "no record for a failed download";

    // This text has the form of a UUID, so it passes the check on identifiers and fails only when
    // the service does not know it. The error repeats the path as the caller gave it, prefix
    // included.
    auto unknownId = LoadAndWait("id://00000000-0000-4000-8000-00000000dead");
    EXPECT_EQ(unknownId->error, "Request fail: id://00000000-0000-4000-8000-00000000dead");
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "Request fail: id://00000000-0000-4000-8000-00000000dead"));

    // A body that is not an image: downloaded, then the local load fails.
    auto notImage = LoadAndWait(cloud_->BaseUrl() + "/files/Site/index.html");
    EXPECT_FALSE(notImage->finished);
    // Shows that the error callback was called. The text itself is not fixed here, because it
    // comes from the failing local load.
    EXPECT_FALSE(notImage->error.empty());
}

TEST_F(ProjectAssets, AResourcesPathCallsNothing) {
    Start();
    // Neither callback is expected, so LoadAndWait would fail here. Running a fixed number of
    // frames gives a callback the chance to show up if one were made.
    auto o = LoadTexture("resources://Pictures/default");
    StepFrames(20);
    EXPECT_FALSE(o->Done());
    EXPECT_TRUE(o->progress.empty());
}

TEST_F(ProjectAssets, TwoAddressesWithTheSameLastSegmentKeepTheirOwnFiles) {
    Start();
    // The two addresses differ only in their folder, so a cache name taken from the last segment
    // alone would let the second picture overwrite the first.
    const std::string a = cloud_->AddFile("/a/same.png", fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Pictures/plaza_1.png");
    const std::string b = cloud_->AddFile("/b/same.png", fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Pictures/archive.png");
    auto first = LoadAndWait(a);
    auto second = LoadAndWait(b);
    ASSERT_TRUE(first->finished && second->finished);
    const auto ra = Notes()->GetDownloadFile(a), rb = Notes()->GetDownloadFile(b);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->filePath, "Contents/same.png") << "the first keeps the plain name";
    // Only the difference is required. How the second name is made distinct is left open, so the
    // scheme can change without breaking this test.
    EXPECT_NE(rb->filePath, ra->filePath);
    auto pixels = [](const std::shared_ptr<TextureFile>& t) {
        auto p = t->Asset()->pixels();
        return std::vector<std::uint8_t>(p.begin(), p.end());
    };
    EXPECT_NE(pixels(first->texture), pixels(second->texture)) << "each address shows its own picture";
    // And both stay apart in a later run.
    ProjectAssetManager::UnloadAll();
    // Emptied so that the two downloads above are not counted; the load below must find the second
    // address's own file through its record.
    cloud_->ClearRequestLog();
    ASSERT_TRUE(LoadAndWait(b)->finished);
    EXPECT_EQ(Downloads(""), 0);
}

// First requests in one frame: no record exists yet for any of them, so only the names of
// the downloads already started tell them apart.
TEST_F(ProjectAssets, FirstRequestsInOneFrameWithTheSameLastSegmentGetTheirOwnFiles) {
    Start();
    const fs::path pictures = fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Pictures";
    // The pair needs one alternative name. The group of three needs names that also differ from
    // each other, which a single fixed fallback name would not give.
    const std::vector<std::vector<std::string>> cases = {
        {"plaza_1.png", "archive.png"},
        {"plaza_1.png", "archive.png", "plaza_2.jpg"},
    };
    int round = 0;
    for (const auto& files : cases) {
        SCOPED_TRACE(files.size());
        ++round;
        // Round and position go into the folder, giving "/r1/0/same.pic" and "/r1/1/same.pic",
        // then "/r2/0/same.pic" and so on. Each address is new, so each needs a download, while
        // the last segment stays the same throughout. In the second round the names recorded by
        // the first are already taken as well.
        std::vector<std::string> urls;
        for (size_t i = 0; i < files.size(); ++i)
            urls.push_back(cloud_->AddFile("/r" + std::to_string(round) + "/" + std::to_string(i) + "/same.pic",
                                           pictures / files[i]));
        std::vector<std::shared_ptr<Outcome>> outcomes;
        // No frame may be stepped inside this loop. A frame could finish a download and write its
        // record, and the case of several unrecorded requests would be lost.
        for (const auto& u : urls) outcomes.push_back(LoadTexture(u));  // all in this frame
        ASSERT_TRUE(StepUntil([&] {
            return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o->Done(); });
        }));
        // A set drops duplicates, so its size equals the number of addresses only if no two
        // records share a file.
        std::set<std::string> paths;
        for (size_t i = 0; i < urls.size(); ++i) {
            ASSERT_TRUE(outcomes[i]->finished) << outcomes[i]->error;
            auto record = Notes()->GetDownloadFile(urls[i]);
            ASSERT_TRUE(record);
            paths.insert(record->filePath);
            // Each shows the picture of its own address.
            EXPECT_EQ(Pixels(outcomes[i]->texture), Pixels(Decoded(pictures / files[i]))) << files[i];
        }
        EXPECT_EQ(paths.size(), urls.size()) << "one cache file per address";
        ProjectAssetManager::UnloadAll();
    }
}

// A cached copy that does not decode (here an HTML page in place of the file) heals: the
// failed load drops its record and file, and the next request downloads it again.
TEST_F(ProjectAssets, ACachedFileThatDoesNotLoadIsDroppedAndDownloadedAgain) {
    const fs::path html = fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Site/index.html";
    struct Case {
        const char* name;
        std::string path;  // filled below: the web case needs the cloud's address
        std::string key;
        bool bundle;
    };
    // This short run exists to build the addresses, since the cases need the cloud's base address.
    // Each case then has runs of its own.
    Start();
    std::vector<Case> cases = {
        {"web picture", Url("Pictures/plaza_2.jpg"), Url("Pictures/plaza_2.jpg"), false},
        {"identifier picture", std::string("id://") + kPictureId, kPictureId, false},
        {"identifier bundle", std::string("id://") + kBundleId, kBundleId, true},
    };
    StopApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        ASSERT_TRUE(LoadAny(c.path, c.bundle)->finished);
        const auto record = Notes()->GetDownloadFile(c.key);
        ASSERT_TRUE(record);
        // Worked out before StopApp(), while the record has just been read from the running
        // application. The path is needed later to damage the file and to check that it is gone.
        const fs::path local = data_.path() / record->filePath;
        StopApp();
        // The overwrite happens while the application is stopped, so the next run has a saved
        // record that points to a file which exists but cannot be decoded. A check for existence
        // alone would accept it.
        fs::copy_file(html, local, fs::copy_options::overwrite_existing);  // damaged between runs

        Start();
        engine::ScopedCapture cap;
        auto broken = LoadAny(c.path, c.bundle);
        EXPECT_FALSE(broken->finished);
        EXPECT_FALSE(broken->error.empty());
        EXPECT_FALSE(Notes()->GetDownloadFile(c.key)) << "the record is dropped";
        EXPECT_FALSE(fs::exists(local)) << "the file is dropped";
        EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "the cached file " + local.string()));
        // The failing request does not fetch a new copy by itself; it only clears the way for the
        // next one. For an identifier the service is still asked, but that question is not counted
        // as a download.
        EXPECT_EQ(Downloads(""), 0);

        auto healed = LoadAny(c.path, c.bundle);
        EXPECT_TRUE(healed->finished) << healed->error;
        EXPECT_EQ(Downloads(""), 1) << "downloaded again";
        // Each case ends its run, because the next one begins with Start() and the healing limit
        // is counted per run.
        StopApp();
    }
}

TEST_F(ProjectAssets, ContentServedBrokenIsDownloadedAgainOnlyOncePerRun) {
    Start();
    const std::string url =
        cloud_->AddFile("/files/broken/picture.jpg", fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Site/index.html");
    // Each load ends before the next begins, so the order is fixed: passes 0 and 2 download, while
    // passes 1, 3 and 4 read the cached copy. Pass 1 uses up the one drop allowed, which is why
    // passes 3 and 4 leave the copy in place.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(LoadAndWait(url)->finished);
    // The first download fails to load, the cached copy fails and is dropped once, the second
    // download fails too; from then on the cached copy fails without asking again.
    EXPECT_EQ(Downloads("picture.jpg"), 2);
    // The record survives the later failures on purpose: with it in place, further requests end at
    // the cached copy and the server is left alone.
    EXPECT_TRUE(Notes()->GetDownloadFile(url));
}

// Identifiers go into the signed request's path: anything but a UUID text is refused at
// once, and the caller hears of it.
TEST_F(ProjectAssets, AContentIdentifierThatIsNotAUuidIsRefusedWithoutARequest) {
    Start();
    const std::string good = kPictureId;
    // A UUID text has 36 characters. Keeping 35 makes it too short, and adding "g" restores the
    // length with a character that is not a hex digit. Leaving out index 8 removes the first
    // hyphen, and putting "/" there keeps the length but breaks the form. A valid UUID with text
    // before or after it is refused too, so the whole text must match.
    const std::string cases[] = {
        "id://../../files/Pictures/plaza_1.png",
        "id://" + good.substr(0, 35),
        "id://" + good + "/../x",
        "id://{" + good + "}",
        "id://" + good.substr(0, 8) + good.substr(9),  // a hyphen missing
        "id://" + good.substr(0, 35) + "g",
        "id://" + good.substr(0, 8) + "/" + good.substr(9),
        "id://",
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        engine::ScopedCapture cap;
        for (bool bundle : {false, true}) {
            // No frame runs between the call and the checks, so the refusal has to reach the error
            // callback before the load call returns.
            auto o = LoadAny(path, bundle, /*wait=*/false);
            EXPECT_FALSE(o->finished);
            EXPECT_NE(o->error.find("is not a UUID"), std::string::npos) << o->error;
            EXPECT_NE(o->error.find(path), std::string::npos) << o->error;
        }
        // The capture is new for each path, so two means one message from the picture load and one
        // from the bundle load.
        EXPECT_EQ(cap->Count(engine::LogLevel::Error, "is not a UUID"), 2u);
    }
    // A request that was queued by mistake would need frames to be sent, so some are run before
    // the log is read.
    StepFrames(5);
    EXPECT_TRUE(cloud_->RequestLog().empty());
    // Upper case digits are still a UUID text.
    auto upper = LoadAndWait("id://" + [&] {
        std::string u = good;
        // The cast matters: passing a negative char to std::toupper is undefined behaviour.
        for (auto& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return u;
    }());
    // Whether the service knows the upper-case form is left open; only the refusal for its form
    // must not appear.
    EXPECT_EQ(upper->error.find("is not a UUID"), std::string::npos) << upper->error;
}

// Content paths come from configuration, which may come from the cloud: a folder prefix keeps
// them inside that folder, a bare local path names nothing, and only a regular file is read
// (a FIFO would hold the loader, and the exit, for ever). Each refusal names the path and the
// rule; nothing is read.
TEST_F(ProjectAssets, ContentPathsStayInsideTheirFoldersAndNameRegularFiles) {
    Start();
    const fs::path data = engine::Application::persistentDataPath();
    const fs::path picture = fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Pictures/plaza_1.png";
    fs::create_directories(data / "Pictures");
    fs::copy_file(picture, data / "Pictures/ok.png", fs::copy_options::overwrite_existing);
    // The requested path itself has no ".." step and is relative, so checking its text finds
    // nothing. The link has to be resolved to see that its target lies elsewhere.
    fs::create_symlink("/etc/hostname", data / "Pictures/away.png");
    // Opening a FIFO for reading normally blocks until something opens it for writing, so the kind
    // of file has to be known before it is opened.
    ASSERT_EQ(::mkfifo((data / "pipe.glb").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string errorHas;  // "" : loads
    } cases[] = {
        {"data://Pictures/ok.png", ""},
        {"stream://../../../etc/hostname", "has a \"..\" step; it must stay inside the streaming-assets folder"},
        {"data://../outside.png", "has a \"..\" step; it must stay inside the persistent-data folder"},
        {"data://Pictures/../../x.png", "has a \"..\" step"},
        {"data://Pictures/./ok.png", "has a \".\" step"},
        {"data:///etc/hostname", "is an absolute path; only a path relative to the persistent-data folder"},
        {"data://Pictures/away.png", "leads out of the persistent-data folder through a link"},
        {"data://", "names no file inside the persistent-data folder"},
        {"/etc/hostname", "names a local file outside the application's folders"},
        {"file:///etc/hostname", "names a local file outside the application's folders"},
        {"FILE:///etc/hostname", "names a local file outside the application's folders"},
        {"data://pipe.glb", "is not a regular file (a folder, FIFO, socket or device is never read)"},
        {"data://Pictures", "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (bool bundle : {false, true}) {
            // The one path that loads is a picture, so it has no meaning as a bundle. The refusals
            // run for both kinds, since both must apply the same rules.
            if (c.errorHas.empty() && bundle) continue;
            auto o = LoadAny(c.path, bundle);
            if (c.errorHas.empty()) {
                EXPECT_TRUE(o->finished) << o->error;
                continue;
            }
            EXPECT_FALSE(o->finished);
            EXPECT_NE(o->error.find(c.errorHas), std::string::npos) << o->error;
            // The other refusals must quote the path exactly as it was requested, prefix included.
            // Those about the kind of file are held only to the rule's text.
            if (c.errorHas.find("regular file") == std::string::npos) {
                EXPECT_NE(o->error.find("\"" + c.path + "\""), std::string::npos) << o->error;
            }
        }
    }
}

// Cache names come from outside and may hold anything a file name can: the local copy must
// be loaded from the very file it was saved as, in this run and in the next.
TEST_F(ProjectAssets, CacheNamesWithSpacesHashesQueriesPercentsAndChineseLoadFromTheirOwnFile) {
    const fs::path picture = fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Pictures/plaza_1.png";
    // Says how one served file should be cached. Under an address a space becomes "%20", so "my
    // pic.png" is saved as "my%20pic.png"; under an identifier the same name is kept unchanged.
    // The local load must take either as a literal file name: decoding "%20", or cutting
    // "q?x=1.png" at the question mark, would look for a file that is not there.
    struct Case {
        std::string name;  // the file's name as the server knows it
        bool byId;         // a content identifier's key, else the last segment of an address
        std::string cached;  // the cache file expected
    };
    // An address keeps its segment as written (percent-encoded); a key is a plain name.
    const Case cases[] = {
        {"my pic.png", false, "my%20pic.png"},
        {"100%.png", false, "100%25.png"},
        {"\xe5\x9b\xbe\xe7\x89\x87 1.png", false, "%E5%9B%BE%E7%89%87%201.png"},
        {"my pic.png", true, "my pic.png"},
        {"a#b.png", true, "a#b.png"},
        {"q?x=1.png", true, "q?x=1.png"},
        {"100%25.png", true, "100%25.png"},
        {"\xe5\x9b\xbe\xe7\x89\x87.png", true, "\xe5\x9b\xbe\xe7\x89\x87.png"},
    };
    // Paired with the cases by position, so this list needs at least as many entries as there are
    // cases. Positions that are loaded by address leave theirs unused.
    const std::string ids[] = {"5b0c8c62-4e3a-4d0e-9a51-0c7a3f6e1a01", "5b0c8c62-4e3a-4d0e-9a51-0c7a3f6e1a02",
                               "5b0c8c62-4e3a-4d0e-9a51-0c7a3f6e1a03", "5b0c8c62-4e3a-4d0e-9a51-0c7a3f6e1a04",
                               "5b0c8c62-4e3a-4d0e-9a51-0c7a3f6e1a05", "5b0c8c62-4e3a-4d0e-9a51-0c7a3f6e1a06",
                               "5b0c8c62-4e3a-4d0e-9a51-0c7a3f6e1a07", "5b0c8c62-4e3a-4d0e-9a51-0c7a3f6e1a08"};
    std::vector<std::string> paths;
    Start();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // A numbered folder for each case is needed because "my pic.png" is served twice, and
        // copy_file without an overwrite option fails when the target exists.
        fs::create_directories(data_.path() / "served" / std::to_string(i));
        const fs::path disk = data_.path() / "served" / std::to_string(i) / c.name;
        fs::copy_file(picture, disk);
        paths.push_back(c.byId ? "id://" + ids[i] : cloud_->AddFile("/files/n" + std::to_string(i) + "/" + c.name, disk));
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "downloaded" : "from the cache");
        if (run == 1) {
            StopApp();
            Start();
        }
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            // Registered again before each load with the same arguments, so the second run finds
            // the content unchanged and has no reason to fetch it.
            if (c.byId) cloud_->AddContent(ids[i], data_.path() / "served" / std::to_string(i) / c.name, 7);
            auto o = LoadAndWait(paths[i]);
            ASSERT_TRUE(o->finished) << o->error;
            // Each served file is a copy of one picture, so a single reference fits all cases.
            EXPECT_EQ(Pixels(o->texture), Pixels(Decoded(picture)));
            EXPECT_TRUE(fs::exists(data_.path() / "Contents" / c.cached));
        }
        // Start() empties the log for each run, so the first must show one download per case,
        // eight in total, and the second none.
        EXPECT_EQ(Downloads(""), run == 0 ? int(std::size(cases)) : 0) << "the cache serves the second run";
    }
}

TEST_F(ProjectAssets, ABundleByIdentifierLoads) {
    Start();
    // Becomes true only for a file that has an asset, so a finish callback without one does not
    // pass as success.
    bool done = false;
    std::string error;
    ProjectAssetManager::LoadAssetBundle(
        std::string("id://") + kBundleId, nullptr,
        [&](const std::shared_ptr<KestFramework::Loader::AssetBundleFile>& f) { done = f && f->Asset(); },
        [&](const std::string& e) { error = e; });
    ASSERT_TRUE(StepUntil([&] { return done || !error.empty(); }));
    EXPECT_TRUE(done) << error;
}

TEST_F(ProjectAssets, TwoBundleLoadsStartedInOneFrameBothEndWithTheirOwnAssets) {
    Start();
    using KestFramework::Loader::AssetBundleFile;
    // The assets each bundle holds. They differ between the two bundles, so a load that ended with
    // the other one's file is noticed.
    const std::vector<std::string> markers{"Arrow", "Cube"}, props{"Sign", "Pillar"};
    struct Case {
        const char* name;
        std::string first, second;
        std::vector<std::string> firstAssets, secondAssets;
    };
    // In this order: the first pair downloads, later pairs find earlier downloads cached.
    const Case cases[] = {
        {"one address twice, not yet downloaded", Url("Bundles/markers.glb"), Url("Bundles/markers.glb"), markers,
         markers},
        {"a cached address and one to download", Url("Bundles/markers.glb"), Url("Bundles/props.glb"), markers, props},
        {"an identifier and a cached address", std::string("id://") + kBundleId, Url("Bundles/props.glb"), markers,
         props},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded bundles are released, so that both requests go through the loader queue.
        ProjectAssetManager::UnloadAll();
        // Finishes are counted instead of flagged, because a second call for the same load would
        // be hidden by a bool.
        struct Got {
            int finishes = 0;
            std::string error;
            std::shared_ptr<AssetBundleFile> file;
        };
        auto got = std::make_shared<std::array<Got, 2>>();
        // Both loads are started with no frame between them, so the second is requested before the
        // first can have ended.
        for (int k = 0; k < 2; ++k)
            ProjectAssetManager::LoadAssetBundle(
                k == 0 ? c.first : c.second, nullptr,
                [got, k](const std::shared_ptr<AssetBundleFile>& f) {
                    ++(*got)[k].finishes;
                    (*got)[k].file = f;
                },
                [got, k](const std::string& e) { (*got)[k].error = e.empty() ? "(empty error)" : e; });
        // Each load may end by finish or by error. Waiting for either lets a failure be reported
        // by its text below instead of as a wait that ran out.
        ASSERT_TRUE(StepUntil([got] {
            return ((*got)[0].finishes || !(*got)[0].error.empty()) && ((*got)[1].finishes || !(*got)[1].error.empty());
        }));
        // A few more frames give a repeated finish callback time to arrive before the counts are
        // compared with one.
        StepFrames(3);
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "first" : "second");
            const Got& g = (*got)[k];
            ASSERT_EQ(g.error, "");
            EXPECT_EQ(g.finishes, 1);
            ASSERT_TRUE(g.file && g.file->Asset());
            auto names = g.file->Asset()->GetAllAssetNames();
            auto expected = k == 0 ? c.firstAssets : c.secondAssets;
            // The order of the names is not part of the check, so both lists are sorted: the
            // expected "Sign", "Pillar" becomes "Pillar", "Sign".
            std::sort(names.begin(), names.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(names, expected);
        }
        // Works in both directions: equal paths must give the same file object, and different
        // paths must not share one.
        EXPECT_EQ((*got)[0].file == (*got)[1].file, c.first == c.second) << "one file for one path";
    }
}

TEST_F(ProjectAssets, CancellingDropsLoadsThatWaitForTheContentService) {
    Start();
    // The delay keeps the service's answer outstanding, so the cancel below meets a load that has
    // not yet reached its download.
    cloud_->SetFault(std::string("/assetslibrary/") + kPictureId, refcloud::Fault{.delayMs = 200});
    auto o = LoadTexture(std::string("id://") + kPictureId);
    ProjectAssetManager::CancleAllLoad();
    StepFrames(60);
    // The condition never holds, so no step ends early and the delayed answer has time to arrive.
    // Frames alone could pass faster than the delay, and a load that survived the cancel would go
    // unnoticed.
    for (int i = 0; i < 30; ++i) clock_->StepUntilPaced([] { return false; }, 0.02);
    EXPECT_FALSE(o->Done());
    // The answer must not start the download either, even if no callback would hear of it.
    EXPECT_EQ(Downloads(""), 0);
}

TEST(CacheFileNames, OutsideNamesAreMadeSafeAndSafeNamesStayAsTheyAre) {
    struct Case {
        std::string lastSegmentOf;
        std::string expected;
    };
    // Both slashes and backslashes separate segments, so "a\..\..\evil.dll" leaves "evil.dll", and
    // a query or fragment is cut off. Names that cannot be a file, such as "..", "." and the empty
    // text, become "content". The newline and the tab each turn into one underscore, while a
    // leading dot is kept.
    const Case cases[] = {
        {"https://h/p/picture.png", "picture.png"},
        {"https://h/p/picture.png?sig=abc#x", "picture.png"},
        {"Bundles/markers.glb", "markers.glb"},
        {"../../x", "x"},
        {"/etc/passwd", "passwd"},
        {"a\\..\\..\\evil.dll", "evil.dll"},
        {"..", "content"},
        {".", "content"},
        {"", "content"},
        {"bad\nname\t.png", "bad_name_.png"},
        {".hidden", ".hidden"},
    };
    for (const Case& c : cases) {
        // The two steps are checked together: first the segment is taken from the address, then it
        // is made usable as a file name.
        const std::string name = ProjectAssetManager::CacheFileName("k", ProjectAssetManager::LastSegment(c.lastSegmentOf));
        EXPECT_EQ(name, c.expected) << c.lastSegmentOf;
    }
    // 304 characters go in and at most 120 may come out, with ".png" still at the end, so the cut
    // must be taken from the stem and not from the tail.
    const std::string longName = ProjectAssetManager::CacheFileName("k", std::string(300, 'a') + ".png");
    EXPECT_LE(longName.size(), 120u);
    EXPECT_TRUE(longName.ends_with(".png"));
}

}  // namespace
