// The assets loader manager: texts and images, reuse of loaded paths, joining queued and
// running loads, failures and their log lines.
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/web/web_system.h"
#include "framework/loader/app_path.h"
#include "framework/loader/assets_loader_manager.h"
#include "loader_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

using KestFramework::Loader::AppPath;
using KestFramework::Loader::AssetLoader;
using KestFramework::Loader::AssetsLoaderManager;
using KestFramework::Loader::AssetType;
using KestFramework::Loader::Loader;
using KestFramework::Loader::LoadingState;
using KestFramework::Loader::TextFile;
using KestFramework::Loader::TextureFile;

// These are real PNG and JPEG files, because the image tests run the actual decoder and check its
// sizes.
std::filesystem::path SamplePicture(const char* name) {
    return std::filesystem::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Pictures" / name;
}

// One manager per test, so the loaded table and the queue start empty each time. Tests drive it by
// calling a load, stepping frames until it is idle, and then checking what the callbacks recorded.
class Assets : public loadertest::LoaderTest {
protected:
    Assets() { manager_ = engine::GameObject::Create("assets")->AddComponent<AssetsLoaderManager>(); }

    // Waits for the whole queue, not for one load: when it returns true, the running load and
    // those waiting behind it have ended.
    bool Idle() { return StepUntil([&] { return !manager_->IsLoading(); }); }
    // GET requests the cloud answered for `urlPath`.
    size_t Requests(const std::string& urlPath) const {
        const auto log = cloud().RequestLog();
        // Matches on the path alone, so a test that counts transfers should give each file a name
        // of its own.
        return std::count_if(log.begin(), log.end(), [&](const auto& e) { return e.path == urlPath; });
    }
    // Makes the manager busy with a slow transfer, so that the next requests wait in the queue.
    void Occupy() {
        const std::string url = CloudFile("busy.txt", "busy");
        // The delay has to be in place before LoadText, which may start the transfer within the
        // call. For these 300 ms later requests stay queued and can be joined or cancelled.
        cloud().SetFault("/loader/busy.txt", refcloud::Fault{.delayMs = 300});
        manager_->LoadText(url, nullptr, nullptr, nullptr);
    }

    AssetsLoaderManager* manager_ = nullptr;
};

TEST_F(Assets, LoadTextReadsAFileUrlIntoANamedTextFile) {
    const std::string url = LocalFile("Greeting.json", "{\"hello\": \"w\xC3\xB6rld\"}");
    std::shared_ptr<TextFile> got;
    std::vector<float> progress;
    // Records how many progress calls had come by the time of the finish, so that a late progress
    // call after it can be detected.
    size_t progressAtFinish = 0;
    auto loader = manager_->LoadText(url, [&](float p) { progress.push_back(p); },
                                     [&](const std::shared_ptr<TextFile>& f) {
                                         got = f;
                                         progressAtFinish = progress.size();
                                     },
                                     nullptr);
    ASSERT_TRUE(loader);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(got && got->Asset());
    EXPECT_EQ(got->Asset()->text(), "{\"hello\": \"w\xC3\xB6rld\"}");
    // The name is the file name without folder and extension, and both the record and the text
    // asset carry it; Path() keeps the full URL.
    EXPECT_EQ(got->Name(), "Greeting");
    EXPECT_EQ(got->Asset()->name(), "Greeting");
    EXPECT_EQ(got->Path(), url);
    EXPECT_EQ(got->Type(), AssetType::Text);
    EXPECT_EQ(loader->State(), LoadingState::Done);
    EXPECT_TRUE(manager_->ContainsLoaded(url));
    // A small local file is read at once, so there may be no frame in which it is Loading;
    // its progress still ends at 1, once, before the finish.
    for (float p : progress) EXPECT_TRUE(p >= 0 && p <= 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.f);
    // Exactly one call may report 1: with values 0.5, 1, 1 the last value would still be right but
    // this count would fail.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.f), 1);
    // Equal counts mean that no progress call followed the finish callback.
    EXPECT_EQ(progressAtFinish, progress.size());
    EXPECT_FALSE(log_->Contains(engine::LogLevel::Info, "AssetsLoaderManager.LoadText"))
        << "LoadText writes no log lines of its own";
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info,
                               "===== LoaderManager.LoadAsset KestFramework.Loader.TextLoader , path:" + url));
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "=====KestFramework.Loader.TextLoader request url: " + url));
    // The end state is logged for the manager as a whole, whereas the lines above name the
    // loader's type and its path.
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info,
                               "=====KestFramework.Loader.AssetsLoaderManager LoaderManager.Load end state = Done"));
}

TEST_F(Assets, ALoadIsDoneInTheFrameThatSeesItsRequestDone) {
    // Built by hand and passed to LoadAsset, whose callbacks hand over the base Loader; the
    // captured typed pointer is what gives access to LoadRequest().
    auto loader = std::make_shared<KestFramework::Loader::TextLoader>(LocalFile("t.txt", "t"));
    bool updateSawDoneRequest = false;
    bool finishSawDoneRequest = false;
    long long finishFrame = -1, lastUpdateFrame = -1;
    manager_->LoadAsset(
        loader,
        [&](const std::shared_ptr<Loader>&) {
            // The |= keeps a single bad update visible, where a plain assignment would let the
            // next update overwrite it.
            updateSawDoneRequest |= loader->LoadRequest()->isDone();
            lastUpdateFrame = engine::Time::frameCount();
        },
        [&](const std::shared_ptr<Loader>&) {
            finishSawDoneRequest = loader->LoadRequest()->isDone();
            finishFrame = engine::Time::frameCount();
        },
        nullptr);
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(updateSawDoneRequest) << "no frame sees a done request and still reports Loading";
    EXPECT_TRUE(finishSawDoneRequest);
    // If the last update came in frame 7, the finish has to come in frame 8. Without any update
    // lastUpdateFrame stays -1, and the check then asks for a finish in frame 0.
    EXPECT_EQ(finishFrame, lastUpdateFrame + 1);
    EXPECT_EQ(loader->FileAsset()->Asset()->text(), "t");
}

// Whichever way a text arrives (a small cached file read at once, a large one through the
// transport, a download), it reads as UTF-8 with ill-formed bytes replaced, and it keeps the
// spare room that lets a JSON reader parse it where it lies.
TEST_F(Assets, TextsReadAsUtf8WithIllFormedBytesReplacedWhateverWayTheyArrive) {
    // This is 307200 bytes. The bad byte is appended at the very end, so the replacement has to
    // work there too and not just in short texts.
    const std::string big(300 * 1024, 'b');  // past the size read at once
    struct Case {
        std::string name, bytes, text;
    };
    // The valid two-byte and three-byte characters of the first row must pass untouched, while
    // each broken sequence of "bad.txt" becomes one U+FFFD. An empty body is a success with an
    // empty text, not a failure.
    const std::vector<Case> cases = {
        {"plain.json", "{\"k\":\"\xC3\xA9\xE4\xB8\xAD\"}", "{\"k\":\"\xC3\xA9\xE4\xB8\xAD\"}"},
        {"bad.txt", "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"empty.txt", "", ""},
        {"big.txt", big + "\xFE", big + "\xEF\xBF\xBD"},
    };
    // The same names are used in both rounds, but the local and the cloud URL differ, so the
    // second round is not answered from the table.
    for (const bool cloud : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((cloud ? "download " : "local ") + c.name);
            const std::string url = cloud ? CloudFile(c.name, c.bytes) : LocalFile(c.name, c.bytes);
            std::shared_ptr<TextFile> file;
            manager_->LoadText(url, nullptr, [&](const std::shared_ptr<TextFile>& f) { file = f; }, nullptr);
            ASSERT_TRUE(Idle());
            ASSERT_TRUE(file && file->Asset());
            const std::string& text = file->Asset()->text();
            // Compared inside EXPECT_TRUE so that a mismatch prints the size and not 300 KB of
            // text.
            EXPECT_TRUE(text == c.text) << text.size() << " bytes";
            // At least 64 bytes beyond the text have to be allocated already; a copy or a shrink
            // on the way would lose them. The empty text is exempt.
            if (!text.empty()) EXPECT_GE(text.capacity(), text.size() + 64);
        }
    }
}

// One load at a time, but a cached text does not cost a frame: the queue sees it done in
// the step that started it and starts the next one there.
TEST_F(Assets, CachedTextsQueuedTogetherAllEndInTheFrameThatQueuedThem) {
    // With a small budget the reads could run out of time partway through the 100 files and spill
    // into later frames, which would make the frame check depend on the machine.
    engine::WebSystem::Get().SetLocalReadBudget(std::chrono::seconds(60));  // no wall-time bound here
    std::vector<std::string> urls;
    for (int i = 0; i < 100; ++i) urls.push_back(LocalFile("c" + std::to_string(i) + ".json", std::to_string(i)));
    std::vector<std::string> texts;
    // The clock is stepped once before the frame number is taken and not again afterwards, so
    // every finish callback has to run inside the LoadText calls themselves.
    clock_.Step();
    const long long frame = engine::Time::frameCount();
    for (const auto& url : urls)
        manager_->LoadText(url, nullptr, [&](const std::shared_ptr<TextFile>& f) { texts.push_back(f->Asset()->text()); },
                           nullptr);
    // Lowered again before the checks, because a failed ASSERT returns at once and would leave the
    // 60 seconds in force.
    engine::WebSystem::Get().SetLocalReadBudget(std::chrono::milliseconds(2));
    EXPECT_FALSE(manager_->IsLoading());
    EXPECT_EQ(engine::Time::frameCount(), frame);
    ASSERT_EQ(texts.size(), urls.size());
    // File i holds the number i as its text, so both a lost and a swapped result show up here.
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], std::to_string(i)) << "in the order queued";
}

// A warm start's cached picture costs no frame: it ends, decoded, within the LoadImage call
// that asked for it, and the next queued picture starts there too.
TEST_F(Assets, CachedPicturesAreDoneInTheFrameThatAskedForThem) {
    engine::WebSystem::Get().SetLocalReadBudget(std::chrono::seconds(60));  // no wall-time bound here
    // One PNG and one JPEG, so both decoders have to finish within the call.
    const std::string png = LocalFile("plaza_1.png", loadertest::ReadFile(SamplePicture("plaza_1.png")));
    const std::string jpeg = LocalFile("atrium.jpg", loadertest::ReadFile(SamplePicture("atrium.jpg")));
    // From here on no frame is stepped until the checks, so reading, decoding and the finish
    // callback all have to happen inside LoadImage.
    clock_.Step();
    const long long frame = engine::Time::frameCount();
    std::vector<std::shared_ptr<TextureFile>> got;
    for (const auto& url : {png, jpeg})
        manager_->LoadImage(url, nullptr, [&](const std::shared_ptr<TextureFile>& f) { got.push_back(f); }, nullptr);
    engine::WebSystem::Get().SetLocalReadBudget(std::chrono::milliseconds(2));
    EXPECT_FALSE(manager_->IsLoading());
    EXPECT_EQ(engine::Time::frameCount(), frame);
    ASSERT_EQ(got.size(), 2u);
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i] && got[i]->Asset());
        EXPECT_EQ(got[i]->Path(), i == 0 ? png : jpeg) << "in the order asked";
        // Non-null alone would not prove decoding; the size is known only once the picture's data
        // has been read.
        EXPECT_EQ(got[i]->Asset()->width(), 96);
        EXPECT_EQ(got[i]->Asset()->height(), 64);
    }
    EXPECT_TRUE(manager_->ContainsLoaded(png));
    EXPECT_TRUE(manager_->ContainsLoaded(jpeg));
}

// The frame budget bounds the main thread's decoding: with a budget that one picture spends,
// a frame decodes at most one picture at once and sees at most one more arrive from the I/O
// thread, so 100 cached pictures spread over at least 50 frames, still all in order.
TEST_F(Assets, ManyCachedPicturesSpreadOverFramesWithinTheBudget) {
    const std::string bytes = loadertest::ReadFile(SamplePicture("plaza_1.png"));
    std::vector<std::string> urls;
    // The bytes are the same but the names differ, since a repeated path would be joined or
    // answered from the table and skip the decoding.
    for (int i = 0; i < 100; ++i) urls.push_back(LocalFile("p" + std::to_string(i) + ".png", bytes));
    // One microsecond is less than a picture's decoding takes, so the first one in a frame uses
    // the budget up.
    engine::WebSystem::Get().SetLocalReadBudget(std::chrono::microseconds(1));
    std::vector<std::string> order;
    // Counts the finish callbacks per frame number; its size is the number of frames in which at
    // least one picture ended.
    std::map<long long, int> endedInFrame;
    for (const auto& url : urls)
        manager_->LoadImage(url, nullptr,
                            [&](const std::shared_ptr<TextureFile>& f) {
                                // A failure here leaves just the callback, not the test; the
                                // missing entry then makes the comparison of order and urls fail
                                // as well.
                                ASSERT_TRUE(f && f->Asset());
                                order.push_back(f->Path());
                                ++endedInFrame[engine::Time::frameCount()];
                            },
                            nullptr);
    // The result is kept and asserted one step later, so that the budget is put back even when the
    // wait fails.
    const bool idle = Idle();
    engine::WebSystem::Get().SetLocalReadBudget(std::chrono::milliseconds(2));
    ASSERT_TRUE(idle);
    EXPECT_EQ(order, urls);
    // With at most two pictures per frame, 100 pictures need at least 100 / 2 = 50 frames.
    EXPECT_GE(endedInFrame.size(), 50u);
    for (const auto& [frame, count] : endedInFrame) EXPECT_LE(count, 2) << "frame " << frame;
}

TEST_F(Assets, LoadTextReadsTheStreamingAssetsByTheirPlainFolderPath) {
    // The configuration items load "<streaming-assets folder>/Configs/<file>", a plain
    // path; a space in a folder name must not stop it.
    const std::filesystem::path streaming = data_.path() / "Streaming Assets #1";
    loadertest::WriteFile(streaming / "Configs/RegionDatas.json", "{\"regionsConfig\":[]}");
    // The folder has to be set before EnPath is called, which builds the path from it.
    engine::Application::SetStreamingAssetsPath(streaming.string());
    // Left without a value because EnPath writes it; it is read after that call.
    AppPath::PathType type;
    const std::string path = AppPath::EnPath("stream://Configs/RegionDatas.json", type);
    ASSERT_EQ(type, AppPath::PathType::StreamingAsset);
    std::shared_ptr<TextFile> got;
    std::string error;
    manager_->LoadText(path, nullptr, [&](const std::shared_ptr<TextFile>& f) { got = f; },
                       [&](const std::string& e) { error = e; });
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(got && got->Asset()) << error;
    EXPECT_EQ(got->Asset()->text(), "{\"regionsConfig\":[]}");
    EXPECT_EQ(got->Path(), path) << "the table key is the path as given";
    EXPECT_TRUE(manager_->ContainsLoaded(path));
}

TEST_F(Assets, ALoadedPathIsAnsweredFromTheTableUntilUnloadAll) {
    const std::string url = LocalFile("note.json", "first");
    std::shared_ptr<TextFile> first;
    manager_->LoadText(url, nullptr, [&](const std::shared_ptr<TextFile>& f) { first = f; }, nullptr);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(first);
    // Overwrites the very file behind the URL, so that an answer from the table ("first") and a
    // new read ("second") can be told apart.
    loadertest::WriteFile(data_.path() / "files/note.json", "second");

    std::shared_ptr<TextFile> again;
    bool progressed = false;
    auto loader = manager_->LoadText(url, [&](float) { progressed = true; },
                                     [&](const std::shared_ptr<TextFile>& f) { again = f; }, nullptr);
    // Null is therefore not an error here, and callers must check the returned loader before using
    // it.
    EXPECT_EQ(loader, nullptr) << "answered at once, nothing queued";
    // Compares the pointers: the caller gets the same record, not an equal copy.
    EXPECT_EQ(again, first) << "the finish callback ran within the call, with the first record";
    EXPECT_EQ(again->Asset()->text(), "first") << "the table does not look at the disk again";
    EXPECT_FALSE(progressed);
    EXPECT_FALSE(manager_->IsLoading());

    // The record survives because the test holds it, but it is empty from now on, so code that
    // keeps a TextFile across UnloadAll has to check Asset() for null.
    manager_->UnloadAll();
    EXPECT_EQ(first->Asset(), nullptr) << "unloading a text file drops its text asset";
    std::shared_ptr<TextFile> reread;
    // With the table emptied, the same path is read from disk again and shows the content written
    // in between.
    manager_->LoadText(url, nullptr, [&](const std::shared_ptr<TextFile>& f) { reread = f; }, nullptr);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(reread && reread->Asset());
    EXPECT_EQ(reread->Asset()->text(), "second");
}

TEST_F(Assets, ALoadImageForAPathHeldAsTextFinishesWithNothing) {
    const std::string url = LocalFile("words.txt", "not a picture");
    manager_->LoadText(url, nullptr, nullptr, nullptr);
    ASSERT_TRUE(Idle());
    bool called = false;
    // Starts out non-null, so that the null seen later must have been passed by the callback.
    std::shared_ptr<TextureFile> got = std::make_shared<TextureFile>("placeholder");
    // The path is in the table, so no loader is queued and null is returned. The stored record is
    // a TextFile, which can't serve as a TextureFile, so the finish callback gets null and the
    // error callback is not used.
    EXPECT_EQ(manager_->LoadImage(url, nullptr,
                                  [&](const std::shared_ptr<TextureFile>& f) {
                                      called = true;
                                      got = f;
                                  },
                                  nullptr),
              nullptr);
    EXPECT_TRUE(called);
    EXPECT_EQ(got, nullptr);
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info,
                               "=====AssetsLoaderManager.LoadImage filepath is in assets data " + url));
}

TEST_F(Assets, TwoLoadImagesOfOnePathInOneFrameMakeOneTransfer) {
    const std::string url = CloudFile("plaza.png", loadertest::ReadFile(SamplePicture("plaza_1.png")));
    // The number names the caller, which makes both the count and the order of the finish
    // callbacks visible.
    std::vector<std::pair<int, std::shared_ptr<TextureFile>>> finished;
    std::vector<int> progressed;
    auto first = manager_->LoadImage(url, [&](float) { progressed.push_back(1); },
                                     [&](const std::shared_ptr<TextureFile>& f) { finished.emplace_back(1, f); },
                                     nullptr);
    // No frame has been stepped since the first call, so its load is still running and the picture
    // is not yet in the table.
    auto second = manager_->LoadImage(url, [&](float) { progressed.push_back(2); },
                                      [&](const std::shared_ptr<TextureFile>& f) { finished.emplace_back(2, f); },
                                      nullptr);
    EXPECT_EQ(first, second) << "the second caller joins the running load";
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Requests("/loader/plaza.png"), 1u);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0].first, 1);
    EXPECT_EQ(finished[1].first, 2);
    ASSERT_TRUE(finished[0].second && finished[0].second->Asset());
    // Both callers share one record and thus one texture, so releasing it for one releases it for
    // the other.
    EXPECT_EQ(finished[0].second, finished[1].second);
    EXPECT_GT(finished[0].second->Asset()->width(), 0);
    EXPECT_EQ(finished[0].second->Type(), AssetType::Image);
    // The first caller already got an update inside its own LoadImage call, before the second
    // existed. If it sees 5 updates in all, the second sees 4.
    EXPECT_EQ(std::count(progressed.begin(), progressed.end(), 2),
              std::count(progressed.begin(), progressed.end(), 1) - 1)
        << "the joined caller gets every update after it joined (it joined after the first one)";
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "===== TextureLoader.GetRequest realpath: " + url));
    // The line is written per load and not per caller, so two callers still give one.
    EXPECT_EQ(log_->Count(engine::LogLevel::Info, "===== AssetsLoaderManager.LoadImage-> LoadAsset load finish " + url),
              1u);
}

TEST_F(Assets, ALoadTextForAQueuedPathJoinsItAtAnyQueuePosition) {
    // Without a running load the first text would start at once, and the calls below would test
    // joining a running load instead of a queued one.
    Occupy();
    const std::string older = CloudFile("older.txt", "older");
    const std::string newest = CloudFile("newest.txt", "newest");
    std::vector<std::string> finished;
    // Builds a callback that tags the text with its caller. The name is copied into the inner
    // lambda, because that runs long after this call has returned, while finished is a local of
    // the test and outlives the loads.
    auto record = [&](const std::string& who) {
        return [&finished, who](const std::shared_ptr<TextFile>& f) {
            finished.push_back(who + ":" + f->Asset()->text());
        };
    };
    auto olderLoader = manager_->LoadText(older, nullptr, record("a"), nullptr);
    auto newestLoader = manager_->LoadText(newest, nullptr, record("b"), nullptr);
    // `newest` sits at index 0 (the most recently queued), `older` behind it.
    EXPECT_EQ(manager_->LoadText(newest, nullptr, record("c"), nullptr), newestLoader);
    EXPECT_EQ(manager_->LoadText(older, nullptr, record("d"), nullptr), olderLoader);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Requests("/loader/older.txt"), 1u);
    EXPECT_EQ(Requests("/loader/newest.txt"), 1u);
    // The queue is served oldest first, so "older" ends before "newest" although it sits at the
    // higher index. Within a load the callbacks run in the order in which the callers joined: a
    // before d, and b before c.
    EXPECT_EQ(finished, (std::vector<std::string>{"a:older", "d:older", "b:newest", "c:newest"}));
}

// What is joined is only what is still queued: a path that has left the queue (it ran) or
// whose queue was cancelled starts a load of its own.
TEST_F(Assets, APathNoLongerQueuedIsNotJoined) {
    Occupy();
    const std::string url = CloudFile("again.txt", "again");
    // Holding the pointer keeps the old loader alive, so the new one can't get the same address
    // and make the comparison below misleading.
    auto cancelled = manager_->LoadText(url, nullptr, nullptr, nullptr);
    // Drops the waiting load and also the running "busy" one, so the next LoadText finds nothing
    // to join.
    manager_->CancleLoading();
    std::shared_ptr<TextFile> got;
    auto fresh = manager_->LoadText(url, nullptr, [&](const std::shared_ptr<TextFile>& f) { got = f; }, nullptr);
    EXPECT_NE(fresh, cancelled);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Asset()->text(), "again");

    Occupy();
    const std::string other = CloudFile("other.txt", "other");
    auto first = manager_->LoadText(other, nullptr, nullptr, nullptr);
    ASSERT_TRUE(Idle());
    // Empties the table, or the next LoadText would be answered from it and return null. That also
    // differs from first, so the request count at the end is what proves a second load.
    manager_->UnloadAll();
    // Keeps the manager busy again, so that the repeated path goes into the queue, where a stale
    // entry would be found.
    Occupy();
    EXPECT_NE(manager_->LoadText(other, nullptr, nullptr, nullptr), first);
    ASSERT_TRUE(Idle());
    // One transfer for each of the two loads; joining or a table answer would have left it at 1.
    EXPECT_EQ(Requests("/loader/other.txt"), 2u);
}

TEST_F(Assets, AQueuedLoadImageJoinerIsLogged) {
    Occupy();
    const std::string url = CloudFile("archive.png", loadertest::ReadFile(SamplePicture("archive.png")));
    manager_->LoadImage(url, nullptr, nullptr, nullptr);
    manager_->LoadImage(url, nullptr, nullptr, nullptr);
    // Checked before any frame is stepped, so the line has to be written within the second call
    // and not when the load ends.
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "=====AssetsLoaderManager.LoadImage loader exist " + url));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Requests("/loader/archive.png"), 1u);
}

TEST_F(Assets, AFailedImageLoadCallsEveryCallerWithTheSameText) {
    // No file was put there, so the server answers with 404.
    const std::string url = cloud().BaseUrl() + "/loader/not-there.png";
    std::vector<std::string> errors;
    bool finished = false;
    manager_->LoadImage(url, nullptr, [&](const std::shared_ptr<TextureFile>&) { finished = true; },
                        [&](const std::string& e) { errors.push_back("1:" + e); });
    manager_->LoadImage(url, nullptr, [&](const std::shared_ptr<TextureFile>&) { finished = true; },
                        [&](const std::string& e) { errors.push_back("2:" + e); });
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(finished);
    ASSERT_EQ(errors.size(), 2u);
    // Skips the two-character tags "1:" and "2:" and compares just the message.
    EXPECT_EQ(errors[0].substr(2), errors[1].substr(2));
    EXPECT_EQ(errors[0].substr(0, 2), "1:");
    EXPECT_NE(errors[0].find("404"), std::string::npos) << errors[0];
    // Two callers, one failed load, one log line: the error is logged by the load and not once per
    // callback.
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, "===== AssetsLoaderManager.LoadImage-> LoadAsset load fail " + url),
              1u);
    // A failed path leaves no entry in the table, so a later call is not answered with the
    // failure.
    EXPECT_FALSE(manager_->ContainsLoaded(url));
}

// LoadText stays silent on failure where LoadImage logs an error, so a caller that passes no error
// callback gets no line from the manager about it.
TEST_F(Assets, AFailedTextLoadWritesNoLogOfItsOwn) {
    const std::string url = engine::FileUrlFromPath(data_ / "missing.json");
    std::string error;
    manager_->LoadText(url, nullptr, nullptr, [&](const std::string& e) { error = e; });
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(log_->Contains(engine::LogLevel::Error, "AssetsLoaderManager"));
}

TEST_F(Assets, ABodyThatIsNoImageFailsWithTheDecodersText) {
    // The transfer succeeds and the name ends in .png, so the decoder's look at the bytes is what
    // has to refuse it.
    const std::string url = LocalFile("fake.png", "this is text, not a picture");
    std::string error;
    manager_->LoadImage(url, nullptr, nullptr, [&](const std::string& e) { error = e; });
    ASSERT_TRUE(Idle());
    EXPECT_NE(error.find("not a PNG or JPEG image"), std::string::npos) << error;
}

TEST_F(Assets, UnloadAllReleasesLoadedTextures) {
    const std::string url = LocalFile("plaza.png", loadertest::ReadFile(SamplePicture("plaza_1.png")));
    // The test's own pointer keeps the texture object alive; UnloadAll releases its content all
    // the same, so a holder can end up with a released texture.
    std::shared_ptr<engine::Texture2D> texture;
    manager_->LoadImage(url, nullptr, [&](const std::shared_ptr<TextureFile>& f) { texture = f->Asset(); }, nullptr);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(texture);
    EXPECT_FALSE(texture->isReleased());
    manager_->UnloadAll();
    EXPECT_TRUE(texture->isReleased());
    EXPECT_FALSE(manager_->ContainsLoaded(url));
}

TEST_F(Assets, DestroyingTheManagerCancelsItsLoadsAndUnloadsItsFiles) {
    const std::string picture = LocalFile("plaza.png", loadertest::ReadFile(SamplePicture("plaza_1.png")));
    std::shared_ptr<engine::Texture2D> texture;
    manager_->LoadImage(picture, nullptr, [&](const std::shared_ptr<TextureFile>& f) { texture = f->Asset(); },
                        nullptr);
    ASSERT_TRUE(Idle());
    const std::string slow = CloudFile("slow.txt", "slow");
    // Far longer than the few frames stepped below, so the transfer is still under way when the
    // manager is destroyed.
    cloud().SetFault("/loader/slow.txt", refcloud::Fault{.delayMs = 2000});
    bool called = false;
    // LoadText returns the general loader; the cast to the typed one is needed to reach
    // LoadRequest().
    auto loader = std::dynamic_pointer_cast<AssetLoader<engine::TextAsset>>(
        manager_->LoadText(slow, nullptr, [&](const std::shared_ptr<TextFile>&) { called = true; },
                           [&](const std::string&) { called = true; }));
    // Taken now because a cancelled loader gives up its request, and the abort has to be observed
    // on the request itself.
    const auto request = loader->LoadRequest();
    engine::Destroy(manager_->gameObject());
    // One frame is stepped before the checks so that the destruction has taken effect; manager_
    // must not be used from here on.
    StepFrames(1);
    // The picture had finished long before, so this shows that loaded files are unloaded too, not
    // just running loads cancelled.
    EXPECT_TRUE(texture->isReleased());
    EXPECT_EQ(loader->State(), LoadingState::Non);
    ASSERT_TRUE(StepUntil([&] { return request->isDone(); }));
    EXPECT_EQ(request->error(), "Request aborted");
    // A few more frames give a late callback the chance to run. Neither finish nor error may be
    // called, since an abort through destruction is not reported as a failure.
    StepFrames(3);
    EXPECT_FALSE(called);
}

TEST_F(Assets, ASignedQueryNeverReachesTheLog) {
    // The query is part of the URL used for the request, so the full text is known to the loaders
    // and has to be cut wherever they log it.
    const std::string url = CloudFile("signed.json", "{}") + "?ocKey=0123&timestamp=1&signature=c0ffee5ecret";
    std::shared_ptr<TextFile> got;
    manager_->LoadText(url, nullptr, [&](const std::shared_ptr<TextFile>& f) { got = f; }, nullptr);
    // The added "&x=1" makes this a different path, so it is loaded on its own. Its body "{}" is
    // no picture, which brings the error lines of LoadImage into the check as well.
    manager_->LoadImage(url + "&x=1", nullptr, nullptr, nullptr);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(got);
    // Goes through the entries of every level and looks for both the secret value and the
    // parameter's name, so a masked value with the name left in would still fail.
    for (const auto& entry : log_->Entries()) {
        EXPECT_EQ(entry.text.find("c0ffee5ecret"), std::string::npos) << entry.text;
        EXPECT_EQ(entry.text.find("signature"), std::string::npos) << entry.text;
    }
}

// A loader whose request succeeds but whose LoadFinish stores nothing: the base class must
// end it in Fail so that the queue goes on.
class EmptyLoader : public AssetLoader<engine::TextAsset> {
public:
    // The record is created along with the loader and carries the path, from which GetRequest
    // later takes its URL.
    explicit EmptyLoader(const std::string& path) : AssetLoader(std::make_shared<TextFile>(path)) {}

protected:
    std::shared_ptr<engine::WebRequest> GetRequest() override { return engine::WebRequest::Get(file->Path()); }
    void LoadFinish() override {}
};

TEST_F(Assets, ASuccessfulRequestThatYieldsNoAssetFailsAndTheQueueGoesOn) {
    const std::string empty = LocalFile("empty.txt", "bytes that become nothing");
    const std::string next = LocalFile("next.txt", "next");
    std::string error;
    bool emptyFinished = false;
    // Kept by the test so that its state can be read after the manager is done with it.
    auto loader = std::make_shared<EmptyLoader>(empty);
    manager_->LoadAsset(loader, nullptr, [&](const std::shared_ptr<Loader>&) { emptyFinished = true; },
                        [&](const std::string& e) { error = e; });
    std::shared_ptr<TextFile> nextFile;
    // Asked for right behind the empty one; it gets its turn only if the first load really ends.
    manager_->LoadText(next, nullptr, [&](const std::shared_ptr<TextFile>& f) { nextFile = f; }, nullptr);
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(emptyFinished);
    EXPECT_EQ(loader->State(), LoadingState::Fail);
    // The transfer itself had no error, so the base class makes up this text, with its own name
    // and the path in it.
    EXPECT_EQ(error, "KestFramework.Loader.AssetLoader error: " + empty + " loaded but yielded no asset");
    EXPECT_FALSE(manager_->ContainsLoaded(empty));
    ASSERT_TRUE(nextFile);
    EXPECT_EQ(nextFile->Asset()->text(), "next");
}

TEST_F(Assets, DisposeAbortsTheRequestAndForgetsTheFile) {
    const std::string url = CloudFile("slow.txt", "slow");
    cloud().SetFault("/loader/slow.txt", refcloud::Fault{.delayMs = 2000});
    bool called = false;
    auto loader = std::dynamic_pointer_cast<AssetLoader<engine::TextAsset>>(
        manager_->LoadText(url, nullptr, [&](const std::shared_ptr<TextFile>&) { called = true; },
                           [&](const std::string&) { called = true; }));
    ASSERT_TRUE(loader);
    // Must be fetched before the cancel, after which LoadRequest() returns null.
    const auto request = loader->LoadRequest();
    // Cancelling disposes the running loader within the call, so the checks that follow need no
    // frame step: state, file, request and progress are already reset.
    manager_->CancleLoading();
    EXPECT_EQ(loader->State(), LoadingState::Non);
    EXPECT_EQ(loader->File(), nullptr);
    EXPECT_EQ(loader->LoadRequest(), nullptr);
    EXPECT_FLOAT_EQ(loader->Progress(), 0.f);
    // The loader has let go at once, but the request reports its end later, so frames are stepped
    // until it does.
    ASSERT_TRUE(StepUntil([&] { return request->isDone(); }));
    EXPECT_EQ(request->error(), "Request aborted");
    // Extra frames in which a callback still held somewhere would show up; a cancelled load calls
    // neither finish nor error.
    StepFrames(3);
    EXPECT_FALSE(called);
}

}  // namespace
