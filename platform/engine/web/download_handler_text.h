#pragma once
// Keeps the whole body in memory as a string: for bodies that become text (a text asset
// takes the string itself, so a cached text is read from disk into the buffer it ends in).
#include "engine/web/download_handler.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

class DownloadHandlerText : public DownloadHandler {
public:
    // Bytes kept allocated past the body, so that a JSON parser reads the text in place
    // (simdjson's padding) instead of copying it first.
    static constexpr std::size_t kSpare = 64;

    // Main thread: the body, bytes unchanged (UTF-8 is not validated), once the request is
    // done, whatever its HTTP status; "" before, and after TakeText.
    const std::string& text() const;
    // Main thread, once done: moves the body out (its spare capacity goes with it).
    std::string TakeText();

protected:
    bool OnStart(std::int64_t expectedLength) override;
    bool OnReceiveData(std::span<const std::uint8_t> bytes) override;
    std::uint8_t* WholeBodyStorage(std::size_t size) override;
    void OnAbort() override;
    bool CheapOnMainThread() const override { return true; }

private:
    std::string text_;
};

}  // namespace engine
