/*
 * Routes log entries to a process-wide set of sinks and supplies the console, file and capture
 * sinks. A call first compares its level with an atomic threshold; an entry that passes is built
 * and handed to Dispatch, which copies the sink list under the mutex and writes outside it.
 * Functions that change the sinks or the console settings do so under the same mutex and then call
 * Update, which keeps the threshold in step. Without that call, levels would be wrongly dropped or
 * needlessly built.
 */
#include "engine/log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    std::shared_ptr<LogSink> console = std::make_shared<ConsoleSink>();
    bool consoleOn = true;
    LogLevel consoleLowest = LogLevel::Info;
    // The lowest level some sink receives (kNone: none), kept beside the settings so that
    // asking whether a level is heard, on every hot-path line, takes no lock.
    static constexpr int kNone = 3;
    std::atomic<int> heardFrom{0};

    // Under `mutex`, after every change of the settings above.
    void Update() {
        // An added sink takes entries of every level, hence 0. With no added sinks and the console
        // at Warning the result is 1, so Info (0) is skipped; with the console off it is 3, above
        // Error (2), and nothing passes.
        const int level = !sinks.empty() ? 0 : consoleOn ? static_cast<int>(consoleLowest) : kNone;
        heardFrom.store(level, std::memory_order_relaxed);
    }
};

LogState& State() {
    static LogState state;
    return state;
}

}  // namespace

void CaptureSink::Write(const LogEntry& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
}

std::vector<LogEntry> CaptureSink::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> CaptureSink::Texts(LogLevel level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (e.level == level) out.push_back(e.text);
    return out;
}

bool CaptureSink::Contains(LogLevel level, std::string_view fragment) const { return Count(level, fragment) > 0; }

size_t CaptureSink::Count(LogLevel level, std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    return std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
        return e.level == level && e.text.find(fragment) != std::string::npos;
    });
}

void CaptureSink::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

ConsoleSink::ConsoleSink() {}

void ConsoleSink::Write(const LogEntry& entry) {
    // Created on the first write and then reused, because spdlog refuses to register a second
    // logger of the same name.
    static auto logger = spdlog::stderr_color_mt("halvane");
    switch (entry.level) {
        // The text is passed as an argument, not as the format, so braces in it are printed
        // literally.
        case LogLevel::Info: logger->info("{}", entry.text); break;
        case LogLevel::Warning: logger->warn("{}", entry.text); break;
        case LogLevel::Error: logger->error("{}", entry.text); break;
    }
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

// Whether any sink would receive an entry of `level`: an entry nobody receives is not
// built (a whole file logged as text would otherwise be copied only to be dropped).
static bool Heard(LogLevel level) {
    // Relaxed order is enough: the threshold is a filter and guards no other data, and Dispatch
    // reads the real settings under the lock.
    return static_cast<int>(level) >= State().heardFrom.load(std::memory_order_relaxed);
}

bool Log::Enabled(LogLevel level) { return Heard(level); }

void Log::Write(LogLevel level, std::string_view text) {
    if (!Heard(level)) return;
    Dispatch(LogEntry{level, std::string(text)});
}

void Log::Info(std::string_view prefix, std::string_view text) {
    if (!Heard(LogLevel::Info)) return;
    std::string joined;
    joined.reserve(prefix.size() + text.size());
    joined.append(prefix).append(text);
    Dispatch(LogEntry{LogLevel::Info, std::move(joined)});
}

void Log::Dispatch(const LogEntry& entry) {
    auto& s = State();
    std::vector<std::shared_ptr<LogSink>> sinks;
    {
        std::lock_guard lock(s.mutex);
        // Writing from a copy lets a sink log or change the sink list without deadlocking on the
        // mutex, and the shared pointers keep a sink alive if it is removed meanwhile. A sink
        // removed during a dispatch can therefore still get that entry.
        sinks = s.sinks;
        // The console level is tested here as well, since an added sink lets lower levels past
        // Heard.
        if (s.consoleOn && entry.level >= s.consoleLowest) sinks.insert(sinks.begin(), s.console);
    }
    for (auto& sink : sinks) sink->Write(entry);
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(std::move(sink));
    s.Update();
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    std::erase(s.sinks, sink);
    s.Update();
}

void Log::ClearSinks() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
    s.Update();
}

void Log::SetConsole(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.consoleOn = on;
    s.Update();
}

void Log::SetConsoleLevel(LogLevel lowest) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.consoleLowest = lowest;
    s.Update();
}

// Names must match exactly, in lower case. "off" and an unknown name both return nothing; the
// caller tells them apart through the flag.
std::optional<LogLevel> Log::EnvironmentLevel(bool* off) {
    if (off) *off = false;
    const char* v = std::getenv("SPDLOG_LEVEL");
    if (!v || !*v) return std::nullopt;
    const std::string level = v;
    if (level == "trace" || level == "debug" || level == "info") return LogLevel::Info;
    if (level == "warn" || level == "warning") return LogLevel::Warning;
    if (level == "err" || level == "error" || level == "critical") return LogLevel::Error;
    if (level == "off" && off) *off = true;
    return std::nullopt;
}

struct FileSink::Impl {
    std::shared_ptr<spdlog::logger> logger;
};

FileSink::FileSink(const std::string& path, std::uintmax_t maxSize) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(path);
    // A folder error is not reported here; if the file then cannot be opened, the sink throws and
    // that message ends up in error_.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    try {
        // Rotated on open as well when the last run left it full.
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, static_cast<std::size_t>(maxSize),
                                                                           kKeptFiles, false);
        auto logger = std::make_shared<spdlog::logger>("file", std::move(sink));
        logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
        // Info entries may stay buffered until a warning, an error or the destructor flushes them.
        logger->flush_on(spdlog::level::warn);
        impl_ = std::make_unique<Impl>(Impl{std::move(logger)});
    } catch (const std::exception& e) {
        error_ = e.what();
    }
}

FileSink::~FileSink() {
    if (impl_) impl_->logger->flush();
}

void FileSink::Write(const LogEntry& entry) {
    if (!impl_) return;
    switch (entry.level) {
        case LogLevel::Info: impl_->logger->info("{}", entry.text); break;
        case LogLevel::Warning: impl_->logger->warn("{}", entry.text); break;
        case LogLevel::Error: impl_->logger->error("{}", entry.text); break;
    }
}

ScopedCapture::ScopedCapture() : sink_(std::make_shared<CaptureSink>()) { Log::AddSink(sink_); }
ScopedCapture::~ScopedCapture() { Log::RemoveSink(sink_); }

std::string ShortText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // With limit 3 and "ab" followed by one two-byte character, text[3] is a continuation byte, so
    // keep falls to 2: the result is "ab" and a note of 2 bytes cut.
    std::size_t keep = limit;
    // Back off continuation bytes so the kept part ends on a whole character.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    return std::string(text.substr(0, keep)) + " ... (" + std::to_string(text.size() - keep) + " bytes cut)";
}

}  // namespace engine
