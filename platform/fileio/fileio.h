#pragma once
// Files read whole and files replaced atomically.
//
// Temporary files are named <target>.<pid>-<unique>.<kind> beside their target: "tmp" for
// the atomic writes here, "part" for downloads streamed into a file. The process id in the
// name tells a temporary of a running process from one that a crash or a kill left behind.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fileio {

// The whole content of the file at `path`. Nothing for a folder, a missing or unreadable
// file; then `error`, when given, gets the reason without the path ("it is a folder",
// "No such file or directory", ...): callers name the file in their own words.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string* error = nullptr);

// The same for a file that a setting names: only a regular file of at most `maxBytes` is
// read (checked before a byte is), opened without waiting, so a FIFO, a device (/dev/zero)
// or a folder under that name is refused at once ("it is not a regular file (a folder,
// FIFO, socket or device)", "it is N bytes, more than the M allowed").
inline constexpr std::uint64_t kMaxSettingsFileBytes = 64ull << 20;
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::string* error = nullptr,
                                           std::uint64_t maxBytes = kMaxSettingsFileBytes);

// Replaces the file at `path` with `bytes`: a temporary file in the same folder (created
// with mkstemp, so never someone else's file), written, flushed to disk, given `mode`,
// then renamed over the target. Readers see the old or the new file, never a part of
// one; on any failure the target is untouched and the temporary file is removed. Creates
// the folder when missing. Returns "" or the reason.
std::string WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// The same replacement for a file written in parts (one too large to hold whole): the
// parts go to the temporary file, Commit flushes it to disk, gives it its mode and renames
// it over the target. Until then the target is untouched; destroyed uncommitted, or after a
// failed Commit, the temporary file is removed. One thread at a time.
class AtomicFile {
public:
    // Creates the temporary file (and the folder when missing); on failure `error()` says
    // why and every later call fails with it.
    explicit AtomicFile(const std::filesystem::path& path, mode_t mode = 0644);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // "" while nothing has failed, else the first failure.
    const std::string& error() const { return error_; }
    // Appends `bytes`. Returns "" or the reason.
    std::string Write(std::string_view bytes);
    // Replaces bytes already written at `offset` (a count in a header, known at the end).
    std::string WriteAt(std::uint64_t offset, std::string_view bytes);
    // Puts the file in place. Returns "" or the reason; once only.
    std::string Commit();
    // The temporary file's path while it is open.
    const std::string& temporaryPath() const { return temp_; }

private:
    std::filesystem::path path_;
    std::string temp_;
    mode_t mode_;
    int fd_ = -1;
    std::string error_;
};

// "<target>.<pid of this process>-<unique>.<kind>".
std::string TemporaryPathFor(const std::string& target, std::string_view unique, std::string_view kind);

// Whether `file` is a temporary of `kind` (named as above) whose process is gone. One of a
// live process other than this one counts as stale only once it is a day old (process ids
// are reused).
bool IsStaleTemporary(const std::filesystem::path& file, std::string_view kind);

// Removes the stale temporaries of `kind` whose names begin with `prefix` in `folder` and,
// down to `depth` further levels, in its subfolders. Links are neither followed nor
// removed. Returns the files removed.
std::vector<std::filesystem::path> RemoveStaleTemporaries(const std::filesystem::path& folder, std::string_view kind,
                                                          std::string_view prefix = {}, int depth = 0);

}  // namespace fileio
