#pragma once
// The engine's web transport: one process-wide libcurl multi handle driven by its own
// I/O thread, so the network never waits for frames (at 10 Hz a download runs as fast as
// at 60 Hz) and a file download is written to disk from the I/O thread.
//
// Threads: every member is called on the main thread. The I/O thread starts with the first
// request and sleeps in the transport's poll (woken for new work, never spinning). What it
// learns reaches the main thread only through PollFrame, which the frame loop calls once
// per frame in its "poll transfers" step; the completion callbacks of requests seen done
// there run in the same frame's completion step (AsyncOperation::RunCompletions).
//
// Small local files at once: a GET of a file:// URL naming a regular file of at most 256 KiB,
// with a handler that is cheap on the main thread for that body (DownloadHandler::
// CheapOnMainThread and CheapOnMainThreadFor: the buffer handler, and the texture handler
// for a small picture), is read (and decoded) on the main thread inside SendWebRequest and
// published done before it returns, its completion callbacks queued for the coming
// completion step, as long as this frame's budget for such work lasts (SetLocalReadBudget;
// the time is counted from one PollFrame to the next). A routine that sends a request for a
// cached text or thumbnail thus sees it done in the same step. Everything else, including a file that cannot be
// opened (whose error text comes from the transport), goes to the I/O thread as usual.
//
// Local files are read only when they are regular files of at most kMaxLocalFileBytes: a
// file:// URL naming a FIFO, a device or a folder, or a bigger file, fails at once (a
// ConnectionError naming the path and the rule) without a byte read, so a FIFO cannot hold
// the I/O thread (and the exit waiting for it) and /dev/zero cannot be read for ever.
//
// Settings apply to requests sent after the change. TLS peer and host verification is
// always on; there is no switch to turn it off.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

inline constexpr std::int64_t kMaxLocalFileBytes = std::int64_t{1} << 30;  // 1 GiB

class WebRequest;
class WebRequestAsyncOperation;
namespace detail {
struct Transfer;
}

class WebSystem {
public:
    static WebSystem& Get();

    ~WebSystem();
    WebSystem(const WebSystem&) = delete;
    WebSystem& operator=(const WebSystem&) = delete;

    // Publishes every running request's state (progress, bytes, headers, response code)
    // and completes the operations of requests that finished since the last call, in the
    // order they were sent.
    void PollFrame();

    // Aborts every transfer and joins the I/O thread; the aborted requests are seen done,
    // with "Request aborted", at the next PollFrame. Idempotent; also runs at process exit.
    // A request sent afterwards starts the thread again.
    void Shutdown();

    // An extra PEM file of trusted certificate authorities (the development cloud's own CA),
    // trusted in addition to the system's store, never instead of it. "" drops it. The
    // file is read now; an unreadable one, or one without a PEM certificate, is logged as
    // an error and not used. Connections and TLS sessions are reused only among requests
    // sent under the same setting.
    void SetExtraCaFile(const std::string& path);
    void SetUserAgent(std::string userAgent);
    // Abandons a connection attempt after this long (default 30 s).
    void SetConnectTimeout(std::chrono::milliseconds timeout);
    // Aborts a transfer that runs slower than `bytesPerSecond` for `period` (default:
    // below 1 byte/s for 60 s). A period of 0 switches it off.
    void SetLowSpeedAbort(long bytesPerSecond, std::chrono::seconds period);
    // Bounds a whole transfer (default 0: unbounded; the low-speed abort catches stalls).
    void SetTotalTimeout(std::chrono::milliseconds timeout);

    // Main-thread time per frame that small local reads may take (default 2 ms; 0 sends
    // every request to the I/O thread). One read may end past the budget; the next waits.
    void SetLocalReadBudget(std::chrono::microseconds budget);

    // Removes the file at `path` on the I/O thread: freeing a large file takes the file
    // system tens of milliseconds, which the main thread must not wait for. A removal
    // still pending at Shutdown is done before it returns. Failures are not reported (the
    // caller has moved the file aside under a name of its own first).
    void DiscardFile(std::string path);

    // Requests sent and not yet seen done.
    size_t runningRequestCount() const;
    // Connections the transport has opened since the process started; a kept-alive
    // connection that serves another request is not counted again. Updated as transfers
    // end, so it may run ahead of what PollFrame has published.
    std::uint64_t connectionsOpened() const;

private:
    WebSystem();
    friend class WebRequest;
    void Send(const std::shared_ptr<WebRequestAsyncOperation>& operation);
    bool ServeLocalAtOnce(const std::shared_ptr<WebRequestAsyncOperation>& operation);
    bool RefuseLocal(const std::shared_ptr<WebRequestAsyncOperation>& operation);
    void Abort(const std::shared_ptr<detail::Transfer>& transfer);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
