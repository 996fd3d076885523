/*
 * Forwards calls to the protected hooks and private state of DownloadHandler, which names this
 * struct as its friend. The forwarders hold no state and check no order, so the caller must keep
 * the hook sequence that DownloadHandler sets out.
 */
#pragma once
// Internal to the web system: the one place that drives a handler's hooks.
// Not part of the engine's public surface.
#include "engine/web/download_handler.h"

namespace engine::detail {

struct DownloadHandlerAccess {
    static bool Start(DownloadHandler& h, std::int64_t expectedLength) { return h.OnStart(expectedLength); }
    static bool Receive(DownloadHandler& h, std::span<const std::uint8_t> bytes) { return h.OnReceiveData(bytes); }
    static bool ReceiveWhole(DownloadHandler& h, std::vector<std::uint8_t>& body) { return h.OnReceiveWhole(body); }
    static std::uint8_t* WholeStorage(DownloadHandler& h, std::size_t size) { return h.WholeBodyStorage(size); }
    static bool WholeStored(DownloadHandler& h) { return h.OnWholeBodyStored(); }
    static bool Complete(DownloadHandler& h, long responseCode) { return h.OnComplete(responseCode); }
    static void Abort(DownloadHandler& h) { h.OnAbort(); }
    static bool CheapOnMainThread(const DownloadHandler& h) { return h.CheapOnMainThread(); }
    static bool CheapOnMainThreadFor(const DownloadHandler& h, std::span<const std::uint8_t> body) {
        return h.CheapOnMainThreadFor(body);
    }
    // Sets done_ before calling OnPublished, so accessors that test isDone() already give the body
    // inside that hook. With `started` false the handler still becomes done, but the hook is
    // skipped.
    static void Publish(DownloadHandler& h, bool started) {
        h.done_ = true;
        if (started) h.OnPublished();
    }
    static void Fail(DownloadHandler& h, std::string text) { h.Fail(std::move(text)); }
    // Reads error_ directly because the public error() returns "" until done_ is set. An empty
    // text means that no failure was recorded.
    static const std::string& FailText(const DownloadHandler& h) { return h.error_; }
};

}  // namespace engine::detail
