// Whole-file reads, atomic writes and the clean-up of temporaries, on real files in a
// temporary folder.
#include "fileio/fileio.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

// Makes the missing parent folders first, so a case can name a path several levels down. The
// stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next line of a test looks at it.
void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// fails when the file is missing.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Counts the entries of /proc/self/fd. The descriptor the iteration itself holds is counted too,
// equally in each call, so only the difference between two counts means something.
size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Paths below the folder, relative to it, with subfolders listed as well as files. Being a set, it
// compares equal whatever order the directory is read in.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(folder)) out.insert(fs::relative(e.path(), folder).string());
    return out;
}

TEST(ReadWholeFile, ReadsEveryByteOrSaysWhyNot) {
    testsupport::TempDir dir;
    // 307207 bytes, not a round block size, so reading in blocks ends on a short piece. 31 is odd,
    // so the bytes 0, 31, 62 and so on go through all 256 values before they repeat.
    std::string big(300 * 1024 + 7, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
    // The binary content gives its length, 4, because a string built from the bare literal would
    // stop at the NUL and hold only "a".
    const struct {
        const char* name;
        std::string content;
    } files[] = {{"empty", ""}, {"text", "{\"a\":1}\n"}, {"binary", std::string("a\0b\xff", 4)}, {"big", big}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Write(dir.path() / f.name, f.content);
        // A marker instead of an empty string: it shows that a successful read does not even clear
        // the caller's reason.
        std::string error = "untouched";
        const auto read = fileio::ReadWholeFile(dir.path() / f.name, &error);
        ASSERT_TRUE(read);
        // Compared inside EXPECT_TRUE so that a mismatch does not print 300 KB of bytes.
        EXPECT_TRUE(*read == f.content);
        EXPECT_EQ(error, "untouched");
    }
    fs::create_symlink(dir.path() / "text", dir.path() / "link");
    EXPECT_EQ(fileio::ReadWholeFile(dir.path() / "link"), "{\"a\":1}\n");

    // The folder has a wording of its own; the other two are the system's texts for ENOENT and
    // ENOTDIR.
    const struct {
        const char* name;
        fs::path path;
        std::string why;
    } failures[] = {{"a folder", dir.path(), "it is a folder"},
                    {"missing", dir.path() / "none", "No such file or directory"},
                    {"below a file", dir.path() / "text" / "x", "Not a directory"}};
    // Counted after the files are made. Each failure below runs twice, with and without a place
    // for the reason, and a descriptor left open by either call would raise the second count.
    const size_t fds = OpenDescriptors();
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        std::string error;
        EXPECT_FALSE(fileio::ReadWholeFile(f.path, &error));
        EXPECT_EQ(error, f.why);
        EXPECT_FALSE(fileio::ReadWholeFile(f.path)) << "the reason is optional";
    }
    EXPECT_EQ(OpenDescriptors(), fds);
}

// A file a setting names: read whole when it is a regular file within the cap; a FIFO (no
// writer: a plain open would wait for ever), a device that never ends, a folder or a file
// over the cap is refused at once, before a byte is read.
TEST(ReadRegularFile, ReadsARegularFileWithinTheCapAndRefusesTheRest) {
    testsupport::TempDir dir;
    Write(dir.path() / "text", "{\"a\":1}\n");
    Write(dir.path() / "big", std::string(101, 'x'));
    // Nothing ever opens the other end of this FIFO, so a blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir.path() / "text", dir.path() / "link");
    EXPECT_EQ(fileio::ReadRegularFile(dir.path() / "text", nullptr, 100), "{\"a\":1}\n");
    EXPECT_EQ(fileio::ReadRegularFile(dir.path() / "link", nullptr, 100), "{\"a\":1}\n");
    // The cap is inclusive: 101 bytes pass with a cap of 101, while the same file is refused below
    // with a cap of 100.
    EXPECT_EQ(fileio::ReadRegularFile(dir.path() / "big", nullptr, 101), std::string(101, 'x'));
    const struct {
        const char* name;
        fs::path path;
        std::string why;
    } failures[] = {
        {"a FIFO", dir.path() / "pipe", "it is not a regular file (a folder, FIFO, socket or device)"},
        {"a device", "/dev/zero", "it is not a regular file (a folder, FIFO, socket or device)"},
        {"a folder", dir.path(), "it is not a regular file (a folder, FIFO, socket or device)"},
        {"over the cap", dir.path() / "big", "it is 101 bytes, more than the 100 allowed"},
        {"missing", dir.path() / "none", "No such file or directory"},
    };
    const size_t fds = OpenDescriptors();
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        std::string error;
        EXPECT_FALSE(fileio::ReadRegularFile(f.path, &error, 100));
        EXPECT_EQ(error, f.why);
    }
    // Holds for a refusal made after the file was opened as well: the descriptor must be closed on
    // that way out too.
    EXPECT_EQ(OpenDescriptors(), fds);
}

TEST(WriteFileAtomic, ReplacesTheFileWholeWithItsMode) {
    testsupport::TempDir dir;
    // Neither "new folder" nor "inner" exists yet, so the first write has to make both. An empty
    // string returned means success.
    const fs::path target = dir.path() / "new folder/inner/settings.json";
    ASSERT_EQ(fileio::WriteFileAtomic(target, "first"), "");
    EXPECT_EQ(Read(target), "first");
    // The target exists by now, so the second round shows that the mode comes from the argument
    // and not from the replaced file. The content shows the mode in decimal: 0600 gives "mode 384"
    // and 0644 gives "mode 420".
    for (mode_t mode : {mode_t(0600), mode_t(0644)}) {
        ASSERT_EQ(fileio::WriteFileAtomic(target, "mode " + std::to_string(mode), mode), "");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
    }
    std::string big(5 << 20, 'x');
    ASSERT_EQ(fileio::WriteFileAtomic(target, big), "");
    EXPECT_EQ(fs::file_size(target), big.size());
    EXPECT_EQ(Names(target.parent_path()), std::set<std::string>{"settings.json"}) << "no temporary is left";
}

// Every failing write leaves the target as it was, no temporary and no open descriptor.
TEST(WriteFileAtomic, AFailedWriteLeavesNothingBehind) {
    testsupport::TempDir dir;
    Write(dir.path() / "a file", "keep");
    fs::create_directories(dir.path() / "a folder/inside");
    // The first target cannot be replaced by a file; the other two have a plain file where a
    // folder is needed, directly above the target or one level higher.
    const struct {
        const char* name;
        fs::path target;
    } cases[] = {
        {"the target is a folder", dir.path() / "a folder"},
        {"the folder is a file", dir.path() / "a file" / "x.json"},
        {"the folder is missing and cannot be made", dir.path() / "a file" / "deeper" / "x.json"},
    };
    const auto before = Names(dir.path());
    const size_t fds = OpenDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Twenty rounds per case, so that a name or descriptor left by each failure adds up in the
        // counts below.
        for (int i = 0; i < 20; ++i) EXPECT_NE(fileio::WriteFileAtomic(c.target, "new"), "");
    }
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(Names(dir.path()), before);
    EXPECT_EQ(Read(dir.path() / "a file"), "keep");
}

// A file written in parts: the target keeps its old bytes until Commit, a part already
// written can be patched, and the temporary is one the stale-temporary sweep knows.
TEST(AtomicFile, PartsReplaceTheTargetOnlyOnCommit) {
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "walk.hvrec";
    Write(target, "old recording");
    const size_t fds = OpenDescriptors();
    {
        // Braces end the object's life before the descriptors are counted and the folder is
        // listed.
        fileio::AtomicFile file(target, 0640);
        ASSERT_EQ(file.error(), "");
        ASSERT_EQ(file.Write("count=??;"), "");
        ASSERT_EQ(file.Write("frames"), "");
        // Offsets count from the start of the file: "count=" fills 0 to 5, so the two question
        // marks sit at 6 and 7 and become "02", although "frames" was written after them.
        ASSERT_EQ(file.WriteAt(6, "02"), "");
        EXPECT_EQ(Read(target), "old recording");
        const fs::path temp = file.temporaryPath();
        // The temporary must sit in the target's own folder, because a rename replaces a file
        // atomically only within one file system.
        EXPECT_EQ(temp.parent_path(), target.parent_path());
        EXPECT_TRUE(temp.filename().string().starts_with("walk.hvrec." + std::to_string(::getpid()) + "-"));
        EXPECT_TRUE(temp.filename().string().ends_with(".tmp"));
        EXPECT_FALSE(fileio::IsStaleTemporary(temp, "tmp")) << "this process's own";
        ASSERT_EQ(file.Commit(), "");
        // After the first Commit the object is spent. The read after this block shows that neither
        // refused call changed the committed bytes.
        EXPECT_NE(file.Commit(), "") << "once only";
        EXPECT_NE(file.Write("more"), "");
    }
    EXPECT_EQ(Read(target), "count=02;frames");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"walk.hvrec"});
    EXPECT_EQ(OpenDescriptors(), fds);
}

// Dropping the object without Commit is the way to give up a write: its destructor takes the
// temporary away.
TEST(AtomicFile, UncommittedLeavesTheTargetAndNoTemporary) {
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "walk.hvrec";
    Write(target, "keep");
    const size_t fds = OpenDescriptors();
    {
        fileio::AtomicFile file(target);
        ASSERT_EQ(file.Write("half a recording"), "");
        // The target and the temporary: the unfinished bytes are in a real file while the object
        // lives.
        EXPECT_EQ(Names(dir.path()).size(), 2u);
    }
    EXPECT_EQ(Read(target), "keep");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"walk.hvrec"});
    // One that cannot even be made says why at once, and every later call says it again.
    fileio::AtomicFile bad(dir.path() / "walk.hvrec" / "inner.bin");
    EXPECT_NE(bad.error(), "");
    EXPECT_EQ(bad.Write("x"), bad.error());
    EXPECT_EQ(bad.Commit(), bad.error());
    // The failed object is still alive here, so it must not hold a descriptor either.
    EXPECT_EQ(OpenDescriptors(), fds);
}

TEST(StaleTemporaries, OnlyOursOfProcessesThatAreGoneAreRemoved) {
    testsupport::TempDir dir;
    const std::string me = std::to_string(::getpid());
    const std::string gone = "999999999";  // above any pid_max: no such process
    struct Case {
        std::string name;
        bool removed;
        bool old = false;  // written two days ago
    };
    // The form is target name, dot, process id, dash, a non-empty unique part, dot, kind. The last
    // five rows each break it: no id, no dash, a negative id, an id with a letter, nothing after
    // the dash.
    const Case cases[] = {
        {"note.json." + gone + "-Ab3xYz.tmp", true},
        {"sub/pic.png." + gone + "-12.tmp", true},
        {"sub/deeper/pic.png." + gone + "-12.tmp", false},  // below the depth asked for
        {"note.json." + me + "-Ab3xYz.tmp", false},         // this process's own
        {"note.json.1-Ab3xYz.tmp", false},                  // a process that runs
        {"note.json.1-Old.tmp", true, true},                // ... with a day-old name: a reused id
        {"note.json." + gone + "-Ab3xYz.part", false},      // another kind
        {"other.json." + gone + "-Ab3xYz.tmp", true},       // no prefix asked for
        {"note.json.tmp", false},
        {"note.json." + gone + ".tmp", false},
        {"note.json.-1-x.tmp", false},
        {"note.json.12a-x.tmp", false},
        {"note.json." + gone + "-.tmp", false},
    };
    for (const Case& c : cases) {
        Write(dir.path() / c.name, "x");
        if (c.old)
            fs::last_write_time(dir.path() / c.name, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
    // A link with a stale name is not ours to remove, nor is what it points at; nor a folder.
    Write(dir.path() / "outside/target", "keep");
    fs::create_symlink(dir.path() / "outside/target", dir.path() / ("note.json." + gone + "-link.tmp"));
    fs::create_directories(dir.path() / ("note.json." + gone + "-dir.tmp"));

    // An empty prefix takes any target name. Depth 1 means the folder and one level below it, so
    // "sub" is swept and "sub/deeper" is not.
    auto removed = fileio::RemoveStaleTemporaries(dir.path(), "tmp", "", 1);
    std::set<std::string> removedNames;
    for (auto& p : removed) removedNames.insert(fs::relative(p, dir.path()).string());
    for (const Case& c : cases) {
        // The returned list and the disk are checked separately, so a file removed but not
        // reported, or reported but still there, fails.
        EXPECT_EQ(removedNames.count(c.name), c.removed ? 1u : 0u) << c.name;
        EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() / ("note.json." + gone + "-link.tmp")));
    EXPECT_EQ(Read(dir.path() / "outside/target"), "keep");
    EXPECT_TRUE(fs::is_directory(dir.path() / ("note.json." + gone + "-dir.tmp")));

    // A prefix keeps the clean-up to one file's temporaries.
    Write(dir.path() / ("other.json." + gone + "-x.tmp"), "x");
    Write(dir.path() / ("note.json." + gone + "-y.tmp"), "x");
    // The link and the folder left from above also match this prefix, so a count of one shows
    // again that they are passed over.
    removed = fileio::RemoveStaleTemporaries(dir.path(), "tmp", "note.json.");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].filename(), "note.json." + gone + "-y.tmp");
    EXPECT_TRUE(fs::exists(dir.path() / ("other.json." + gone + "-x.tmp")));
    EXPECT_TRUE(fileio::RemoveStaleTemporaries(dir.path() / "none", "tmp").empty()) << "a missing folder is no error";
}

TEST(StaleTemporaries, AnAtomicWritesOwnTemporaryHasTheFormTheCleanUpKnows) {
    // The path is only put together as text, so /x need not exist.
    const std::string name = fileio::TemporaryPathFor("/x/note.json", "7", "tmp");
    EXPECT_EQ(name, "/x/note.json." + std::to_string(::getpid()) + "-7.tmp");
    EXPECT_FALSE(fileio::IsStaleTemporary(name, "tmp")) << "this process runs";
}

}  // namespace
