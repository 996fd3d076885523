/*
 * Writes a response body to disk through one buffered stdio stream. OnStart opens the stream,
 * OnReceiveData appends to it, and either OnComplete or OnAbort closes it. A non-null file_ means
 * that the stream is open and owned by the handler, and the hooks and the destructor all rely on
 * that.
 */
#include "engine/web/download_handler_file.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <unistd.h>

namespace engine {
namespace {

// Large enough that a fast transfer costs few system calls.
constexpr size_t kFileBuffer = 256 * 1024;

}  // namespace

DownloadHandlerFile::DownloadHandlerFile(std::string path) : path_(std::move(path)) {}

DownloadHandlerFile::~DownloadHandlerFile() {
    if (file_) std::fclose(file_);
}

// Takes the error number as an argument, so that a caller can save errno before later calls
// overwrite it. Returns false so that a hook can fail in one statement.
bool DownloadHandlerFile::FailWithErrno(const char* what, int errorNumber) {
    Fail(fmt::format("DownloadHandlerFile cannot {} {}: {}", what, path_, std::strerror(errorNumber)));
    return false;
}

bool DownloadHandlerFile::OnStart(std::int64_t expectedLength) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) return FailWithErrno("create", errno);
    // setvbuf must come before any other operation on the stream. The null pointer leaves the
    // buffer's allocation to stdio.
    std::setvbuf(file_, nullptr, _IOFBF, kFileBuffer);
    return true;
}

bool DownloadHandlerFile::OnReceiveData(std::span<const std::uint8_t> bytes) {
    if (!file_) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return FailWithErrno("write", errno);
    return true;
}

bool DownloadHandlerFile::OnComplete(long responseCode) {
    if (!file_) return false;
    // A full disk often shows only when the buffered tail is flushed.
    std::FILE* file = file_;
    // Cleared before closing, so that neither OnAbort nor the destructor closes the stream again.
    file_ = nullptr;
    int err = 0;
    const char* what = "write";
    if (std::fflush(file) != 0) err = errno;
    // fclose comes first in the condition so that it runs even after a failed flush. Its error
    // counts only when the flush succeeded, so the earlier cause is the one reported.
    if (std::fclose(file) != 0 && err == 0) {
        err = errno;
        what = "close";
    }
    if (err == 0) return true;
    // OnAbort would skip the deletion because file_ is already null, so it happens here. `err` was
    // saved earlier, so unlink cannot change the reported reason.
    if (removeFileOnAbort) ::unlink(path_.c_str());
    return FailWithErrno(what, err);
}

void DownloadHandlerFile::OnAbort() {
    // When file_ is null, nothing is deleted: a file already at path_ survives if the transfer
    // never started or fopen failed.
    bool wrote = file_ != nullptr;
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (wrote && removeFileOnAbort) ::unlink(path_.c_str());
}

}  // namespace engine
