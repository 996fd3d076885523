/*
 * Checks the exact text that progress reporting hands to its writer for phases and downloads. The
 * writer is static, so each test creates a Lines object that collects the text while it lives and
 * removes the writer at its end.
 */
#include "engine/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The writer captures this, so the object must stay where it was built. The destructor body clears
// the writer before the lines member is destroyed.
struct Lines {
    std::vector<std::string> lines;
    Lines() {
        engine::Progress::SetWriter([this](const std::string& l) { lines.push_back(l); });
    }
    ~Lines() { engine::Progress::SetWriter(nullptr); }
};

TEST(Progress, PhasesAreOneLineEach) {
    Lines out;
    engine::Progress::Phase("map list", "3 places");
    engine::Progress::Phase("main menu");
    EXPECT_EQ(out.lines, (std::vector<std::string>{"map list: 3 places", "main menu"}));
}

// A small transfer: its start and its end. A large one: also each quarter, once, however
// often it reports. Failures say why.
TEST(Progress, TransfersReportStartQuartersOfLargeOnesAndEnd) {
    Lines out;
    engine::Progress::Transfer("small.png", 0, 2048);
    engine::Progress::Transfer("small.png", 1024, 2048);
    engine::Progress::TransferEnded("small.png", 2048);
    const std::uint64_t big = 8 * 1024 * 1024;
    // Reports 32 times, from 0 to 7.75 MB in steps of 256 KB. The quarters fall at 2, 4 and 6 MB;
    // the full size arrives only with TransferEnded.
    for (std::uint64_t done = 0; done < big; done += 256 * 1024) engine::Progress::Transfer("big.glb", done, big);
    engine::Progress::TransferEnded("big.glb", big);
    // With a total of 0 the start line carries no size.
    engine::Progress::Transfer("gone.glb", 0, 0);
    engine::Progress::TransferEnded("gone.glb", 0, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "download: small.png (2.0 KB)",
                             "download: small.png done, 2.0 KB",
                             "download: big.glb (8.0 MB)",
                             "download: big.glb 25% (2.0 MB of 8.0 MB)",
                             "download: big.glb 50% (4.0 MB of 8.0 MB)",
                             "download: big.glb 75% (6.0 MB of 8.0 MB)",
                             "download: big.glb done, 8.0 MB",
                             "download: gone.glb",
                             "download: gone.glb failed: HTTP/1.1 404 Not Found",
                         }));
}

TEST(Progress, WithoutAWriterNothingIsKept) {
    engine::Progress::Transfer("a", 0, 10);
    // Had the earlier report been remembered, the one below would count as a continuation and
    // print no start line.
    Lines out;
    engine::Progress::Transfer("a", 5, 10);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"download: a (10 B)"})) << "a fresh start for the new writer";
}

}  // namespace
