// The log file stays bounded over a long run: it is rotated as it passes its cap, keeping two
// older files, and nothing written is lost from the newest.
#include "engine/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

TEST(LogFile, IsRotatedAtItsCapKeepingTwoOlderFiles) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "state/halvane.log").string();
    constexpr std::uintmax_t cap = 4096;
    {
        engine::FileSink sink(path, cap);
        ASSERT_TRUE(sink.ok()) << sink.error();
        for (int i = 0; i < 500; ++i)
            sink.Write({engine::LogLevel::Warning, "line " + std::to_string(i) + std::string(40, '.')});
    }
    const std::string older = (dir.path() / "state/halvane.1.log").string(), oldest = (dir.path() / "state/halvane.2.log").string();
    for (const std::string& f : {path, older, oldest}) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fs::exists(f));
        EXPECT_LE(fs::file_size(f), cap);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "state/halvane.3.log"));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("line 499."), std::string::npos) << "the newest lines are in the current file";
}

}  // namespace

// Whether a level is heard follows every change of the sinks and of the console, so that
// a line skipped because nobody would receive it is never one that somebody would.
TEST(LogLevels, ALevelIsHeardExactlyWhenSomeSinkReceivesIt) {
    using engine::Log;
    using engine::LogLevel;
    Log::SetConsole(false);
    EXPECT_FALSE(Log::Enabled(LogLevel::Info));
    EXPECT_FALSE(Log::Enabled(LogLevel::Error));
    Log::SetConsole(true);
    Log::SetConsoleLevel(LogLevel::Warning);
    EXPECT_FALSE(Log::Enabled(LogLevel::Info));
    EXPECT_TRUE(Log::Enabled(LogLevel::Warning));
    EXPECT_TRUE(Log::Enabled(LogLevel::Error));
    Log::SetConsole(false);
    {
        engine::ScopedCapture capture;  // a sink receives every level
        EXPECT_TRUE(Log::Enabled(LogLevel::Info));
        Log::Info("heard");
        EXPECT_TRUE(capture->Contains(LogLevel::Info, "heard"));
    }
    EXPECT_FALSE(Log::Enabled(LogLevel::Info)) << "the sink is gone again";
    Log::SetConsoleLevel(LogLevel::Info);
    Log::SetConsole(true);
    EXPECT_TRUE(Log::Enabled(LogLevel::Info));
}
