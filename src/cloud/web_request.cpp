/*
 * Sends the engine request and polls it through the Invoker until it is done, running both
 * callbacks under a guard that logs exceptions. `request` has to be set before SendInternal is
 * called. The poll shares ownership of the engine request but holds no pointer to this object, so
 * it can outlive it.
 */
#include "cloud/web_request.h"

#include <exception>

#include "cloud/invoker.h"
#include "engine/log.h"
#include "engine/web/web_request.h"

namespace Vistrel {
namespace {

// Keeps a throwing callback from unwinding through the poll, which would skip the Dispose and the
// return value that ends the polling.
template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        engine::Log::Error(engine::ShortText(e.what(), 4096));
    } catch (...) {
        engine::Log::Error("WebRequest: a callback threw a non-standard exception");
    }
}

}  // namespace

WebRequest::~WebRequest() {
    if (request) request->Dispose();
}

void WebRequest::Dispose() {
    if (request) request->Dispose();
}

bool WebRequest::Send(CompletedCallback, ProgressCallback) { return false; }

void WebRequest::SendInternal(CompletedCallback completedCallback, ProgressCallback progressCallback) {
    if (!request) {
        engine::Log::Error("Null Request Error.");
        return;
    }
    for (const auto& [name, value] : headerDic) request->SetRequestHeader(name, value);
    auto operation = request->SendWebRequest();
    Invoker::Invoke([req = request, operation, completed = std::move(completedCallback),
                     progress = std::move(progressCallback)]() -> bool {
        if (progress) Guarded([&] { progress(operation->progress()); });
        if (!operation->isDone()) return false;
        if (completed) Guarded([&] { completed(*req); });
        req->Dispose();
        return true;
    });
}

}  // namespace Vistrel
