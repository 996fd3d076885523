#pragma once
// The base of the cloud client's requests: one engine web request at a time, polled once
// per frame through the Invoker.
//
// Callback contract (SendInternal): the progress callback gets the operation's progress in
// every frame from the first poll up to and including the frame in which the request is
// seen done, and in that frame before the completion callback; the completion callback
// gets the finished engine request once, and the engine request is disposed right after
// it returns. An exception thrown by either callback is logged as an error (its text)
// and goes no further. Empty callbacks are skipped.
//
// Lifetime: the poll keeps the engine request alive until it is seen done; destroying (or
// disposing) this object first disposes the engine request, which then completes as
// aborted. Not copyable: one object owns its engine request.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {
class WebRequest;
}

namespace Vistrel {

class WebRequest {
public:
    using CompletedCallback = std::function<void(engine::WebRequest& request)>;
    using ProgressCallback = std::function<void(float progress)>;

    WebRequest() = default;
    virtual ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Disposes the engine request when there is one.
    virtual void Dispose();
    // Here: sends nothing and returns false; the request classes override it.
    virtual bool Send(CompletedCallback completedCallback, ProgressCallback progressCallback);

    // Sets the headers of headerDic on `request`, starts it and registers its poll (see the
    // contract above). Without an engine request: logs the error "Null Request Error." and
    // never calls back.
    void SendInternal(CompletedCallback completedCallback, ProgressCallback progressCallback);

    // The engine request, or null.
    std::shared_ptr<engine::WebRequest> request;
    // Headers set on the request before sending (the app adds none).
    std::map<std::string, std::string> headerDic;
};

}  // namespace Vistrel
