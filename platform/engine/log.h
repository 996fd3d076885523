#pragma once
// The engine's log: info, warning and error entries through one dispatch point.
// Every sink sees every entry, in order; sinks run on the thread that logs (the main
// thread for all of the app's code). Callers never log secrets: redact before logging.
#include <memory>
#include <mutex>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

struct LogEntry {
    LogLevel level;
    std::string text;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(const LogEntry& entry) = 0;
};

// Keeps every entry it sees; tests assert on the texts.
class CaptureSink : public LogSink {
public:
    void Write(const LogEntry& entry) override;
    std::vector<LogEntry> Entries() const;
    std::vector<std::string> Texts(LogLevel level) const;
    // Whether some entry of `level` contains `fragment`.
    bool Contains(LogLevel level, std::string_view fragment) const;
    size_t Count(LogLevel level, std::string_view fragment = {}) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

// Console output through spdlog (stderr).
class ConsoleSink : public LogSink {
public:
    ConsoleSink();
    void Write(const LogEntry& entry) override;
};

// Every entry, with its time and level, appended to a file (created with its folders). A
// file grown past kMaxSize when opened is moved aside to "<file>.1" first, so the log keeps
// the last run or two and never grows without bound.
class FileSink : public LogSink {
public:
    // The file is rotated as it passes `maxSize` bytes, during a run too: "halvane.log" full
    // becomes "halvane.1.log" (the one before "halvane.2.log"), so the log never takes more
    // than three times the cap.
    static constexpr std::uintmax_t kMaxSize = 8 * 1024 * 1024;
    static constexpr std::size_t kKeptFiles = 2;
    // Check ok() afterwards; error() then says why the file could not be opened.
    explicit FileSink(const std::string& path, std::uintmax_t maxSize = kMaxSize);
    ~FileSink() override;
    bool ok() const { return impl_ != nullptr; }
    const std::string& error() const { return error_; }
    void Write(const LogEntry& entry) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

class Log {
public:
    static void Info(std::string_view text);
    // The entry prefix + text, built once: for a long text (a whole file) that would
    // otherwise be copied to be joined first.
    static void Info(std::string_view prefix, std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Write(LogLevel level, std::string_view text);
    // Whether any sink would receive an entry of `level`. A caller on a hot path asks first
    // so that a line nobody hears is not even built.
    static bool Enabled(LogLevel level);

    // Sinks are shared so that a test can keep its capture sink after removing it.
    static void AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(const std::shared_ptr<LogSink>& sink);
    static void ClearSinks();
    // The console sink is present by default; tests and the headless app may switch it off.
    static void SetConsole(bool on);
    // The console shows entries of `lowest` and above (default: every entry).
    static void SetConsoleLevel(LogLevel lowest);
    // The level named by the environment variable SPDLOG_LEVEL ("trace", "debug" and "info":
    // Info; "warn"/"warning": Warning; "err"/"error"/"critical"; Error), if it names one;
    // "off" gives nothing, as does an unset variable.
    static std::optional<LogLevel> EnvironmentLevel(bool* off = nullptr);

private:
    static void Dispatch(const LogEntry& entry);
};

// Adds a capture sink for the lifetime of the guard (tests).
class ScopedCapture {
public:
    ScopedCapture();
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
    CaptureSink& operator*() { return *sink_; }
    CaptureSink* operator->() { return sink_.get(); }

private:
    std::shared_ptr<CaptureSink> sink_;
};

// Texts that come from outside (a service's error message, a reply's body) go into logs,
// status displays and reports cut to a bounded length: a service that answers with
// megabytes must not fill them. At most `limit` bytes of `text` are kept, never splitting a
// UTF-8 sequence, followed by " ... (N bytes cut)" when anything was dropped.
inline constexpr std::size_t kMaxOutsideTextBytes = 512;
std::string ShortText(std::string_view text, std::size_t limit = kMaxOutsideTextBytes);

}  // namespace engine
