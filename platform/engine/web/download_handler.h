#pragma once
// What a web request does with the body it receives.
//
// A handler has two sides. The I/O side (the protected On* hooks) runs on the web
// system's I/O thread while the transfer is in flight: it receives the body as it
// arrives and finishes it (this is where heavy work such as image decoding or model
// parsing belongs, so the main thread never pays for it). The main-thread side is
// whatever accessors a derived handler offers; they are valid once the request has been
// seen done at a frame boundary (`isDone()`), when the I/O thread has let go of the
// handler for good. Before that they must report "nothing yet", never partial data.
//
// A handler that says it is cheap on the main thread (CheapOnMainThread, and
// CheapOnMainThreadFor the body) may have every hook run on the main thread instead,
// within SendWebRequest, for a small local file.
//
// Order of the I/O hooks for one transfer, never called concurrently:
//   OnStart once, before the first OnReceiveData (or just before OnComplete when the body
//   is empty); skipped when the transfer fails before any body arrives;
//   OnReceiveData zero or more times;
//   (a small local file read whole on the main thread comes instead through one
//   OnReceiveWhole, or is read straight into WholeBodyStorage and announced with one
//   OnWholeBodyStored; either stands for OnStart and OnReceiveData together;)
//   then exactly one of OnComplete (a whole response arrived, whatever its HTTP status)
//   or OnAbort (aborted, disposed while running, transport failure, or a hook failed).
// Then, on the main thread, OnPublished once, at the frame boundary that publishes the
// request as done and before any completion callback runs.
//
// A hook that fails calls Fail(text) and returns false; the request then ends as a
// data-processing error carrying that text (unless the server already answered with an
// error status, which stays the reported cause). A handler serves one request only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

namespace detail {
struct DownloadHandlerAccess;
}

class DownloadHandler {
public:
    virtual ~DownloadHandler() = default;
    DownloadHandler(const DownloadHandler&) = delete;
    DownloadHandler& operator=(const DownloadHandler&) = delete;

    // Main thread: whether the request using this handler has been seen done.
    bool isDone() const { return done_; }
    // Main thread, once done: the text the handler failed with, or "" when it did not fail.
    const std::string& error() const { return done_ ? error_ : empty_; }
    // Capacity the web system leaves past a body it hands over whole (OnReceiveWhole).
    static constexpr std::size_t kWholeBodySpare = 64;

protected:
    DownloadHandler() = default;

    // I/O thread. `expectedLength` is the announced body size in bytes, or -1 when unknown.
    virtual bool OnStart(std::int64_t expectedLength) { return true; }
    // I/O thread. `bytes` is only valid during the call.
    virtual bool OnReceiveData(std::span<const std::uint8_t> bytes) = 0;
    // Main thread, for a small local file read whole (see CheapOnMainThread): the body at
    // once, instead of OnStart and OnReceiveData. The web system reads the file straight
    // into `body`, leaving kWholeBodySpare bytes of capacity past it, so a handler that
    // keeps bodies in memory can take the vector as its own buffer instead of copying it.
    // The default hands it to OnStart and OnReceiveData.
    virtual bool OnReceiveWhole(std::vector<std::uint8_t>& body);
    // Main thread, for a small local file read whole: the handler's own storage for the
    // file's `size` bytes (sized to exactly that), which the web system reads the file
    // straight into and then announces with OnWholeBodyStored, so the bytes land once, in
    // the buffer the result keeps. Null (the default) has the file read into a vector and
    // handed over with OnReceiveWhole. When the read falls short (the file changed) the
    // storage holds no body and the transfer starts afresh on the I/O thread (OnStart).
    virtual std::uint8_t* WholeBodyStorage(std::size_t size) { return nullptr; }
    virtual bool OnWholeBodyStored() { return true; }
    // I/O thread. `responseCode` is the final HTTP status, or 0 for file:// URLs.
    virtual bool OnComplete(long responseCode) { return true; }
    // I/O thread. Release what the transfer held (open files, partial buffers).
    virtual void OnAbort() {}
    // Main thread, once, when the request is published as done: hand over results that
    // must be created on the main thread. Not called for a handler that was never started
    // by a transfer (a request disposed before it was sent).
    virtual void OnPublished() {}

    // Whether the I/O hooks do so little work for a small local file (keeping or counting
    // bytes, decoding a small picture; never disk writes or work that can block) that the
    // web system may run them on the main thread and publish the request done at once (see
    // WebSystem). Off by default.
    virtual bool CheapOnMainThread() const { return false; }
    // Asked after the small file has been read, for a handler that says CheapOnMainThread:
    // whether this body is cheap too (a decoder looks at what decoding it would cost).
    // False sends the request to the I/O thread as usual. Main thread.
    virtual bool CheapOnMainThreadFor(std::span<const std::uint8_t> body) const { return true; }

    // I/O thread: records why a hook failed. The first text wins.
    void Fail(std::string text);

private:
    friend struct detail::DownloadHandlerAccess;

    bool done_ = false;     // main thread
    std::string error_;     // I/O thread until done, then main thread
    static inline const std::string empty_;
};

}  // namespace engine
