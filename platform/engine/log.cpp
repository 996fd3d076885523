#include "engine/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    std::shared_ptr<LogSink> console = std::make_shared<ConsoleSink>();
    bool consoleOn = true;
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
    static auto logger = spdlog::stderr_color_mt("halvane");
    switch (entry.level) {
        case LogLevel::Info: logger->info("{}", entry.text); break;
        case LogLevel::Warning: logger->warn("{}", entry.text); break;
        case LogLevel::Error: logger->error("{}", entry.text); break;
    }
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
    auto& s = State();
    std::vector<std::shared_ptr<LogSink>> sinks;
    {
        std::lock_guard lock(s.mutex);
        sinks = s.sinks;
        if (s.consoleOn) sinks.insert(sinks.begin(), s.console);
    }
    LogEntry entry{level, std::string(text)};
    for (auto& sink : sinks) sink->Write(entry);
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    std::erase(s.sinks, sink);
}

void Log::ClearSinks() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
}

void Log::SetConsole(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.consoleOn = on;
}

ScopedCapture::ScopedCapture() : sink_(std::make_shared<CaptureSink>()) { Log::AddSink(sink_); }
ScopedCapture::~ScopedCapture() { Log::RemoveSink(sink_); }

}  // namespace engine
