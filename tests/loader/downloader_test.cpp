// The downloader: byte-exact files in the persistent folder, joining by target, failures,
// cancel, and what a second request for a target being written does.
#include "framework/loader/downloader_manager.h"
#include "loader_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using KestFramework::Loader::DownloaderManager;
using KestFramework::Loader::DownloadFile;
using KestFramework::Loader::LoadingState;

// Drives a DownloaderManager against files served by the loopback cloud, then compares the disk,
// the callbacks, the server's request log and the captured log text with what the test expects. A
// typical case publishes bytes with CloudFile, may set a fault on the served path, queues
// DownloadAsset calls and steps frames until the manager is idle. Callbacks can run within
// DownloadAsset or during a later step, so whatever a lambda captures by reference has to outlive
// the stepping. Occupy must come before the requests under test when these have to meet in the
// queue.
class Downloads : public loadertest::LoaderTest {
protected:
    // The pointer is borrowed: the game object holds the component, so the fixture does not delete
    // it.
    Downloads() { manager_ = engine::GameObject::Create("downloads")->AddComponent<DownloaderManager>(); }

    // Returns false when the limits of StepUntil run out first, which is why tests wrap it in
    // ASSERT_TRUE. The condition is tested before a frame is stepped, so an idle manager costs no
    // frame.
    bool Idle() { return StepUntil([&] { return !manager_->IsLoading(); }); }
    // Matches the served path exactly, such as /loader/a.bin, not the full URL. The log is held in
    // a local so that begin() and end() belong to the same container.
    size_t Requests(const std::string& urlPath) const {
        const auto log = cloud().RequestLog();
        return std::count_if(log.begin(), log.end(), [&](const auto& e) { return e.path == urlPath; });
    }
    // Keeps the queue busy with a slow download, so that the next requests wait in the queue.
    void Occupy() {
        const std::string url = CloudFile("busy.bin", "busy");
        // The answer is held back for 300 ms, so this entry stays at the head of the queue while
        // the test makes its own calls behind it.
        cloud().SetFault("/loader/busy.bin", refcloud::Fault{.delayMs = 300});
        manager_->DownloadAsset(url, "busy", "busy/busy.bin", nullptr, nullptr, nullptr);
    }
    // Files left in `folder` whose name marks an unfinished download.
    static std::vector<std::string> PartFiles(const std::filesystem::path& folder) {
        std::vector<std::string> out;
        // With an error_code a folder that does not exist yields an end iterator instead of an
        // exception, so a folder that was not created counts as holding no leftovers.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.path().extension() == ".part") out.push_back(e.path().filename().string());
        return out;
    }

    DownloaderManager* manager_ = nullptr;
};

TEST_F(Downloads, ARelativeTargetIsWrittenByteExactIntoThePersistentFolder) {
    // 3 << 20 is 3145728 bytes. With random content, a copy that is cut short, shifted or altered
    // as text cannot equal the source.
    const std::string bytes = loadertest::RandomBytes(3 << 20);
    const std::string url = CloudFile("model.glb", bytes);
    std::vector<float> progress;
    std::shared_ptr<DownloadFile> got;
    // Establishes that the folder is absent beforehand, so the successful write also shows that
    // the download creates it.
    ASSERT_FALSE(std::filesystem::exists(Persistent() / "Contents"));
    auto downloader = manager_->DownloadAsset(url, "model", "Contents/model.glb",
                                              [&](float p) { progress.push_back(p); },
                                              [&](const std::shared_ptr<DownloadFile>& f) { got = f; }, nullptr);
    ASSERT_TRUE(downloader);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(got);
    // Compares addresses: the finish callback is handed the same record that the downloader
    // exposes, not an equal copy.
    EXPECT_EQ(got, downloader->Asset());
    EXPECT_EQ(got->Name(), "model");
    EXPECT_EQ(got->Path(), url) << "downloads are keyed by URL";
    EXPECT_EQ(got->FullLocalPath(), "Contents/model.glb");
    EXPECT_EQ(downloader->State(), LoadingState::Done);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 3 MiB strings on a mismatch.
    EXPECT_TRUE(loadertest::ReadFile(Persistent() / "Contents/model.glb") == bytes) << "byte-exact";
    EXPECT_TRUE(PartFiles(Persistent() / "Contents").empty());
    EXPECT_TRUE(manager_->ContainsLoaded(url));
    // Calling front() or back() on an empty vector is undefined, so the test stops here if no
    // progress came. The is_sorted check accepts repeated values: progress may stand still between
    // frames but must not fall.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.front(), 0.f);
    EXPECT_LE(progress.back(), 1.f);
    // The message carries the target as the caller wrote it, relative, and not the resolved path
    // on disk.
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "=====DownloaderManager.DownloadAsset url:" + url +
                                                           " , fileName: model , saveFullPath Contents/model.glb"));
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "=====Downloader.Load Contents/model.glb , url: " + url));
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info,
                               "=====KestFramework.Loader.DownloaderManager LoaderManager.Load end state = Done"));

    manager_->UnloadAll();
    EXPECT_TRUE(std::filesystem::exists(Persistent() / "Contents/model.glb")) << "unloading keeps the file";
}

TEST_F(Downloads, BackslashesInTheTargetBecomeFolders) {
    const std::string url = CloudFile("pic.png", "png bytes");
    bool done = false;
    // The literal stands for Contents\sub\pic.png with single backslashes. Where the separator is
    // a slash, unconverted backslashes would be part of one long file name and no sub folder would
    // appear.
    manager_->DownloadAsset(url, "pic", "Contents\\sub\\pic.png", nullptr,
                            [&](const std::shared_ptr<DownloadFile>&) { done = true; }, nullptr);
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(done);
    EXPECT_EQ(loadertest::ReadFile(Persistent() / "Contents/sub/pic.png"), "png bytes");
}

TEST_F(Downloads, TwoRequestsForOneQueuedTargetMakeOneDownloadFirstCallerFirst) {
    Occupy();
    const std::string url = CloudFile("a.bin", "AAAA");
    const std::string other = CloudFile("other.bin", "OTHER");
    // Pairs the caller's number with the record it was handed, so both the order of the callbacks
    // and the identity of the record can be checked.
    std::vector<std::pair<int, std::shared_ptr<DownloadFile>>> finished;
    auto first = manager_->DownloadAsset(url, "a", "Contents/a.bin", nullptr,
                                         [&](const std::shared_ptr<DownloadFile>& f) { finished.emplace_back(1, f); },
                                         nullptr);
    std::vector<float> joinedProgress;
    // The URL differs but the target is the same, and the target decides: the call returns the
    // first downloader, and other.bin is not fetched.
    auto second = manager_->DownloadAsset(
        other, "other", "Contents/a.bin", [&](float p) { joinedProgress.push_back(p); },
        [&](const std::shared_ptr<DownloadFile>& f) { finished.emplace_back(2, f); }, nullptr);
    EXPECT_EQ(first, second);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Requests("/loader/a.bin"), 1u);
    EXPECT_EQ(Requests("/loader/other.bin"), 0u) << "the joined caller gets the first request's file";
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0].first, 1);
    EXPECT_EQ(finished[1].first, 2);
    EXPECT_EQ(finished[0].second, finished[1].second);
    EXPECT_EQ(finished[1].second->Path(), url);
    // The joined caller's progress callback hangs on the shared download, so it hears the progress
    // of a.bin although it asked for other.bin.
    EXPECT_FALSE(joinedProgress.empty());
    EXPECT_EQ(loadertest::ReadFile(Persistent() / "Contents/a.bin"), "AAAA");
}

TEST_F(Downloads, ARequestJoinsItsTargetAtAnyQueuePosition) {
    Occupy();
    const std::string a = CloudFile("qa.bin", "qa");
    const std::string b = CloudFile("qb.bin", "qb");
    auto older = manager_->DownloadAsset(a, "qa", "Contents/qa.bin", nullptr, nullptr, nullptr);
    auto newest = manager_->DownloadAsset(b, "qb", "Contents/qb.bin", nullptr, nullptr, nullptr);
    // The queue now holds busy, qa and qb. A search that looked at the last entry alone would pass
    // this check and fail the next one, where the match lies one place further forward.
    EXPECT_EQ(manager_->DownloadAsset(b, "qb", "Contents/qb.bin", nullptr, nullptr, nullptr), newest);
    EXPECT_EQ(manager_->DownloadAsset(a, "qa", "Contents/qa.bin", nullptr, nullptr, nullptr), older);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Requests("/loader/qa.bin"), 1u);
    EXPECT_EQ(Requests("/loader/qb.bin"), 1u);
}

TEST_F(Downloads, AnErrorStatusCallsEveryFailCallbackWithTheSameTextAndWritesNoFile) {
    Occupy();
    // The URL is put together by hand because no file is registered under this path, which makes
    // the cloud answer 404.
    const std::string url = cloud().BaseUrl() + "/loader/absent.bin";
    std::vector<std::string> errors;
    bool finished = false;
    // Both passes name one target while the queue is busy, so the second joins the first and a
    // single 404 has to reach two fail callbacks. The index is captured by value since the loop
    // variable is gone when they run; the texts then begin with 0 and 1.
    for (int i = 0; i < 2; ++i)
        manager_->DownloadAsset(url, "absent", "Contents/absent.bin", nullptr,
                                [&](const std::shared_ptr<DownloadFile>&) { finished = true; },
                                [&, i](const std::string& e) { errors.push_back(std::to_string(i) + e); });
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(finished);
    ASSERT_EQ(errors.size(), 2u);
    // Dropping the first character removes the index, so what is compared is the text the manager
    // passed to both callers.
    EXPECT_EQ(errors[0].substr(1), errors[1].substr(1));
    EXPECT_EQ(errors[0][0], '0');
    EXPECT_NE(errors[0].find("404"), std::string::npos) << errors[0];
    EXPECT_FALSE(std::filesystem::exists(Persistent() / "Contents/absent.bin")) << "an error page is not kept";
    EXPECT_TRUE(PartFiles(Persistent() / "Contents").empty());
    EXPECT_FALSE(manager_->ContainsLoaded(url));
}

TEST_F(Downloads, AFailedDownloadKeepsTheEarlierFile) {
    const std::string url = CloudFile("cut.bin", loadertest::RandomBytes(1 << 20));
    // The connection closes after 4096 of 1048576 bytes, so the failure comes partway through the
    // body and not from an error status.
    cloud().SetFault("/loader/cut.bin", refcloud::Fault{.closeAfterBytes = 4096});
    // For a relative target the old file stays until a complete new one can take its place. The
    // absolute targets further down behave differently: their old file goes when the request is
    // made.
    loadertest::WriteFile(Persistent() / "Contents/cut.bin", "earlier copy");
    std::string error;
    manager_->DownloadAsset(url, "cut", "Contents/cut.bin", nullptr, nullptr, [&](const std::string& e) { error = e; });
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(loadertest::ReadFile(Persistent() / "Contents/cut.bin"), "earlier copy");
    EXPECT_TRUE(PartFiles(Persistent() / "Contents").empty());
}

TEST_F(Downloads, ATargetFolderThatCannotBeMadeFailsReadablyAndTheQueueGoesOn) {
    // A file where the folder should be: creating the folder fails (even for root).
    loadertest::WriteFile(Persistent() / "blocked", "a file, not a folder");
    const std::string url = CloudFile("x.bin", "x");
    const std::string next = CloudFile("y.bin", "y");
    std::string error;
    bool nextDone = false;
    auto blocked = manager_->DownloadAsset(url, "x", "blocked/sub/x.bin", nullptr, nullptr,
                                           [&](const std::string& e) { error = e; });
    manager_->DownloadAsset(next, "y", "Contents/y.bin", nullptr,
                            [&](const std::shared_ptr<DownloadFile>&) { nextDone = true; }, nullptr);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(blocked->State(), LoadingState::Fail);
    // The text names the resolved folder on disk, not the relative target the caller passed.
    EXPECT_NE(error.find("Downloader.Load error: can not create the folder " + (Persistent() / "blocked/sub").string()),
              std::string::npos)
        << error;
    EXPECT_TRUE(nextDone);
    // Nothing reached the server: the folder is created before the request is sent, so a blocked
    // folder costs no transfer.
    EXPECT_EQ(Requests("/loader/x.bin"), 0u);
}

TEST_F(Downloads, ARelativeTargetThatClimbsOutOfThePersistentFolderIsRefused) {
    const std::string url = CloudFile("escape.bin", "escape");
    std::string error;
    // Contents goes one level down, the first .. returns to the persistent folder and the second
    // leaves it, so the path would end beside that folder. It is written with backslashes, so the
    // check has to work on the converted path.
    manager_->DownloadAsset(url, "escape", "Contents\\..\\..\\escape.bin", nullptr, nullptr,
                            [&](const std::string& e) { error = e; });
    ASSERT_TRUE(Idle());
    EXPECT_NE(error.find("leaves the persistent-data folder"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(Persistent().parent_path() / "escape.bin"));
    EXPECT_EQ(Requests("/loader/escape.bin"), 0u);
}

TEST_F(Downloads, AnExistingAbsoluteTargetIsDeletedWhenRequested) {
    const std::string target = (data_.path() / "abs/file.bin").string();
    loadertest::WriteFile(target, "old");
    const std::string url = CloudFile("abs.bin", "new");
    // The 200 ms delay leaves a gap between the request and the first bytes, so the check after
    // the call sees the target removed and not yet replaced.
    cloud().SetFault("/loader/abs.bin", refcloud::Fault{.delayMs = 200});
    manager_->DownloadAsset(url, "abs", target, nullptr, nullptr, nullptr);
    EXPECT_FALSE(std::filesystem::exists(target)) << "removed before the download";
    ASSERT_TRUE(Idle());
    EXPECT_EQ(loadertest::ReadFile(target), "new");
    // Moved aside and freed off the main thread: nothing of it is left under another name.
    EXPECT_TRUE(StepUntil([&] { return PartFiles(data_.path() / "abs").empty(); }, 1000));
}

TEST_F(Downloads, AnExistingAbsoluteTargetIsGoneEvenWhenTheDownloadFails) {
    const std::string target = (data_.path() / "abs/gone.bin").string();
    loadertest::WriteFile(target, "old");
    // The file is registered on the cloud, but the fault turns its answer into a 404. The old file
    // was already removed when the request was made, and a failure does not bring it back.
    cloud().SetFault("/loader/gone.bin", refcloud::Fault{.status = 404});
    std::string error;
    manager_->DownloadAsset(CloudFile("gone.bin", "new"), "gone", target, nullptr, nullptr,
                            [&](const std::string& e) { error = e; });
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(target));
    // Waits for up to 1000 frames instead of looking once, because the old file is freed off the
    // main thread and that may end after the manager is idle.
    EXPECT_TRUE(StepUntil([&] { return PartFiles(data_.path() / "abs").empty(); }, 1000));
}

TEST_F(Downloads, ASecondRequestForTheTargetBeingWrittenLeavesTheRunningFileIntact) {
    const std::string target = (data_.path() / "abs/shared.bin").string();
    // The sizes, 67108864 and 1048576 bytes, differ so that a file's length tells which download
    // wrote it. The larger body also gives the stepping loop frames in which to catch it in
    // flight.
    const std::string firstBytes = loadertest::RandomBytes(64 << 20);
    const std::string secondBytes = loadertest::RandomBytes(1 << 20);
    const std::string first = CloudFile("first.bin", firstBytes);
    const std::string second = CloudFile("second.bin", secondBytes);
    loadertest::WriteFile(target, "stale");

    std::string seenAtFirstFinish, seenAtSecondFinish;
    auto running = manager_->DownloadAsset(first, "first", target, nullptr,
                                           [&](const std::shared_ptr<DownloadFile>&) {
                                               // Has to read the target inside the callback,
                                               // because the queued download later replaces it and
                                               // by the end the second body is what remains.
                                               seenAtFirstFinish = loadertest::ReadFile(target);
                                           },
                                           nullptr);
    // Catch the first download while its body is arriving.
    ASSERT_TRUE(StepUntil([&] {
        // Request() is tested for null before use. The condition holds once bytes have arrived and
        // the transfer is still open, the state in which the second request must be made.
        const auto r = running->Request();
        return r && r->downloadedBytes() > 0 && !r->isDone();
    }));
    // A request joins a download that is still waiting, but this one is already receiving its
    // body, so the new request gets its own downloader and runs afterwards.
    auto queued = manager_->DownloadAsset(second, "second", target, nullptr,
                                          [&](const std::shared_ptr<DownloadFile>&) {
                                              seenAtSecondFinish = loadertest::ReadFile(target);
                                          },
                                          nullptr);
    EXPECT_NE(queued, running) << "the running download is not joined: a second download is queued";
    EXPECT_FALSE(std::filesystem::exists(target)) << "the first request removed the earlier file";
    // At no frame does the target hold a partly written file.
    bool partial = false;
    ASSERT_TRUE(StepUntil([&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(target, ec);
        // Accepted states are no file (ec is set), 67108864 bytes and 1048576 bytes. A length in
        // between counts as partial, and so would the 5 bytes of the stale file. The |= keeps one
        // bad frame on record whatever later frames show.
        partial |= !ec && size != firstBytes.size() && size != secondBytes.size();
        return !manager_->IsLoading();
    }));
    EXPECT_FALSE(partial);
    EXPECT_TRUE(seenAtFirstFinish == firstBytes) << "the first caller finds its whole file";
    EXPECT_TRUE(seenAtSecondFinish == secondBytes);
    EXPECT_TRUE(loadertest::ReadFile(target) == secondBytes);
    EXPECT_TRUE(PartFiles(data_.path() / "abs").empty());
}

TEST_F(Downloads, CancelDuringADownloadCallsNeitherCallbackAndKeepsTheEarlierFile) {
    const std::string url = CloudFile("big.bin", loadertest::RandomBytes(64 << 20));
    loadertest::WriteFile(Persistent() / "Contents/big.bin", "earlier copy");
    bool called = false;
    auto downloader = manager_->DownloadAsset(url, "big", "Contents/big.bin", nullptr,
                                              [&](const std::shared_ptr<DownloadFile>&) { called = true; },
                                              [&](const std::string&) { called = true; });
    ASSERT_TRUE(StepUntil([&] {
        const auto r = downloader->Request();
        return r && r->downloadedBytes() > 0 && !r->isDone();
    }));
    // Taken before the cancel so that the request itself can still be followed after its
    // downloader has been disposed.
    const auto request = downloader->Request();
    manager_->CancleLoading();
    EXPECT_EQ(downloader->State(), LoadingState::Non);
    EXPECT_TRUE(downloader->Asset()) << "a disposed downloader keeps its record";
    // The abort need not be complete when CancleLoading returns, so frames are stepped until the
    // request reports its end. The three frames after that give a late callback the chance to show
    // itself.
    ASSERT_TRUE(StepUntil([&] { return request->isDone(); }));
    EXPECT_EQ(request->error(), "Request aborted");
    StepFrames(3);
    EXPECT_FALSE(called);
    EXPECT_FALSE(manager_->IsLoading());
    EXPECT_EQ(loadertest::ReadFile(Persistent() / "Contents/big.bin"), "earlier copy");
    EXPECT_TRUE(PartFiles(Persistent() / "Contents").empty()) << "the partial body is removed";
}

TEST_F(Downloads, ASecondSuccessfulDownloadOfOneUrlIsLoggedAsADuplicateAndStillFinishes) {
    const std::string url = CloudFile("twice.bin", "twice");
    int finished = 0;
    // The two calls share a URL but not a target, so they are not joined and both files are
    // fetched.
    manager_->DownloadAsset(url, "twice", "Contents/one.bin", nullptr,
                            [&](const std::shared_ptr<DownloadFile>&) { ++finished; }, nullptr);
    manager_->DownloadAsset(url, "twice", "Contents/two.bin", nullptr,
                            [&](const std::shared_ptr<DownloadFile>&) { ++finished; }, nullptr);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(finished, 2);
    // Loaded records are keyed by URL. The second record is turned away with one logged error, yet
    // its file is written and its finish callback runs.
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, "An item with the same key has already been added"), 1u);
    EXPECT_EQ(loadertest::ReadFile(Persistent() / "Contents/two.bin"), "twice");
}

TEST_F(Downloads, ASignedDownloadAddressIsLoggedWithoutItsQuery) {
    // The query is appended after the file is published, so the served path is still
    // /loader/signed.bin and the download succeeds.
    const std::string url = CloudFile("signed.bin", "s") + "?Expires=1&Signature=c0ffee5ecret";
    bool done = false;
    manager_->DownloadAsset(url, "signed", "Contents/signed.bin", nullptr,
                            [&](const std::shared_ptr<DownloadFile>&) { done = true; }, nullptr);
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(done);
    // Goes through the entire captured log at whatever level, since the address could turn up in a
    // message other than the expected ones.
    for (const auto& entry : log_->Entries())
        EXPECT_EQ(entry.text.find("c0ffee5ecret"), std::string::npos) << entry.text;
}

}  // namespace
