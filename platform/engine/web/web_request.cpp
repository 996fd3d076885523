/*
 * Implements the main-thread side of a web request: configuration, sending, reading results and
 * cancelling. Setters work only until the request is sent or disposed; SendWebRequest then creates
 * the operation and passes it to WebSystem, which carries out the transfer. The operation holds
 * the request strongly while the request holds it weakly, so the two do not keep each other alive.
 * Header names are compared without regard to ASCII case, both in the request list and in the
 * response map.
 */
#include "engine/web/web_request.h"

#include "engine/log.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/web_system.h"

#include <curl/curl.h>

#include <algorithm>
#include <fmt/format.h>

namespace engine {
namespace {

// Folds A to Z only and leaves other bytes alone, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The size test must come first: std::equal takes its length from `a` and would read past a
// shorter `b`.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace

// "Content-Type" and "content-type" are each not less than the other, so the map treats them as
// one key. SameName folds case the same way; keep the two in step.
bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

std::string UrlForLog(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    size_t schemeEnd = url.find("://");
    size_t authority = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    size_t pathStart = url.find('/', authority);
    std::string_view host = url.substr(authority, pathStart == std::string_view::npos ? url.npos : pathStart - authority);
    size_t at = host.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, authority)) + std::string(url.substr(authority + at + 1));
}

// Progress is set before the operation is marked done, so it is already final at that point.
void WebRequestAsyncOperation::Publish(float progress, bool done) {
    SetProgress(progress);
    if (done) MarkDone();
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_shared<WebRequest>(Key{}, "GET", std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body) {
    auto r = std::make_shared<WebRequest>(Key{}, "POST", std::move(url));
    r->body_ = std::make_shared<const std::string>(std::move(body));
    return r;
}

void WebRequest::SetTimeout(long milliseconds) {
    if (sent_ || disposed_) {
        Log::Warning("WebRequest.SetTimeout ignored after sending");
        return;
    }
    timeoutMs_ = milliseconds;
}

WebRequest::WebRequest(Key, std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

WebRequest::~WebRequest() = default;

void WebRequest::SetRequestHeader(std::string name, std::string value) {
    if (sent_ || disposed_) {
        Log::Warning(fmt::format("WebRequest.SetRequestHeader ignored after sending: {}", name));
        return;
    }
    // A colon is refused in the name only, since it separates name from value; values may hold
    // one. The log text leaves out both strings.
    if (name.empty() || HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string::npos) {
        Log::Error("WebRequest.SetRequestHeader refused a header name or value with a line break or colon");
        return;
    }
    // Replacing keeps the header's position and the spelling of its first name, so names stay
    // unique and GetRequestHeader can stop at the first match.
    for (auto& [n, v] : requestHeaders_) {
        if (SameName(n, name)) {
            v = std::move(value);
            return;
        }
    }
    requestHeaders_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> WebRequest::GetRequestHeader(std::string_view name) const {
    for (const auto& [n, v] : requestHeaders_)
        if (SameName(n, name)) return v;
    return std::nullopt;
}

// Null is accepted and leaves the choice to SendWebRequest, which attaches the default handler.
void WebRequest::SetDownloadHandler(std::shared_ptr<DownloadHandler> handler) {
    if (sent_ || disposed_) {
        Log::Warning("WebRequest.SetDownloadHandler ignored after sending");
        return;
    }
    handler_ = std::move(handler);
}

std::shared_ptr<WebRequestAsyncOperation> WebRequest::SendWebRequest() {
    // While anyone still holds the first operation, sending again returns that same object.
    if (auto existing = operation_.lock()) return existing;
    // shared_from_this needs an existing shared_ptr owner, which Get and Post provide through
    // make_shared.
    auto operation = std::make_shared<WebRequestAsyncOperation>(WebRequestAsyncOperation::Key{}, shared_from_this());
    operation_ = operation;
    if (sent_) {
        // The first operation is gone, so the request is already done; mirror that.
        operation->Publish(1, true);
        return operation;
    }
    sent_ = true;
    // Nothing is transferred for a disposed request, so its final state is written here, before
    // the operation is marked done. Returning early also keeps a default handler from being
    // attached after Dispose.
    if (disposed_) {
        done_ = true;
        result_ = Result::ConnectionError;
        error_ = "Request disposed";
        downloadProgress_ = 1;
        operation->Publish(1, true);
        return operation;
    }
    if (!handler_) handler_ = std::make_shared<DownloadHandlerBuffer>();
    // A small local file may already be done when this returns.
    WebSystem::Get().Send(operation);
    return operation;
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
    auto it = responseHeaders_.find(name);
    if (it == responseHeaders_.end()) return std::nullopt;
    return it->second;
}

// transportCode_ is 0 unless there was a connection error, so this is false before sending, while
// running and after success.
bool WebRequest::timedOut() const { return transportCode_ == CURLE_OPERATION_TIMEDOUT; }

// Codes not listed count as no TLS failure, so a further TLS code from libcurl has to be added
// here.
bool WebRequest::tlsFailed() const {
    switch (transportCode_) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: return true;
    default: return false;
    }
}

// Passes the stop to the web system and writes no result itself; done_ and result_ change when the
// request is published.
void WebRequest::Abort() {
    if (!sent_ || done_ || !transfer_) return;
    WebSystem::Get().Abort(transfer_);
}

// Abort must run while transfer_ is still set, because it does nothing without it. disposed_ makes
// repeated calls return at once and locks the setters.
void WebRequest::Dispose() {
    if (disposed_) return;
    Abort();
    disposed_ = true;
    // The web system keeps its own references until the I/O thread has let go.
    handler_.reset();
    // A request that is still running keeps transfer_; only a finished one drops it here.
    if (done_) transfer_.reset();
}

}  // namespace engine
