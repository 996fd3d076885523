// The queue: order, one loader at a time, callback frames, failures, cancel, the table.
#include "framework/loader/downloader.h"
#include "framework/loader/loader_manager.h"
#include "framework/loader/text_loader.h"
#include "loader_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using KestFramework::Loader::Downloader;
using KestFramework::Loader::IFile;
using KestFramework::Loader::Loader;
using KestFramework::Loader::LoaderManager;
using KestFramework::Loader::LoadingState;
using KestFramework::Loader::TextLoader;

// Checks the queue of LoaderManager with downloads of local files, which take some frames, with
// cached texts, which can end within the call that queues them, and with a stub whose record
// throws on unload. Callbacks note frame numbers, names and errors; the test then steps frames
// until the queue is empty and compares. The rules under test are that items run one at a time in
// call order, that a cancel silences what was running or waiting, and that finished records are
// registered by path.
class Queue : public loadertest::LoaderTest {
protected:
    Queue() { manager_ = engine::GameObject::Create("loaders")->AddComponent<LoaderManager>(); }

    // A downloader copying a fresh local file into the persistent folder.
    std::shared_ptr<Downloader> Copy(const std::string& name) {
        return std::make_shared<Downloader>(name, LocalFile(name, loadertest::RandomBytes(2048)), "out/" + name);
    }

    // Holds what the callbacks of one loader saw. They keep a reference to it, so it must live
    // until the load has ended or been cancelled. The flag is set with |=, so one call on another
    // thread stays on record.
    struct Calls {
        std::vector<long long> updates, finishes, fails;
        std::vector<std::string> errors;
        bool offMainThread = false;
    };
    // Queues `loader`, recording the frame of every callback in `calls` and its name in order_.
    void Queue_(const std::shared_ptr<Loader>& loader, Calls& calls, const std::string& name) {
        // The thread running the test also steps the engine, so it counts as the main thread. The
        // id is copied into the callbacks because this local is gone when later ones run.
        const auto main = std::this_thread::get_id();
        manager_->LoadAsset(
            loader,
            [&calls, main](const std::shared_ptr<Loader>&) {
                calls.offMainThread |= std::this_thread::get_id() != main;
                calls.updates.push_back(engine::Time::frameCount());
            },
            [this, &calls, main, name](const std::shared_ptr<Loader>&) {
                calls.offMainThread |= std::this_thread::get_id() != main;
                calls.finishes.push_back(engine::Time::frameCount());
                order_.push_back(name);
            },
            [this, &calls, main, name](const std::string& error) {
                calls.offMainThread |= std::this_thread::get_id() != main;
                calls.fails.push_back(engine::Time::frameCount());
                calls.errors.push_back(error);
                // A failure is entered as well, so order_ lists the order in which loaders ended,
                // not just those that succeeded.
                order_.push_back(name);
            });
    }

    LoaderManager* manager_ = nullptr;
    std::vector<std::string> order_;
};

TEST_F(Queue, LoadersQueuedInOneFrameRunInCallOrderOneAtATime) {
    std::vector<std::shared_ptr<Downloader>> loaders{Copy("a.bin"), Copy("b.bin"), Copy("c.bin")};
    Calls calls[3];
    bool overlapped = false;
    for (int i = 0; i < 3; ++i) {
        manager_->LoadAsset(
            loaders[i],
            [&, i](const std::shared_ptr<Loader>& l) {
                // While one runs, it is the current loader and no other has started or is running.
                overlapped |= manager_->CurrentLoader() != l;
                for (int j = 0; j < 3; ++j) {
                    if (j == i) continue;
                    const LoadingState s = loaders[j]->State();
                    // For i = 1, loader 0 may be Done but not Loading, and loader 2 must still be
                    // Non. Earlier loaders are therefore held to the first condition and later
                    // ones to both.
                    overlapped |= s == LoadingState::Loading || (j > i && s != LoadingState::Non);
                }
                calls[i].updates.push_back(engine::Time::frameCount());
            },
            [&, i](const std::shared_ptr<Loader>&) {
                calls[i].finishes.push_back(engine::Time::frameCount());
                order_.push_back(std::string(1, char('a' + i)));
            },
            nullptr);
    }
    EXPECT_TRUE(manager_->IsLoading());
    EXPECT_EQ(manager_->CurrentLoader(), loaders[0]) << "the first item starts within the LoadAsset call";
    EXPECT_EQ(loaders[1]->State(), LoadingState::Non);
    ASSERT_TRUE(StepUntil([&] { return !manager_->IsLoading(); }));

    EXPECT_EQ(order_, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(overlapped);
    for (int i = 0; i < 3; ++i) {
        // Asserted, not merely expected, because the front() calls further down are undefined on
        // an empty vector.
        ASSERT_EQ(calls[i].finishes.size(), 1u);
        EXPECT_TRUE(manager_->ContainsLoaded(loaders[i]->Path()));
    }
    // The next item starts in the frame in which the previous one finished.
    EXPECT_EQ(calls[1].updates.front(), calls[0].finishes.front());
    EXPECT_EQ(calls[2].updates.front(), calls[1].finishes.front());
    EXPECT_EQ(manager_->CurrentLoader(), nullptr);
}

TEST_F(Queue, CallbacksRunOnTheMainThreadInTheFramesOfTheLoad) {
    Calls calls;
    const long long callFrame = engine::Time::frameCount();
    Queue_(Copy("a.bin"), calls, "a");
    ASSERT_TRUE(StepUntil([&] { return !manager_->IsLoading(); }));
    ASSERT_FALSE(calls.updates.empty());
    EXPECT_EQ(calls.updates.front(), callFrame) << "the first update runs in the frame of Load()";
    // If updates came in frames 7, 8 and 9, this loop passes and finish must come in frame 10: the
    // frame that first sees the load done calls finish in place of another update. With a single
    // update the loop body does not run.
    for (size_t i = 1; i < calls.updates.size(); ++i)
        EXPECT_EQ(calls.updates[i], calls.updates[i - 1] + 1) << "one update per frame while loading";
    ASSERT_EQ(calls.finishes.size(), 1u);
    EXPECT_EQ(calls.finishes.front(), calls.updates.back() + 1) << "finish in the first frame that sees it done";
    EXPECT_TRUE(calls.fails.empty());
    EXPECT_FALSE(calls.offMainThread);
}

TEST_F(Queue, AFailingLoaderCallsOnlyItsFailCallbackAndIsNotRegistered) {
    // No file is created at this path, so the request fails on the local read and no server is
    // needed.
    auto missing = std::make_shared<Downloader>("gone", engine::FileUrlFromPath(data_ / "no/such/file.bin"), "out/gone.bin");
    Calls calls;
    Queue_(missing, calls, "gone");
    ASSERT_TRUE(StepUntil([&] { return !manager_->IsLoading(); }));
    EXPECT_TRUE(calls.finishes.empty());
    ASSERT_EQ(calls.errors.size(), 1u);
    EXPECT_FALSE(calls.errors[0].empty());
    EXPECT_EQ(calls.errors[0], missing->Error()) << "the fail callback gets the request's error text";
    EXPECT_EQ(missing->State(), LoadingState::Fail);
    EXPECT_FALSE(manager_->ContainsLoaded(missing->Path()));
    // The prefix is the manager's own type name; the downloader's tests expect the same message
    // with DownloaderManager in its place.
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info,
                               "=====KestFramework.Loader.LoaderManager LoaderManager.Load end state = Fail"));
    EXPECT_FALSE(calls.offMainThread);
}

TEST_F(Queue, ThrowingCallbacksAreLoggedAndTheQueueGoesOn) {
    auto first = Copy("a.bin");
    auto failing = std::make_shared<Downloader>("gone", engine::FileUrlFromPath(data_ / "missing.bin"), "out/gone.bin");
    auto last = Copy("c.bin");
    // Between them the three loaders cover a throw from update, finish and fail. Callbacks that
    // are not wanted are passed as nullptr, which the manager accepts.
    manager_->LoadAsset(
        first, [](const std::shared_ptr<Loader>&) { throw std::runtime_error("update threw"); },
        [](const std::shared_ptr<Loader>&) { throw std::runtime_error("finish threw"); }, nullptr);
    manager_->LoadAsset(failing, nullptr, nullptr, [](const std::string&) { throw std::runtime_error("fail threw"); });
    bool lastFinished = false;
    manager_->LoadAsset(last, nullptr, [&](const std::shared_ptr<Loader>&) { lastFinished = true; }, nullptr);
    ASSERT_TRUE(StepUntil([&] { return !manager_->IsLoading(); }));

    EXPECT_TRUE(lastFinished);
    // Checked with Contains and not Count, because update runs once per frame and may throw
    // several times. Finish and fail run once, so their messages are counted.
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "update threw"));
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, "finish threw"), 1u);
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, "fail threw"), 1u);
    EXPECT_TRUE(manager_->ContainsLoaded(first->Path())) << "a throwing finish callback does not lose the file";
}

TEST_F(Queue, TheSamePathThroughTwoLoadersCallsBothAndRegistersTheFirst) {
    const std::string url = LocalFile("same.bin", "payload");
    // The targets differ but both loaders have the same URL as their path, and that path is the
    // key in the table of loaded files.
    auto one = std::make_shared<Downloader>("same", url, "out/one.bin");
    auto two = std::make_shared<Downloader>("same", url, "out/two.bin");
    int finished = 0;
    manager_->LoadAsset(one, nullptr, [&](const std::shared_ptr<Loader>&) { ++finished; }, nullptr);
    manager_->LoadAsset(two, nullptr, [&](const std::shared_ptr<Loader>&) { ++finished; }, nullptr);
    ASSERT_TRUE(StepUntil([&] { return !manager_->IsLoading(); }));
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(manager_->ContainsLoaded(url));
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, "An item with the same key has already been added"), 1u);
    // The first record stays registered: unloading it by the second's record removes the key.
    manager_->UnloadAsset(two->File());
    EXPECT_FALSE(manager_->ContainsLoaded(url));
}

TEST_F(Queue, CancelWhileOneRunsAndTwoWaitCallsNothingAndAbortsTheRequest) {
    const std::string slowUrl = CloudFile("slow.bin", loadertest::RandomBytes(1024));
    // The answer is held back for 2000 ms, so the first loader is still waiting on the server when
    // the cancel comes three frames later.
    cloud().SetFault("/loader/slow.bin", refcloud::Fault{.delayMs = 2000});
    auto running = std::make_shared<Downloader>("slow", slowUrl, "out/slow.bin");
    Calls calls[3];
    Queue_(running, calls[0], "slow");
    Queue_(Copy("b.bin"), calls[1], "b");
    Queue_(Copy("c.bin"), calls[2], "c");
    StepFrames(3);
    ASSERT_EQ(manager_->CurrentLoader(), running);
    // Kept so that the abort can be observed on the request itself after its loader has been
    // disposed.
    const auto request = running->Request();
    ASSERT_TRUE(request);

    manager_->CancleLoading();
    EXPECT_FALSE(manager_->IsLoading());
    EXPECT_EQ(manager_->CurrentLoader(), nullptr);
    EXPECT_EQ(running->State(), LoadingState::Non) << "a disposed loader reports Non";
    ASSERT_TRUE(StepUntil([&] { return request->isDone(); }));
    EXPECT_EQ(request->error(), "Request aborted");
    StepFrames(5);
    // Read after the cancel, once the request has ended and five more frames have passed.
    // Comparing it with the count five frames later shows that updates have stopped, while the
    // check for more than zero shows that they did run before.
    const size_t updatesBefore = calls[0].updates.size();
    EXPECT_GT(updatesBefore, 0u);
    StepFrames(5);
    EXPECT_EQ(calls[0].updates.size(), updatesBefore) << "no update after the cancel";
    for (const Calls& c : calls) {
        EXPECT_TRUE(c.finishes.empty());
        EXPECT_TRUE(c.fails.empty());
    }
    // The waiting loaders were dropped before they started, so they did not get even a first
    // update.
    EXPECT_TRUE(calls[1].updates.empty());
    EXPECT_FALSE(std::filesystem::exists(Persistent() / "out/slow.bin"));
}

TEST_F(Queue, CancelFromInsideACallbackStopsTheQueueAndANewLoadStillRuns) {
    Calls calls[3];
    auto first = Copy("a.bin");
    std::shared_ptr<Downloader> fresh = Copy("fresh.bin");
    bool freshDone = false;
    manager_->LoadAsset(
        first, nullptr,
        [&](const std::shared_ptr<Loader>&) {
            // By the time this runs, b is waiting behind the first loader. The cancel drops b
            // along with the load whose callback this is, and the call after it puts a new load
            // into the emptied queue.
            manager_->CancleLoading();
            manager_->LoadAsset(fresh, nullptr, [&](const std::shared_ptr<Loader>&) { freshDone = true; }, nullptr);
        },
        nullptr);
    Queue_(Copy("b.bin"), calls[1], "b");
    // Waits for the flag because the load that matters is the one queued from inside the callback.
    // The flag is set within that load's own finish callback, so the manager is stepped to idle
    // before the table is checked for it.
    ASSERT_TRUE(StepUntil([&] { return freshDone; }));
    EXPECT_TRUE(calls[1].finishes.empty() && calls[1].fails.empty() && calls[1].updates.empty());
    EXPECT_FALSE(manager_->ContainsLoaded(first->Path())) << "a load cancelled in its own callback is not kept";
    ASSERT_TRUE(StepUntil([&] { return !manager_->IsLoading(); }));
    EXPECT_TRUE(manager_->ContainsLoaded(fresh->Path()));
}

TEST_F(Queue, ALoadQueuedFromACompletionCallbackIsServedByTheRunningRoutine) {
    Calls second;
    long long firstFinish = -1;
    bool stillLoading = false;
    manager_->LoadAsset(
        Copy("a.bin"), nullptr,
        [&](const std::shared_ptr<Loader>&) {
            firstFinish = engine::Time::frameCount();
            // Queues b while a's finish callback is still on the stack, so the routine that called
            // it finds b when it looks for the next item.
            Queue_(Copy("b.bin"), second, "b");
            stillLoading = manager_->IsLoading();
        },
        nullptr);
    ASSERT_TRUE(StepUntil([&] { return !manager_->IsLoading(); }));
    EXPECT_TRUE(stillLoading);
    ASSERT_EQ(second.finishes.size(), 1u);
    // Makes sure there is a first update to read before front() is used.
    ASSERT_FALSE(second.updates.empty());
    EXPECT_EQ(second.updates.front(), firstFinish) << "started at once, by the routine that was running";
}

TEST_F(Queue, UnloadAllOnAnEmptyTableDoesNothingAndAfterItNothingIsLoaded) {
    // UnloadAll is called on a table that was not yet filled, on one with an entry and on one just
    // emptied. The calls that find nothing must simply return.
    manager_->UnloadAll();
    EXPECT_FALSE(manager_->ContainsLoaded(""));
    auto a = Copy("a.bin");
    manager_->LoadAsset(a, nullptr, nullptr, nullptr);
    ASSERT_TRUE(StepUntil([&] { return !manager_->IsLoading(); }));
    ASSERT_TRUE(manager_->ContainsLoaded(a->Path()));
    manager_->UnloadAll();
    EXPECT_FALSE(manager_->ContainsLoaded(a->Path()));
    manager_->UnloadAll();
}

// A record whose release fails, and a loader that hands it over at once.
class BrokenFile : public IFile {
public:
    explicit BrokenFile(std::string path) : path_(std::move(path)) {}
    // Name and Path both return a reference to the one stored string, so the result is valid only
    // as long as the record lives.
    const std::string& Name() const override { return path_; }
    const std::string& Path() const override { return path_; }
    // The path goes into the message so that the test can tell which entry's release threw.
    void Unload() override { throw std::runtime_error("unload threw for " + path_); }

private:
    std::string path_;
};
// Becomes Done as soon as Load has run and has no waiting to do, so the manager can take it from
// start to end without a frame passing.
class ReadyLoader : public Loader {
public:
    // The record is built here and handed to the base, so it exists before Load is called.
    explicit ReadyLoader(std::string path) : Loader(std::make_shared<BrokenFile>(std::move(path))) {}
    float Progress() const override { return 1; }
    LoadingState State() const override { return started_ ? LoadingState::Done : LoadingState::Non; }
    std::string Error() const override { return {}; }
    std::shared_ptr<KestFramework::Loader::ILoader> Load() override {
        started_ = true;
        // Needs the loader to be owned by a shared_ptr already, otherwise shared_from_this throws
        // std::bad_weak_ptr. The test creates its loaders with make_shared for this reason.
        return shared_from_this();
    }
    void Dispose() override {}
    bool KeepWaiting() const override { return false; }

private:
    bool started_ = false;
};

TEST_F(Queue, AnUnloadThatThrowsIsLoggedAndTheEntryIsRemovedRegardless) {
    for (const char* path : {"one", "two", "three"})
        manager_->LoadAsset(std::make_shared<ReadyLoader>(path), nullptr, nullptr, nullptr);
    EXPECT_FALSE(manager_->IsLoading()) << "loaders that are done at once drain the queue within the call";
    ASSERT_TRUE(manager_->ContainsLoaded("one"));
    // This record is a new object that merely shares the path of the loaded one: the entry is
    // found by path, not by address.
    manager_->UnloadAsset(std::make_shared<BrokenFile>("one"));
    EXPECT_FALSE(manager_->ContainsLoaded("one"));
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "unload threw for one"));
    // Two entries are left and both throw on release. Both messages must appear, so the first
    // throw must not end the sweep.
    manager_->UnloadAll();
    EXPECT_FALSE(manager_->ContainsLoaded("two"));
    EXPECT_FALSE(manager_->ContainsLoaded("three"));
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "unload threw for two"));
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "unload threw for three"));
}

TEST_F(Queue, ALoaderAwaitedByARoutineResumesItOnceTheLoadHasEnded) {
    // Empty on purpose: the routine needs a component to run on, and this one adds no behaviour of
    // its own.
    struct Waiter : engine::Component {};
    auto* waiter = engine::GameObject::Create("waiter")->AddComponent<Waiter>();
    auto loader = Copy("a.bin");
    // Loading stands for "not resumed yet". A routine resumed too early would store Loading again
    // and the wait below would not end.
    LoadingState seen = LoadingState::Loading;
    // The lambda captures nothing and receives what it needs as parameters. A coroutine's frame
    // keeps its parameters but not the closure object, which is destroyed at the end of this
    // statement. The loader is therefore passed by value, while the reference is good because seen
    // outlives the stepping.
    waiter->StartCoroutine([](std::shared_ptr<Downloader> l, LoadingState& out) -> engine::Routine {
        // Started by hand, as no manager takes part here; the await that follows just waits for
        // the end.
        l->Load();
        co_await l;
        out = l->State();
    }(loader, seen));
    ASSERT_TRUE(StepUntil([&] { return seen != LoadingState::Loading; }));
    EXPECT_EQ(seen, LoadingState::Done);
}


// Small cached texts end as they are started, within the call that queues them; a loader
// that has to wait holds the queue, and what comes after it waits its turn.
class CachedQueue : public Queue {
protected:
    // Every cached read is served at once, however slow the machine (a read past the
    // frame's budget would go to the I/O thread and end a frame later).
    CachedQueue() { engine::WebSystem::Get().SetLocalReadBudget(std::chrono::seconds(10)); }
    // The web system is shared by the whole process, so the budget is set to 2 ms again for the
    // tests that come later.
    ~CachedQueue() override { engine::WebSystem::Get().SetLocalReadBudget(std::chrono::milliseconds(2)); }

    std::shared_ptr<TextLoader> Text(const std::string& name) {
        // The content names the file, so t2.txt holds "text of t2.txt" and a mix-up between texts
        // would show.
        return std::make_shared<TextLoader>(LocalFile(name, "text of " + name));
    }
    // Queues `loader` and records, in order_, its name when it ends; `running` counts the
    // loaders seen Loading at each callback (more than one would break the queue's rule).
    void Track(const std::shared_ptr<Loader>& loader, const std::string& name, std::vector<std::shared_ptr<Loader>>& all,
               int& most) {
        // Must come before LoadAsset, because a cached text runs its callbacks within that call
        // and the count has to include it.
        all.push_back(loader);
        // The references lead to the caller's vector and counter, so those must outlive the load.
        // The lambda itself is copied into the callbacks and can be used after Track has returned.
        auto count = [&all, &most] {
            int n = 0;
            // Adds 1 for a loader in state Loading and 0 otherwise, so one Done, one Loading and
            // two Non give 1.
            for (const auto& l : all) n += l->State() == LoadingState::Loading;
            most = std::max(most, n);
        };
        manager_->LoadAsset(
            loader, [count](const std::shared_ptr<Loader>&) { count(); },
            [this, count, name](const std::shared_ptr<Loader>&) {
                count();
                order_.push_back(name);
            },
            [this, name](const std::string& e) { order_.push_back(name + " failed: " + e); });
    }
};

TEST_F(CachedQueue, CachedTextsEndInTheCallThatQueuesThemAndWaitBehindALoaderInFlight) {
    std::vector<std::shared_ptr<Loader>> all;
    int most = 0;
    Track(Text("t1.txt"), "t1", all, most);
    EXPECT_EQ(order_, std::vector<std::string>{"t1"}) << "ended within LoadAsset";
    EXPECT_FALSE(manager_->IsLoading());
    EXPECT_TRUE(manager_->ContainsLoaded(all[0]->Path()));
    // From here the queue has something to wait for, so t2 and t3 stay behind it although their
    // own reads would be served at once.
    Track(Copy("d.bin"), "d", all, most);  // a download: goes to the I/O thread and waits
    Track(Text("t2.txt"), "t2", all, most);
    Track(Text("t3.txt"), "t3", all, most);
    EXPECT_TRUE(manager_->IsLoading());
    EXPECT_EQ(all[2]->State(), LoadingState::Non) << "queued behind the download, not started";
    ASSERT_TRUE(StepUntil([&] { return !manager_->IsLoading(); }));
    EXPECT_EQ(order_, (std::vector<std::string>{"t1", "d", "t2", "t3"}));
    // Exactly 1 is expected: 2 would mean two loaders at work together, and 0 that no callback saw
    // a loader at work.
    EXPECT_EQ(most, 1);
    for (const auto& l : all) EXPECT_TRUE(manager_->ContainsLoaded(l->Path())) << l->Path();
    // The entries of all follow the Track calls, so index 2 is t2. The cast gives null if the
    // record has another type, hence the assertion before it is used.
    auto t2 = std::dynamic_pointer_cast<KestFramework::Loader::TextFile>(all[2]->File());
    ASSERT_TRUE(t2 && t2->Asset());
    EXPECT_EQ(t2->Asset()->text(), "text of t2.txt");
}

TEST_F(CachedQueue, ALoadQueuedFromTheCallbackOfACachedLoadRunsAfterItInTheSameCall) {
    bool loadingInside = false;
    auto second = Text("b.txt");
    manager_->LoadAsset(
        Text("a.txt"), nullptr,
        [&](const std::shared_ptr<Loader>&) {
            // With a's callback still running, this call adds b to the queue and returns. The
            // manager reports loading, and b starts once the callback is over.
            manager_->LoadAsset(second, nullptr, [&](const std::shared_ptr<Loader>&) { order_.push_back("b"); }, nullptr);
            loadingInside = manager_->IsLoading();
            EXPECT_EQ(second->State(), LoadingState::Non) << "not started inside the first one's callback";
            // Comes after the nested LoadAsset on purpose: had b run inside that call, the order
            // would be b, a.
            order_.push_back("a");
        },
        nullptr);
    EXPECT_TRUE(loadingInside);
    // No frame has been stepped up to here, so both loads ended within the one outer call.
    EXPECT_EQ(order_, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(manager_->IsLoading());
}

TEST_F(CachedQueue, ALoadQueuedFromTheFirstUpdateOfALoaderInFlightWaitsForIt) {
    std::vector<std::shared_ptr<Loader>> all;
    int most = 0;
    bool queued = false;
    auto download = Copy("d.bin");
    // Entered by hand since the download is not queued through Track. It takes index 0, and the
    // text queued from its update becomes index 1.
    all.push_back(download);
    manager_->LoadAsset(
        download,
        [&](const std::shared_ptr<Loader>&) {
            // The first update runs within LoadAsset, before the routine's handle is kept.
            if (!queued) Track(Text("t.txt"), "t", all, most);
            // The update callback runs again in later frames; the flag keeps it from queuing
            // another text each time.
            queued = true;
        },
        [&](const std::shared_ptr<Loader>&) {
            EXPECT_EQ(all[1]->State(), LoadingState::Non) << "started before the one in flight ended";
            order_.push_back("d");
        },
        nullptr);
    // No frame has passed, so this also shows that the first update ran within LoadAsset. It
    // guards the access to index 1 on the next line.
    ASSERT_TRUE(queued);
    EXPECT_EQ(all[1]->State(), LoadingState::Non);
    ASSERT_TRUE(StepUntil([&] { return !manager_->IsLoading(); }));
    EXPECT_EQ(order_, (std::vector<std::string>{"d", "t"}));
}

TEST_F(CachedQueue, CancelInACachedLoadsCallbackDropsTheRestAndALoadAfterItRuns) {
    auto dropped = Text("dropped.txt");
    auto fresh = Text("fresh.txt");
    manager_->LoadAsset(
        Text("a.txt"), nullptr,
        [&](const std::shared_ptr<Loader>&) {
            // Queued behind this one, then cancelled with it.
            manager_->LoadAsset(dropped, nullptr, [&](const std::shared_ptr<Loader>&) { order_.push_back("dropped"); },
                                [&](const std::string&) { order_.push_back("dropped failed"); });
            // Clears the queue, dropped included, and ends the load whose callback is running. The
            // call after it therefore finds no load in progress and runs fresh from start to end
            // before returning.
            manager_->CancleLoading();
            manager_->LoadAsset(fresh, nullptr, [&](const std::shared_ptr<Loader>&) { order_.push_back("fresh"); }, nullptr);
            // Reached after the nested load has returned, so "fresh" is already in the list and
            // "a" comes second. Without the cancel, the nested load would wait for this callback
            // to end.
            order_.push_back("a");
        },
        nullptr);
    // The order is settled before this; the frames give the dropped load the chance to show up if
    // it were still queued.
    StepFrames(3);
    EXPECT_EQ(order_, (std::vector<std::string>{"fresh", "a"})) << "fresh ran at once, inside the callback";
    EXPECT_FALSE(manager_->IsLoading());
    EXPECT_TRUE(manager_->ContainsLoaded(fresh->Path()));
    EXPECT_FALSE(manager_->ContainsLoaded(dropped->Path()));
}

TEST_F(CachedQueue, AManagerOnAnInactiveObjectRunsNothingUntilItIsActiveAgain) {
    manager_->gameObject()->SetActive(false);
    auto a = Text("a.txt");
    // The routine cannot start on an inactive object, which is logged as an error, but the loader
    // stays in the queue unstarted.
    manager_->LoadAsset(a, nullptr, [&](const std::shared_ptr<Loader>&) { order_.push_back("a"); }, nullptr);
    StepFrames(3);
    EXPECT_TRUE(order_.empty());
    EXPECT_EQ(a->State(), LoadingState::Non);
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "Coroutine couldn't be started"));
    manager_->gameObject()->SetActive(true);
    // This call starts the routine that could not run before. It serves a and then b, both from
    // cached reads, so the order is complete without a frame being stepped.
    manager_->LoadAsset(Text("b.txt"), nullptr, [&](const std::shared_ptr<Loader>&) { order_.push_back("b"); }, nullptr);
    EXPECT_EQ(order_, (std::vector<std::string>{"a", "b"})) << "the queue kept the first and served it first";
}

}  // namespace
