/*
 * Starts a GET and hands the Invoker a poll that runs until the request is done. The overload with
 * the plain callback only adapts it to the one that also passes the request, where the work
 * happens. Each pass of the poll either reports progress and returns false to be called again, or
 * delivers the outcome, disposes the request and returns true to end.
 */
#include "cloud/web_asset.h"

#include "cloud/invoker.h"
#include "engine/log.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/web_request.h"

namespace Vistrel {

std::shared_ptr<engine::WebRequestAsyncOperation> WebAsset::GetAsset(const std::string& url,
                                                                     CompleteCallback completeCallback,
                                                                     ProgressCallback progressCallback) {
    FinishedCallback finished;
    // An empty callback must leave `finished` empty: a lambda wrapped around it would count as
    // set, and calling it would throw.
    if (completeCallback)
        finished = [complete = std::move(completeCallback)](const std::vector<std::uint8_t>* data,
                                                            const engine::WebRequest&) { complete(data); };
    return GetAsset(url, std::move(finished), std::move(progressCallback));
}

std::shared_ptr<engine::WebRequestAsyncOperation> WebAsset::GetAsset(const std::string& url,
                                                                     FinishedCallback finishedCallback,
                                                                     ProgressCallback progressCallback) {
    auto request = engine::WebRequest::Get(url);
    auto operation = request->SendWebRequest();
    // The poll shares ownership of the request and the operation, so the caller may drop the
    // returned operation.
    Invoker::Invoke([request, operation, complete = std::move(finishedCallback),
                     progress = std::move(progressCallback)]() -> bool {
        if (!operation->isDone()) {
            CallbackInternal(operation->progress(), progress);
            return false;
        }
        // Keeps the body alive through the call even though Dispose drops the handler.
        std::shared_ptr<engine::DownloadHandlerBuffer> buffer;
        if (request->result() == engine::WebRequest::Result::ConnectionError) {
            engine::Log::Error(engine::ShortText(request->error()));
        } else {
            CallbackInternal(operation->progress(), progress);
            buffer = request->downloadHandlerAs<engine::DownloadHandlerBuffer>();
        }
        // The request was sent with the default (buffer) handler, so every answered request
        // has one.
        const std::vector<std::uint8_t>* data = buffer ? &buffer->data() : nullptr;
        // CallbackInternal passes one value, so the request is bound in here. It also catches what
        // the callback throws, so the Dispose below still runs.
        if (complete)
            CallbackInternal(data, CompleteCallback([&](const std::vector<std::uint8_t>* d) { complete(d, *request); }));
        request->Dispose();
        return true;
    });
    return operation;
}

}  // namespace Vistrel
