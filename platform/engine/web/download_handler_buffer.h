#pragma once
// Keeps the whole body in memory: the default handler of a web request.
#include "engine/web/download_handler.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class DownloadHandlerBuffer : public DownloadHandler {
public:
    // Main thread: the body bytes once the request is done (whatever its HTTP status, so an
    // error page stays readable); empty before. At least 64 bytes of capacity are spare
    // past the body, so that a JSON parser can read it in place.
    const std::vector<std::uint8_t>& data() const;
    // Main thread: the body as text, bytes unchanged (UTF-8 is not validated); "" before done.
    std::string text() const;

protected:
    bool OnStart(std::int64_t expectedLength) override;
    bool OnReceiveData(std::span<const std::uint8_t> bytes) override;
    bool OnReceiveWhole(std::vector<std::uint8_t>& body) override;
    void OnAbort() override;
    bool CheapOnMainThread() const override { return true; }

private:
    std::vector<std::uint8_t> data_;
};

}  // namespace engine
