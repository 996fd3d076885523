#pragma once
// Streams the body straight into a file, from the I/O thread, as it arrives.
//
// The file is created (an existing one truncated) when the body starts; a transfer that
// fails before any body arrives creates no file. The handler creates no folders: a
// missing folder, an unwritable place or a full disk ends the request as a
// data-processing error whose text names the path and the system's reason.
// A completed response is kept whatever its HTTP status (an error page is written too).
#include "engine/web/download_handler.h"

#include <cstdio>
#include <string>

namespace engine {

class DownloadHandlerFile : public DownloadHandler {
public:
    explicit DownloadHandlerFile(std::string path);
    ~DownloadHandlerFile() override;

    const std::string& path() const { return path_; }

    // Whether a transfer that does not complete (aborted, disposed while running, transport
    // failure, write failure) deletes what it wrote. Off by default: the partial file stays.
    // Set it before sending.
    bool removeFileOnAbort = false;

protected:
    bool OnStart(std::int64_t expectedLength) override;
    bool OnReceiveData(std::span<const std::uint8_t> bytes) override;
    bool OnComplete(long responseCode) override;
    void OnAbort() override;

private:
    bool FailWithErrno(const char* what, int errorNumber);

    std::string path_;
    std::FILE* file_ = nullptr;
};

}  // namespace engine
