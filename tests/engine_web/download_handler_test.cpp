/*
 * Checks the contract between web requests and download handlers with real transfers from a
 * loopback server and from local files. A recording handler notes which hooks run, in what order
 * and on which thread, and can be told to fail in one of them to show how that changes the
 * request's result. The buffer and file handlers are then tested by the bytes they deliver and the
 * errors they report. Requests over HTTP need frames to be pumped until they are done, whereas a
 * small local file can finish inside SendWebRequest.
 */
#include "support/param_names.h"
#include "engine/web/download_handler.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/download_handler_file.h"
#include "engine/web/web_request.h"
#include "web_fixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace enginetest {
namespace {

using engine::WebRequest;
using Result = engine::WebRequest::Result;

// A handler of the kind a texture or model handler would be: it collects on the I/O
// thread, "decodes" in OnComplete, and hands the result over in OnPublished. It records
// every hook with the thread it ran on.
class RecordingHandler : public engine::DownloadHandler {
public:
    // One run of a hook, with the thread that made its first call.
    struct Call {
        std::string hook;
        std::thread::id thread;
    };
    // failIn names the hook that is to fail; the empty default matches none.
    explicit RecordingHandler(std::string failIn = {}) : failIn_(std::move(failIn)) {}

    // Returns a copy made under the lock, so a test can walk the list without holding the mutex.
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::string decoded;  // main thread, set in OnPublished
    bool cheap = false;   // lets a small local file be served on the main thread
    // Stays at -1 unless OnComplete runs.
    long responseCode = -1;

protected:
    bool OnStart(std::int64_t expectedLength) override { return Record("start"); }
    // Copies the bytes, since a span owns nothing, and does so before Record, so a call that fails
    // has still stored its data.
    bool OnReceiveData(std::span<const std::uint8_t> bytes) override {
        body_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return Record("receive");
    }
    // The "decoded" text is just the body size, so 300000 bytes give "decoded:300000". It is
    // parked in a private member until OnPublished copies it to the public one.
    bool OnComplete(long code) override {
        responseCode = code;
        decodedOnIo_ = "decoded:" + std::to_string(body_.size());
        return Record("complete");
    }
    void OnAbort() override { Record("abort"); }
    bool CheapOnMainThread() const override { return cheap; }
    void OnPublished() override {
        Record("published");
        decoded = decodedOnIo_;
    }

private:
    bool Record(const std::string& hook) {
        {
            std::lock_guard lock(mutex_);
            // Repeats of the same hook in a row are folded into one entry. A body may arrive in
            // any number of pieces, and this keeps the expected lists at a single "receive".
            if (calls_.empty() || calls_.back().hook != hook) calls_.push_back({hook, std::this_thread::get_id()});
        }
        // The inner scope has ended, so the mutex is not held while the base class handles the
        // failure.
        if (hook == failIn_) {
            Fail("cannot decode in " + hook);
            return false;
        }
        return true;
    }

    std::string failIn_;
    std::string body_;
    std::string decodedOnIo_;
    // Guards calls_ alone; mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

std::vector<std::string> Hooks(const RecordingHandler& h) {
    std::vector<std::string> out;
    // The loop keeps the returned copy alive until it ends, so the references into it stay valid.
    for (auto& c : h.calls()) out.push_back(c.hook);
    return out;
}

using DownloadHandlerTest = WebTest;

TEST_F(DownloadHandlerTest, HooksRunInOrderOnTheIoThreadAndPublishOnTheMainThread) {
    auto handler = std::make_shared<RecordingHandler>();
    auto request = WebRequest::Get(server().Url("/bytes/300000"));
    request->SetDownloadHandler(handler);
    bool publishedBeforeCallback = false;
    // Records what the handler shows at the moment the callback runs; checking after the wait
    // could not tell which of the two came first.
    request->SendWebRequest()->OnCompleted([&](engine::AsyncOperation&) {
        publishedBeforeCallback = handler->decoded == "decoded:300000";
    });
    ASSERT_TRUE(FramesUntilDone(*request));
    // Runs completion callbacks explicitly, because the wait above ends on the request being done,
    // not on its callback having run.
    engine::AsyncOperation::RunCompletions();

    EXPECT_EQ(request->result(), Result::Success);
    EXPECT_EQ(Hooks(*handler), (std::vector<std::string>{"start", "receive", "complete", "published"}));
    auto calls = handler->calls();
    // Covers the hooks before the last one, which must be off the main thread. Writing i + 1 <
    // size() avoids the wrap-around that size() - 1 would have on an empty list.
    for (size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_NE(calls[i].thread, std::this_thread::get_id()) << calls[i].hook;
    EXPECT_EQ(calls.back().thread, std::this_thread::get_id());
    EXPECT_EQ(handler->responseCode, 200);
    EXPECT_TRUE(publishedBeforeCallback);
    EXPECT_TRUE(handler->isDone());
    EXPECT_EQ(handler->error(), "");
}

// A small local file read whole on the main thread: a handler that does not keep the
// vector still sees its usual hooks with the whole body (and can fail in them); the buffer
// handler holds the same bytes with the spare capacity a parser reading in place needs.
TEST_F(DownloadHandlerTest, ASmallLocalFileReachesEveryHandlerWholeOnTheMainThread) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content += static_cast<char>('a' + i % 26);
    WriteFile(temp().path() / "small.txt", content);
    const std::string url = FileUrl(temp().path() / "small.txt");

    for (const char* failIn : {"", "receive"}) {
        SCOPED_TRACE(failIn);
        auto handler = std::make_shared<RecordingHandler>(failIn);
        handler->cheap = true;
        auto request = WebRequest::Get(url);
        request->SetDownloadHandler(handler);
        request->SendWebRequest();
        // No frame has been pumped: the whole transfer took place inside SendWebRequest.
        ASSERT_TRUE(request->isDone());
        const bool fails = *failIn != 0;
        EXPECT_EQ(request->result(), fails ? Result::DataProcessingError : Result::Success);
        // A failure in "receive" puts "abort" in the place of "complete", yet "published" still
        // follows because the handler had been started.
        EXPECT_EQ(Hooks(*handler), fails ? (std::vector<std::string>{"start", "receive", "abort", "published"})
                                         : (std::vector<std::string>{"start", "receive", "complete", "published"}));
        for (const auto& call : handler->calls()) EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.hook;
        if (!fails) EXPECT_EQ(handler->decoded, "decoded:5000");
        // A failed transfer reports 0 bytes, even though the handler was given the body.
        EXPECT_EQ(request->downloadedBytes(), fails ? 0u : content.size());
    }

    auto buffer = std::make_shared<engine::DownloadHandlerBuffer>();
    auto request = WebRequest::Get(url);
    request->SetDownloadHandler(buffer);
    request->SendWebRequest();
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), Result::Success);
    EXPECT_EQ(std::string(buffer->data().begin(), buffer->data().end()), content);
    EXPECT_GE(buffer->data().capacity(), content.size() + 64);
}

// error is the text expected from the request; the handler's own text is derived from failIn in
// the test.
struct FailCase {
    const char* failIn;
    const char* path;
    Result result;
    const char* error;
    std::vector<std::string> hooks;
};

class HandlerFailureTest : public WebTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(HandlerFailureTest, EndsAsDataProcessingErrorUnlessTheServerAnsweredAnError) {
    const FailCase& c = GetParam();
    auto handler = std::make_shared<RecordingHandler>(c.failIn);
    auto request = WebRequest::Get(server().Url(c.path));
    request->SetDownloadHandler(handler);
    request->SendWebRequest();
    ASSERT_TRUE(FramesUntilDone(*request));
    EXPECT_EQ(request->result(), c.result);
    EXPECT_EQ(request->error(), c.error);
    EXPECT_EQ(Hooks(*handler), c.hooks);
    // The handler keeps its own message in each case. For "/missing" the request reports the 404
    // status line while the handler still says "cannot decode in complete".
    EXPECT_EQ(handler->error(), std::string("cannot decode in ") + c.failIn);
}

// The lists show where a failure cuts the sequence: failing in "start" skips "receive", and
// failing in "start" or "receive" leads to "abort". Failing in "complete" adds no "abort", as the
// final hook has already run. The path is part of the test name because "complete" occurs twice.
INSTANTIATE_TEST_SUITE_P(
    Fail, HandlerFailureTest,
    ::testing::Values(
        FailCase{"start", "/text", Result::DataProcessingError, "cannot decode in start", {"start", "abort", "published"}},
        FailCase{"receive", "/text", Result::DataProcessingError, "cannot decode in receive",
                 {"start", "receive", "abort", "published"}},
        FailCase{"complete", "/text", Result::DataProcessingError, "cannot decode in complete",
                 {"start", "receive", "complete", "published"}},
        // The error status is the cause worth reporting, not the handler's view of the error page.
        FailCase{"complete", "/missing", Result::ProtocolError, "HTTP/1.1 404 Not Found",
                 {"start", "receive", "complete", "published"}}),
    testsupport::NameFrom([](const FailCase& c) { return std::string(c.failIn) + " " + c.path; }));

TEST_F(DownloadHandlerTest, AFailureBeforeAnyBodyNeverStartsTheHandler) {
    auto handler = std::make_shared<RecordingHandler>();
    auto request = WebRequest::Get(FileUrl(temp().path() / "absent.bin"));
    request->SetDownloadHandler(handler);
    request->SendWebRequest();
    ASSERT_TRUE(FramesUntilDone(*request));
    EXPECT_EQ(request->result(), Result::ConnectionError);
    // Never started: nothing to hand over, so no OnPublished either.
    EXPECT_EQ(Hooks(*handler), std::vector<std::string>{"abort"});
    // Being aborted counts as done, even for a handler that never started.
    EXPECT_TRUE(handler->isDone());
}

TEST_F(DownloadHandlerTest, BufferShowsNothingBeforeDone) {
    // The server sends 1000 of 2000 bytes and then holds the rest, which gives the test a steady
    // half-finished state to look at.
    auto request = WebRequest::Get(server().Url("/stall/1000"));
    request->SendWebRequest();
    // No handler was set, so this is the one the request made for itself.
    auto buffer = request->downloadHandlerAs<engine::DownloadHandlerBuffer>();
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return request->downloadedBytes() == 1000; }));
    EXPECT_FALSE(buffer->isDone());
    EXPECT_TRUE(buffer->data().empty());
    EXPECT_EQ(buffer->text(), "");
    // Must come after the checks above, since it lets the second half through.
    server().ReleaseStalls();
    ASSERT_TRUE(FramesUntilDone(*request));
    EXPECT_EQ(buffer->data().size(), 2000u);
}

// lengthKnown tells whether the total size is available up front; when it is not, progress has to
// stay at 0 until the end.
struct FileDownloadCase {
    const char* name;
    std::string source;  // a server path, or "file" for a local file source
    size_t size;
    bool lengthKnown;
};

class FileDownloadTest : public WebTest, public ::testing::WithParamInterface<FileDownloadCase> {};

TEST_P(FileDownloadTest, WritesTheBodyByteForByte) {
    const FileDownloadCase& c = GetParam();
    // For HTTP sources the size completes the path, as in "/bytes/5000000". For "file" this value
    // is replaced just below.
    std::string url = server().Url(c.source + std::to_string(c.size));
    if (c.source == "file") {
        WriteFile(temp().path() / "source.bin", Pattern(c.size));
        url = FileUrl(temp().path() / "source.bin");
    }
    auto target = temp().path() / "target.bin";
    // The target starts with other content, so a handler that appended, or left the file alone for
    // an empty body, would be caught. In the HttpEmpty row the file must end up with 0 bytes.
    WriteFile(target, "old content that is longer than nothing");
    auto request = WebRequest::Get(url);
    request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerFile>(target.string()));
    request->SendWebRequest();
    bool progressBeforeDoneWasZero = true;
    ASSERT_TRUE(FramesUntil([&] {
        // Sampled on each pass of the wait; isDone is tested first so that the final 1.0 does not
        // count as early progress.
        if (!request->isDone() && request->downloadProgress() != 0) progressBeforeDoneWasZero = false;
        return request->isDone();
    }));
    EXPECT_EQ(request->result(), Result::Success) << request->error();
    EXPECT_EQ(request->downloadedBytes(), c.size);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(ReadFile(target) == Pattern(c.size));
    if (!c.lengthKnown) {
        EXPECT_TRUE(progressBeforeDoneWasZero);
    }
    // Holds for an empty body and for an unknown length too.
    EXPECT_EQ(request->downloadProgress(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Files, FileDownloadTest,
                         ::testing::Values(FileDownloadCase{"HttpKnownLength", "/bytes/", 5'000'000, true},
                                           FileDownloadCase{"HttpChunked", "/chunked/", 3'000'000, false},
                                           FileDownloadCase{"HttpEmpty", "/bytes/", 0, true},
                                           FileDownloadCase{"LocalFile", "file", 2'000'000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// reason is the system's error text expected inside the request's message.
struct UnwritableCase {
    const char* name;
    std::string target;  // relative to the temp folder unless absolute
    const char* reason;
};

class UnwritableTargetTest : public WebTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTargetTest, FailsAsDataProcessingErrorNamingPathAndReason) {
    const UnwritableCase& c = GetParam();
    // Serves the ParentIsAFile row, where a regular file stands in the place of a folder.
    WriteFile(temp().path() / "plainfile", "x");
    // An absolute target is used as it is. front() needs a target that is not empty.
    std::string target = c.target.front() == '/' ? c.target : (temp().path() / c.target).string();
    auto request = WebRequest::Get(server().Url("/bytes/1000000"));
    request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerFile>(target));
    request->SendWebRequest();
    ASSERT_TRUE(FramesUntilDone(*request));
    EXPECT_EQ(request->result(), Result::DataProcessingError);
    // Matched just up to "cannot", so the rest of the wording may differ between a failed open and
    // a failed write.
    EXPECT_NE(request->error().find("DownloadHandlerFile cannot"), std::string::npos) << request->error();
    EXPECT_NE(request->error().find(target), std::string::npos) << request->error();
    EXPECT_NE(request->error().find(c.reason), std::string::npos) << request->error();
    EXPECT_FALSE(std::filesystem::exists(temp().path() / "no-such-folder"));  // no folder was made
}

// The first two rows fail because the path cannot be opened. /dev/full does open and fails on
// writing, so it covers the later error path.
INSTANTIATE_TEST_SUITE_P(Unwritable, UnwritableTargetTest,
                         ::testing::Values(UnwritableCase{"MissingFolder", "no-such-folder/out.bin", "No such file or directory"},
                                           UnwritableCase{"ParentIsAFile", "plainfile/out.bin", "Not a directory"},
                                           // A full disk: every write to /dev/full fails with ENOSPC.
                                           UnwritableCase{"FullDisk", "/dev/full", "No space left on device"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace enginetest
