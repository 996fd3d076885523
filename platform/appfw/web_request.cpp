/*
 * Tracks each request in pending_ from AddWebRequest until Finish or OnDestroy removes it.
 * Completion leads to Finish, which turns the outcome into an event and queues it on the event
 * component. The serial id links the caller, the pending entry and the event.
 */
#include "appfw/web_request.h"

#include "appfw/event.h"
#include "engine/log.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/file_url.h"
#include "engine/web/web_request.h"

#include <algorithm>

namespace appfw {

std::string ToRequestUrl(const std::string& uri) {
    if (uri.find("://") != std::string::npos) return uri;
    return engine::FileUrlFromPath(uri);
}

int WebRequestComponent::AddWebRequest(const std::string& webRequestUri) {
    const int serial = ++nextSerial_;
    auto request = engine::WebRequest::Get(ToRequestUrl(webRequestUri));
    // Recorded before sending, so that Finish can find the entry whenever the completion callback
    // runs.
    pending_.push_back({serial, webRequestUri, request});
    auto op = request->SendWebRequest();
    // The callback may outlive this component; the weak token is tested before `this` is used.
    op->OnCompleted([this, serial, alive = std::weak_ptr<void>(lifetimeToken())](engine::AsyncOperation&) {
        if (!alive.expired()) Finish(serial);
    });
    return serial;
}

void WebRequestComponent::Finish(int serialId) {
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.serialId == serialId; });
    // OnDestroy may already have cleared the entry, in which case there is nothing left to report.
    if (it == pending_.end()) return;
    Pending p = std::move(*it);
    pending_.erase(it);
    auto* events = Framework::GetComponent<EventComponent>();
    if (!events) {
        engine::Log::Error("WebRequestComponent: no event component to report " + p.uri);
        p.request->Dispose();
        return;
    }
    if (p.request->result() == engine::WebRequest::Result::Success) {
        auto e = std::make_shared<WebRequestSuccessEventArgs>();
        e->serialId = p.serialId;
        e->webRequestUri = p.uri;
        // The bytes are copied into the event because the request is disposed below, before the
        // queued event is delivered.
        if (auto buf = p.request->downloadHandlerAs<engine::DownloadHandlerBuffer>()) e->bytes = buf->data();
        events->Fire(e);
    } else {
        auto e = std::make_shared<WebRequestFailureEventArgs>();
        e->serialId = p.serialId;
        e->webRequestUri = p.uri;
        e->errorMessage = p.request->error();
        events->Fire(e);
    }
    p.request->Dispose();
}

void WebRequestComponent::OnDestroy() {
    // Requests still pending are disposed without sending any event.
    for (auto& p : pending_) p.request->Dispose();
    pending_.clear();
    FrameworkComponent::OnDestroy();
}

}  // namespace appfw
