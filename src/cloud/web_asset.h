#pragma once
// Plain downloads polled through the Invoker.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"

namespace engine {
class WebRequest;
class WebRequestAsyncOperation;
}

namespace Vistrel {

class WebAsset {
public:
    // The body, or null when the transfer failed to connect. Valid during the call only.
    using CompleteCallback = std::function<void(const std::vector<std::uint8_t>* data)>;
    using ProgressCallback = std::function<void(float progress)>;

    // GET `url`. While it runs, `progressCallback` gets the progress once per frame. In the
    // frame it is seen done: on a connection error the error text is logged as an error
    // and `completeCallback` gets null; otherwise the progress is reported once more and
    // `completeCallback` gets the body whatever the HTTP status (an error page is data).
    // The engine request is disposed after that. Returns the request's operation.
    static std::shared_ptr<engine::WebRequestAsyncOperation> GetAsset(const std::string& url,
                                                                      CompleteCallback completeCallback,
                                                                      ProgressCallback progressCallback);

    // The same, with the finished request beside the body, for callers that must tell an
    // answer with a success status from an error page.
    using FinishedCallback = std::function<void(const std::vector<std::uint8_t>* data, const engine::WebRequest& request)>;
    static std::shared_ptr<engine::WebRequestAsyncOperation> GetAsset(const std::string& url,
                                                                      FinishedCallback finishedCallback,
                                                                      ProgressCallback progressCallback);

    // callback(value) when the callback is set; an exception it throws is logged as an
    // error with its text and goes no further.
    template <class T, class F>
    static void CallbackInternal(const T& value, const F& callback) {
        if (!callback) return;
        try {
            callback(value);
        } catch (const std::exception& e) {
            engine::Log::Error(e.what());
        } catch (...) {
            engine::Log::Error("WebAsset.CallbackInternal: a callback threw a non-standard exception");
        }
    }
};

}  // namespace Vistrel
