#pragma once
// A web request: a main-thread object whose transfer runs on the web system's I/O thread.
//
// Everything a request reports (progress, bytes, headers, response code, done, result,
// error) is a snapshot that the web system publishes once per frame (WebSystem::PollFrame),
// so every reader in one frame sees the same values, and a request is seen done, its
// operation completed and its completion callbacks queued, in exactly one frame. The one
// exception: a small local file that the web system serves at once (see web_system.h) is
// already done when SendWebRequest returns, and stays so.
//
// Lifecycle: created by Get, configured, sent once with SendWebRequest; from then on the
// web system keeps the request and its operation alive until it is seen done, so
// completion callbacks run even when the caller keeps no reference. Abort and Dispose are
// safe in every state; a request that is aborted (or disposed) while running completes in
// a later frame as a connection error with the error "Request aborted", unless its
// transfer had already finished, in which case it reports how it finished.
//
// Schemes: file, http and https only (redirects: http and https only); anything else
// ends as a connection error with the transport's text. TLS is always verified.
#include "engine/async_operation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class DownloadHandler;
class WebRequest;
class WebSystem;
namespace detail {
struct Transfer;
}

// Orders header names as HTTP compares them: ASCII case-insensitively.
struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

// `url` fit for a log line: without its query and fragment (a signed query carries keys and
// signatures) and without user info ("user:password@"). Everything else is kept.
std::string UrlForLog(std::string_view url);

// The operation of one sent request. Its progress is the request's download progress.
class WebRequestAsyncOperation : public AsyncOperation {
    struct Key {};

public:
    WebRequestAsyncOperation(Key, std::shared_ptr<WebRequest> request) : request_(std::move(request)) {}
    const std::shared_ptr<WebRequest>& webRequest() const { return request_; }

private:
    friend class WebRequest;
    friend class WebSystem;
    void Publish(float progress, bool done);

    std::shared_ptr<WebRequest> request_;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
    struct Key {};

public:
    enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

    // A GET request of `url`. The URL is used unchanged (file:// for local files).
    static std::shared_ptr<WebRequest> Get(std::string url);
    // A POST of `body` (sent as is; set its Content-Type with SetRequestHeader).
    static std::shared_ptr<WebRequest> Post(std::string url, std::string body);

    WebRequest(Key, std::string method, std::string url);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& url() const { return url_; }
    const std::string& method() const { return method_; }

    // Before sending only (later calls are ignored with a warning). A second call with the
    // same name (any case) replaces the value. Names or values holding CR or LF are
    // refused with an error, so a header cannot smuggle in another one.
    void SetRequestHeader(std::string name, std::string value);
    std::optional<std::string> GetRequestHeader(std::string_view name) const;

    // Before sending only: the whole transfer ends as a connection error after this long
    // (0, the default, keeps the web system's setting).
    void SetTimeout(long milliseconds);
    // Bytes of the request body (0 for GET).
    std::size_t uploadBytes() const { return body_ ? body_->size() : 0; }

    // Before sending only. Without one, sending attaches a DownloadHandlerBuffer.
    void SetDownloadHandler(std::shared_ptr<DownloadHandler> handler);
    // The handler, or null after Dispose.
    const std::shared_ptr<DownloadHandler>& downloadHandler() const { return handler_; }
    template <class T>
    std::shared_ptr<T> downloadHandlerAs() const { return std::dynamic_pointer_cast<T>(handler_); }

    // Starts the transfer (the I/O thread starts on the first request). Sending twice
    // returns the first operation. Sending a disposed request returns an operation that is
    // already done, with a connection error "Request disposed".
    std::shared_ptr<WebRequestAsyncOperation> SendWebRequest();

    // Snapshot accessors (see the top of this file).
    bool isDone() const { return done_; }
    Result result() const { return result_; }
    // The transport's error text, the status line for an HTTP error status (for example
    // "HTTP/1.1 404 Not Found"), the handler's text for a data-processing error,
    // "Request aborted"; "" on success and while in progress.
    const std::string& error() const { return error_; }
    // libcurl's result code (a CURLcode) of a connection error; 0 otherwise. This, not the
    // text, says what went wrong: libcurl keeps the first text of a transfer, so a transfer
    // that recovered from one failure and then ended on another carries the first one's text.
    int transportCode() const { return transportCode_; }
    // The connection error was the time-out running out (SetTimeout or the system's).
    bool timedOut() const;
    // The connection error was a TLS failure (handshake, certificate, verification).
    bool tlsFailed() const;
    // The final HTTP status; 0 before the response and for file:// URLs.
    long responseCode() const { return responseCode_; }
    // Downloaded bytes over the announced length, 0..1. When the length is not announced
    // (chunked replies) it stays 0 until done. It is 1 once done, whatever the result.
    float downloadProgress() const { return downloadProgress_; }
    std::uint64_t downloadedBytes() const { return downloadedBytes_; }
    // Headers of the final response (after redirects), names compared case-insensitively;
    // repeated headers are joined with ", ". Available once the body starts or when done.
    std::optional<std::string> GetResponseHeader(std::string_view name) const;
    const HeaderMap& responseHeaders() const { return responseHeaders_; }

    // Stops a running transfer (no-op before sending and once done).
    void Abort();
    // Releases the transfer and the download handler; a running request is aborted. The
    // snapshot values stay readable. Safe in any state, repeatable.
    void Dispose();
    bool isDisposed() const { return disposed_; }

private:
    friend class WebSystem;

    std::string method_;
    std::string url_;
    std::vector<std::pair<std::string, std::string>> requestHeaders_;
    std::shared_ptr<const std::string> body_;
    long timeoutMs_ = 0;
    std::shared_ptr<DownloadHandler> handler_;
    std::weak_ptr<WebRequestAsyncOperation> operation_;
    std::shared_ptr<detail::Transfer> transfer_;
    bool sent_ = false;
    bool disposed_ = false;

    // Snapshot, written by WebSystem::PollFrame only.
    bool done_ = false;
    Result result_ = Result::InProgress;
    std::string error_;
    int transportCode_ = 0;
    long responseCode_ = 0;
    float downloadProgress_ = 0;
    std::uint64_t downloadedBytes_ = 0;
    HeaderMap responseHeaders_;
    int headersVersion_ = 0;
};

}  // namespace engine
