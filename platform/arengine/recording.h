#pragma once
// Recorded-frame files: what a device saw and where it was, frame by frame, so a session
// can replay a walk exactly (the frame player) and the development cloud can answer it.
//
// File format, version 1. All integers little-endian, floats IEEE-754 little-endian.
//
//   header
//     magic          8 bytes   "HVRECORD"
//     version        u32       1
//     pixelFormat    u32       0 grey, 1 I420, 2 JPEG (see PixelFormat)
//     width, height  u32, u32  1..8192 each: the size of every frame (JPEG frames decode to it)
//     fx, fy, cx, cy 4 x f64   pinhole intrinsics in pixels of that size
//     flags          u32       bit 0: frames carry ground-truth block poses
//                              bit 1: frames carry recorded localization answers
//                              other bits must be 0
//     frameCount     u32       up to 1,000,000
//     labelLength    u16       up to 256, then that many bytes of UTF-8: the place
//                              (map label) the walk was recorded at; may be empty
//   frameCount frames, each
//     timestampNs    u64       capture time, nanoseconds; strictly increasing
//     tracking       u8        the recording device's tracking: 0 not tracking, 1 limited,
//                              2 tracking
//     devicePose     7 x f32   camera in the session's world: position x y z (metres),
//                              rotation quaternion x y z w; right-handed (the engine's
//                              left-handed poses have z mirrored, see pose.h)
//     dataLength     u32       then the frame's bytes: exactly RawFrameBytes for grey and
//                              I420; 1..(4*width*height + 65536) bytes of JPEG
//     if flags bit 0:
//       blockCount   u16       up to 256, then per block:
//         idLength   u16       up to 256, id bytes
//         nameLength u16       up to 256, name bytes
//         pose       7 x f32   the block's true pose in the session's world (right-handed)
//     if flags bit 1:
//       answerLength u32       up to 1 MiB; 0: no recorded answer for this frame; else the
//                              localization service's answer to this frame, the JSON of
//                              localization_protocol.h
//   nothing after the last frame.
//
// A reader refuses, with one readable reason, anything else: a wrong magic or version, sizes
// out of range, a frame that ends past the end of the file ("cut off"), bytes after the last
// frame, timestamps that do not increase. Version changes add a new number; a reader keeps
// reading every older version it knows.
#include "arengine/camera_parameters.h"
#include "arengine/pose.h"
#include "arengine/result.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fileio {
class AtomicFile;
}

namespace vistrel {

inline constexpr std::uint32_t kRecordingVersion = 1;

enum class MotionTrackingStatus { NotTracking = 0, Limited = 1, Tracking = 2 };

struct RecordingHeader {
    std::uint32_t version = kRecordingVersion;
    PixelFormat pixelFormat = PixelFormat::Gray;
    int width = 0, height = 0;
    Intrinsics intrinsics;
    bool hasGroundTruth = false;
    bool hasAnswers = false;
    std::string label;
};

struct RecordedBlockPose {
    std::string id;
    std::string name;
    Pose pose;  // engine convention (converted at the file's edge)

    friend bool operator==(const RecordedBlockPose&, const RecordedBlockPose&) = default;
};

// One frame's metadata; its image bytes are read separately (they can be large).
struct RecordedFrameInfo {
    std::uint64_t timestampNs = 0;
    MotionTrackingStatus tracking = MotionTrackingStatus::Tracking;
    Pose devicePose;  // engine convention
    std::vector<RecordedBlockPose> groundTruth;  // empty unless the file has ground truth
    std::optional<std::string> answer;           // the recorded answer's JSON, when one exists
};

struct RecordedFrame {
    RecordedFrameInfo info;
    std::string data;  // the frame's bytes in the header's pixel format
};

// Writes a recording to a temporary file beside `path` and renames it into place on
// Finish, so a reader never sees a half-written recording under the final name.
class RecordingWriter {
public:
    static Result<std::unique_ptr<RecordingWriter>> Create(const std::filesystem::path& path,
                                                           RecordingHeader header);
    ~RecordingWriter();  // without Finish the temporary file is removed

    // Checks the frame against the header (size, increasing timestamp, optional parts
    // only when the header has them) and appends it.
    Result<bool> Append(const RecordedFrame& frame);
    Result<bool> Append(const RecordedFrameInfo& info, std::string_view data);
    Result<bool> Finish();

private:
    RecordingWriter();
    std::filesystem::path path_;
    // The recording written beside its target, put in place by Finish.
    std::unique_ptr<fileio::AtomicFile> file_;
    RecordingHeader header_;
    std::uint32_t count_ = 0;
    std::optional<std::uint64_t> lastTimestamp_;
};

// Reads a recording. Open checks the whole file and indexes its frames; frame bytes are
// read on demand. A reader may be used from one thread at a time.
class RecordingReader {
public:
    static Result<std::unique_ptr<RecordingReader>> Open(const std::filesystem::path& path);
    // The frame count a recording's header announces, read without checking the rest (how
    // long indexing it will take); nothing when the file has no such header.
    static std::optional<std::uint32_t> AnnouncedFrameCount(const std::filesystem::path& path);
    // The same checks over bytes in memory (fuzzing, tests). `bytes` is copied.
    static Result<std::unique_ptr<RecordingReader>> FromBytes(std::string_view bytes);
    ~RecordingReader();

    const RecordingHeader& header() const { return header_; }
    std::size_t frameCount() const { return frames_.size(); }
    const RecordedFrameInfo& info(std::size_t index) const { return frames_[index].info; }
    std::uint32_t dataLength(std::size_t index) const { return frames_[index].dataLength; }
    // Time from the first to the last frame.
    std::uint64_t durationNs() const;
    std::uint64_t fileBytes() const { return size_; }

    // Reads frame `index`'s bytes into `out` (resized; no allocation when its capacity
    // suffices). Fails only when the file changed under the reader.
    Result<bool> ReadData(std::size_t index, std::string& out) const;
    // Reads frame `index`'s bytes into `dst`; false when they do not fit in `capacity` or
    // cannot be read.
    bool ReadDataInto(std::size_t index, void* dst, std::size_t capacity) const;
    // The frame whose timestamp is nearest to `timestampNs`, within `toleranceNs`.
    std::optional<std::size_t> FindFrame(std::uint64_t timestampNs, std::uint64_t toleranceNs) const;

private:
    struct Entry {
        RecordedFrameInfo info;
        std::uint64_t dataOffset = 0;
        std::uint32_t dataLength = 0;
    };
    RecordingReader() = default;
    Result<bool> Parse(std::string_view name);
    bool ReadAt(std::uint64_t offset, void* dst, std::size_t n) const;
    // ReadAt through a window of the file read ahead, for the index's many small reads.
    bool ReadIndexAt(std::uint64_t offset, void* dst, std::size_t n);

    int fd_ = -1;
    std::string memory_;
    bool inMemory_ = false;
    std::uint64_t size_ = 0;
    RecordingHeader header_;
    std::vector<Entry> frames_;
    std::vector<unsigned char> window_;  // only while indexing
    std::uint64_t windowStart_ = 0;
};

}  // namespace vistrel
