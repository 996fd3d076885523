/*
 * Writes and reads a little-endian file of camera frames: a header, then for each frame a fixed
 * part, the image data and optional ground truth and answer. The writer checks each frame before
 * appending it, and its finish step patches the frame count into the header and commits the file.
 * The reader parses the whole structure once at opening, keeping metadata in memory but only the
 * offset and length of the image data, which is fetched on request. Both sides share the same
 * header and frame checks, and both require strictly increasing timestamps, on which the search by
 * time depends.
 */
#include "arengine/recording.h"

#include "fileio/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <system_error>

namespace vistrel {
namespace {

constexpr char kMagic[8] = {'H', 'V', 'R', 'E', 'C', 'O', 'R', 'D'};
constexpr int kMaxSide = 8192;
// Held to by both sides: Append refuses a frame beyond this count, and Parse refuses a header that
// announces more.
constexpr std::uint32_t kMaxFrames = 1'000'000;
constexpr std::size_t kMaxText = 256;
constexpr std::size_t kMaxBlocks = 256;
constexpr std::uint32_t kMaxAnswer = 1u << 20;
constexpr std::uint32_t kFlagGroundTruth = 1, kFlagAnswers = 2;
// 66 bytes: magic 8, then version, format, width and height 16, intrinsics 32, flags 4, frame
// count 4, label length 2. The label's text follows and is not counted.
constexpr std::size_t kHeaderFixed = 8 + 4 * 4 + 4 * 8 + 4 + 4 + 2;
// 41 bytes: timestamp 8, tracking state 1, pose as seven floats 28, data length 4.
constexpr std::size_t kFrameFixed = 8 + 1 + 7 * 4 + 4;

// The 64-bit factor keeps the product from overflowing int. A 640x480 image may take 1228800 +
// 65536 = 1294336 bytes; the constant part leaves room for tiny images whose headers outweigh
// their pixels.
std::size_t MaxJpegBytes(int w, int h) { return 4ull * w * h + 65536; }

// Little-endian appends and reads; the format fixes the byte order, not the host.
void PutU16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void PutU64(std::string& s, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// Copies the bit pattern into an integer, so the value survives exactly and its bytes follow the
// same order as the integers.
void PutF32(std::string& s, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(s, v);
}
void PutF64(std::string& s, double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    PutU64(s, v);
}
// The length goes into 16 bits, so the text must have passed the 256-byte check of CheckHeader or
// CheckFrame first; a longer size would be truncated and misplace all that follows.
void PutText(std::string& s, std::string_view t) {
    PutU16(s, static_cast<std::uint16_t>(t.size()));
    s.append(t);
}
// Poses are stored right-handed, position first and then the quaternion as x, y, z, w. ReadPose
// takes the same order and mirrors back.
void PutPose(std::string& s, const Pose& enginePose) {
    const Pose p = MirrorZ(enginePose);
    for (float f : {p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y, p.rotation.z,
                    p.rotation.w})
        PutF32(s, f);
}

// Decodes fields one after another, moving p past each. It knows no end: the caller must have read
// enough bytes for every field it asks for.
struct Cursor {
    const unsigned char* p;
    std::uint16_t U16() {
        std::uint16_t v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        p += 2;
        return v;
    }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
        p += 4;
        return v;
    }
    std::uint64_t U64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        p += 8;
        return v;
    }
    float F32() {
        std::uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    double F64() {
        std::uint64_t v = U64();
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    // Each field is read in its own statement because every F32 call advances the cursor, so the
    // order of the calls is the order in the file.
    Pose ReadPose() {
        Pose p;
        p.position.x = F32();
        p.position.y = F32();
        p.position.z = F32();
        p.rotation.x = F32();
        p.rotation.y = F32();
        p.rotation.z = F32();
        p.rotation.w = F32();
        return MirrorZ(p);
    }
};

// Rejects NaN and infinity in any of the seven numbers; it does not ask for a unit quaternion.
bool FinitePose(const Pose& p) {
    for (float f : {p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y, p.rotation.z,
                    p.rotation.w})
        if (!std::isfinite(f)) return false;
    return true;
}

// Returns an empty string when the header is acceptable, else the reason, to which the callers add
// the recording's name.
std::string CheckHeader(const RecordingHeader& h) {
    if (h.width < 1 || h.width > kMaxSide || h.height < 1 || h.height > kMaxSide)
        return fmt::format("frame size {}x{} is out of range (1..{})", h.width, h.height, kMaxSide);
    if (static_cast<unsigned>(h.pixelFormat) > 2)
        return fmt::format("unknown pixel format {}", static_cast<unsigned>(h.pixelFormat));
    if (h.label.size() > kMaxText) return "label is longer than 256 bytes";
    return {};
}

// Used by Append before writing and by Parse after decoding, so a frame is held to the same rules
// both ways. An empty string means it is acceptable.
std::string CheckFrame(const RecordingHeader& h, const RecordedFrameInfo& f, std::size_t dataLength) {
    // JPEG length varies, so it only has a range; the other formats must match the exact byte
    // count for their size.
    if (h.pixelFormat == PixelFormat::Jpeg) {
        if (dataLength == 0 || dataLength > MaxJpegBytes(h.width, h.height))
            return fmt::format("JPEG data of {} bytes is out of range", dataLength);
    } else if (dataLength != RawFrameBytes(h.pixelFormat, h.width, h.height)) {
        return fmt::format("{} bytes of data, expected {} for {}x{} {}", dataLength,
                           RawFrameBytes(h.pixelFormat, h.width, h.height), h.width, h.height,
                           PixelFormatName(h.pixelFormat));
    }
    if (static_cast<int>(f.tracking) < 0 || static_cast<int>(f.tracking) > 2) return "unknown tracking state";
    if (!FinitePose(f.devicePose)) return "device pose is not finite";
    // Without the header flag no block list is written, so blocks given here would be lost
    // silently. A flagged recording may still have frames with no blocks.
    if (!h.hasGroundTruth && !f.groundTruth.empty()) return "ground truth in a recording without ground truth";
    if (f.groundTruth.size() > kMaxBlocks) return "more than 256 ground-truth blocks";
    for (const auto& b : f.groundTruth) {
        if (b.id.size() > kMaxText || b.name.size() > kMaxText) return "block id or name longer than 256 bytes";
        if (!FinitePose(b.pose)) return "block pose is not finite";
    }
    if (f.answer) {
        if (!h.hasAnswers) return "an answer in a recording without answers";
        // An empty answer is refused because a stored length of 0 means that the frame has no
        // answer.
        if (f.answer->empty() || f.answer->size() > kMaxAnswer) return "recorded answer is empty or over 1 MiB";
    }
    return {};
}

}  // namespace

// ---- writer ----------------------------------------------------------------------------

Result<std::unique_ptr<RecordingWriter>> RecordingWriter::Create(const std::filesystem::path& path,
                                                                 RecordingHeader header) {
    using R = Result<std::unique_ptr<RecordingWriter>>;
    // Whatever version the caller filled in is replaced, since the layout written below is this
    // one.
    header.version = kRecordingVersion;
    if (auto err = CheckHeader(header); !err.empty()) return R::Fail("recording " + path.string() + ": " + err);
    std::unique_ptr<RecordingWriter> w(new RecordingWriter());
    w->path_ = path;
    w->header_ = std::move(header);
    w->file_ = std::make_unique<fileio::AtomicFile>(path);
    if (!w->file_->error().empty())
        return R::Fail(fmt::format("recording {}: cannot write: {}", path.string(), w->file_->error()));
    // The header parameter has been moved from by now, so the fields are taken from the writer's
    // own copy.
    const auto& h = w->header_;
    std::string s(kMagic, 8);
    PutU32(s, h.version);
    PutU32(s, static_cast<std::uint32_t>(h.pixelFormat));
    PutU32(s, static_cast<std::uint32_t>(h.width));
    PutU32(s, static_cast<std::uint32_t>(h.height));
    PutF64(s, h.intrinsics.fx);
    PutF64(s, h.intrinsics.fy);
    PutF64(s, h.intrinsics.cx);
    PutF64(s, h.intrinsics.cy);
    // Each flag is its own bit: 1 for ground truth alone, 2 for answers alone, 3 for both. They
    // tell the reader which fields follow each frame's data.
    PutU32(s, (h.hasGroundTruth ? kFlagGroundTruth : 0) | (h.hasAnswers ? kFlagAnswers : 0));
    PutU32(s, 0);  // frame count, patched by Finish
    PutText(s, h.label);
    if (!w->file_->Write(s).empty()) return R::Fail("recording " + path.string() + ": write failed");
    return R::Ok(std::move(w));
}

RecordingWriter::RecordingWriter() = default;
// Unfinished, the temporary file goes with the writer.
RecordingWriter::~RecordingWriter() = default;

Result<bool> RecordingWriter::Append(const RecordedFrame& frame) { return Append(frame.info, frame.data); }

Result<bool> RecordingWriter::Append(const RecordedFrameInfo& f, std::string_view data) {
    using R = Result<bool>;
    // Finish drops the file, so a missing one means that the recording is closed to further
    // frames.
    if (!file_) return R::Fail("recording " + path_.string() + ": already finished");
    if (auto err = CheckFrame(header_, f, data.size()); !err.empty())
        return R::Fail(fmt::format("recording {}: frame {}: {}", path_.string(), count_, err));
    // Equal timestamps are refused too. The last one is optional, so a first frame at time 0 is
    // accepted.
    if (lastTimestamp_ && f.timestampNs <= *lastTimestamp_)
        return R::Fail(fmt::format("recording {}: frame {}: timestamp not after the previous frame's",
                                   path_.string(), count_));
    if (count_ >= kMaxFrames) return R::Fail("recording " + path_.string() + ": too many frames");
    std::string s;
    PutU64(s, f.timestampNs);
    s.push_back(static_cast<char>(f.tracking));
    PutPose(s, f.devicePose);
    PutU32(s, static_cast<std::uint32_t>(data.size()));
    // Ground truth and answer come after the image data in the file, so they are gathered
    // separately and appended last.
    std::string tail;
    if (header_.hasGroundTruth) {
        PutU16(tail, static_cast<std::uint16_t>(f.groundTruth.size()));
        for (const auto& b : f.groundTruth) {
            PutText(tail, b.id);
            PutText(tail, b.name);
            PutPose(tail, b.pose);
        }
    }
    if (header_.hasAnswers) {
        // The length is written even without an answer, as 0, so that the reader can find the next
        // frame.
        PutU32(tail, f.answer ? static_cast<std::uint32_t>(f.answer->size()) : 0);
        if (f.answer) tail += *f.answer;
    }
    s.append(data);
    s.append(tail);
    if (!file_->Write(s).empty()) return R::Fail("recording " + path_.string() + ": write failed");
    // Both advance only once the write has succeeded; a frame refused by the checks above leaves
    // them as they were, and the caller can go on with another.
    lastTimestamp_ = f.timestampNs;
    ++count_;
    return R::Ok(true);
}

// Must be called once after the last Append; until then the header still holds a count of 0 and
// nothing is committed.
Result<bool> RecordingWriter::Finish() {
    using R = Result<bool>;
    if (!file_) return R::Fail("recording " + path_.string() + ": already finished");
    std::string count;
    PutU32(count, count_);
    // 66 - 2 - 4 = 60: the count lies just before the label length, which ends the fixed header.
    const std::uint64_t countOffset = kHeaderFixed - 2 - 4;
    // The count is patched before the commit, and a failed patch skips the commit, so no file with
    // a wrong count is put in place.
    const bool ok = file_->WriteAt(countOffset, count).empty() && file_->Commit().empty();
    // Dropped on failure as well, so Finish cannot be retried: later calls report the recording as
    // already finished.
    file_.reset();
    if (!ok) return R::Fail("recording " + path_.string() + ": could not be written");
    return R::Ok(true);
}

// ---- reader ----------------------------------------------------------------------------

RecordingReader::~RecordingReader() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<RecordingReader>> RecordingReader::Open(const std::filesystem::path& path) {
    using R = Result<std::unique_ptr<RecordingReader>>;
    std::unique_ptr<RecordingReader> r(new RecordingReader());
    // The reader owns the descriptor from here on, so each failing return below closes it through
    // the destructor.
    r->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (r->fd_ < 0) return R::Fail(fmt::format("recording {}: cannot open: {}", path.string(), std::strerror(errno)));
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so it concerns the very file that
    // is read. Parsing needs a known size and reads at offsets, which pipes do not offer.
    if (::fstat(r->fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return R::Fail(fmt::format("recording {}: not a regular file", path.string()));
    r->size_ = static_cast<std::uint64_t>(st.st_size);
    if (auto parsed = r->Parse(path.string()); !parsed) return R::Fail(parsed.Error());
    return R::Ok(std::move(r));
}

// Reads just the fixed header and returns the count as stored. Version, flags and file size are
// not checked, so Open may still refuse the same file.
std::optional<std::uint32_t> RecordingReader::AnnouncedFrameCount(const std::filesystem::path& path) {
    // Non-blocking, because opening a named pipe for reading would otherwise wait for a writer;
    // the pread below then fails on it and gives no count.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    unsigned char fixed[kHeaderFixed];
    std::size_t got = 0;
    // A read may return fewer bytes than asked or be interrupted by a signal, so it goes on until
    // the header is full, the file ends or an error occurs.
    while (got < sizeof fixed) {
        const ssize_t n = ::pread(fd, fixed + got, sizeof fixed - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != sizeof fixed || std::memcmp(fixed, kMagic, 8) != 0) return std::nullopt;
    // Offset 60 again, the field that Finish patches.
    return Cursor{fixed + kHeaderFixed - 2 - 4}.U32();
}

Result<std::unique_ptr<RecordingReader>> RecordingReader::FromBytes(std::string_view bytes) {
    using R = Result<std::unique_ptr<RecordingReader>>;
    std::unique_ptr<RecordingReader> r(new RecordingReader());
    // The bytes are copied, so the caller's buffer need not outlive the reader.
    r->memory_.assign(bytes);
    r->inMemory_ = true;
    r->size_ = bytes.size();
    if (auto parsed = r->Parse("(memory)"); !parsed) return R::Fail(parsed.Error());
    return R::Ok(std::move(r));
}

bool RecordingReader::ReadAt(std::uint64_t offset, void* dst, std::size_t n) const {
    // Written as a subtraction because offset + n could wrap around. With a size of 100, offset 90
    // and n 20, 20 > 10 is refused; offset 100 with n 0 passes.
    if (offset > size_ || n > size_ - offset) return false;
    if (inMemory_) {
        std::memcpy(dst, memory_.data() + offset, n);
        return true;
    }
    auto* out = static_cast<char*>(dst);
    while (n > 0) {
        // pread takes its own offset, so no read depends on where an earlier one left the file
        // position.
        const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // 0 means end of file within the size noted at opening, so the file has shrunk since; that
        // counts as a failure.
        if (got <= 0) return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Serves small reads from a window that starts at the last offset it missed. Parse moves forward
// through the file, so a miss usually comes after skipping image data.
bool RecordingReader::ReadIndexAt(std::uint64_t offset, void* dst, std::size_t n) {
    // The metadata of one frame and the fixed part of the next lie together after its
    // data: one read of a few kilobytes serves them all instead of a read for each field.
    constexpr std::size_t kWindow = 4096;
    // Memory needs no window, and a request larger than the window, such as a long answer, is read
    // directly and leaves the window as it is.
    if (inMemory_ || n > kWindow) return ReadAt(offset, dst, n);
    // The first test keeps the subtraction from wrapping. With a window of 4096 bytes from 1000, a
    // read of 41 at 5090 would end at 4131 within it, so the window is refilled from 5090.
    if (offset < windowStart_ || offset - windowStart_ + n > window_.size()) {
        if (offset > size_ || n > size_ - offset) return false;
        // Shortened near the end of the file. The request still fits, being no longer than the
        // window or the bytes left.
        window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - offset)));
        if (!ReadAt(offset, window_.data(), window_.size())) {
            // Its contents are undefined after a failed read, so an emptied window forces later
            // requests to read again.
            window_.clear();
            return false;
        }
        windowStart_ = offset;
    }
    std::memcpy(dst, window_.data() + (offset - windowStart_), n);
    return true;
}

Result<bool> RecordingReader::Parse(std::string_view name) {
    using R = Result<bool>;
    auto fail = [&](const std::string& why) { return R::Fail(fmt::format("recording {}: {}", name, why)); };
    unsigned char fixed[kHeaderFixed];
    // The magic is read on its own first, so a short file of another kind is called foreign and
    // only a real recording is called cut off.
    if (!ReadAt(0, fixed, 8) || std::memcmp(fixed, kMagic, 8) != 0) return fail("not a recorded-frame file");
    if (!ReadAt(0, fixed, kHeaderFixed)) return fail("header cut off");
    Cursor c{fixed + 8};
    header_.version = c.U32();
    if (header_.version != kRecordingVersion)
        return fail(fmt::format("unsupported version {} (this reader knows {})", header_.version, kRecordingVersion));
    const std::uint32_t format = c.U32();
    header_.pixelFormat = static_cast<PixelFormat>(format);
    const std::uint32_t w = c.U32(), h = c.U32();
    // Sizes above 8192 become 8193, which CheckHeader refuses. A plain cast of 4294967295 would
    // give -1, and the number reported would be negative.
    header_.width = w > static_cast<std::uint32_t>(kMaxSide) ? kMaxSide + 1 : static_cast<int>(w);
    header_.height = h > static_cast<std::uint32_t>(kMaxSide) ? kMaxSide + 1 : static_cast<int>(h);
    // Braces guarantee evaluation from left to right, which the cursor needs; arguments in
    // parentheses of a call would not.
    header_.intrinsics = {c.F64(), c.F64(), c.F64(), c.F64()};
    const std::uint32_t flags = c.U32();
    const std::uint32_t count = c.U32();
    const std::uint16_t labelLength = c.U16();
    // Flags decide which fields follow each frame's data, so with an unknown one the offsets
    // computed below could not be relied on.
    if (flags & ~(kFlagGroundTruth | kFlagAnswers)) return fail(fmt::format("unknown flags 0x{:x}", flags));
    header_.hasGroundTruth = flags & kFlagGroundTruth;
    header_.hasAnswers = flags & kFlagAnswers;
    if (format > 2) return fail(fmt::format("unknown pixel format {}", format));
    if (auto err = CheckHeader(header_); !err.empty()) return fail(err);
    for (double v : {header_.intrinsics.fx, header_.intrinsics.fy, header_.intrinsics.cx, header_.intrinsics.cy})
        if (!std::isfinite(v)) return fail("intrinsics are not finite");
    if (count > kMaxFrames) return fail(fmt::format("frame count {} is over {}", count, kMaxFrames));
    // Checked before the label is resized and read, as CheckHeader above saw it still empty.
    if (labelLength > kMaxText) return fail("label is longer than 256 bytes");
    header_.label.resize(labelLength);
    std::uint64_t at = kHeaderFixed;
    if (!ReadAt(at, header_.label.data(), labelLength)) return fail("header cut off");
    at += labelLength;

    // Each frame needs at least its fixed part, so a count the file cannot hold is refused
    // before anything is reserved for it.
    if (const std::uint64_t room = (size_ - at) / kFrameFixed; count > room)
        return fail(fmt::format("cut off: {} frames announced, room for at most {}", count, room));
    // The count is now bounded by the file itself: 82 bytes after the label hold at most two
    // frames of 41 bytes, so a count of 3 never gets here.
    frames_.reserve(count);
    auto cutOff = [&](std::uint32_t i) { return fail(fmt::format("cut off in frame {} of {}", i, count)); };
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char buf[kFrameFixed];
        if (!ReadIndexAt(at, buf, kFrameFixed)) return cutOff(i);
        at += kFrameFixed;
        Cursor fc{buf};
        Entry e;
        e.info.timestampNs = fc.U64();
        // The raw byte is tested before the cast, so the enum never holds an unknown state.
        const unsigned tracking = *fc.p++;
        if (tracking > 2) return fail(fmt::format("frame {}: unknown tracking state {}", i, tracking));
        e.info.tracking = static_cast<MotionTrackingStatus>(tracking);
        e.info.devicePose = fc.ReadPose();
        e.dataLength = fc.U32();
        // Only the place of the image data is kept; the bytes are skipped here and read later by
        // ReadData or ReadDataInto.
        e.dataOffset = at;
        // The position never exceeds the size, so the subtraction cannot wrap, and a length past
        // the end is caught before the position moves.
        if (e.dataLength > size_ - at) return cutOff(i);
        at += e.dataLength;
        if (header_.hasGroundTruth) {
            unsigned char n2[2];
            if (!ReadIndexAt(at, n2, 2)) return cutOff(i);
            at += 2;
            const std::uint16_t blocks = Cursor{n2}.U16();
            if (blocks > kMaxBlocks) return fail(fmt::format("frame {}: {} ground-truth blocks (at most 256)", i, blocks));
            for (std::uint16_t b = 0; b < blocks; ++b) {
                RecordedBlockPose block;
                // The id comes first and then the name, each with its own 16-bit length, as
                // PutText wrote them.
                for (std::string* text : {&block.id, &block.name}) {
                    if (!ReadIndexAt(at, n2, 2)) return cutOff(i);
                    at += 2;
                    const std::uint16_t len = Cursor{n2}.U16();
                    if (len > kMaxText) return fail(fmt::format("frame {}: block text longer than 256 bytes", i));
                    text->resize(len);
                    if (!ReadIndexAt(at, text->data(), len)) return cutOff(i);
                    at += len;
                }
                // Seven floats of 4 bytes, the size ReadPose consumes.
                unsigned char p[28];
                if (!ReadIndexAt(at, p, 28)) return cutOff(i);
                at += 28;
                block.pose = Cursor{p}.ReadPose();
                e.info.groundTruth.push_back(std::move(block));
            }
        }
        if (header_.hasAnswers) {
            unsigned char n4[4];
            if (!ReadIndexAt(at, n4, 4)) return cutOff(i);
            at += 4;
            const std::uint32_t len = Cursor{n4}.U32();
            if (len > kMaxAnswer) return fail(fmt::format("frame {}: recorded answer over 1 MiB", i));
            // A length of 0 leaves the answer unset, not set to an empty string.
            if (len > 0) {
                // Tested before the string is allocated, so a false length costs no memory.
                if (len > size_ - at) return cutOff(i);
                std::string answer(len, '\0');
                if (!ReadIndexAt(at, answer.data(), len)) return cutOff(i);
                at += len;
                e.info.answer = std::move(answer);
            }
        }
        // Covers what the decoding did not: the data length for the format, finite poses and the
        // limits shared with the writer.
        if (auto err = CheckFrame(header_, e.info, e.dataLength); !err.empty())
            return fail(fmt::format("frame {}: {}", i, err));
        if (!frames_.empty() && e.info.timestampNs <= frames_.back().info.timestampNs)
            return fail(fmt::format("frame {}: timestamp not after the previous frame's", i));
        frames_.push_back(std::move(e));
    }
    // Swapping with an empty vector frees the memory, which clear would keep; the window serves
    // only this parse.
    std::vector<unsigned char>().swap(window_);
    // The frames must end exactly at the end of the file, so a count that is too low does not go
    // unnoticed.
    if (at != size_) return fail(fmt::format("{} bytes after the last frame", size_ - at));
    return R::Ok(true);
}

std::uint64_t RecordingReader::durationNs() const {
    // One frame spans no time. With two or more, increasing timestamps keep the difference
    // positive.
    if (frames_.size() < 2) return 0;
    return frames_.back().info.timestampNs - frames_.front().info.timestampNs;
}

Result<bool> RecordingReader::ReadData(std::size_t index, std::string& out) const {
    // An index past the end throws std::out_of_range; only a failed read comes back as a failure.
    const Entry& e = frames_.at(index);
    out.resize(e.dataLength);
    if (!ReadAt(e.dataOffset, out.data(), e.dataLength))
        return Result<bool>::Fail(fmt::format("recording: frame {} could not be read (file changed?)", index));
    return Result<bool>::Ok(true);
}

bool RecordingReader::ReadDataInto(std::size_t index, void* dst, std::size_t capacity) const {
    const Entry& e = frames_.at(index);
    // A buffer that is too small gives false with nothing written, while a failed read may leave
    // part of the data in it.
    return e.dataLength <= capacity && ReadAt(e.dataOffset, dst, e.dataLength);
}

// Returns the frame nearest to t within the tolerance, bounds included, or nothing. For frames at
// 100, 200 and 300, t 250 finds the one at 200 with tolerance 50 and none with 49.
std::optional<std::size_t> RecordingReader::FindFrame(std::uint64_t t, std::uint64_t tolerance) const {
    if (frames_.empty()) return std::nullopt;
    std::size_t lo = 0, hi = frames_.size();
    // Ends with lo at the first frame not earlier than t, or at the frame count when all are
    // earlier. This holds only because timestamps increase.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (frames_[mid].info.timestampNs < t) lo = mid + 1;
        else hi = mid;
    }
    std::optional<std::size_t> best;
    std::uint64_t bestDist = 0;
    // The nearest frame is either that one or the one before it. At lo 0 the same index is tried
    // twice, which changes nothing.
    for (std::size_t i : {lo == 0 ? lo : lo - 1, lo}) {
        if (i >= frames_.size()) continue;
        const std::uint64_t ts = frames_[i].info.timestampNs;
        // Subtracts the smaller from the larger, since the unsigned difference would wrap
        // otherwise.
        const std::uint64_t d = ts > t ? ts - t : t - ts;
        // The strict comparison leaves a tie with the earlier frame, which is tried first.
        if (d <= tolerance && (!best || d < bestDist)) {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

}  // namespace vistrel
