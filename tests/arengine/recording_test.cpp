/*
 * Checks the recorded-frame container by writing small files with the writer and reading them
 * back, through the API and as raw bytes. GreyHeader and Frame supply a matching header and
 * payload, and WriteSample joins them into a finished file that the round-trip, byte-layout and
 * damage tests build on. The calls go Create, Append with rising timestamps, Finish; the final
 * name appears on finishing, so reads come after it. Damaged inputs are a good file's bytes
 * patched or cut, so the fixed offsets used here must change with the header's layout.
 */
#include "arengine/recording.h"

#include "support/temp_dir.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace vistrel;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces become the end-of-stream iterator. A file that cannot be opened comes back
    // as an empty string, not as a failure.
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes can be read back at
    // once. An existing file is overwritten, which lets the damage cases reuse one name.
    std::ofstream(path, std::ios::binary) << bytes;
}

RecordingHeader GreyHeader(bool gt, bool answers) {
    RecordingHeader h;
    h.pixelFormat = PixelFormat::Gray;
    h.width = 8;
    h.height = 4;
    h.intrinsics = {10, 11, 4, 2};
    h.hasGroundTruth = gt;
    h.hasAnswers = answers;
    h.label = "plaza";
    return h;
}

// The 32 bytes of data are the 8 x 4 grey picture that GreyHeader announces, so a test that
// changes the header's size must replace the data too. The pose is the same for each frame; `fill`
// tells the payloads apart.
RecordedFrame Frame(std::uint64_t ts, char fill) {
    RecordedFrame f;
    f.info.timestampNs = ts;
    f.info.devicePose.position = {1, 2, 3};
    f.info.devicePose.rotation = glm::normalize(engine::Quaternion(0.9f, 0.1f, 0.3f, -0.2f));
    f.data.assign(32, fill);
    return f;
}

std::string WriteSample(const testsupport::TempDir& dir, int frames) {
    const std::string path = dir / "walk.hvrec";
    auto w = RecordingWriter::Create(path, GreyHeader(true, true));
    // ASSERT needs a function returning void, so a failure here is only recorded and the helper
    // goes on.
    EXPECT_TRUE(w) << w.Error();
    for (int i = 0; i < frames; ++i) {
        // Frames 0, 1 and 2 get the timestamps 1000, 33001000 and 66001000 and are filled with
        // 'a', 'b' and 'c'.
        RecordedFrame f = Frame(1000 + 33'000'000ull * i, static_cast<char>('a' + i));
        f.info.groundTruth.push_back({"block-1", "Hall", {{0, 0, 5}, engine::IdentityRotation()}});
        // Only odd frames carry an answer, so a three-frame sample holds both kinds: frame 1 with
        // one, frames 0 and 2 without.
        if (i % 2 == 1) f.info.answer = "{\"status\":\"NotFound\"}";
        EXPECT_TRUE(w.Value()->Append(f));
    }
    EXPECT_TRUE(w.Value()->Finish());
    return path;
}

}  // namespace

TEST(Recording, RoundTripsEveryPartWithPosesInTheEngineFrame) {
    testsupport::TempDir dir;
    const std::string path = WriteSample(dir, 3);
    auto r = RecordingReader::Open(path);
    ASSERT_TRUE(r) << r.Error();
    const auto& rec = *r.Value();
    EXPECT_EQ(rec.header().label, "plaza");
    EXPECT_EQ(rec.header().intrinsics, (Intrinsics{10, 11, 4, 2}));
    EXPECT_TRUE(rec.header().hasGroundTruth);
    ASSERT_EQ(rec.frameCount(), 3u);
    // The duration runs from the first timestamp to the last, 66001000 - 1000, and leaves out the
    // offset of 1000 ns.
    EXPECT_EQ(rec.durationNs(), 66'000'000u);
    const Pose expected = Frame(0, 'a').info.devicePose;
    EXPECT_NEAR(rec.info(1).devicePose.position.z, expected.position.z, 1e-6);
    EXPECT_NEAR(rec.info(1).devicePose.rotation.x, expected.rotation.x, 1e-6);
    EXPECT_FALSE(rec.info(0).answer.has_value());
    EXPECT_EQ(rec.info(1).answer.value(), "{\"status\":\"NotFound\"}");
    ASSERT_EQ(rec.info(2).groundTruth.size(), 1u);
    EXPECT_EQ(rec.info(2).groundTruth[0].name, "Hall");
    std::string data;
    ASSERT_TRUE(rec.ReadData(2, data));
    EXPECT_EQ(data, std::string(32, 'c'));
    // Frame 1 was written with 33001000, 100 ns from the time asked for and inside the tolerance
    // of 1000. The next query falls about halfway between frames 0 and 1, so nothing matches.
    EXPECT_EQ(rec.FindFrame(33'000'900, 1000), std::optional<std::size_t>(1));
    EXPECT_EQ(rec.FindFrame(16'000'000, 1000), std::nullopt);
}

TEST(Recording, FileStoresPosesRightHanded) {
    // The z axis is mirrored at the file's edge: a position at engine z = 3 is stored as -3.
    testsupport::TempDir dir;
    const std::string bytes = ReadAll(WriteSample(dir, 1));
    // The sum is 71: its last term is the five letters of "plaza", so another label in GreyHeader
    // would shift the frames that follow.
    const std::size_t headerBytes = 8 + 16 + 32 + 8 + 2 + 5;
    float z;
    // Within the first frame, z comes after the 8-byte timestamp, one more byte and the two floats
    // x and y. It is copied out because that offset, 88 + the buffer's start, is found by byte
    // count and not through a struct.
    std::memcpy(&z, bytes.data() + headerBytes + 8 + 1 + 8, 4);
    EXPECT_FLOAT_EQ(z, -3.f);
}

TEST(Recording, WriterRefusesFramesThatDoNotFitTheHeader) {
    testsupport::TempDir dir;
    auto w = RecordingWriter::Create(dir / "x.hvrec", GreyHeader(false, false));
    ASSERT_TRUE(w);
    RecordedFrame wrongSize = Frame(1, 'a');
    wrongSize.data.resize(31);
    EXPECT_NE(w.Value()->Append(wrongSize).Error().find("31 bytes of data, expected 32"), std::string::npos);
    RecordedFrame withAnswer = Frame(1, 'a');
    withAnswer.info.answer = "{}";
    EXPECT_FALSE(w.Value()->Append(withAnswer));
    // The two refused frames leave the writer usable, and their timestamp of 1 plays no part in
    // what follows.
    EXPECT_TRUE(w.Value()->Append(Frame(5, 'a')));
    // Timestamps must rise strictly: a second frame at 5 is refused although its size is right.
    EXPECT_NE(w.Value()->Append(Frame(5, 'b')).Error().find("timestamp not after"), std::string::npos);
    // While it is written, the one file beside the target is a temporary the stale sweep
    // recognises (it would remove it once this process is gone).
    std::vector<std::filesystem::path> present;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) present.push_back(e.path());
    ASSERT_EQ(present.size(), 1u);
    EXPECT_TRUE(present[0].filename().string().starts_with("x.hvrec." + std::to_string(::getpid()) + "-"))
        << present[0];
    EXPECT_TRUE(present[0].filename().string().ends_with(".tmp")) << present[0];
    // Not finished: nothing appears under the final name.
    w.Value().reset();
    EXPECT_FALSE(std::filesystem::exists(dir / "x.hvrec"));
    // Dropping the unfinished writer also removes its temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Recording, ReaderRefusesDamagedFilesWithOneReason) {
    testsupport::TempDir dir;
    const std::string good = ReadAll(WriteSample(dir, 3));
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    std::string badVersion = good;
    // Byte 8 is the low byte of the version, the first field after the 8-byte magic.
    badVersion[8] = 7;
    std::string hugeCount = good;
    // Offset 63 is the top byte of the frame count, so 3 becomes 0x7f000003, far over the limit of
    // 1000000.
    hugeCount[8 + 16 + 32 + 4 + 3] = 0x7f;
    std::string badFormat = good;
    badFormat[12] = 9;
    std::string wideFrame = good;
    // This sets the top byte of the width, turning 8 into 0x10000008.
    wideFrame[16 + 3] = 0x10;
    const Case cases[] = {
        {"empty", "", "not a recorded-frame file"},
        {"other file", "GIF89a......", "not a recorded-frame file"},
        {"header only", good.substr(0, 20), "header cut off"},
        {"version", badVersion, "unsupported version 7"},
        {"pixel format", badFormat, "unknown pixel format 9"},
        {"frame size", wideFrame, "out of range"},
        {"frame count", hugeCount, "is over 1000000"},
        {"cut in the last frame", good.substr(0, good.size() - 5), "cut off in frame 2 of 3"},
        {"cut in the first frame", good.substr(0, 90), "cut off: 3 frames announced, room for at most 0"},
        {"trailing bytes", good + "xx", "2 bytes after the last frame"},
    };
    // Cutting at 90 leaves 19 bytes after the 71-byte header, too few for one frame, so the
    // announced count is refused against the file's size. Losing just 5 bytes passes that check
    // and is found at the last frame, counted from zero.
    for (const auto& c : cases) {
        const std::string path = dir / "bad.hvrec";
        WriteAll(path, c.bytes);
        auto r = RecordingReader::Open(path);
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.Error().find(c.reason), std::string::npos) << c.name << ": " << r.Error();
        EXPECT_NE(r.Error().find(path), std::string::npos) << c.name;
        auto m = RecordingReader::FromBytes(c.bytes);
        EXPECT_FALSE(m) << c.name;
    }
    EXPECT_NE(RecordingReader::Open(dir / "missing.hvrec").Error().find("cannot open"), std::string::npos);
    // A directory does exist, so it gets a reason of its own and not the one for a missing file.
    EXPECT_NE(RecordingReader::Open(dir.path()).Error().find("not a regular file"), std::string::npos);
}

// The index reads a file through a window of a few kilobytes; frames larger than the
// window, answers that straddle it and a cut anywhere must read exactly as the bytes in
// memory do: the same frames from a whole file, the same reason from every cut one.
TEST(Recording, AFileReadsLikeItsBytesWhateverTheWindowSeesOfIt) {
    testsupport::TempDir dir;
    const std::string path = dir / "walk.hvrec";
    RecordingHeader h = GreyHeader(true, true);
    h.width = 80;
    h.height = 60;  // 4,800 bytes a frame: more than one window
    {
        auto w = RecordingWriter::Create(path, h);
        for (int i = 0; i < 6; ++i) {
            RecordedFrame f = Frame(1000 + 33'000'000ull * i, static_cast<char>('a' + i));
            f.data.assign(80 * 60, static_cast<char>('a' + i));
            for (int b = 0; b < i; ++b) f.info.groundTruth.push_back({"block-" + std::to_string(b), "Hall", {}});
            // The answers are 1500, 4500 and 7500 bytes long, on frames 1, 3 and 5.
            if (i % 2 == 1) f.info.answer = std::string(1500 * i, 'x');  // some straddle a window's end
            ASSERT_TRUE(w.Value()->Append(f));
        }
        ASSERT_TRUE(w.Value()->Finish());
    }
    const std::string good = ReadAll(path);
    auto file = RecordingReader::Open(path);
    auto memory = RecordingReader::FromBytes(good);
    ASSERT_TRUE(file) << file.Error();
    ASSERT_TRUE(memory) << memory.Error();
    ASSERT_EQ(file.Value()->frameCount(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(file.Value()->info(i).groundTruth, memory.Value()->info(i).groundTruth) << i;
        EXPECT_EQ(file.Value()->info(i).answer, memory.Value()->info(i).answer) << i;
        std::string a, b;
        ASSERT_TRUE(file.Value()->ReadData(i, a));
        ASSERT_TRUE(memory.Value()->ReadData(i, b));
        EXPECT_EQ(a, b) << i;
    }
    const std::string cut = dir / "cut.hvrec";
    // A step of 7 shares no factor with 4 or 8, so over the file the cuts land at differing
    // offsets inside the fields. The loop stops before the full length, so each prefix must be
    // refused.
    for (std::size_t n = 0; n < good.size(); n += 7) {
        WriteAll(cut, good.substr(0, n));
        auto fromFile = RecordingReader::Open(cut);
        auto fromMemory = RecordingReader::FromBytes(good.substr(0, n));
        ASSERT_FALSE(fromFile) << n;
        ASSERT_FALSE(fromMemory) << n;
        // The text up to the first ": " names the source, which differs between the two readers;
        // only the reason behind it has to agree.
        const std::string reason = fromMemory.Error().substr(fromMemory.Error().find(": ") + 2);
        EXPECT_EQ(fromFile.Error(), "recording " + cut + ": " + reason) << n;
    }
}

TEST(Recording, JpegAndI420FramesCarryTheirOwnSizes) {
    testsupport::TempDir dir;
    RecordingHeader h = GreyHeader(false, false);
    h.pixelFormat = PixelFormat::I420;
    h.width = 5;
    h.height = 3;
    auto w = RecordingWriter::Create(dir / "i420.hvrec", h);
    RecordedFrame f = Frame(1, 'y');
    // The 5 x 3 luma plane takes 15 bytes, and each of the two chroma planes is rounded up to 3 x
    // 2, giving 27 in all.
    f.data.assign(15 + 2 * 3 * 2, 'y');
    ASSERT_TRUE(w.Value()->Append(f));
    ASSERT_TRUE(w.Value()->Finish());
    EXPECT_TRUE(RecordingReader::Open(dir / "i420.hvrec"));

    h.pixelFormat = PixelFormat::Jpeg;
    auto j = RecordingWriter::Create(dir / "jpeg.hvrec", h);
    f.data = "not really a jpeg, but the container does not decode";
    ASSERT_TRUE(j.Value()->Append(f));
    // The later timestamp leaves the empty data as the only ground for refusing the second frame.
    f.info.timestampNs = 2;
    f.data.clear();
    EXPECT_FALSE(j.Value()->Append(f));
    ASSERT_TRUE(j.Value()->Finish());
    auto r = RecordingReader::Open(dir / "jpeg.hvrec");
    ASSERT_TRUE(r) << r.Error();
    EXPECT_EQ(r.Value()->frameCount(), 1u);
}
