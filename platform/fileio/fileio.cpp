/*
 * Reads files whole into strings and replaces files so that a reader sees either the old content
 * or the new. A replacement is built in a temporary beside the target: the AtomicFile constructor
 * creates it, Write and WriteAt fill it, Commit renames it, and the destructor removes whatever
 * was not renamed. The process id that TemporaryPathFor puts in the name is read back by PidOf,
 * which lets RemoveStaleTemporaries tell leftovers from files still being written.
 */
#include "fileio/fileio.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {
namespace fs = std::filesystem;

namespace {

std::string Errno() { return std::strerror(errno); }

// The process id in "<...>.<pid>-<unique>.<kind>", when the name has that form.
std::optional<pid_t> PidOf(std::string_view name, std::string_view kind) {
    const std::string suffix = "." + std::string(kind);
    if (!name.ends_with(suffix)) return std::nullopt;
    name.remove_suffix(suffix.size());
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    // With kind "tmp", "map.bin.4321-a1B2c3.tmp" has lost its suffix by now, and the text after
    // the last dot is "4321-a1B2c3", so the process id is 4321.
    std::string_view tag = name.substr(dot + 1);
    const auto dash = tag.find('-');
    // At most nine digits, so the largest id, 999999999, fits a 32-bit pid_t; an empty id or an
    // empty unique part is refused too.
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == tag.size()) return std::nullopt;
    pid_t pid = 0;
    for (char c : tag.substr(0, dash)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// Signal 0 delivers nothing and only checks that the process exists; EPERM means that it exists
// but may not be signalled from here.
bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::optional<std::string> ReadRegularFile(const fs::path& path, std::string* error, std::uint64_t maxBytes) {
    auto fail = [error](std::string why) -> std::optional<std::string> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Non-blocking: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(Errno());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        const std::string why = !S_ISREG(st.st_mode) ? std::string("it is not a regular file (a folder, FIFO, socket or device)")
                                : static_cast<std::uint64_t>(st.st_size) > maxBytes
                                    ? "it is " + std::to_string(st.st_size) + " bytes, more than the " +
                                          std::to_string(maxBytes) + " allowed"
                                    : Errno();
        ::close(fd);
        return fail(why);
    }
    // The size is taken once and bounds the loop, so a file that grows meanwhile gives no more
    // than was checked against maxBytes. An empty file gives an empty string, not a failure.
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Taken before close, which may change errno.
            const std::string why = Errno();
            ::close(fd);
            return fail(why);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);  // a file cut while read gives what it had
    return text;
}

std::optional<std::string> ReadWholeFile(const fs::path& path, std::string* error) {
    auto fail = [error](std::string why) -> std::optional<std::string> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(Errno());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const std::string why = S_ISDIR(st.st_mode) ? "it is a folder" : Errno();
        ::close(fd);
        return fail(why);
    }
    std::string text;
    // The reported size only reserves memory; the loop below reads to the end of the file, because
    // pipes and files under /proc report no useful size.
    if (S_ISREG(st.st_mode) && st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string why = Errno();
            ::close(fd);
            return fail(why);
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

std::string TemporaryPathFor(const std::string& target, std::string_view unique, std::string_view kind) {
    // `unique` must hold no dot: PidOf takes the tag after the last dot before the kind and would
    // not recognise the name.
    return target + "." + std::to_string(::getpid()) + "-" + std::string(unique) + "." + std::string(kind);
}

// On failure temp_ stays empty and fd_ stays -1, so the destructor has nothing to close or remove.
AtomicFile::AtomicFile(const fs::path& path, mode_t mode) : path_(path), mode_(mode) {
    std::error_code ec;
    if (path.has_parent_path() && !fs::is_directory(path.parent_path(), ec)) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            error_ = "cannot create the folder " + path.parent_path().string() + ": " + ec.message();
            return;
        }
    }
    std::string tmp = TemporaryPathFor(path.string(), "XXXXXX", "tmp");
    // The 4 is the length of ".tmp", which mkostemps keeps while it replaces the six X's before
    // it, in place in tmp.
    fd_ = ::mkostemps(tmp.data(), 4, O_CLOEXEC);
    if (fd_ < 0) {
        error_ = Errno();
        return;
    }
    temp_ = std::move(tmp);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

// pwrite leaves the file position alone, so a header can be patched and the next Write still
// continues where the last one ended.
std::string AtomicFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
    if (!error_.empty()) return error_;
    if (fd_ < 0) return error_ = "the file is already in place";
    for (size_t off = 0; off < bytes.size();) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + off, bytes.size() - off, static_cast<off_t>(offset + off));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return error_ = n < 0 ? Errno() : "the disk takes no more data";
        off += static_cast<size_t>(n);
    }
    return {};
}

std::string AtomicFile::Write(std::string_view bytes) {
    if (!error_.empty()) return error_;
    if (fd_ < 0) return error_ = "the file is already in place";
    // One call may take only part of the bytes: when 4096 of 10000 are taken, the next round
    // offers the remaining 5904.
    for (size_t off = 0; off < bytes.size();) {
        const ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        // Kept in error_, so that Commit refuses to put a partly written file in place.
        if (n <= 0) return error_ = n < 0 ? Errno() : "the disk takes no more data";
        off += static_cast<size_t>(n);
    }
    return {};
}

std::string AtomicFile::Commit() {
    if (!error_.empty()) return error_;
    if (fd_ < 0) return error_ = "the file is already in place";
    std::string error;
    if (::fchmod(fd_, mode_) != 0) error = Errno();
    // The data must reach the disk before the rename, else a crash could leave the target's name
    // on incomplete content.
    if (error.empty() && ::fsync(fd_) != 0) error = Errno();
    // Closed whatever happened before, so no descriptor is left open.
    if (::close(fd_) != 0 && error.empty()) error = Errno();
    // Keeps the destructor from closing the same number again and makes a second Commit fail.
    fd_ = -1;
    if (error.empty() && ::rename(temp_.c_str(), path_.c_str()) != 0) error = Errno();
    if (error.empty()) temp_.clear();  // in place: nothing left to remove
    error_ = error;
    return error;
}

std::string WriteFileAtomic(const fs::path& path, std::string_view bytes, mode_t mode) {
    AtomicFile file(path, mode);
    if (std::string error = file.Write(bytes); !error.empty()) return error;
    return file.Commit();
}

bool IsStaleTemporary(const fs::path& file, std::string_view kind) {
    const auto pid = PidOf(file.filename().native(), kind);
    // This process may still be writing its own temporaries, so they never count as stale,
    // whatever their age.
    if (!pid || *pid == ::getpid()) return false;
    if (!ProcessRuns(*pid)) return true;
    std::error_code ec;
    const auto written = fs::last_write_time(file, ec);
    // When the time cannot be read, the file is kept.
    return !ec && fs::file_time_type::clock::now() - written > std::chrono::hours(24);
}

std::vector<fs::path> RemoveStaleTemporaries(const fs::path& folder, std::string_view kind, std::string_view prefix,
                                             int depth) {
    std::vector<fs::path> removed;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Looks at the link itself, so a symbolic link is neither a directory nor a regular file
        // here and both branches pass it by.
        const auto status = it->symlink_status(ec);
        if (ec) break;
        const fs::path& p = it->path();
        if (fs::is_directory(status)) {
            if (depth > 0) {
                auto inner = RemoveStaleTemporaries(p, kind, prefix, depth - 1);
                removed.insert(removed.end(), inner.begin(), inner.end());
            }
        } else if (fs::is_regular_file(status) && p.filename().native().starts_with(prefix) &&
                   IsStaleTemporary(p, kind)) {
            // A separate code, so that failing to remove one file does not end the scan through
            // ec.
            std::error_code rm;
            if (fs::remove(p, rm)) removed.push_back(p);
        }
    }
    return removed;
}

}  // namespace fileio
