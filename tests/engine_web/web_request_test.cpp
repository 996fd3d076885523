#include "support/param_names.h"
#include "support/reset_reuse_server.h"
#include "engine/log.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/download_handler_file.h"
#include "engine/web/web_request.h"
#include "engine/web/web_system.h"
#include "web_fixture.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace enginetest {
namespace {

using engine::WebRequest;
using Result = engine::WebRequest::Result;

std::string Body(const WebRequest& request) {
    auto buffer = request.downloadHandlerAs<engine::DownloadHandlerBuffer>();
    return buffer ? buffer->text() : std::string("<no buffer>");
}

std::shared_ptr<WebRequest> Fetch(const std::string& url) {
    auto request = WebRequest::Get(url);
    request->SendWebRequest();
    EXPECT_TRUE(FramesUntilDone(*request)) << url;
    return request;
}

// A port on 127.0.0.1 that is bound but not listening: connecting to it is refused.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

using WebRequestTest = WebTest;

TEST_F(WebRequestTest, FileUrlReadsTheWholeFile) {
    WriteFile(temp().path() / "a.txt", "local content");
    auto request = Fetch(FileUrl(temp().path() / "a.txt"));
    EXPECT_EQ(request->result(), Result::Success);
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->responseCode(), 0);
    EXPECT_EQ(request->downloadedBytes(), 13u);
    EXPECT_EQ(request->downloadProgress(), 1.0f);
    EXPECT_EQ(Body(*request), "local content");
    EXPECT_EQ(request->method(), "GET");
}

// A small local text is read within SendWebRequest; everything else waits for a PollFrame.
TEST_F(WebRequestTest, ASmallLocalTextIsDoneWhenSentAndItsCallbacksWaitForTheCompletionStep) {
    WriteFile(temp().path() / "small.txt", "cached");
    WriteFile(temp().path() / "empty.txt", "");
    WriteFile(temp().path() / "large.bin", Pattern(256 * 1024 + 1));
    struct Case {
        std::string url;
        bool fileHandler;
        bool doneAtOnce;
    };
    const Case cases[] = {
        {FileUrl(temp().path() / "small.txt"), false, true},
        {FileUrl(temp().path() / "empty.txt"), false, true},
        {FileUrl(temp().path() / "large.bin"), false, false},        // above the size bound
        {FileUrl(temp().path() / "missing.txt"), false, false},      // the transport's error text
        {FileUrl(temp().path() / "small.txt"), true, false},         // disk writes stay off the main thread
        {server().Url("/text"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + (c.fileHandler ? " (file handler)" : ""));
        auto request = WebRequest::Get(c.url);
        if (c.fileHandler) request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerFile>((temp().path() / "copy").string()));
        int calls = 0;
        request->SendWebRequest()->OnCompleted([&](engine::AsyncOperation&) { ++calls; });
        EXPECT_EQ(request->isDone(), c.doneAtOnce);
        engine::AsyncOperation::RunCompletions();
        EXPECT_EQ(calls, c.doneAtOnce ? 1 : 0);
        ASSERT_TRUE(FramesUntilDone(*request));
        engine::AsyncOperation::RunCompletions();
        EXPECT_EQ(calls, 1);
        if (c.doneAtOnce) {
            EXPECT_EQ(request->result(), Result::Success);
            EXPECT_EQ(request->downloadProgress(), 1.0f);
            EXPECT_EQ(request->downloadedBytes(), Body(*request).size());
        }
    }
    EXPECT_EQ(Body(*Fetch(FileUrl(temp().path() / "small.txt"))), "cached");
}

TEST_F(WebRequestTest, SmallLocalReadsStopForTheFrameWhenTheBudgetIsSpent) {
    WriteFile(temp().path() / "small.txt", "cached");
    const std::string url = FileUrl(temp().path() / "small.txt");
    engine::WebSystem::Get().SetLocalReadBudget(std::chrono::microseconds(0));
    auto waits = WebRequest::Get(url);
    waits->SendWebRequest();
    EXPECT_FALSE(waits->isDone());
    ASSERT_TRUE(FramesUntilDone(*waits));
    EXPECT_EQ(Body(*waits), "cached");

    // One read may overrun the budget; the next one in that frame goes to the I/O thread,
    // and the next frame has a fresh budget.
    engine::WebSystem::Get().SetLocalReadBudget(std::chrono::microseconds(1));
    engine::WebSystem::Get().PollFrame();
    auto first = WebRequest::Get(url), second = WebRequest::Get(url);
    first->SendWebRequest();
    second->SendWebRequest();
    EXPECT_TRUE(first->isDone());
    EXPECT_FALSE(second->isDone());
    ASSERT_TRUE(FramesUntilDone(*second));
    auto third = WebRequest::Get(url);
    third->SendWebRequest();
    EXPECT_TRUE(third->isDone());
    engine::WebSystem::Get().SetLocalReadBudget(std::chrono::milliseconds(2));
}

// Only regular files are read, and only up to the local-file cap: a folder, a FIFO (which
// would hold the transport, and the exit waiting for it, until someone writes) or a device
// (/dev/zero reads for ever) fails at once, naming the path and the rule, with no byte read.
TEST_F(WebRequestTest, LocalNamesThatAreNoRegularFileFailAtOnce) {
    const std::filesystem::path fifo = temp().path() / "pipe.glb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string paths[] = {temp().path().string(), fifo.string(), "/dev/zero", "/dev/null"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        for (bool fileHandler : {false, true}) {
            auto request = WebRequest::Get(FileUrl(path));
            if (fileHandler)
                request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerFile>((temp().path() / "copy").string()));
            request->SendWebRequest();
            ASSERT_TRUE(request->isDone()) << "refused when sent, not left to the transport";
            EXPECT_EQ(request->result(), Result::ConnectionError);
            EXPECT_EQ(request->error(), path + " is not a regular file (a folder, FIFO, socket or device is never read)");
            EXPECT_EQ(request->downloadedBytes(), 0u);
        }
    }
    // A regular file over the cap (sparse: no disk is spent) is refused before a byte is read.
    const std::filesystem::path big = temp().path() / "big.glb";
    WriteFile(big, "");
    std::filesystem::resize_file(big, static_cast<std::uintmax_t>(engine::kMaxLocalFileBytes) + 1);
    auto request = WebRequest::Get(FileUrl(big));
    request->SendWebRequest();
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_EQ(request->error(), big.string() + " is 1073741825 bytes, more than the 1073741824 bytes a local file may have");
}

TEST_F(WebRequestTest, MissingFileIsAConnectionErrorWithTheTransportText) {
    auto request = Fetch(FileUrl(temp().path() / "nothing-here.txt"));
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_NE(request->error().find("Couldn't open file"), std::string::npos) << request->error();
    EXPECT_EQ(Body(*request), "");
}

struct HttpCase {
    const char* path;
    Result result;
    long code;
    const char* body;
    const char* error;
};

class HttpResultTest : public WebTest, public ::testing::WithParamInterface<HttpCase> {};

TEST_P(HttpResultTest, ReportsResultCodeBodyAndError) {
    const HttpCase& c = GetParam();
    auto request = Fetch(server().Url(c.path));
    EXPECT_EQ(request->result(), c.result);
    EXPECT_EQ(request->responseCode(), c.code);
    EXPECT_EQ(Body(*request), c.body);
    EXPECT_EQ(request->error(), c.error);
    EXPECT_EQ(request->downloadedBytes(), std::string(c.body).size());
}

INSTANTIATE_TEST_SUITE_P(
    Http, HttpResultTest,
    ::testing::Values(HttpCase{"/text", Result::Success, 200, "hello from loopback", ""},
                      // An error status keeps its body for the caller.
                      HttpCase{"/missing", Result::ProtocolError, 404, "no such page", "HTTP/1.1 404 Not Found"},
                      HttpCase{"/redirect-text", Result::Success, 200, "hello from loopback", ""},
                      HttpCase{"/empty", Result::Success, 200, "", ""}),
    testsupport::NameFrom([](const HttpCase& c) { return c.path; }));

TEST_F(WebRequestTest, ConnectionRefusedIsAConnectionError) {
    RefusingPort port;
    auto request = Fetch("http://127.0.0.1:" + std::to_string(port.port()) + "/text");
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_EQ(request->responseCode(), 0);
    EXPECT_NE(request->error().find("Failed to connect to 127.0.0.1 port " + std::to_string(port.port())),
              std::string::npos)
        << request->error();
}

TEST_F(WebRequestTest, SchemesOtherThanFileHttpHttpsAreRefused) {
    for (std::string url : {"ftp://127.0.0.1/x", "dict://127.0.0.1/x", "gopher://127.0.0.1/x", "scp://127.0.0.1/x"}) {
        auto request = Fetch(url);
        std::string scheme = url.substr(0, url.find(':'));
        EXPECT_EQ(request->result(), Result::ConnectionError) << url;
        EXPECT_NE(request->error().find("\"" + scheme + "\""), std::string::npos) << request->error();
    }
}

TEST_F(WebRequestTest, ARedirectToAFileUrlIsRefused) {
    auto request = Fetch(server().Url("/redirect-file"));
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_NE(request->error().find("file"), std::string::npos) << request->error();
    EXPECT_EQ(Body(*request), "");
}

TEST_F(WebRequestTest, SendsRequestHeadersAndReadsResponseHeadersInAnyCase) {
    engine::WebSystem::Get().SetUserAgent("HalvaneTest/1");
    auto request = WebRequest::Get(server().Url("/echo"));
    request->SetRequestHeader("X-Echo", "first");
    request->SetRequestHeader("x-echo", "second");  // same name: replaces
    EXPECT_EQ(request->GetRequestHeader("X-ECHO"), "second");
    request->SendWebRequest();
    ASSERT_TRUE(FramesUntilDone(*request));
    engine::WebSystem::Get().SetUserAgent("Halvane");
    EXPECT_EQ(Body(*request), "second|HalvaneTest/1");

    auto text = Fetch(server().Url("/text"));
    EXPECT_EQ(text->GetResponseHeader("x-reply"), "abc");
    EXPECT_EQ(text->GetResponseHeader("X-REPLY"), "abc");
    EXPECT_EQ(text->GetResponseHeader("Content-Length"), "19");
    EXPECT_EQ(text->GetResponseHeader("X-Absent"), std::nullopt);
}

TEST_F(WebRequestTest, AHeaderWithALineBreakIsRefused) {
    engine::ScopedCapture cap;
    auto request = WebRequest::Get(server().Url("/echo"));
    request->SetRequestHeader("X-Echo", "a\r\nX-Injected: 1");
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "WebRequest.SetRequestHeader refused"));
    EXPECT_EQ(request->GetRequestHeader("X-Echo"), std::nullopt);
}

TEST_F(WebRequestTest, StateChangesOnlyAtPollFrame) {
    constexpr size_t kHalf = 300 * 1000;
    auto request = WebRequest::Get(server().Url("/stall/" + std::to_string(kHalf)));
    auto operation = request->SendWebRequest();

    struct Seen {
        bool done;
        std::uint64_t bytes;
        float progress;
        float opProgress;
        long code;
        Result result;
        bool operator==(const Seen&) const = default;
    };
    auto read = [&] {
        return Seen{request->isDone(), request->downloadedBytes(), request->downloadProgress(),
                    operation->progress(), request->responseCode(), request->result()};
    };
    bool sawHalf = false;
    bool released = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!request->isDone() && std::chrono::steady_clock::now() < deadline) {
        engine::WebSystem::Get().PollFrame();
        Seen afterPoll = read();
        // The I/O thread goes on meanwhile; the main thread's view must not.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ASSERT_EQ(read(), afterPoll);
        if (!afterPoll.done && afterPoll.bytes == kHalf) {
            sawHalf = true;
            EXPECT_FLOAT_EQ(afterPoll.progress, 0.5f);
            EXPECT_FLOAT_EQ(afterPoll.opProgress, 0.5f);
            EXPECT_EQ(afterPoll.code, 200);
            EXPECT_EQ(afterPoll.result, Result::InProgress);
            EXPECT_EQ(request->GetResponseHeader("content-length"), std::to_string(2 * kHalf));
            if (!released) {
                server().ReleaseStalls();
                released = true;
            }
        }
        engine::AsyncOperation::RunCompletions();
    }
    ASSERT_TRUE(request->isDone());
    EXPECT_TRUE(sawHalf);
    EXPECT_EQ(request->result(), Result::Success);
    EXPECT_EQ(request->downloadedBytes(), 2 * kHalf);
    EXPECT_EQ(Body(*request), Pattern(2 * kHalf));
}

TEST_F(WebRequestTest, CompletionCallbacksRunInTheCompletionStepOfTheFrameThatSeesDone) {
    auto request = WebRequest::Get(server().Url("/bytes/200000"));
    int calls = 0;
    bool doneWhenCalled = false;
    request->SendWebRequest()->OnCompleted([&](engine::AsyncOperation& op) {
        ++calls;
        doneWhenCalled = op.isDone() && request->isDone();
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        engine::WebSystem::Get().PollFrame();
        bool done = request->isDone();
        EXPECT_EQ(calls, 0);
        engine::AsyncOperation::RunCompletions();
        EXPECT_EQ(calls, done ? 1 : 0);
        if (done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(doneWhenCalled);
    EXPECT_EQ(request->result(), Result::Success);
}

TEST_F(WebRequestTest, AReleasedRequestStillCompletesAndCallsBack) {
    int calls = 0;
    Result seen = Result::InProgress;
    WebRequest::Get(server().Url("/text"))->SendWebRequest()->OnCompleted([&](engine::AsyncOperation& op) {
        ++calls;
        seen = static_cast<engine::WebRequestAsyncOperation&>(op).webRequest()->result();
    });
    ASSERT_TRUE(FramesUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, Result::Success);
    EXPECT_EQ(engine::WebSystem::Get().runningRequestCount(), 0u);
}

TEST_F(WebRequestTest, SendingTwiceReturnsTheSameOperation) {
    auto request = WebRequest::Get(server().Url("/text"));
    auto first = request->SendWebRequest();
    EXPECT_EQ(request->SendWebRequest(), first);
    ASSERT_TRUE(FramesUntilDone(*request));
    EXPECT_EQ(request->SendWebRequest(), first);
}

struct StopCase {
    const char* name;
    bool useFile;
    bool removeFileOnAbort;
    bool dispose;
};

class StopRunningTest : public WebTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopRunningTest, EndsAsAbortedAndTearsDownTheTransfer) {
    const StopCase& c = GetParam();
    constexpr size_t kHalf = 200 * 1000;
    auto request = WebRequest::Get(server().Url("/stall/" + std::to_string(kHalf)));
    auto target = temp().path() / "partial.bin";
    if (c.useFile) {
        auto file = std::make_shared<engine::DownloadHandlerFile>(target.string());
        file->removeFileOnAbort = c.removeFileOnAbort;
        request->SetDownloadHandler(file);
    }
    auto operation = request->SendWebRequest();
    auto handler = request->downloadHandler();  // the default buffer exists once sent
    int calls = 0;
    operation->OnCompleted([&](engine::AsyncOperation&) { ++calls; });
    ASSERT_TRUE(FramesUntil([&] { return request->downloadedBytes() == kHalf; }));

    if (c.dispose)
        request->Dispose();
    else
        request->Abort();
    ASSERT_TRUE(FramesUntilDone(*request));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_EQ(request->error(), "Request aborted");
    EXPECT_EQ(request->downloadHandler() == nullptr, c.dispose);
    EXPECT_TRUE(handler->isDone());
    if (c.useFile) {
        EXPECT_EQ(std::filesystem::exists(target), !c.removeFileOnAbort);
    } else {
        EXPECT_TRUE(std::static_pointer_cast<engine::DownloadHandlerBuffer>(handler)->data().empty());
    }

    // The server finds its client gone once it may go on.
    server().ReleaseStalls();
    EXPECT_TRUE(FramesUntil([&] { return server().clientsGone() >= 1; }));
}

INSTANTIATE_TEST_SUITE_P(Stop, StopRunningTest,
                         ::testing::Values(StopCase{"AbortBuffer", false, false, false},
                                           StopCase{"AbortFileKept", true, false, false},
                                           StopCase{"AbortFileRemoved", true, true, false},
                                           StopCase{"DisposeBuffer", false, false, true},
                                           StopCase{"DisposeFileRemoved", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebRequestTest, AbortRightAfterSendingEndsAborted) {
    auto request = WebRequest::Get(server().Url("/stall/1000"));
    request->SendWebRequest();
    request->Abort();
    ASSERT_TRUE(FramesUntilDone(*request));
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_EQ(request->error(), "Request aborted");
    EXPECT_EQ(Body(*request), "");
}

struct LimitCase {
    const char* name;
    long lowSpeedBytesPerSecond;
    int lowSpeedSeconds;
    int totalTimeoutMs;
    const char* error;
};

class TransferLimitTest : public WebTest, public ::testing::WithParamInterface<LimitCase> {
protected:
    void TearDown() override {
        engine::WebSystem::Get().SetLowSpeedAbort(1, std::chrono::seconds(60));
        engine::WebSystem::Get().SetTotalTimeout(std::chrono::milliseconds(0));
        WebTest::TearDown();
    }
};

TEST_P(TransferLimitTest, AStalledTransferEndsAsAConnectionError) {
    const LimitCase& c = GetParam();
    engine::WebSystem::Get().SetLowSpeedAbort(c.lowSpeedBytesPerSecond, std::chrono::seconds(c.lowSpeedSeconds));
    engine::WebSystem::Get().SetTotalTimeout(std::chrono::milliseconds(c.totalTimeoutMs));
    auto request = WebRequest::Get(server().Url("/stall/1000"));
    request->SendWebRequest();
    ASSERT_TRUE(FramesUntilDone(*request));
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_NE(request->error().find(c.error), std::string::npos) << request->error();
    EXPECT_TRUE(request->timedOut());
    EXPECT_FALSE(request->tlsFailed());
    EXPECT_EQ(request->downloadedBytes(), 1000u);
}

// libcurl keeps the first error text of a transfer: one that recovered from a dead kept
// connection and then ran out of time carries the recovered failure's text. Only the code
// says it timed out.
TEST_F(WebRequestTest, ATimeOutAfterARecoveredFailureIsStillATimeOut) {
    testsupport::ResetReuseServer reset;
    auto first = Fetch(reset.Url("/first"));
    ASSERT_EQ(first->result(), Result::Success);
    ASSERT_EQ(Body(*first), "ok");
    EXPECT_EQ(first->transportCode(), 0);
    auto second = WebRequest::Get(reset.Url("/second"));
    second->SetTimeout(400);
    second->SendWebRequest();
    ASSERT_TRUE(FramesUntilDone(*second));
    EXPECT_EQ(reset.resets(), 1);
    EXPECT_EQ(reset.connections(), 2) << "the reset connection is retried on a fresh one";
    EXPECT_EQ(second->result(), Result::ConnectionError);
    EXPECT_TRUE(second->timedOut()) << second->error();
    EXPECT_FALSE(second->tlsFailed());

    // Refused: a connection error that is no time-out.
    RefusingPort refusing;
    auto refused = Fetch("http://127.0.0.1:" + std::to_string(refusing.port()) + "/");
    EXPECT_EQ(refused->result(), Result::ConnectionError);
    EXPECT_NE(refused->transportCode(), 0);
    EXPECT_FALSE(refused->timedOut());
}

INSTANTIATE_TEST_SUITE_P(Limits, TransferLimitTest,
                         ::testing::Values(LimitCase{"LowSpeed", 100000, 1, 0, "Operation too slow"},
                                           LimitCase{"TotalTimeout", 1, 0, 300, "Operation timed out"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebRequestTest, DisposeIsSafeBeforeSendingAndAfterDone) {
    auto unsent = WebRequest::Get(server().Url("/text"));
    unsent->Dispose();
    unsent->Dispose();
    EXPECT_TRUE(unsent->isDisposed());
    EXPECT_EQ(unsent->downloadHandler(), nullptr);
    auto operation = unsent->SendWebRequest();
    EXPECT_TRUE(operation->isDone());
    EXPECT_TRUE(unsent->isDone());
    EXPECT_EQ(unsent->result(), Result::ConnectionError);
    EXPECT_EQ(unsent->error(), "Request disposed");
    unsent->Abort();

    auto finished = Fetch(server().Url("/text"));
    finished->Abort();
    finished->Dispose();
    EXPECT_EQ(finished->result(), Result::Success);
    EXPECT_EQ(finished->responseCode(), 200);
    EXPECT_EQ(finished->GetResponseHeader("X-Reply"), "abc");
    EXPECT_EQ(finished->downloadHandler(), nullptr);
}

TEST_F(WebRequestTest, ShutdownAbortsRunningRequestsAndTheNextRequestRestartsTheSystem) {
    auto stalled = WebRequest::Get(server().Url("/stall/1000"));
    stalled->SendWebRequest();
    ASSERT_TRUE(FramesUntil([&] { return stalled->downloadedBytes() == 1000; }));
    engine::WebSystem::Get().Shutdown();
    engine::WebSystem::Get().Shutdown();
    EXPECT_FALSE(stalled->isDone());  // seen at the next frame, not inside Shutdown
    Frame();
    EXPECT_TRUE(stalled->isDone());
    EXPECT_EQ(stalled->error(), "Request aborted");

    auto after = Fetch(server().Url("/text"));
    EXPECT_EQ(after->result(), Result::Success);
}

TEST_F(WebRequestTest, ADiscardedFileIsRemovedByTheIoThreadAndShutdownFinishesPendingRemovals) {
    testsupport::TempDir dir;
    const auto first = dir.path() / "first.bin", second = dir.path() / "second.bin";
    std::ofstream(first) << "one";
    std::ofstream(second) << "two";
    engine::WebSystem::Get().DiscardFile(first.string());
    ASSERT_TRUE(FramesUntil([&] { return !std::filesystem::exists(first); }));
    engine::WebSystem::Get().DiscardFile(second.string());
    engine::WebSystem::Get().Shutdown();
    EXPECT_FALSE(std::filesystem::exists(second)) << "done before Shutdown returned";
    // A name that is not there is no error, and the system still serves requests after it.
    engine::WebSystem::Get().DiscardFile((dir.path() / "never.bin").string());
    EXPECT_EQ(Fetch(server().Url("/text"))->result(), Result::Success);
}

TEST(UrlForLogTest, DropsQueryFragmentAndUserInfo) {
    struct Case {
        const char* url;
        const char* logged;
    };
    for (const Case& c : {Case{"https://h.example:8443/a/b?sign=abc&key=k", "https://h.example:8443/a/b"},
                          Case{"https://h.example/a#frag", "https://h.example/a"},
                          Case{"https://user:secret@h.example/a?x=1", "https://h.example/a"},
                          Case{"http://h.example?x=1", "http://h.example"},
                          Case{"file:///tmp/a@b/c.txt", "file:///tmp/a@b/c.txt"},
                          Case{"https://h.example/p@th", "https://h.example/p@th"}}) {
        EXPECT_EQ(engine::UrlForLog(c.url), c.logged) << c.url;
    }
}

TEST_F(WebRequestTest, FiftyConcurrentRequestsAllArriveIntact) {
    std::vector<std::shared_ptr<WebRequest>> requests;
    std::vector<size_t> sizes;
    for (size_t i = 0; i < 50; ++i) {
        sizes.push_back(1000 + i * 7919);
        requests.push_back(WebRequest::Get(server().Url("/bytes/" + std::to_string(sizes.back()))));
        requests.back()->SendWebRequest();
    }
    EXPECT_EQ(engine::WebSystem::Get().runningRequestCount(), 50u);
    ASSERT_TRUE(FramesUntil([&] {
        for (auto& r : requests)
            if (!r->isDone()) return false;
        return true;
    }, std::chrono::seconds(120)));
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i]->result(), Result::Success) << i << " " << requests[i]->error();
        EXPECT_TRUE(Body(*requests[i]) == Pattern(sizes[i])) << i;
    }
}

// The server is started and stopped around tests: a stop that comes before its accept
// loop has begun must still end it (the test would hang otherwise).
TEST(TestHttpServer, StopsRightAfterStart) {
    for (int i = 0; i < 20; ++i) LoopbackServer server;
}

}  // namespace
}  // namespace enginetest
