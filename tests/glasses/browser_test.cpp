/*
 * Checks how a link is handed to an external opener program, using small shell scripts in its
 * place. The fixture's script writes the arguments it receives into files, which the tests read
 * back after waiting for the opener to end. Links are checked before any process starts, and a
 * refusal or a failed start comes back as an error text at once. An opener that starts and then
 * fails is reported later, through its exit status and a log warning. The opener program is a
 * process-wide setting, so the fixture sets it and clears it again.
 */
#include "engine/browser.h"

#include "engine/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, not an error, so callers have to notice
// that themselves.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteScript(const fs::path& p, const std::string& body) {
    // The temporary stream closes at the end of this statement. The script must be closed before
    // it is run, because Linux refuses to execute a file that is still open for writing.
    std::ofstream(p, std::ios::binary) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
}

class BrowserOpener : public ::testing::Test {
protected:
    BrowserOpener() {
        // Writes each argument, byte for byte, to argN, then the count, which marks the
        // record complete.
        WriteScript(recorder_, "dir='" + dir_.str() +
                                   "'\n"
                                   "i=0\n"
                                   "for a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > \"$dir/arg$i\"; done\n"
                                   "printf '%s' \"$#\" > \"$dir/count\"\n");
        engine::SetBrowserOpenerProgram(recorder_.string());
    }
    ~BrowserOpener() override { engine::SetBrowserOpenerProgram(""); }

    // The arguments the opener received; fails the test when it did not end in time.
    std::vector<std::string> ReceivedArguments(const engine::BrowserLaunch& launch) {
        EXPECT_TRUE(launch.started) << launch.error;
        // A launch that did not start has no valid exitStatus, and waiting on such a future is
        // undefined.
        if (!launch.started) return {};
        EXPECT_EQ(launch.exitStatus.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        // The files are read after the opener has ended, so they are no longer being written.
        EXPECT_EQ(launch.exitStatus.get(), 0);
        std::vector<std::string> args;
        // If the opener left no count, the text is empty and stoi throws, which fails the test.
        const int count = std::stoi(ReadFile(dir_.path() / "count"));
        for (int i = 1; i <= count; ++i) args.push_back(ReadFile(dir_.path() / ("arg" + std::to_string(i))));
        return args;
    }

    // Must stay declared before recorder_, whose initialiser uses it; members are initialised in
    // order of declaration.
    testsupport::TempDir dir_;
    fs::path recorder_ = dir_.path() / "record-args";
};

TEST_F(BrowserOpener, TheLinkArrivesAsOneArgumentUnchanged) {
    // Several links carry a command that would create this file if a shell ever interpreted them.
    const std::string marker = (dir_.path() / "injected").string();
    const std::vector<std::string> urls = {
        "https://example.test/path?q=1&r=2#frag",
        "https://example.test/a b;c",
        "http://example.test/$(touch " + marker + ")",
        "http://example.test/`touch " + marker + "`",
        "https://example.test/'single' \"double\" \\back",
        "https://example.test/; touch " + marker + " | cat > /dev/null &",
        "HTTPS://Example.TEST/upper-case scheme",
        "https://example.test/*?~$HOME${PATH}",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        // Without this, the count left by the previous link could pass for a record of this one.
        fs::remove(dir_.path() / "count");
        engine::BrowserLaunch launch = engine::OpenUrlInBrowser(url);
        EXPECT_EQ(launch.error, "");
        // One element is expected even for "a b;c", which word splitting would turn into two
        // arguments.
        EXPECT_EQ(ReceivedArguments(launch), std::vector<std::string>{url});
    }
    EXPECT_FALSE(fs::exists(marker)) << "nothing in a link was run";
}

TEST_F(BrowserOpener, AnythingButAnHttpOrHttpsLinkIsRefusedAndNothingStarts) {
    struct Case {
        // A std::string can hold a zero byte. The last row passes its length, 7 + 12 + 4 = 23,
        // because building it from the bare literal would stop at that byte.
        std::string url;
        std::string error;
    };
    const std::string refusedScheme = "OpenUrlInBrowser: not an http or https link (it does not start with \"scheme://\")";
    // The text before "://" picks the message: with no "://" at all, as in "mailto:", the longer
    // one applies; "-e http" and " http" are not valid schemes and get the shorter one; "file" is
    // valid but not accepted, so it is named.
    const std::vector<Case> cases = {
        {"file:///etc/passwd", "OpenUrlInBrowser: only http and https links are opened, not \"file\" ones"},
        {"ftp://example.test/x", "OpenUrlInBrowser: only http and https links are opened, not \"ftp\" ones"},
        {"javascript:alert(1)", refusedScheme},
        {"mailto:someone@example.test", refusedScheme},
        {"/usr/bin/xterm", refusedScheme},
        {"-e http://example.test", "OpenUrlInBrowser: not an http or https link"},
        {" http://example.test", "OpenUrlInBrowser: not an http or https link"},
        {"", refusedScheme},
        {"http:example.test", refusedScheme},
        {"http://", "OpenUrlInBrowser: the link names no host"},
        {"https:///etc/passwd", "OpenUrlInBrowser: the link names no host"},
        {"http://example.test/a\nb", "OpenUrlInBrowser: the link holds a control character"},
        {std::string("http://example.test/a\0b", 23), "OpenUrlInBrowser: the link holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        engine::BrowserLaunch launch = engine::OpenUrlInBrowser(c.url);
        EXPECT_FALSE(launch.started);
        EXPECT_EQ(launch.error, c.error);
        EXPECT_FALSE(launch.exitStatus.valid());
    }
    // The recorder writes this file on every run, so its absence shows that no refused link
    // reached it.
    EXPECT_FALSE(fs::exists(dir_.path() / "count")) << "the opener never ran";
}

TEST_F(BrowserOpener, AnOpenerThatCannotStartIsAClearError) {
    const fs::path notExecutable = dir_.path() / "not-executable";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    // Read and write without execute: the file is found but cannot be run, which gives a different
    // reason from a missing one.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        std::string program;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {(dir_.path() / "no-such-opener").string(), "No such file or directory"},
        {"halvane-test-no-such-opener-in-path", "No such file or directory"},
        {notExecutable.string(), "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        engine::SetBrowserOpenerProgram(c.program);
        engine::BrowserLaunch launch = engine::OpenUrlInBrowser("https://example.test/");
        EXPECT_FALSE(launch.started);
        EXPECT_EQ(launch.error, "OpenUrlInBrowser: cannot start the browser opener \"" + c.program + "\": " + c.reason);
    }
}

TEST_F(BrowserOpener, AnOpenerThatFailsIsReportedWhenItEnds) {
    const fs::path failing = dir_.path() / "failing-opener";
    WriteScript(failing, "exit 3\n");
    engine::SetBrowserOpenerProgram(failing.string());
    // Opened before the launch, because the warning may be logged as soon as the opener ends.
    engine::ScopedCapture cap;
    engine::BrowserLaunch launch = engine::OpenUrlInBrowser("https://example.test/");
    // A failing opener still counts as started; its failure shows up only in the exit status.
    ASSERT_TRUE(launch.started) << launch.error;
    ASSERT_EQ(launch.exitStatus.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(launch.exitStatus.get(), 3);
    // The log is read straight after the status arrives, so the warning has to be written before
    // the future becomes ready.
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Warning, "OpenUrlInBrowser: the browser opener \"" + failing.string() +
                                                             "\" ended with status 3"));
}

TEST_F(BrowserOpener, TheOpenerInheritsNoDescriptorOfTheApp) {
    const fs::path lister = dir_.path() / "list-fds";
    // Here /proc/self is the ls process, which inherits its descriptors through the shell. The
    // long format prints each link's target, so a leaked file would show up by name.
    WriteScript(lister, "ls -l /proc/self/fd/ > '" + (dir_.path() / "fds").string() + "'\n");
    const std::string held = (dir_.path() / "held-open").string();
    const int fd = ::open(held.c_str(), O_RDWR | O_CREAT, 0600);  // inheritable: no O_CLOEXEC
    ASSERT_GE(fd, 0);
    engine::SetBrowserOpenerProgram(lister.string());
    engine::BrowserLaunch launch = engine::OpenUrlInBrowser("https://example.test/");
    ASSERT_TRUE(launch.started) << launch.error;
    ASSERT_EQ(launch.exitStatus.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    ::close(fd);
    const std::string fds = ReadFile(dir_.path() / "fds");
    // ls holds the listed directory open itself, so "/proc/" appears in a real listing. An empty
    // file would otherwise pass the next check.
    EXPECT_NE(fds.find("/proc/"), std::string::npos) << "the listing ran: " << fds;
    EXPECT_EQ(fds.find("held-open"), std::string::npos) << fds;
}

TEST(BrowserOpenerSetting, EmptyRestoresTheDefault) {
    // The path is just stored and read back here; a program that cannot run shows up at launch.
    engine::SetBrowserOpenerProgram("/opt/some/opener");
    EXPECT_EQ(engine::BrowserOpenerProgram(), "/opt/some/opener");
    engine::SetBrowserOpenerProgram("");
    EXPECT_EQ(engine::BrowserOpenerProgram(), "xdg-open");
}

}  // namespace
