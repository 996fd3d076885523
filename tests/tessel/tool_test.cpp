// The halvane-tessel tool, run as a process on real files.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef HALVANE_TESSEL_TOOL

namespace {

using Run = testsupport::ProcessRun;

// The arguments go in unquoted as part of one shell command line, so a single string can carry
// several words: "validate a b" reaches the tool as a subcommand and two files. Because of 2>&1,
// error messages land in run.out beside normal output, which is why the tests below look for both
// in the same place.
Run Tool(const std::string& args) {
    return testsupport::RunProcess(std::string(HALVANE_TESSEL_TOOL) + " " + args + " 2>&1");
}

std::string Data(const char* name) { return std::string(HALVANE_SOURCE_DIR) + "/tests/tessel/data/" + name; }

class TesselTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests within one process get the same name, which works because TearDown removes
        // the folder before the next SetUp creates it again.
        dir_ = std::filesystem::temp_directory_path() / ("hv_tessel_tool_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Binary mode writes the newlines exactly as given, which the line and column checks below
    // depend on. The unnamed stream is destroyed at the end of its statement, so the text is
    // flushed and the file closed before the tool opens the returned path.
    std::string Write(const char* name, const std::string& text) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::filesystem::path dir_;
};

TEST_F(TesselTool, ValidatePrintsVersionAndCounts) {
    auto run = Tool("validate " + Data("v0_3.json"));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "version: 0.3\nnodes: 3\nrelationships: 0\n");
    // The relationship sits between the two nodes, so the counts 2 and 1 come out right only if
    // each annotation is counted by its type and not by its place.
    const std::string v05 = Write(
        "v05.json",
        R"({"version":"0.5.1","annotations":[{"type":"node"},{"type":"relationship","members":[]},{"type":"node"}]})");
    run = Tool("validate " + v05);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "version: 0.5.1\nnodes: 2\nrelationships: 1\n");
}

// Every message starts with the program's name and names the file.
TEST_F(TesselTool, ValidateFailsWithTheDecodersMessage) {
    const std::string bad = Write("bad.json", R"({"version":"1.5"})");
    auto run = Tool("validate " + bad);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "halvane-tessel: " + bad + ": Unsupported version: 1.5\n");
    // The index in the message counts from zero: the second annotation is the bad one and is
    // reported as annotations[1].
    const std::string type = Write("type.json", R"({"version":"0.5","annotations":[{"type":"node"},{"type":"x"}]})");
    run = Tool("validate " + type);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "halvane-tessel: " + type + ": Unsupported annotation type at annotations[1]\n");
    // A null entry must stop the validation with its own message; it is neither skipped nor
    // reported as an unsupported type.
    const std::string null = Write("null.json", R"({"version":"0.5","annotations":[{"type":"node"},null]})");
    run = Tool("validate " + null);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "halvane-tessel: " + null + ": Invalid annotation: null instead of an object at annotations[1]\n");
}

TEST_F(TesselTool, SyntaxErrorsGiveLineAndColumnWhateverTheDecoderReads) {
    // Lines and columns count from 1. In the fourth line, two spaces, "x", a colon, a space, [ and
    // 1 fill columns 1 to 9, the first comma is column 10 and the second, misplaced one is column
    // 11. The path x[0] names the last element read before it.
    const std::string file = Write("syntax.json", "{\n  \"version\": \"0.5\",\n  \"nodes\": [],\n  \"x\": [1,,]\n}\n");
    auto run = Tool("validate " + file);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "halvane-tessel: " + file +
                           ": malformed JSON: misplaced or missing comma, colon, bracket or brace at x[0] (line 4, column 11)\n");
    // The file lacks a version too, yet the syntax error is what must be reported. The array opens
    // at column 16 and nul takes 17 to 19, so the literal breaks at column 20, on the closing
    // bracket.
    const std::string noVersion = Write("noversion.json", R"({"annotations":[nul]})");
    run = Tool("dump " + noVersion);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("malformed JSON: invalid literal at annotations (line 1, column 20)"), std::string::npos) << run.out;
}

TEST_F(TesselTool, AFolderOrAMissingFileHasItsOwnMessage) {
    const std::string missing = (dir_ / "missing.json").string();
    auto run = Tool("validate " + missing);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "halvane-tessel: " + missing + ": no such file\n");
    run = Tool("dump " + dir_.string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "halvane-tessel: " + dir_.string() + ": is a folder, not an annotation file\n");
}

TEST_F(TesselTool, ABadOptionOrAMissingCommandExitsWith2) {
    // The empty string runs the tool with no arguments at all. Exit code 2 is for a command line
    // that cannot be used, while 1, in the tests above, is for a file that cannot be read or
    // decoded.
    for (const std::string args : {"--bogus", "", "validate", "validate a b", "frobnicate x", "dump --bogus x"}) {
        auto run = Tool(args);
        EXPECT_EQ(run.exitCode, 2) << args << ": " << run.out;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(run.out.rfind("halvane-tessel: ", 0), 0u) << args << ": " << run.out;
    }
}

TEST_F(TesselTool, DumpGivesEnginePoses) {
    auto run = Tool("dump " + Data("v0_3.json"));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // Door at (1, 2, 3) in the file sits at (1, 2, -3) in the engine.
    const auto door = run.out.find("\"Door\"");
    ASSERT_NE(door, std::string::npos);
    // The search begins at the name, so an equal value printed earlier in the dump does not count.
    const auto z = run.out.find("\"z\": -3.0", door);
    EXPECT_NE(z, std::string::npos) << run.out;
    // Beacon's quarter turn about y keeps its sign on y only after mirroring: (0, -h, 0, h).
    const auto beacon = run.out.find("\"Beacon\"");
    ASSERT_NE(beacon, std::string::npos);
    // The text holds the square root of one half rounded to seven decimals. A dump printing more
    // digits, as in -0.70710678, would not contain it.
    EXPECT_NE(run.out.find("\"y\": -0.7071068", beacon), std::string::npos) << run.out;
}

TEST_F(TesselTool, HelpStatesTheConvention) {
    auto run = Tool("--help");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("left-handed"), std::string::npos);
    EXPECT_NE(run.out.find("(x, y, -z)"), std::string::npos);
}

}  // namespace

#endif
